// gga_corr_pbe96 through the gateway: check values, spin symmetry, switch independence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pbe_correlation_chunk_reference.h"
#include "xc_harness.h"

namespace {

// A NaN marks an unchecked result slot in pbe_checks.
const double none = std::numeric_limits<double>::quiet_NaN();  // no check value
// The plug-in name that every gateway call in this file passes to the harness.
const char* const plugin = "gga_corr_pbe96";

// Zero gradient components enter as -1e-24 after clamping; the y, z derivatives show it.
const xc_check pbe_checks[] = {
    {"equal spins, gradient along x",
     {0.1, 0.05, 0, 0, 0.1, 0, 0, 0},
     0.0,
     {-0.0579707934, -0.0666208622, 0.00356877593, -1.42751037e-25, -1.42751037e-25, -0.0666208622, 0.00356877593,
      -1.42751037e-25, -1.42751037e-25}},
    {"polarised, general gradients",
     {0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01},
     0.0,
     {-0.0488066664, -0.0486495905, 0.00355397740, -0.00503480132, 0.00118465913, -0.125929235, 0.00355397740,
      -0.00503480132, 0.00118465913}},
    {"zero gradient: the local correlation",
     {0.2, 0, 0, 0, 0.1, 0, 0, 0},
     0.0,
     {-0.0592112320, -0.0572647404, none, none, none, -0.0856594678, none, none, none}},
    {"fully polarised with a gradient",
     {1, 0.1, 0, 0, 0, 0, 0, 0},
     0.0,
     {-0.0373943685, -0.0416832256, none, none, none, none, none, none, none}},
};

// Each check is copied and run with switch_value 0.0 and 1.0, with the same expected values both
// times.
TEST(XcPbeCorrelation, CheckValuesThroughGateway) {
  for (const xc_check& c : pbe_checks)
    for (double sw : {0.0, 1.0}) {
      xc_check with_switch = c;
      with_switch.switch_value = sw;
      expect_check_values(plugin, with_switch);
    }
}

// The literal reference kernel, which the fast kernel of the plug-in is tested against, meets
// the same check values.
TEST(XcPbeCorrelation, ReferenceKernelCheckValues) {
  // Runs each check twice on the reference kernel, once with its stored switch value and once with
  // the switch set to 1.0.
  for (const xc_check& c : pbe_checks) {
    expect_kernel_check_values(pbe_correlation_chunk_reference, "pbe_correlation_chunk_reference", c);
    xc_check with_switch = c;
    with_switch.switch_value = 1.0;
    expect_kernel_check_values(pbe_correlation_chunk_reference, "pbe_correlation_chunk_reference", with_switch);
  }
}

// Indices 2-4 and 6-8 are the x, y, z gradient derivatives of each spin. With a zero gradient they
// must be negative, between -9e-26 and -7e-26, not exactly zero.
TEST(XcPbeCorrelation, ZeroGradientGivesTinyGradientDerivatives) {
  const xc_values v = call_xc_plugin_at(plugin, {0.2, 0, 0, 0, 0.1, 0, 0, 0});
  for (int k : {2, 3, 4, 6, 7, 8}) {
    EXPECT_LT(v[k], -7e-26) << xc_result_names[k];
    EXPECT_GT(v[k], -9e-26) << xc_result_names[k];
  }
}

// With every input zero, the energy must lie within 5e-20 of 3.0e-18, and each potential must be
// between 1e-18 and 1e-17 in magnitude. An exact zero would fail both checks.
TEST(XcPbeCorrelation, BothDensitiesAtFloorCancelTheLocalCorrelation) {
  const xc_values v = call_xc_plugin_at(plugin, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(v[r_eps], 3.0e-18, 0.05e-18);
  for (int k : {r_pot_up, r_pot_dn}) {
    EXPECT_GT(std::fabs(v[k]), 1e-18) << xc_result_names[k];
    EXPECT_LT(std::fabs(v[k]), 1e-17) << xc_result_names[k];
  }
}

TEST(XcPbeCorrelation, VanishingSpinDensityGivesLargeSpinScalingTerm) {
  // (n / n_dn)^(1/3) = 1e8 at n_dn = 1e-24 multiplies the phi term of the spin-down potential.
  const xc_values v = call_xc_plugin_at(plugin, {1, 0.1, 0, 0, 0, 0, 0, 0});
  // The tolerance of 0.005 is absolute, about 2e-6 of the value.
  EXPECT_NEAR(v[r_pot_dn], 2242.94, 0.005);
}

TEST(XcPbeCorrelation, EqualSpinDensitiesGiveEqualPotentialsExactly) {
  // The second point has equal densities but different spin gradients. The last point is all
  // zeros. Both must still give bit-identical potentials.
  const std::vector<xc_point> points = {
      {0.1, 0.05, 0, 0, 0.1, 0, 0, 0},        {0.4, 0.1, -0.2, 0.3, 0.4, -0.3, 0.1, 0.2},
      {2.5, 1.0, 1.0, 1.0, 2.5, 0, 0, 0},     {1e-3, 1e-4, 0, 0, 1e-3, 0, 2e-4, 0},
      {0, 0, 0, 0, 0, 0, 0, 0}};
  const std::vector<xc_values> v = call_xc_plugin(plugin, points);
  for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(v[i][r_pot_up], v[i][r_pot_dn]) << i;
}

TEST(XcPbeCorrelation, GradientDerivativesOfBothSpinsAreEqual) {
  // These points have very different spin densities and gradients, yet each x, y, z derivative
  // must be the same bit-for-bit for up and down.
  const std::vector<xc_point> points = {{0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01},
                                        {0.01, 0.002, 0.001, -0.003, 0.7, 0.5, -0.4, 0.1}};
  const std::vector<xc_values> v = call_xc_plugin(plugin, points);
  for (const xc_values& p : v)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[r_dgrad_up_x + c], p[r_dgrad_dn_x + c]);
}

TEST(XcPbeCorrelation, SwitchLeavesResultsUnchanged) {
  const std::vector<xc_point> points = {{0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01},
                                        {0.1, 0.05, 0, 0, 0.1, 0, 0, 0},
                                        {1e-24, 0, 0, 0, 1e-24, 0, 0, 0},
                                        {50, 3, 1, 2, 20, 1, 1, 1}};
  // The fourth argument is the switch. The points include both densities at 1e-24 and a dense
  // point at 50 and 20, and all nine results must match exactly.
  const std::vector<xc_values> off = call_xc_plugin(plugin, points, 1.0, 0.0);
  const std::vector<xc_values> on = call_xc_plugin(plugin, points, 1.0, 1.0);
  for (size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(off[i][k], on[i][k]) << i << " " << xc_result_names[k];
}

TEST(XcPbeCorrelation, NanDensityGivesNanResultsOfItsPointOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN is only in the first point's up density. All nine of its results must be NaN, while
  // the second point stays finite.
  const std::vector<xc_values> v =
      call_xc_plugin(plugin, {{nan, 0.1, 0, 0, 0.1, 0, 0, 0}, {0.1, 0.1, 0, 0, 0.1, 0, 0, 0}});
  for (int k = 0; k < 9; ++k) {
    EXPECT_TRUE(std::isnan(v[0][k])) << xc_result_names[k];
    EXPECT_TRUE(std::isfinite(v[1][k])) << xc_result_names[k];
  }
}

}  // namespace
