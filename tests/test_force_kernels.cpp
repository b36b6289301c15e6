// Force block kernels: worked density sums, output layouts, masks, non-finite values beyond the
// cut-off, counts of 0, accumulation, naive re-derivations compared to the bit, identities with
// the vector and pair kernels (to the bit where the arithmetic is the same), and adjointness.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "force_kernels.h"
#include "kernel_test_data.h"
#include "lent_work.h"
#include "pair_kernels.h"
#include "vector_kernels.h"

using namespace kernel_test;

namespace {

// Number of entries in the packed upper triangle of an norb × norb symmetric matrix, diagonal
// included: norb = 3 gives 6, so D holds tri entries per spin and spin s starts at s * tri.
int tri_of(int norb) { return norb * (norb + 1) / 2; }

// ---- naive re-derivations: one output element at a time, its value on entry plus its terms in
// ---- the order that fixes the result.

std::vector<double> naive_density_column_sums(int ns, int nc, int norb, int np,
                                              const std::vector<double>& D,
                                              std::vector<double> out, const row_list& comp,
                                              const std::vector<int32_t>& mask) {
  // Element (s, c, j, p) of the column sums adds D_s(i, j) * comp_c(i, p) for every i <= j, one
  // term at a time in increasing i. It starts from the value already in out, so the kernel result
  // can be compared with it bit for bit, including when out is not cleared first.
  const int tri = tri_of(norb);
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int j = 0; j < norb; ++j)
        for (int p = 0; p < np; ++p) {
          // Layout is spin, then component, then row, then point: with ns = 2, nc = 3, norb = 1
          // and np = 2, element (s = 1, c = 2, p = 1) sits at ((1*3 + 2)*1 + 0)*2 + 1 = 11.
          double& element = out[((s * nc + c) * norb + j) * np + p];
          // Reading the entry value first makes this accumulate into out rather than overwrite it,
          // which TwoCallsAddTwice depends on.
          double acc = element;
          for (int i = 0; i <= j; ++i) {
            // A pair counts at p only where the two rows' mask entries share a set bit. The skip
            // comes before the multiply so the NaN or Inf stored at a masked entry never enters
            // acc; multiplying it by a zero weight would still give NaN.
            if ((mask[i * np + p] & mask[j * np + p]) == 0) continue;
            // Only the upper triangle (i <= j) of D is read; packed_index gives the slot of (i, j)
            // within the spin's tri entries.
            acc = acc + D[s * tri + packed_index(i, j)] * comp.rows[c][i * np + p];
          }
          element = acc;
        }
  return out;
}

// Row sums mirror the column sums: element (s, c, i, p) adds D_s(i, j) * comp_c(j, p) over j >= i.
// An off-diagonal pair lands once in each kind of sum and the diagonal in both, so col + row is
// the full symmetric product with the diagonal counted twice.
std::vector<double> naive_density_row_sums(int ns, int nc, int norb, int np,
                                           const std::vector<double>& D, std::vector<double> out,
                                           const row_list& comp,
                                           const std::vector<int32_t>& mask) {
  const int tri = tri_of(norb);
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int i = 0; i < norb; ++i)
        for (int p = 0; p < np; ++p) {
          double& element = out[((s * nc + c) * norb + i) * np + p];
          double acc = element;
          // j runs upward from the diagonal, the same increasing order that the bit-exact
          // comparison relies on.
          for (int j = i; j < norb; ++j) {
            if ((mask[i * np + p] & mask[j * np + p]) == 0) continue;
            acc = acc + D[s * tri + packed_index(i, j)] * comp.rows[c][j * np + p];
          }
          element = acc;
        }
  return out;
}

// Three-factor product family; the two-factor kernels are the same with C absent (nC = 1 and no
// C factor in the grouping).  `lead` is vals (indexed by point) for the kernels that sum over
// points, coef (indexed by row) for the twins.
struct product_case {
  // Spin count, entry counts of factors A, B and C, then rows and points; every factor entry is an
  // norb × np array indexed i * np + p.
  int ns, nA, nB, nC, norb, np;
  // rows holds each entry's values; ptrs holds the row pointers the kernels take, so it must point
  // into this object's own rows.
  row_list A, B, C;
  // One value per (row, point) at index i * np + p; 0 means row i is not evaluated at p.
  std::vector<int32_t> mask;
  // vals is ns × np at s * np + p and feeds the row direction; coef is ns × norb at s * norb + i
  // and feeds the point direction.
  std::vector<double> vals, coef;
};

// Term of row i at point p, grouped as written: ((lead * C) * B) * A, or (lead * B) * A.
double product_term(const product_case& k, bool three, double lead, int a, int b, int c, int i,
                    int p) {
  const int e = i * k.np + p;
  double t = lead;
  // The grouping is fixed because floating-point products are not associative; the naive sums must
  // multiply in the same order as the kernels for a bitwise match.
  if (three) t = t * k.C.rows[c][e];
  t = t * k.B.rows[b][e];
  return t * k.A.rows[a][e];
}

// Index of result block (s, c, b, a), with a varying fastest and then b, c and s. For nC = 2 and
// nA = nB = 3, block (s = 1, c = 1, b = 0, a = 2) is ((1*2 + 1)*3 + 0)*3 + 2 = 29. The two-factor
// layout drops c.
int product_block(const product_case& k, bool three, int s, int a, int b, int c) {
  return three ? ((s * k.nC + c) * k.nB + b) * k.nA + a : (s * k.nB + b) * k.nA + a;
}

