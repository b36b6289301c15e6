// grid2orbmat_force through the test host: per-atom force and stress sums of a grid potential and
// density matrices against the brute-force reference and against finite differences of the
// energy sum_p V(p) rho(p) with rho from orbmat2grid (the force sums are minus its derivative by
// an atom's position, the stress sums summed over the atoms its derivative by a homogeneous
// strain), the weighting of every orbital by d rho / d phi_i, its modes, flags and buffers.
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

const char* const plugin_name = "grid2orbmat_force";

// The reference evaluates the same orbitals and pair weights with its own interpolation
// grouping, coordinates and summation order: rounding noise relative to the sums.
const double reference_tolerance = 1e-11;
// Five-point differences with step h over tables refined 100 times (dr = 4e-4 .. 6e-4): the
// plug-in's gradients interpolate the derivative table, the differences see the interpolated
// value table, which differ by O(dr^2) once h spans many table intervals; the stencil adds
// O(h^4).  A wrong weight, component or sign is of the order of the sums themselves.
const double derivative_step = 1e-2;
const int table_refinement = 100;
const double derivative_tolerance = 1e-5;

// Seed of the sparse patterns of the density matrices.
const int density_seed = 3;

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

// Density matrices of ns spins for the map: spins [s][matrix][u + n v].
std::vector<std::vector<std::vector<double>>> densities_of(const fixture::system& s, const fixture::pair_map& map,
                                                           int ns) {
  std::vector<std::vector<std::vector<double>>> d;
  for (int k = 0; k < ns; ++k) d.push_back(fixture::matrix_values(map.largest(), s.n_basis, 0.2 + 1.9 * k));
  return d;
}

// The full map with some pairs of displacement indices without a matrix (entry 0 or negative).
fixture::pair_map map_with_gaps(int ndisp) {
  fixture::pair_map map = fixture::full_pair_map(ndisp);
  map.at(0, 1) = 0;
  map.at(1, 0) = -1;
  map.at(3, 2) = 0;
  map.at(0, 4) = -5;
  return map;
}

// Brute-force sums of every spin; a sparse container is read through its pattern.
per_atom_sums reference_sums(const fixture::system& s, const std::vector<std::vector<double>>& potentials,
                             const std::vector<std::vector<std::vector<double>>>& densities, bool sparse_densities,
                             const fixture::pair_map& map, const std::vector<int32_t>& filter, int n_atoms) {
  brute_force::image_set set = brute_force::evaluate_images(s, false, filter);
  per_atom_sums ref;
  for (size_t k = 0; k < potentials.size(); ++k) {
    std::vector<std::vector<double>> mats =
        sparse_densities ? fixture::sparse_pattern_of(densities[k], s.n_basis, density_seed) : densities[k];
    ref.push_back(brute_force::density_force_sums(set, potentials[k], mats, map, s.n_basis, n_atoms));
  }
  return ref;
}

double largest_magnitude(const per_atom_sums& sums) {
  double m = 0.0;
  for (const auto& spin : sums)
    for (const auto& cell : spin)
      for (double x : cell) m = std::max(m, std::fabs(x));
  return m;
}

void expect_near_sums(const per_atom_sums& got, const per_atom_sums& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  const double scale = largest_magnitude(want);
  for (size_t s = 0; s < want.size(); ++s)
    for (size_t t = 0; t < want[s].size(); ++t)
      for (size_t n = 0; n < want[s][t].size(); ++n)
        EXPECT_NEAR(got[s][t][n], want[s][t][n], tol * (1.0 + scale))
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

struct density_inputs {
  std::vector<std::vector<std::vector<double>>> mats;
  bool sparse = false;
  fixture::pair_map map;
};

// A one-call run: fresh outputs with `initial`, returns what the vectors hold afterwards.
per_atom_sums run(const fixture::system& s, const per_atom_sums& initial, bool sparse, int cells,
                  const density_inputs& d, const std::vector<std::vector<double>>& potentials,
                  const std::vector<int32_t>& flags, const std::vector<int32_t>& filter = {},
                  call_result* result = nullptr) {
  call_args c(s, force_plugin::make_outputs(initial, sparse, cells),
              force_plugin::make_densities(d.mats, s.n_basis, d.sparse, density_seed), d.map, potentials, flags,
              filter);
  call_result r = call(plugin_name, c.inputs());
  expect_clean(r);
  if (result) *result = r;
  return force_plugin::read_outputs(c.outputs());
}

density_inputs full_densities(const fixture::system& s, int ns, bool sparse = false) {
  density_inputs d;
  d.map = fixture::full_pair_map(s.n_disp());
  d.mats = densities_of(s, d.map, ns);
  d.sparse = sparse;
  return d;
}

}  // namespace

