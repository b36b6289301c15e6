// Fast block kernels against their literal reference versions, bit for bit, at every
// instruction-set level this processor supports, on many random cases: masks with holes, rows and
// points masked throughout, two-bit masks, negative zeros, subnormal, tiny and huge values,
// non-finite values beyond the cut-off (which must never leak in) and within it, outputs that
// start as -0.0, one and two spins, every factor-list length the plug-ins use, and block shapes
// from one row or point to several register tiles with cut edges.
//
// A NaN result must be NaN in both: which NaN payload a sum of several NaN terms carries depends
// on the operand order the compiler picks for a commutative add, which no source order fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "force_kernels.h"
#include "kernel_isa.h"
#include "kernel_test_data.h"
#include "lent_work.h"
#include "pair_kernels.h"
#include "reference_kernels.h"
#include "vector_kernels.h"

using namespace kernel_test;

namespace {

int tri_of(int norb) { return norb * (norb + 1) / 2; }

// Index of the first element that differs in its bits (a NaN matches any NaN), or -1.
long first_difference(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return 0;
  for (size_t k = 0; k < x.size(); ++k) {
    if (std::isnan(x[k]) && std::isnan(y[k])) continue;
    if (bits_of(x[k]) != bits_of(y[k])) return (long)k;
  }
  return -1;
}

// The levels this processor runs, lowest first.
std::vector<int> levels() {
  std::vector<int> v;
  for (int level = KERNEL_ISA_PORTABLE; level <= kernel_isa_supported(); ++level) v.push_back(level);
  return v;
}

const char* level_name(int level) {
  return level == KERNEL_ISA_AVX512 ? "avx512"
         : level == KERNEL_ISA_AVX2 ? "avx2"
         : level == KERNEL_ISA_SSE2 ? "sse2"
                                    : "portable";
}

// ---- random cases ----

enum mask_kind { MASK_REGIONS, MASK_RANDOM, MASK_FULL, MASK_SPARSE, MASK_TWO_BIT, MASK_KINDS };
enum value_kind { VALUES_PLAIN, VALUES_SPECIAL, VALUES_NONFINITE, VALUE_KINDS };
enum start_kind { START_RANDOM, START_ZERO, START_NEGATIVE_ZEROS, START_KINDS };

struct kernel_case {
  int ns = 1, n1 = 1, n2 = 1, n3 = 1, norb = 1, np = 1;
  mask_kind masks = MASK_REGIONS;
  value_kind values = VALUES_PLAIN;
  start_kind start = START_RANDOM;
  std::vector<int32_t> mask;
  row_list L1, L2, L3;  // factor lists (A, B, C or the component list)
  std::vector<double> D, vals, coef;
  std::mt19937_64 rng;  // for the outputs' starting values

