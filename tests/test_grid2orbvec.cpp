// grid2orbvec through the test host: sums of grid functions against the orbitals, added into the
// caller's orbital vectors, compared with the brute-force reference and with itself across a
// capacity overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"
#include "vector_plugin_calls.h"
#include "work_blocks.h"

using namespace vector_calls;

namespace {

// The reference and the plug-in sum the same terms in different orders, with differently
// written (but equal) interpolation and harmonics formulas: they agree to a few rounding
// errors of the sum of |terms|.  A missing term is at least ~1e-6 of it (the radial factor at
// the last table point inside the cut-off), far above this bound.
const double rounding = 1e-12;

struct reference_case {
  std::string name;
  fixture::options system;
  int ns;
  std::array<int32_t, 4> flags;
  bool sparse;
  std::vector<int32_t> filter;
};

fixture::options small_cell() {
  // One 4 x 4 x 4 block in a cell of about 1.2 on each side: every image of every atom reaches
  // the block, so the block holds five images of each atom.
  fixture::options o;
  o.n = {4, 4, 4};
  o.with_auxiliary = false;
  return o;
}

std::vector<std::vector<double>> spin_grids(const fixture::system& s, int ns) {
  std::vector<std::vector<double>> g;
  for (int sp = 0; sp < ns; ++sp) g.push_back(fixture::smooth_grid_function(s, 0.3 + 1.1 * sp));
  return g;
}

std::vector<std::vector<vector_set>> initial_vectors(const fixture::system& s, int ns) {
  std::vector<std::vector<vector_set>> v(ns);
  for (int sp = 0; sp < ns; ++sp)
    for (int t = 0; t < 4; ++t) v[sp].push_back(fixture::vector_values(s.n_disp(), s.n_basis, 1.7 + sp + 0.1 * t));
  return v;
}

TEST(Grid2orbvec, AddsTheSumsOfTheBruteForceReference) {
  const std::vector<reference_case> cases = {
      {"one spin, dense, every component", fixture::options(), 1, {1, 1, 1, 1}, false, {}},
      {"two spins, dense, filter", fixture::options(), 2, {1, 1, 1, 1}, false, {3, 12}},
      {"one spin, sparse, filter", fixture::options(), 1, {1, 1, 1, 1}, true, {3, 12}},
      {"two spins, sparse", fixture::options(), 2, {1, 1, 1, 1}, true, {}},
      {"output order of value, y, z with two spins", fixture::options(), 2, {1, 0, 1, 1}, false, {}},
      {"z derivative alone", fixture::options(), 1, {0, 0, 0, 1}, false, {12}},
      {"x derivative alone by a flag of 3, sparse", fixture::options(), 2, {-1, 3, 0, -7}, true, {}},
      {"five images of each atom in one block", small_cell(), 2, {1, 1, 1, 1}, false, {}},
      {"five images of each atom in one block, sparse", small_cell(), 1, {1, 1, 1, 1}, true, {}},
  };
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fixture::system s = fixture::make_system(c.system);
    ASSERT_TRUE(some_block_holds_two_images(s));
    const system_inputs in(s);
    const int seed = 4;
    const std::vector<std::vector<double>> grids = spin_grids(s, c.ns);
    const std::vector<std::vector<vector_set>> initial = initial_vectors(s, c.ns);
    if (!c.filter.empty()) {
      int processed = 0;
      for (int b = 0; b < s.n_blocks(); ++b) processed += brute_force::block_is_processed(s, b, c.filter);
      ASSERT_GT(processed, 0);
      ASSERT_LT(processed, s.n_blocks()) << "the filter must skip some blocks";
    }

    grid2orbvec_call r = run_grid2orbvec(in, grids, c.flags, initial, c.sparse, seed, c.filter);
    ASSERT_FALSE(r.call.error) << r.call.message;
    EXPECT_EQ(r.call.blocks_left, 0u);
    EXPECT_TRUE(r.call.violations.empty());
    EXPECT_TRUE(r.sentinels_intact) << "a cell of a component that is not requested was touched";

    const brute_force::image_set images = brute_force::evaluate_images(s, false, c.filter);
    const brute_force::image_set magnitudes = absolute_images(images);
    size_t expected_stored = 0;
    bool dropped_a_sum = false;
    for (int sp = 0; sp < c.ns; ++sp)
      for (int t = 0; t < 4; ++t) {
        if (c.flags[t] <= 0) continue;
        const brute_force::factor kind = static_cast<brute_force::factor>(t);
        const int pattern = seed + 10 * sp + t;
        const vector_set ref = brute_force::grid_to_vectors(images, grids[sp], kind, s.n_disp(), s.n_basis);
        const vector_set bound =
            brute_force::grid_to_vectors(magnitudes, absolute(grids[sp]), kind, s.n_disp(), s.n_basis);
        const vector_set& start = initial[sp][t];
        for (int d = 0; d < s.n_disp(); ++d)
          for (int b = 0; b < s.n_basis; ++b) {
            const bool stored = !c.sparse || fixture::pattern_keeps(b, d, pattern);
            expected_stored += c.sparse && stored;
            dropped_a_sum = dropped_a_sum || (!stored && std::fabs(ref[d][b]) > 1e-3);
            const double expected = stored ? start[d][b] + ref[d][b] : 0.0;
            const double tolerance = rounding * (std::fabs(start[d][b]) + bound[d][b]);
            ASSERT_NEAR(r.result[sp][t][d][b], expected, tolerance)
                << "spin " << sp << " component " << t << " disp " << d << " basis " << b;
          }
      }
    if (c.sparse) {
      EXPECT_EQ(r.stored_elements, expected_stored) << "the sparse patterns do not change";
      EXPECT_TRUE(dropped_a_sum) << "some orbital with a sum must lie outside the sparse pattern";
    }
  }
}