TEST(Grid2orbmatForce, WrongInputCountReportsTheMessage) {
  std::vector<owned> args;
  for (int k = 0; k < 10; ++k) args.emplace_back(make_empty());
  std::vector<mxArray*> in;
  for (const owned& a : args) in.push_back(a.get());
  call_result r = call(plugin_name, in);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
  EXPECT_EQ(r.blocks_obtained, 0u);
}

// Every other argument an empty array: anything read besides the flags would be a violation.
TEST(Grid2orbmatForce, NothingRequestedReturnsBeforeAnythingIsRead) {
  const std::vector<std::vector<int32_t>> requests = {{0, 0}, {1, -1}, {-2147483647 - 1, -2147483647 - 1}};
  for (const std::vector<int32_t>& flags : requests) {
    std::vector<owned> args;
    for (int k = 0; k < 11; ++k) args.emplace_back(make_empty());
    args[5] = owned(make_int32_row(flags));
    std::vector<mxArray*> in;
    for (const owned& a : args) in.push_back(a.get());
    call_result r = call(plugin_name, in);
    EXPECT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.blocks_obtained, 0u) << flags[0] << ", " << flags[1];
    EXPECT_TRUE(r.violations.empty()) << flags[0] << ", " << flags[1];
  }
}

TEST(Grid2orbmatForce, NoSpinChannelChangesNothing) {
  fixture::system s = fixture::make_system();
  call_args c(s, make_cell_row({}), make_cell_row({}), fixture::full_pair_map(s.n_disp()), {}, {1, 1});
  call_result r = call(plugin_name, c.inputs());
  expect_clean(r);
  EXPECT_EQ(r.blocks_obtained, 0u);
}

// All twelve cells against the reference: one and two spins, dense and sparse per-atom vectors
// and density matrices (decided separately), pairs without a matrix, a filter, flags whose sum is
// not 0.  Every atom has five images, several in one block, and the basis numbering runs
// against the batch order, so both triangles of the matrices are read.
TEST(Grid2orbmatForce, MatchesTheBruteForceReference) {
  struct case_t {
    int ns;
    bool sparse_outputs, sparse_densities, gaps;
    std::vector<int32_t> flags;
    std::vector<int32_t> filter;
  };
  const std::vector<case_t> cases = {{1, false, false, false, {3, 4}, {}},
                                     {2, false, true, true, {1, 1}, {}},
                                     {2, true, false, false, {-7, 2}, {2, 7, 13}},
                                     {1, true, true, true, {2, -1}, {}}};
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  for (const case_t& k : cases) {
    const std::string what = "ns " + std::to_string(k.ns) + (k.sparse_outputs ? " sparse" : " dense") + " outputs," +
                             (k.sparse_densities ? " sparse" : " dense") + " densities" +
                             (k.gaps ? ", map gaps" : "");
    density_inputs d;
    d.map = k.gaps ? map_with_gaps(s.n_disp()) : fixture::full_pair_map(s.n_disp());
    d.mats = densities_of(s, d.map, k.ns);
    d.sparse = k.sparse_densities;
    std::vector<std::vector<double>> v = potentials_of(s, k.ns);
    per_atom_sums initial = force_plugin::initial_sums(k.ns, n_atoms, 0.4);
    per_atom_sums got = run(s, initial, k.sparse_outputs, 12, d, v, k.flags, k.filter);
    per_atom_sums ref = reference_sums(s, v, d.mats, d.sparse, d.map, k.filter, n_atoms);
    expect_near_sums(got, force_plugin::expected_after(initial, ref, k.sparse_outputs), reference_tolerance, what);
  }
}