  std::string label() const {
    return "ns=" + std::to_string(ns) + " n=" + std::to_string(n1) + "," + std::to_string(n2) + "," +
           std::to_string(n3) + " norb=" + std::to_string(norb) + " np=" + std::to_string(np) +
           " masks=" + std::to_string(masks) + " values=" + std::to_string(values) +
           " start=" + std::to_string(start);
  }
};

// A value for an evaluated entry: mostly spread over many binades, with the special kinds mixed
// in: signed zeros, subnormals, values whose products underflow or overflow.
double case_value(std::mt19937_64& rng, value_kind kind) {
  if (kind != VALUES_PLAIN && std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
    static const double special[] = {0.0,    -0.0,    4.9e-324, -4.9e-324, 2.2e-308, -1e-160,
                                     1e-160, -1e-200, 1e-200,   1e200,     -1e200,   1.0,
                                     -1.0,   0.5,     -0.5};
    const int n = sizeof special / sizeof special[0];
    return special[std::uniform_int_distribution<int>(0, n - 1)(rng)];
  }
  return spread_value(rng);
}

double poison(std::mt19937_64& rng) {
  static const double p[] = {kNaN, kInf, -kInf, -kNaN};
  return p[std::uniform_int_distribution<int>(0, 3)(rng)];
}

std::vector<int32_t> case_mask(std::mt19937_64& rng, mask_kind kind, int norb, int np) {
  std::vector<int32_t> m(norb * np, 0);
  std::uniform_int_distribution<int> point(0, np);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < norb; ++i) {
    int32_t* row = m.data() + i * np;
    switch (kind) {
      case MASK_REGIONS: {
        // One evaluated stretch with a few holes; some rows masked or evaluated throughout.
        const double r = u(rng);
        if (r < 0.1) break;
        int lo = point(rng), hi = point(rng);
        if (lo > hi) std::swap(lo, hi);
        if (r > 0.85) lo = 0, hi = np;
        for (int p = lo; p < hi; ++p) row[p] = 1;
        for (int h = 0; h < 3; ++h)
          if (np > 0 && u(rng) < 0.5) row[std::uniform_int_distribution<int>(0, np - 1)(rng)] = 0;
        break;
      }
      case MASK_RANDOM:
        for (int p = 0; p < np; ++p) row[p] = u(rng) < 0.5;
        break;
      case MASK_FULL:
        for (int p = 0; p < np; ++p) row[p] = 1;
        break;
      case MASK_SPARSE:
        for (int p = 0; p < np; ++p) row[p] = u(rng) < 0.08;
        break;
      default:  // two-bit entries: 1 and 2 are both evaluated, but 1 & 2 = 0 for a pair
        for (int p = 0; p < np; ++p) row[p] = std::uniform_int_distribution<int>(0, 3)(rng);
        break;
    }
  }
  // A point that no row reaches, now and then.
  if (np > 1 && u(rng) < 0.5) {
    const int p = std::uniform_int_distribution<int>(0, np - 1)(rng);
    for (int i = 0; i < norb; ++i) m[i * np + p] = 0;
  }
  return m;
}

// Row matrices with case values where evaluated and poison beyond the cut-off; with
// VALUES_NONFINITE a few evaluated entries are non-finite too.
row_list case_rows(std::mt19937_64& rng, const kernel_case& k, int count) {
  row_list list;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int c = 0; c < count; ++c) {
    std::vector<double> r(k.norb * k.np);
    for (int e = 0; e < k.norb * k.np; ++e) {
      if (k.mask[e] == 0)
        r[e] = poison(rng);
      else if (k.values == VALUES_NONFINITE && u(rng) < 0.01)
        r[e] = poison(rng);
      else
        r[e] = case_value(rng, k.values);
    }
    list.rows.push_back(r);
  }
  for (const auto& r : list.rows) list.ptrs.push_back(r.data());
  return list;
}

std::vector<double> case_numbers(std::mt19937_64& rng, const kernel_case& k, size_t n) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = (k.values == VALUES_NONFINITE && u(rng) < 0.02) ? poison(rng) : case_value(rng, k.values);
  return x;
}

kernel_case make_case(uint64_t seed, int largest_norb, int largest_np, int fixed_np = 0) {
  kernel_case k;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> pick_norb(1, largest_norb), pick_np(1, largest_np), list(1, 3),
      spins(1, 2);
  k.ns = spins(rng);
  k.n1 = list(rng), k.n2 = list(rng), k.n3 = list(rng);
  k.norb = pick_norb(rng);
  k.np = pick_np(rng);
  if (fixed_np > 0) k.np = fixed_np;
  k.masks = (mask_kind)std::uniform_int_distribution<int>(0, MASK_KINDS - 1)(rng);
  k.values = (value_kind)std::uniform_int_distribution<int>(0, VALUE_KINDS - 1)(rng);
  k.start = (start_kind)std::uniform_int_distribution<int>(0, START_KINDS - 1)(rng);
  k.mask = case_mask(rng, k.masks, k.norb, k.np);
  k.L1 = case_rows(rng, k, k.n1);
  k.L2 = case_rows(rng, k, k.n2);
  k.L3 = case_rows(rng, k, k.n3);
  k.D = case_numbers(rng, k, (size_t)k.ns * tri_of(k.norb));
  k.vals = case_numbers(rng, k, (size_t)k.ns * k.np);
  k.coef = case_numbers(rng, k, (size_t)k.ns * k.norb);
  // Grid values at points beyond every row's cut-off are never multiplied.
  for (int p = 0; p < k.np; ++p) {
    bool any = false;
    for (int i = 0; i < k.norb; ++i) any = any || k.mask[i * k.np + p] != 0;
    if (!any)
      for (int s = 0; s < k.ns; ++s) k.vals[s * k.np + p] = poison(rng);
  }
  k.rng.seed(seed ^ 0x5eedu);
  return k;
}

