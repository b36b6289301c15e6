// Perdew-Wang 1992 local spin-density correlation (PW92, exponent p = 1 throughout), literal
// point-by-point form with the math library's pow and log; parameters in xc_constants.h.
#include "pw92_lsd_correlation.h"

#include <math.h>

#include "xc_constants.h"

namespace {

// G(rs) of one parameter set and its rs-derivative.  For the paramagnetic and ferromagnetic sets
// q0 = -(2A a1) rs - 2A; for the spin stiffness the positive p0 = (2A a1) rs + 2A.
struct pw92_fit {
  double value;
  double rs_derivative;
};

inline pw92_fit pw92_g_negative(const pw92_parameters& c, double rs, double s) {
  const double q0 = c.two_a_a1 * rs - c.two_a;
  const double q1 = (c.two_a_b1 + c.two_a_b3 * rs) * s + (c.two_a_b2 + c.two_a_b4 * rs) * rs;
  const double l = log(1 / q1 + 1);
  const double q3 = c.a_b1 / s + c.two_a_b2 + c.three_a_b3 * s + c.four_a_b4 * rs;
  pw92_fit g;
  g.value = q0 * l;
  g.rs_derivative = c.two_a_a1 * l - (q3 * q0) / (q1 + q1 * q1);
  return g;
}

inline pw92_fit pw92_g_positive(const pw92_parameters& c, double rs, double s) {
  const double p0 = c.two_a_a1 * rs + c.two_a;
  const double q1 = (c.two_a_b1 + c.two_a_b3 * rs) * s + (c.two_a_b2 + c.two_a_b4 * rs) * rs;
  const double l = log(1 / q1 + 1);
  const double q3 = c.a_b1 / s + c.two_a_b2 + c.three_a_b3 * s + c.four_a_b4 * rs;
  pw92_fit g;
  g.value = p0 * l;
  g.rs_derivative = c.two_a_a1 * l - (q3 * p0) / (q1 + q1 * q1);
  return g;
}

}  // namespace

// eps = eps_U + alpha~ f (1 - zeta^4) + (eps_P - eps_U) f zeta^4,  alpha~ = alpha / f''(0);
// v_up/dn = eps - (rs/3) d eps/d rs +- (1 -+ zeta) d eps/d zeta.
int64_t pw92_lsd_correlation(const double* rho_up, const double* rho_dn, int32_t point_count,
                             int32_t switch_flag, double* eps, double* pot_up, double* pot_dn) {
  (void)switch_flag;  // correlation does not depend on the relativistic switch
  for (int32_t j = 0; j < point_count; ++j) {
    const double n = rho_up[j] + rho_dn[j];
    const double zeta = (rho_up[j] - rho_dn[j]) / n;
    const double rs = pow(xc_three_over_four_pi / n, xc_one_third);
    const double s = sqrt(rs);
    const double a = pow(1 + zeta, xc_one_third);
    const double b = pow(1 - zeta, xc_one_third);

    const double f = (((1 + zeta) * a + (1 - zeta) * b) - 2) / pw92_f_zeta_denominator;
    const double f_prime = ((a - b) * xc_four_thirds) / pw92_f_zeta_denominator;
    const double zeta2 = zeta * zeta;
    const double zeta4_f = (zeta2 * f) * zeta2;

    const pw92_fit u = pw92_g_negative(pw92_paramagnetic, rs, s);
    const pw92_fit p = pw92_g_negative(pw92_ferromagnetic, rs, s);
    const pw92_fit alpha = pw92_g_positive(pw92_spin_stiffness, rs, s);
    const double alpha_t = alpha.value / pw92_f_zeta_curvature;
    const double alpha_t_prime = alpha.rs_derivative / pw92_f_zeta_curvature;

    const double c = (p.value - u.value) - alpha_t;
    const double ec = c * zeta4_f + (u.value + alpha_t * f);
    const double dec_drs =
        f * alpha_t_prime + (u.rs_derivative + (p.rs_derivative - u.rs_derivative - alpha_t_prime) * zeta4_f);
    const double dec_dzeta = (((4 * f) * zeta + zeta2 * f_prime) * zeta2) * c + f_prime * alpha_t;

    const double r3 = rs * xc_one_third;
    eps[j] = ec;
    pot_up[j] = (ec - r3 * dec_drs) + (1 - zeta) * dec_dzeta;
    pot_dn[j] = (ec - r3 * dec_drs) - (1 + zeta) * dec_dzeta;
  }
  return 0;
}