// Atoms listed so that blocks need more than 256 rows: the capacity grows during the call, and
// the vectors end bit for bit as when the same atom images are summed in calls whose blocks
// all fit (each call lists one atom-table entry; every vector element belongs to one entry, and
// a row's sum does not depend on the other rows of its block).
TEST(Grid2orbvec, CapacityOverflowGivesTheSumsOfBlocksThatFit) {
  fixture::options o = fixture::overflow_options();
  o.radial_repeat = 8;
  const fixture::system s = fixture::make_system(o);
  ASSERT_GT(fixture::largest_block_row_count(s), 2 * 256) << "the capacity must grow twice";
  const size_t F = static_cast<size_t>(s.E) * s.E * s.E;
  const size_t mask_at_512 = 512 * F * sizeof(int32_t);
  const int ns = 2;
  const std::array<int32_t, 4> flags = {1, 1, 1, 1};
  const std::vector<std::vector<double>> grids = spin_grids(s, ns);
  std::vector<std::vector<vector_set>> zero(ns, std::vector<vector_set>(4, fixture::zero_vectors(s.n_disp(), s.n_basis)));

  const system_inputs in(s);
  grid2orbvec_call whole = run_grid2orbvec(in, grids, flags, zero, false, 0, {});
  ASSERT_FALSE(whole.call.error) << whole.call.message;
  EXPECT_TRUE(obtained_block_of(whole.call, mask_at_512)) << "the call did not overflow";
  EXPECT_EQ(whole.call.blocks_left, 0u);
  EXPECT_TRUE(whole.call.violations.empty());

  std::vector<std::vector<vector_set>> split = zero;
  for (size_t e = 1; e <= s.atoms.size(); ++e) {
    fixture::system one = s;
    for (std::vector<int32_t>& list : one.block_lists) {
      const bool listed = std::find(list.begin(), list.end(), static_cast<int32_t>(e)) != list.end();
      list = listed ? std::vector<int32_t>{static_cast<int32_t>(e)} : std::vector<int32_t>{};
    }
    ASSERT_LE(fixture::largest_block_row_count(one), 256);
    const system_inputs one_in(one);
    grid2orbvec_call part = run_grid2orbvec(one_in, grids, flags, split, false, 0, {});
    ASSERT_FALSE(part.call.error) << part.call.message;
    EXPECT_FALSE(obtained_block_of(part.call, mask_at_512)) << "entry " << e << " overflowed";
    EXPECT_EQ(part.call.blocks_left, 0u);
    split = part.result;
  }
  for (int sp = 0; sp < ns; ++sp)
    for (int t = 0; t < 4; ++t)
      for (int d = 0; d < s.n_disp(); ++d)
        for (int b = 0; b < s.n_basis; ++b)
          ASSERT_EQ(whole.result[sp][t][d][b], split[sp][t][d][b])
              << "spin " << sp << " component " << t << " disp " << d << " basis " << b;
}

