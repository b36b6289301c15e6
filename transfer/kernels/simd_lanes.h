// Width-generic double vectors for the fast block kernels, on the vector extensions of GCC and
// Clang.
//
// Compiled only where the x86 levels are (KERNEL_X86_LEVELS, kernel_isa.h).  The kernels are
// templates over the lane count W (2, 4 or 8 doubles), instantiated inside one function per
// instruction-set level that carries that level's target attribute and inlines all
// it calls (SIMD_KERNEL_*), so one source gives SSE2, AVX2 and AVX-512 code.  Lanes
// only ever see plain multiplies, adds, selects and moves: the targets do not enable FMA and the
// build forbids contraction, so every lane rounds exactly as the scalar expression it stands for.
#ifndef TRANSFER_SIMD_LANES_H
#define TRANSFER_SIMD_LANES_H

#include "kernel_isa.h"

#if KERNEL_X86_LEVELS

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <utility>

#include <immintrin.h>

#define SIMD_INLINE inline __attribute__((always_inline))

// The helpers pass vectors by value; they are always inlined, so the note that such a function
// would have another calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Target attributes of the two levels above SSE2 (see kernel_isa.h), for the helpers that
// use the level's own instructions.
// GCC is told to prefer 512-bit vectors (it would otherwise split some into halves); Clang takes
// no such option in a target attribute and is told the same by min_vector_width.
#if defined(__clang__)
#define SIMD_AVX512_ATTRIBUTES target("avx2,avx512f,avx512vl,avx512dq,avx512bw"), min_vector_width(512)
#else
#define SIMD_AVX512_ATTRIBUTES target("avx2,avx512f,avx512vl,avx512dq,avx512bw,prefer-vector-width=512")
#endif

#define SIMD_TARGET_AVX2 __attribute__((target("avx2")))
#define SIMD_TARGET_AVX512 __attribute__((SIMD_AVX512_ATTRIBUTES))

// Attributes of the one function per level that instantiates a kernel template: its level's
// target, and everything it calls in this translation unit inlined into it, so that the level's
// helpers meet a caller of their own level.
#define SIMD_KERNEL_SSE2 __attribute__((flatten))
#define SIMD_KERNEL_AVX2 __attribute__((target("avx2"), flatten))
#define SIMD_KERNEL_AVX512 __attribute__((SIMD_AVX512_ATTRIBUTES, flatten))

// Vector types of W lanes: vd doubles, vi and vu 64-bit integers (shuffle indices, bit patterns),
// vm W mask entries.
template <int W>
struct lane_types;
template <>
struct lane_types<2> {
  typedef double vd __attribute__((vector_size(16)));
  typedef int64_t vi __attribute__((vector_size(16)));
  typedef uint64_t vu __attribute__((vector_size(16)));
  typedef int32_t vm __attribute__((vector_size(8)));
};
template <>
struct lane_types<4> {
  typedef double vd __attribute__((vector_size(32)));
  typedef int64_t vi __attribute__((vector_size(32)));
  typedef uint64_t vu __attribute__((vector_size(32)));
  typedef int32_t vm __attribute__((vector_size(16)));
};
template <>
struct lane_types<8> {
  typedef double vd __attribute__((vector_size(64)));
  typedef int64_t vi __attribute__((vector_size(64)));
  typedef uint64_t vu __attribute__((vector_size(64)));
  typedef int32_t vm __attribute__((vector_size(32)));
};

// Loads, stores, broadcasts and transposes: generic code that compiles for any level.
template <int W>
struct lanes_common {
  typedef typename lane_types<W>::vd vd;
  typedef typename lane_types<W>::vi vi;
  typedef typename lane_types<W>::vu vu;

