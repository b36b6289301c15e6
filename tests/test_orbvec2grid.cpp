// orbvec2grid through the test host: grid functions built from orbital coefficients, assigned at
// the points of the processed blocks, compared with the brute-force reference, with itself across
// a capacity overflow, and with grid2orbvec through adjointness.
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
// errors of the sum of |terms|.  A point that no orbital reaches has no terms and must hold 0.
const double rounding = 1e-12;

// What the output grids hold before a call.
const double fill = 7.0;

struct reference_case {
  std::string name;
  fixture::options system;
  int ns;
  std::array<int32_t, 4> flags;
  bool sparse;
  std::vector<int32_t> filter;
};

fixture::options small_cell() {
  // One 4 x 4 x 4 block in a cell of about 1.2 on each side: the block holds five images of
  // each atom.
  fixture::options o;
  o.n = {4, 4, 4};
  o.with_auxiliary = false;
  return o;
}

std::vector<vector_set> spin_coefficients(const fixture::system& s, int ns) {
  std::vector<vector_set> c;
  for (int sp = 0; sp < ns; ++sp) c.push_back(fixture::vector_values(s.n_disp(), s.n_basis, 0.9 + 1.3 * sp));
  return c;
}

TEST(Orbvec2grid, AssignsTheGridFunctionsOfTheBruteForceReference) {
  const std::vector<reference_case> cases = {
      {"one spin, dense, every component", fixture::options(), 1, {1, 1, 1, 1}, false, {}},
      {"two spins, dense, filter", fixture::options(), 2, {1, 1, 1, 1}, false, {3, 12}},
      {"one spin, sparse, filter", fixture::options(), 1, {1, 1, 1, 1}, true, {3, 12}},
      {"two spins, sparse", fixture::options(), 2, {1, 1, 1, 1}, true, {}},
      {"output order of value, y, z with two spins", fixture::options(), 2, {1, 0, 1, 1}, false, {}},
      {"x derivative alone with two spins", fixture::options(), 2, {0, 1, 0, 0}, false, {12}},
      {"y derivative alone by a flag of 4, sparse", fixture::options(), 1, {-3, 0, 4, -1}, true, {}},
      {"five images of each atom in one block", small_cell(), 2, {1, 1, 1, 1}, false, {}},
      {"five images of each atom in one block, sparse", small_cell(), 1, {1, 1, 1, 1}, true, {}},
  };
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fixture::system s = fixture::make_system(c.system);
    ASSERT_TRUE(some_block_holds_two_images(s));
    const system_inputs in(s);
    const int seed = 2;
    const std::vector<vector_set> coefficients = spin_coefficients(s, c.ns);

    orbvec2grid_call r = run_orbvec2grid(s, in, coefficients, c.flags, fill, c.sparse, seed, c.filter);
    ASSERT_FALSE(r.call.error) << r.call.message;
    EXPECT_EQ(r.call.blocks_left, 0u);
    EXPECT_TRUE(r.call.violations.empty());

    const brute_force::image_set images = brute_force::evaluate_images(s, false, c.filter);
    const brute_force::image_set magnitudes = absolute_images(images);
    const std::vector<char> written = brute_force::processed_points(s, c.filter);
    if (!c.filter.empty()) {
      ASSERT_NE(std::count(written.begin(), written.end(), 0), 0) << "the filter must skip some blocks";
    }
    bool absent_counted = false;
    for (int sp = 0; sp < c.ns; ++sp) {
      const vector_set used = on_pattern(coefficients[sp], c.sparse, seed + sp);
      for (int t = 0; t < 4; ++t) {
        const std::vector<double>& got = r.grids[sp][t];
        if (c.flags[t] <= 0) {
          EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](double x) { return x == fill; }))
              << "spin " << sp << ": component " << t << " is not requested and must stay untouched";
          continue;
        }
        const brute_force::factor kind = static_cast<brute_force::factor>(t);
        const std::vector<double> ref = brute_force::vectors_to_grid(images, used, kind);
        const std::vector<double> bound = brute_force::vectors_to_grid(magnitudes, absolute(used), kind);
        if (c.sparse) {
          const std::vector<double> all = brute_force::vectors_to_grid(images, coefficients[sp], kind);
          for (int p = 0; p < s.n_points(); ++p) absent_counted = absent_counted || std::fabs(all[p] - ref[p]) > 1e-3;
        }
        for (int p = 0; p < s.n_points(); ++p) {
          if (!written[p]) {
            ASSERT_EQ(got[p], fill) << "spin " << sp << " component " << t << ": point " << p << " of a skipped block";
            continue;
          }
          ASSERT_NEAR(got[p], ref[p], rounding * bound[p]) << "spin " << sp << " component " << t << " point " << p;
        }
      }
    }
    if (c.sparse) {
      EXPECT_TRUE(absent_counted) << "some coefficient that matters must lie outside the pattern";
    }
  }
}

