// A call that the host ends because an mxMalloc cannot be met (MATLAB does not return null from
// mxMalloc: it ends the call and releases every block the call obtained with mxMalloc).  Every
// buffer of a transfer call, the frame's and the kernels', plans' and quad tables' work memory,
// comes from mxMalloc, so such a call leaves nothing behind once the host has released its blocks.
//
// Each case runs one call normally to learn its allocations, then once for every k with the k-th
// mxMalloc failing: at the frame's buffers, at a capacity growth, and at every work block of every
// evaluation, plan, quad table and kernel.  The systems overflow 256 rows, so some calls fail
// while earlier blocks' quad tables are still held.  Memory obtained any other way would outlive
// the host's clean-up: the plug-ins import no other allocator (plugin_allocator_imports), and the
// leak check of the sanitizer build runs over these calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "force_plugin_call.h"
#include "mexhost.h"
#include "pair_plugin_call.h"

using namespace mexhost;

namespace {

void expect_every_failure_leaves_only_mxmalloc_blocks(const char* plugin, const std::vector<mxArray*>& inputs) {
  SCOPED_TRACE(plugin);
  const call_result full = call(plugin, inputs);
  ASSERT_FALSE(full.error) << full.message;
  ASSERT_EQ(full.blocks_left, 0u);
  const size_t n = full.blocks_obtained;
  ASSERT_GT(n, 0u);
  size_t held_at_failure = 0;
  for (size_t k = 1; k <= n; ++k) {
    fail_allocation(k);
    const call_result r = call(plugin, inputs);
    ASSERT_TRUE(r.error) << "allocation " << k << " of " << n;
    EXPECT_EQ(r.message, "Out of memory");
    EXPECT_EQ(r.allocations, std::vector<size_t>(full.allocations.begin(), full.allocations.begin() + (k - 1)))
        << "the call obtains the same blocks up to the failing one";
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
    EXPECT_EQ(live_block_count(), 0u) << "the host released what the call held";
    held_at_failure += r.blocks_left;
  }
  EXPECT_GT(held_at_failure, 0u) << "no call held blocks for the host to release";
}

const std::vector<int32_t> all_seven = {1, 1, 1, 1, 1, 1, 1};

TEST(FailedAllocation, Grid2orbmatLeavesOnlyMxMallocBlocks) {
  const fixture::system s = fixture::make_system(fixture::overflow_options());
  const fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  mxArray* outputs = pair_plugin::make_component_cells(1, all_seven, [&](int, int) {
    return fixture::make_matrix_container(fixture::zero_matrices(map.largest(), s.n_basis), s.n_basis);
  });
  mxArray* potentials = make_cell_row({make_column(fixture::smooth_grid_function(s, 0.2))});
  pair_plugin::call_args c(s, map, outputs, potentials, all_seven);
  expect_every_failure_leaves_only_mxmalloc_blocks("grid2orbmat", c.inputs());
}

TEST(FailedAllocation, Orbmat2gridLeavesOnlyMxMallocBlocks) {
  const fixture::system s = fixture::make_system(fixture::overflow_options());
  const fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  mxArray* densities = make_cell_row(
      {fixture::make_matrix_container(fixture::matrix_values(map.largest(), s.n_basis, 0.9), s.n_basis)});
  mxArray* grids = pair_plugin::make_component_cells(
      1, all_seven, [&](int, int) { return make_column(std::vector<double>(s.n_points(), 0.0)); });
  pair_plugin::call_args c(s, map, densities, grids, all_seven);
  expect_every_failure_leaves_only_mxmalloc_blocks("orbmat2grid", c.inputs());
}

// Planned blocks: a plan per block and quad tables held from their first use to the end of the call.
TEST(FailedAllocation, Grid2orbvecForceLeavesOnlyMxMallocBlocks) {
  const fixture::system s = fixture::make_system(fixture::overflow_options());
  force_plugin::call_args c(s, force_plugin::make_outputs(force_plugin::zero_sums(1, s.n_physical_atoms), false),
                            {fixture::smooth_grid_function(s, 0.3)}, {1, 1});
  expect_every_failure_leaves_only_mxmalloc_blocks("grid2orbvec_force", c.inputs());
}

TEST(FailedAllocation, Grid2orbmatForceLeavesOnlyMxMallocBlocks) {
  const fixture::system s = fixture::make_system(fixture::overflow_options());
  const fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  force_plugin::call_args c(
      s, force_plugin::make_outputs(force_plugin::zero_sums(1, s.n_physical_atoms), false),
      force_plugin::make_densities({fixture::matrix_values(map.largest(), s.n_basis, 0.2)}, s.n_basis, false, 3), map,
      {fixture::smooth_grid_function(s, 0.3)}, {1, 1});
  expect_every_failure_leaves_only_mxmalloc_blocks("grid2orbmat_force", c.inputs());
}

}  // namespace
