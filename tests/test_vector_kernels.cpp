// Vector block kernels: worked sums, output layout, masks, non-finite values beyond the cut-off,
// counts of 0, accumulation, a naive re-derivation compared to the bit, and adjointness.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel_test_data.h"
#include "vector_kernels.h"

using namespace kernel_test;

namespace {

// Naive re-derivation, one output element at a time: its value on entry plus its terms in
// increasing row order.
std::vector<double> naive_orbital_vector_to_grid(int ns, int nc, int norb, int np,
                                                 const std::vector<double>& coef,
                                                 std::vector<double> out, const row_list& comp,
                                                 const std::vector<int32_t>& mask) {
  // The loop nest keeps s, c and p outside and the row i innermost. Each output element (s * nc +
  // c) * np + p is therefore finished in one pass, with its terms added in increasing row order.
  // Coefficients are read at s * norb + i, and component c at i * np + p, a row stride of np.
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int p = 0; p < np; ++p) {
        double acc = out[(s * nc + c) * np + p];
        for (int i = 0; i < norb; ++i) {
          // A masked term is skipped rather than multiplied by zero, so a NaN or Inf stored at a
          // masked position never reaches the sum.
          if (mask[i * np + p] == 0) continue;
          const double term = coef[s * norb + i] * comp.rows[c][i * np + p];
          acc = acc + term;
        }
        // The element is written back once, after all its terms, so its value on entry is the
        // first addend.
        out[(s * nc + c) * np + p] = acc;
      }
  return out;
}

// Naive re-derivation, one row result at a time: its value on entry plus its terms in increasing
// point order.
std::vector<double> naive_grid_to_orbital_vector(int ns, int nc, int norb, int np,
                                                 std::vector<double> out,
                                                 const std::vector<double>& vals,
                                                 const row_list& comp,
                                                 const std::vector<int32_t>& mask) {
  // This is the transposed walk: the point p runs innermost, spin values come from s * np + p, and
  // each row result lands at (s * nc + c) * norb + i.
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int i = 0; i < norb; ++i) {
        double acc = out[(s * nc + c) * norb + i];
        for (int p = 0; p < np; ++p) {
          if (mask[i * np + p] == 0) continue;
          const double term = vals[s * np + p] * comp.rows[c][i * np + p];
          acc = acc + term;
        }
        out[(s * nc + c) * norb + i] = acc;
      }
  return out;
}

TEST(VectorKernels, WorkedSumsNorbTwo) {
  // Small integers: every sum is exact, so the expected values are plain arithmetic.
  const int norb = 2, np = 3;
  // One component of norb * np values, with row i starting at element i * np: row 0 is 1, 10, 100
  // and row 1 is 2, 20, 200.
  row_list comp = make_row_list({{1, 10, 100, 2, 20, 200}});
  // The mask uses the same layout as the component: point 2 is cut for row 0 and point 1 for row
  // 1.
  const std::vector<int32_t> mask = {1, 1, 0, 1, 0, 1};
  const std::vector<double> coef = {3, 5};
  std::vector<double> grid(np, 0.0);
  orbital_vector_to_grid(1, 1, norb, np, coef.data(), grid.data(), comp.ptrs.data(), mask.data());
  // point 0: 3*1 + 5*2; point 1: row 0 only; point 2: row 1 only.
  EXPECT_EQ(grid, (std::vector<double>{13, 30, 1000}));

  const std::vector<double> vals = {7, 11, 13};
  std::vector<double> rows(norb, 0.0);
  grid_to_orbital_vector(1, 1, norb, np, rows.data(), vals.data(), comp.ptrs.data(), mask.data());
  // row 0: 7*1 + 11*10; row 1: 7*2 + 13*200.
  EXPECT_EQ(rows, (std::vector<double>{117, 2614}));
}

