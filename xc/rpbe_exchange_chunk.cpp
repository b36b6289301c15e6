// RPBE (1999) exchange, fast kernel: rpbe_exchange_lanes.h compiled for one double at a time
// (the portable level) and, on x86-64, for three instruction sets (two, four and eight doubles
// per register), chosen at the first call by xc_simd_best_level.  Every point goes through the
// same IEEE operations on every level, so all levels give the same bits; the results agree with
// rpbe_exchange_chunk_reference to a few units in the last place (the lane functions stand in
// for the math library's pow, log and exp).
#include "rpbe_exchange_chunk.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "xc_constants.h"
#include "xc_simd_level.h"

namespace xc_rpbe_portable {
#define XC_LANES 1
#include "xc_lane_math.h"
#include "rpbe_exchange_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_rpbe_portable

#if XC_X86_LEVELS

#include <immintrin.h>

namespace xc_rpbe_sse2 {
#define XC_LANES 2
#include "xc_lane_math.h"
#include "rpbe_exchange_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_rpbe_sse2

#if XC_X86_WIDE_LEVELS
XC_TARGET_PUSH_AVX2
namespace xc_rpbe_avx2 {
#define XC_LANES 4
#include "xc_lane_math.h"
#include "rpbe_exchange_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_rpbe_avx2
XC_TARGET_POP

XC_TARGET_PUSH_AVX512
namespace xc_rpbe_avx512 {
#define XC_LANES 8
#include "xc_lane_math.h"
#include "rpbe_exchange_lanes.h"
#undef XC_LANES
#undef XC_LANE_INLINE
}  // namespace xc_rpbe_avx512
XC_TARGET_POP
#endif  // XC_X86_WIDE_LEVELS

#endif  // XC_X86_LEVELS

namespace {

// The chunk kernel of one level: the chunk's arrays as lists, then the level's lanes.
template <int64_t (*lanes)(const double* const[8], double* const[9], int32_t, int32_t)>
int64_t rpbe_exchange_chunk_of(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                               const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                               const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                               int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x, double* dgrad_up_y,
                               double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x, double* dgrad_dn_y,
                               double* dgrad_dn_z) {
  if (point_count <= 0) return 0;
  const double* const in[8] = {rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z};
  double* const out[9] = {eps, pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z};
  return lanes(in, out, point_count, switch_flag);
}

// The table of the levels, indexed by level; only levels up to xc_simd_best_level() are read.
const xc_level_kernel rpbe_exchange_chunk_levels[xc_simd_level_count] = {
    rpbe_exchange_chunk_of<xc_rpbe_portable::rpbe_exchange_chunk_lanes>,
#if XC_X86_LEVELS
    rpbe_exchange_chunk_of<xc_rpbe_sse2::rpbe_exchange_chunk_lanes>,
#if XC_X86_WIDE_LEVELS
    rpbe_exchange_chunk_of<xc_rpbe_avx2::rpbe_exchange_chunk_lanes>,
    rpbe_exchange_chunk_of<xc_rpbe_avx512::rpbe_exchange_chunk_lanes>,
#endif
#endif
};

}  // namespace

int64_t rpbe_exchange_chunk_at_level(int32_t level, const double* rho_up, const double* grad_up_x,
                                     const double* grad_up_y, const double* grad_up_z, const double* rho_dn,
                                     const double* grad_dn_x, const double* grad_dn_y, const double* grad_dn_z,
                                     int32_t point_count, int32_t switch_flag, double* eps, double* pot_up,
                                     double* dgrad_up_x, double* dgrad_up_y, double* dgrad_up_z, double* pot_dn,
                                     double* dgrad_dn_x, double* dgrad_dn_y, double* dgrad_dn_z) {
  return rpbe_exchange_chunk_levels[xc_simd_usable_level(level)](
      rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z, point_count, switch_flag, eps,
      pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z);
}

int64_t rpbe_exchange_chunk(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                            const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                            const double* grad_dn_y, const double* grad_dn_z, int32_t point_count, int32_t switch_flag,
                            double* eps, double* pot_up, double* dgrad_up_x, double* dgrad_up_y, double* dgrad_up_z,
                            double* pot_dn, double* dgrad_dn_x, double* dgrad_dn_y, double* dgrad_dn_z) {
  return rpbe_exchange_chunk_levels[xc_simd_best_level()](
      rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z, point_count, switch_flag, eps,
      pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z);
}
