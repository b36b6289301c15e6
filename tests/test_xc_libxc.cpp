// The exchange-correlation kernels and plug-ins against libxc, an independent implementation of
// the same functionals.  Built only when CMake finds libxc (MEXHOST_HAVE_LIBXC).
//
// Conversions: libxc takes sigma = (grad n_up . grad n_up, grad n_up . grad n_dn,
// grad n_dn . grad n_dn) and returns d(n eps)/d sigma; our gradient derivatives are
// d(n eps)/d grad n_up = 2 vsigma_uu grad n_up + vsigma_ud grad n_dn and likewise for spin down.
//
// Where the parametrisations differ, each tolerance is the size of that difference at the point:
// - PW92: we store the published PW92 parameters (A = 0.031091, 0.015545, 0.016887) with the exact
//   f''(0); libxc's LDA_C_PW rounds f''(0) to 1.709921 (a relative gap of 3.85e-8 in the spin
//   stiffness terms), and libxc's PBE correlation is built on the modified PW92 (A = 0.0310907,
//   0.01554535, 0.0168869, up to 2.3e-5 apart).  The PBE tolerances are the gaps between our PW92
//   and libxc's LDA_C_PW_MOD at the same point, carried through the gradient correction.
// - PBE beta: set in libxc to our beta = D gamma (0.066725) in place of its 0.06672455060314922.
// - RPBE mu: set in libxc to our mu = 0.2195164512208958 (from beta = 0.066725).
// - Relativistic exchange: our beta = 0.014 / rs against libxc's (9 pi / 4)^(1/3) / (c rs) with
//   c = 137.036: a relative gap of 3.4e-4 in beta, which moves R and its potential factor.
// Everything else agrees to the digits of the stored constants (14 or more) plus rounding, which
// exp(-mu s^2 / kappa) magnifies for large s^2 and libxc's spin representation for a minority spin.
#if defined(MEXHOST_HAVE_LIBXC)

#include <gtest/gtest.h>
#include <xc.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "lsd_exchange.h"
#include "pw92_lsd_correlation.h"
#include "xc_harness.h"