TEST(VectorKernels, NorbOneAddsToValueOnEntry) {
  row_list comp = make_row_list({{2, 4, 8, 16}});
  const std::vector<int32_t> mask = {1, 0, 1, 1};
  const std::vector<double> coef = {0.5};
  std::vector<double> grid = {100, 200, 300, 400};
  // Coefficient 0.5 times 2, 8 and 16 adds 1, 4 and 8 to the values on entry; point 1 is masked
  // and keeps 200.
  orbital_vector_to_grid(1, 1, 1, 4, coef.data(), grid.data(), comp.ptrs.data(), mask.data());
  EXPECT_EQ(grid, (std::vector<double>{101, 200, 304, 408}));

  const std::vector<double> vals = {1, 2, 3, 4};
  std::vector<double> row = {-1};
  grid_to_orbital_vector(1, 1, 1, 4, row.data(), vals.data(), comp.ptrs.data(), mask.data());
  // Points 0, 2 and 3 give 1*2 + 3*8 + 4*16; point 1 (2 * 4) is masked out.
  EXPECT_EQ(row[0], -1 + 2 + 24 + 64);
}

TEST(VectorKernels, OutputLayoutTwoSpinsThreeComponents) {
  // comp[c] holds c + 1 everywhere, coef of spin s is 10^s: each result names its own (s, c).
  const int ns = 2, nc = 3, norb = 2, np = 4;
  row_list comp = make_row_list({std::vector<double>(norb * np, 1.0),
                                 std::vector<double>(norb * np, 2.0),
                                 std::vector<double>(norb * np, 3.0)});
  const std::vector<int32_t> mask(norb * np, 1);
  // Coefficients are spin-major: both spin 0 rows take 1 and both spin 1 rows take 10.
  const std::vector<double> coef = {1, 1, 10, 10};
  std::vector<double> grid(ns * nc * np, 0.0);
  orbital_vector_to_grid(ns, nc, norb, np, coef.data(), grid.data(), comp.ptrs.data(),
                         mask.data());
  // Each grid value sums norb = 2 rows of 10^s * (c + 1); for example, spin 1, component 2 is 2 *
  // 10 * 3 = 60.
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int p = 0; p < np; ++p)
        EXPECT_EQ(grid[(s * nc + c) * np + p], 2.0 * (s ? 10 : 1) * (c + 1)) << s << c << p;
  EXPECT_EQ(grid[3 * np], 20.0);  // spin 1, component 0

  const std::vector<double> vals = {1, 1, 1, 1, 100, 100, 100, 100};
  std::vector<double> rows(ns * nc * norb, 0.0);
  grid_to_orbital_vector(ns, nc, norb, np, rows.data(), vals.data(), comp.ptrs.data(),
                         mask.data());
  // Each row result sums np = 4 points of vals * (c + 1), with spin 1's values at 100; for
  // example, spin 0, component 2 gives 4 * 1 * 3 = 12.
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int i = 0; i < norb; ++i)
        EXPECT_EQ(rows[(s * nc + c) * norb + i], 4.0 * (s ? 100 : 1) * (c + 1)) << s << c << i;
  EXPECT_EQ(rows[3 * norb], 400.0);  // spin 1, component 0
}

TEST(VectorKernels, RowStrideIsPointCountNotCapacity) {
  // Buffers sized for 8 points per row hold a block of np = 5: row 2 begins at element 10, and
  // everything past norb*np is poison that must not be read.
  const int norb = 3, np = 5, capacity = 8;
  std::vector<double> values(norb * capacity, kNaN);
  std::vector<int32_t> mask(norb * capacity, 1);
  // Only the first norb * np = 15 elements are zeroed. Elements 15 to 23 stay NaN while every mask
  // entry is 1, so reading rows with stride capacity would turn results into NaN.
  for (int k = 0; k < norb * np; ++k) values[k] = 0.0;
  values[10] = 3.0;  // (2, 0)
  values[14] = 5.0;  // (2, 4)
  row_list comp = make_row_list({values});
  const std::vector<double> coef = {1, 1, 2};
  std::vector<double> grid(np, 0.0);
  orbital_vector_to_grid(1, 1, norb, np, coef.data(), grid.data(), comp.ptrs.data(), mask.data());
  // Row 2 has coefficient 2, so point 0 gets 2 * 3 = 6 and point 4 gets 2 * 5 = 10.
  EXPECT_EQ(grid, (std::vector<double>{6, 0, 0, 0, 10}));

  const std::vector<double> vals = {1, 1, 1, 1, 7};
  std::vector<double> rows(norb, 0.0);
  grid_to_orbital_vector(1, 1, norb, np, rows.data(), vals.data(), comp.ptrs.data(), mask.data());
  // Only row 2 is nonzero: 1 * 3 at point 0 plus 7 * 5 at point 4 gives 38.
  EXPECT_EQ(rows, (std::vector<double>{0, 0, 38}));
}