// A processed block that no orbital reaches (its list names an image beyond every cut-off) is
// set to 0 at every point; the points of a processed block beyond the cut-offs of its listed
// images become 0; a block with an empty list keeps the caller's values.
TEST(Orbvec2grid, ProcessedBlocksAreAssignedAndSkippedBlocksKeepTheirValues) {
  fixture::system s = fixture::make_system();
  // Per block and atom-table entry: how many of the block's points lie within the entry's
  // largest orbital cut-off.
  auto points_within = [&](int b, size_t e) {
    double rc = 0.0;
    for (const fixture::radial_function& f : s.orbital_species[s.atoms[e].neutralatomindex - 1].radials)
      rc = std::max(rc, f.rcut);
    int n = 0;
    for (int g : fixture::block_points(s, b)) {
      std::array<double, 3> p = fixture::grid_point(s.g, g);
      double x = p[0] - s.atoms[e].position[0], y = p[1] - s.atoms[e].position[1], z = p[2] - s.atoms[e].position[2];
      n += std::sqrt(x * x + y * y + z * z) <= rc - 1e-9;
    }
    return n;
  };
  int far_block = -1, far_entry = -1, partial_block = -1, partial_entry = -1;
  for (int b = 0; b < s.n_blocks(); ++b)
    for (size_t e = 0; e < s.atoms.size(); ++e) {
      const int n = points_within(b, e);
      const int all = static_cast<int>(fixture::block_points(s, b).size());
      if (n == 0 && far_block < 0) {
        far_block = b;
        far_entry = static_cast<int>(e) + 1;
      }
      if (n > 0 && n < all / 2 && partial_block < 0 && b != far_block) {
        partial_block = b;
        partial_entry = static_cast<int>(e) + 1;
      }
    }
  ASSERT_GE(far_block, 0);
  ASSERT_GE(partial_block, 0);
  ASSERT_NE(far_block, partial_block);
  int skipped_block = 0;
  while (skipped_block == far_block || skipped_block == partial_block) ++skipped_block;
  s.block_lists[far_block] = {far_entry};
  s.block_lists[partial_block] = {partial_entry};
  s.block_lists[skipped_block].clear();

  const system_inputs in(s);
  const std::vector<vector_set> coefficients = spin_coefficients(s, 1);
  orbvec2grid_call r = run_orbvec2grid(s, in, coefficients, {1, 1, 1, 1}, fill, false, 0, {});
  ASSERT_FALSE(r.call.error) << r.call.message;
  EXPECT_EQ(r.call.blocks_left, 0u);
  EXPECT_TRUE(r.call.violations.empty());

  const brute_force::image_set images = brute_force::evaluate_images(s);
  int unreached_in_partial_block = 0;
  for (int t = 0; t < 4; ++t)
    for (int p = 0; p < s.n_points(); ++p) {
      const int b = fixture::block_of_point(s, p);
      const double got = r.grids[0][t][p];
      bool reached = false;
      for (const brute_force::orbital_image& im : images.images) reached = reached || im.on[p];
      if (b == skipped_block) {
        ASSERT_EQ(got, fill) << "component " << t << " point " << p;
      } else if (!reached) {
        ASSERT_EQ(got, 0.0) << "component " << t << " point " << p << " of block " << b;
        ASSERT_FALSE(std::signbit(got));
        unreached_in_partial_block += b == partial_block;
      } else {
        ASSERT_NE(b, far_block) << "no orbital reaches the far block";
        ASSERT_NE(got, fill);
      }
    }
  EXPECT_GT(unreached_in_partial_block, 0) << "some point of the partly reached block must lie beyond every cut-off";
}

