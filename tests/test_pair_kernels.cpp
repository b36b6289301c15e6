// Pair block kernels: worked sums, packed order, output layout, pair masks, non-finite values
// beyond the cut-off, the work row, counts of 0, accumulation, a naive re-derivation compared to
// the bit (random cases and every 0/1 mask of a small block), and adjointness.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel_test_data.h"
#include "lent_work.h"
#include "pair_kernels.h"

using namespace kernel_test;

namespace {

// Element count of a packed upper triangle with its diagonal; norb = 3 gives 6, the length of one
// spin's block of D.
int tri_of(int norb) { return norb * (norb + 1) / 2; }

// Naive re-derivation, one point result at a time: its value on entry plus, for each column j
// where row j is evaluated, (column sum from 0 of D(i, j) * A(i, p) over i <= j with both rows
// evaluated) * B(j, p).
std::vector<double> naive_pair_matrix_to_grid(int ns, int nA, int nB, int norb, int np,
                                              const std::vector<double>& D,
                                              std::vector<double> out, const row_list& A,
                                              const row_list& B,
                                              const std::vector<int32_t>& mask) {
  // out arrives by value, so the caller's grid0 stays intact and the updated copy is returned;
  // each point result lives at ((s * nB + b) * nA + a) * np + p.
  const int tri = tri_of(norb);
  for (int s = 0; s < ns; ++s)
    for (int b = 0; b < nB; ++b)
      for (int a = 0; a < nA; ++a)
        for (int p = 0; p < np; ++p) {
          // Starting from the entry value makes this a check that the kernel adds onto the grid
          // rather than overwriting it.
          double acc = out[((s * nB + b) * nA + a) * np + p];
          for (int j = 0; j < norb; ++j) {
            // Skipping an unevaluated row j before multiplying keeps its poisoned B entry out:
            // even a column sum of 0 times -inf would give NaN.
            if (mask[j * np + p] == 0) continue;
            double column = 0.0;
            for (int i = 0; i <= j; ++i) {
              // A bitwise AND, not a logical test: mask values 1 and 2 each mark an evaluated row,
              // yet a pair with those two values contributes nothing.
              if ((mask[i * np + p] & mask[j * np + p]) == 0) continue;
              // Each product is rounded into term and then added in increasing i, which fixes the
              // exact rounding order the kernel must reproduce for the bitwise comparison.
              const double term = D[s * tri + packed_index(i, j)] * A.rows[a][i * np + p];
              column = column + term;
            }
            // The column sum is multiplied by B(j, p) only once it is complete, then added in
            // increasing j; adding per-i products straight into acc would round differently.
            const double term = column * B.rows[b][j * np + p];
            acc = acc + term;
          }
          out[((s * nB + b) * nA + a) * np + p] = acc;
        }
  return out;
}

// Naive re-derivation, one packed element at a time: its value on entry plus its terms
// (vals * B(j, p)) * A(i, p) in increasing p where both rows are evaluated.
std::vector<double> naive_grid_to_pair_matrix(int ns, int nA, int nB, int norb, int np,
                                              std::vector<double> out,
                                              const std::vector<double>& vals, const row_list& A,
                                              const row_list& B,
                                              const std::vector<int32_t>& mask) {
  // Packed elements of block (s, b, a) start at ((s * nB + b) * nA + a) * tri, each block in
  // packed_index order.
  const int tri = tri_of(norb);
  for (int s = 0; s < ns; ++s)
    for (int b = 0; b < nB; ++b)
      for (int a = 0; a < nA; ++a)
        for (int j = 0; j < norb; ++j)
          for (int i = 0; i <= j; ++i) {
            double& element = out[((s * nB + b) * nA + a) * tri + packed_index(i, j)];
            double acc = element;
            for (int p = 0; p < np; ++p) {
              // A point where no row is evaluated fails this test for every pair, so the NaN that
              // random cases put in vals there is never read.
              if ((mask[i * np + p] & mask[j * np + p]) == 0) continue;
              // vals * B is rounded before A is applied; the kernel is held to this same grouping.
              const double vb = vals[s * np + p] * B.rows[b][j * np + p];
              const double term = vb * A.rows[a][i * np + p];
              acc = acc + term;
            }
            // Written back once after the sum over p, so the entry value is the first addend of
            // the chain.
            element = acc;
          }
  return out;
}

// grid0 and packed0 are the outputs' values on entry; mask holds norb rows of np entries, entry i
// * np + p telling whether row i is evaluated at point p.
struct pair_case {
  int ns, nA, nB, norb, np;
  std::vector<double> D, vals, grid0, packed0;
  row_list A, B;
  std::vector<int32_t> mask;
};

// A random case with masked entries of every factor row (and vals where no row is evaluated)
// set to NaN.
pair_case random_pair_case(std::mt19937_64& rng, int ns, int nA, int nB, int norb, int np,
                           bool two_bit_mask) {
  pair_case k;
  k.ns = ns, k.nA = nA, k.nB = nB, k.norb = norb, k.np = np;
  // With two_bit_mask set, the mask may use more than one nonzero value, which exercises the
  // bitwise AND of pair masks.
  k.mask = random_mask(rng, norb * np, two_bit_mask);
  k.A = make_row_list(rng, nA, norb * np);
  k.B = make_row_list(rng, nB, norb * np);
  // Masked factor entries become NaN in A and -inf in B, so any read of one spoils a result and
  // shows in the bitwise comparison.
  for (auto& r : k.A.rows) poison_masked(r, k.mask, kNaN);
  for (auto& r : k.B.rows) poison_masked(r, k.mask, -kInf);
  k.D = random_values(rng, ns * tri_of(norb));
  k.vals = random_values(rng, ns * np);
  // Points with no evaluated row get NaN in vals for every spin, since neither direction may read
  // vals there.
  for (int p = 0; p < np; ++p) {
    bool any = false;
    for (int i = 0; i < norb; ++i) any = any || k.mask[i * np + p] != 0;
    if (!any)
      for (int s = 0; s < ns; ++s) k.vals[s * np + p] = kNaN;
  }
  k.grid0 = random_values(rng, ns * nB * nA * np);
  k.packed0 = random_values(rng, ns * nB * nA * tri_of(norb));
  return k;
}

void expect_matches_naive(const pair_case& k, const std::string& label) {
  // Filled with NaN so that a kernel reading temp before writing it would poison its results; at
  // least one entry keeps data() usable when np is 0.
  std::vector<double> temp(k.np > 0 ? k.np : 1, kNaN);  // no initial content is needed
  std::vector<double> grid = k.grid0;
  // Both directions get a work area sized by pair_kernel_work_bytes for the same norb and np they
  // are given.
  pair_matrix_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, k.D.data(), grid.data(), k.A.ptrs.data(),
                      k.B.ptrs.data(), k.mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(k.norb, k.np)));
  EXPECT_EQ(first_bit_difference(grid, naive_pair_matrix_to_grid(k.ns, k.nA, k.nB, k.norb, k.np,
                                                                 k.D, k.grid0, k.A, k.B, k.mask)),
            -1)
      << label;
  // bits_of tells +0.0 from -0.0 and NaN from numbers, so pair_matrix_to_grid must leave every
  // temp entry exactly +0.0.
  for (int p = 0; p < k.np; ++p) EXPECT_EQ(bits_of(temp[p]), bits_of(0.0)) << label;

  // Poisoned again so the second direction cannot lean on the zeros the first left behind.
  std::fill(temp.begin(), temp.end(), kNaN);
  std::vector<double> packed = k.packed0;
  grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np, packed.data(), k.vals.data(),
                      k.A.ptrs.data(), k.B.ptrs.data(), k.mask.data(), temp.data(),
                      lent_work(pair_kernel_work_bytes(k.norb, k.np)));
  EXPECT_EQ(first_bit_difference(packed, naive_grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np,
                                                                   k.packed0, k.vals, k.A, k.B,
                                                                   k.mask)),
            -1)
      << label;
}