  static SIMD_INLINE vd load(const double* p) {
    vd v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  static SIMD_INLINE void store(double* p, const vd& v) { memcpy(p, &v, sizeof v); }
  static SIMD_INLINE vd splat(double x) {
    vd v = {};
#pragma GCC unroll 8
    for (int k = 0; k < W; ++k) v[k] = x;
    return v;
  }

  // Exchanges the upper-right and lower-left H x H blocks of every 2H x 2H block of the W x W
  // matrix whose rows are x (row k) and y (row k + H).
  // (Lane l of the new x is lane l of x, or lane l - H of y where l & H; lane l of the new y is
  // lane l + H of x, or lane l of y where l & H.  Shuffle indices count x's lanes, then y's.)
  template <int H, int... L>
  static SIMD_INLINE void exchange_blocks_of(vd& x, vd& y, std::integer_sequence<int, L...>) {
    const vd nx = __builtin_shufflevector(x, y, ((L & H) ? W + L - H : L)...);
    const vd ny = __builtin_shufflevector(x, y, ((L & H) ? W + L : L + H)...);
    x = nx;
    y = ny;
  }
  template <int H>
  static SIMD_INLINE void exchange_blocks(vd& x, vd& y) {
    exchange_blocks_of<H>(x, y, std::make_integer_sequence<int, W>());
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

// Per level, the cut-off mask of W consecutive points as a lane mask, and selects by it.
//   evaluated(m): lane k set where m[k] != 0;
//   select(k, a, b): a where set, b elsewhere;
//   masked_term(k, t): t where set, -0.0 elsewhere.  Adding -0.0 leaves every double (+0.0,
//   -0.0 and NaN included) exactly as it was, so adding a masked term is skipping it, bit for bit;
//   nonzero8(m): bit k set where m[k] != 0, k = 0..7 (whatever W);
//   not_greater(a, b): lane k set where !(a[k] > b[k]) (set for a NaN as well);
//   store01(dst, k): dst[0..W-1] = 1 where set, 0 elsewhere (int32);
//   any(k): some lane set;
//   both(a, b): lane k set where it is set in a and in b;
//   square_root(x): the correctly rounded square root of every lane, as sqrt gives it;
//   truncate(u): every lane truncated toward zero to an int32 index (|u| < 2^31);
//   as_double(index): the indices as doubles;
//   pair_rows(table, index, t0, t1): lane k of t0 and t1 the two doubles at table + index[k];
//   quad_rows(quads, index, t0, t1, d0, d1): lane k of t0, t1, d0, d1 the four doubles at
//   quads + 4*index[k] (a quad table entry, radial_quads.h).
template <int W>
struct lanes;

template <>
struct lanes<2> : lanes_common<2> {
  typedef __m128d lane_mask;  // all ones in a lane that is NOT set
  static SIMD_INLINE lane_mask evaluated(const int32_t* m) {
    const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m));
    const __m128i zero = _mm_cmpeq_epi32(e, _mm_setzero_si128());
    return _mm_castsi128_pd(_mm_shuffle_epi32(zero, _MM_SHUFFLE(1, 1, 0, 0)));  // set where 0
  }
  static SIMD_INLINE vd select(lane_mask k, const vd& a, const vd& b) {
    return (vd)_mm_or_pd(_mm_and_pd(k, (__m128d)b), _mm_andnot_pd(k, (__m128d)a));
  }
  static SIMD_INLINE vd masked_term(lane_mask k, const vd& t) { return select(k, t, splat(-0.0)); }
  // Bit k set where m[k] != 0, k = 0..7.
  static SIMD_INLINE uint32_t nonzero8(const int32_t* m) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)), zero);
    const __m128i hi = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4)), zero);
    return ~((uint32_t)_mm_movemask_ps(_mm_castsi128_ps(lo)) | (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(hi)) << 4) &
           0xffu;
  }
  static SIMD_INLINE lane_mask not_greater(const vd& a, const vd& b) { return _mm_cmpgt_pd((__m128d)a, (__m128d)b); }
  static SIMD_INLINE void store01(int32_t* dst, lane_mask k) {
    const __m128i low = _mm_shuffle_epi32(_mm_castpd_si128(k), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_andnot_si128(low, _mm_set1_epi32(1)));
  }
  static SIMD_INLINE bool any(lane_mask k) { return _mm_movemask_pd(k) != 3; }
  static SIMD_INLINE lane_mask both(lane_mask a, lane_mask b) { return _mm_or_pd(a, b); }
  static SIMD_INLINE vd square_root(const vd& x) { return (vd)_mm_sqrt_pd((__m128d)x); }
  typedef __m128i index_vector;
  static SIMD_INLINE index_vector truncate(const vd& u) { return _mm_cvttpd_epi32((__m128d)u); }
  static SIMD_INLINE vd as_double(index_vector index) { return (vd)_mm_cvtepi32_pd(index); }
  static SIMD_INLINE void pair_rows(const double* table, index_vector index, vd& t0, vd& t1) {
    const __m128d a = _mm_loadu_pd(table + _mm_cvtsi128_si32(index));
    const __m128d b = _mm_loadu_pd(table + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)));
    t0 = (vd)_mm_unpacklo_pd(a, b);
    t1 = (vd)_mm_unpackhi_pd(a, b);
  }
  static SIMD_INLINE void quad_rows(const double* quads, index_vector index, vd& t0, vd& t1, vd& d0, vd& d1) {
    const double* a = quads + 4 * (ptrdiff_t)_mm_cvtsi128_si32(index);
    const double* b = quads + 4 * (ptrdiff_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
    const __m128d a_t = _mm_loadu_pd(a), b_t = _mm_loadu_pd(b), a_d = _mm_loadu_pd(a + 2), b_d = _mm_loadu_pd(b + 2);
    t0 = (vd)_mm_unpacklo_pd(a_t, b_t);
    t1 = (vd)_mm_unpackhi_pd(a_t, b_t);
    d0 = (vd)_mm_unpacklo_pd(a_d, b_d);
    d1 = (vd)_mm_unpackhi_pd(a_d, b_d);
  }
};