namespace {

// Stored constants are given to 14 or more significant digits; with the rounding of a few
// dozen operations both codes agree to this relative size where the parametrisations match.
const double constants_and_rounding = 2e-14;

// libxc works with the total density and zeta = (n_up - n_dn) / n: a spin density recovered as
// n (1 +- zeta) / 2 carries the rounding of zeta magnified by n / n_sigma.  Relative size of that
// rounding for a result of spin channel sigma.
double libxc_spin_rounding(double n_sigma, double n) { return 16 * DBL_EPSILON * n / n_sigma; }

// Relative gap of the spin-stiffness divisor: libxc's LDA_C_PW 1.709921 against our exact f''(0).
const double f_zeta_curvature_gap = 1.709921 / 1.7099209341613657 - 1;

struct libxc_functional {
  xc_func_type f;
  explicit libxc_functional(int id) { EXPECT_EQ(xc_func_init(&f, id, XC_POLARIZED), 0) << id; }
  ~libxc_functional() { xc_func_end(&f); }
  libxc_functional(const libxc_functional&) = delete;
  libxc_functional& operator=(const libxc_functional&) = delete;
};

// libxc's GGA results in our layout.
xc_values libxc_gga_at(const xc_func_type* f, const xc_point& p) {
  const double rho[2] = {p[0], p[4]};
  const double sigma[3] = {p[1] * p[1] + p[2] * p[2] + p[3] * p[3], p[1] * p[5] + p[2] * p[6] + p[3] * p[7],
                           p[5] * p[5] + p[6] * p[6] + p[7] * p[7]};
  double zk, vrho[2], vsigma[3];
  xc_gga_exc_vxc(f, 1, rho, sigma, &zk, vrho, vsigma);
  xc_values v;
  v[r_eps] = zk;
  v[r_pot_up] = vrho[0];
  v[r_pot_dn] = vrho[1];
  for (int c = 0; c < 3; ++c) {
    v[r_dgrad_up_x + c] = 2 * vsigma[0] * p[1 + c] + vsigma[1] * p[5 + c];
    v[r_dgrad_dn_x + c] = 2 * vsigma[2] * p[5 + c] + vsigma[1] * p[1 + c];
  }
  return v;
}

struct lda_values {
  double eps, v_up, v_dn;
};

lda_values libxc_lda_at(const xc_func_type* f, double n_up, double n_dn) {
  const double rho[2] = {n_up, n_dn};
  double zk, vrho[2];
  xc_lda_exc_vxc(f, 1, rho, &zk, vrho);
  return {zk, vrho[0], vrho[1]};
}

// Random points, strongly polarised points and points of large reduced gradient.
std::vector<xc_point> oracle_points() {
  std::vector<xc_point> points = xc_random_points(300, 77);
  const std::vector<xc_point> more = xc_random_points(100, 78);
  for (size_t i = 0; i < more.size(); ++i) {
    xc_point p = more[i];
    if (i % 2 == 0) {
      p[4] = p[0] * 1e-3;
      for (int c = 5; c < 8; ++c) p[c] *= 1e-4;
    } else {
      for (int c : {1, 2, 3, 5, 6, 7}) p[c] *= 10;
    }
    points.push_back(p);
  }
  points.push_back({0.1, 0.05, 0.01, -0.02, 0.1, 0.05, 0.01, -0.02});  // equal spins
  return points;
}

// dH/d(t^2) of the PBE gradient correction for given A, t^2 and gamma phi^3: the only factor of
// the gradient derivatives that depends on eps_c (through A).
double pbe_h_t2(double a, double t2, double g3) {
  const double d = 2.1461407943534914;  // beta / gamma
  const double at2 = a * t2, w = (at2 + 1) * t2, q = a * w + 1, num = w * d;
  return (2 * at2 + 1) * (g3 * d / (num + q)) / q;
}

std::string describe(const xc_point& p) {
  std::string s = "(";
  for (int k = 0; k < 8; ++k) s += std::to_string(p[k]) + (k < 7 ? ", " : ")");
  return s;
}

TEST(XcLibxc, Pw92AgainstLdaCPw) {
  libxc_functional pw(XC_LDA_C_PW);
  for (const xc_point& p : oracle_points()) {
    lda_values ours;
    pw92_lsd_correlation(&p[0], &p[4], 1, 0, &ours.eps, &ours.v_up, &ours.v_dn);
    const lda_values ref = libxc_lda_at(&pw.f, p[0], p[4]);
    // The spin-stiffness terms carry the gap; they are smaller than the result itself (at most
    // 94% of it on these points), so twice the gap of the result bounds their change.
    const double rel = 2 * f_zeta_curvature_gap + constants_and_rounding;
    EXPECT_NEAR(ours.eps, ref.eps, rel * std::fabs(ref.eps)) << describe(p);
    EXPECT_NEAR(ours.v_up, ref.v_up, rel * std::fabs(ref.v_up)) << describe(p);
    EXPECT_NEAR(ours.v_dn, ref.v_dn, rel * std::fabs(ref.v_dn)) << describe(p);
  }
}

TEST(XcLibxc, PbeCorrelationAgainstGgaCPbe) {
  libxc_functional pbe(XC_GGA_C_PBE);
  libxc_functional pw_mod(XC_LDA_C_PW_MOD);
  const double pbe_gamma = 0.031090690869654894;
  // All parameters at once (setting one by name resets the others to libxc's defaults):
  // beta, gamma, and the factor of the A t^2 term.
  const double pbe_parameters[3] = {2.1461407943534914 * pbe_gamma, pbe_gamma, 1.0};
  xc_func_set_ext_params(&pbe.f, pbe_parameters);

  const std::vector<xc_point> points = oracle_points();
  const std::vector<xc_values> ours = call_xc_plugin("gga_corr_pbe96", points);
  for (size_t i = 0; i < points.size(); ++i) {
    const xc_point& p = points[i];
    const xc_values ref = libxc_gga_at(&pbe.f, p);

    // The gaps of the local correlation at this point: our PW92 against libxc's modified PW92.
    lda_values local;
    pw92_lsd_correlation(&p[0], &p[4], 1, 0, &local.eps, &local.v_up, &local.v_dn);
    const lda_values modified = libxc_lda_at(&pw_mod.f, p[0], p[4]);
    const double d_eps = std::fabs(local.eps - modified.eps);
    const double d_up = std::fabs(local.v_up - modified.v_up);
    const double d_dn = std::fabs(local.v_dn - modified.v_dn);
    const double n = p[0] + p[4];
    const double phi = 0.5 * (std::pow(2 * p[0] / n, 2.0 / 3.0) + std::pow(2 * p[4] / n, 2.0 / 3.0));
    const double g3 = pbe_gamma * phi * phi * phi;

    // The gradient derivatives 2 n T dH/d(t^2) grad n depend on eps_c only through
    // A = D / (exp(-eps_c / g3) - 1): their relative change is |d ln(dH/d(t^2)) / d eps_c| d_eps.
    const double g2 = std::pow(p[1] + p[5], 2) + std::pow(p[2] + p[6], 2) + std::pow(p[3] + p[7], 2);
    const double t2 = g2 * 0.0634682060977037 * std::pow(n, -7.0 / 3.0) / (phi * phi);
    const double e = std::exp(-local.eps / g3);
    const double a = 2.1461407943534914 / (e - 1);
    const double dln_a_deps = a * e / (2.1461407943534914 * g3);
    const double dln_ht_dln_a =
        std::fabs(std::log(pbe_h_t2(a * (1 + 1e-6), t2, g3) / pbe_h_t2(a * (1 - 1e-6), t2, g3))) / 2e-6;

    // eps_c + H moves by (1 + dH/d eps_c) d_eps with -1 < dH/d eps_c <= 0: at most d_eps.
    // A potential moves by its local gap plus the eps_c terms: at most (d_v + d_eps), with 25%
    // for the change of dH/d eps_c itself.  10% on first-order estimates for the second order.
    xc_values tol;
    tol[r_eps] = 1.1 * d_eps;
    tol[r_pot_up] = 1.25 * (d_up + d_eps);
    tol[r_pot_dn] = 1.25 * (d_dn + d_eps);
    for (int k : {2, 3, 4, 6, 7, 8}) tol[k] = 1.1 * dln_ht_dln_a * dln_a_deps * d_eps * std::fabs(ref[k]);
    for (int k = 0; k < 9; ++k)
      EXPECT_NEAR(ours[i][k], ref[k], tol[k] + constants_and_rounding * std::fabs(ref[k]))
          << xc_result_names[k] << " at " << describe(p);
  }
}

TEST(XcLibxc, RpbeExchangeAgainstGgaXRpbe) {
  libxc_functional rpbe(XC_GGA_X_RPBE);
  const double rpbe_parameters[2] = {0.804, 0.2195164512208958};  // kappa, mu
  xc_func_set_ext_params(&rpbe.f, rpbe_parameters);
  const std::vector<xc_point> points = oracle_points();
  const std::vector<xc_values> ours = call_xc_plugin("gga_exch_rpbe99", points);
  for (size_t i = 0; i < points.size(); ++i) {
    const xc_point& p = points[i];
    const xc_values ref = libxc_gga_at(&rpbe.f, p);
    // A relative error of s^2 becomes mu s^2 / kappa times larger in exp(-mu s^2 / kappa).
    double amplification[2];
    for (int spin = 0; spin < 2; ++spin) {
      const double* q = &p[4 * spin];
      const double s2 = (q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) * 0.016455307846020558 * std::pow(q[0], -8.0 / 3.0);
      amplification[spin] = 1 + 0.2195164512208958 * s2 / 0.804;
    }
    const double n = p[0] + p[4];
    const double rel[2] = {amplification[0] * (constants_and_rounding + libxc_spin_rounding(p[0], n)),
                           amplification[1] * (constants_and_rounding + libxc_spin_rounding(p[4], n))};
    for (int k = 0; k < 9; ++k) {
      const double r = k == r_eps ? std::fmax(rel[0], rel[1]) : rel[k < r_pot_dn ? 0 : 1];
      EXPECT_NEAR(ours[i][k], ref[k], r * std::fabs(ref[k])) << xc_result_names[k] << " at " << describe(p);
    }
  }
}

TEST(XcLibxc, LocalExchangeAgainstLdaX) {
  libxc_functional lda_x(XC_LDA_X);
  for (const xc_point& p : oracle_points()) {
    lda_values ours;
    lsd_exchange(&p[0], &p[4], 1, 0, &ours.eps, &ours.v_up, &ours.v_dn);
    const lda_values ref = libxc_lda_at(&lda_x.f, p[0], p[4]);
    const double n = p[0] + p[4];
    const double rel_up = constants_and_rounding + libxc_spin_rounding(p[0], n);
    const double rel_dn = constants_and_rounding + libxc_spin_rounding(p[4], n);
    EXPECT_NEAR(ours.eps, ref.eps, std::fmax(rel_up, rel_dn) * std::fabs(ref.eps)) << describe(p);
    EXPECT_NEAR(ours.v_up, ref.v_up, rel_up * std::fabs(ref.v_up)) << describe(p);
    EXPECT_NEAR(ours.v_dn, ref.v_dn, rel_dn * std::fabs(ref.v_dn)) << describe(p);
  }
}

#if defined(XC_LDA_X_REL)
// MacDonald-Vosko factor of the energy and of the potential, in long double.
long double relativistic_factor(long double beta) {
  const long double eta = std::sqrt(1 + beta * beta);
  const long double x = (beta * eta - std::asinh(beta)) / (beta * beta);
  return 1 - 1.5L * x * x;
}
long double relativistic_potential_factor(long double beta) {
  return -0.5L + 1.5L * std::asinh(beta) / (beta * std::sqrt(1 + beta * beta));
}

TEST(XcLibxc, RelativisticLocalExchangeAgainstLdaXRel) {
  libxc_functional lda_x(XC_LDA_X);
  libxc_functional lda_x_rel(XC_LDA_X_REL);
  const long double pi = 3.141592653589793238462643383279503L;
  for (const xc_point& p : oracle_points()) {
    lda_values ours;
    lsd_exchange(&p[0], &p[4], 1, 1, &ours.eps, &ours.v_up, &ours.v_dn);
    const lda_values ref = libxc_lda_at(&lda_x_rel.f, p[0], p[4]);

    // The gap of R and Rv between the two values of beta at this total density.
    const long double n = (long double)p[0] + p[4];
    const long double rs = std::cbrt(3 / (4 * pi * n));
    const long double beta_ours = 0.014L / rs;
    const long double beta_libxc = std::cbrt(9 * pi / 4) / (137.036L * rs);
    const double d_r = (double)std::fabs(relativistic_factor(beta_ours) - relativistic_factor(beta_libxc));
    const double d_rv =
        (double)std::fabs(relativistic_potential_factor(beta_ours) - relativistic_potential_factor(beta_libxc));

    // The energy is R times the non-relativistic energy; a potential is x_other g R + m Rv with
    // g = (4/3) Ax (a - b) the spin term and m = (4/3) Ax X the density term, both without the factor.
    const lda_values plain = libxc_lda_at(&lda_x.f, p[0], p[4]);
    const double x_up = p[0] / (double)n, x_dn = p[4] / (double)n;
    const double a = std::cbrt(x_up), b = std::cbrt(x_dn);
    const double four_thirds_ax = 4.0 / 3.0 * plain.eps / (x_up * a + x_dn * b);
    const double g = four_thirds_ax * (a - b);
    const double m = four_thirds_ax * (x_up * a + x_dn * b);
    const double tol_eps = 1.1 * std::fabs(plain.eps) * d_r;
    const double tol_up = 1.1 * (std::fabs(x_dn * g) * d_r + std::fabs(m) * d_rv);
    const double tol_dn = 1.1 * (std::fabs(x_up * g) * d_r + std::fabs(m) * d_rv);
    EXPECT_NEAR(ours.eps, ref.eps, tol_eps + constants_and_rounding * std::fabs(ref.eps)) << describe(p);
    EXPECT_NEAR(ours.v_up, ref.v_up, tol_up + constants_and_rounding * std::fabs(ref.v_up)) << describe(p);
    EXPECT_NEAR(ours.v_dn, ref.v_dn, tol_dn + constants_and_rounding * std::fabs(ref.v_dn)) << describe(p);
  }
}
#endif

}  // namespace

#endif