TEST(PairKernels, NorbOne) {
  // tri = 1: the grid gets D(0,0) * A(0,p) * B(0,p) where row 0 is evaluated; element 0 gets the
  // sum over evaluated points of vals * B * A.
  row_list A = make_row_list({{2, 3, 5}}), B = make_row_list({{7, 11, kNaN}});
  // Point 2 is masked, so B's NaN there must not reach grid[2] or packed[0].
  const std::vector<int32_t> mask = {1, 1, 0};
  const std::vector<double> D = {0.5};
  std::vector<double> temp(3), grid = {1, 1, 1};
  pair_matrix_to_grid(1, 1, 1, 1, 3, D.data(), grid.data(), A.ptrs.data(), B.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(1, 3)));
  // Worked: grid[0] = 1 + 0.5 * 2 * 7 = 8 and grid[1] = 1 + 0.5 * 3 * 11 = 17.5; grid[2] keeps its
  // 1.
  EXPECT_EQ(grid, (std::vector<double>{1 + 7, 1 + 16.5, 1}));

  const std::vector<double> vals = {1, 2, kNaN};
  std::vector<double> packed = {0};
  grid_to_pair_matrix(1, 1, 1, 1, 3, packed.data(), vals.data(), A.ptrs.data(), B.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(1, 3)));
  // 1 * 7 * 2 + 2 * 11 * 3 = 80; vals is NaN at the masked point and must be skipped.
  EXPECT_EQ(packed[0], 1 * 7 * 2 + 2 * 11 * 3);
}

