// The fast chunk kernels against the literal reference kernels on many points: every magnitude
// class of the spin densities from the 1e-24 floor up, equal, polarised and fully polarised spins,
// gradients from zero (the clamped -1e-24) to very large reduced gradients, both switch values,
// and every instruction-set level that this processor runs (which must give the same bits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lsd_exchange.h"
#include "pbe_correlation_chunk.h"
#include "pbe_correlation_chunk_reference.h"
#include "pw92_lsd_correlation.h"
#include "rpbe_exchange_chunk.h"
#include "rpbe_exchange_chunk_reference.h"
#include "xc_clamp.h"
#include "xc_harness.h"
#include "xc_simd_level.h"

namespace {

const double ulp = std::ldexp(1.0, -52);  // spacing of the doubles in [1, 2)
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// ---- tolerances, all in one place
//
// A fast result f passes against the reference r when |f - r| <= 1e-13 |r| + floor, where floor
// is the rounding noise of the reference's own formula at that point (zero where nothing
// cancels).  The fast kernels use other (equally accurate, below one unit in the last place)
// exp, log and pow, so wherever the formula cancels they differ from the reference as much as two
// math libraries would:
//   PBE energy and potentials: eps_c + H cancels for large reduced gradients (H -> -eps_c), so
//     the floor is 1e-13 times the size S = |eps_c| + |v_up| + |v_dn| of the local correlation;
//     the spin-scaling term of pot_sigma multiplies by (n / n_sigma)^(1/3), so the potentials
//     get S (1 + (n / n_sigma)^(1/3)).
//   PBE gradient derivatives: A = D / (exp(-eps_c / gamma phi^3) - 1) carries the rounding of the
//     exponential magnified by e / (e - 1), large at low density; 32 units of that.
//   RPBE with the relativistic factor: R = 1 - 1.5 ((beta eta - arsinh beta) / beta^2)^2 cancels
//     as beta -> 0; one unit in the last place of beta eta or arsinh beta moves R by
//     3 2^-53 sqrt(|R - 1| / 1.5) / beta, which at the density floor is pure rounding noise
//     (R is about -2.35e6 there).  Energy, potentials and gradient derivatives of the channel get
//     8 such units times their size.
//   RPBE gradient derivatives: exp(-x) with x = mu s^2 / kappa turns a relative error of its
//     argument into x times as much of the result; 8 units of that.
const double relative_bound = 1e-13;
const double pbe_exp_noise_units = 32;
const double rpbe_r_noise_units = 8;
const double rpbe_exp_argument_units = 8;

// ---- points: a table of magnitude classes
struct density_class {
  const char* label;
  double lo, hi;  // log-uniform in [lo, hi]; lo == hi gives that value
};
const density_class density_classes[] = {
    {"floor", 1e-24, 1e-24}, {"tiny", 1e-24, 1e-12}, {"low", 1e-12, 1e-3},
    {"medium", 1e-3, 10},    {"high", 10, 1e9},
};
// Gradient components are (reduced gradient) x n_sigma^(4/3) with a random sign; "zero" enters as
// the clamped -1e-24 of every component.
struct gradient_class {
  const char* label;
  double lo, hi;
};
const gradient_class gradient_classes[] = {
    {"zero", 0, 0}, {"small", 1e-6, 1e-2}, {"moderate", 1e-2, 10}, {"large", 10, 1e4}};

double log_uniform(std::mt19937_64& rng, double lo, double hi) {
  if (lo == hi) return lo;
  std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
  return std::exp(u(rng));
}

// Every pair of density classes with every pair of gradient classes, points_per_class points
// each, clamped as the gateway clamps them.
std::vector<xc_point> magnitude_table_points(size_t points_per_class, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> sign(-1, 1);
  std::vector<xc_point> points;
  for (const density_class& du : density_classes)
    for (const density_class& dd : density_classes)
      for (const gradient_class& gu : gradient_classes)
        for (const gradient_class& gd : gradient_classes)
          for (size_t i = 0; i < points_per_class; ++i) {
            xc_point p;
            p[0] = log_uniform(rng, du.lo, du.hi);
            p[4] = (i % 4 == 3) ? p[0] : log_uniform(rng, dd.lo, dd.hi);  // equal spins now and then
            for (int spin : {0, 4}) {
              const gradient_class& g = spin == 0 ? gu : gd;
              const double size = g.hi == 0 ? 0 : log_uniform(rng, g.lo, g.hi) * std::pow(p[spin], 4.0 / 3.0);
              for (int c = 1; c <= 3; ++c) p[spin + c] = clamp_gradient(sign(rng) * size);
            }
            p[0] = clamp_density(p[0]);
            p[4] = clamp_density(p[4]);
            points.push_back(p);
          }
  return points;
}

// ---- tolerance of one result
double pbe_floor(const xc_point& p, const xc_values& ref, int k) {
  double ec, vu, vd;
  pw92_lsd_correlation(&p[0], &p[4], 1, 0, &ec, &vu, &vd);
  const double size = std::fabs(ec) + std::fabs(vu) + std::fabs(vd);
  const double n = p[0] + p[4];
  if (k == r_eps) return relative_bound * size;
  if (k == r_pot_up) return relative_bound * size * (1 + std::cbrt(n / p[0]));
  if (k == r_pot_dn) return relative_bound * size * (1 + std::cbrt(n / p[4]));
  const double phi = (std::pow(p[0] / n, 2.0 / 3.0) + std::pow(p[4] / n, 2.0 / 3.0)) * 0.7937005259841;
  const double g3 = 0.031090690869654894 * phi * phi * phi;
  const double magnification = 1 / -std::expm1(ec / g3);  // e / (e - 1), e = exp(-eps_c / g3)
  return std::fabs(ref[k]) * pbe_exp_noise_units * ulp * magnification;
}

struct rpbe_channel_scale {
  double e0, v0;       // local exchange energy and potential of the doubled density, no factor
  double r, r_noise;   // relativistic factor R and its rounding noise per unit (0 without)
  double exp_argument; // mu s^2 / kappa
};

rpbe_channel_scale rpbe_channel(const xc_point& p, int spin, int32_t flag) {
  rpbe_channel_scale c{};
  const double n = p[spin];
  double scratch, e1, v1;
  lsd_exchange(&n, &n, 1, 0, &c.e0, &c.v0, &scratch);
  c.r = 1;
  if (flag) {
    lsd_exchange(&n, &n, 1, 1, &e1, &v1, &scratch);
    c.r = e1 / c.e0;
    const double rs = std::cbrt(0.238732414637843 / (n + n));
    const double beta = 0.014 / rs;
    c.r_noise = 3 * (ulp / 2) * std::sqrt(std::fabs(c.r - 1) / 1.5) / beta;
  }
  const double g2 = p[spin + 1] * p[spin + 1] + p[spin + 2] * p[spin + 2] + p[spin + 3] * p[spin + 3];
  c.exp_argument = g2 * std::pow(n, -8.0 / 3.0) * 0.016455307846020558 * 0.2195164512208958 / 0.804;
  return c;
}

double rpbe_floor(const xc_point& p, const xc_values& ref, int k, int32_t flag) {
  const rpbe_channel_scale up = rpbe_channel(p, 0, flag), dn = rpbe_channel(p, 4, flag);
  if (k == r_eps)
    return rpbe_r_noise_units * 1.804 *
           (p[0] * std::fabs(up.e0) * up.r_noise + p[4] * std::fabs(dn.e0) * dn.r_noise) / (p[0] + p[4]);
  const rpbe_channel_scale& c = k < r_pot_dn ? up : dn;
  if (k == r_pot_up || k == r_pot_dn) return rpbe_r_noise_units * 2 * (std::fabs(c.v0) + std::fabs(c.e0)) * c.r_noise;
  return std::fabs(ref[k]) * (rpbe_r_noise_units * c.r_noise / std::fabs(c.r) + rpbe_exp_argument_units * (ulp / 2) * c.exp_argument);
}

// ---- comparison
enum xc_functional { pbe, rpbe };

std::vector<xc_values> run_chunks(xc_kernel_fn kernel, const std::vector<xc_point>& points, int32_t flag) {
  std::vector<xc_values> out;
  for (size_t first = 0; first < points.size(); first += 1024) {
    const std::vector<xc_point> chunk(points.begin() + first, points.begin() + std::min(points.size(), first + 1024));
    const std::vector<xc_values> r = run_xc_kernel(kernel, chunk, flag);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// Expects every fast result within its tolerance of the reference; NaN exactly where the
// reference gives NaN, and infinities and zeros equal.
void expect_close_to_reference(xc_functional f, const std::vector<xc_point>& points, int32_t flag) {
  const std::vector<xc_values> fast = run_chunks(f == pbe ? pbe_correlation_chunk : rpbe_exchange_chunk, points, flag);
  const std::vector<xc_values> ref =
      run_chunks(f == pbe ? pbe_correlation_chunk_reference : rpbe_exchange_chunk_reference, points, flag);
  int failures = 0;
  for (size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 9; ++k) {
      const double r = ref[i][k], x = fast[i][k];
      bool ok;
      if (std::isnan(r) || std::isnan(x)) {
        ok = std::isnan(r) && std::isnan(x);
      } else if (std::isinf(r) || r == 0 || x == r) {
        ok = x == r;
      } else {
        // Below the smallest normal double the results carry fewer digits: the relative bound
        // applies to that smallest normal.
        const double floor = f == pbe ? pbe_floor(points[i], ref[i], k) : rpbe_floor(points[i], ref[i], k, flag);
        const double tolerance = relative_bound * std::max(std::fabs(r), DBL_MIN) + floor;
        ok = std::fabs(x - r) <= tolerance;
      }
      if (!ok && ++failures <= 10) {
        ADD_FAILURE() << (f == pbe ? "PBE" : "RPBE") << " switch " << flag << " " << xc_result_names[k]
                      << ": fast " << x << " reference " << r << " at (" << points[i][0] << ", " << points[i][1]
                      << ", " << points[i][2] << ", " << points[i][3] << ", " << points[i][4] << ", "
                      << points[i][5] << ", " << points[i][6] << ", " << points[i][7] << ")";
      }
    }
  EXPECT_EQ(failures, 0);
}

TEST(XcFastKernels, MagnitudeTableAgainstTheReference) {
#if defined(_WIN32)
  // The floors hold the reference to a C library whose exp, log and pow are below one unit in the
  // last place.  Windows' C library (msvcrt, with MinGW-w64) gives results up to 3 units away
  // from the correctly rounded ones, so where the formula cancels the reference itself strays
  // beyond them.  The fast kernels call no C library function, so their results do not depend
  // on it; SpecialInputsAgainstTheReference and the level tests still run here.
  GTEST_SKIP() << "the reference's tolerances need a C library with exp, log and pow within 1 ulp";
#endif
  const std::vector<xc_point> points = magnitude_table_points(100, 2024);
  for (xc_functional f : {pbe, rpbe})
    for (int32_t flag : {0, 1}) expect_close_to_reference(f, points, flag);
}

// Points at which the result is no ordinary number, or an input at an extreme: NaN and infinite
// densities, infinite gradient components, densities far beyond any physical value.
std::vector<xc_point> special_points() {
  return {
      {nan, 0.1, 0, 0, 0.2, 0, 0.1, 0},          {0.3, 0.1, 0, 0, nan, 0, 0, 0.1},
      {nan, 0.1, 0, 0, nan, 0, 0, 0.1},          {inf, 0.1, 0, 0, 0.2, 0, 0.1, 0},
      {0.2, 0.1, 0, 0, inf, 0, 0, 0.1},          {0.2, inf, -1e-24, -1e-24, 0.3, -inf, 0.5, 1e-24},
      {1e300, 0.1, 0, 0, 1e-24, 0, 0, 0.1},      {1e150, 1e200, 1e-24, 1e-24, 1e150, 1e-24, -1e-24, 1e-24},
      {1e-24, 1e-24, 1e-24, 1e-24, 1e-24, -1e-24, -1e-24, -1e-24},
      {1, 1e-24, -1e-24, -1e-24, 1e-24, -1e-24, -1e-24, -1e-24},
      {1e-24, 1e300, 1e300, 1e300, 1, -1e-24, -1e-24, -1e-24},
  };
}

TEST(XcFastKernels, SpecialInputsAgainstTheReference) {
  const std::vector<xc_point> points = special_points();
  for (xc_functional f : {pbe, rpbe})
    for (int32_t flag : {0, 1}) expect_close_to_reference(f, points, flag);
}

// The same bits, or NaN in both (which NaN an operation passes on may differ).
bool same_result(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Every level the processor runs gives the same bits as the portable level, for chunk sizes that leave
// every possible remainder after the groups of two, four and eight points.
TEST(XcFastKernels, EveryInstructionSetLevelGivesTheSameBits) {
  typedef int64_t (*level_kernel)(int32_t, const double*, const double*, const double*, const double*,
                                  const double*, const double*, const double*, const double*, int32_t, int32_t,
                                  double*, double*, double*, double*, double*, double*, double*, double*, double*);
  const level_kernel kernels[] = {pbe_correlation_chunk_at_level, rpbe_exchange_chunk_at_level};
  std::vector<xc_point> table = magnitude_table_points(1, 7);
  const std::vector<xc_point> specials = special_points();
  for (size_t s = 0; s < specials.size(); ++s) table.insert(table.begin() + 5 * s, specials[s]);
  int levels_run = 0;
  for (int32_t level = 0; level < xc_simd_level_count; ++level) {
    if (!xc_simd_level_supported(level)) continue;
    ++levels_run;
    for (level_kernel kernel : kernels)
      for (int32_t flag : {0, 1})
        for (size_t count : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 400u, 1024u}) {
          std::vector<std::vector<double>> in(8, std::vector<double>(count));
          for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 8; ++c) in[c][i] = table[(i * 37) % table.size()][c];
          std::vector<std::vector<double>> base(9, std::vector<double>(count)), got(9, std::vector<double>(count));
          for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::vector<double>>& o = pass == 0 ? base : got;
            kernel(pass == 0 ? (int32_t)xc_simd_portable : level, in[0].data(), in[1].data(), in[2].data(),
                   in[3].data(), in[4].data(), in[5].data(), in[6].data(), in[7].data(), (int32_t)count, flag,
                   o[0].data(), o[1].data(), o[2].data(), o[3].data(), o[4].data(), o[5].data(), o[6].data(),
                   o[7].data(), o[8].data());
          }
          int differences = 0;
          for (int k = 0; k < 9; ++k)
            for (size_t i = 0; i < count; ++i) differences += same_result(base[k][i], got[k][i]) ? 0 : 1;
          EXPECT_EQ(differences, 0) << "level " << level << " flag " << flag << " count " << count;
        }
  }
  EXPECT_GE(levels_run, 1);
  std::printf("instruction-set levels run on this processor: %d of %d (best %d)\n", levels_run,
              (int)xc_simd_level_count, (int)xc_simd_best_level());
}

// The level found with cpuid and xgetbv is the one the compiler's own processor query reports
// (AVX-512 F and DQ for the widest level); a build with SSE2 as its widest level (GCC targeting
// Windows) has that one, a build without the x86 levels the portable one.
TEST(XcFastKernels, BestLevelIsTheProcessorsLevel) {
#if XC_X86_WIDE_LEVELS
  const int32_t expected = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
                               ? xc_simd_avx512
                           : __builtin_cpu_supports("avx2") ? xc_simd_avx2
                                                            : xc_simd_sse2;
  EXPECT_EQ(xc_simd_best_level(), expected);
#elif XC_X86_LEVELS
  EXPECT_EQ(xc_simd_best_level(), (int32_t)xc_simd_sse2);
#else
  EXPECT_EQ(xc_simd_best_level(), (int32_t)xc_simd_portable);
#endif
  EXPECT_EQ(xc_simd_usable_level(-1), (int32_t)xc_simd_portable);
  EXPECT_EQ(xc_simd_usable_level(99), xc_simd_best_level());
  EXPECT_EQ(xc_simd_level_supported(xc_simd_portable), 1);
}

// The dispatched kernels run the best level.
TEST(XcFastKernels, DispatchRunsTheBestLevel) {
  std::vector<xc_point> points = magnitude_table_points(1, 9);
  const std::vector<xc_point> specials = special_points();
  points.insert(points.end(), specials.begin(), specials.end());
  for (int32_t flag : {0, 1}) {
    const std::vector<xc_point>& chunk = points;
    const std::vector<xc_values> a = run_xc_kernel(pbe_correlation_chunk, chunk, flag);
    const std::vector<xc_values> b = run_xc_kernel(rpbe_exchange_chunk, chunk, flag);
    for (size_t i = 0; i < chunk.size(); ++i) {
      xc_values a1{}, b1{};
      double* pa[9];
      double* pb[9];
      for (int k = 0; k < 9; ++k) {
        pa[k] = &a1[k];
        pb[k] = &b1[k];
      }
      const xc_point& p = chunk[i];
      pbe_correlation_chunk_at_level(xc_simd_best_level(), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7],
                                     1, flag, pa[0], pa[1], pa[2], pa[3], pa[4], pa[5], pa[6], pa[7], pa[8]);
      rpbe_exchange_chunk_at_level(xc_simd_best_level(), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7],
                                   1, flag, pb[0], pb[1], pb[2], pb[3], pb[4], pb[5], pb[6], pb[7], pb[8]);
      for (int k = 0; k < 9; ++k) {
        EXPECT_PRED2(same_result, a1[k], a[i][k]) << i << " " << xc_result_names[k];
        EXPECT_PRED2(same_result, b1[k], b[i][k]) << i << " " << xc_result_names[k];
      }
    }
  }
}

}  // namespace
