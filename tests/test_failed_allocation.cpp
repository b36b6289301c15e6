// A call that the host ends because an mxMalloc cannot be met (MATLAB does not return null from
// mxMalloc: it ends the call and releases every block the call obtained with mxMalloc).
//
// Every buffer of a transfer call, the frame's and the work memory it lends to the kernels, the
// evaluation, the plans and the quad tables, comes from mxMalloc, so such a call leaves nothing
// behind once the host has released its blocks.  And every buffer that any block can need is
// obtained before the first block: a call whose buffers cannot all be had ends with every
// argument as it was.  The one exception is a capacity growth, which obtains the capacity-sized
// buffers again after earlier blocks have been added in.
//
// Each case runs one call normally to learn its allocations, then once for every k with the k-th
// mxMalloc failing, on fresh copies of the arguments.  Memory obtained any other way would
// outlive the host's clean-up: the plug-ins import no other allocator (plugin_allocator_imports),
// and the leak check of the sanitizer build runs over these calls.  Every case runs at every
// instruction-set level (plugin_levels.h): each level obtains its own work memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "argument_calls.h"
#include "fixture.h"
#include "mexhost.h"
#include "plugin_levels.h"

using namespace mexhost;

namespace {

const char* const transfer_plugins[7] = {"grid2orbvec",   "orbvec2grid",       "grid2orbmat",      "orbmat2grid",
                                         "potvec2orbmat", "grid2orbvec_force", "grid2orbmat_force"};

// The mxMalloc sizes of a full call of `plugin` (built at the level of `folder`) on system s, with
// its arguments checked to change.
std::vector<size_t> full_call_allocations(const std::string& folder, const char* plugin, const fixture::system& s) {
  const argument_calls::argument_list original = argument_calls::valid_call(plugin, s);
  const argument_calls::argument_list args = argument_calls::copy_of(original);
  const call_result full = call(folder + plugin, argument_calls::inputs_of(args));
  EXPECT_FALSE(full.error) << full.message;
  EXPECT_EQ(full.blocks_left, 0u);
  EXPECT_FALSE(argument_calls::unchanged(args, original)) << "the call writes into an output";
  return full.allocations;
}

// Makes every mxMalloc of the call fail in turn.  Returns, per k (1-based; entry 0 unused),
// whether the ended call left an argument changed; checks that nothing is left behind.
std::vector<bool> fail_each_allocation(const std::string& folder, const char* plugin, const fixture::system& s,
                                       const std::vector<size_t>& allocations) {
  const argument_calls::argument_list original = argument_calls::valid_call(plugin, s);
  const size_t n = allocations.size();
  std::vector<bool> changed(n + 1, false);
  size_t held_at_failure = 0;
  for (size_t k = 1; k <= n; ++k) {
    const argument_calls::argument_list args = argument_calls::copy_of(original);
    fail_allocation(k);
    const call_result r = call(folder + plugin, argument_calls::inputs_of(args));
    EXPECT_TRUE(r.error) << "allocation " << k << " of " << n;
    EXPECT_EQ(r.message, "Out of memory");
    EXPECT_EQ(r.allocations, std::vector<size_t>(allocations.begin(), allocations.begin() + (k - 1)))
        << "the call obtains the same blocks up to the failing one";
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
    EXPECT_EQ(live_block_count(), 0u) << "the host released what the call held";
    held_at_failure += r.blocks_left;
    changed[k] = !argument_calls::unchanged(args, original);
  }
  EXPECT_GT(held_at_failure, 0u) << "no call held blocks for the host to release";
  return changed;
}

// Every block fits 256 rows: every allocation is made before the first block, and a call that
// cannot have one of them ends with every argument bit for bit as it was.
TEST(FailedAllocation, EveryArgumentKeepsItsBitsWhenTheBlocksFitTheFirstCapacity) {
  const fixture::system s = fixture::make_system();
  ASSERT_LE(fixture::largest_block_row_count(s), 256);
  ASSERT_LE(fixture::largest_block_row_count(s, true), 256);
  for (const plugin_level& level : plugin_levels())
    for (const char* plugin : transfer_plugins) {
      SCOPED_TRACE(std::string(plugin) + " at the " + level_label(level.level) + " level");
      const std::vector<size_t> allocations = full_call_allocations(level.folder, plugin, s);
      ASSERT_GT(allocations.size(), 0u);
      const std::vector<bool> changed = fail_each_allocation(level.folder, plugin, s, allocations);
      for (size_t k = 1; k < changed.size(); ++k)
        EXPECT_FALSE(changed[k]) << "allocation " << k << " of " << allocations.size()
                                 << " failed after an output changed";
    }
}

// Blocks that need 512 rows (one growth) or 768 (two): a growth obtains the capacity-sized
// buffers again, the same number of them each time, at the end of the call's allocations (nothing
// else is obtained once the first block has run).  Only a failure among the last growth's
// allocations can come after blocks have been added in.
TEST(FailedAllocation, OnlyAGrowthsOwnAllocationsCanFailAfterAnOutputChanged) {
  fixture::options two_growths = fixture::overflow_options();
  two_growths.radial_repeat = 8;
  const fixture::system one = fixture::make_system(fixture::overflow_options());
  const fixture::system two = fixture::make_system(two_growths);
  ASSERT_GT(fixture::largest_block_row_count(one), 256);
  ASSERT_LE(fixture::largest_block_row_count(one), 512);
  ASSERT_GT(fixture::largest_block_row_count(two), 512);
  ASSERT_LE(fixture::largest_block_row_count(two), 768);
  for (const plugin_level& level : plugin_levels())
    for (const char* plugin : transfer_plugins) {
      SCOPED_TRACE(std::string(plugin) + " at the " + level_label(level.level) + " level");
      const std::vector<size_t> allocations = full_call_allocations(level.folder, plugin, one);
      const size_t n = allocations.size();
      const size_t growth = full_call_allocations(level.folder, plugin, two).size() - n;  // one growth's buffers
      ASSERT_GT(growth, 0u);
      ASSERT_GT(n, 2 * growth);
      const std::vector<bool> changed = fail_each_allocation(level.folder, plugin, one, allocations);
      bool growth_changed = false;
      for (size_t k = 1; k <= n; ++k) {
        if (k > n - growth) {
          growth_changed = growth_changed || changed[k];
          continue;
        }
        EXPECT_FALSE(changed[k]) << "allocation " << k << " of " << n << " (the growth's are the last " << growth
                                 << ") failed after an output changed";
      }
      EXPECT_TRUE(growth_changed) << "the growth comes after blocks have been added in";
    }
}

}  // namespace