TEST(PairKernels, NorbTwoWithEqualFactors) {
  // A = B = phi.  Point 0: both rows evaluated; point 1: row 0 only; point 2: row 1 only.
  const int norb = 2, np = 3;
  row_list phi = make_row_list({{2, 3, 9, 5, 7, 4}});
  const std::vector<int32_t> mask = {1, 1, 0, 1, 0, 1};
  const std::vector<double> D = {1, 10, 100};  // D(0,0), D(0,1), D(1,1)
  std::vector<double> temp(np), grid(np, 0.0);
  pair_matrix_to_grid(1, 1, 1, norb, np, D.data(), grid.data(), phi.ptrs.data(), phi.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  // Worked: 4 + 100 + 2500 = 2604; the off-diagonal element D(0,1) weights A(0) * B(1) once, with
  // no mirrored A(1) * B(0) term.
  EXPECT_EQ(grid[0], 1 * 2 * 2 + 10 * 2 * 5 + 100 * 5 * 5);  // no factor 2, no mirrored term
  EXPECT_EQ(grid[1], 1 * 3 * 3);
  EXPECT_EQ(grid[2], 100 * 4 * 4);

  const std::vector<double> vals = {1, 10, 100};
  std::vector<double> packed(3, 0.0);
  grid_to_pair_matrix(1, 1, 1, norb, np, packed.data(), vals.data(), phi.ptrs.data(),
                      phi.ptrs.data(), mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  // Element (0,0) gets 1 * 2 * 2 from point 0 plus 10 * 3 * 3 from point 1, where only row 0 is
  // evaluated; point 2 lacks row 0.
  EXPECT_EQ(packed[0], 1 * 2 * 2 + 10 * 3 * 3);
  EXPECT_EQ(packed[1], 1 * 2 * 5);  // only point 0 has both rows
  EXPECT_EQ(packed[2], 1 * 5 * 5 + 100 * 4 * 4);
}

TEST(PairKernels, PackedOrderForNorbThree) {
  // Row i of the factors holds primes that identify it; A and B differ, so a swapped pair shows.
  const int norb = 3, np = 1;
  row_list A = make_row_list({{2, 3, 5}}), B = make_row_list({{7, 11, 13}});
  const std::vector<int32_t> mask(norb, 1);
  const double expected[6] = {2 * 7, 2 * 11, 3 * 11, 2 * 13, 3 * 13, 5 * 13};  // (i, j) order
  // A unit D at packed position k isolates one element: with np = 1 the grid value is A(i) * B(j)
  // for that element's (i, j), e.g. k = 3 is (0, 2) and gives 2 * 13 = 26.
  for (int k = 0; k < 6; ++k) {
    std::vector<double> D(6, 0.0), temp(np), grid(np, 0.0);
    D[k] = 1.0;
    pair_matrix_to_grid(1, 1, 1, norb, np, D.data(), grid.data(), A.ptrs.data(), B.ptrs.data(),
                        mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
    EXPECT_EQ(grid[0], expected[k]) << "element " << k;
  }
  const std::vector<double> vals = {1};
  std::vector<double> packed(6, 0.0), temp(np);
  grid_to_pair_matrix(1, 1, 1, norb, np, packed.data(), vals.data(), A.ptrs.data(), B.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  // With vals = 1 the pair direction must place each A(i) * B(j) at the same packed positions, so
  // both kernels share one packed order.
  EXPECT_EQ(packed, std::vector<double>(expected, expected + 6));
}

TEST(PairKernels, OutputLayoutOfSpinsAndFactorEntries) {
  // Factor entry a of A holds 10^a, entry b of B holds 1000^b, D of spin s holds 10^(6s): each
  // result block names its own (s, b, a).  norb = 1 and all-ones masks keep the sums exact.
  struct shape { int ns, nA, nB; };
  // Shapes mix nA and nB above 1 with one and two spins, so swapped strides between s, b and a
  // land on a block holding another value.
  const shape shapes[] = {{1, 3, 1}, {1, 1, 3}, {2, 3, 1}, {2, 1, 3}, {2, 1, 1}, {2, 2, 3}};
  for (const shape& sh : shapes) {
    const int np = 2;
    std::vector<std::vector<double>> a_rows, b_rows;
    for (int a = 0; a < sh.nA; ++a) a_rows.push_back(std::vector<double>(np, std::pow(10.0, a)));
    for (int b = 0; b < sh.nB; ++b) b_rows.push_back(std::vector<double>(np, std::pow(1e3, b)));
    row_list A = make_row_list(a_rows), B = make_row_list(b_rows);
    const std::vector<int32_t> mask(np, 1);
    std::vector<double> D(sh.ns), vals(sh.ns * np);
    for (int s = 0; s < sh.ns; ++s) {
      D[s] = std::pow(1e6, s);
      for (int p = 0; p < np; ++p) vals[s * np + p] = std::pow(1e6, s);
    }
    const int blocks = sh.ns * sh.nB * sh.nA;
    std::vector<double> temp(np), grid(blocks * np, 0.0), packed(blocks, 0.0);
    pair_matrix_to_grid(sh.ns, sh.nA, sh.nB, 1, np, D.data(), grid.data(), A.ptrs.data(),
                        B.ptrs.data(), mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(1, np)));
    grid_to_pair_matrix(sh.ns, sh.nA, sh.nB, 1, np, packed.data(), vals.data(), A.ptrs.data(),
                        B.ptrs.data(), mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(1, np)));
    for (int s = 0; s < sh.ns; ++s)
      for (int b = 0; b < sh.nB; ++b)
        for (int a = 0; a < sh.nA; ++a) {
          const int block = (s * sh.nB + b) * sh.nA + a;
          // E.g. s = 1, b = 2, a = 1 gives 1e6 * 1e6 * 10 = 1e13; the largest value, 2e14 after
          // the factor np, stays below 2^53, so every sum is exact.
          const double v = std::pow(1e6, s) * std::pow(1e3, b) * std::pow(10.0, a);
          for (int p = 0; p < np; ++p) EXPECT_EQ(grid[block * np + p], v) << block;
          // Both points carry vals = 1e6^s and the same A and B, so each packed element is np
          // times the grid value.
          EXPECT_EQ(packed[block], np * v) << block;
        }
  }
}

TEST(PairKernels, PairWithOneRowCutContributesNothing) {
  // Row 1 is cut at point 1 and holds NaN there; row 0 is evaluated everywhere.  Mask entries 1
  // and 2 are both "evaluated" for a single row, but their bitwise AND is 0: no pair term.
  const int norb = 2, np = 3;
  row_list A = make_row_list({{1, 2, 3, 4, kNaN, 6}});
  row_list B = make_row_list({{1, 1, 1, 1, kNaN, 1}});
  // Row 1 is masked at point 1 and marked 2 at point 2, where row 0 is marked 1.
  const std::vector<int32_t> mask = {1, 1, 1,  //
                                     1, 0, 2};
  const std::vector<double> D = {0, 1, 0};  // only D(0,1)
  std::vector<double> temp(np), grid(np, 0.0);
  pair_matrix_to_grid(1, 1, 1, norb, np, D.data(), grid.data(), A.ptrs.data(), B.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  // Only point 0 gets D(0,1) * A(0) * B(1) = 1 * 1 * 1; point 1 is cut for row 1 and point 2 fails
  // the AND.
  EXPECT_EQ(grid, (std::vector<double>{1, 0, 0}));  // point 2: 1 & 2 == 0

  const std::vector<double> vals = {1, 5, 1};
  std::vector<double> packed(3, 0.0);
  grid_to_pair_matrix(1, 1, 1, norb, np, packed.data(), vals.data(), A.ptrs.data(), B.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  EXPECT_EQ(packed[0], 1 * 1 * 1 + 5 * 1 * 2 + 1 * 1 * 3);  // (0,0): every point
  EXPECT_EQ(packed[1], 1 * 1 * 1);                          // (0,1): point 0 only
  EXPECT_EQ(packed[2], 1 * 1 * 4 + 1 * 1 * 6);              // (1,1): points 0 and 2 (2 & 2 != 0)
}

TEST(PairKernels, MaskedPointsNeverLeakNonFiniteValues) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    // Outputs start at zero and factors hold NaN and -inf where masked, so any non-finite result
    // means a masked entry was read.
    pair_case k = random_pair_case(rng, 2, 2, 3, 4, 6, true);
    std::vector<double> temp(k.np, kNaN), grid(k.grid0.size(), 0.0),
        packed(k.packed0.size(), 0.0);
    pair_matrix_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, k.D.data(), grid.data(), k.A.ptrs.data(),
                        k.B.ptrs.data(), k.mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(k.norb, k.np)));
    EXPECT_TRUE(all_finite(grid));
    std::fill(temp.begin(), temp.end(), kNaN);
    grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np, packed.data(), k.vals.data(),
                        k.A.ptrs.data(), k.B.ptrs.data(), k.mask.data(), temp.data(),
                        lent_work(pair_kernel_work_bytes(k.norb, k.np)));
    EXPECT_TRUE(all_finite(packed));
  }
}

