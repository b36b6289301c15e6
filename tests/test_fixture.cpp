// Checks of the shared test system and of the brute-force reference that the plug-in tests
// compare against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brute_force.h"
#include "fixture.h"

namespace {

using fixture::radial_function;

double dist(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The pointers refer into s, so the result is valid only while s lives.
std::vector<const radial_function*> all_radials(const fixture::system& s) {
  std::vector<const radial_function*> out;
  for (const auto* table : {&s.orbital_species, &s.auxiliary_species})
    for (const fixture::species& sp : *table)
      for (const radial_function& f : sp.radials) out.push_back(&f);
  return out;
}

TEST(Fixture, RadialTablesHaveTheShortestLengthAndVanishBeyondTheCutoff) {
  fixture::system s = fixture::make_system(fixture::options{{10, 9, 7}, 4, true, true, 2, {}});
  for (const radial_function* f : all_radials(s)) {
    // Length floor(rcut/dr) + 2. With rcut = 0.5 and dr = 0.2 this gives 4 entries; the last sits
    // at r = 0.6, past the cut-off, and must be 0.
    size_t expected = static_cast<size_t>(std::floor(f->rcut / f->dr)) + 2;
    ASSERT_EQ(f->R.size(), expected);
    ASSERT_EQ(f->D.size(), expected);
    EXPECT_EQ(f->R.back(), 0.0);  // (expected - 1) dr > rcut
    EXPECT_GT(f->R[0], 0.0);
  }
}

// D holds R'(r)/r: a central difference of the R table divided by r, and at r = 0 the limit
// R''(0) = 2 (R(dr) - R(0)) / dr^2 up to O(dr^2).
TEST(Fixture, DerivativeTableMatchesFiniteDifferencesOfTheValueTable) {
  fixture::system s = fixture::make_system(fixture::options{{10, 9, 7}, 4, true, true, 2, {}});
  for (const radial_function* f : all_radials(s)) {
    // The tolerance is 2% of the largest |D| in the table.
    double scale = 0.0;
    for (double d : f->D) scale = std::max(scale, std::fabs(d));
    // Starts at k = 1 to avoid dividing by r = 0, and stops before the difference would reach the
    // zero entry past the cut-off.
    for (size_t k = 1; k + 2 < f->R.size(); ++k) {
      double r = k * f->dr;
      double fd = (f->R[k + 1] - f->R[k - 1]) / (2.0 * f->dr) / r;
      EXPECT_NEAR(f->D[k], fd, 2e-2 * scale) << "l=" << f->ell << " k=" << k;
    }
    EXPECT_NEAR(f->D[0], 2.0 * (f->R[1] - f->R[0]) / (f->dr * f->dr), 2e-2 * scale);
  }
}

// The default options, a cubic grid and a small non-cubic one.
TEST(Fixture, EveryGridPointBelongsToExactlyOneBlock) {
  for (fixture::options o : {fixture::options(), fixture::options{{8, 8, 8}, 4, false, false, 1, {}},
                             fixture::options{{5, 3, 2}, 2, false, false, 1, {}}}) {
    fixture::system s = fixture::make_system(o);
    std::array<int, 3> B = fixture::blocks_per_axis(s);
    // The block count must equal the product of the blocks per axis.
    ASSERT_EQ(s.n_blocks(), B[0] * B[1] * B[2]);
    std::vector<int> hits(s.n_points(), 0);
    for (int b = 0; b < s.n_blocks(); ++b) {
      std::vector<int> pts = fixture::block_points(s, b);
      EXPECT_FALSE(pts.empty());
      for (int g : pts) {
        ++hits[g];
        // block_of_point must agree with block_points for every point.
        EXPECT_EQ(fixture::block_of_point(s, g), b);
      }
    }
    // Every point hit exactly once means the blocks partition the grid.
    for (int g = 0; g < s.n_points(); ++g) EXPECT_EQ(hits[g], 1) << "point " << g;
  }
}

// Independent of how the lists were built: walk every point and every atom entry.
TEST(Fixture, BlockListsHoldExactlyTheAtomsThatReachTheBlock) {
  for (fixture::options o : {fixture::options(), fixture::options{{10, 9, 7}, 4, false, true, 1, {}}}) {
    fixture::system s = fixture::make_system(o);
    // reaches[b][e] is set when some point of block b lies within entry e's largest cut-off.
    std::vector<std::vector<char>> reaches(s.n_blocks(), std::vector<char>(s.atoms.size(), 0));
    for (int g = 0; g < s.n_points(); ++g)
      for (size_t e = 0; e < s.atoms.size(); ++e)
        if (dist(fixture::grid_point(s.g, g), s.atoms[e].position) <=
            fixture::largest_cutoff(s, s.atoms[e].neutralatomindex - 1))
          reaches[fixture::block_of_point(s, g)][e] = 1;
    for (int b = 0; b < s.n_blocks(); ++b) {
      const std::vector<int32_t>& list = s.block_lists[b];
      // Lists must be sorted with no duplicates, and they hold 1-based entries, so entry e is
      // searched as e + 1.
      EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
      EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
      for (size_t e = 0; e < s.atoms.size(); ++e) {
        bool listed = std::find(list.begin(), list.end(), static_cast<int32_t>(e + 1)) != list.end();
        EXPECT_EQ(listed, reaches[b][e] != 0) << "block " << b << " entry " << e + 1;
      }
    }
  }
}

TEST(Fixture, SystemShape) {
  fixture::system s = fixture::make_system();
  EXPECT_EQ(s.n_points(), 630);
  EXPECT_EQ(s.n_blocks(), 18);
  EXPECT_EQ(s.n_disp(), 5);
  EXPECT_EQ(s.atoms.size(), 15u);
  EXPECT_EQ(s.n_basis, 22);      // 9 + 4 + 9
  EXPECT_EQ(s.n_auxiliary, 14);  // 4 + 6 + 4
  // Basis offsets from the last atom: atom 3 first.
  EXPECT_EQ(s.atoms[0].basisindex, 14);
  EXPECT_EQ(s.atoms[5].basisindex, 10);
  EXPECT_EQ(s.atoms[10].basisindex, 1);
  EXPECT_EQ(s.atoms[0].potentialbasisindex, 11);
  // Images of one atom share its indices and differ by lattice shifts.
  for (int d = 0; d < 5; ++d) {
    EXPECT_EQ(s.atoms[5 + d].atomindex, 2);
    EXPECT_EQ(s.atoms[5 + d].dispindex, d + 1);
    EXPECT_EQ(s.atoms[5 + d].neutralatomindex, 2);
  }
  // Atom 1 is atom 0 shifted by 3.0 along x.
  EXPECT_NEAR(s.atoms[1].position[0] - s.atoms[0].position[0], 3.0, 1e-12);  // shift (1, 0, 0)
  // The numbers the Octave twin checks as well.
  size_t listed = 0;
  for (const auto& list : s.block_lists) listed += list.size();
  // Sum of the list lengths over all 18 blocks.
  EXPECT_EQ(listed, 156u);
  // Default blocks fit the first capacity; the overflow system needs more.
  EXPECT_EQ(fixture::largest_block_row_count(s), 69);
  fixture::system big = fixture::make_system(fixture::overflow_options());
  EXPECT_EQ(fixture::largest_block_row_count(big), 276);
  // Block 6 of the overflow system hits the first capacity exactly, at 256 rows.
  EXPECT_EQ(fixture::block_row_count(big, 6), 256);  // exactly the first capacity
  fixture::options twice = fixture::overflow_options();
  // Raising radial_repeat to 8 pushes the largest block past 512 rows.
  twice.radial_repeat = 8;
  EXPECT_GT(fixture::largest_block_row_count(fixture::make_system(twice)), 512);
}

TEST(Fixture, MatlabArraysHaveTheExpectedClassesAndShapes) {
  fixture::system s = fixture::make_system();
  // The species table is a struct array with one element per species. normalizedRnl is a cell of
  // single-column tables as long as R, ell is int32 and rcut is double.
  mexhost::owned species(fixture::make_species_table(s.orbital_species));
  ASSERT_EQ(mxGetNumberOfElements(species.get()), 2u);
  const mxArray* rnl = mxGetField(species.get(), 0, "normalizedRnl");
  ASSERT_TRUE(mxIsCell(rnl));
  ASSERT_EQ(mxGetNumberOfElements(rnl), 3u);
  EXPECT_EQ(mxGetN(mxGetCell(rnl, 1)), 1u);
  EXPECT_EQ(mxGetM(mxGetCell(rnl, 1)), s.orbital_species[0].radials[1].R.size());
  EXPECT_TRUE(mxIsInt32(mxGetField(species.get(), 1, "ell")));
  EXPECT_EQ(static_cast<int32_t*>(mxGetData(mxGetField(species.get(), 0, "ell")))[2], 2);
  EXPECT_TRUE(mxIsDouble(mxGetField(species.get(), 1, "rcut")));

  mexhost::owned atoms(fixture::make_atom_table(s));
  ASSERT_EQ(mxGetNumberOfElements(atoms.get()), s.atoms.size());
  for (const char* f : {"neutralatomindex", "dispindex", "atomindex", "basisindex", "potentialbasisindex"})
    EXPECT_TRUE(mxIsInt32(mxGetField(atoms.get(), 7, f))) << f;
  EXPECT_EQ(mxGetNumberOfElements(mxGetField(atoms.get(), 7, "position")), 3u);

  mexhost::owned grid(fixture::make_grid_info(s.g));
  // The grid info exposes per-axis counts and basis vectors as numbered fields, read here for axis
  // 2.
  EXPECT_EQ(mxGetScalar(mxGetField(grid.get(), 0, "numberOfGrids2")), 9.0);
  EXPECT_EQ(mxGetPr(mxGetField(grid.get(), 0, "gridBasisVector2"))[0], 0.05);

  mexhost::owned lists(fixture::make_block_lists(s));
  // One int32 cell per block, each as long as that block's list.
  ASSERT_EQ(mxGetNumberOfElements(lists.get()), 18u);
  EXPECT_TRUE(mxIsInt32(mxGetCell(lists.get(), 0)));
  EXPECT_EQ(mxGetNumberOfElements(mxGetCell(lists.get(), 4)), s.block_lists[4].size());
  mexhost::owned edge(fixture::make_block_edge(4));
  EXPECT_EQ(*static_cast<int32_t*>(mxGetData(edge.get())), 4);
  // An empty filter gives an empty array.
  mexhost::owned none(fixture::make_atom_filter({}));
  EXPECT_TRUE(mxIsEmpty(none.get()));

  fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  // The values fit a 1-based column-major numbering over 5 × 5 displacements, at(i, j) = 1 + i +
  // 5j: at(1, 0) = 2, at(0, 1) = 6, at(4, 4) = 25.
  EXPECT_EQ(map.at(1, 0), 2);
  EXPECT_EQ(map.at(0, 1), 6);
  EXPECT_EQ(map.largest(), 25);
  mexhost::owned pm(fixture::make_pair_map(map));
  // The array stores the map column-major, so element 1 + 5·0 holds at(1, 0).
  EXPECT_EQ(static_cast<int32_t*>(mxGetData(pm.get()))[1 + 5 * 0], 2);
}

TEST(Fixture, SparseContainersKeepTheirPatternWithExplicitZeros) {
  // Two 6 × 6 zero matrices. The container keeps the pattern chosen by pattern_keeps as stored
  // explicit zeros, so Jc[6], the stored count, must match the kept count and lie strictly between
  // 0 and 36.
  std::vector<std::vector<double>> mats = fixture::zero_matrices(2, 6);
  mexhost::owned c(fixture::make_sparse_matrix_container(mats, 6, 3));
  size_t kept = 0;
  for (int v = 0; v < 6; ++v)
    for (int u = 0; u < 6; ++u) kept += fixture::pattern_keeps(u, v, 3);
  const mxArray* m0 = mxGetCell(c.get(), 0);
  ASSERT_TRUE(mxIsSparse(m0));
  EXPECT_EQ(mxGetJc(m0)[6], kept);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 36u);

  std::vector<std::vector<double>> vecs = fixture::vector_values(3, 10, 0.5);
  mexhost::owned vc(fixture::make_sparse_vector_container(vecs, 1));
  // A sparse container reads back as its pattern-masked values, a dense container as the values
  // themselves.
  EXPECT_EQ(fixture::container_values(vc.get()), fixture::sparse_pattern_of_vectors(vecs, 1));
  mexhost::owned dc(fixture::make_vector_container(vecs));
  EXPECT_EQ(fixture::container_values(dc.get()), vecs);
  std::vector<std::vector<double>> dm = fixture::matrix_values(2, 4, 0.1);
  mexhost::owned sm(fixture::make_sparse_matrix_container(dm, 4, 2));
  EXPECT_EQ(fixture::container_values(sm.get()), fixture::sparse_pattern_of(dm, 4, 2));
}

// ---- the brute-force reference itself ----

TEST(BruteForce, HarmonicsAtACheckPoint) {
  // (1, -2, 2): order 2 and 3 values of the real solid harmonics.
  const double order2[5] = {-3.4641016151377544, -6.928203230275509, 1.5, 3.4641016151377544, -2.598076211353316};
  const double order3[7] = {1.58113883008419,  -15.49193338482967, -13.472193585307483, -7.0,
                            6.736096792653742, -11.618950038622252, -8.696263565463045};
  // Each harmonic component is an array with the value at [0] and the x, y, z derivatives at
  // [1..3].
  auto h2 = brute_force::harmonics(2, 1, -2, 2);
  auto h3 = brute_force::harmonics(3, 1, -2, 2);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(h2[k][0], order2[k], 1e-13);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(h3[k][0], order3[k], 1e-13);
  // Gradient of the middle l = 3 component at (1, -2, 2).
  EXPECT_NEAR(h3[3][1], -6.0, 1e-13);
  EXPECT_NEAR(h3[3][2], 12.0, 1e-13);
  EXPECT_NEAR(h3[3][3], 4.5, 1e-13);
  auto h1 = brute_force::harmonics(1, 1, -2, 2);
  // At (1, -2, 2) the l = 1 components come out in the order y, z, x.
  EXPECT_EQ(h1[0][0], -2.0);
  EXPECT_EQ(h1[1][0], 2.0);
  EXPECT_EQ(h1[2][0], 1.0);
}

TEST(BruteForce, HarmonicsSumOfSquaresAndGradientsByFiniteDifferences) {
  const double pts[3][3] = {{0.3, -0.7, 1.1}, {-1.2, 0.4, -0.5}, {0.9, 0.8, 0.1}};
  const double h = 1e-5;
  for (int l = 0; l <= 3; ++l)
    for (const auto& p : pts) {
      double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
      auto S = brute_force::harmonics(l, p[0], p[1], p[2]);
      ASSERT_EQ(S.size(), static_cast<size_t>(2 * l + 1));
      double sum = 0.0;
      for (auto& e : S) sum += e[0] * e[0];
      // The squares of the 2l + 1 components must sum to r^(2l).
      EXPECT_NEAR(sum, std::pow(r2, l), 1e-12);
      for (int c = 0; c < 3; ++c) {
        double q[3] = {p[0], p[1], p[2]}, w[3] = {p[0], p[1], p[2]};
        q[c] += h;
        w[c] -= h;
        auto Sp = brute_force::harmonics(l, q[0], q[1], q[2]);
        auto Sm = brute_force::harmonics(l, w[0], w[1], w[2]);
        for (int k = 0; k < 2 * l + 1; ++k)
          EXPECT_NEAR(S[k][1 + c], (Sp[k][0] - Sm[k][0]) / (2 * h), 1e-8) << "l=" << l << " k=" << k << " c=" << c;
      }
    }
}

TEST(BruteForce, LinearInterpolation) {
  std::vector<double> t = {1.0, 0.5, 0.25, 0.125};
  // Table spacing 0.5: r = 0.75 lies halfway between 0.5 and 0.25, giving 0.375. Grid points
  // return table entries exactly.
  EXPECT_EQ(brute_force::interpolate(t, 0.5, 0.75), 0.375);
  EXPECT_EQ(brute_force::interpolate(t, 0.5, 0.5), 0.5);
  EXPECT_EQ(brute_force::interpolate(t, 0.5, 0.0), 1.0);
}

TEST(BruteForce, ImagesFollowTheOrbitalNumberingAndTheBlockRule) {
  fixture::system s = fixture::make_system();
  brute_force::image_set set = brute_force::evaluate_images(s);
  // 5 displacements × 22 basis functions give 110 images.
  ASSERT_EQ(set.images.size(), 5u * 22u);
  // Entry 1 (atom 1, disp 1) of species 1 starts at basis index 13 (0-based): l = 0, 1, 2.
  EXPECT_EQ(set.images[0].basis, 13);
  EXPECT_EQ(set.images[1].basis, 14);
  EXPECT_EQ(set.images[1].m, -1);
  EXPECT_EQ(set.images[8].basis, 21);
  EXPECT_EQ(set.images[8].l, 2);
  EXPECT_EQ(set.images[9].disp, 1);
  EXPECT_EQ(set.images[9].basis, 13);
  // Off its points an image must be exactly zero. On a point, its entry must appear in that
  // point's block list.
  for (const auto& im : set.images)
    for (int g = 0; g < set.n_points; ++g) {
      if (!im.on[g]) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(im.f[k][g], 0.0);
        continue;
      }
      const auto& list = s.block_lists[fixture::block_of_point(s, g)];
      EXPECT_NE(std::find(list.begin(), list.end(), im.entry + 1), list.end());
    }
  // Atom 2's home image (entry 6, 0-based 5) sits on grid point (6, 5, 4): offset 0, l = 0
  // value R(0).
  int g = (4 * 9 + 5) * 10 + 6;
  for (const auto& im : set.images)
    if (im.entry == 5 && im.radial == 0) {
      EXPECT_EQ(im.offset[0][g], 0.0);
      EXPECT_EQ(im.f[0][g], s.orbital_species[1].radials[0].R[0]);
    }
  // Auxiliary images use potentialbasisindex.
  brute_force::image_set aux = brute_force::evaluate_images(s, true);
  // Auxiliary images: 5 × 14 = 70.
  EXPECT_EQ(aux.images.size(), 5u * 14u);
  EXPECT_EQ(aux.images[0].basis, 10);
}