// A single nonzero density element.  The diagonal D(i, i) = d weights orbital i by 2 d phi_i
// (twice, not once); an off-diagonal D(k, l) = d, k before l in the batch, weights k by d phi_l
// and l by d phi_k, once each.  No element at all adds exact zeros.  Oracle: the reference's
// images, summed here directly.
TEST(Grid2orbmatForce, DensityWeightsCountTheDiagonalTwice) {
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  const fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  brute_force::image_set set = brute_force::evaluate_images(s);
  std::vector<std::vector<double>> v = potentials_of(s, 1);

  // Two images in batch order with a common point: k of atom 0 (p orbital), l of atom 2.
  int k_img = -1, l_img = -1;
  for (size_t i = 0; i < set.images.size() && l_img < 0; ++i) {
    const brute_force::orbital_image& I = set.images[i];
    if (I.atom != 0 || I.l != 1) continue;
    for (size_t j = i + 1; j < set.images.size(); ++j) {
      const brute_force::orbital_image& J = set.images[j];
      if (J.atom != 2) continue;
      int common = 0;
      for (int g = 0; g < set.n_points; ++g) common += I.on[g] && J.on[g];
      if (common > 10) {
        k_img = static_cast<int>(i);
        l_img = static_cast<int>(j);
        break;
      }
    }
  }
  ASSERT_GE(l_img, 0) << "the fixture should have overlapping images of atoms 0 and 2";
  const brute_force::orbital_image& K = set.images[k_img];
  const brute_force::orbital_image& L = set.images[l_img];

  // sum_p v (weight_p) d_a phi_I (and x_b d_a phi_I) over the points where both are on.
  auto weighted_sums = [&](const brute_force::orbital_image& I, const brute_force::orbital_image& W, double factor) {
    std::vector<double> out(12, 0.0);
    for (int g = 0; g < set.n_points; ++g) {
      if (!I.on[g] || !W.on[g]) continue;
      const double w = v[0][g] * factor * W.f[0][g];
      for (int a = 0; a < 3; ++a) {
        out[a] += w * I.f[1 + a][g];
        for (int b = 0; b < 3; ++b) out[3 + 3 * b + a] += w * I.offset[b][g] * I.f[1 + a][g];
      }
    }
    return out;
  };

  const double d = 0.75;
  struct case_t {
    std::string name;
    std::vector<const brute_force::orbital_image*> element;  // {} none, {I} diagonal, {K, L} pair
  };
  const std::vector<case_t> cases = {{"no element", {}}, {"diagonal", {&K}}, {"off-diagonal", {&K, &L}}};
  for (const case_t& c : cases) {
    density_inputs in;
    in.map = map;
    in.mats = {fixture::zero_matrices(map.largest(), s.n_basis)};
    per_atom_sums want = force_plugin::zero_sums(1, n_atoms);
    if (c.element.size() == 1) {
      const brute_force::orbital_image& I = *c.element[0];
      in.mats[0][map.at(I.disp, I.disp) - 1][I.basis + s.n_basis * I.basis] = d;
      std::vector<double> w = weighted_sums(I, I, 2.0 * d);
      for (int t = 0; t < 12; ++t) want[0][t][I.atom] = w[t];
    } else if (c.element.size() == 2) {
      const brute_force::orbital_image& A = *c.element[0];
      const brute_force::orbital_image& B = *c.element[1];
      in.mats[0][map.at(A.disp, B.disp) - 1][A.basis + s.n_basis * B.basis] = d;
      std::vector<double> wa = weighted_sums(A, B, d), wb = weighted_sums(B, A, d);
      for (int t = 0; t < 12; ++t) {
        want[0][t][A.atom] = wa[t];
        want[0][t][B.atom] = wb[t];
      }
    }
    per_atom_sums got = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, in, v, {1, 1});
    const double scale = largest_magnitude(want);
    for (int t = 0; t < 12; ++t)
      for (int n = 0; n < n_atoms; ++n) {
        if (want[0][t][n] == 0.0)
          EXPECT_EQ(got[0][t][n], 0.0) << c.name << ": cell " << t << ", atom " << n;
        else
          EXPECT_NEAR(got[0][t][n], want[0][t][n], 1e-12 * (1.0 + scale)) << c.name << ": cell " << t << ", atom " << n;
      }
  }
}

