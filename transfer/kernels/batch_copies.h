// Copies of the batch rows in the layouts the fast kernels' register tiles read, and summaries of
// the cut-off mask: templates over the lane count W, compiled at the level of the kernel that
// instantiates them (simd_lanes.h).  Each is one pass over its row matrix.
#ifndef TRANSFER_BATCH_COPIES_H
#define TRANSFER_BATCH_COPIES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernel_work.h"
#include "simd_lanes.h"

// Finiteness of many doubles at once: x & exponent field, plus one unit above it, carries into the
// sign bit exactly when the exponent field is all ones (infinity or NaN).
template <int W>
struct finiteness {
  typedef typename lanes<W>::vd vd;
  typedef typename lanes<W>::vu vu;
  vu seen;
  SIMD_INLINE finiteness() {
    for (int l = 0; l < W; ++l) seen[l] = 0;
  }
  SIMD_INLINE void add(const vd& x) {
    vu e;
    memcpy(&e, &x, sizeof e);
    seen |= (e & 0x7ff0000000000000ull) + 0x0010000000000000ull;
  }
  SIMD_INLINE void add(double x) {
    uint64_t e;
    memcpy(&e, &x, sizeof e);
    seen[0] |= (e & 0x7ff0000000000000ull) + 0x0010000000000000ull;
  }
  SIMD_INLINE bool all_finite() const {
    uint64_t any = 0;
    for (int l = 0; l < W; ++l) any |= seen[l];
    return (any >> 63) == 0;
  }
};

// bits[i*words + p/64] bit p%64 set where mask(i, p) != 0 (row stride np, words = mask_words(np)).
// Returns true when every entry is 0 or 1.
template <int W>
SIMD_INLINE bool mask_bits_binary(int32_t norb, int32_t np, const int32_t* mask, uint64_t* bits) {
  typedef int32_t v8i __attribute__((vector_size(32)));
  v8i above;
  for (int l = 0; l < 8; ++l) above[l] = 0;
  int32_t above_tail = 0;
  const int32_t words = mask_words(np), full = np / 8 * 8;
  for (int32_t i = 0; i < norb; ++i) {
    const int32_t* row = mask + (ptrdiff_t)i * np;
    uint64_t* row_bits = bits + (ptrdiff_t)i * words;
    for (int32_t w = 0; w < words; ++w) row_bits[w] = 0;
    for (int32_t p = 0; p < full; p += 8) {
      v8i e;
      memcpy(&e, row + p, sizeof e);
      above |= e & ~1;
      row_bits[p >> 6] |= (uint64_t)lanes<W>::nonzero8(row + p) << (p & 63);
    }
    for (int32_t p = full; p < np; ++p) {
      above_tail |= row[p] & ~1;
      if (row[p] != 0) row_bits[p >> 6] |= 1ull << (p & 63);
    }
  }
  for (int l = 0; l < 8; ++l) above_tail |= above[l];
  return above_tail == 0;
}

// Row-major copy with padded row stride: dst[i*ld + p] = src(i, p) where mask(i, p) != 0, +0.0
// where it is 0 and at the padding points np <= p < ld.  Returns true when every copied value is
// finite.
template <int W>
SIMD_INLINE bool copy_rows_evaluated(int32_t norb, int32_t np, const double* src, const int32_t* mask,
                                     double* dst, int32_t ld) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  finiteness<W> check;
  const vd zero = L::splat(0.0);
  const int32_t full = np / W * W;
  for (int32_t i = 0; i < norb; ++i) {
    const double* s = src + (ptrdiff_t)i * np;
    const int32_t* m = mask + (ptrdiff_t)i * np;
    double* d = dst + (ptrdiff_t)i * ld;
    for (int32_t p = 0; p < full; p += W) {
      const vd x = L::select(L::evaluated(m + p), L::load(s + p), zero);
      check.add(x);
      L::store(d + p, x);
    }
    for (int32_t p = full; p < np; ++p) {
      const double x = m[p] != 0 ? s[p] : 0.0;
      check.add(x);
      d[p] = x;
    }
    for (int32_t p = np; p < ld; ++p) d[p] = 0.0;
  }
  return check.all_finite();
}