TEST(VectorKernels, MaskedPointsNeverLeakNonFiniteValues) {
  const int norb = 3, np = 4;
  std::mt19937_64 rng(11);
  row_list comp = make_row_list(rng, 2, norb * np);
  // Point 3 lies beyond every row's cut-off; the others are cut for some rows.
  const std::vector<int32_t> mask = {1, 0, 1, 0,  //
                                     0, 1, 1, 0,  //
                                     1, 1, 0, 0};
  // Component 0 gets NaN and component 1 Inf at the cut positions. Since 0 * NaN and 0 * Inf are
  // both NaN, multiplying by a zero mask instead of skipping would fail all_finite.
  poison_masked(comp.rows[0], mask, kNaN);
  poison_masked(comp.rows[1], mask, kInf);
  const std::vector<double> coef = {1.5, -2.0, 0.25};
  std::vector<double> grid(2 * np, 0.0);
  orbital_vector_to_grid(1, 2, norb, np, coef.data(), grid.data(), comp.ptrs.data(), mask.data());
  EXPECT_TRUE(all_finite(grid));
  // Column 3 of the mask is all zero, so point 3 of both components keeps its starting 0.0.
  EXPECT_EQ(grid[3], 0.0);
  EXPECT_EQ(grid[np + 3], 0.0);

  const std::vector<double> vals = {0.5, -1.0, 2.0, kNaN};  // NaN where no row is evaluated
  std::vector<double> rows(2 * norb, 0.0);
  grid_to_orbital_vector(1, 2, norb, np, rows.data(), vals.data(), comp.ptrs.data(), mask.data());
  EXPECT_TRUE(all_finite(rows));
  // The naive sum skips the same masked terms in the same order, so the comparison is exact rather
  // than approximate.
  EXPECT_EQ(rows, naive_grid_to_orbital_vector(1, 2, norb, np, std::vector<double>(2 * norb, 0.0),
                                               vals, comp, mask));
}

TEST(VectorKernels, RowMaskedEverywhereAddsNothing) {
  const int norb = 3, np = 5;
  std::mt19937_64 rng(12);
  row_list comp = make_row_list(rng, 1, norb * np);
  std::vector<int32_t> mask(norb * np, 1);
  for (int p = 0; p < np; ++p) mask[1 * np + p] = 0;
  poison_masked(comp.rows[0], mask, kNaN);
  const std::vector<double> vals = random_values(rng, np);
  std::vector<double> rows = {1.0, 2.0, 3.0};
  grid_to_orbital_vector(1, 1, norb, np, rows.data(), vals.data(), comp.ptrs.data(), mask.data());
  // Row 1 is cut at every point, so its result must keep the exact bits of its value on entry,
  // 2.0.
  EXPECT_EQ(bits_of(rows[1]), bits_of(2.0));

  // The same grid sum with row 1 removed from the batch altogether.
  const std::vector<double> coef = {0.5, kNaN, -3.0};
  std::vector<double> grid(np, 0.0), reduced(np, 0.0);
  orbital_vector_to_grid(1, 1, norb, np, coef.data(), grid.data(), comp.ptrs.data(), mask.data());
  // Rows 0 and 2 of the component are copied out (elements 0 to np - 1, and 2 * np to the end),
  // giving a two-row block whose mask is all ones.
  std::vector<double> rows02(comp.rows[0].begin(), comp.rows[0].begin() + np);
  rows02.insert(rows02.end(), comp.rows[0].begin() + 2 * np, comp.rows[0].end());
  row_list comp02 = make_row_list({rows02});
  const std::vector<int32_t> mask02(2 * np, 1);
  const std::vector<double> coef02 = {0.5, -3.0};
  orbital_vector_to_grid(1, 1, 2, np, coef02.data(), reduced.data(), comp02.ptrs.data(),
                         mask02.data());
  // Row 1's NaN coefficient meets only masked positions, so the three-row grid must match the
  // two-row sum bit for bit.
  EXPECT_EQ(first_bit_difference(grid, reduced), -1);
}

