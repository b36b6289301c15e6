// grid2orbmat through the test host: pair sums of grid potentials added into dense and sparse
// matrices, against the brute-force reference that evaluates every orbital image at every grid
// point without blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"
#include "pair_plugin_call.h"

using namespace mexhost;

namespace {

// The reference sums the same terms in another order (all images at one point at a time) and
// with its own harmonics and interpolation: agreement to rounding, relative to the largest
// element, with room for a few hundred terms per element.
const double rounding_tolerance = 1e-12;

const std::vector<int32_t> all_seven = {1, 1, 1, 1, 1, 1, 1};

void expect_clean(const call_result& r) {
  EXPECT_FALSE(r.error) << r.message;
  EXPECT_EQ(r.blocks_left, 0u) << "every buffer is released";
  EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

double largest_abs(const std::vector<std::vector<double>>& mats) {
  double m = 0.0;
  for (const auto& v : mats)
    for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

void expect_matrices_near(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want,
                          const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  const double tol = rounding_tolerance * std::max(1.0, largest_abs(want));
  for (size_t k = 0; k < want.size(); ++k) {
    ASSERT_EQ(got[k].size(), want[k].size()) << what;
    for (size_t e = 0; e < want[k].size(); ++e)
      ASSERT_NEAR(got[k][e], want[k][e], tol) << what << ", matrix " << k + 1 << ", element " << e;
  }
}

// Initial matrix values of output cell (s, t), and the sparse pattern seed of that cell.
std::vector<std::vector<double>> initial_matrices(int nmat, int n, int s, int t) {
  return fixture::matrix_values(nmat, n, 0.3 + 0.11 * t + 0.7 * s);
}
int pattern_seed(int s, int t) { return 2 * t + 3 * s; }

struct case_spec {
  std::string name;
  fixture::options opt;
  fixture::pair_map map;
  int ns;
  bool sparse;
  std::vector<int32_t> flags;
  std::vector<int32_t> filter;
};

// Runs one call and compares every requested output cell with initial values + reference
// (restricted to the stored pattern for sparse matrices); also checks that sparse patterns are
// kept and unrequested cells untouched.
void run_against_reference(const case_spec& c) {
  SCOPED_TRACE(c.name);
  fixture::system s = fixture::make_system(c.opt);
  const int n = s.n_basis, nmat = c.map.largest();
  std::vector<std::vector<double>> potentials;
  for (int sp = 0; sp < c.ns; ++sp) potentials.push_back(fixture::smooth_grid_function(s, 0.4 + 1.7 * sp));

  mxArray* outputs = pair_plugin::make_component_cells(c.ns, c.flags, [&](int sp, int t) {
    std::vector<std::vector<double>> init = initial_matrices(nmat, n, sp, t);
    return c.sparse ? fixture::make_sparse_matrix_container(init, n, pattern_seed(sp, t))
                    : fixture::make_matrix_container(init, n);
  });
  std::vector<mxArray*> pots;
  for (const auto& v : potentials) pots.push_back(make_column(v));
  pair_plugin::call_args args(s, c.map, outputs, make_cell_row(pots), c.flags, c.filter);
  owned before(mxDuplicateArray(args.matrices()));

  call_result r = call("grid2orbmat", args.inputs());
  expect_clean(r);

  brute_force::image_set set = brute_force::evaluate_images(s, false, c.filter);
  for (int sp = 0; sp < c.ns; ++sp)
    for (int t = 0; t < 7; ++t) {
      const mxArray* got = pair_plugin::component(args.matrices(), sp, t);
      if (!pair_plugin::requested(c.flags, t)) {
        EXPECT_TRUE(arrays_identical(got, pair_plugin::component(before.get(), sp, t)));
        continue;
      }
      std::vector<std::vector<double>> ref = brute_force::grid_to_pairs(
          set, potentials[sp], pair_plugin::first_factor(t), pair_plugin::second_factor(t), c.map, n);
      std::vector<std::vector<double>> want = initial_matrices(nmat, n, sp, t);
      for (int k = 0; k < nmat; ++k)
        for (int e = 0; e < n * n; ++e) want[k][e] += ref[k][e];
      if (c.sparse) want = fixture::sparse_pattern_of(want, n, pattern_seed(sp, t));
      expect_matrices_near(fixture::container_values(got), want,
                           "spin " + std::to_string(sp) + ", component " + std::to_string(t));
      if (c.sparse) {
        const mxArray* old = pair_plugin::component(before.get(), sp, t);
        for (int k = 0; k < nmat; ++k) {
          const mxArray* a = mxGetCell(got, k);
          const mxArray* b = mxGetCell(old, k);
          ASSERT_EQ(mxGetJc(a)[n], mxGetJc(b)[n]);
          EXPECT_TRUE(std::equal(mxGetJc(a), mxGetJc(a) + n + 1, mxGetJc(b))) << "column starts kept";
          EXPECT_TRUE(std::equal(mxGetIr(a), mxGetIr(a) + mxGetJc(a)[n], mxGetIr(b))) << "row indices kept";
        }
      }
    }
}

fixture::options two_images() {
  fixture::options o;
  o.shifts = {{0, 0, 0}, {1, 0, 0}};
  return o;
}

}  // namespace

TEST(Grid2orbmat, AgreesWithTheReferenceForEveryComponentDenseAndSparse) {
  // Five displacement indices; entries (0, 1), (3, 0) and (2, 4) name no matrix.
  const fixture::pair_map gaps = pair_plugin::map_with_gaps(5, {{0, 1, 0}, {3, 0, -2}, {2, 4, 0}});
  const std::vector<case_spec> cases = {
      {"dense, one spin", {}, gaps, 1, false, all_seven, {}},
      {"sparse, one spin", {}, gaps, 1, true, all_seven, {}},
      {"dense, two spins", {}, gaps, 2, false, all_seven, {}},
      {"sparse, two spins", {}, gaps, 2, true, all_seven, {}},
      {"dense, two spins, flags 1 0 1 0 1 0 1, atom filter", {}, gaps, 2, false, {1, 0, 1, 0, 1, 0, 1}, {2, 9}},
      {"sparse, two spins, only entry 5", {}, gaps, 2, true, {0, -1, 0, 0, 0, 3, 0}, {}},
      {"dense, l = 3 orbitals", [] { fixture::options o; o.with_l3 = true; return o; }(), gaps, 1, false,
       all_seven, {}},
  };
  for (const case_spec& c : cases) run_against_reference(c);
}

TEST(Grid2orbmat, RunsOfDisplacementIndicesZeroOneZero) {
  // Two images per atom, listed atom by atom: a block that holds images 0 and 1 of one atom and
  // image 0 of the next has the runs 0, 1, 0.  The rectangle (second run, third run) goes through
  // entry (1, 0), the rectangle (first, third) through entry (0, 0).
  fixture::system s = fixture::make_system(two_images());
  brute_force::image_set set = brute_force::evaluate_images(s);
  bool found = false;
  for (const std::vector<int>& runs : pair_plugin::block_runs(s, set))
    for (size_t k = 0; k + 2 < runs.size(); ++k) found = found || (runs[k] == 0 && runs[k + 1] == 1 && runs[k + 2] == 0);
  ASSERT_TRUE(found) << "the fixture must hold a block with runs 0, 1, 0";

  fixture::pair_map lower_gap = fixture::full_pair_map(2), upper_gap = fixture::full_pair_map(2);
  lower_gap.at(1, 0) = 0;
  upper_gap.at(0, 1) = 0;
  for (bool sparse : {false, true}) {
    run_against_reference({"full map", two_images(), fixture::full_pair_map(2), 1, sparse, all_seven, {}});
    run_against_reference({"entry (1, 0) = 0", two_images(), lower_gap, 2, sparse, all_seven, {}});
    run_against_reference({"entry (0, 1) = 0", two_images(), upper_gap, 1, sparse, {1, 0, 0, 1, 1, 0, 0}, {}});
  }
}

TEST(Grid2orbmat, CapacityOverflowGivesBitIdenticalResults) {
  // Some blocks need more than 256 rows.  One call over all blocks (growth at the first large
  // block, later blocks at the grown capacity) against one call per block into the same
  // matrices (each large block grows from 256 on its own): the same additions in the same
  // order, so the same bits.
  fixture::system s = fixture::make_system(fixture::overflow_options());
  ASSERT_GT(fixture::largest_block_row_count(s), 256);
  const int n = s.n_basis, ns = 2;
  const fixture::pair_map map = pair_plugin::map_with_gaps(5, {{1, 0, 0}});
  for (bool sparse : {false, true}) {
    auto make_outputs = [&] {
      return pair_plugin::make_component_cells(ns, all_seven, [&](int sp, int t) {
        std::vector<std::vector<double>> init = fixture::zero_matrices(map.largest(), n);
        return sparse ? fixture::make_sparse_matrix_container(init, n, pattern_seed(sp, t))
                      : fixture::make_matrix_container(init, n);
      });
    };
    auto make_potentials = [&] {
      return make_cell_row({make_column(fixture::smooth_grid_function(s, 0.2)),
                            make_column(fixture::smooth_grid_function(s, 1.1))});
    };
    pair_plugin::call_args whole(s, map, make_outputs(), make_potentials(), all_seven);
    call_result r = call("grid2orbmat", whole.inputs());
    expect_clean(r);
    // The packed results were obtained again at 512 rows: 7 components, 2 spins, 512*513/2 each.
    const size_t grown = size_t(7) * ns * (512 * 513 / 2) * sizeof(double);
    EXPECT_NE(std::find(r.allocations.begin(), r.allocations.end(), grown), r.allocations.end());

    owned outputs(make_outputs());
    for (int b = 0; b < s.n_blocks(); ++b) {
      if (s.block_lists[b].empty()) continue;
      fixture::system one = s;
      for (int o = 0; o < one.n_blocks(); ++o)
        if (o != b) one.block_lists[o].clear();
      pair_plugin::call_args single(one, map, outputs.release(), make_potentials(), all_seven);
      expect_clean(call("grid2orbmat", single.inputs()));
      outputs = owned(single.args[0].release());
    }
    EXPECT_TRUE(arrays_identical(whole.matrices(), outputs.get())) << (sparse ? "sparse" : "dense");
  }
}

TEST(Grid2orbmat, NothingRequestedReadsNothingElse) {
  for (const std::vector<int32_t>& flags :
       {std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0}, std::vector<int32_t>{-1, 0, -3, 0, -2147483647 - 1, 0, -7}}) {
    std::vector<owned> args;
    for (int k = 0; k < 10; ++k) args.emplace_back(make_empty());
    args[4] = owned(make_int32_row(flags));
    std::vector<mxArray*> in;
    for (const owned& a : args) in.push_back(a.get());
    call_result r = call("grid2orbmat", in);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.blocks_obtained, 0u);
    EXPECT_TRUE(r.violations.empty());
  }
}

TEST(Grid2orbmat, WrongInputCount) {
  std::vector<owned> args;
  for (int k = 0; k < 11; ++k) args.emplace_back(make_empty());
  for (size_t count : {9u, 11u}) {
    std::vector<mxArray*> in;
    for (size_t k = 0; k < count; ++k) in.push_back(args[k].get());
    call_result r = call("grid2orbmat", in);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
    EXPECT_EQ(r.blocks_obtained, 0u);
  }
}
