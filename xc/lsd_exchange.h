#ifndef XC_LSD_EXCHANGE_H
#define XC_LSD_EXCHANGE_H

#include <stdint.h>

// Local spin-density exchange of m points, optionally with the relativistic factor R(beta):
//   eps[j]   = R * Ax * (x_a^(4/3) + x_b^(4/3)),  Ax = -2^(1/3) 0.458165293283143 / rs,
//   pot_a[j] = d(n eps)/d n_a,  pot_b[j] = d(n eps)/d n_b,   n = n_a + n_b, x = n_sigma / n,
// with R = 1 when switch_flag is 0.  m <= 0 writes nothing.
int64_t lsd_exchange(const double* rho_a, const double* rho_b, int32_t point_count, int32_t switch_flag,
                     double* eps, double* pot_a, double* pot_b);

#endif
