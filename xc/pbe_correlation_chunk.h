#ifndef XC_PBE_CORRELATION_CHUNK_H
#define XC_PBE_CORRELATION_CHUNK_H

#include <stdint.h>

// PBE (1996) correlation of a chunk of m points: the PW92 correlation plus the gradient
// correction H, with the derivatives of n (eps_c + H) with respect to both spin densities and the
// six gradient components.  Parameters and contract as for xc_chunk_kernel; the switch is not read.
//
// The fast kernel that gga_corr_pbe96 binds: the formulas of pbe_correlation_chunk_reference
// evaluated for several points at once with the fastest instruction set of the processor, or
// one point at a time at the portable level (xc_simd_level.h); every level gives the same bits.
int64_t pbe_correlation_chunk(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                              const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                              const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                              int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                              double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                              double* dgrad_dn_y, double* dgrad_dn_z);

// The same at a given level (xc_simd_level); a level that this build or processor does not run
// runs at the best one below it (xc_simd_usable_level).
int64_t pbe_correlation_chunk_at_level(int32_t level, const double* rho_up, const double* grad_up_x,
                                       const double* grad_up_y, const double* grad_up_z, const double* rho_dn,
                                       const double* grad_dn_x, const double* grad_dn_y, const double* grad_dn_z,
                                       int32_t point_count, int32_t switch_flag, double* eps, double* pot_up,
                                       double* dgrad_up_x, double* dgrad_up_y, double* dgrad_up_z, double* pot_dn,
                                       double* dgrad_dn_x, double* dgrad_dn_y, double* dgrad_dn_z);

#endif
