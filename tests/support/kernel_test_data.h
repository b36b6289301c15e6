// Helpers for the block kernel tests: random row matrices and masks, pointer lists, and
// comparisons to the bit.
#ifndef TESTS_SUPPORT_KERNEL_TEST_DATA_H
#define TESTS_SUPPORT_KERNEL_TEST_DATA_H

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kernel_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

inline uint64_t bits_of(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

// Index of the first element whose bit pattern differs, or -1.
inline long first_bit_difference(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return 0;
  for (size_t k = 0; k < x.size(); ++k) {
    if (bits_of(x[k]) != bits_of(y[k])) return (long)k;
  }
  return -1;
}

inline bool all_finite(const std::vector<double>& x) {
  for (double v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Values whose magnitudes spread over many binades, so that a sum taken in another order or a
// product grouped otherwise almost always rounds differently.
inline double spread_value(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  return std::ldexp(mantissa(rng), exponent(rng));
}

inline std::vector<double> random_values(std::mt19937_64& rng, size_t n) {
  std::vector<double> v(n);
  for (double& x : v) x = spread_value(rng);
  return v;
}

// Mask entries drawn from {0, 1, 2, 3}: 1 and 2 are both "evaluated" for a single row, but their
// bitwise AND is 0, which a pair term must honour.
inline std::vector<int32_t> random_mask(std::mt19937_64& rng, size_t n, bool two_bit) {
  std::uniform_int_distribution<int> pick(0, two_bit ? 3 : 1);
  std::vector<int32_t> m(n);
  for (int32_t& x : m) x = pick(rng);
  return m;
}

// Puts poison at every masked element of a row matrix: a kernel that forms a masked term leaks it.
inline void poison_masked(std::vector<double>& rows, const std::vector<int32_t>& mask,
                          double poison) {
  for (size_t k = 0; k < mask.size(); ++k) {
    if (mask[k] == 0) rows[k] = poison;
  }
}

// A list of row matrices and the pointer array that kernels take.
struct row_list {
  std::vector<std::vector<double>> rows;
  std::vector<const double*> ptrs;
};

inline row_list make_row_list(std::mt19937_64& rng, int count, size_t elements) {
  row_list list;
  for (int k = 0; k < count; ++k) list.rows.push_back(random_values(rng, elements));
  for (const auto& r : list.rows) list.ptrs.push_back(r.data());
  return list;
}

inline row_list make_row_list(const std::vector<std::vector<double>>& rows) {
  row_list list;
  list.rows = rows;
  for (const auto& r : list.rows) list.ptrs.push_back(r.data());
  return list;
}

// Packed upper-triangle position of (i, j), i <= j.
inline int packed_index(int i, int j) { return j * (j + 1) / 2 + i; }

}  // namespace kernel_test

#endif
