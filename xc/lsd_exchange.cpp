// Local spin-density exchange with the optional MacDonald-Vosko relativistic correction.
//
// R(beta)  = 1 - (3/2) ((beta eta - arsinh beta) / beta^2)^2,  eta = sqrt(1 + beta^2),
// Rv(beta) = -1/2 + (3/2) arsinh beta / (beta eta)   (factor of the potential),
// beta = (9 pi / 4)^(1/3) / (c rs), taken from the total density of the pair.
#include "lsd_exchange.h"

#include <math.h>

#include "xc_constants.h"

int64_t lsd_exchange(const double* rho_a, const double* rho_b, int32_t point_count, int32_t switch_flag,
                     double* eps, double* pot_a, double* pot_b) {
  if (switch_flag == 0) {
    for (int32_t j = 0; j < point_count; ++j) {
      const double n = rho_a[j] + rho_b[j];
      const double rs = pow(xc_three_over_four_pi / n, xc_one_third);
      const double ax = lsd_exchange_prefactor / rs;
      const double x_a = rho_a[j] / n;
      const double x_b = rho_b[j] / n;
      const double a = pow(x_a, xc_one_third);
      const double b = pow(x_b, xc_one_third);
      eps[j] = (x_b * b + x_a * a) * ax;
      pot_a[j] = a * (ax * xc_four_thirds);
      pot_b[j] = (ax * xc_four_thirds) * b;
    }
    return 0;
  }

  for (int32_t j = 0; j < point_count; ++j) {
    const double n = rho_a[j] + rho_b[j];
    const double rs = pow(xc_three_over_four_pi / n, xc_one_third);
    const double ax = lsd_exchange_prefactor / rs;
    const double x_a = rho_a[j] / n;
    const double x_b = rho_b[j] / n;
    const double a = pow(x_a, xc_one_third);
    const double b = pow(x_b, xc_one_third);

    const double beta = lsd_relativistic_beta_rs / rs;
    const double eta = sqrt(1 + beta * beta);
    const double l = log(beta + eta);  // arsinh beta
    const double beta_eta = beta * eta;
    const double beta4 = (beta * beta) * (beta * beta);
    // The closed form at every density; for tiny beta it is dominated by rounding.
    const double r = 1 - ((beta_eta - l) * (1.5 * (beta_eta - l))) / beta4;
    const double rv = (1.5 * l) / beta_eta - 0.5;

    const double x = x_a * a + x_b * b;
    const double g = (xc_four_thirds * (ax * r)) * (a - b);
    const double m_v = (rv * (xc_four_thirds * ax)) * x;
    eps[j] = (ax * r) * x;
    pot_a[j] = x_b * g + m_v;
    pot_b[j] = m_v - x_a * g;
  }
  return 0;
}