// Row direction: for each block and row i, adds over points p where row i is evaluated the term
// led by vals[s * np + p], in increasing p, onto the entry value at block * norb + i.
std::vector<double> naive_grid_to_orbital_product(const product_case& k, bool three,
                                                  std::vector<double> out) {
  // The two-factor layout has no C dimension, so the c loop runs once and product_block ignores c.
  const int nC = three ? k.nC : 1;
  for (int s = 0; s < k.ns; ++s)
    for (int c = 0; c < nC; ++c)
      for (int b = 0; b < k.nB; ++b)
        for (int a = 0; a < k.nA; ++a)
          for (int i = 0; i < k.norb; ++i) {
            double& element = out[product_block(k, three, s, a, b, c) * k.norb + i];
            double acc = element;
            for (int p = 0; p < k.np; ++p) {
              // Each term involves a single row, so only that row's own mask is tested, not a pair
              // of masks.
              if (k.mask[i * k.np + p] == 0) continue;
              acc = acc + product_term(k, three, k.vals[s * k.np + p], a, b, c, i, p);
            }
            element = acc;
          }
  return out;
}

// Point direction: for each block and point p, adds over rows i evaluated at p the term led by
// coef[s * norb + i], in increasing i, onto the entry value at block * np + p.
std::vector<double> naive_orbital_product_to_grid(const product_case& k, bool three,
                                                  std::vector<double> out) {
  const int nC = three ? k.nC : 1;
  for (int s = 0; s < k.ns; ++s)
    for (int c = 0; c < nC; ++c)
      for (int b = 0; b < k.nB; ++b)
        for (int a = 0; a < k.nA; ++a)
          for (int p = 0; p < k.np; ++p) {
            double& element = out[product_block(k, three, s, a, b, c) * k.np + p];
            double acc = element;
            for (int i = 0; i < k.norb; ++i) {
              if (k.mask[i * k.np + p] == 0) continue;
              acc = acc + product_term(k, three, k.coef[s * k.norb + i], a, b, c, i, p);
            }
            element = acc;
          }
  return out;
}

// Kernel calls in the same shape as the naive versions.  temp starts as a sentinel: the kernels
// need no initial content, and an entry of a masked (i, p) is neither read nor written, so there
// it must still hold the sentinel afterwards.
const double kTempSentinel = -1234.5;

// Checks the first norb * np slab of temp for the two-factor kernels and the first two slabs for
// the three-factor ones, entry by entry wherever the mask is 0.
void expect_masked_temp_untouched(const product_case& k, bool three,
                                  const std::vector<double>& temp) {
  for (int t = 0; t < (three ? 2 : 1); ++t)
    for (int e = 0; e < k.norb * k.np; ++e) {
      if (k.mask[e] == 0) {
        // Comparing bit patterns checks for the exact sentinel and tells it apart from anything
        // else written there.
        EXPECT_EQ(bits_of(temp[t * k.norb * k.np + e]), bits_of(kTempSentinel)) << t << " " << e;
      }
    }
}

// Calls the kernel that matches `three`, with a work area sized by force_kernel_work_bytes from
// norb, np and the total number of factor entries. It then checks that temp still holds the
// sentinel at masked entries.
std::vector<double> run_grid_to_orbital_product(const product_case& k, bool three,
                                                std::vector<double> out) {
  // Room for two norb * np slabs plus one extra entry, all set to the sentinel so that any entry
  // left untouched can be recognised.
  std::vector<double> temp(2 * k.norb * k.np + 1, kTempSentinel);
  if (three)
    grid_to_orbital_product3(k.ns, k.nA, k.nB, k.nC, k.norb, k.np, out.data(), k.vals.data(),
                             k.A.ptrs.data(), k.B.ptrs.data(), k.C.ptrs.data(), k.mask.data(),
                             temp.data(), lent_work(force_kernel_work_bytes(k.norb, k.np, k.nA + k.nB + k.nC)));
  else
    grid_to_orbital_product2(k.ns, k.nA, k.nB, k.norb, k.np, out.data(), k.vals.data(),
                             k.A.ptrs.data(), k.B.ptrs.data(), k.mask.data(), temp.data(),
                             lent_work(force_kernel_work_bytes(k.norb, k.np, k.nA + k.nB)));
  expect_masked_temp_untouched(k, three, temp);
  return out;
}

std::vector<double> run_orbital_product_to_grid(const product_case& k, bool three,
                                                std::vector<double> out) {
  // The point-direction kernels are called here with no work area.
  std::vector<double> temp(2 * k.norb * k.np + 1, kTempSentinel);
  if (three)
    orbital_product3_to_grid(k.ns, k.nA, k.nB, k.nC, k.norb, k.np, k.coef.data(), out.data(),
                             k.A.ptrs.data(), k.B.ptrs.data(), k.C.ptrs.data(), k.mask.data(),
                             temp.data());
  else
    orbital_product2_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, k.coef.data(), out.data(),
                             k.A.ptrs.data(), k.B.ptrs.data(), k.mask.data(), temp.data());
  expect_masked_temp_untouched(k, three, temp);
  return out;
}

// Row-direction result size: ns × nC × nB × nA blocks of norb values, where nC counts only for the
// three-factor kernels.
size_t row_result_size(const product_case& k, bool three) {
  return (size_t)k.ns * (three ? k.nC : 1) * k.nB * k.nA * k.norb;
}
// Point-direction result size: the same blocks, each holding np values.
size_t point_result_size(const product_case& k, bool three) {
  return (size_t)k.ns * (three ? k.nC : 1) * k.nB * k.nA * k.np;
}

// Random factors with NaN/Inf at every masked entry, and NaN grid values where no row is
// evaluated.
product_case random_product_case(std::mt19937_64& rng, int ns, int nA, int nB, int nC, int norb,
                                 int np) {
  product_case k;
  k.ns = ns, k.nA = nA, k.nB = nB, k.nC = nC, k.norb = norb, k.np = np;
  // One mask value per (row, point), drawn from rng.
  k.mask = random_mask(rng, norb * np, true);
  k.A = make_row_list(rng, nA, norb * np);
  k.B = make_row_list(rng, nB, norb * np);
  k.C = make_row_list(rng, nC, norb * np);
  // Masked entries get NaN in A, +Inf in B and -Inf in C. Any term that multiplied one of them
  // would leave its sum non-finite, and the all_finite checks would catch it.
  for (auto& r : k.A.rows) poison_masked(r, k.mask, kNaN);
  for (auto& r : k.B.rows) poison_masked(r, k.mask, kInf);
  for (auto& r : k.C.rows) poison_masked(r, k.mask, -kInf);
  k.vals = random_values(rng, ns * np);
  k.coef = random_values(rng, ns * norb);
  // At a point where no row is evaluated, vals is set to NaN for every spin. The row direction
  // must then never read vals there, and the naive sums skip it too.
  for (int p = 0; p < np; ++p) {
    bool any = false;
    for (int i = 0; i < norb; ++i) any = any || k.mask[i * np + p] != 0;
    if (!any)
      for (int s = 0; s < ns; ++s) k.vals[s * np + p] = kNaN;
  }
  return k;
}

