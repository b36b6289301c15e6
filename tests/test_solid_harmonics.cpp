// Real solid harmonics: check values to the bit, the origin, the agreement of the values-only and
// gradient routines, and independent oracles (closed-form polynomials, finite differences, the
// sum of squares r^(2l)).
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "solid_harmonic_polynomials.h"
#include "solid_harmonics.h"

namespace {

// Tolerances, each with its reason.
// The recursion and the written-out polynomials group their terms differently; terms of one
// harmonic are at most a few times r^l, so the difference is a few ulp of that scale.
const double kOracleRelative = 1e-13;
// Central differences with step 1e-5 at |x| ~ 1: truncation ~1e-10 * |f'''|, rounding
// ~1e-16 * |f| / 1e-5; both well below 1e-7 of the harmonics' scale r^l.
const double kFiniteDifferenceStep = 1e-5;
// Tolerances are relative: each is multiplied by scale_of_order, which is max(1, r^l).
const double kFiniteDifferenceRelative = 1e-7;

// Fills the guard entries behind the output, so any write past the last entry shows up as a
// changed value.
const double kUntouched = -12345.678;  // sentinel behind the output

// Packs the record as {x, y, z, r2}. Each m takes one value, or with gradients a value followed by
// d/dx, d/dy, d/dz. Eight guard entries follow; for l = 2 with gradients that is 20 entries plus
// 8. The guards are checked and then trimmed off.
std::vector<double> evaluate(double x, double y, double z, double r2, int32_t l, int32_t gradient) {
  const int32_t K = gradient ? 4 : 1;
  std::vector<double> out(K * (2 * l + 1) + 8, kUntouched);
  const double record[4] = {x, y, z, r2};
  solid_harmonics(record, out.data(), l, gradient);
  for (size_t k = K * (2 * l + 1); k < out.size(); ++k) {
    EXPECT_EQ(out[k], kUntouched) << "order " << l << " wrote past its entries";
  }
  out.resize(K * (2 * l + 1));
  return out;
}

// Picks every fourth entry, which is the value in front of each gradient triple.
std::vector<double> values_of(const std::vector<double>& with_gradients) {
  std::vector<double> v;
  for (size_t k = 0; k < with_gradients.size(); k += 4) v.push_back(with_gradients[k]);
  return v;
}

// memcmp compares bit patterns, so it also tells apart +0.0 from -0.0, which EXPECT_EQ treats as
// equal.
void expect_bits_equal(const std::vector<double>& a, const std::vector<double>& b,
                       const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(0, memcmp(&a[k], &b[k], sizeof(double)))
        << what << " element " << k << ": " << a[k] << " vs " << b[k];
  }
}

// The floor of 1 keeps tolerances absolute near the origin, where r^l is tiny.
double scale_of_order(double r, int l) { return std::max(1.0, pow(r, l)); }

struct point {
  double x, y, z;
};

// Points are drawn uniformly from the cube [-2, 2]^3 with a fixed seed. Three fixed points are
// appended: on the z axis, in the xy plane, and near the origin.
std::vector<point> random_points(unsigned seed, int count) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<point> pts;
  for (int q = 0; q < count; ++q) pts.push_back({u(rng), u(rng), u(rng)});
  pts.push_back({0.0, 0.0, 1.0});   // on the z axis
  pts.push_back({0.7, -0.3, 0.0});  // in the xy plane
  pts.push_back({-1e-3, 2e-3, 5e-4});  // close to the origin
  return pts;
}

// Every test forms r^2 with this same grouping, so a record's r2 depends only on its point.
double r2_of(const point& p) { return (p.x * p.x + p.y * p.y) + p.z * p.z; }

// ---- check values at (1, -2, 2), r^2 = 9 ----

