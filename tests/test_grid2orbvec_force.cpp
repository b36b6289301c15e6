// grid2orbvec_force through the test host: per-atom force and stress sums of a grid potential
// against the brute-force reference and against finite differences of grid2orbvec's value sums
// (the force sums are minus the derivative by the atom's position, the stress sums the
// derivative by a homogeneous strain of grid and atoms), its modes, flags and buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "force_plugin_call.h"
#include "mexhost.h"

using namespace mexhost;
using force_plugin::call_args;
using force_plugin::per_atom_sums;

namespace {

const char* const plugin_name = "grid2orbvec_force";

// The reference evaluates the same orbitals with its own interpolation grouping, coordinates and
// summation order: sums of a few hundred terms of order 1 agree to rounding noise.
const double reference_tolerance = 1e-11;
// Five-point differences with step h over tables refined 100 times (dr = 4e-4 .. 6e-4): the
// plug-in's gradients interpolate the derivative table, the differences see the interpolated
// value table, which differ by O(dr^2) once h spans many table intervals; the stencil adds
// O(h^4).  Measured: better than 1e-6 of the largest sum; a wrong component, sign or offset is
// of the order of the sums themselves.
const double derivative_step = 1e-2;
const int table_refinement = 100;
const double derivative_tolerance = 1e-5;

// f'(0) from f(+-h), f(+-2h): error O(h^4).
template <class F>
double five_point_derivative(F f) {
  const double h = derivative_step;
  return (8.0 * (f(h) - f(-h)) - (f(2.0 * h) - f(-2.0 * h))) / (12.0 * h);
}

std::vector<std::vector<double>> potentials_of(const fixture::system& s, int ns) {
  std::vector<std::vector<double>> v;
  for (int k = 0; k < ns; ++k) v.push_back(fixture::smooth_grid_function(s, 0.3 + 0.8 * k));
  return v;
}

// Brute-force sums of every spin: ref[s][t][n].
per_atom_sums reference_sums(const fixture::system& s, const std::vector<std::vector<double>>& potentials,
                             const std::vector<int32_t>& filter, int n_atoms) {
  brute_force::image_set set = brute_force::evaluate_images(s, false, filter);
  per_atom_sums ref;
  for (const std::vector<double>& v : potentials) ref.push_back(brute_force::force_sums(set, v, n_atoms));
  return ref;
}

void expect_near_sums(const per_atom_sums& got, const per_atom_sums& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t s = 0; s < want.size(); ++s)
    for (size_t t = 0; t < want[s].size(); ++t)
      for (size_t n = 0; n < want[s][t].size(); ++n)
        EXPECT_NEAR(got[s][t][n], want[s][t][n], tol * (1.0 + std::fabs(want[s][t][n])))
            << what << ": spin " << s << ", cell " << t << ", atom " << n;
}

void expect_clean(const call_result& r) {
  EXPECT_FALSE(r.error) << r.message;
  EXPECT_EQ(r.blocks_left, 0u);
  EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

// Bitwise comparison of cells [t0, t1) of every spin.
void expect_identical(const per_atom_sums& got, const per_atom_sums& want, int t0, int t1, const std::string& what) {
  for (size_t s = 0; s < want.size(); ++s)
    for (int t = t0; t < t1; ++t)
      for (size_t n = 0; n < want[s][t].size(); ++n)
        EXPECT_EQ(got[s][t][n], want[s][t][n]) << what << ": spin " << s << ", cell " << t << ", atom " << n;
}

// A one-call run: fresh outputs with `initial`, returns what the vectors hold afterwards.
per_atom_sums run(const fixture::system& s, const per_atom_sums& initial, bool sparse, int cells,
                  const std::vector<std::vector<double>>& potentials, const std::vector<int32_t>& flags,
                  const std::vector<int32_t>& filter = {}, call_result* result = nullptr) {
  call_args c(s, force_plugin::make_outputs(initial, sparse, cells), potentials, flags, filter);
  call_result r = call(plugin_name, c.inputs());
  expect_clean(r);
  if (result) *result = r;
  return force_plugin::read_outputs(c.outputs());
}

}  // namespace

