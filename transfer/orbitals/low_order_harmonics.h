// Solid harmonics of orders 0 to 2 in closed form, for one point or W points at once (every
// operation lane-wise), by the same operations as solid_harmonics, so the same bits.
#ifndef TRANSFER_LOW_ORDER_HARMONICS_H
#define TRANSFER_LOW_ORDER_HARMONICS_H

#include <stdint.h>

#include "simd_lanes.h"

// The double nearest to sqrt(3), as in solid_harmonics.
const double sqrt3 = 1.7320508075688772;

// 1.0, read once per evaluation or planned sum so that the compiler cannot fold products with
// the harmonic 1.0 (defined in orbital_evaluation.cpp).
extern volatile double runtime_one;

// Harmonics of order l <= 2 at the points of x, y, z, r2, in the layout of solid_harmonics
// (K = 4: value, d/dx, d/dy, d/dz per entry; K = 1: values), by the same operations.  T is double
// (one point) or a vector of W doubles (W points, every operation lane-wise); one and zero are
// 1.0 and 0.0 of type T.
template <typename T>
SIMD_INLINE void low_order_harmonics(int32_t l, bool gradient, const T& x, const T& y, const T& z, const T& r2,
                                     const T& one, const T& zero, T* out) {
  if (l == 0) {
    out[0] = one;
    if (gradient) out[1] = zero, out[2] = zero, out[3] = zero;
  } else if (l == 1) {
    if (gradient) {
      out[0] = y, out[1] = zero, out[2] = one, out[3] = zero;
      out[4] = z, out[5] = zero, out[6] = zero, out[7] = one;
      out[8] = x, out[9] = one, out[10] = zero, out[11] = zero;
    } else {
      out[0] = y, out[1] = z, out[2] = x;
    }
  } else {
    const T e = sqrt3 * x;
    const T f = sqrt3 * y;
    const T g = sqrt3 * z;
    if (gradient) {
      out[0] = e * y, out[1] = f, out[2] = e, out[3] = zero;
      out[4] = y * g, out[5] = zero, out[6] = g, out[7] = f;
      out[8] = (g * g - r2) * 0.5, out[9] = -x, out[10] = -y, out[11] = z + z;
      out[12] = g * x, out[13] = g, out[14] = zero, out[15] = e;
      out[16] = ((x - y) * 0.5) * (f + e), out[17] = e, out[18] = -f, out[19] = zero;
    } else {
      out[0] = e * y;
      out[1] = y * g;
      out[2] = (g * g - r2) * 0.5;
      out[3] = g * x;
      out[4] = ((x - y) * 0.5) * (f + e);
    }
  }
}

#endif