TEST(SolidHarmonics, CheckValuesAtOneMinusTwoTwo) {
  // Entries run from m = -l to l at index m + l. For l = 1 the values {-2, 2, 1} are y, z, x of
  // the point, in that order.
  const std::vector<std::vector<double>> expected = {
      {1.0},
      {-2.0, 2.0, 1.0},
      {-3.4641016151377544, -6.928203230275509, 1.4999999999999991, 3.4641016151377544,
       -2.598076211353316},
      {1.58113883008419, -15.49193338482967, -13.472193585307483, -6.999999999999999,
       6.736096792653742, -11.618950038622252, -8.696263565463045},
      {17.748239349298846, 8.366600265340757, -42.485291572496, -3.1622776601683746, -34.625,
       1.5811388300841873, -31.863968679372004, -46.016301459374155, -5.176569810212163}};
  for (int32_t l = 0; l <= 4; ++l) {
    SCOPED_TRACE(l);
    expect_bits_equal(evaluate(1.0, -2.0, 2.0, 9.0, l, 0), expected[l], "values only");
    expect_bits_equal(values_of(evaluate(1.0, -2.0, 2.0, 9.0, l, 1)), expected[l],
                      "values of the gradient call");
  }
}

TEST(SolidHarmonics, CheckGradientsOfOrdersTwoAndThree) {
  // Five entries of four numbers each: the value, then d/dx, d/dy, d/dz.
  const std::vector<double> order2 = {
      -3.4641016151377544, -3.4641016151377544, 1.7320508075688772, 0.0,
      -6.928203230275509,  0.0,                 3.4641016151377544, -3.4641016151377544,
      1.4999999999999991,  -1.0,                2.0,                4.0,
      3.4641016151377544,  3.4641016151377544,  0.0,                1.7320508075688772,
      -2.598076211353316,  1.7320508075688772,  3.4641016151377544, 0.0};
  const std::vector<double> got2 = evaluate(1.0, -2.0, 2.0, 9.0, 2, 1);
  ASSERT_EQ(got2.size(), order2.size());
  for (size_t k = 0; k < order2.size(); ++k) EXPECT_EQ(got2[k], order2[k]) << "entry " << k;

  const std::vector<double> got3 = evaluate(1.0, -2.0, 2.0, 9.0, 3, 1);
  // m = 0 is entry 3, m = -3 entry 0.
  EXPECT_EQ(got3[4 * 3 + 1], -5.999999999999999);
  EXPECT_EQ(got3[4 * 3 + 2], 11.999999999999998);
  EXPECT_EQ(got3[4 * 3 + 3], 4.500000000000001);
  EXPECT_EQ(got3[0 * 4 + 1], -9.48683298050514);
  EXPECT_EQ(got3[0 * 4 + 2], -7.115124735378855);
  EXPECT_EQ(got3[0 * 4 + 3], 0.0);
}

// ---- the origin: no division by r ----

