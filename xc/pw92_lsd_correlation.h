#ifndef XC_PW92_LSD_CORRELATION_H
#define XC_PW92_LSD_CORRELATION_H

#include <stdint.h>

// Perdew-Wang 1992 correlation of the uniform electron gas, point by point:
//   eps[j]    = eps_c(n_up[j], n_dn[j])            (energy per particle)
//   pot_up[j] = d(n eps_c)/d n_up,  pot_dn[j] = d(n eps_c)/d n_dn,   j = 0..m-1.
// switch_flag is accepted for the kernel interface and not read.  m <= 0 writes nothing.
int64_t pw92_lsd_correlation(const double* rho_up, const double* rho_dn, int32_t point_count,
                             int32_t switch_flag, double* eps, double* pot_up, double* pot_dn);

#endif