// Force only never fetches the stress cells (they are missing here); stress only decides dense or
// sparse by spin 0's cell 3 (the force cells are empty doubles here) and leaves cells 0..2 alone;
// [2, -1] is both.  Each part equals the same part of the [1, 1] call bit for bit.
TEST(Grid2orbmatForce, ModesComputeTheirOwnCellsOnly) {
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 2);
  density_inputs d = full_densities(s, 2);
  per_atom_sums zeros = force_plugin::zero_sums(2, n_atoms);
  per_atom_sums both = run(s, zeros, true, 12, d, v, {1, 1});

  per_atom_sums force_only = run(s, zeros, true, 3, d, v, {-1, 0});
  expect_identical(force_only, both, 0, 3, "force only");

  owned outputs(force_plugin::make_outputs(zeros, true, 12));
  for (int sp = 0; sp < 2; ++sp)
    for (int t = 0; t < 3; ++t) mxSetCell(mxGetCell(outputs.get(), sp), t, make_empty());  // frees the vector
  call_args c(s, outputs.release(), force_plugin::make_densities(d.mats, s.n_basis, false, density_seed), d.map, v,
              {0, 5});
  call_result r = call(plugin_name, c.inputs());
  expect_clean(r);
  for (int sp = 0; sp < 2; ++sp) {
    mxArray* cells = mxGetCell(c.outputs(), sp);
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(mxIsEmpty(mxGetCell(cells, t)));
    for (int t = 3; t < 12; ++t)
      EXPECT_EQ(fixture::dense_values(mxGetCell(cells, t)), both[sp][t]) << "stress only, spin " << sp << " cell " << t;
  }

  per_atom_sums also_both = run(s, zeros, true, 12, d, v, {2, -1});
  expect_identical(also_both, both, 0, 12, "flags 2, -1");
}

// Each spin's sums use its own potential and densities, land in its own cells and equal those of
// a one-spin call with that spin's inputs.
TEST(Grid2orbmatForce, TwoSpinsEqualOneSpinCallsWithEachSpinsInputs) {
  fixture::system s = fixture::make_system();
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 2);
  density_inputs d = full_densities(s, 2, true);
  per_atom_sums initial = force_plugin::initial_sums(2, n_atoms, 1.7);
  per_atom_sums two = run(s, initial, false, 12, d, v, {1, 1});
  for (int sp = 0; sp < 2; ++sp) {
    density_inputs one_d = d;
    one_d.mats = {d.mats[sp]};
    per_atom_sums one = run(s, {initial[sp]}, false, 12, one_d, {v[sp]}, {1, 1});
    expect_identical({two[sp]}, one, 0, 12, "spin " + std::to_string(sp));
  }
}

// The images of one physical atom add into one element: with every image relabelled as an atom
// of its own (the densities are chosen by basis and displacement index, so they stay the same),
// the element of the atom is the sum of its images' elements.
TEST(Grid2orbmatForce, ImagesOfOneAtomAddIntoOneElement) {
  fixture::system s = fixture::make_system();
  fixture::system split = s;
  for (size_t e = 0; e < split.atoms.size(); ++e) split.atoms[e].atomindex = static_cast<int32_t>(e + 1);
  const int n_atoms = s.n_physical_atoms, n_images = static_cast<int>(s.atoms.size());
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  density_inputs d = full_densities(s, 1);
  per_atom_sums joint = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, d, v, {1, 1});
  per_atom_sums apart = run(split, force_plugin::zero_sums(1, n_images), false, 12, d, v, {1, 1});
  const double scale = largest_magnitude(apart);
  for (int n = 0; n < n_atoms; ++n) {
    int contributing = 0;
    for (int t = 0; t < 12; ++t) {
      double sum = 0.0;
      for (size_t e = 0; e < s.atoms.size(); ++e)
        if (s.atoms[e].atomindex == n + 1) {
          sum += apart[0][t][e];
          if (t == 0 && apart[0][t][e] != 0.0) ++contributing;
        }
      EXPECT_NEAR(joint[0][t][n], sum, 1e-13 * (1.0 + scale)) << "atom " << n << " cell " << t;
    }
    EXPECT_GE(contributing, 2) << "atom " << n << ": the fixture should let several images contribute";
  }
}