TEST(SolidHarmonics, OriginGivesOneUnitGradientsAndZeros) {
  // At the origin, order 0 is 1 with zero gradient. Order 1 gives unit gradients, in the y, z, x
  // order seen in the check values. Orders from 2 up are products of two or more coordinates, so
  // their values and gradients are all zero.
  const std::vector<double> order0 = evaluate(0, 0, 0, 0, 0, 1);
  EXPECT_EQ(order0, (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
  const std::vector<double> order1 = evaluate(0, 0, 0, 0, 1, 1);
  EXPECT_EQ(order1, (std::vector<double>{0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0}));
  for (int32_t l = 2; l <= 8; ++l) {
    for (int32_t gradient = 0; gradient <= 1; ++gradient) {
      for (double v : evaluate(0, 0, 0, 0, l, gradient)) {
        EXPECT_EQ(v, 0.0) << "order " << l << " gradient " << gradient;
      }
    }
  }
}

// ---- internal agreement ----

TEST(SolidHarmonics, ValuesWithAndWithoutGradientsAgreeToTheBit) {
  for (const point& p : random_points(11, 20)) {
    for (int32_t l = 0; l <= 9; ++l) {
      SCOPED_TRACE(l);
      const double r2 = r2_of(p);
      expect_bits_equal(evaluate(p.x, p.y, p.z, r2, l, 0),
                        values_of(evaluate(p.x, p.y, p.z, r2, l, 1)), "dispatcher");
      // The general routines are called directly here, without the guard entries evaluate adds.
      std::vector<double> plain(2 * l + 1), full(4 * (2 * l + 1));
      solid_harmonics_general(l, plain.data(), p.x, p.y, p.z, r2);
      solid_harmonics_general_gradient(l, full.data(), p.x, p.y, p.z, r2);
      expect_bits_equal(plain, values_of(full), "general routines");
    }
  }
}

TEST(SolidHarmonics, OrderTwoRoutinesMatchTheDispatcherToTheBit) {
  for (const point& p : random_points(12, 20)) {
    const double r2 = r2_of(p);
    std::vector<double> plain(5), full(20);
    solid_harmonics_l2(plain.data(), p.x, p.y, p.z, r2);
    solid_harmonics_l2_gradient(full.data(), p.x, p.y, p.z, r2);
    expect_bits_equal(plain, evaluate(p.x, p.y, p.z, r2, 2, 0), "solid_harmonics_l2");
    expect_bits_equal(full, evaluate(p.x, p.y, p.z, r2, 2, 1), "solid_harmonics_l2_gradient");
  }
}

// The record's r2 is changed by 0.75 and only one entry may move. That entry is the order-2, m = 0
// value, which must equal ((sqrt(3) z)^2 - r2) / 2 with the wrong r2. Its gradient entries do not
// move.
TEST(SolidHarmonics, OnlyOrderTwoReadsTheRecordsSquaredDistance) {
  const double x = 0.3, y = -1.1, z = 0.8;
  const double r2 = r2_of({x, y, z});
  const double wrong = r2 + 0.75;
  for (int32_t l = 0; l <= 5; ++l) {
    SCOPED_TRACE(l);
    for (int32_t gradient = 0; gradient <= 1; ++gradient) {
      const std::vector<double> good = evaluate(x, y, z, r2, l, gradient);
      std::vector<double> bad = evaluate(x, y, z, wrong, l, gradient);
      if (l == 2) {
        const size_t m0 = gradient ? 8 : 2;  // the value of m = 0
        const double g = 1.7320508075688772 * z;
        EXPECT_EQ(bad[m0], (g * g - wrong) * 0.5);
        // Restores that one entry, so the comparison below requires every other entry to be
        // bit-identical.
        bad[m0] = good[m0];
      }
      expect_bits_equal(good, bad, "all but the order-2 m = 0 value");
    }
  }
  // The standalone order-2 routines use the caller's r^2 the same way.
  std::vector<double> plain(5), full(20);
  solid_harmonics_l2(plain.data(), x, y, z, wrong);
  solid_harmonics_l2_gradient(full.data(), x, y, z, wrong);
  expect_bits_equal(plain, evaluate(x, y, z, wrong, 2, 0), "solid_harmonics_l2");
  expect_bits_equal(full, evaluate(x, y, z, wrong, 2, 1), "solid_harmonics_l2_gradient");
}

// ---- independent oracles ----

TEST(SolidHarmonics, GeneralRecursionMatchesClosedFormsOfOrdersZeroToFour) {
  for (const point& p : random_points(13, 30)) {
    const double r = sqrt(r2_of(p));
    for (int l = 0; l <= 4; ++l) {
      SCOPED_TRACE(l);
      const std::vector<harmonic_oracle::polynomial> S = harmonic_oracle::harmonics_of_order(l);
      std::vector<double> general(4 * (2 * l + 1));
      solid_harmonics_general_gradient(l, general.data(), p.x, p.y, p.z, r2_of(p));
      const std::vector<double> dispatched = evaluate(p.x, p.y, p.z, r2_of(p), l, 1);
      // For example, with r = 2 and l = 4 the tolerance is 1e-13 * 16 = 1.6e-12.
      const double tol = kOracleRelative * scale_of_order(r, l);
      for (int k = 0; k < 2 * l + 1; ++k) {
        const double value = harmonic_oracle::evaluate(S[k], p.x, p.y, p.z);
        EXPECT_NEAR(general[4 * k], value, tol) << "m = " << k - l;
        EXPECT_NEAR(dispatched[4 * k], value, tol) << "m = " << k - l;
        for (int c = 0; c < 3; ++c) {
          const double dS = harmonic_oracle::derivative(S[k], c, p.x, p.y, p.z);
          EXPECT_NEAR(general[4 * k + 1 + c], dS, tol) << "m = " << k - l << " axis " << c;
          EXPECT_NEAR(dispatched[4 * k + 1 + c], dS, tol) << "m = " << k - l << " axis " << c;
        }
      }
    }
  }
}

TEST(SolidHarmonics, GradientsMatchCentralFiniteDifferences) {
  const double h = kFiniteDifferenceStep;
  for (const point& p : random_points(14, 15)) {
    const double r = sqrt(r2_of(p));
    for (int32_t l = 0; l <= 8; ++l) {
      SCOPED_TRACE(l);
      const std::vector<double> g = evaluate(p.x, p.y, p.z, r2_of(p), l, 1);
      for (int c = 0; c < 3; ++c) {
        // Shifts only coordinate c by plus and minus h. Each shifted point gets its own r2, so
        // order 2 sees a consistent record.
        point lo = p, hi = p;
        (&lo.x)[c] -= h;
        (&hi.x)[c] += h;
        // The record's r^2 moves with the point, as the caller forms it.
        const std::vector<double> vlo = evaluate(lo.x, lo.y, lo.z, r2_of(lo), l, 0);
        const std::vector<double> vhi = evaluate(hi.x, hi.y, hi.z, r2_of(hi), l, 0);
        for (int k = 0; k < 2 * l + 1; ++k) {
          // The central difference (f(p + h) - f(p - h)) / 2h has truncation error of order h^2,
          // well inside the tolerance.
          const double fd = (vhi[k] - vlo[k]) / (2 * h);
          EXPECT_NEAR(g[4 * k + 1 + c], fd, kFiniteDifferenceRelative * scale_of_order(r, l))
              << "m = " << k - l << " axis " << c;
        }
      }
    }
  }
}

TEST(SolidHarmonics, SquaresOfOneOrderSumToRToThePowerTwoL) {
  for (const point& p : random_points(15, 20)) {
    const double r2 = r2_of(p);
    for (int32_t l = 0; l <= 10; ++l) {
      const std::vector<double> v = evaluate(p.x, p.y, p.z, r2, l, 0);
      double sum = 0.0;
      for (double s : v) sum += s * s;
      // The squares of all 2l + 1 harmonics of order l sum to r^(2l). The tolerance grows with l +
      // 1 because each order adds terms to the sum.
      const double expected = pow(r2, l);
      EXPECT_NEAR(sum, expected, 1e-13 * std::max(1.0, expected) * (l + 1)) << "order " << l;
    }
  }
  // The check point: 81 for order 2, 729 for order 3.
  double s2 = 0.0, s3 = 0.0;
  for (double s : evaluate(1, -2, 2, 9, 2, 0)) s2 += s * s;
  for (double s : evaluate(1, -2, 2, 9, 3, 0)) s3 += s * s;
  // At r^2 = 9 this gives 9^2 = 81 and 9^3 = 729.
  EXPECT_NEAR(s2, 81.0, 1e-12);
  EXPECT_NEAR(s3, 729.0, 1e-11);
}

TEST(SolidHarmonics, GeneralRoutinesStayWithinTheirEntries) {
  for (int32_t l = 0; l <= 7; ++l) {
    // Four guard entries follow each output; a nonzero point with r2 given as 0.0 is passed to
    // both routines.
    std::vector<double> plain(2 * l + 1 + 4, kUntouched), full(4 * (2 * l + 1) + 4, kUntouched);
    solid_harmonics_general(l, plain.data(), 0.4, -0.9, 1.3, 0.0);
    solid_harmonics_general_gradient(l, full.data(), 0.4, -0.9, 1.3, 0.0);
    for (int q = 0; q < 4; ++q) {
      EXPECT_EQ(plain[2 * l + 1 + q], kUntouched) << "order " << l;
      EXPECT_EQ(full[4 * (2 * l + 1) + q], kUntouched) << "order " << l;
    }
  }
}

}  // namespace
