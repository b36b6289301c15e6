// Width-generic double vectors for the fast block kernels, on GCC's vector extensions.
//
// The kernels are templates over the lane count W (2, 4 or 8 doubles) whose helpers are all
// always inlined; each kernel is instantiated inside one function per instruction-set level that
// carries that level's target attribute, so one source gives SSE2, AVX2 and AVX-512 code.  Lanes
// only ever see plain multiplies, adds, selects and moves: the targets do not enable FMA and the
// build forbids contraction, so every lane rounds exactly as the scalar expression it stands for.
#ifndef TRANSFER_SIMD_LANES_H
#define TRANSFER_SIMD_LANES_H

#include <stdint.h>
#include <string.h>

#define SIMD_INLINE inline __attribute__((always_inline))

// The helpers pass vectors by value; they are always inlined, so the note that such a function
// would have another calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Target attributes of the two levels above the baseline (see kernel_isa.h).
#define SIMD_TARGET_AVX2 __attribute__((target("avx2")))
#define SIMD_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))

// Vector types of W lanes: vd doubles, vi lane masks (all ones or zero), vm W cut-off mask entries.
template <int W>
struct lane_types;
template <>
struct lane_types<2> {
  typedef double vd __attribute__((vector_size(16)));
  typedef int64_t vi __attribute__((vector_size(16)));
  typedef int32_t vm __attribute__((vector_size(8)));
};
template <>
struct lane_types<4> {
  typedef double vd __attribute__((vector_size(32)));
  typedef int64_t vi __attribute__((vector_size(32)));
  typedef int32_t vm __attribute__((vector_size(16)));
};
template <>
struct lane_types<8> {
  typedef double vd __attribute__((vector_size(64)));
  typedef int64_t vi __attribute__((vector_size(64)));
  typedef int32_t vm __attribute__((vector_size(32)));
};

template <int W>
struct lanes {
  typedef typename lane_types<W>::vd vd;
  typedef typename lane_types<W>::vi vi;
  typedef typename lane_types<W>::vm vm;

  static SIMD_INLINE vd load(const double* p) {
    vd v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  static SIMD_INLINE void store(double* p, const vd& v) { memcpy(p, &v, sizeof v); }
  static SIMD_INLINE vd splat(double x) {
    vd v;
#pragma GCC unroll 8
    for (int k = 0; k < W; ++k) v[k] = x;
    return v;
  }
  // All ones in lane k where m[k] != 0.
  // (The entries are converted to doubles, exactly, and compared with 0.0: one conversion and one
  // compare at every level.)
  static SIMD_INLINE vi evaluated(const int32_t* m) {
    vm e;
    memcpy(&e, m, sizeof e);
    return __builtin_convertvector(e, vd) != 0.0;
  }
  static SIMD_INLINE vd select(const vi& k, const vd& a, const vd& b) { return k ? a : b; }
  // A term that a mask excludes becomes -0.0: adding -0.0 leaves every double (+0.0, -0.0, NaN
  // included) exactly as it was, so the masked add is the skipped one, bit for bit.
  static SIMD_INLINE vd masked_term(const vi& k, const vd& t) { return k ? t : splat(-0.0); }

  // Exchanges the upper-right and lower-left H x H blocks of every 2H x 2H block of the W x W
  // matrix whose rows are x (row k) and y (row k + H).
  template <int H>
  static SIMD_INLINE void exchange_blocks(vd& x, vd& y) {
    vi ix, iy;
#pragma GCC unroll 8
    for (int l = 0; l < W; ++l) {
      ix[l] = (l & H) ? W + l - H : l;
      iy[l] = (l & H) ? W + l : l + H;
    }
    const vd nx = __builtin_shuffle(x, y, ix);
    const vd ny = __builtin_shuffle(x, y, iy);
    x = nx;
    y = ny;
  }
  template <int H>
  static SIMD_INLINE void transpose_stage(vd* v) {
    if constexpr (H < W) {
#pragma GCC unroll 8
      for (int k = 0; k < W; ++k)
        if ((k & H) == 0) exchange_blocks<H>(v[k], v[k + H]);
      transpose_stage<2 * H>(v);
    }
  }
  // v[0..W-1] rows of a W x W matrix -> its columns.
  static SIMD_INLINE void transpose(vd* v) { transpose_stage<1>(v); }
};

#endif