// Values and gradients against the exact radial functions (interpolation error only).
TEST(BruteForce, OrbitalValuesAndGradientsMatchTheExactFunctions) {
  fixture::system s = fixture::make_system(fixture::options{{10, 9, 7}, 4, false, true, 1, {}});
  brute_force::image_set set = brute_force::evaluate_images(s);
  for (const auto& im : set.images) {
    const radial_function& rf = s.orbital_species[s.atoms[im.entry].neutralatomindex - 1].radials[im.radial];
    // Only every 7th point is checked.
    for (int g = 0; g < set.n_points; g += 7) {
      if (!im.on[g]) continue;
      double x = im.offset[0][g], y = im.offset[1][g], z = im.offset[2][g];
      double r = std::sqrt(x * x + y * y + z * z);
      // Component m + l selects m from -l..l.
      auto S = brute_force::harmonics(im.l, x, y, z)[im.m + im.l];
      double R = fixture::radial_value(rf, r), D = fixture::radial_derivative_over_r(rf, r);
      // The tolerances 2e-3 and 5e-3 cover the table's interpolation error.
      EXPECT_NEAR(im.f[0][g], R * S[0], 2e-3);
      // Product rule with D = R'(r)/r: grad(R S) = offset · D · S + R · grad S.
      double grad[3] = {x * D * S[0] + R * S[1], y * D * S[0] + R * S[2], z * D * S[0] + R * S[3]};
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(im.f[1 + c][g], grad[c], 5e-3);
    }
  }
}

