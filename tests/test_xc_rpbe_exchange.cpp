// gga_exch_rpbe99 through the gateway: check values, spin separation, the relativistic switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lsd_exchange.h"
#include "rpbe_exchange_chunk_reference.h"
#include "xc_harness.h"

namespace {

const double none = std::numeric_limits<double>::quiet_NaN();  // no check value
const char* const plugin = "gga_exch_rpbe99";

// Zero gradient components enter as -1e-24 after clamping.
const xc_check rpbe_checks[] = {
    {"equal spins, gradient along x, switch off",
     {0.1, 0.05, 0, 0, 0.1, 0, 0, 0},
     0.0,
     {-0.432814632, -0.573487336, -0.00720394921, 1.44078984e-25, 1.44078984e-25, -0.575882382, 1.44832092e-25,
      1.44832092e-25, 1.44832092e-25}},
    {"equal spins, gradient along x, switch on",
     {0.1, 0.05, 0, 0, 0.1, 0, 0, 0},
     1.0,
     {-0.432764378, -0.573387181, -0.00720311277, none, none, -0.575782088, none, none, none}},
    {"polarised, general gradients, switch off",
     {0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01},
     0.0,
     {-0.586134402, -0.826695006, -0.00332784664, 0.00665569328, -0.00166392332, -0.450453169, -0.00716501754,
      -0.0107475263, 0.00358250877}},
    {"polarised, general gradients, switch on",
     {0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01},
     1.0,
     {-0.586001223, -0.826394633, none, none, none, -0.450403257, none, none, none}},
    {"fully polarised, zero gradients",
     {1, 0, 0, 0, 0, 0, 0, 0},
     0.0,
     {-0.930525736, -1.24070098, none, none, none, -2.23822457e-8, 0, 0, 0}},
    {"both densities at the floor, switch off",
     {0, 0, 0, 0, 0, 0, 0, 0},
     0.0,
     {-1.67866843e-8, -2.23822457e-8, 0, 0, 0, -2.23822457e-8, 0, 0, 0}},
    {"both densities at the floor, switch on",
     {0, 0, 0, 0, 0, 0, 0, 0},
     1.0,
     {0.0394267924, -2.23822577e-8, 0, 0, 0, -2.23822577e-8, 0, 0, 0}},
};

TEST(XcRpbeExchange, CheckValuesThroughGateway) {
  for (const xc_check& c : rpbe_checks) expect_check_values(plugin, c);
}

// The literal reference kernel, which the fast kernel of the plug-in is tested against, meets
// the same check values.
TEST(XcRpbeExchange, ReferenceKernelCheckValues) {
  for (const xc_check& c : rpbe_checks) {
    expect_kernel_check_values(rpbe_exchange_chunk_reference, "rpbe_exchange_chunk_reference", c);
  }
}

// With every gradient component zero, each channel's potential must match lsd_exchange called with
// that channel's density in both spin slots, so at twice the channel density. The energy must be
// the density-weighted mean of the two channel energies, for example (0.37*e_up + 0.08*e_dn)/0.45.
TEST(XcRpbeExchange, ZeroGradientGivesTheLocalExchangeOfEachDoubledDensity) {
  for (double sw : {0.0, 1.0}) {
    const double n_up = 0.37, n_dn = 0.08;
    const xc_values v = call_xc_plugin_at(plugin, {n_up, 0, 0, 0, n_dn, 0, 0, 0}, sw);
    // The switch value becomes lsd_exchange's integer flag: 0.0 gives 0 and 1.0 gives 1.
    const int32_t flag = sw != 0.0;
    double e_up, v_up, scratch, e_dn, v_dn;
    lsd_exchange(&n_up, &n_up, 1, flag, &e_up, &v_up, &scratch);
    lsd_exchange(&n_dn, &n_dn, 1, flag, &e_dn, &v_dn, &scratch);
    EXPECT_EQ(v[r_pot_up], v_up);
    EXPECT_EQ(v[r_pot_dn], v_dn);
    EXPECT_DOUBLE_EQ(v[r_eps], (n_up * e_up + n_dn * e_dn) / (n_up + n_dn));
    // Zero components enter as -1e-24, so the remaining six results, the gradient derivatives, are
    // tiny but not exactly 0. The check table shows 1.44e-25 for them.
    for (int k : {2, 3, 4, 6, 7, 8}) EXPECT_LT(std::fabs(v[k]), 1e-24) << xc_result_names[k];
  }
}

// Identical inputs in both channels must give bitwise-equal per-channel results, including a point
// with a zero component and a point near 1e-3 density.
TEST(XcRpbeExchange, EqualChannelsGiveEqualResultsExactly) {
  const std::vector<xc_point> points = {{0.2, 0.1, -0.05, 0.3, 0.2, 0.1, -0.05, 0.3},
                                        {1e-3, 1e-4, 2e-4, 0, 1e-3, 1e-4, 2e-4, 0},
                                        {7.5, 2, 0, -1, 7.5, 2, 0, -1}};
  for (double sw : {0.0, 1.0}) {
    const std::vector<xc_values> v = call_xc_plugin(plugin, points, 1.0, sw);
    // k runs over each channel's potential and its three gradient results, which follow the
    // potential in the result row.
    for (size_t i = 0; i < points.size(); ++i)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(v[i][r_pot_up + k], v[i][r_pot_dn + k]) << i << " " << k;
  }
}

TEST(XcRpbeExchange, ChannelResultsIgnoreTheOtherSpin) {
  // Changing the spin-down inputs leaves every spin-up result unchanged.
  const std::vector<xc_values> v = call_xc_plugin(
      plugin, {{0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01}, {0.3, 0.1, -0.2, 0.05, 0.9, -0.7, 0.4, 0.2}});
  // The energy is excluded because it mixes both channels. Only the four spin-up results, the
  // potential and three gradient derivatives, must stay identical.
  for (int k = r_pot_up; k <= r_dgrad_up_z; ++k) EXPECT_EQ(v[0][k], v[1][k]) << xc_result_names[k];
}

// A density of 1e-6 with a unit gradient makes the reduced gradient so large that the enhancement
// saturates. The 1.804 below is that 1 + kappa.
TEST(XcRpbeExchange, LargeReducedGradientReachesTheLimitOfTheEnhancement) {
  // exp underflows: F_x = 1 + kappa, the gradient derivatives are exactly 0.
  const double n = 1e-6;
  const xc_values v = call_xc_plugin_at(plugin, {n, 1, 0, 0, n, 0, 1, 0});
  double e, pot, scratch;
  lsd_exchange(&n, &n, 1, 0, &e, &pot, &scratch);
  // Both channels have density 1e-6 and gradient magnitude 1, along x and y, so the mean energy is
  // the saturated factor times the local energy of either channel.
  EXPECT_DOUBLE_EQ(v[r_eps], 1.804 * e);
  for (int k : {2, 3, 4, 6, 7, 8}) EXPECT_EQ(v[k], 0.0) << xc_result_names[k];
}

// A NaN spin-up density spreads to the energy and every spin-up result. The spin-down results are
// computed without the other channel and must stay finite.
TEST(XcRpbeExchange, NanDensityAffectsOnlyItsOwnChannelAndTheEnergy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const xc_values v = call_xc_plugin_at(plugin, {nan, 0.1, 0, 0, 0.2, 0.05, 0, 0});
  for (int k = r_eps; k <= r_dgrad_up_z; ++k) EXPECT_TRUE(std::isnan(v[k])) << xc_result_names[k];
  for (int k = r_pot_dn; k <= r_dgrad_dn_z; ++k) EXPECT_TRUE(std::isfinite(v[k])) << xc_result_names[k];
}

}  // namespace