TEST(VectorKernels, CountsOfZeroOrLessLeaveOutputUnchanged) {
  // Null inputs: with any count at 0 or below nothing may be read.
  struct counts { int ns, nc, norb, np; };
  const counts cases[] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {1, 1, 0, 3}, {1, 1, 2, 0},
                          {-1, 1, 2, 3}, {1, -2, 2, 3}, {1, 1, -1, 3}, {1, 1, 2, -5}};
  for (const counts& k : cases) {
    // The NaN and the signed zero make the bit comparison catch any store, even one of an equal
    // value.
    std::vector<double> out = {1.0, -2.0, 3.5, kNaN, 0.0, -0.0};
    const std::vector<double> before = out;
    // All input pointers are null, so only a call that reads nothing can pass.
    orbital_vector_to_grid(k.ns, k.nc, k.norb, k.np, nullptr, out.data(), nullptr, nullptr);
    EXPECT_EQ(first_bit_difference(out, before), -1) << k.ns << k.nc << k.norb << k.np;
    grid_to_orbital_vector(k.ns, k.nc, k.norb, k.np, out.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(first_bit_difference(out, before), -1) << k.ns << k.nc << k.norb << k.np;
  }
}

TEST(VectorKernels, TwoCallsAddTwice) {
  const int ns = 2, nc = 2, norb = 4, np = 6;
  std::mt19937_64 rng(13);
  row_list comp = make_row_list(rng, nc, norb * np);
  const std::vector<int32_t> mask = random_mask(rng, norb * np, false);
  const std::vector<double> coef = random_values(rng, ns * norb);
  const std::vector<double> vals = random_values(rng, ns * np);

  std::vector<double> grid(ns * nc * np, 0.0);
  for (int k = 0; k < 2; ++k)
    orbital_vector_to_grid(ns, nc, norb, np, coef.data(), grid.data(), comp.ptrs.data(),
                           mask.data());
  // The expectation applies the naive sum twice, the second pass starting from the first. Each
  // kernel call must therefore add onto the output rather than overwrite it, with the same
  // rounding as two separate passes.
  std::vector<double> once = naive_orbital_vector_to_grid(
      ns, nc, norb, np, coef, std::vector<double>(ns * nc * np, 0.0), comp, mask);
  EXPECT_EQ(first_bit_difference(
                grid, naive_orbital_vector_to_grid(ns, nc, norb, np, coef, once, comp, mask)),
            -1);

  std::vector<double> rows(ns * nc * norb, 0.0);
  for (int k = 0; k < 2; ++k)
    grid_to_orbital_vector(ns, nc, norb, np, rows.data(), vals.data(), comp.ptrs.data(),
                           mask.data());
  std::vector<double> once_rows = naive_grid_to_orbital_vector(
      ns, nc, norb, np, std::vector<double>(ns * nc * norb, 0.0), vals, comp, mask);
  EXPECT_EQ(first_bit_difference(
                rows, naive_grid_to_orbital_vector(ns, nc, norb, np, once_rows, vals, comp, mask)),
            -1);
}

