// orbmat2grid through the test host: grid functions from dense and sparse pair (density)
// matrices against the brute-force reference, and its adjointness with grid2orbmat.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"
#include "pair_plugin_call.h"

using namespace mexhost;

namespace {

// The reference sums the same terms in another order and with its own harmonics and
// interpolation: agreement to rounding, relative to the largest value, with room for the few
// thousand pair terms at a point.
const double rounding_tolerance = 1e-12;
// Adjointness compares two sums of some 10^5 terms formed in different orders.
const double adjoint_tolerance = 1e-11;

// What every point outside the processed blocks keeps.
const double untouched = 7.0;

const std::vector<int32_t> all_seven = {1, 1, 1, 1, 1, 1, 1};

void expect_clean(const call_result& r) {
  EXPECT_FALSE(r.error) << r.message;
  EXPECT_EQ(r.blocks_left, 0u) << "every buffer is released";
  EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

// Density matrices of spin s, and the sparse pattern seed of its container.
std::vector<std::vector<double>> densities(int nmat, int n, int s) {
  return fixture::matrix_values(nmat, n, 0.9 + 1.3 * s);
}
int pattern_seed(int s) { return 4 + 3 * s; }

mxArray* make_densities(int ns, int nmat, int n, bool sparse) {
  std::vector<mxArray*> spins;
  for (int s = 0; s < ns; ++s)
    spins.push_back(sparse ? fixture::make_sparse_matrix_container(densities(nmat, n, s), n, pattern_seed(s))
                           : fixture::make_matrix_container(densities(nmat, n, s), n));
  return make_cell_row(spins);
}

mxArray* make_grid_outputs(int ns, const std::vector<int32_t>& flags, int npoints, double fill) {
  return pair_plugin::make_component_cells(
      ns, flags, [&](int, int) { return make_column(std::vector<double>(npoints, fill)); });
}

struct case_spec {
  std::string name;
  fixture::options opt;
  fixture::pair_map map;
  int ns;
  bool sparse;
  std::vector<int32_t> flags;
  std::vector<int32_t> filter;
};

void run_against_reference(const case_spec& c) {
  SCOPED_TRACE(c.name);
  fixture::system s = fixture::make_system(c.opt);
  const int n = s.n_basis, nmat = c.map.largest();
  pair_plugin::call_args args(s, c.map, make_densities(c.ns, nmat, n, c.sparse),
                              make_grid_outputs(c.ns, c.flags, s.n_points(), untouched), c.flags, c.filter);
  owned densities_before(mxDuplicateArray(args.matrices()));
  owned grids_before(mxDuplicateArray(args.grids()));

  call_result r = call("orbmat2grid", args.inputs());
  expect_clean(r);
  EXPECT_TRUE(arrays_identical(args.matrices(), densities_before.get())) << "the densities are only read";

  brute_force::image_set set = brute_force::evaluate_images(s, false, c.filter);
  std::vector<char> written = brute_force::processed_points(s, c.filter);
  for (int sp = 0; sp < c.ns; ++sp) {
    std::vector<std::vector<double>> d = densities(nmat, n, sp);
    if (c.sparse) d = fixture::sparse_pattern_of(d, n, pattern_seed(sp));
    for (int t = 0; t < 7; ++t) {
      const mxArray* got = pair_plugin::component(args.grids(), sp, t);
      if (!pair_plugin::requested(c.flags, t)) {
        EXPECT_TRUE(arrays_identical(got, pair_plugin::component(grids_before.get(), sp, t)));
        continue;
      }
      std::vector<double> ref =
          brute_force::pairs_to_grid(set, d, c.map, n, pair_plugin::first_factor(t), pair_plugin::second_factor(t));
      double scale = 1.0;
      for (double v : ref) scale = std::max(scale, std::fabs(v));
      const double* g = mxGetPr(got);
      for (int p = 0; p < s.n_points(); ++p) {
        if (written[p])
          ASSERT_NEAR(g[p], ref[p], rounding_tolerance * scale) << "spin " << sp << ", component " << t << ", point " << p;
        else
          ASSERT_EQ(g[p], untouched) << "spin " << sp << ", component " << t << ", point " << p;
      }
    }
  }

  // The results are assigned: a second call leaves the same bits.
  owned after_first(mxDuplicateArray(args.grids()));
  expect_clean(call("orbmat2grid", args.inputs()));
  EXPECT_TRUE(arrays_identical(args.grids(), after_first.get()));
}

fixture::options two_images() {
  fixture::options o;
  o.shifts = {{0, 0, 0}, {1, 0, 0}};
  return o;
}

// sum over all matrices and elements of a .* b.
double frobenius(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  double sum = 0.0;
  for (size_t k = 0; k < a.size(); ++k)
    for (size_t e = 0; e < a[k].size(); ++e) sum += a[k][e] * b[k][e];
  return sum;
}

}  // namespace

TEST(Orbmat2grid, AgreesWithTheReferenceForEveryComponentDenseAndSparse) {
  const fixture::pair_map gaps = pair_plugin::map_with_gaps(5, {{0, 1, 0}, {3, 0, -2}, {2, 4, 0}});
  const std::vector<case_spec> cases = {
      {"dense, one spin", {}, gaps, 1, false, all_seven, {}},
      {"sparse, one spin", {}, gaps, 1, true, all_seven, {}},
      {"dense, two spins", {}, gaps, 2, false, all_seven, {}},
      {"sparse, two spins", {}, gaps, 2, true, all_seven, {}},
      {"dense, two spins, flags 0 1 1 0 0 0 1, atom filter", {}, gaps, 2, false, {0, 1, 1, 0, 0, 0, 1}, {3, 11}},
      {"sparse, one spin, only entry 4", {}, gaps, 1, true, {-4, 0, 0, 0, 2, 0, 0}, {}},
      {"dense, l = 3 orbitals", [] { fixture::options o; o.with_l3 = true; return o; }(), gaps, 2, false,
       all_seven, {}},
  };
  for (const case_spec& c : cases) run_against_reference(c);
}

TEST(Orbmat2grid, RunsOfDisplacementIndicesZeroOneZero) {
  fixture::system s = fixture::make_system(two_images());
  bool found = false;
  for (const std::vector<int>& runs : pair_plugin::block_runs(s, brute_force::evaluate_images(s)))
    for (size_t k = 0; k + 2 < runs.size(); ++k) found = found || (runs[k] == 0 && runs[k + 1] == 1 && runs[k + 2] == 0);
  ASSERT_TRUE(found) << "the fixture must hold a block with runs 0, 1, 0";

  fixture::pair_map lower_gap = fixture::full_pair_map(2), upper_gap = fixture::full_pair_map(2);
  lower_gap.at(1, 0) = 0;
  upper_gap.at(0, 1) = -1;
  for (bool sparse : {false, true}) {
    run_against_reference({"full map", two_images(), fixture::full_pair_map(2), 1, sparse, all_seven, {}});
    run_against_reference({"entry (1, 0) = 0", two_images(), lower_gap, 2, sparse, all_seven, {}});
    run_against_reference({"entry (0, 1) = -1", two_images(), upper_gap, 1, sparse, {0, 0, 1, 0, 0, 0, 1}, {}});
  }
}

TEST(Orbmat2grid, IsTheAdjointOfGrid2orbmat) {
  // sum_p V(p) G_t[D](p) = sum over matrices and elements of D .* M_t[V], with G = orbmat2grid
  // and M = grid2orbmat added into zeros: both are the sum over points and pairs i <= j of
  // V(p) D(i, j) first_t(i, p) second_t(j, p).  Sparse: the same pattern on both sides.
  fixture::system s = fixture::make_system();
  const fixture::pair_map map = pair_plugin::map_with_gaps(5, {{0, 1, 0}, {4, 2, 0}});
  const int n = s.n_basis, nmat = map.largest();
  const std::vector<double> V = fixture::smooth_grid_function(s, 0.6);
  for (bool sparse : {false, true})
    for (int t : {0, 2, 6}) {
      SCOPED_TRACE(std::string(sparse ? "sparse" : "dense") + ", component " + std::to_string(t));
      std::vector<int32_t> flags(7, 0);
      flags[t] = 1;
      pair_plugin::call_args forward(s, map, make_densities(1, nmat, n, sparse),
                                     make_grid_outputs(1, flags, s.n_points(), 0.0), flags);
      expect_clean(call("orbmat2grid", forward.inputs()));
      const double* G = mxGetPr(pair_plugin::component(forward.grids(), 0, t));
      double grid_side = 0.0, scale = 0.0;
      for (int p = 0; p < s.n_points(); ++p) {
        grid_side += V[p] * G[p];
        scale += std::fabs(V[p] * G[p]);
      }

      mxArray* outputs = pair_plugin::make_component_cells(1, flags, [&](int, int) {
        std::vector<std::vector<double>> zeros = fixture::zero_matrices(nmat, n);
        return sparse ? fixture::make_sparse_matrix_container(zeros, n, pattern_seed(0))
                      : fixture::make_matrix_container(zeros, n);
      });
      pair_plugin::call_args backward(s, map, outputs, make_cell_row({make_column(V)}), flags);
      expect_clean(call("grid2orbmat", backward.inputs()));
      std::vector<std::vector<double>> D = densities(nmat, n, 0);
      if (sparse) D = fixture::sparse_pattern_of(D, n, pattern_seed(0));
      const double matrix_side =
          frobenius(D, fixture::container_values(pair_plugin::component(backward.matrices(), 0, t)));

      EXPECT_GT(std::fabs(grid_side), 1e-3 * scale) << "a sum that does not vanish by symmetry";
      EXPECT_NEAR(grid_side, matrix_side, adjoint_tolerance * scale);
    }
}

TEST(Orbmat2grid, CapacityOverflowGivesBitIdenticalResults) {
  // One call over all blocks against one call per block (each large block then grows from 256
  // on its own, while in the whole call later blocks run at the grown capacity).
  fixture::system s = fixture::make_system(fixture::overflow_options());
  ASSERT_GT(fixture::largest_block_row_count(s), 256);
  const int n = s.n_basis, ns = 2;
  const fixture::pair_map map = pair_plugin::map_with_gaps(5, {{2, 3, 0}});
  for (bool sparse : {false, true}) {
    pair_plugin::call_args whole(s, map, make_densities(ns, map.largest(), n, sparse),
                                 make_grid_outputs(ns, all_seven, s.n_points(), untouched), all_seven);
    call_result r = call("orbmat2grid", whole.inputs());
    expect_clean(r);
    // The packed densities were obtained again at 512 rows: 2 spins of 512*513/2.
    const size_t grown = size_t(ns) * (512 * 513 / 2) * sizeof(double);
    EXPECT_NE(std::find(r.allocations.begin(), r.allocations.end(), grown), r.allocations.end());

    owned grids(make_grid_outputs(ns, all_seven, s.n_points(), untouched));
    for (int b = 0; b < s.n_blocks(); ++b) {
      if (s.block_lists[b].empty()) continue;
      fixture::system one = s;
      for (int o = 0; o < one.n_blocks(); ++o)
        if (o != b) one.block_lists[o].clear();
      pair_plugin::call_args single(one, map, make_densities(ns, map.largest(), n, sparse), grids.release(),
                                    all_seven);
      expect_clean(call("orbmat2grid", single.inputs()));
      grids = owned(single.args[2].release());
    }
    EXPECT_TRUE(arrays_identical(whole.grids(), grids.get())) << (sparse ? "sparse" : "dense");
  }
}

TEST(Orbmat2grid, SingleElementDensities) {
  // One displacement index, every atom once per block: a diagonal element alone gives
  // D(b, b) phi_b^2; (b, c) = (c, b) = 1 gives phi_b phi_c once; (c, b) alone, with b's atom
  // listed first, gives 0 everywhere.
  fixture::options o;
  o.shifts = {{0, 0, 0}};
  fixture::system s = fixture::make_system(o);
  const fixture::pair_map map = fixture::full_pair_map(1);
  const int n = s.n_basis;
  brute_force::image_set set = brute_force::evaluate_images(s);
  // b: first orbital of atom 1 (basis offsets run from the last atom, so b > c); c: first of atom 2.
  const brute_force::orbital_image* ib = nullptr;
  const brute_force::orbital_image* ic = nullptr;
  for (const brute_force::orbital_image& im : set.images) {
    if (!ib && im.atom == 0) ib = &im;
    if (!ic && im.atom == 1) ic = &im;
  }
  ASSERT_TRUE(ib && ic);
  const int b = ib->basis, c = ic->basis;
  ASSERT_GT(b, c) << "the batch-earlier orbital has the larger basis index";
  std::vector<char> written = brute_force::processed_points(s, {});

  struct {
    std::vector<std::array<double, 3>> elements;  // (row, column, value)
    std::function<double(int)> expected;
  } cases[] = {
      {{{double(b), double(b), 2.5}}, [&](int p) { return 2.5 * ib->f[0][p] * ib->f[0][p]; }},
      {{{double(b), double(c), 1.0}, {double(c), double(b), 1.0}}, [&](int p) { return ib->f[0][p] * ic->f[0][p]; }},
      {{{double(c), double(b), 1.0}}, [](int) { return 0.0; }},
  };
  for (const auto& k : cases) {
    std::vector<double> D(n * n, 0.0);
    for (const auto& e : k.elements) D[int(e[0]) + n * int(e[1])] = e[2];
    pair_plugin::call_args args(s, map, make_cell_row({fixture::make_matrix_container({D}, n)}),
                                make_grid_outputs(1, {1, 0, 0, 0, 0, 0, 0}, s.n_points(), untouched),
                                {1, 0, 0, 0, 0, 0, 0});
    expect_clean(call("orbmat2grid", args.inputs()));
    const double* G = mxGetPr(pair_plugin::component(args.grids(), 0, 0));
    for (int p = 0; p < s.n_points(); ++p)
      ASSERT_NEAR(G[p], written[p] ? k.expected(p) : untouched, 1e-14) << "point " << p;
  }
}

TEST(Orbmat2grid, NothingRequestedReadsNothingElse) {
  for (const std::vector<int32_t>& flags :
       {std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0}, std::vector<int32_t>{0, -1, 0, -9, 0, 0, -2147483647 - 1}}) {
    std::vector<owned> args;
    for (int k = 0; k < 10; ++k) args.emplace_back(make_empty());
    args[4] = owned(make_int32_row(flags));
    std::vector<mxArray*> in;
    for (const owned& a : args) in.push_back(a.get());
    call_result r = call("orbmat2grid", in);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.blocks_obtained, 0u);
    EXPECT_TRUE(r.violations.empty());
  }
}

TEST(Orbmat2grid, WrongInputCount) {
  std::vector<owned> args;
  for (int k = 0; k < 11; ++k) args.emplace_back(make_empty());
  for (size_t count : {0u, 9u, 11u}) {
    std::vector<mxArray*> in;
    for (size_t k = 0; k < count; ++k) in.push_back(args[k].get());
    call_result r = call("orbmat2grid", in);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
    EXPECT_EQ(r.blocks_obtained, 0u);
  }
}
