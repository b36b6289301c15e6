// The chunk kernel that the exchange-correlation gateway calls once per chunk of points.
//
// Each exchange-correlation plug-in defines this one function in its entry source, forwarding
// to its own kernel, so that the shared gateway source is bound to the kernel when the plug-in
// is linked (a direct call, no selection at run time).
//
// Inputs: eight arrays of m clamped doubles (spin-up density and its gradient x, y, z, then the
// same for spin down).  Outputs: nine arrays of m doubles, written at 0..m-1 (energy per
// particle, spin-up potential and gradient derivatives x, y, z, then the same for spin down).
// None of the seventeen arrays overlap.  For m <= 0 nothing is written.  Returns 0.
#ifndef XC_XC_CHUNK_KERNEL_H
#define XC_XC_CHUNK_KERNEL_H

#include <stdint.h>

// The plug-in's name, which starts its error messages; defined by each entry source beside the
// kernel it binds.
extern const char xc_plugin_name[];

int64_t xc_chunk_kernel(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                        const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                        const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                        int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                        double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                        double* dgrad_dn_y, double* dgrad_dn_z);

#endif