// sum_p f(p) * orbvec2grid(c)_t(p) = sum_{d,b} c[d][b] * grid2orbvec(f)_t[d][b] for the value and
// each gradient component: both sides sum f * c * q over the same (image, point) terms.
TEST(Orbvec2grid, IsTheAdjointOfGrid2orbvec) {
  const fixture::system s = fixture::make_system();
  const system_inputs in(s);
  const std::vector<std::vector<int32_t>> filters = {{}, {3, 12}};
  for (const std::vector<int32_t>& filter : filters) {
    const std::vector<double> f = fixture::smooth_grid_function(s, 0.8);
    const vector_set c = fixture::vector_values(s.n_disp(), s.n_basis, 2.2);
    // Skipped blocks keep 0 in the grid and add nothing to the vectors.
    orbvec2grid_call g = run_orbvec2grid(s, in, {c}, {1, 1, 1, 1}, 0.0, false, 0, filter);
    std::vector<std::vector<vector_set>> zero(1, std::vector<vector_set>(4, fixture::zero_vectors(s.n_disp(), s.n_basis)));
    grid2orbvec_call v = run_grid2orbvec(in, {f}, {1, 1, 1, 1}, zero, false, 0, filter);
    ASSERT_FALSE(g.call.error) << g.call.message;
    ASSERT_FALSE(v.call.error) << v.call.message;
    EXPECT_EQ(g.call.blocks_left, 0u);
    EXPECT_EQ(v.call.blocks_left, 0u);

    const brute_force::image_set magnitudes = absolute_images(brute_force::evaluate_images(s, false, filter));
    for (int t = 0; t < 4; ++t) {
      double grid_side = 0.0, vector_side = 0.0, bound = 0.0;
      for (int p = 0; p < s.n_points(); ++p) grid_side += f[p] * g.grids[0][t][p];
      for (int d = 0; d < s.n_disp(); ++d)
        for (int b = 0; b < s.n_basis; ++b) vector_side += c[d][b] * v.result[0][t][d][b];
      const std::vector<double> terms =
          brute_force::vectors_to_grid(magnitudes, absolute(c), static_cast<brute_force::factor>(t));
      for (int p = 0; p < s.n_points(); ++p) bound += std::fabs(f[p]) * terms[p];
      ASSERT_GT(std::fabs(grid_side), 1e-3 * bound) << "component " << t << ": too small to tell";
      EXPECT_NEAR(grid_side, vector_side, rounding * bound) << "component " << t << ", filter size " << filter.size();
    }
  }
}

// Blocks that need more than 256 rows: in one call every block is evaluated at the grown
// capacity from the start (block 0 lists every entry several times, so that it alone grows the
// capacity beyond every later block's need); in the other the later blocks overflow themselves.
// The points outside block 0 come out bit for bit the same.
TEST(Orbvec2grid, CapacityOverflowGivesTheGridOfBlocksThatFit) {
  fixture::options o = fixture::overflow_options();
  o.radial_repeat = 8;
  const fixture::system s = fixture::make_system(o);
  const std::vector<int> overflowing = overflowing_blocks(s);
  ASSERT_TRUE(std::any_of(overflowing.begin(), overflowing.end(), [](int b) { return b > 0; }))
      << "a block after block 0 must overflow";

  fixture::system primed = s;
  std::vector<int32_t> every_entry;
  for (size_t e = 1; e <= s.atoms.size(); ++e) every_entry.push_back(static_cast<int32_t>(e));
  while (fixture::block_row_count(primed, 0) < fixture::largest_block_row_count(s))
    primed.block_lists[0].insert(primed.block_lists[0].end(), every_entry.begin(), every_entry.end());
  ASSERT_TRUE(overflowing_blocks(primed) == std::vector<int>{0}) << "only block 0 may overflow";

  const int ns = 2;
  const std::vector<vector_set> coefficients = spin_coefficients(s, ns);
  for (bool sparse : {false, true}) {
    const system_inputs in(s), primed_in(primed);
    orbvec2grid_call self = run_orbvec2grid(s, in, coefficients, {1, 1, 1, 1}, fill, sparse, 3, {});
    orbvec2grid_call fits = run_orbvec2grid(primed, primed_in, coefficients, {1, 1, 1, 1}, fill, sparse, 3, {});
    ASSERT_FALSE(self.call.error) << self.call.message;
    ASSERT_FALSE(fits.call.error) << fits.call.message;
    EXPECT_EQ(self.call.blocks_left, 0u);
    EXPECT_EQ(fits.call.blocks_left, 0u);
    EXPECT_TRUE(self.call.violations.empty());
    EXPECT_TRUE(fits.call.violations.empty());
    int compared = 0;
    for (int sp = 0; sp < ns; ++sp)
      for (int t = 0; t < 4; ++t)
        for (int p = 0; p < s.n_points(); ++p) {
          if (fixture::block_of_point(s, p) == 0) continue;
          ASSERT_EQ(self.grids[sp][t][p], fits.grids[sp][t][p]) << "spin " << sp << " component " << t << " point " << p;
          compared += self.grids[sp][t][p] != 0.0;
        }
    EXPECT_GT(compared, 0);
  }
}