// The references are adjoint in pairs: <f, vectors_to_grid(c)> = <c, grid_to_vectors(f)>, and
// <V, pairs_to_grid(D)> = sum_k <D_k, grid_to_pairs(V)_k>.
TEST(BruteForce, ReferencesAreAdjoint) {
  fixture::system s = fixture::make_system();
  // Only entries 3 and 12 are evaluated, leaving some blocks with no work.
  std::vector<int32_t> filter = {3, 12};
  brute_force::image_set set = brute_force::evaluate_images(s, false, filter);
  std::vector<double> f = fixture::smooth_grid_function(s, 0.4);
  auto c = fixture::vector_values(s.n_disp(), s.n_basis, 1.0);
  fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  // Zeroing one map element drops that displacement pair from both sides.
  map.at(1, 2) = 0;
  auto D = fixture::matrix_values(map.largest(), s.n_basis, 2.0);
  // Four factor kinds; the pair test pairs each kind with the next one cyclically.
  for (int kind = 0; kind < 4; ++kind) {
    auto k = static_cast<brute_force::factor>(kind);
    std::vector<double> G = brute_force::vectors_to_grid(set, c, k);
    auto v = brute_force::grid_to_vectors(set, f, k, s.n_disp(), s.n_basis);
    double lhs = 0, rhs = 0;
    for (int g = 0; g < s.n_points(); ++g) lhs += f[g] * G[g];
    for (int d = 0; d < s.n_disp(); ++d)
      for (int b = 0; b < s.n_basis; ++b) rhs += c[d][b] * v[d][b];
    // The tolerance is relative to |lhs| plus 1, so small sums are held to 1e-10 absolute.
    EXPECT_NEAR(lhs, rhs, 1e-10 * (std::fabs(lhs) + 1));

    auto first = k, second = static_cast<brute_force::factor>((kind + 1) % 4);
    std::vector<double> rho = brute_force::pairs_to_grid(set, D, map, s.n_basis, first, second);
    auto M = brute_force::grid_to_pairs(set, f, first, second, map, s.n_basis);
    lhs = rhs = 0;
    for (int g = 0; g < s.n_points(); ++g) lhs += f[g] * rho[g];
    for (size_t m = 0; m < M.size(); ++m)
      for (size_t e = 0; e < M[m].size(); ++e) rhs += D[m][e] * M[m][e];
    EXPECT_NEAR(lhs, rhs, 1e-10 * (std::fabs(lhs) + 1));
  }
  // The filter keeps some blocks and drops others.
  std::vector<char> done = brute_force::processed_points(s, filter);
  int processed = static_cast<int>(std::count(done.begin(), done.end(), 1));
  EXPECT_GT(processed, 0);
  EXPECT_LT(processed, s.n_points());
}