TEST(PairKernels, GridDirectionClearsTempEvenWithNoSpin) {
  std::vector<double> temp = {kNaN, 3.0, -kInf, 7.0};
  std::vector<double> grid = {1.0, 2.0};
  // With ns = 0 and every input pointer null, the grid direction still sets all np = 4 temp
  // entries to 0.0 and leaves grid untouched.
  pair_matrix_to_grid(0, 1, 1, 2, 4, nullptr, grid.data(), nullptr, nullptr, nullptr,
                      temp.data(), lent_work(pair_kernel_work_bytes(2, 4)));
  EXPECT_EQ(temp, std::vector<double>(4, 0.0));
  EXPECT_EQ(grid, (std::vector<double>{1.0, 2.0}));
}

TEST(PairKernels, CountsOfZeroOrLessLeaveOutputUnchanged) {
  struct counts { int ns, nA, nB, norb, np; };
  // Each case puts one count at 0 or below; all inputs are null, so the kernels may not read them.
  const counts cases[] = {{0, 1, 1, 2, 3},  {1, 0, 1, 2, 3},  {1, 1, 0, 2, 3},
                          {1, 1, 1, 0, 3},  {1, 1, 1, 2, 0},  {-1, 1, 1, 2, 3},
                          {1, -1, 1, 2, 3}, {1, 1, -3, 2, 3}, {1, 1, 1, -2, 3},
                          {1, 1, 1, 2, -1}};
  for (const counts& k : cases) {
    // out holds NaN and -0.0 so the bitwise comparison catches any write, even adding 0.0, which
    // turns -0.0 into +0.0.
    std::vector<double> out = {1.0, -2.0, kNaN, 0.0, -0.0, 5.0};
    const std::vector<double> before = out;
    std::vector<double> temp(4, 9.0);
    pair_matrix_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, nullptr, out.data(), nullptr, nullptr,
                        nullptr, temp.data(), lent_work(pair_kernel_work_bytes(k.norb, k.np)));
    EXPECT_EQ(first_bit_difference(out, before), -1) << k.ns << k.nA << k.nB << k.norb << k.np;
    // temp is cleared for its first np entries whenever np is positive, even when another count is
    // 0 or negative; with np at 0 or below all four keep 9.0.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(temp[p], p < k.np ? 0.0 : 9.0);
    grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np, out.data(), nullptr, nullptr, nullptr,
                        nullptr, temp.data(), lent_work(pair_kernel_work_bytes(k.norb, k.np)));
    EXPECT_EQ(first_bit_difference(out, before), -1) << k.ns << k.nA << k.nB << k.norb << k.np;
  }
}

