// The elementary functions of the fast exchange-correlation kernels (xc_lane_math.h, here with two
// doubles per register, the SSE2 level, or one double, the portable level of a build without the
// x86 levels) against the math library: at most one unit in the
// last place over their whole range of normal results, and the math library's special values.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "xc_simd_level.h"

#if XC_X86_LEVELS
#include <immintrin.h>
#endif

namespace xc_lane_test {
#if XC_X86_LEVELS
#define XC_LANES 2
#else
#define XC_LANES 1  // the portable level, the one this build has
#endif
#include "xc_lane_math.h"
}  // namespace xc_lane_test

namespace {

using xc_lane_test::lane_d;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The stored exponents of the kernels and the offsets d = exponent - p/3 that the lane function
// takes (0.3333333333333333 - 1/3 = -2^-54 / 3 and so on).
struct thirds_case {
  int p;
  double exponent, d;
};
const thirds_case thirds_cases[] = {{1, 0.3333333333333333, -0x1.5555555555555p-56},
                                    {2, 0.6666666666666666, -0x1.5555555555555p-55},
                                    {-7, -2.3333333333333335, -0x1.5555555555555p-53},
                                    {-8, -2.6666666666666665, 0x1.5555555555555p-53}};

// Distance in units in the last place between two finite doubles of the same sign.
int64_t ulps_apart(double a, double b) {
  int64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

enum lane_function { f_exp, f_log, f_pow };

double lane_at(lane_function f, double x, const thirds_case& c) {
#if XC_LANES == 1
  const lane_d v = x;
#else
  const lane_d v = {x, x};
#endif
  const lane_d r = f == f_exp ? xc_lane_test::lane_exp(v) : f == f_log ? xc_lane_test::lane_log(v)
                                                                        : xc_lane_test::lane_pow_thirds(v, c.p, c.d);
  double first;
  std::memcpy(&first, &r, sizeof first);
  return first;
}

double libm_at(lane_function f, double x, const thirds_case& c) {
  return f == f_exp ? std::exp(x) : f == f_log ? std::log(x) : std::pow(x, c.exponent);
}

// The same value, or NaN in both, or at most one unit apart for normal results.
void expect_close(lane_function f, double x, const thirds_case& c) {
  const double got = lane_at(f, x, c), want = libm_at(f, x, c);
  if (std::isnan(want) || std::isnan(got)) {
    EXPECT_TRUE(std::isnan(want) && std::isnan(got)) << f << " at " << x << ": " << got << " vs " << want;
    return;
  }
  if (std::isinf(want) || want == 0 || std::fabs(want) < DBL_MIN) {
    // Zeros and infinities exactly; subnormal results within one unit of the smallest normal.
    if (std::isinf(want) || want == 0) EXPECT_EQ(got, want) << f << " p " << c.p << " at " << x;
    else EXPECT_LE(std::fabs(got - want), DBL_MIN * DBL_EPSILON) << f << " p " << c.p << " at " << x;
    return;
  }
  EXPECT_LE(ulps_apart(got, want), 1) << f << " p " << c.p << " at " << x << ": " << got << " vs " << want;
}

TEST(XcLaneMath, ExpWithinOneUnitOverItsRange) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-746, 710);
  std::uniform_real_distribution<double> near_zero(-1e-3, 1e-3);
  for (int i = 0; i < 100000; ++i) {
    expect_close(f_exp, u(rng), thirds_cases[0]);
    expect_close(f_exp, near_zero(rng), thirds_cases[0]);
  }
  for (double x : {0.0, -0.0, 1.0, -1.0, 709.78, 709.79, -708.4, -744.4, -745.2, 1e-300, -1e300, 1e300, inf, -inf, nan})
    expect_close(f_exp, x, thirds_cases[0]);
}

TEST(XcLaneMath, LogWithinOneUnitOverItsRange) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> exponent(-1074 * 0.6931, 1023 * 0.6931);
  std::uniform_real_distribution<double> near_one(-1e-6, 1e-6);
  for (int i = 0; i < 100000; ++i) {
    expect_close(f_log, std::exp(exponent(rng)), thirds_cases[0]);
    expect_close(f_log, 1 + near_one(rng), thirds_cases[0]);
  }
  for (double x : {1.0, 2.0, 0.5, std::sqrt(2.0), 1 + DBL_EPSILON, 1 - DBL_EPSILON / 2, 5e-324, DBL_MIN, DBL_MAX, 0.0,
                   -0.0, -1.0, inf, -inf, nan})
    expect_close(f_log, x, thirds_cases[0]);
}

TEST(XcLaneMath, PowersOfThirdsWithinOneUnitOverTheirRange) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> exponent(-1074 * 0.6931, 1023 * 0.6931);
  std::uniform_real_distribution<double> unit(0, 2);
  for (const thirds_case& c : thirds_cases) {
    for (int i = 0; i < 50000; ++i) {
      expect_close(f_pow, std::exp(exponent(rng)), c);
      expect_close(f_pow, unit(rng), c);
    }
    for (double x : {1.0, 0.5, 2.0, 8.0, 0.125, 1e-24, 2.38732414637843e23, 5e-324, DBL_MIN, DBL_MAX, 0.0, -0.0,
                     -1.0, inf, -inf, nan})
      expect_close(f_pow, x, c);
  }
}

#if XC_LANES > 1
// Each lane computes on its own: a NaN or an infinity in one lane leaves the other unchanged.
TEST(XcLaneMath, LanesAreIndependent) {
  const lane_d mixed = {nan, 0.7};
  const lane_d plain = {0.7, 0.7};
  for (const thirds_case& c : thirds_cases)
    EXPECT_EQ(xc_lane_test::lane_pow_thirds(mixed, c.p, c.d)[1], xc_lane_test::lane_pow_thirds(plain, c.p, c.d)[1]);
  EXPECT_EQ(xc_lane_test::lane_exp(mixed)[1], xc_lane_test::lane_exp(plain)[1]);
  EXPECT_EQ(xc_lane_test::lane_log(mixed)[1], xc_lane_test::lane_log(plain)[1]);
  EXPECT_TRUE(std::isnan(xc_lane_test::lane_log(mixed)[0]));
}
#endif

}  // namespace
