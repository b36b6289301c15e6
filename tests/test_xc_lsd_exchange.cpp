// Local spin-density exchange with and without the relativistic factor: check values and the
// exact symmetries of the potentials.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lsd_exchange.h"
#include "xc_harness.h"

namespace {

// A NaN marks an expected value that is not checked: expect_if_given returns before comparing when
// the wanted value is NaN, so a row can check just one of its three results.
const double none = std::numeric_limits<double>::quiet_NaN();  // no check value

// One input pair, the flag passed straight to lsd_exchange (0 without the relativistic factor,
// nonzero with it) and the three expected results, each compared to nine digits unless it is NaN.
struct lsd_case {
  double n_a, n_b;
  int32_t flag;
  double eps, pot_a, pot_b;
};

// Each density pair appears with flag 0 and flag 1, so the gap between the two rows is the
// relativistic factor's effect. The flag-0 rows scale as n^(1/3): going from 0.1 to 100 multiplies
// by 1000, and -0.431911787 becomes -4.31911787.
const lsd_case lsd_cases[] = {
    {0.3, 0.1, 0, -0.575171388, -0.830566118, -0.575882382},
    {0.3, 0.1, 1, -0.575065384, -0.830342387, -0.575705590},
    {0.1, 0.1, 0, -0.431911787, -0.575882382, -0.575882382},
    {0.1, 0.1, 1, -0.431861638, -0.575782088, -0.575782088},
    {100, 100, 0, -4.31911787, -5.75882382, -5.75882382},
    {100, 100, 1, -4.26948184, -5.65989301, -5.65989301},
    // The relativistic factor follows the total density, so the small spin's potential changes sign.
    {1, 1e-24, 1, none, none, 0.000210492547},
    {1, 1e-24, 0, none, none, -1.24070098e-8},
    {1e-24, 1e-24, 0, -9.30525736e-9, -1.24070098e-8, -1.24070098e-8},
    // At the floor the closed form of R is dominated by rounding (R about -2.35e6).
    {1e-24, 1e-24, 1, 0.0218552064, -1.24070164e-8, -1.24070164e-8},
};

struct lsd_out {
  double eps, pot_a, pot_b;
};

// Runs lsd_exchange on one point, count 1, reading from and writing to the addresses of locals.
lsd_out lsd_at(double n_a, double n_b, int32_t flag) {
  lsd_out o;
  lsd_exchange(&n_a, &n_b, 1, flag, &o.eps, &o.pot_a, &o.pot_b);
  return o;
}

void expect_if_given(double got, double want, const lsd_case& c, const char* what) {
  if (std::isnan(want)) return;
  EXPECT_PRED2(agrees_to_nine_digits, got, want) << what << " at " << c.n_a << ", " << c.n_b << " flag " << c.flag;
}

TEST(XcLsdExchange, CheckValues) {
  for (const lsd_case& c : lsd_cases) {
    const lsd_out o = lsd_at(c.n_a, c.n_b, c.flag);
    expect_if_given(o.eps, c.eps, c, "energy");
    expect_if_given(o.pot_a, c.pot_a, c, "potential a");
    expect_if_given(o.pot_b, c.pot_b, c, "potential b");
  }
}

// Requires bit-for-bit equality, not nine digits, from the 1e-24 floor up to 1e5 and for both
// flags.
TEST(XcLsdExchange, EqualDensitiesGiveEqualPotentialsExactly) {
  for (int32_t flag : {0, 1})
    for (double n : {1e-24, 1e-8, 0.05, 0.1, 3.3, 100.0, 1e5}) {
      const lsd_out o = lsd_at(n, n, flag);
      EXPECT_EQ(o.pot_a, o.pot_b) << n << " flag " << flag;
    }
}

// The potential for spin b at (0.3, 0.1) must equal the potential for spin a at (0.1, 0.1)
// exactly, -0.575882382 in the table. Only flag 0 is tested this way, because with the flag set
// the factor follows the total density.
TEST(XcLsdExchange, NonRelativisticPotentialDependsOnlyOnOwnDensity) {
  EXPECT_EQ(lsd_at(0.3, 0.1, 0).pot_b, lsd_at(0.1, 0.1, 0).pot_a);
  EXPECT_EQ(lsd_at(0.1, 0.7, 0).pot_a, lsd_at(0.1, 0.1, 0).pot_b);
}

// The flag values -7 and 1 must give identical bits in all three outputs.
TEST(XcLsdExchange, FlagIsTestedForNonzeroNotForOne) {
  const lsd_out one = lsd_at(0.3, 0.1, 1);
  const lsd_out other = lsd_at(0.3, 0.1, -7);
  EXPECT_EQ(one.eps, other.eps);
  EXPECT_EQ(one.pot_a, other.pot_a);
  EXPECT_EQ(one.pot_b, other.pot_b);
}

// A NaN in the first density must spread to the energy and to both potentials, under either flag.
TEST(XcLsdExchange, NanDensityGivesNanResults) {
  for (int32_t flag : {0, 1}) {
    const lsd_out o = lsd_at(std::numeric_limits<double>::quiet_NaN(), 0.1, flag);
    EXPECT_TRUE(std::isnan(o.eps) && std::isnan(o.pot_a) && std::isnan(o.pot_b)) << flag;
  }
}

// Both densities point at the same variable. Counts of 0 and -1 must return 0 and leave the
// sentinels 7, 8 and 9 in the outputs untouched.
TEST(XcLsdExchange, NonPositiveCountWritesNothing) {
  double n = 0.2, eps = 7, pa = 8, pb = 9;
  for (int32_t flag : {0, 1}) {
    EXPECT_EQ(lsd_exchange(&n, &n, 0, flag, &eps, &pa, &pb), 0);
    EXPECT_EQ(lsd_exchange(&n, &n, -1, flag, &eps, &pa, &pb), 0);
  }
  EXPECT_EQ(eps, 7);
  EXPECT_EQ(pa, 8);
  EXPECT_EQ(pb, 9);
}

}  // namespace
