// gga_corr_pbe96: binds the exchange-correlation gateway to the PBE (1996) correlation kernel.
#include "pbe_correlation_chunk.h"
#include "xc_chunk_kernel.h"

const char xc_plugin_name[] = "gga_corr_pbe96";

// Passes every argument unchanged to pbe_correlation_chunk, which runs the widest instruction
// level the processor supports. switch_flag is passed on but never read, and a point_count of zero
// or less writes nothing. Both spins get identical gradient derivatives, because only the
// total-density gradient enters.
int64_t xc_chunk_kernel(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                        const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                        const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                        int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                        double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                        double* dgrad_dn_y, double* dgrad_dn_z) {
  // The argument order matches pbe_correlation_chunk position by position. Its return value, 0 on
  // every path, is passed back unchanged.
  return pbe_correlation_chunk(rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y,
                               grad_dn_z, point_count, switch_flag, eps, pot_up, dgrad_up_x, dgrad_up_y,
                               dgrad_up_z, pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z);
}