#if defined(__clang__)
// Clang requires a vector passed by value between two functions to have the same register width
// on both sides, which rules out helpers with the level's target attribute called from the
// kernel templates (which have none).  For Clang the levels above SSE2 therefore use plain
// vector code with no target attribute: always inlined into the one function per level that
// carries the level's target, it compiles to that level's instructions there.  Every helper
// gives the same bits as its intrinsic form for GCC below.
template <int W>
struct lanes_generic : lanes_common<W> {
  typedef typename lane_types<W>::vd vd;
  typedef typename lane_types<W>::vi vi;
  typedef typename lane_types<W>::vm vm;
  typedef vi lane_mask;  // -1 in a lane that is set, 0 elsewhere
  static SIMD_INLINE lane_mask evaluated(const int32_t* m) {
    vm e;
    memcpy(&e, m, sizeof e);
    return __builtin_convertvector(e != 0, vi);
  }
  static SIMD_INLINE vd select(lane_mask k, const vd& a, const vd& b) { return (vd)((k & (vi)a) | (~k & (vi)b)); }
  static SIMD_INLINE vd masked_term(lane_mask k, const vd& t) { return select(k, t, lanes_common<W>::splat(-0.0)); }
  static SIMD_INLINE uint32_t nonzero8(const int32_t* m) {
    uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= (uint32_t)(m[k] != 0) << k;
    return bits;
  }
  static SIMD_INLINE lane_mask not_greater(const vd& a, const vd& b) { return ~(vi)(a > b); }
  static SIMD_INLINE void store01(int32_t* dst, lane_mask k) {
    const vm v = __builtin_convertvector(k & 1, vm);
    memcpy(dst, &v, sizeof v);
  }
  static SIMD_INLINE bool any(lane_mask k) {
    int64_t set = 0;
    for (int l = 0; l < W; ++l) set |= k[l];
    return set != 0;
  }
  static SIMD_INLINE lane_mask both(lane_mask a, lane_mask b) { return a & b; }
  static SIMD_INLINE vd square_root(const vd& x) {
#if __has_builtin(__builtin_elementwise_sqrt)
    return __builtin_elementwise_sqrt(x);
#else
    // (Older Clang: SSE2's correctly rounded square root, two lanes at a time.)
    double v[W];
    memcpy(v, &x, sizeof v);
    for (int l = 0; l < W; l += 2) _mm_storeu_pd(v + l, _mm_sqrt_pd(_mm_loadu_pd(v + l)));
    vd r;
    memcpy(&r, v, sizeof r);
    return r;
#endif
  }
  typedef vm index_vector;
  static SIMD_INLINE index_vector truncate(const vd& u) { return __builtin_convertvector(u, vm); }
  static SIMD_INLINE vd as_double(index_vector index) { return __builtin_convertvector(index, vd); }
  static SIMD_INLINE void pair_rows(const double* table, index_vector index, vd& t0, vd& t1) {
    for (int l = 0; l < W; ++l) {
      t0[l] = table[index[l]];
      t1[l] = table[index[l] + 1];
    }
  }
  static SIMD_INLINE void quad_rows(const double* quads, index_vector index, vd& t0, vd& t1, vd& d0, vd& d1) {
    for (int l = 0; l < W; ++l) {
      const double* q = quads + 4 * (ptrdiff_t)index[l];
      t0[l] = q[0];
      t1[l] = q[1];
      d0[l] = q[2];
      d1[l] = q[3];
    }
  }
};

template <>
struct lanes<4> : lanes_generic<4> {};
template <>
struct lanes<8> : lanes_generic<8> {};

#else

