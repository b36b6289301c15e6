// The search of a sparse column for a row index, shared by the sparse container transfers.
#ifndef TRANSFER_SPARSE_SEARCH_H
#define TRANSFER_SPARSE_SEARCH_H

#include <stdint.h>

#include "mex_seam.h"

// First position q in [lo, hi) whose row index is not below u (compared as unsigned 64-bit
// numbers), or hi: by bisection, which stops where a linear scan from lo would, since the stored
// row indices of a column ascend.
inline uint64_t first_row_not_below(const mwIndex* ir, uint64_t lo, uint64_t hi, uint64_t u) {
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (sparse_row_index(ir, mid) < u)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

#endif