TEST(PairKernels, TwoCallsAddTwice) {
  std::mt19937_64 rng(8);
  pair_case k = random_pair_case(rng, 2, 2, 2, 5, 7, false);
  std::vector<double> temp(k.np);
  std::vector<double> grid = k.grid0, packed = k.packed0;
  // Two calls with the same inputs must equal the naive sums applied twice, so each call adds onto
  // the output left by the previous one; temp is shared by both directions across the loop.
  for (int n = 0; n < 2; ++n) {
    pair_matrix_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, k.D.data(), grid.data(), k.A.ptrs.data(),
                        k.B.ptrs.data(), k.mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(k.norb, k.np)));
    grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np, packed.data(), k.vals.data(),
                        k.A.ptrs.data(), k.B.ptrs.data(), k.mask.data(), temp.data(),
                        lent_work(pair_kernel_work_bytes(k.norb, k.np)));
  }
  std::vector<double> g = k.grid0, q = k.packed0;
  for (int n = 0; n < 2; ++n) {
    g = naive_pair_matrix_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, k.D, g, k.A, k.B, k.mask);
    q = naive_grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np, q, k.vals, k.A, k.B, k.mask);
  }
  EXPECT_EQ(first_bit_difference(grid, g), -1);
  EXPECT_EQ(first_bit_difference(packed, q), -1);
}

