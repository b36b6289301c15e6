// Revised PBE exchange of Hammer, Hansen and Norskov (1999), literal reference kernel with the
// math library's pow and exp, by exact spin scaling:
//   n eps = sum_sigma n_sigma e(2 n_sigma) F_x(s_sigma),  F_x(s) = 1 + kappa (1 - exp(-mu s^2 / kappa)),
// where e(2 n_sigma) is the local exchange per particle of the unpolarised gas of twice the spin
// density and s_sigma^2 = |grad n_sigma|^2 n_sigma^(-8/3) / (2^(8/3) (3 pi^2)^(2/3)).
#include "rpbe_exchange_chunk_reference.h"

#include <math.h>

#include "lsd_exchange.h"
#include "xc_constants.h"

namespace {

// One spin channel of one point: its energy density part, potential and gradient derivatives.
// e and v are the local exchange per particle and potential of the doubled spin density.
struct rpbe_channel {
  double energy_density, potential, dgrad_x, dgrad_y, dgrad_z;
};

inline rpbe_channel rpbe_channel_at(double n, double gx, double gy, double gz, double e, double v) {
  const double s_factor = pow(n, rpbe_minus_eight_thirds) * rpbe_s2_prefactor;
  const double s2 = (gz * gz + (gy * gy + gx * gx)) * s_factor;
  const double ex = exp((s2 * rpbe_minus_mu) / rpbe_kappa);
  const double fx = (1 - ex) * rpbe_kappa + 1;
  const double mu_e = ex * rpbe_mu;  // dF_x / d(s^2)
  const double p = (((n + n) * e) * mu_e) * s_factor;
  rpbe_channel c;
  c.energy_density = (n * e) * fx;
  c.potential = fx * v - s2 * (mu_e * (e * rpbe_eight_thirds));
  c.dgrad_x = gx * p;
  c.dgrad_y = gy * p;
  c.dgrad_z = p * gz;
  return c;
}

}  // namespace

int64_t rpbe_exchange_chunk_reference(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                                      const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                                      const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                                      int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                                      double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                                      double* dgrad_dn_y, double* dgrad_dn_z) {
  // Local exchange of each doubled spin density: e in pot_up / pot_dn, v in dgrad_*_x
  // (dgrad_*_y receives the same potential and serves as scratch).
  lsd_exchange(rho_up, rho_up, point_count, switch_flag, pot_up, dgrad_up_x, dgrad_up_y);
  lsd_exchange(rho_dn, rho_dn, point_count, switch_flag, pot_dn, dgrad_dn_x, dgrad_dn_y);

  for (int32_t j = 0; j < point_count; ++j) {
    const rpbe_channel up =
        rpbe_channel_at(rho_up[j], grad_up_x[j], grad_up_y[j], grad_up_z[j], pot_up[j], dgrad_up_x[j]);
    eps[j] = up.energy_density;
    pot_up[j] = up.potential;
    dgrad_up_x[j] = up.dgrad_x;
    dgrad_up_y[j] = up.dgrad_y;
    dgrad_up_z[j] = up.dgrad_z;

    const rpbe_channel dn =
        rpbe_channel_at(rho_dn[j], grad_dn_x[j], grad_dn_y[j], grad_dn_z[j], pot_dn[j], dgrad_dn_x[j]);
    eps[j] = dn.energy_density + eps[j];
    pot_dn[j] = dn.potential;
    dgrad_dn_x[j] = dn.dgrad_x;
    dgrad_dn_y[j] = dn.dgrad_y;
    dgrad_dn_z[j] = dn.dgrad_z;

    eps[j] = eps[j] / (rho_up[j] + rho_dn[j]);
  }
  return 0;
}