// The buffers of one call that never overflows (C = 256): the reference lists, the frame's point
// buffers, the grid values and, at capacity, the index lists, the mask, the batch matrices (the
// derivative matrices and the larger scratch rows only when a derivative is requested) and the
// result rows; and the work memory: values alone evaluate every block (one evaluation's work
// each), derivatives plan every block (one plan's work each) and make one quad table per radial
// function that reaches a block (none of it at the portable level).  Every one is released.
TEST(Grid2orbvec, ObtainsTheBuffersOfItsRequest) {
  const fixture::system s = fixture::make_system();
  ASSERT_LE(fixture::largest_block_row_count(s), 256);
  const system_inputs in(s);
  const size_t ns = 2, C = 256, F = 64, w = 3, d = sizeof(double), i = sizeof(int32_t), ref = sizeof(void*);
  struct {
    std::array<int32_t, 4> flags;
    size_t T, nmat, scratch_row;
  } cases[] = {{{1, 0, 0, 0}, 1, 1, w * w + w + 7}, {{0, 1, 0, 1}, 2, 4, 4 * w * w + w + 10}};
  for (const auto& c : cases) {
    std::vector<std::vector<vector_set>> zero(ns, std::vector<vector_set>(4, fixture::zero_vectors(s.n_disp(), s.n_basis)));
    grid2orbvec_call r = run_grid2orbvec(in, spin_grids(s, ns), c.flags, zero, false, 0, {});
    ASSERT_FALSE(r.call.error) << r.call.message;
    std::vector<size_t> expected = {ns * ref, c.T * ns * ref,                                  // reference lists
                                    3 * F * d, F * i, F * c.scratch_row * d, ns * F * d,       // point-sized
                                    C * i, C * i, C * i, C * F * i, c.nmat * C * F * d,        // batch
                                    c.T * ns * C * d};                                         // result rows
    work_blocks::append_vector_call_work(expected, s, c.nmat == 4, (int)C, (int)w);
    std::vector<size_t> got = r.call.allocations;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "flags " << c.flags[0] << c.flags[1] << c.flags[2] << c.flags[3];
    EXPECT_EQ(r.call.blocks_left, 0u);
  }
}

// No component requested: the call returns before it reads any other input or obtains memory.
// No spin channel: nothing to sum, nothing obtained.
TEST(Grid2orbvec, ReturnsAtOnceWhenNothingIsRequestedOrThereIsNoSpinChannel) {
  struct {
    std::vector<int32_t> flags;
    bool empty_spin_cell;
  } cases[] = {{{0, 0, 0, 0}, false}, {{-1, -5, 0, -2147483647 - 1}, false}, {{1, 1, 0, 0}, true}};
  for (const auto& c : cases) {
    std::vector<mexhost::owned> args;
    for (int k = 0; k < 9; ++k) args.emplace_back(mexhost::make_empty());
    args[4] = mexhost::owned(mexhost::make_int32_row(c.flags));
    if (c.empty_spin_cell) args[2] = mexhost::owned(mexhost::make_cell_row({}));
    std::vector<mxArray*> inputs;
    for (const mexhost::owned& a : args) inputs.push_back(a.get());
    mexhost::call_result r = mexhost::call("grid2orbvec", inputs);
    EXPECT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.blocks_obtained, 0u);
    EXPECT_TRUE(r.violations.empty());
  }
}

TEST(Grid2orbvec, WrongInputCountReportsTheMessage) {
  std::vector<mexhost::owned> args;
  for (int k = 0; k < 8; ++k) args.emplace_back(mexhost::make_empty());
  std::vector<mxArray*> inputs;
  for (const mexhost::owned& a : args) inputs.push_back(a.get());
  mexhost::call_result r = mexhost::call("grid2orbvec", inputs);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
  EXPECT_EQ(r.blocks_obtained, 0u);
}

}  // namespace