TEST(Grid2orbvecForce, WrongInputCountReportsTheMessage) {
  std::vector<owned> args;
  for (int k = 0; k < 8; ++k) args.emplace_back(make_empty());
  std::vector<mxArray*> in;
  for (const owned& a : args) in.push_back(a.get());
  call_result r = call(plugin_name, in);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
  EXPECT_EQ(r.blocks_obtained, 0u);
}

// Every other argument an empty array: anything read besides the flags would be a violation.
TEST(Grid2orbvecForce, NothingRequestedReturnsBeforeAnythingIsRead) {
  const std::vector<std::vector<int32_t>> requests = {{0, 0}, {1, -1}, {-2147483647 - 1, -2147483647 - 1}};
  for (const std::vector<int32_t>& flags : requests) {
    std::vector<owned> args;
    for (int k = 0; k < 9; ++k) args.emplace_back(make_empty());
    args[4] = owned(make_int32_row(flags));
    std::vector<mxArray*> in;
    for (const owned& a : args) in.push_back(a.get());
    call_result r = call(plugin_name, in);
    EXPECT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.blocks_obtained, 0u) << flags[0] << ", " << flags[1];
    EXPECT_TRUE(r.violations.empty()) << flags[0] << ", " << flags[1];
  }
}

TEST(Grid2orbvecForce, NoSpinChannelChangesNothing) {
  fixture::system s = fixture::make_system();
  call_args c(s, make_cell_row({}), {}, {1, 1});
  call_result r = call(plugin_name, c.inputs());
  expect_clean(r);
  EXPECT_EQ(r.blocks_obtained, 0u);
}

// All twelve cells against the reference: one and two spins, dense and sparse per-atom vectors
// (a sparse vector without an entry for an atom drops that atom's sums), with and without a
// filter, flags whose sum is not 0.  Every atom has five images, several in one block.
TEST(Grid2orbvecForce, MatchesTheBruteForceReference) {
  struct case_t {
    int ns;
    bool sparse;
    std::vector<int32_t> flags;
    std::vector<int32_t> filter;
  };
  const std::vector<case_t> cases = {{1, false, {3, 4}, {}},
                                     {2, false, {1, 1}, {}},
                                     {2, true, {-7, 2}, {2, 7, 13}},
                                     {1, true, {2, -1}, {}}};
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  for (const case_t& k : cases) {
    const std::string what = "ns " + std::to_string(k.ns) + (k.sparse ? " sparse" : " dense") + " flags " +
                             std::to_string(k.flags[0]) + "," + std::to_string(k.flags[1]);
    std::vector<std::vector<double>> v = potentials_of(s, k.ns);
    per_atom_sums initial = force_plugin::initial_sums(k.ns, n_atoms, 0.4);
    per_atom_sums got = run(s, initial, k.sparse, 12, v, k.flags, k.filter);
    per_atom_sums ref = reference_sums(s, v, k.filter, n_atoms);
    expect_near_sums(got, force_plugin::expected_after(initial, ref, k.sparse), reference_tolerance, what);
  }
}