// Starting values of an output.
std::vector<double> start_values(kernel_case& k, size_t n) {
  std::vector<double> out(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double& x : out) {
    switch (k.start) {
      case START_ZERO:
        x = 0.0;
        break;
      case START_NEGATIVE_ZEROS:
        x = u(k.rng) < 0.3 ? -0.0 : spread_value(k.rng);
        break;
      default:
        x = spread_value(k.rng);
        break;
    }
  }
  return out;
}

// Cases: many small ones (single rows and points, every shape below a register tile) and some
// that span several tiles in every direction with cut edges; among those, point counts of 128 and
// 256, whose row strides the kernels treat apart (cache sets).
std::vector<kernel_case> cases(int count, uint64_t seed) {
  std::vector<kernel_case> v;
  for (int c = 0; c < count; ++c) {
    const bool large = c % 5 == 4;
    const int fixed_np = c % 20 == 9 ? 128 : c % 20 == 19 ? 256 : 0;
    v.push_back(make_case(seed + c, large ? 75 : 20, large ? 150 : 40, fixed_np));
  }
  return v;
}

// ---- vector kernels (component list L1) ----

TEST(FastKernels, OrbitalVectorToGridMatchesReference) {
  for (kernel_case& k : cases(300, 3000)) {
    const std::vector<double> start = start_values(k, (size_t)k.ns * k.n1 * k.np);
    std::vector<double> expected = start;
    orbital_vector_to_grid_reference(k.ns, k.n1, k.norb, k.np, k.coef.data(), expected.data(), k.L1.ptrs.data(),
                                     k.mask.data());
    for (int level : levels()) {
      std::vector<double> got = start;
      vector_kernels_at(level)->orbital_vector_to_grid(k.ns, k.n1, k.norb, k.np, k.coef.data(), got.data(),
                                                       k.L1.ptrs.data(), k.mask.data());
      ASSERT_EQ(first_difference(got, expected), -1) << level_name(level) << " " << k.label();
    }
  }
}

TEST(FastKernels, GridToOrbitalVectorMatchesReference) {
  for (kernel_case& k : cases(300, 4000)) {
    const std::vector<double> start = start_values(k, (size_t)k.ns * k.n1 * k.norb);
    std::vector<double> expected = start;
    grid_to_orbital_vector_reference(k.ns, k.n1, k.norb, k.np, expected.data(), k.vals.data(), k.L1.ptrs.data(),
                                     k.mask.data());
    for (int level : levels()) {
      std::vector<double> got = start;
      vector_kernels_at(level)->grid_to_orbital_vector(k.ns, k.n1, k.norb, k.np, got.data(), k.vals.data(),
                                                       k.L1.ptrs.data(), k.mask.data());
      ASSERT_EQ(first_difference(got, expected), -1) << level_name(level) << " " << k.label();
    }
  }
}

