// PBE (1996) correlation, fast kernel: pbe_correlation_lanes.h compiled for three instruction
// sets (two, four and eight doubles per register) and chosen at run time by xc_simd_best_level.
// Every point goes through the same IEEE operations on every level, so all levels give the same
// bits; the results agree with pbe_correlation_chunk_reference to a few units in the last place
// (the lane functions stand in for the math library's pow, log and exp).
#include "pbe_correlation_chunk.h"

#include <immintrin.h>
#include <stdint.h>

#include "xc_constants.h"
#include "xc_simd_level.h"

namespace xc_pbe_baseline {
#define XC_LANES 2
#include "xc_lane_math.h"
#include "pbe_correlation_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_pbe_baseline

XC_TARGET_PUSH_AVX2
namespace xc_pbe_avx2 {
#define XC_LANES 4
#include "xc_lane_math.h"
#include "pbe_correlation_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_pbe_avx2
XC_TARGET_POP

XC_TARGET_PUSH_AVX512
namespace xc_pbe_avx512 {
#define XC_LANES 8
#include "xc_lane_math.h"
#include "pbe_correlation_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_pbe_avx512
XC_TARGET_POP

int64_t pbe_correlation_chunk_at_level(int32_t level, const double* rho_up, const double* grad_up_x,
                                       const double* grad_up_y, const double* grad_up_z, const double* rho_dn,
                                       const double* grad_dn_x, const double* grad_dn_y, const double* grad_dn_z,
                                       int32_t point_count, int32_t switch_flag, double* eps, double* pot_up,
                                       double* dgrad_up_x, double* dgrad_up_y, double* dgrad_up_z, double* pot_dn,
                                       double* dgrad_dn_x, double* dgrad_dn_y, double* dgrad_dn_z) {
  (void)switch_flag;  // correlation does not depend on the relativistic switch
  if (point_count <= 0) return 0;
  const double* const in[8] = {rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z};
  double* const out[9] = {eps, pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z};
  switch (level) {
    case xc_simd_avx512:
      return xc_pbe_avx512::pbe_correlation_chunk_lanes(in, out, point_count);
    case xc_simd_avx2:
      return xc_pbe_avx2::pbe_correlation_chunk_lanes(in, out, point_count);
    default:
      return xc_pbe_baseline::pbe_correlation_chunk_lanes(in, out, point_count);
  }
}

int64_t pbe_correlation_chunk(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                              const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                              const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                              int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                              double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                              double* dgrad_dn_y, double* dgrad_dn_z) {
  return pbe_correlation_chunk_at_level(xc_simd_best_level(), rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn,
                                        grad_dn_x, grad_dn_y, grad_dn_z, point_count, switch_flag, eps, pot_up,
                                        dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z);
}