// Force only never fetches the stress cells (they are missing here); stress only decides dense or
// sparse by spin 0's cell 3 (the force cells are empty doubles here) and leaves cells 0..2 alone;
// [2, -1] is both.  Each part equals the same part of the [1, 1] call bit for bit.
TEST(Grid2orbvecForce, ModesComputeTheirOwnCellsOnly) {
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 2);
  per_atom_sums zeros = force_plugin::zero_sums(2, n_atoms);
  per_atom_sums both = run(s, zeros, true, 12, v, {1, 1});

  per_atom_sums force_only = run(s, zeros, true, 3, v, {-1, 0});
  expect_identical(force_only, both, 0, 3, "force only");

  // Stress only: cells 0..2 are empty doubles, cells 3..11 sparse.
  owned outputs(force_plugin::make_outputs(zeros, true, 12));
  for (int sp = 0; sp < 2; ++sp)
    for (int t = 0; t < 3; ++t) {
      mxSetCell(mxGetCell(outputs.get(), sp), t, make_empty());  // replaces (and frees) the vector
    }
  call_args c(s, outputs.release(), v, {0, 5});
  call_result r = call(plugin_name, c.inputs());
  expect_clean(r);
  for (int sp = 0; sp < 2; ++sp) {
    mxArray* cells = mxGetCell(c.outputs(), sp);
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(mxIsEmpty(mxGetCell(cells, t)));
    for (int t = 3; t < 12; ++t)
      EXPECT_EQ(fixture::dense_values(mxGetCell(cells, t)), both[sp][t]) << "stress only, spin " << sp << " cell " << t;
  }

  per_atom_sums also_both = run(s, zeros, true, 12, v, {2, -1});
  expect_identical(also_both, both, 0, 12, "flags 2, -1");
}

// Each spin's sums land in its own cells and equal those of a one-spin call with its potential.
TEST(Grid2orbvecForce, TwoSpinsEqualOneSpinCallsWithEachPotential) {
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 2);
  per_atom_sums initial = force_plugin::initial_sums(2, n_atoms, 1.7);
  per_atom_sums two = run(s, initial, false, 12, v, {1, 1});
  for (int sp = 0; sp < 2; ++sp) {
    per_atom_sums one = run(s, {initial[sp]}, false, 12, {v[sp]}, {1, 1});
    expect_identical({two[sp]}, one, 0, 12, "spin " + std::to_string(sp));
  }
}

// The images of one physical atom add into one element: with every image relabelled as an atom
// of its own, the element of the atom is the sum of its images' elements.
TEST(Grid2orbvecForce, ImagesOfOneAtomAddIntoOneElement) {
  fixture::system s = fixture::make_system();
  fixture::system split = s;
  for (size_t e = 0; e < split.atoms.size(); ++e) split.atoms[e].atomindex = static_cast<int32_t>(e + 1);
  const int n_atoms = s.n_physical_atoms, n_images = static_cast<int>(s.atoms.size());
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  per_atom_sums joint = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, v, {1, 1});
  per_atom_sums apart = run(split, force_plugin::zero_sums(1, n_images), false, 12, v, {1, 1});
  for (int n = 0; n < n_atoms; ++n) {
    int contributing = 0;
    for (int t = 0; t < 12; ++t) {
      double sum = 0.0, scale = 0.0;
      for (size_t e = 0; e < s.atoms.size(); ++e)
        if (s.atoms[e].atomindex == n + 1) {
          sum += apart[0][t][e];
          scale += std::fabs(apart[0][t][e]);
          if (t == 0 && apart[0][t][e] != 0.0) ++contributing;
        }
      EXPECT_NEAR(joint[0][t][n], sum, 1e-13 * (1.0 + scale)) << "atom " << n << " cell " << t;
    }
    EXPECT_GE(contributing, 2) << "atom " << n << ": the fixture should let several images contribute";
  }
}

// In-place accumulation: a second call adds the same sums once more.
TEST(Grid2orbvecForce, SecondCallAddsTheSumsAgain) {
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  per_atom_sums initial = force_plugin::initial_sums(1, n_atoms, 0.9);
  call_args c(s, force_plugin::make_outputs(initial, false), v, {1, 1});
  expect_clean(call(plugin_name, c.inputs()));
  per_atom_sums once = force_plugin::read_outputs(c.outputs());
  expect_clean(call(plugin_name, c.inputs()));
  per_atom_sums twice = force_plugin::read_outputs(c.outputs());
  for (int t = 0; t < 12; ++t)
    for (int n = 0; n < n_atoms; ++n) {
      const double added = once[0][t][n] - initial[0][t][n];
      EXPECT_NEAR(twice[0][t][n] - once[0][t][n], added, 1e-12 * (1.0 + std::fabs(added)));
    }
}