// ---- density sums

TEST(DensitySums, NorbOneGivesTwiceTheDiagonalTogether) {
  // norb = 1: both sums reduce to D(0,0) * comp(0, p), e.g. 0.5 * 3 = 1.5 at p = 0. Point 1 is
  // cut, so it keeps 0 even though comp is NaN there.
  row_list comp = make_row_list({{3, kNaN, 5}});
  const std::vector<int32_t> mask = {1, 0, 1};
  const std::vector<double> D = {0.5};
  std::vector<double> col(3, 0.0), row(3, 0.0);
  density_column_sums(1, 1, 1, 3, D.data(), col.data(), comp.ptrs.data(), mask.data(),
                      lent_work(force_kernel_work_bytes(1, 3, 0)));
  density_row_sums(1, 1, 1, 3, D.data(), row.data(), comp.ptrs.data(), mask.data(),
                   lent_work(force_kernel_work_bytes(1, 3, 0)));
  EXPECT_EQ(col, (std::vector<double>{1.5, 0, 2.5}));
  EXPECT_EQ(row, col);
  // Adding the two sums counts the single diagonal entry twice: 1.5 + 1.5 = 2 * 0.5 * 3.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(col[p] + row[p], 2 * 0.5 * (p == 1 ? 0 : comp.rows[0][p]));
}

TEST(DensitySums, NorbTwoWorkedSums) {
  // Point 0: both rows evaluated; point 1: row 1 cut (and NaN there).
  const int norb = 2, np = 2;
  // Row 0 is {2, 3} and row 1 is {5, NaN} across points 0 and 1; the mask cuts row 1 at point 1.
  row_list phi = make_row_list({{2, 3, 5, kNaN}});
  const std::vector<int32_t> mask = {1, 1, 1, 0};
  const std::vector<double> D = {1, 10, 100};  // D(0,0), D(0,1), D(1,1)
  std::vector<double> col(norb * np, 0.0), row(norb * np, 0.0);
  density_column_sums(1, 1, norb, np, D.data(), col.data(), phi.ptrs.data(), mask.data(),
                      lent_work(force_kernel_work_bytes(norb, np, 0)));
  density_row_sums(1, 1, norb, np, D.data(), row.data(), phi.ptrs.data(), mask.data(),
                   lent_work(force_kernel_work_bytes(norb, np, 0)));
  // Column sums: row 0 D(0,0)phi(0); row 1 D(0,1)phi(0) + D(1,1)phi(1).
  EXPECT_EQ(col, (std::vector<double>{1 * 2, 1 * 3, 10 * 2 + 100 * 5, 0}));
  // Row sums: row 0 D(0,0)phi(0) + D(0,1)phi(1); row 1 D(1,1)phi(1).
  EXPECT_EQ(row, (std::vector<double>{1 * 2 + 10 * 5, 1 * 3, 100 * 5, 0}));
  // Together: the symmetric matrix with the diagonal counted twice.
  EXPECT_EQ(col[0] + row[0], 2 * 1 * 2 + 10 * 5);
  // 520 + 500 = 1020 = 10*2 + 2*100*5: the off-diagonal term once and the diagonal term twice.
  EXPECT_EQ(col[2] + row[2], 10 * 2 + 2 * 100 * 5);
}

TEST(DensitySums, LayoutOfSpinsAndComponents) {
  // norb = 1: result (s, c) is D_s * comp[c]; D_s = 10^(3s), comp[c] = c + 1.
  const int ns = 2, nc = 3, np = 2;
  row_list comp = make_row_list({{1, 1}, {2, 2}, {3, 3}});
  const std::vector<int32_t> mask(np, 1);
  // tri = 1 when norb = 1, so D holds one entry per spin. Result (s = 1, c = 2, p) sits at (1*3 +
  // 2)*2 + p = 10 + p and equals 1000 * 3.
  const std::vector<double> D = {1, 1000};
  std::vector<double> col(ns * nc * np, 0.0), row(ns * nc * np, 0.0);
  density_column_sums(ns, nc, 1, np, D.data(), col.data(), comp.ptrs.data(), mask.data(),
                      lent_work(force_kernel_work_bytes(1, np, 0)));
  density_row_sums(ns, nc, 1, np, D.data(), row.data(), comp.ptrs.data(), mask.data(),
                   lent_work(force_kernel_work_bytes(1, np, 0)));
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int p = 0; p < np; ++p) {
        EXPECT_EQ(col[(s * nc + c) * np + p], D[s] * (c + 1));
        EXPECT_EQ(row[(s * nc + c) * np + p], D[s] * (c + 1));
      }
}