TEST(VectorKernels, RandomCasesMatchNaiveSumsToTheBit) {
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int> pick_ns(1, 2), pick_nc(1, 3), pick_norb(1, 7),
      pick_np(1, 9);
  for (int trial = 0; trial < 300; ++trial) {
    const int ns = pick_ns(rng), nc = pick_nc(rng), norb = pick_norb(rng), np = pick_np(rng);
    row_list comp = make_row_list(rng, nc, norb * np);
    const std::vector<int32_t> mask = random_mask(rng, norb * np, true);
    // Every component is poisoned with NaN at masked positions, so the bit comparison also checks
    // that masked terms are skipped.
    for (auto& r : comp.rows) poison_masked(r, mask, kNaN);
    const std::vector<double> coef = random_values(rng, ns * norb);
    const std::vector<double> vals = random_values(rng, ns * np);
    // Random starting outputs make the value on entry part of each compared sum.
    const std::vector<double> grid0 = random_values(rng, ns * nc * np);
    const std::vector<double> rows0 = random_values(rng, ns * nc * norb);

    std::vector<double> grid = grid0;
    orbital_vector_to_grid(ns, nc, norb, np, coef.data(), grid.data(), comp.ptrs.data(),
                           mask.data());
    EXPECT_EQ(first_bit_difference(
                  grid, naive_orbital_vector_to_grid(ns, nc, norb, np, coef, grid0, comp, mask)),
              -1)
        << "trial " << trial;

    std::vector<double> rows = rows0;
    grid_to_orbital_vector(ns, nc, norb, np, rows.data(), vals.data(), comp.ptrs.data(),
                           mask.data());
    EXPECT_EQ(first_bit_difference(
                  rows, naive_grid_to_orbital_vector(ns, nc, norb, np, rows0, vals, comp, mask)),
              -1)
        << "trial " << trial;
  }
}

TEST(VectorKernels, GridAndOrbitalDirectionsAreAdjoint) {
  // sum_p f_s(p) * [sum_i coef_s(i) comp_c(i, p)] == sum_i coef_s(i) * [sum_p f_s(p) comp_c(i, p)]
  // for every spin and component, up to rounding: the two kernels apply a matrix and its
  // transpose, with the same mask.
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int ns = 2, nc = 3, norb = 9, np = 17;
  row_list comp;
  for (int c = 0; c < nc; ++c) {
    std::vector<double> r(norb * np);
    for (double& x : r) x = u(rng);
    comp.rows.push_back(r);
  }
  // Pointers to the component rows are collected only after all rows are in place.
  for (const auto& r : comp.rows) comp.ptrs.push_back(r.data());
  const std::vector<int32_t> mask = random_mask(rng, norb * np, false);
  std::vector<double> coef(ns * norb), f(ns * np);
  for (double& x : coef) x = u(rng);
  for (double& x : f) x = u(rng);

  std::vector<double> grid(ns * nc * np, 0.0), rows(ns * nc * norb, 0.0);
  orbital_vector_to_grid(ns, nc, norb, np, coef.data(), grid.data(), comp.ptrs.data(),
                         mask.data());
  grid_to_orbital_vector(ns, nc, norb, np, rows.data(), f.data(), comp.ptrs.data(), mask.data());
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c) {
      double lhs = 0, rhs = 0, scale = 0;
      // lhs applies f to the grid result and rhs applies coef to the row result. In exact
      // arithmetic both equal the double sum of coef * comp * f over the unmasked (i, p).
      for (int p = 0; p < np; ++p) lhs += f[s * np + p] * grid[(s * nc + c) * np + p];
      for (int i = 0; i < norb; ++i) rhs += coef[s * norb + i] * rows[(s * nc + c) * norb + i];
      // scale sums |coef * comp * f| over every (i, p), which bounds the rounding of either side.
      // With norb = 9 and np = 17 the tolerance is 4 * 26 * 1.2e-16 ≈ 1.25e-14 times scale, where
      // 1.2e-16 is just above the unit roundoff 2^-53.
      for (int i = 0; i < norb; ++i)
        for (int p = 0; p < np; ++p)
          scale += std::fabs(coef[s * norb + i] * comp.rows[c][i * np + p] * f[s * np + p]);
      // Each side is a sum of at most norb*np + max(norb, np) rounded terms.
      EXPECT_NEAR(lhs, rhs, 4.0 * (norb + np) * 1.2e-16 * scale) << s << c;
    }
}

}  // namespace
