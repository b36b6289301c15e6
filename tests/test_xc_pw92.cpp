// PW92 local spin-density correlation: check values, exact spin symmetry, switch independence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pw92_lsd_correlation.h"
#include "xc_harness.h"

namespace {

// The expected values apply to both switch flags and are compared with agrees_to_nine_digits.
struct pw92_case {
  double n_up, n_dn;
  double eps, v_up, v_dn;
};

// The rows cover equal spins, both spin orders, near-full polarisation (1 against 1e-24) and both
// densities at the 1e-24 floor.
const pw92_case pw92_cases[] = {
    {0.1, 0.1, -0.0584201279, -0.0660293055, -0.0660293055},
    {0.3, 0.1, -0.0582495803, -0.0538559127, -0.100558777},
    {0.05, 0.2, -0.0523622039, -0.104386046, -0.0478517543},
    {1.0, 1e-24, -0.0374279448, -0.0416385418, -0.309762001},  // zeta rounds to exactly 1
    {1e-24, 1e-24, -8.86202781e-9, -1.17743734e-8, -1.17743734e-8},
};

struct pw92_out {
  double eps, v_up, v_dn;
};

// Runs pw92_lsd_correlation on one point, count 1, using the addresses of locals.
pw92_out pw92_at(double n_up, double n_dn, int32_t flag) {
  pw92_out o;
  pw92_lsd_correlation(&n_up, &n_dn, 1, flag, &o.eps, &o.v_up, &o.v_dn);
  return o;
}

TEST(XcPw92, CheckValuesForBothSwitchFlags) {
  for (const pw92_case& c : pw92_cases) {
    for (int32_t flag : {0, 1}) {
      const pw92_out o = pw92_at(c.n_up, c.n_dn, flag);
      EXPECT_PRED2(agrees_to_nine_digits, o.eps, c.eps) << c.n_up << " " << c.n_dn << " flag " << flag;
      EXPECT_PRED2(agrees_to_nine_digits, o.v_up, c.v_up) << c.n_up << " " << c.n_dn << " flag " << flag;
      EXPECT_PRED2(agrees_to_nine_digits, o.v_dn, c.v_dn) << c.n_up << " " << c.n_dn << " flag " << flag;
    }
  }
}

// Stricter than the nine-digit check above: the flag must leave every output bit-identical.
TEST(XcPw92, SwitchFlagChangesNothing) {
  for (const pw92_case& c : pw92_cases) {
    const pw92_out a = pw92_at(c.n_up, c.n_dn, 0);
    const pw92_out b = pw92_at(c.n_up, c.n_dn, 1);
    EXPECT_EQ(a.eps, b.eps);
    EXPECT_EQ(a.v_up, b.v_up);
    EXPECT_EQ(a.v_dn, b.v_dn);
  }
}

TEST(XcPw92, EqualDensitiesGiveEqualPotentialsExactly) {
  // Exact equality is required across eight decades of density, from the floor to 1e4.
  for (double n : {1e-24, 1e-10, 3.7e-4, 0.1, 0.77, 12.5, 1e4}) {
    const pw92_out o = pw92_at(n, n, 0);
    EXPECT_EQ(o.v_up, o.v_dn) << n;
  }
}

TEST(XcPw92, ExchangingSpinsExchangesPotentials) {
  const pw92_out a = pw92_at(0.3, 0.1, 0);
  const pw92_out b = pw92_at(0.1, 0.3, 0);
  // EXPECT_DOUBLE_EQ allows a few units in the last place here, since swapping the spins may round
  // differently. In contrast, the equal-density test above demands exact equality.
  EXPECT_DOUBLE_EQ(a.eps, b.eps);
  EXPECT_DOUBLE_EQ(a.v_up, b.v_dn);
  EXPECT_DOUBLE_EQ(a.v_dn, b.v_up);
}

TEST(XcPw92, NanDensityGivesNanResultsOfItsPointOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> up = {0.2, nan, 0.2}, dn = {0.1, 0.1, 0.1};
  std::vector<double> eps(3), v_up(3), v_dn(3);
  // The middle point is NaN. Its neighbours have identical inputs, so besides being finite they
  // must give exactly the same energy.
  pw92_lsd_correlation(up.data(), dn.data(), 3, 0, eps.data(), v_up.data(), v_dn.data());
  EXPECT_TRUE(std::isnan(eps[1]) && std::isnan(v_up[1]) && std::isnan(v_dn[1]));
  EXPECT_TRUE(std::isfinite(eps[0]) && std::isfinite(eps[2]));
  EXPECT_EQ(eps[0], eps[2]);
}

TEST(XcPw92, NonPositiveCountWritesNothing) {
  double up = 0.2, dn = 0.1, eps = 7, v_up = 8, v_dn = 9;
  // Counts of 0 and -3 must return 0 and leave the sentinels 7, 8 and 9 unchanged.
  EXPECT_EQ(pw92_lsd_correlation(&up, &dn, 0, 0, &eps, &v_up, &v_dn), 0);
  EXPECT_EQ(pw92_lsd_correlation(&up, &dn, -3, 0, &eps, &v_up, &v_dn), 0);
  EXPECT_EQ(eps, 7);
  EXPECT_EQ(v_up, 8);
  EXPECT_EQ(v_dn, 9);
}

}  // namespace