// Covers 300 random shapes. Outputs start from random values so accumulation is checked along with
// the sums, and comp is NaN wherever the mask cuts it.
TEST(DensitySums, RandomCasesMatchNaiveSumsToTheBit) {
  std::mt19937_64 rng(606);
  std::uniform_int_distribution<int> pick_ns(1, 2), pick_nc(1, 3), pick_norb(1, 7),
      pick_np(1, 9);
  for (int trial = 0; trial < 300; ++trial) {
    const int ns = pick_ns(rng), nc = pick_nc(rng), norb = pick_norb(rng), np = pick_np(rng);
    row_list comp = make_row_list(rng, nc, norb * np);
    const std::vector<int32_t> mask = random_mask(rng, norb * np, true);
    for (auto& r : comp.rows) poison_masked(r, mask, kNaN);
    const std::vector<double> D = random_values(rng, ns * tri_of(norb));
    const std::vector<double> out0 = random_values(rng, ns * nc * norb * np);
    std::vector<double> col = out0, row = out0;
    density_column_sums(ns, nc, norb, np, D.data(), col.data(), comp.ptrs.data(), mask.data(),
                        lent_work(force_kernel_work_bytes(norb, np, 0)));
    density_row_sums(ns, nc, norb, np, D.data(), row.data(), comp.ptrs.data(), mask.data(),
                     lent_work(force_kernel_work_bytes(norb, np, 0)));
    EXPECT_EQ(first_bit_difference(
                  col, naive_density_column_sums(ns, nc, norb, np, D, out0, comp, mask)),
              -1)
        << "trial " << trial;
    EXPECT_EQ(first_bit_difference(
                  row, naive_density_row_sums(ns, nc, norb, np, D, out0, comp, mask)),
              -1)
        << "trial " << trial;
    EXPECT_TRUE(all_finite(col) && all_finite(row)) << "trial " << trial;
  }
}

// Row 2 is cut at every point, so its column and row sums must keep the entry value 7.0 exactly.
// The NaN written into row 2 must not spread to rows 0 and 1, whose pairs with row 2 are all
// skipped.
TEST(DensitySums, RowMaskedEverywhereReceivesNothing) {
  const int norb = 3, np = 4;
  std::mt19937_64 rng(3);
  row_list comp = make_row_list(rng, 1, norb * np);
  std::vector<int32_t> mask(norb * np, 1);
  for (int p = 0; p < np; ++p) mask[2 * np + p] = 0;
  poison_masked(comp.rows[0], mask, kNaN);
  const std::vector<double> D = random_values(rng, tri_of(norb));
  std::vector<double> col(norb * np, 7.0), row(norb * np, 7.0);
  density_column_sums(1, 1, norb, np, D.data(), col.data(), comp.ptrs.data(), mask.data(),
                      lent_work(force_kernel_work_bytes(norb, np, 0)));
  density_row_sums(1, 1, norb, np, D.data(), row.data(), comp.ptrs.data(), mask.data(),
                   lent_work(force_kernel_work_bytes(norb, np, 0)));
  for (int p = 0; p < np; ++p) {
    EXPECT_EQ(col[2 * np + p], 7.0);
    EXPECT_EQ(row[2 * np + p], 7.0);
  }
  EXPECT_TRUE(all_finite(col) && all_finite(row));
}