// Component lists longer than the random cases give (4 to 9 entries, rows reused), so that the
// vector kernels' passes over several components at once meet every pass length and a remainder.
TEST(FastKernels, VectorKernelsMatchReferenceOnLongComponentLists) {
  int n = 0;
  for (kernel_case& k : cases(40, 700)) {
    const int32_t nc = 4 + (n++ % 6);
    std::vector<const double*> comp;
    for (int32_t c = 0; c < nc; ++c) comp.push_back(k.L1.ptrs[(size_t)c % k.L1.ptrs.size()]);
    const std::vector<double> to_grid_start = start_values(k, (size_t)k.ns * nc * k.np);
    std::vector<double> to_grid = to_grid_start;
    orbital_vector_to_grid_reference(k.ns, nc, k.norb, k.np, k.coef.data(), to_grid.data(), comp.data(),
                                     k.mask.data());
    const std::vector<double> to_vector_start = start_values(k, (size_t)k.ns * nc * k.norb);
    std::vector<double> to_vector = to_vector_start;
    grid_to_orbital_vector_reference(k.ns, nc, k.norb, k.np, to_vector.data(), k.vals.data(), comp.data(),
                                     k.mask.data());
    for (int level : levels()) {
      std::vector<double> got = to_grid_start;
      vector_kernels_at(level)->orbital_vector_to_grid(k.ns, nc, k.norb, k.np, k.coef.data(), got.data(), comp.data(),
                                                       k.mask.data());
      ASSERT_EQ(first_difference(got, to_grid), -1) << level_name(level) << " nc " << nc << " " << k.label();
      got = to_vector_start;
      vector_kernels_at(level)->grid_to_orbital_vector(k.ns, nc, k.norb, k.np, got.data(), k.vals.data(), comp.data(),
                                                       k.mask.data());
      ASSERT_EQ(first_difference(got, to_vector), -1) << level_name(level) << " nc " << nc << " " << k.label();
    }
  }
}

// ---- force kernels: density sums (component list L1), products (factor lists L1, L2, L3) ----

TEST(FastKernels, DensitySumsMatchReference) {
  for (kernel_case& k : cases(300, 5000)) {
    const std::vector<double> start = start_values(k, (size_t)k.ns * k.n1 * k.norb * k.np);
    for (int column = 0; column < 2; ++column) {
      std::vector<double> expected = start;
      (column ? density_column_sums_reference : density_row_sums_reference)(
          k.ns, k.n1, k.norb, k.np, k.D.data(), expected.data(), k.L1.ptrs.data(), k.mask.data());
      for (int level : levels()) {
        std::vector<double> got = start;
        (column ? force_kernels_at(level)->density_column_sums : force_kernels_at(level)->density_row_sums)(
            k.ns, k.n1, k.norb, k.np, k.D.data(), got.data(), k.L1.ptrs.data(), k.mask.data(),
            lent_work(force_kernels_at(level)->work_bytes(k.norb, k.np, 0)));
        ASSERT_EQ(first_difference(got, expected), -1)
            << (column ? "column sums " : "row sums ") << level_name(level) << " " << k.label();
      }
    }
  }
}

