// Linear interpolation of a radial table at W points at once, by the operations of
// interpolate_radial_table, so the same bits.
#ifndef TRANSFER_RADIAL_LANES_H
#define TRANSFER_RADIAL_LANES_H

#include "simd_lanes.h"

// T at u for W points: integral part i (u truncated toward zero: as modf gives it for the
// distances here), f = u - i, (T[i+1] - T[i])*f + T[i].  index holds i, with 0 in the lanes
// outside the cut-off, which read T[0] and T[1] and are never used.
template <int W>
SIMD_INLINE typename lanes<W>::vd interpolate_lanes(const typename lanes<W>::vd& u,
                                                    const typename lanes<W>::index_vector& index,
                                                    const double* table) {
  typedef lanes<W> L;
  typename L::vd t0, t1;
  L::pair_rows(table, index, t0, t1);  // T[i] and T[i+1], adjacent in the table: one load per lane
  return (t1 - t0) * (u - L::as_double(index)) + t0;
}

#endif
