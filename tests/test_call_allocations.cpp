// How many mxMalloc blocks a transfer call obtains: its buffers and work memory once per call,
// sized for the largest block and the capacity, whatever the number of blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argument_calls.h"
#include "fixture.h"
#include "mexhost.h"
#include "plugin_levels.h"

namespace {

// The same atoms and grid cut into blocks of edge 4 and of edge 2: the call obtains as many
// blocks either way (their sizes follow E^3 and the longest block list).
TEST(CallAllocations, CountDoesNotDependOnTheNumberOfBlocks) {
  fixture::options small_blocks;
  small_blocks.E = 2;
  const fixture::system coarse = fixture::make_system();
  const fixture::system fine = fixture::make_system(small_blocks);
  ASSERT_GT(fine.n_blocks(), 4 * coarse.n_blocks());
  for (const plugin_level& level : plugin_levels())
    for (int p = 0; p < 7; ++p) {
      const char* plugin = argument_calls::plugins[p].name;
      SCOPED_TRACE(std::string(plugin) + " at the " + level_label(level.level) + " level");
      std::vector<size_t> count;
      for (const fixture::system* s : {&coarse, &fine}) {
        const argument_calls::argument_list args = argument_calls::valid_call(plugin, *s);
        const mexhost::call_result r = mexhost::call(level.folder + plugin, argument_calls::inputs_of(args));
        ASSERT_FALSE(r.error) << r.message;
        EXPECT_EQ(r.blocks_left, 0u);
        count.push_back(r.blocks_obtained);
      }
      EXPECT_EQ(count[0], count[1]) << coarse.n_blocks() << " blocks against " << fine.n_blocks();
    }
}

// A level obtains only the work memory it uses: every x86 level at least the evaluation's or the
// plans', the portable level (the literal kernels and evaluation, no plans) none, so fewer blocks
// (the allocation-log tests of the portable build list its blocks one by one).
TEST(CallAllocations, EveryVectorLevelObtainsWorkMemoryThatThePortableLevelDoesNot) {
  const std::vector<plugin_level> levels = plugin_levels();
  if (levels.size() < 2) GTEST_SKIP() << "only the portable level is built here";
  const fixture::system s = fixture::make_system();
  for (int p = 0; p < 7; ++p) {
    const char* plugin = argument_calls::plugins[p].name;
    std::vector<size_t> count(KERNEL_ISA_COUNT, 0);
    for (const plugin_level& level : levels) {
      const argument_calls::argument_list args = argument_calls::valid_call(plugin, s);
      const mexhost::call_result r = mexhost::call(level.folder + plugin, argument_calls::inputs_of(args));
      ASSERT_FALSE(r.error) << r.message;
      count[level.level] = r.blocks_obtained;
    }
    for (const plugin_level& level : levels) {
      if (level.level == KERNEL_ISA_PORTABLE) continue;
      EXPECT_LT(count[KERNEL_ISA_PORTABLE], count[level.level]) << plugin << " at the " << level_label(level.level)
                                                                << " level";
    }
  }
}

}  // namespace