TEST(PairKernels, RandomCasesMatchNaiveSumsToTheBit) {
  std::mt19937_64 rng(4242);
  // Random shapes of up to 2 spins, 3 entries per factor list, 7 rows and 9 points, with
  // multi-valued masks.
  std::uniform_int_distribution<int> pick_ns(1, 2), pick_n(1, 3), pick_norb(1, 7), pick_np(1, 9);
  for (int trial = 0; trial < 300; ++trial) {
    pair_case k = random_pair_case(rng, pick_ns(rng), pick_n(rng), pick_n(rng), pick_norb(rng),
                                   pick_np(rng), true);
    expect_matches_naive(k, "trial " + std::to_string(trial));
  }
}

TEST(PairKernels, EveryMaskOfASmallBlockMatchesNaiveSums) {
  // norb = 3, np = 2: all 64 patterns of 0/1 entries, both spins, two entries in each list.
  std::mt19937_64 rng(99);
  for (int pattern = 0; pattern < 64; ++pattern) {
    pair_case c = random_pair_case(rng, 2, 2, 2, 3, 2, false);
    // norb * np = 6 mask entries; bit e of pattern sets entry e, covering all 64 combinations of
    // the two points of three rows.
    for (int e = 0; e < 6; ++e) c.mask[e] = (pattern >> e) & 1;
    // The mask is overwritten after the case was built, so masked factor entries are poisoned
    // again for the new pattern, here with +inf in B.
    for (auto& r : c.A.rows) poison_masked(r, c.mask, kNaN);
    for (auto& r : c.B.rows) poison_masked(r, c.mask, kInf);
    expect_matches_naive(c, "pattern " + std::to_string(pattern));
  }
}