template <>
struct lanes<4> : lanes_common<4> {
  typedef __m256d lane_mask;  // all ones in a lane that is NOT set
  static SIMD_TARGET_AVX2 inline lane_mask evaluated(const int32_t* m) {
    const __m256i e = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(e, _mm256_setzero_si256()));
  }
  static SIMD_TARGET_AVX2 inline vd select(lane_mask k, const vd& a, const vd& b) {
    return (vd)_mm256_blendv_pd((__m256d)a, (__m256d)b, k);
  }
  static SIMD_TARGET_AVX2 inline vd masked_term(lane_mask k, const vd& t) {
    return select(k, t, splat(-0.0));
  }
  static SIMD_TARGET_AVX2 inline uint32_t nonzero8(const int32_t* m) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
    const __m256i zero = _mm256_cmpeq_epi32(e, _mm256_setzero_si256());
    return ~(uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(zero)) & 0xffu;
  }
  static SIMD_TARGET_AVX2 inline lane_mask not_greater(const vd& a, const vd& b) {
    return _mm256_cmp_pd((__m256d)a, (__m256d)b, _CMP_GT_OQ);
  }
  static SIMD_TARGET_AVX2 inline void store01(int32_t* dst, lane_mask k) {
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(k), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_andnot_si128(_mm256_castsi256_si128(low), _mm_set1_epi32(1)));
  }
  static SIMD_TARGET_AVX2 inline bool any(lane_mask k) { return _mm256_movemask_pd(k) != 15; }
  static SIMD_TARGET_AVX2 inline lane_mask both(lane_mask a, lane_mask b) { return _mm256_or_pd(a, b); }
  static SIMD_TARGET_AVX2 inline vd square_root(const vd& x) { return (vd)_mm256_sqrt_pd((__m256d)x); }
  typedef __m128i index_vector;
  static SIMD_TARGET_AVX2 inline index_vector truncate(const vd& u) { return _mm256_cvttpd_epi32((__m256d)u); }
  static SIMD_TARGET_AVX2 inline vd as_double(index_vector index) { return (vd)_mm256_cvtepi32_pd(index); }
  static SIMD_TARGET_AVX2 inline void pair_rows(const double* table, index_vector index, vd& t0, vd& t1) {
    int32_t i[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i), index);
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + i[0])), _mm_loadu_pd(table + i[2]), 1);
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + i[1])), _mm_loadu_pd(table + i[3]), 1);
    t0 = (vd)_mm256_unpacklo_pd(a, b);
    t1 = (vd)_mm256_unpackhi_pd(a, b);
  }
  static SIMD_TARGET_AVX2 inline void quad_rows(const double* quads, index_vector index, vd& t0, vd& t1, vd& d0,
                                                vd& d1) {
    int32_t i[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i), index);
    const __m256d q0 = _mm256_loadu_pd(quads + 4 * (ptrdiff_t)i[0]), q1 = _mm256_loadu_pd(quads + 4 * (ptrdiff_t)i[1]);
    const __m256d q2 = _mm256_loadu_pd(quads + 4 * (ptrdiff_t)i[2]), q3 = _mm256_loadu_pd(quads + 4 * (ptrdiff_t)i[3]);
    const __m256d lo01 = _mm256_unpacklo_pd(q0, q1), hi01 = _mm256_unpackhi_pd(q0, q1);
    const __m256d lo23 = _mm256_unpacklo_pd(q2, q3), hi23 = _mm256_unpackhi_pd(q2, q3);
    t0 = (vd)_mm256_permute2f128_pd(lo01, lo23, 0x20);
    d0 = (vd)_mm256_permute2f128_pd(lo01, lo23, 0x31);
    t1 = (vd)_mm256_permute2f128_pd(hi01, hi23, 0x20);
    d1 = (vd)_mm256_permute2f128_pd(hi01, hi23, 0x31);
  }
};