// A single diagonal density element d of image I: G'_I = 2 d phi_I, so the force sum of I's
// atom is 2 d sum_p v phi_I d_a phi_I.
TEST(BruteForce, DensityForceCountsTheDiagonalTwice) {
  fixture::system s = fixture::make_system();
  brute_force::image_set set = brute_force::evaluate_images(s);
  fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  auto D = fixture::zero_matrices(map.largest(), s.n_basis);
  const brute_force::orbital_image& I = set.images[3];  // entry 1, l = 1, m = 1
  // The map is 1-based, and the element (basis, basis) sits column-major in an n_basis × n_basis
  // matrix.
  D[map.at(I.disp, I.disp) - 1][I.basis + s.n_basis * I.basis] = 0.7;
  std::vector<double> v = fixture::smooth_grid_function(s, 0.1);
  auto out = brute_force::density_force_sums(set, v, D, map, s.n_basis, s.n_physical_atoms);
  for (int a = 0; a < 3; ++a) {
    double expect = 0;
    for (int g = 0; g < s.n_points(); ++g)
      if (I.on[g]) expect += 2 * 0.7 * v[g] * I.f[0][g] * I.f[1 + a][g];
    EXPECT_NEAR(out[a][I.atom], expect, 1e-12);
  }
  // Orbitals of the home image of atom 1 with disp 1 have no other partner: other atoms' sums 0.
  EXPECT_EQ(out[0][1], 0.0);
}

}  // namespace