TEST(PairKernels, GridAndPairDirectionsAreAdjoint) {
  // sum_p f(p) * grid(D)(p) == sum_{i<=j} D(i, j) * packed(f)(i, j) for every (s, b, a), up to
  // rounding: both sides are sum_{i<=j, p} D(i,j) f(p) A(i,p) B(j,p) over the pairs evaluated at p.
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // tri = 36 packed elements, 13 points and 12 result blocks, so the two sides sum in very
  // different orders and only agree up to rounding.
  const int ns = 2, nA = 2, nB = 3, norb = 8, np = 13, tri = tri_of(norb);
  row_list A, B;
  // Factors here hold finite values even where masked, so the equality also checks that both
  // directions skip the same pairs.
  for (int a = 0; a < nA; ++a) {
    std::vector<double> r(norb * np);
    for (double& x : r) x = u(rng);
    A.rows.push_back(r);
  }
  for (int b = 0; b < nB; ++b) {
    std::vector<double> r(norb * np);
    for (double& x : r) x = u(rng);
    B.rows.push_back(r);
  }
  for (const auto& r : A.rows) A.ptrs.push_back(r.data());
  for (const auto& r : B.rows) B.ptrs.push_back(r.data());
  const std::vector<int32_t> mask = random_mask(rng, norb * np, true);
  std::vector<double> D(ns * tri), f(ns * np);
  for (double& x : D) x = u(rng);
  for (double& x : f) x = u(rng);

  const int blocks = ns * nB * nA;
  std::vector<double> temp(np), grid(blocks * np, 0.0), packed(blocks * tri, 0.0);
  pair_matrix_to_grid(ns, nA, nB, norb, np, D.data(), grid.data(), A.ptrs.data(), B.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  grid_to_pair_matrix(ns, nA, nB, norb, np, packed.data(), f.data(), A.ptrs.data(),
                      B.ptrs.data(), mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  for (int s = 0; s < ns; ++s)
    for (int b = 0; b < nB; ++b)
      for (int a = 0; a < nA; ++a) {
        const int block = (s * nB + b) * nA + a;
        // scale sums the absolute values of every term, masked pairs included, bounding the size
        // of the rounding errors on both sides.
        double lhs = 0, rhs = 0, scale = 0;
        for (int p = 0; p < np; ++p) lhs += f[s * np + p] * grid[block * np + p];
        for (int e = 0; e < tri; ++e) rhs += D[s * tri + e] * packed[block * tri + e];
        for (int j = 0; j < norb; ++j)
          for (int i = 0; i <= j; ++i)
            for (int p = 0; p < np; ++p)
              scale += std::fabs(D[s * tri + packed_index(i, j)] * f[s * np + p] *
                                 A.rows[a][i * np + p] * B.rows[b][j * np + p]);
        // Tolerance: 4 * (8 + 13 + 36) = 228 times 1.2e-16, just above the double unit roundoff
        // 2^-53 ≈ 1.11e-16, times scale.
        EXPECT_NEAR(lhs, rhs, 4.0 * (norb + np + tri) * 1.2e-16 * scale) << block;
      }
}

}  // namespace