// The buffers of one call that never overflows (C = 256): the reference lists, the frame's point
// buffers, the point results and, at capacity, the coefficient buffer, the index lists, the mask
// and the batch matrices (the derivative matrices and the larger scratch rows only when a
// derivative is requested); and the work memory: values alone evaluate every block (one
// evaluation's work each), derivatives plan every block (one plan's work each) and make one quad
// table per radial function that reaches a block (none of it at the portable level).  Every one
// is released.
TEST(Orbvec2grid, ObtainsTheBuffersOfItsRequest) {
  const fixture::system s = fixture::make_system();
  ASSERT_LE(fixture::largest_block_row_count(s), 256);
  const system_inputs in(s);
  const size_t ns = 2, C = 256, F = 64, w = 3, d = sizeof(double), i = sizeof(int32_t), ref = sizeof(void*);
  struct {
    std::array<int32_t, 4> flags;
    size_t T, nmat, scratch_row;
  } cases[] = {{{1, 0, 0, 0}, 1, 1, w * w + w + 7}, {{1, 0, 1, 1}, 3, 4, 4 * w * w + w + 10}};
  for (const auto& c : cases) {
    orbvec2grid_call r = run_orbvec2grid(s, in, spin_coefficients(s, ns), c.flags, fill, false, 0, {});
    ASSERT_FALSE(r.call.error) << r.call.message;
    std::vector<size_t> expected = {ns * ref, c.T * ns * ref,                                  // reference lists
                                    3 * F * d, F * i, F * c.scratch_row * d, c.T * ns * F * d, // point-sized
                                    ns * C * d,                                                // coefficients
                                    C * i, C * i, C * i, C * F * i, c.nmat * C * F * d};       // batch
    work_blocks::append_vector_call_work(expected, s, c.nmat == 4, (int)C, (int)w);
    std::vector<size_t> got = r.call.allocations;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "flags " << c.flags[0] << c.flags[1] << c.flags[2] << c.flags[3];
    EXPECT_EQ(r.call.blocks_left, 0u);
  }
}

// No component requested: the call returns before it reads any other input or obtains memory.
// No spin channel: nothing to build, nothing obtained.
TEST(Orbvec2grid, ReturnsAtOnceWhenNothingIsRequestedOrThereIsNoSpinChannel) {
  struct {
    std::vector<int32_t> flags;
    bool empty_spin_cell;
  } cases[] = {{{0, 0, 0, 0}, false}, {{-1, -5, 0, -2147483647 - 1}, false}, {{0, 0, 1, 0}, true}};
  for (const auto& c : cases) {
    std::vector<mexhost::owned> args;
    for (int k = 0; k < 9; ++k) args.emplace_back(mexhost::make_empty());
    args[4] = mexhost::owned(mexhost::make_int32_row(c.flags));
    if (c.empty_spin_cell) args[0] = mexhost::owned(mexhost::make_cell_row({}));
    std::vector<mxArray*> inputs;
    for (const mexhost::owned& a : args) inputs.push_back(a.get());
    mexhost::call_result r = mexhost::call("orbvec2grid", inputs);
    EXPECT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.blocks_obtained, 0u);
    EXPECT_TRUE(r.violations.empty());
  }
}

TEST(Orbvec2grid, WrongInputCountReportsTheMessage) {
  std::vector<mexhost::owned> args;
  for (int k = 0; k < 10; ++k) args.emplace_back(mexhost::make_empty());
  std::vector<mxArray*> inputs;
  for (const mexhost::owned& a : args) inputs.push_back(a.get());
  mexhost::call_result r = mexhost::call("orbvec2grid", inputs);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
  EXPECT_EQ(r.blocks_obtained, 0u);
}

}  // namespace