// The product kernels neither read nor write their work area.
TEST(FastKernels, ProductKernelsMatchReference) {
  for (kernel_case& k : cases(200, 6000)) {
    const size_t rows2 = (size_t)k.ns * k.n2 * k.n1 * k.norb, rows3 = rows2 * k.n3;
    const size_t points2 = (size_t)k.ns * k.n2 * k.n1 * k.np, points3 = points2 * k.n3;
    const std::vector<double> start2 = start_values(k, rows2), start3 = start_values(k, rows3);
    const std::vector<double> start2p = start_values(k, points2), start3p = start_values(k, points3);
    std::vector<double> temp(2 * k.norb * k.np);
    std::vector<double> e2 = start2, e3 = start3, e2p = start2p, e3p = start3p;
    grid_to_orbital_product2_reference(k.ns, k.n1, k.n2, k.norb, k.np, e2.data(), k.vals.data(), k.L1.ptrs.data(),
                                       k.L2.ptrs.data(), k.mask.data(), temp.data());
    grid_to_orbital_product3_reference(k.ns, k.n1, k.n2, k.n3, k.norb, k.np, e3.data(), k.vals.data(),
                                       k.L1.ptrs.data(), k.L2.ptrs.data(), k.L3.ptrs.data(), k.mask.data(),
                                       temp.data());
    orbital_product2_to_grid_reference(k.ns, k.n1, k.n2, k.norb, k.np, k.coef.data(), e2p.data(), k.L1.ptrs.data(),
                                       k.L2.ptrs.data(), k.mask.data(), temp.data());
    orbital_product3_to_grid_reference(k.ns, k.n1, k.n2, k.n3, k.norb, k.np, k.coef.data(), e3p.data(),
                                       k.L1.ptrs.data(), k.L2.ptrs.data(), k.L3.ptrs.data(), k.mask.data(),
                                       temp.data());
    for (int level : levels()) {
      std::vector<double> g2 = start2, g3 = start3, g2p = start2p, g3p = start3p;
      std::vector<double> sentinel(2 * k.norb * k.np, 1234.5), fast_temp = sentinel;
      force_kernels_at(level)->grid_to_orbital_product2(k.ns, k.n1, k.n2, k.norb, k.np, g2.data(), k.vals.data(),
                                                        k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(),
                                                        fast_temp.data(),
                                                        lent_work(force_kernels_at(level)->work_bytes(
                                                            k.norb, k.np, k.n1 + k.n2)));
      force_kernels_at(level)->grid_to_orbital_product3(k.ns, k.n1, k.n2, k.n3, k.norb, k.np, g3.data(), k.vals.data(),
                                                        k.L1.ptrs.data(), k.L2.ptrs.data(), k.L3.ptrs.data(),
                                                        k.mask.data(), fast_temp.data(),
                                                        lent_work(force_kernels_at(level)->work_bytes(
                                                            k.norb, k.np, k.n1 + k.n2 + k.n3)));
      force_kernels_at(level)->orbital_product2_to_grid(k.ns, k.n1, k.n2, k.norb, k.np, k.coef.data(), g2p.data(),
                                                        k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(),
                                                        fast_temp.data());
      force_kernels_at(level)->orbital_product3_to_grid(k.ns, k.n1, k.n2, k.n3, k.norb, k.np, k.coef.data(), g3p.data(),
                                                        k.L1.ptrs.data(), k.L2.ptrs.data(), k.L3.ptrs.data(),
                                                        k.mask.data(), fast_temp.data());
      const std::string label = std::string(level_name(level)) + " " + k.label();
      ASSERT_EQ(first_difference(g2, e2), -1) << "grid_to_orbital_product2 " << label;
      ASSERT_EQ(first_difference(g3, e3), -1) << "grid_to_orbital_product3 " << label;
      ASSERT_EQ(first_difference(g2p, e2p), -1) << "orbital_product2_to_grid " << label;
      ASSERT_EQ(first_difference(g3p, e3p), -1) << "orbital_product3_to_grid " << label;
      // The fast levels need no work area (the portable level is the literal code, which does).
      if (level != KERNEL_ISA_PORTABLE) {
        ASSERT_EQ(first_bit_difference(fast_temp, sentinel), -1) << label;
      }
    }
  }
}

// ---- pair kernels ----

TEST(FastKernels, PairMatrixToGridMatchesReference) {
  for (kernel_case& k : cases(300, 1000)) {
    const std::vector<double> start = start_values(k, (size_t)k.ns * k.n2 * k.n1 * k.np);
    std::vector<double> expected = start, temp(k.np, kNaN);
    pair_matrix_to_grid_reference(k.ns, k.n1, k.n2, k.norb, k.np, k.D.data(), expected.data(),
                                  k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(), temp.data());
    for (int level : levels()) {
      std::vector<double> got = start, fast_temp(k.np, kNaN);
      pair_kernels_at(level)->pair_matrix_to_grid(k.ns, k.n1, k.n2, k.norb, k.np, k.D.data(), got.data(),
                                                  k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(), fast_temp.data(),
                                                  lent_work(pair_kernels_at(level)->work_bytes(k.norb, k.np)));
      ASSERT_EQ(first_difference(got, expected), -1) << level_name(level) << " " << k.label();
      for (int p = 0; p < k.np; ++p)
        ASSERT_EQ(bits_of(fast_temp[p]), bits_of(0.0)) << level_name(level) << " " << k.label();
    }
  }
}

