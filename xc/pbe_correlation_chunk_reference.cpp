// Perdew-Burke-Ernzerhof (1996) gradient-corrected correlation: the literal reference kernel,
// point by point with the math library's pow, log and exp.
//
// eps = eps_c + H,  H = gamma phi^3 ln(1 + D t^2 (1 + A t^2) / (1 + A t^2 + A^2 t^4)),
// A = D / (exp(-eps_c / (gamma phi^3)) - 1),  D = beta / gamma,
// phi = ((1+zeta)^(2/3) + (1-zeta)^(2/3)) / 2,  t^2 = |grad n|^2 pi / (16 (3 pi^2)^(1/3)) n^(-7/3) / phi^2.
#include "pbe_correlation_chunk_reference.h"

#include <math.h>

#include "pw92_lsd_correlation.h"
#include "xc_constants.h"

int64_t pbe_correlation_chunk_reference(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                                        const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                                        const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                                        int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                                        double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                                        double* dgrad_dn_y, double* dgrad_dn_z) {
  // eps, pot_up, pot_dn receive eps_c, v_up and v_dn of the local correlation.
  pw92_lsd_correlation(rho_up, rho_dn, point_count, switch_flag, eps, pot_up, pot_dn);

  for (int32_t j = 0; j < point_count; ++j) {
    const double n_up = rho_up[j];
    const double n_dn = rho_dn[j];
    const double ec = eps[j];
    const double v_up = pot_up[j];
    const double v_dn = pot_dn[j];

    const double n = n_dn + n_up;
    const double phi = (pow(n_up / n, xc_two_thirds) + pow(n_dn / n, xc_two_thirds)) * pbe_two_to_minus_one_third;
    const double g3 = (pbe_gamma * phi) * (phi * phi);
    const double t2_factor = (pbe_t2_prefactor * pow(n, pbe_minus_seven_thirds)) / (phi * phi);

    // Gradient of the total density.
    const double gx = grad_up_x[j] + grad_dn_x[j];
    const double gy = grad_up_y[j] + grad_dn_y[j];
    const double gz = grad_up_z[j] + grad_dn_z[j];
    const double t2 = ((gx * gx + gy * gy) + gz * gz) * t2_factor;

    const double e = exp(-ec / g3);
    const double a = pbe_beta_over_gamma / (e - 1);
    const double at2 = t2 * a;
    const double w = (at2 + 1) * t2;
    const double q = a * w + 1;  // 1 + A t^2 + A^2 t^4
    const double num = w * pbe_beta_over_gamma;
    const double h = log(num / q + 1) * g3;

    const double k = ((g3 * pbe_beta_over_gamma) / (num + q)) / q;
    const double h_t2 = ((at2 + at2) + 1) * k;  // dH / d(t^2)
    // dH / d eps_c (uses exp(-eps_c / g3) once more, the value e already holds).
    const double h_ec = ((((at2 + 2) * (((-k * at2) * at2) * at2)) * e) / pbe_beta_over_gamma) / g3;

    eps[j] = ec + h;
    pot_up[j] = v_up + h;
    pot_dn[j] = h + v_dn;

    const double m = (h - h_ec * ec) - (xc_two_thirds * h_t2) * t2;
    const double u = pbe_seven_thirds * (t2 * h_t2);
    const double b = (m + m) / phi;

    // v_sigma - eps_c enters as the difference of the two stored sums.
    const double e_total = eps[j];
    double p = pot_up[j];
    pot_up[j] = (((p - e_total) * h_ec + p) - u) + (pow(n / n_up, xc_one_third) * pbe_two_to_minus_one_third - phi) * b;
    p = pot_dn[j];
    pot_dn[j] = (((p - e_total) * h_ec + p) - u) + b * (pow(n / n_dn, xc_one_third) * pbe_two_to_minus_one_third - phi);

    // Both spins see the same derivative: 2 n T dH/d(t^2) grad n.
    const double f = t2_factor * (h_t2 * (n + n));
    dgrad_up_x[j] = gx * f;
    dgrad_dn_x[j] = gx * f;
    dgrad_up_y[j] = gy * f;
    dgrad_dn_y[j] = gy * f;
    dgrad_up_z[j] = f * gz;
    dgrad_dn_z[j] = f * gz;
  }
  return 0;
}