TEST(DensitySums, ColumnSumsContractedWithBEqualPairGridSums) {
  // pair_matrix_to_grid(D, A = comp, B = G)(p) forms, column by column, (sum_{i<=j} D(i,j)
  // comp(i,p)) * G(j,p) where row j is evaluated: with cleared results the column sum is exactly
  // the density column sum, so contracting it with G in increasing j gives the same bits.
  std::mt19937_64 rng(21);
  const int norb = 6, np = 8;
  row_list comp = make_row_list(rng, 1, norb * np);
  row_list G = make_row_list(rng, 1, norb * np);
  const std::vector<int32_t> mask = random_mask(rng, norb * np, true);
  poison_masked(comp.rows[0], mask, kNaN);
  poison_masked(G.rows[0], mask, kNaN);
  const std::vector<double> D = random_values(rng, tri_of(norb));
  // col and grid start cleared, so the recombined sum below starts from 0 just as grid did.
  std::vector<double> col(norb * np, 0.0), grid(np, 0.0), temp(np);
  density_column_sums(1, 1, norb, np, D.data(), col.data(), comp.ptrs.data(), mask.data(),
                      lent_work(force_kernel_work_bytes(norb, np, 0)));
  pair_matrix_to_grid(1, 1, 1, norb, np, D.data(), grid.data(), comp.ptrs.data(), G.ptrs.data(),
                      mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  for (int p = 0; p < np; ++p) {
    double acc = 0.0;
    // Contracts the column sums with G in increasing j over the rows evaluated at p, mirroring the
    // order given in the comment above.
    for (int j = 0; j < norb; ++j)
      if (mask[j * np + p] != 0) acc = acc + col[j * np + p] * G.rows[0][j * np + p];
    EXPECT_EQ(bits_of(acc), bits_of(grid[p])) << p;
  }
}

TEST(DensitySums, RowSumsAreAdjointToPairMatrixOfGridFactors) {
  // sum_{i,p} G(i,p) rowsum(i,p) == sum_{i<=j} D(i,j) sum_p G(i,p) comp(j,p), and the inner sum is
  // grid_to_pair_matrix with vals = 1, A = G, B = comp; likewise for the column sums with A and B
  // exchanged.  Up to rounding.
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int norb = 7, np = 11, tri = tri_of(norb);
  row_list comp, G;
  comp.rows.push_back(std::vector<double>(norb * np));
  G.rows.push_back(std::vector<double>(norb * np));
  for (double& x : comp.rows[0]) x = u(rng);
  for (double& x : G.rows[0]) x = u(rng);
  comp.ptrs.push_back(comp.rows[0].data());
  G.ptrs.push_back(G.rows[0].data());
  const std::vector<int32_t> mask = random_mask(rng, norb * np, true);
  std::vector<double> D(tri);
  for (double& x : D) x = u(rng);
  // With vals all 1, grid_to_pair_matrix reduces to the plain sum over p of A(i, p) * B(j, p).
  const std::vector<double> ones(np, 1.0);

  std::vector<double> col(norb * np, 0.0), row(norb * np, 0.0), temp(np);
  std::vector<double> pair_row(tri, 0.0), pair_col(tri, 0.0);
  density_column_sums(1, 1, norb, np, D.data(), col.data(), comp.ptrs.data(), mask.data(),
                      lent_work(force_kernel_work_bytes(norb, np, 0)));
  density_row_sums(1, 1, norb, np, D.data(), row.data(), comp.ptrs.data(), mask.data(),
                   lent_work(force_kernel_work_bytes(norb, np, 0)));
  grid_to_pair_matrix(1, 1, 1, norb, np, pair_row.data(), ones.data(), G.ptrs.data(),
                      comp.ptrs.data(), mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  grid_to_pair_matrix(1, 1, 1, norb, np, pair_col.data(), ones.data(), comp.ptrs.data(),
                      G.ptrs.data(), mask.data(), temp.data(), lent_work(pair_kernel_work_bytes(norb, np)));
  // The two sides add in different orders, so they are compared to within a tolerance rather than
  // bitwise.
  double lhs_row = 0, lhs_col = 0, rhs_row = 0, rhs_col = 0, scale = 0;
  for (int e = 0; e < norb * np; ++e) {
    lhs_row += G.rows[0][e] * row[e];
    lhs_col += G.rows[0][e] * col[e];
  }
  for (int e = 0; e < tri; ++e) {
    rhs_row += D[e] * pair_row[e];
    rhs_col += D[e] * pair_col[e];
  }
  // scale sums the magnitudes of every term on both sides. The tolerance is that times a few unit
  // roundoffs (1.2e-16 is just above half the double epsilon), times the number of additions in
  // the sums.
  for (int j = 0; j < norb; ++j)
    for (int i = 0; i <= j; ++i)
      for (int p = 0; p < np; ++p)
        scale += std::fabs(D[packed_index(i, j)]) *
                 (std::fabs(G.rows[0][i * np + p] * comp.rows[0][j * np + p]) +
                  std::fabs(G.rows[0][j * np + p] * comp.rows[0][i * np + p]));
  const double tolerance = 4.0 * (norb + np + tri) * 1.2e-16 * scale;
  EXPECT_NEAR(lhs_row, rhs_row, tolerance);
  EXPECT_NEAR(lhs_col, rhs_col, tolerance);
}

// ---- product kernels and their twins

TEST(ProductKernels, WorkedSums) {
  // Small integers: exact.  Row 0 evaluated at points 0 and 1, row 1 at point 1 only.
  product_case k;
  // Expected values, traced: the two-factor row 0 sums points 0 and 1, 1*7*2 + 10*11*3 = 344, and
  // row 1 sees only point 1, 10*13*5 = 650. The point direction gives 1*7*2 = 14 at point 0 and
  // 1*11*3 + 100*13*5 = 6533 at point 1.
  k.ns = 1, k.nA = 1, k.nB = 1, k.nC = 1, k.norb = 2, k.np = 2;
  k.A = make_row_list({{2, 3, kNaN, 5}});
  k.B = make_row_list({{7, 11, kNaN, 13}});
  k.C = make_row_list({{1, 2, kNaN, 3}});
  k.mask = {1, 1, 0, 1};
  k.vals = {1, 10};
  k.coef = {1, 100};
  EXPECT_EQ(run_grid_to_orbital_product(k, false, {0, 0}),
            (std::vector<double>{1 * 7 * 2 + 10 * 11 * 3, 10 * 13 * 5}));
  EXPECT_EQ(run_grid_to_orbital_product(k, true, {0, 0}),
            (std::vector<double>{1 * 1 * 7 * 2 + 10 * 2 * 11 * 3, 10 * 3 * 13 * 5}));
  EXPECT_EQ(run_orbital_product_to_grid(k, false, {0, 0}),
            (std::vector<double>{1 * 7 * 2, 1 * 11 * 3 + 100 * 13 * 5}));
  EXPECT_EQ(run_orbital_product_to_grid(k, true, {0, 0}),
            (std::vector<double>{1 * 1 * 7 * 2, 1 * 2 * 11 * 3 + 100 * 3 * 13 * 5}));
}

TEST(ProductKernels, OutputLayoutOfSpinsAndFactorEntries) {
  // norb = 1, np = 1, all factors constant: A entry a = 2^a, B entry b = 2^(4b), C entry c =
  // 2^(16c), spin s lead = 2^(64s); each result is a distinct power of two naming its place.
  struct shape { int ns, nA, nB, nC; };
  const shape shapes[] = {{1, 3, 3, 1}, {2, 3, 3, 1}, {2, 2, 1, 3}, {2, 1, 3, 2}, {1, 1, 1, 1}};
  for (const shape& sh : shapes) {
    product_case k;
    k.ns = sh.ns, k.nA = sh.nA, k.nB = sh.nB, k.nC = sh.nC, k.norb = 1, k.np = 1;
    std::vector<std::vector<double>> a, b, c;
    // Each index gets its own exponent range: a ≤ 2, 4b ≤ 8 and 16c ≤ 32, all below the next
    // range, so 64s + 16c + 4b + a is unique and products of powers of two are exact.
    for (int e = 0; e < sh.nA; ++e) a.push_back({std::ldexp(1.0, e)});
    for (int e = 0; e < sh.nB; ++e) b.push_back({std::ldexp(1.0, 4 * e)});
    for (int e = 0; e < sh.nC; ++e) c.push_back({std::ldexp(1.0, 16 * e)});
    k.A = make_row_list(a), k.B = make_row_list(b), k.C = make_row_list(c);
    k.mask = {1};
    for (int s = 0; s < sh.ns; ++s) {
      k.vals.push_back(std::ldexp(1.0, 64 * s));
      k.coef.push_back(std::ldexp(1.0, 64 * s));
    }
    for (int three = 0; three < 2; ++three) {
      // With norb = np = 1 each result has one term, lead * C * B * A, added onto a cleared
      // output.
      const std::vector<double> rows =
          run_grid_to_orbital_product(k, three, std::vector<double>(row_result_size(k, three)));
      const std::vector<double> grid =
          run_orbital_product_to_grid(k, three, std::vector<double>(point_result_size(k, three)));
      for (int s = 0; s < sh.ns; ++s)
        for (int cc = 0; cc < (three ? sh.nC : 1); ++cc)
          for (int bb = 0; bb < sh.nB; ++bb)
            for (int aa = 0; aa < sh.nA; ++aa) {
              const int place = product_block(k, three, s, aa, bb, cc);
              const double v = std::ldexp(1.0, 64 * s + (three ? 16 * cc : 0) + 4 * bb + aa);
              // A layout mistake puts some other power of two at this place; the message prints
              // three, s, c, b and a.
              EXPECT_EQ(rows[place], v) << three << s << cc << bb << aa;
              EXPECT_EQ(grid[place], v) << three << s << cc << bb << aa;
            }
    }
  }
  // Within a spin, with nA = nB = 3 and nC = 1, entry (b, a) is result 3b + a: covered above by
  // the shape {1, 3, 3, 1}, whose place is (b*3 + a).
}

TEST(ProductKernels, RandomCasesMatchNaiveSumsToTheBit) {
  std::mt19937_64 rng(1717);
  std::uniform_int_distribution<int> pick_ns(1, 2), pick_n(1, 3), pick_norb(1, 6), pick_np(1, 8);
  for (int trial = 0; trial < 300; ++trial) {
    // Each trial draws a fresh shape with every count at least 1.
    product_case k = random_product_case(rng, pick_ns(rng), pick_n(rng), pick_n(rng), pick_n(rng),
                                         pick_norb(rng), pick_np(rng));
    for (int three = 0; three < 2; ++three) {
      // Random starting outputs make the test check that the kernels add onto existing values, not
      // just that they compute the sums.
      const std::vector<double> rows0 = random_values(rng, row_result_size(k, three));
      const std::vector<double> grid0 = random_values(rng, point_result_size(k, three));
      const std::vector<double> rows = run_grid_to_orbital_product(k, three, rows0);
      const std::vector<double> grid = run_orbital_product_to_grid(k, three, grid0);
      EXPECT_EQ(first_bit_difference(rows, naive_grid_to_orbital_product(k, three, rows0)), -1)
          << "trial " << trial << " three " << three;
      EXPECT_EQ(first_bit_difference(grid, naive_orbital_product_to_grid(k, three, grid0)), -1)
          << "trial " << trial << " three " << three;
      EXPECT_TRUE(all_finite(rows) && all_finite(grid)) << "trial " << trial;
    }
  }
}

TEST(ProductKernels, RowMaskedEverywhereAddsNothing) {
  std::mt19937_64 rng(44);
  product_case k = random_product_case(rng, 2, 2, 2, 2, 3, 5);
  // Row 1 is cut at every point and re-poisoned with NaN in every factor. Its coefficients are NaN
  // and Inf too, so any term of row 1 that leaked would make a result non-finite.
  for (int p = 0; p < k.np; ++p) k.mask[1 * k.np + p] = 0;
  for (auto* list : {&k.A, &k.B, &k.C})
    for (auto& r : list->rows) poison_masked(r, k.mask, kNaN);
  k.coef[1] = kNaN;           // row 1 of spin 0
  k.coef[k.norb + 1] = kInf;  // row 1 of spin 1
  for (int three = 0; three < 2; ++three) {
    const std::vector<double> rows =
        run_grid_to_orbital_product(k, three, std::vector<double>(row_result_size(k, three), 5.0));
    // rows.size() / norb is the number of blocks; place * norb + 1 is row 1 within each block,
    // which must keep its entry value 5.0.
    for (size_t place = 0; place < rows.size() / k.norb; ++place)
      EXPECT_EQ(rows[place * k.norb + 1], 5.0);
    EXPECT_TRUE(all_finite(rows));

    // The twins with row 1 present give the same bits as with its coefficient zeroed and its
    // mask cut, i.e. as if it were absent: its terms never reach a point.
    const std::vector<double> grid =
        run_orbital_product_to_grid(k, three, std::vector<double>(point_result_size(k, three)));
    EXPECT_TRUE(all_finite(grid));
    // Only the shape of this case matters: norb = 2 and the same factor counts. Its coef, factor
    // rows and mask are overwritten below with rows 0 and 2 of k.
    product_case without = random_product_case(rng, 2, 2, 2, 2, 2, 5);
    for (int s = 0; s < k.ns; ++s)
      for (int i = 0, r = 0; i < k.norb; ++i) {
        if (i == 1) continue;
        // r counts the kept rows, so k's row 0 becomes row 0 and k's row 2 becomes row 1 of
        // without.
        without.coef[s * 2 + r++] = k.coef[s * k.norb + i];
      }
    auto drop_row1 = [&](const row_list& from, row_list& to) {
      for (size_t e = 0; e < from.rows.size(); ++e) {
        std::vector<double>& dst = to.rows[e];
        // Copies row 0 (the first np values) as it is, then row 2 (values 2np to 3np of k) into
        // the second np values of dst.
        std::copy(from.rows[e].begin(), from.rows[e].begin() + k.np, dst.begin());
        std::copy(from.rows[e].begin() + 2 * k.np, from.rows[e].end(), dst.begin() + k.np);
      }
    };
    drop_row1(k.A, without.A);
    drop_row1(k.B, without.B);
    drop_row1(k.C, without.C);
    // The whole 2 × np mask of without is replaced, so none of its random mask survives.
    for (int p = 0; p < k.np; ++p) {
      without.mask[p] = k.mask[p];
      without.mask[k.np + p] = k.mask[2 * k.np + p];
    }
    EXPECT_EQ(first_bit_difference(
                  grid, run_orbital_product_to_grid(
                            without, three, std::vector<double>(point_result_size(k, three)))),
              -1);
  }
}

TEST(ForceKernels, CountsOfZeroOrLessLeaveOutputUnchanged) {
  struct counts { int ns, nA, nB, nC, norb, np; };
  // Each case makes exactly one count zero or negative.
  const counts cases[] = {{0, 1, 1, 1, 2, 3},  {1, 0, 1, 1, 2, 3}, {1, 1, 0, 1, 2, 3},
                          {1, 1, 1, 0, 2, 3},  {1, 1, 1, 1, 0, 3}, {1, 1, 1, 1, 2, 0},
                          {-1, 1, 1, 1, 2, 3}, {1, 1, 1, -1, 2, 3}, {1, 1, 1, 1, -2, 3},
                          {1, 1, 1, 1, 2, -3}};
  for (const counts& k : cases) {
    // The output holds NaN and both signed zeros, so the bitwise comparison also catches a write
    // that would leave the same value, such as adding 0 to -0.0.
    std::vector<double> out = {1.0, -2.0, kNaN, 0.0, -0.0, 5.0};
    const std::vector<double> before = out;
    // A case whose only non-positive count is nC gives the two-factor kernels valid counts.
    // Calling them with null inputs would then do real work, so they are skipped.
    if (k.nC > 0) {  // nC plays no part in the two-factor kernels
      // Every input pointer is null, so the output can stay bit-identical only if the kernel
      // returns before reading anything.
      grid_to_orbital_product2(k.ns, k.nA, k.nB, k.norb, k.np, out.data(), nullptr, nullptr,
                               nullptr, nullptr, nullptr,
                               lent_work(force_kernel_work_bytes(k.norb, k.np, k.nA + k.nB)));
      orbital_product2_to_grid(k.ns, k.nA, k.nB, k.norb, k.np, nullptr, out.data(), nullptr,
                               nullptr, nullptr, nullptr);
    }
    grid_to_orbital_product3(k.ns, k.nA, k.nB, k.nC, k.norb, k.np, out.data(), nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr,
                             lent_work(force_kernel_work_bytes(k.norb, k.np, k.nA + k.nB + k.nC)));
    orbital_product3_to_grid(k.ns, k.nA, k.nB, k.nC, k.norb, k.np, nullptr, out.data(), nullptr,
                             nullptr, nullptr, nullptr, nullptr);
    // The density sums take nc = nA and no nB or nC, so they are called only when one of their own
    // counts is non-positive.
    if (k.ns <= 0 || k.nA <= 0 || k.norb <= 0 || k.np <= 0) {  // density sums: nc = nA
      density_column_sums(k.ns, k.nA, k.norb, k.np, nullptr, out.data(), nullptr, nullptr,
                          lent_work(force_kernel_work_bytes(k.norb, k.np, 0)));
      density_row_sums(k.ns, k.nA, k.norb, k.np, nullptr, out.data(), nullptr, nullptr,
                       lent_work(force_kernel_work_bytes(k.norb, k.np, 0)));
    }
    EXPECT_EQ(first_bit_difference(out, before), -1)
        << k.ns << k.nA << k.nB << k.nC << k.norb << k.np;
  }
}

TEST(ForceKernels, TwoCallsAddTwice) {
  std::mt19937_64 rng(55);
  product_case k = random_product_case(rng, 2, 2, 2, 2, 4, 6);
  for (int three = 0; three < 2; ++three) {
    std::vector<double> rows(row_result_size(k, three), 0.0),
        grid(point_result_size(k, three), 0.0);
    std::vector<double> rows_naive = rows, grid_naive = grid;
    // Two calls on the same output, by both the kernel and the naive version, must agree bit for
    // bit: each call adds onto what the previous one left.
    for (int n = 0; n < 2; ++n) {
      rows = run_grid_to_orbital_product(k, three, rows);
      grid = run_orbital_product_to_grid(k, three, grid);
      rows_naive = naive_grid_to_orbital_product(k, three, rows_naive);
      grid_naive = naive_orbital_product_to_grid(k, three, grid_naive);
    }
    EXPECT_EQ(first_bit_difference(rows, rows_naive), -1);
    EXPECT_EQ(first_bit_difference(grid, grid_naive), -1);
  }

  const std::vector<double> D = random_values(rng, k.ns * tri_of(k.norb));
  // The density sums reuse A as the components (nc = nA) along with its mask, so A's NaN at masked
  // entries is exercised here as well.
  std::vector<double> col(k.ns * k.nA * k.norb * k.np, 0.0), row = col;
  std::vector<double> col_naive = col, row_naive = row;
  for (int n = 0; n < 2; ++n) {
    density_column_sums(k.ns, k.nA, k.norb, k.np, D.data(), col.data(), k.A.ptrs.data(),
                        k.mask.data(), lent_work(force_kernel_work_bytes(k.norb, k.np, 0)));
    density_row_sums(k.ns, k.nA, k.norb, k.np, D.data(), row.data(), k.A.ptrs.data(),
                     k.mask.data(), lent_work(force_kernel_work_bytes(k.norb, k.np, 0)));
    col_naive = naive_density_column_sums(k.ns, k.nA, k.norb, k.np, D, col_naive, k.A, k.mask);
    row_naive = naive_density_row_sums(k.ns, k.nA, k.norb, k.np, D, row_naive, k.A, k.mask);
  }
  EXPECT_EQ(first_bit_difference(col, col_naive), -1);
  EXPECT_EQ(first_bit_difference(row, row_naive), -1);
}

TEST(ProductKernels, UnitFactorsReduceToTheSimplerKernelsToTheBit) {
  // Multiplying by 1.0 is exact, so with B = 1 the two-factor kernels are the vector kernels
  // (nc = nA) and with C = 1 the three-factor kernels are the two-factor ones, bit for bit; and
  // the diagonal of grid_to_pair_matrix is the two-factor row sum.
  std::mt19937_64 rng(66);
  for (int trial = 0; trial < 20; ++trial) {
    // nC = 1 here, so replacing C by a single row of ones below keeps the three-factor shape
    // valid.
    product_case k = random_product_case(rng, 2, 3, 2, 1, 5, 7);
    const std::vector<double> ones(k.norb * k.np, 1.0);
    // A fresh case with nB = 1, given k's A, mask, vals and coef and a B of ones, so its
    // two-factor kernels compute (lead * 1) * A, the same bits as the vector kernels.
    product_case unit_b = random_product_case(rng, 2, 3, 1, 1, 5, 7);
    unit_b.A = make_row_list(k.A.rows);
    unit_b.B = make_row_list({ones});
    unit_b.mask = k.mask, unit_b.vals = k.vals, unit_b.coef = k.coef;

    std::vector<double> vec_rows(k.ns * k.nA * k.norb, 0.0), vec_grid(k.ns * k.nA * k.np, 0.0);
    grid_to_orbital_vector(k.ns, k.nA, k.norb, k.np, vec_rows.data(), k.vals.data(),
                           k.A.ptrs.data(), k.mask.data());
    orbital_vector_to_grid(k.ns, k.nA, k.norb, k.np, k.coef.data(), vec_grid.data(),
                           k.A.ptrs.data(), k.mask.data());
    EXPECT_EQ(first_bit_difference(
                  vec_rows, run_grid_to_orbital_product(unit_b, false, std::vector<double>(
                                                                           vec_rows.size()))),
              -1);
    EXPECT_EQ(first_bit_difference(
                  vec_grid, run_orbital_product_to_grid(unit_b, false, std::vector<double>(
                                                                           vec_grid.size()))),
              -1);

    product_case unit_c = k;  // rebuild the pointer lists of the copy
    unit_c.A = make_row_list(k.A.rows), unit_c.B = make_row_list(k.B.rows);
    unit_c.C = make_row_list({ones});
    // (lead * 1) * B * A in the three-factor grouping gives the same bits as (lead * B) * A, and
    // the block layouts coincide because nC = 1.
    EXPECT_EQ(first_bit_difference(
                  run_grid_to_orbital_product(k, false, std::vector<double>(row_result_size(k, 0))),
                  run_grid_to_orbital_product(unit_c, true,
                                              std::vector<double>(row_result_size(unit_c, 1)))),
              -1);
    EXPECT_EQ(
        first_bit_difference(
            run_orbital_product_to_grid(k, false, std::vector<double>(point_result_size(k, 0))),
            run_orbital_product_to_grid(unit_c, true,
                                        std::vector<double>(point_result_size(unit_c, 1)))),
        -1);

    // Diagonal (j, j) of grid_to_pair_matrix: sum_p (vals * B(j,p)) * A(j,p) where row j is
    // evaluated (mask & mask == mask), the two-factor row sum of row j.
    const int tri = tri_of(k.norb);
    // One packed triangle per block, with blocks ordered as in the two-factor layout, as the
    // indexing below assumes.
    std::vector<double> packed(k.ns * k.nB * k.nA * tri, 0.0), temp(k.np);
    grid_to_pair_matrix(k.ns, k.nA, k.nB, k.norb, k.np, packed.data(), k.vals.data(),
                        k.A.ptrs.data(), k.B.ptrs.data(), k.mask.data(), temp.data(),
                        lent_work(pair_kernel_work_bytes(k.norb, k.np)));
    const std::vector<double> rows =
        run_grid_to_orbital_product(k, false, std::vector<double>(row_result_size(k, 0)));
    for (int block = 0; block < k.ns * k.nB * k.nA; ++block)
      for (int j = 0; j < k.norb; ++j)
        EXPECT_EQ(bits_of(packed[block * tri + packed_index(j, j)]),
                  bits_of(rows[block * k.norb + j]))
            << block << " " << j;
  }
}

TEST(ProductKernels, PointAndRowDirectionsAreAdjoint) {
  // sum_p f(p) * twin(coef)(p) == sum_i coef(i) * rowsum(f)(i) for every result, up to rounding.
  std::mt19937_64 rng(88);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  product_case k;
  k.ns = 2, k.nA = 2, k.nB = 2, k.nC = 2, k.norb = 7, k.np = 12;
  // Factors are uniform in [-1, 1] with no poisoning, so every term is finite and the scale below
  // bounds the sums. Pointers are taken only after all entries of a list have been pushed.
  for (auto* list : {&k.A, &k.B, &k.C}) {
    for (int e = 0; e < 2; ++e) {
      std::vector<double> r(k.norb * k.np);
      for (double& x : r) x = u(rng);
      list->rows.push_back(r);
    }
    for (const auto& r : list->rows) list->ptrs.push_back(r.data());
  }
  k.mask = random_mask(rng, k.norb * k.np, false);
  k.vals.resize(k.ns * k.np);
  k.coef.resize(k.ns * k.norb);
  for (double& x : k.vals) x = u(rng);
  for (double& x : k.coef) x = u(rng);
  for (int three = 0; three < 2; ++three) {
    const std::vector<double> rows =
        run_grid_to_orbital_product(k, three, std::vector<double>(row_result_size(k, three)));
    const std::vector<double> grid =
        run_orbital_product_to_grid(k, three, std::vector<double>(point_result_size(k, three)));
    for (int s = 0; s < k.ns; ++s)
      for (int c = 0; c < (three ? k.nC : 1); ++c)
        for (int b = 0; b < k.nB; ++b)
          for (int a = 0; a < k.nA; ++a) {
            const int place = product_block(k, three, s, a, b, c);
            double lhs = 0, rhs = 0, scale = 0;
            // lhs contracts the point-direction result with vals and rhs contracts the
            // row-direction result with coef. Both come to the sum of vals * coef * factors over
            // evaluated (i, p), added in different orders.
            for (int p = 0; p < k.np; ++p) lhs += k.vals[s * k.np + p] * grid[place * k.np + p];
            for (int i = 0; i < k.norb; ++i)
              rhs += k.coef[s * k.norb + i] * rows[place * k.norb + i];
            // scale sums the magnitudes of every term, masked ones included, which overestimates
            // the rounding bound and so widens the tolerance only harmlessly.
            for (int i = 0; i < k.norb; ++i)
              for (int p = 0; p < k.np; ++p)
                scale += std::fabs(k.vals[s * k.np + p] *
                                   product_term(k, three, k.coef[s * k.norb + i], a, b, c, i, p));
            EXPECT_NEAR(lhs, rhs, 8.0 * (k.norb + k.np) * 1.2e-16 * scale) << three << place;
          }
  }
}

}  // namespace