// Point-major copy: dst[p*ld + i] = src(i, p) where mask(i, p) != 0, +0.0 where it is 0 and for
// the padding rows norb <= i < ld.  Returns true when every copied value is finite.
template <int W>
SIMD_INLINE bool transpose_rows_evaluated(int32_t norb, int32_t np, const double* src, const int32_t* mask,
                                          double* dst, int32_t ld) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  finiteness<W> check;
  const vd zero = L::splat(0.0);
  const int32_t rows_full = norb / W * W, points_full = np / W * W;
  for (int32_t i0 = 0; i0 < rows_full; i0 += W) {
    for (int32_t p0 = 0; p0 < points_full; p0 += W) {
      vd t[W];
#pragma GCC unroll 8
      for (int r = 0; r < W; ++r) {
        const ptrdiff_t e = (ptrdiff_t)(i0 + r) * np + p0;
        t[r] = L::select(L::evaluated(mask + e), L::load(src + e), zero);
        check.add(t[r]);
      }
      L::transpose(t);
#pragma GCC unroll 8
      for (int q = 0; q < W; ++q) L::store(dst + (ptrdiff_t)(p0 + q) * ld + i0, t[q]);
    }
    for (int32_t p = points_full; p < np; ++p)
      for (int32_t i = i0; i < i0 + W; ++i) {
        const ptrdiff_t e = (ptrdiff_t)i * np + p;
        const double x = mask[e] != 0 ? src[e] : 0.0;
        check.add(x);
        dst[(ptrdiff_t)p * ld + i] = x;
      }
  }
  for (int32_t p = 0; p < np; ++p)
    for (int32_t i = rows_full; i < ld; ++i) {
      double x = 0.0;
      if (i < norb && mask[(ptrdiff_t)i * np + p] != 0) x = src[(ptrdiff_t)i * np + p];
      check.add(x);
      dst[(ptrdiff_t)p * ld + i] = x;
    }
  return check.all_finite();
}

// T(j, p) = vals[p] * B(j, p) where mask(j, p) != 0, else +0.0 (row stride np).  Returns true when
// every product formed is finite.
template <int W>
SIMD_INLINE bool point_products_evaluated(int32_t norb, int32_t np, const double* vals, const double* B,
                                          const int32_t* mask, double* T) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  finiteness<W> check;
  const vd zero = L::splat(0.0);
  const int32_t full = np / W * W;
  for (int32_t j = 0; j < norb; ++j) {
    const double* B_j = B + (ptrdiff_t)j * np;
    const int32_t* m = mask + (ptrdiff_t)j * np;
    double* T_j = T + (ptrdiff_t)j * np;
    for (int32_t p = 0; p < full; p += W) {
      const vd t = L::select(L::evaluated(m + p), L::load(vals + p) * L::load(B_j + p), zero);
      check.add(t);
      L::store(T_j + p, t);
    }
    for (int32_t p = full; p < np; ++p) {
      const double t = m[p] != 0 ? vals[p] * B_j[p] : 0.0;
      check.add(t);
      T_j[p] = t;
    }
  }
  return check.all_finite();
}

// dst[0..n-1] = src[0..n-1], then +0.0 up to `padded`.  Returns true when src is finite.
template <int W>
SIMD_INLINE bool copy_finite(ptrdiff_t n, ptrdiff_t padded, const double* src, double* dst) {
  typedef lanes<W> L;
  finiteness<W> check;
  const ptrdiff_t full = n / W * W;
  for (ptrdiff_t k = 0; k < full; k += W) {
    const typename L::vd x = L::load(src + k);
    check.add(x);
    L::store(dst + k, x);
  }
  for (ptrdiff_t k = full; k < n; ++k) {
    check.add(src[k]);
    dst[k] = src[k];
  }
  for (ptrdiff_t k = n; k < padded; ++k) dst[k] = 0.0;
  return check.all_finite();
}

#endif