template <>
struct lanes<8> : lanes_common<8> {
  typedef __mmask8 lane_mask;  // bit k for lane k
  static SIMD_TARGET_AVX512 inline lane_mask evaluated(const int32_t* m) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
    return _mm256_test_epi32_mask(e, e);
  }
  static SIMD_TARGET_AVX512 inline vd select(lane_mask k, const vd& a, const vd& b) {
    return (vd)_mm512_mask_blend_pd(k, (__m512d)b, (__m512d)a);
  }
  static SIMD_TARGET_AVX512 inline vd masked_term(lane_mask k, const vd& t) {
    return select(k, t, splat(-0.0));
  }
  static SIMD_TARGET_AVX512 inline uint32_t nonzero8(const int32_t* m) { return evaluated(m); }
  static SIMD_TARGET_AVX512 inline lane_mask not_greater(const vd& a, const vd& b) {
    return _mm512_cmp_pd_mask((__m512d)a, (__m512d)b, _CMP_NGT_UQ);
  }
  static SIMD_TARGET_AVX512 inline void store01(int32_t* dst, lane_mask k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_maskz_mov_epi32(k, _mm256_set1_epi32(1)));
  }
  static SIMD_TARGET_AVX512 inline bool any(lane_mask k) { return k != 0; }
  static SIMD_TARGET_AVX512 inline lane_mask both(lane_mask a, lane_mask b) { return (lane_mask)(a & b); }
  static SIMD_TARGET_AVX512 inline vd square_root(const vd& x) {
    return (vd)_mm512_mask_sqrt_pd((__m512d)x, 0xff, (__m512d)x);
  }
  typedef __m256i index_vector;
  // (The masked forms with an explicit source: GCC's unmasked ones read an undefined register.)
  static SIMD_TARGET_AVX512 inline index_vector truncate(const vd& u) {
    return _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xff, (__m512d)u);
  }
  static SIMD_TARGET_AVX512 inline vd as_double(index_vector index) {
    return (vd)_mm512_mask_cvtepi32_pd(_mm512_setzero_pd(), 0xff, index);
  }
  static SIMD_TARGET_AVX512 inline void pair_rows(const double* table, index_vector index, vd& t0, vd& t1) {
    int32_t i[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(i), index);
    const __m512d zero = _mm512_setzero_pd();
    __m512d half[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      // (The lane position of an insert is an immediate: one literal per insert.)
      const int32_t* at = i + 4 * h;
      __m512d v = _mm512_mask_insertf64x2(zero, 0xff, zero, _mm_loadu_pd(table + at[0]), 0);
      v = _mm512_mask_insertf64x2(zero, 0xff, v, _mm_loadu_pd(table + at[1]), 1);
      v = _mm512_mask_insertf64x2(zero, 0xff, v, _mm_loadu_pd(table + at[2]), 2);
      v = _mm512_mask_insertf64x2(zero, 0xff, v, _mm_loadu_pd(table + at[3]), 3);
      half[h] = v;
    }
    // half[h] = [T, T+1 of lanes 4h, 4h + 1, 4h + 2, 4h + 3]
    t0 = (vd)_mm512_permutex2var_pd(half[0], _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), half[1]);
    t1 = (vd)_mm512_permutex2var_pd(half[0], _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), half[1]);
  }
  static SIMD_TARGET_AVX512 inline void quad_rows(const double* quads, index_vector index, vd& t0, vd& t1, vd& d0,
                                                  vd& d1) {
    int32_t i[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(i), index);
    const __m512d zero = _mm512_setzero_pd();
    __m512d z[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      z[k] = _mm512_mask_insertf64x4(
          zero, 0xff, _mm512_mask_insertf64x4(zero, 0xff, zero, _mm256_loadu_pd(quads + 4 * (ptrdiff_t)i[2 * k]), 0),
          _mm256_loadu_pd(quads + 4 * (ptrdiff_t)i[2 * k + 1]), 1);
    // z[k] = [T, T+1, D, D+1 of lane 2k | of lane 2k + 1]
    const __m512i pick_t = _mm512_setr_epi64(0, 4, 8, 12, 1, 5, 9, 13);
    const __m512i pick_d = _mm512_setr_epi64(2, 6, 10, 14, 3, 7, 11, 15);
    const __m512d t_low = _mm512_permutex2var_pd(z[0], pick_t, z[1]), t_high = _mm512_permutex2var_pd(z[2], pick_t, z[3]);
    const __m512d d_low = _mm512_permutex2var_pd(z[0], pick_d, z[1]), d_high = _mm512_permutex2var_pd(z[2], pick_d, z[3]);
    t0 = (vd)_mm512_mask_shuffle_f64x2(zero, 0xff, t_low, t_high, 0x44);
    t1 = (vd)_mm512_mask_shuffle_f64x2(zero, 0xff, t_low, t_high, 0xEE);
    d0 = (vd)_mm512_mask_shuffle_f64x2(zero, 0xff, d_low, d_high, 0x44);
    d1 = (vd)_mm512_mask_shuffle_f64x2(zero, 0xff, d_low, d_high, 0xEE);
  }
};

#endif  // __clang__

#endif  // KERNEL_X86_LEVELS

#endif
