// Perdew-Wang 1992 local spin-density correlation (PW92, exponent p = 1 throughout).
//
// Each of the three fitted functions (paramagnetic eps_c(rs,0), ferromagnetic eps_c(rs,1) and the
// spin stiffness -alpha_c) is G(rs) = -2A (1 + a1 rs) ln(1 + 1/Q1),
// Q1 = 2A (b1 rs^1/2 + b2 rs + b3 rs^3/2 + b4 rs^2), stored as the products below of
// A = 0.031091, 0.015545, 0.016887 with the published a1 and b1..b4.
#include "pw92_lsd_correlation.h"

#include <math.h>

namespace {

// Stored products of one parameter set.  two_a_a1 carries the sign with which it enters Q0
// (negative for the paramagnetic and ferromagnetic sets, positive for the spin stiffness).
struct pw92_parameters {
  double two_a;      // 2A
  double two_a_a1;   // -+2A a1
  double two_a_b1;   // 2A b1
  double two_a_b2;   // 2A b2
  double two_a_b3;   // 2A b3
  double two_a_b4;   // 2A b4
  double a_b1;       // A b1
  double three_a_b3; // 3A b3
  double four_a_b4;  // 4A b4
};

// Paramagnetic eps_c(rs, 0): A = 0.031091, a1 = 0.21370, b = 7.5957, 3.5876, 1.6382, 0.49294.
const pw92_parameters pw92_paramagnetic = {0.062182,     -0.0132882934, 0.4723158174,
                                           0.2230841432, 0.1018665524,  0.03065199508,
                                           0.2361579087, 0.1527998286,  0.06130399016};
// Ferromagnetic eps_c(rs, 1): A = 0.015545, a1 = 0.20548, b = 14.1189, 6.1977, 3.3662, 0.62517.
const pw92_parameters pw92_ferromagnetic = {0.03109,     -0.0063883732, 0.438956601,
                                            0.192686493, 0.104655158,   0.0194365353,
                                            0.2194783005, 0.156982737,  0.0388730706};
// Spin stiffness -alpha_c: A = 0.016887, a1 = 0.11125, b = 10.357, 3.6231, 0.88026, 0.49671.
const pw92_parameters pw92_spin_stiffness = {0.033774,     0.0037573575,  0.349797318,
                                             0.1223665794, 0.02972990124, 0.01677588354,
                                             0.174898659,  0.04459485186, 0.03355176708};

const double three_over_four_pi = 0.238732414637843;  // 3/(4 pi): rs = (3/(4 pi n))^(1/3)
const double one_third = 0.3333333333333333;
const double four_thirds = 1.3333333333333333;
const double f_zeta_denominator = 0.519842099789746;   // 2^(4/3) - 2
const double f_zeta_curvature = 1.7099209341613657;   // f''(0) = 8 / (9 (2^(4/3) - 2))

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
    const double rs = pow(three_over_four_pi / n, one_third);
    const double s = sqrt(rs);
    const double a = pow(1 + zeta, one_third);
    const double b = pow(1 - zeta, one_third);

    const double f = (((1 + zeta) * a + (1 - zeta) * b) - 2) / f_zeta_denominator;
    const double f_prime = ((a - b) * four_thirds) / f_zeta_denominator;
    const double zeta2 = zeta * zeta;
    const double zeta4_f = (zeta2 * f) * zeta2;

    const pw92_fit u = pw92_g_negative(pw92_paramagnetic, rs, s);
    const pw92_fit p = pw92_g_negative(pw92_ferromagnetic, rs, s);
    const pw92_fit alpha = pw92_g_positive(pw92_spin_stiffness, rs, s);
    const double alpha_t = alpha.value / f_zeta_curvature;
    const double alpha_t_prime = alpha.rs_derivative / f_zeta_curvature;

    const double c = (p.value - u.value) - alpha_t;
    const double ec = c * zeta4_f + (u.value + alpha_t * f);
    const double dec_drs =
        f * alpha_t_prime + (u.rs_derivative + (p.rs_derivative - u.rs_derivative - alpha_t_prime) * zeta4_f);
    const double dec_dzeta = (((4 * f) * zeta + zeta2 * f_prime) * zeta2) * c + f_prime * alpha_t;

    const double r3 = rs * one_third;
    eps[j] = ec;
    pot_up[j] = (ec - r3 * dec_drs) + (1 - zeta) * dec_dzeta;
    pot_dn[j] = (ec - r3 * dec_drs) - (1 + zeta) * dec_dzeta;
  }
  return 0;
}
