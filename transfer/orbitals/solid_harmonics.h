// Real regular solid harmonics (Racah normalisation, no Condon-Shortley phase) of one order l at
// one point, values only (K = 1 double per entry) or with the Cartesian gradient (K = 4: value,
// d/dx, d/dy, d/dz).  Entry k = m + l, m = -l..l, starts at double K*k of the output.
#ifndef TRANSFER_SOLID_HARMONICS_H
#define TRANSFER_SOLID_HARMONICS_H

#include <stdint.h>

// input: x, y, z, r2 (r2 as the caller formed it; only order 2 reads it).
void solid_harmonics(const double* input, double* out, int32_t l, int32_t gradient);
void solid_harmonics_l2(double* out, double x, double y, double z, double r2);
void solid_harmonics_l2_gradient(double* out, double x, double y, double z, double r2);
void solid_harmonics_general(int32_t l, double* out, double x, double y, double z, double r2);
void solid_harmonics_general_gradient(int32_t l, double* out, double x, double y, double z, double r2);

#endif
