// Every derivative result of the exchange-correlation kernels against a central finite
// difference of the energy density n eps with respect to the matching input.
//
// The finite difference is Richardson-extrapolated from the steps h and h/2 (error O(h^4)); its
// tolerance is the difference of the two plain central differences (which bounds the O(h^2)
// error left in them, hence also in the extrapolation) plus the rounding of the energy density
// divided by the step.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "lsd_exchange.h"
#include "pbe_correlation_chunk.h"
#include "pw92_lsd_correlation.h"
#include "rpbe_exchange_chunk.h"
#include "xc_harness.h"

namespace {

const double relative_step = 1e-3;
// Rounding of one evaluation of n eps, in units of |n eps|: a few dozen operations and math
// library calls, each within a few ulps.
const double energy_rounding = 64 * DBL_EPSILON;

typedef xc_values (*xc_evaluator)(const xc_point&, int32_t flag);

xc_values pbe_at(const xc_point& p, int32_t flag) { return run_xc_kernel(pbe_correlation_chunk, {p}, flag)[0]; }
xc_values rpbe_at(const xc_point& p, int32_t flag) { return run_xc_kernel(rpbe_exchange_chunk, {p}, flag)[0]; }

// The local kernels in the same layout: densities in inputs 0 and 4, potentials in results 1 and 5;
// results without a meaning here are NaN and not checked.
xc_values pw92_at(const xc_point& p, int32_t flag) {
  xc_values v;
  v.fill(NAN);
  pw92_lsd_correlation(&p[0], &p[4], 1, flag, &v[r_eps], &v[r_pot_up], &v[r_pot_dn]);
  return v;
}
xc_values lsd_at(const xc_point& p, int32_t flag) {
  xc_values v;
  v.fill(NAN);
  lsd_exchange(&p[0], &p[4], 1, flag, &v[r_eps], &v[r_pot_up], &v[r_pot_dn]);
  return v;
}

double energy_density(xc_evaluator f, const xc_point& p, int32_t flag) { return (p[0] + p[4]) * f(p, flag)[r_eps]; }

double central_difference(xc_evaluator f, const xc_point& p, int32_t flag, int input, double h) {
  xc_point plus = p, minus = p;
  plus[input] += h;
  minus[input] -= h;
  return (energy_density(f, plus, flag) - energy_density(f, minus, flag)) / (2 * h);
}

struct derivative_case {
  const char* label;
  xc_evaluator evaluate;
  int32_t flag;
};

const derivative_case derivative_cases[] = {
    {"PW92 correlation", pw92_at, 0},
    {"PBE correlation", pbe_at, 0},
    {"local exchange", lsd_at, 0},
    {"local exchange, relativistic", lsd_at, 1},
    {"RPBE exchange", rpbe_at, 0},
    {"RPBE exchange, relativistic", rpbe_at, 1},
};

TEST(XcDerivatives, AgreeWithFiniteDifferencesOfTheEnergyDensity) {
  const std::vector<xc_point> points = xc_random_points(40, 2024);
  for (const derivative_case& c : derivative_cases) {
    int checked = 0;
    for (const xc_point& p : points) {
      const xc_values analytic = c.evaluate(p, c.flag);
      const double f = energy_density(c.evaluate, p, c.flag);
      for (int input = 0; input < 8; ++input) {
        const double a = analytic[input + 1];
        if (std::isnan(a)) continue;
        // Densities step relative to themselves, gradient components relative to n_sigma^(4/3).
        const int spin = input < 4 ? 0 : 4;
        const double size = input == spin ? p[input] : std::fmax(std::fabs(p[input]), std::pow(p[spin], 4.0 / 3.0));
        const double h = relative_step * size;
        const double d_h = central_difference(c.evaluate, p, c.flag, input, h);
        const double d_h2 = central_difference(c.evaluate, p, c.flag, input, h / 2);
        const double extrapolated = (4 * d_h2 - d_h) / 3;
        const double tolerance = std::fabs(d_h - d_h2) + energy_rounding * std::fabs(f) / (h / 2);
        EXPECT_NEAR(a, extrapolated, tolerance)
            << c.label << ": d(n eps)/d " << xc_input_names[input] << " at (" << p[0] << ", " << p[1] << ", " << p[2]
            << ", " << p[3] << ", " << p[4] << ", " << p[5] << ", " << p[6] << ", " << p[7] << ")";
        ++checked;
      }
    }
    EXPECT_GT(checked, 0) << c.label;
  }
}

}  // namespace