// Blocks of more than 256 orbitals: the capacity grows (packed buffers of 512 rows are
// obtained), the sums match the reference, and they equal bit for bit a sequence of one-block
// calls into the same vectors, in which the capacity starts again at 256 for every block.
TEST(Grid2orbmatForce, CapacityGrowthLeavesTheSumsUnchanged) {
  fixture::system s = fixture::make_system(fixture::overflow_options());
  ASSERT_GT(fixture::largest_block_row_count(s), 256);
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  density_inputs d = full_densities(s, 1);
  per_atom_sums initial = force_plugin::initial_sums(1, n_atoms, 2.2);

  call_result r;
  per_atom_sums whole = run(s, initial, false, 12, d, v, {1, 1}, {}, &r);
  const size_t packed_at_512 = 512 * 513 / 2 * sizeof(double);
  EXPECT_NE(std::find(r.allocations.begin(), r.allocations.end(), packed_at_512), r.allocations.end());
  expect_near_sums(whole,
                   force_plugin::expected_after(initial, reference_sums(s, v, d.mats, false, d.map, {}, n_atoms), false),
                   reference_tolerance, "overflow");

  call_args c(s, force_plugin::make_outputs(initial, false),
              force_plugin::make_densities(d.mats, s.n_basis, false, density_seed), d.map, v, {1, 1});
  for (int b = 0; b < s.n_blocks(); ++b) {
    fixture::system one = s;
    for (int other = 0; other < s.n_blocks(); ++other)
      if (other != b) one.block_lists[other].clear();
    c.args[6] = owned(fixture::make_block_lists(one));
    expect_clean(call(plugin_name, c.inputs()));
  }
  expect_identical(force_plugin::read_outputs(c.outputs()), whole, 0, 12, "block by block");
}

// Physics: with rho(p) = sum_{I <= J} D(I, J) phi_I(p) phi_J(p) from orbmat2grid and the energy
// E = sum_p V(p) rho(p), moving every image of atom n along axis a changes E at the rate -F_a.
TEST(Grid2orbmatForce, ForceSumsAreMinusTheGradientOfTheDensityEnergy) {
  fixture::system s = fixture::make_system();
  force_plugin::refine_tables(s, table_refinement);
  force_plugin::list_every_entry(s);
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  density_inputs d = full_densities(s, 1);
  per_atom_sums sums = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, d, v, {1, 0});
  const double scale = largest_magnitude({{sums[0][0], sums[0][1], sums[0][2]}});
  for (int n = 0; n < n_atoms; ++n)
    for (int a = 0; a < 3; ++a) {
      const double fd = five_point_derivative([&](double h) {
        fixture::system moved = s;
        force_plugin::translate_atom(moved, n, a, h);
        return force_plugin::density_energy(moved, v[0], d.mats[0], d.map);
      });
      EXPECT_NEAR(-fd, sums[0][a][n], derivative_tolerance * scale) << "atom " << n << " axis " << a;
    }
}

// Physics: under the homogeneous strain x -> (I + e) x of grid points and atoms (the potential
// stays attached to its points) E changes at the rate of the stress sums summed over the atoms:
// dE/de_ab = sum_n cell 3 + 3b + a.
TEST(Grid2orbmatForce, StressSumsAreTheStrainDerivativeOfTheDensityEnergy) {
  fixture::system s = fixture::make_system();
  force_plugin::refine_tables(s, table_refinement);
  force_plugin::list_every_entry(s);
  const int n_atoms = s.n_physical_atoms;
  std::vector<std::vector<double>> v = potentials_of(s, 1);
  density_inputs d = full_densities(s, 1);
  per_atom_sums sums = run(s, force_plugin::zero_sums(1, n_atoms), false, 12, d, v, {0, 1});
  std::vector<double> total(12, 0.0);
  double scale = 0.0;
  for (int t = 3; t < 12; ++t) {
    for (int n = 0; n < n_atoms; ++n) total[t] += sums[0][t][n];
    scale = std::max(scale, std::fabs(total[t]));
  }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const double fd = five_point_derivative([&](double h) {
        fixture::system strained = s;
        force_plugin::strain(strained, a, b, h);
        return force_plugin::density_energy(strained, v[0], d.mats[0], d.map);
      });
      EXPECT_NEAR(fd, total[3 + 3 * b + a], derivative_tolerance * scale) << "strain " << a << b;
    }
}