// Blocks of more than 256 orbitals: the capacity grows (buffers of 512 rows are obtained), the
// sums match the reference, and they equal bit for bit a sequence of one-block calls into the
// same vectors, in which the capacity starts again at 256 for every block.
TEST(Grid2orbvecForce, CapacityGrowthLeavesTheSumsUnchanged) {
  fixture::system s = fixture::make_system(fixture::overflow_options());
  ASSERT_GT(fixture::largest_block_row_count(s), 256);
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  per_atom_sums initial = force_plugin::initial_sums(1, n_atoms, 2.2);

  call_result r;
  per_atom_sums whole = run(s, initial, false, 12, v, {1, 1}, {}, &r);
  const size_t rows_at_512 = 12 * 512 * sizeof(double);
  EXPECT_NE(std::find(r.allocations.begin(), r.allocations.end(), rows_at_512), r.allocations.end());
  expect_near_sums(whole, force_plugin::expected_after(initial, reference_sums(s, v, {}, n_atoms), false),
                   reference_tolerance, "overflow");

  call_args c(s, force_plugin::make_outputs(initial, false), v, {1, 1});
  for (int b = 0; b < s.n_blocks(); ++b) {
    fixture::system one = s;
    for (int other = 0; other < s.n_blocks(); ++other)
      if (other != b) one.block_lists[other].clear();
    c.args[5] = owned(fixture::make_block_lists(one));
    expect_clean(call(plugin_name, c.inputs()));
  }
  expect_identical(force_plugin::read_outputs(c.outputs()), whole, 0, 12, "block by block");
}

// Physics: the force sums of atom n are minus the derivative of the value sums of its orbitals
// (grid2orbvec) by its position: moving every image of atom n by +-h along axis a changes
// sum_p v(p) sum_i phi_i(p - R) by -2 h F_a.
TEST(Grid2orbvecForce, ForceSumsAreMinusTheGradientOfTheValueSums) {
  fixture::system s = fixture::make_system();
  force_plugin::refine_tables(s, table_refinement);
  force_plugin::list_every_entry(s);
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  per_atom_sums sums = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, v, {1, 0});
  double scale = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int n = 0; n < n_atoms; ++n) scale = std::max(scale, std::fabs(sums[0][a][n]));
  for (int n = 0; n < n_atoms; ++n)
    for (int a = 0; a < 3; ++a) {
      const double fd = five_point_derivative([&](double h) {
        fixture::system moved = s;
        force_plugin::translate_atom(moved, n, a, h);
        return force_plugin::orbital_value_sum(moved, v[0], n);
      });
      EXPECT_NEAR(-fd, sums[0][a][n], derivative_tolerance * scale) << "atom " << n << " axis " << a;
    }
}

// Physics: the stress sums are the derivative by a homogeneous strain x -> (I + e) x of grid
// points and atoms alike (the potential stays attached to its grid points):
// d/de_ab of sum_p v(p) sum_i phi_i((I + e)(p - R)) = sum_p v(p) x_b d_a phi_i, cell 3 + 3b + a.
TEST(Grid2orbvecForce, StressSumsAreTheStrainDerivativeOfTheValueSums) {
  fixture::system s = fixture::make_system();
  force_plugin::refine_tables(s, table_refinement);
  force_plugin::list_every_entry(s);
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  per_atom_sums sums = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, v, {0, 1});
  double scale = 0.0;
  for (int t = 3; t < 12; ++t)
    for (int n = 0; n < n_atoms; ++n) scale = std::max(scale, std::fabs(sums[0][t][n]));
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      for (int n = 0; n < n_atoms; ++n) {
        const double fd = five_point_derivative([&](double h) {
          fixture::system strained = s;
          force_plugin::strain(strained, a, b, h);
          return force_plugin::orbital_value_sum(strained, v[0], n);
        });
        EXPECT_NEAR(fd, sums[0][3 + 3 * b + a][n], derivative_tolerance * scale)
            << "atom " << n << " strain " << a << b;
      }
    }
}