TEST(FastKernels, GridToPairMatrixMatchesReference) {
  for (kernel_case& k : cases(300, 2000)) {
    const std::vector<double> start = start_values(k, (size_t)k.ns * k.n2 * k.n1 * tri_of(k.norb));
    std::vector<double> expected = start, temp(k.np, kNaN);
    grid_to_pair_matrix_reference(k.ns, k.n1, k.n2, k.norb, k.np, expected.data(), k.vals.data(),
                                  k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(), temp.data());
    for (int level : levels()) {
      std::vector<double> got = start, fast_temp(k.np, kNaN);
      pair_kernels_at(level)->grid_to_pair_matrix(k.ns, k.n1, k.n2, k.norb, k.np, got.data(), k.vals.data(),
                                                  k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(), fast_temp.data(),
                                                  lent_work(pair_kernels_at(level)->work_bytes(k.norb, k.np)));
      ASSERT_EQ(first_difference(got, expected), -1) << level_name(level) << " " << k.label();
    }
  }
}

// The plug-ins' block shape: a full block of 512 points, some 200 rows whose masks are balls
// around their atoms, a cleared output and one or three factor entries, at every level.
TEST(FastKernels, PairKernelsOnAPlugInSizedBlock) {
  std::mt19937_64 rng(77);
  const int norb = 203, np = 512, edge = 8;
  std::vector<int32_t> mask(norb * np);
  std::uniform_real_distribution<double> centre(-6.0, 14.0), radius(3.0, 9.0);
  for (int i = 0; i < norb; i += 5) {  // five rows per atom share one mask
    const double cx = centre(rng), cy = centre(rng), cz = centre(rng), rc = radius(rng);
    for (int r = i; r < std::min(i + 5, norb); ++r)
      for (int p = 0; p < np; ++p) {
        const double x = p % edge - cx, y = (p / edge) % edge - cy, z = p / (edge * edge) - cz;
        mask[r * np + p] = x * x + y * y + z * z <= rc * rc;
      }
  }
  row_list A;
  for (int c = 0; c < 3; ++c) {
    std::vector<double> r = random_values(rng, norb * np);
    for (int e = 0; e < norb * np; ++e)
      if (mask[e] == 0) r[e] = 0.0;  // as the orbital evaluation stores them
    A.rows.push_back(r);
  }
  for (const auto& r : A.rows) A.ptrs.push_back(r.data());
  const std::vector<double> vals = random_values(rng, np), D = random_values(rng, tri_of(norb));
  for (int nA : {1, 3}) {
    std::vector<double> temp(np), expected_grid(nA * np, 0.0), expected_packed(nA * tri_of(norb), 0.0);
    pair_matrix_to_grid_reference(1, nA, 1, norb, np, D.data(), expected_grid.data(), A.ptrs.data(),
                                  A.ptrs.data(), mask.data(), temp.data());
    grid_to_pair_matrix_reference(1, nA, 1, norb, np, expected_packed.data(), vals.data(), A.ptrs.data(),
                                  A.ptrs.data(), mask.data(), temp.data());
    for (int level : levels()) {
      std::vector<double> grid(nA * np, 0.0), packed(nA * tri_of(norb), 0.0);
      pair_kernels_at(level)->pair_matrix_to_grid(1, nA, 1, norb, np, D.data(), grid.data(), A.ptrs.data(),
                                                  A.ptrs.data(), mask.data(), temp.data(),
                                                  lent_work(pair_kernels_at(level)->work_bytes(norb, np)));
      pair_kernels_at(level)->grid_to_pair_matrix(1, nA, 1, norb, np, packed.data(), vals.data(), A.ptrs.data(),
                                                  A.ptrs.data(), mask.data(), temp.data(),
                                                  lent_work(pair_kernels_at(level)->work_bytes(norb, np)));
      EXPECT_EQ(first_bit_difference(grid, expected_grid), -1) << level_name(level) << " nA=" << nA;
      EXPECT_EQ(first_bit_difference(packed, expected_packed), -1) << level_name(level) << " nA=" << nA;
    }
  }
}

// With a count of 0 nothing is written (pair_matrix_to_grid still clears its work row).
TEST(FastKernels, PairKernelsWithACountOfZeroLeaveTheOutput) {
  kernel_case k = make_case(5, 6, 9);
  for (int level : levels()) {
    for (int zero = 0; zero < 5; ++zero) {
      int counts[5] = {k.ns, k.n1, k.n2, k.norb, k.np};
      counts[zero] = 0;
      std::vector<double> grid(64, 3.5), packed(256, 3.5), temp(k.np, kNaN);
      pair_kernels_at(level)->pair_matrix_to_grid(counts[0], counts[1], counts[2], counts[3], counts[4], k.D.data(),
                                                  grid.data(), k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(),
                                                  temp.data(),
                                                  lent_work(pair_kernels_at(level)->work_bytes(counts[3], counts[4])));
      pair_kernels_at(level)->grid_to_pair_matrix(counts[0], counts[1], counts[2], counts[3], counts[4], packed.data(),
                                                  k.vals.data(), k.L1.ptrs.data(), k.L2.ptrs.data(), k.mask.data(),
                                                  temp.data(),
                                                  lent_work(pair_kernels_at(level)->work_bytes(counts[3], counts[4])));
      EXPECT_EQ(grid, std::vector<double>(64, 3.5)) << level_name(level) << " zero=" << zero;
      EXPECT_EQ(packed, std::vector<double>(256, 3.5)) << level_name(level) << " zero=" << zero;
      for (int p = 0; p < counts[4]; ++p) EXPECT_EQ(bits_of(temp[p]), bits_of(0.0));
    }
  }
}

// ---- dispatch ----

TEST(FastKernels, LevelsAboveTheProcessorsRunAtItsLevel) {
  EXPECT_EQ(kernel_isa_usable(-1), KERNEL_ISA_PORTABLE);
  EXPECT_EQ(kernel_isa_usable(KERNEL_ISA_PORTABLE), KERNEL_ISA_PORTABLE);
  EXPECT_EQ(kernel_isa_usable(99), kernel_isa_supported());
  EXPECT_LE((int)kernel_isa_usable(KERNEL_ISA_AVX2), (int)KERNEL_ISA_AVX2);
  EXPECT_EQ(vector_kernels_at(99), vector_kernels_at(kernel_isa_supported()));
  EXPECT_EQ(force_kernels_at(-1), force_kernels_at(KERNEL_ISA_PORTABLE));
#if KERNEL_X86_WIDE_LEVELS
  // The level found with cpuid and xgetbv is the one the compiler's own processor query reports.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  EXPECT_EQ(kernel_isa_supported(), avx512                           ? KERNEL_ISA_AVX512
                                    : __builtin_cpu_supports("avx2") ? KERNEL_ISA_AVX2
                                                                     : KERNEL_ISA_SSE2);
#elif KERNEL_X86_LEVELS
  // GCC targeting Windows: SSE2 is the widest level built, and every x86-64 processor runs it.
  EXPECT_EQ(kernel_isa_supported(), KERNEL_ISA_SSE2);
#else
  EXPECT_EQ(kernel_isa_supported(), KERNEL_ISA_PORTABLE);
#endif
  std::printf("fast kernels tested at:");
  for (int level : levels()) std::printf(" %s", level_name(level));
  std::printf("\n");
}

}  // namespace
