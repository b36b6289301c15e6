// Vector block kernels, fast versions: several output elements at once, with the bits of the
// literal loop nests of vector_kernels_reference.cpp.
//
// Every output element still receives its own terms one by one in the stated order, each product
// one rounded multiply and each sum one rounded add.  A term that the mask excludes is replaced by
// -0.0 before it is added: x + (-0.0) is x for every double x, so this is the skipped add, bit
// for bit, whatever the excluded operands hold (a NaN or infinity beyond a cut-off never enters).
//
// orbital_vector_to_grid: W consecutive points per vector (row-major rows, contiguous).
// grid_to_orbital_vector: W consecutive rows per vector; each W x W block of products (rows x
// points) is transposed in registers so that a vector holds one point's terms of W rows, and the
// point vectors are added in ascending order.
#include "vector_kernels.h"

#include "kernel_isa.h"
#include "reference_kernels.h"

#if KERNEL_X86_LEVELS

#include <stddef.h>

#include "simd_lanes.h"

namespace {

// ---- orbital_vector_to_grid ----

// For each of NC components c: out_c[p0 .. p0 + V*W) += sum_i coef[i] * rows_c(i, p), rows i
// ascending, masked terms -0.0.  The components of one pass share each mask load.
template <int W, int V, int NC>
SIMD_INLINE void points_from_rows(int32_t norb, int32_t np, int32_t p0, const double* coef, double* const* out,
                                  const double* const* rows, const int32_t* mask) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  vd acc[NC * V];
  const double* r[NC];
#pragma GCC unroll 8
  for (int c = 0; c < NC; ++c) r[c] = rows[c] + p0;
#pragma GCC unroll 16
  for (int a = 0; a < NC * V; ++a) acc[a] = L::load(out[a / V] + p0 + (a % V) * W);
  const int32_t* m0 = mask + p0;
  for (int32_t i = 0; i < norb; ++i) {
    const double k = coef[i];
    const ptrdiff_t e = (ptrdiff_t)i * np;
#pragma GCC unroll 16
    for (int a = 0; a < NC * V; ++a)
      acc[a] = acc[a] + L::masked_term(L::evaluated(m0 + e + (a % V) * W), k * L::load(r[a / V] + e + (a % V) * W));
  }
#pragma GCC unroll 16
  for (int a = 0; a < NC * V; ++a) L::store(out[a / V] + p0 + (a % V) * W, acc[a]);
}

// NC components of one spin channel over all points: tiles of V*W points, then single vectors,
// then the last points one by one.  V*NC accumulators stay within the register file.
template <int W, int V, int NC>
SIMD_INLINE void components_from_rows(int32_t norb, int32_t np, const double* coef, double* const* out,
                                      const double* const* rows, const int32_t* mask) {
  const int32_t tiles_end = np / (V * W) * (V * W), vectors_end = np / W * W;
  int32_t p0 = 0;
  for (; p0 < tiles_end; p0 += V * W) points_from_rows<W, V, NC>(norb, np, p0, coef, out, rows, mask);
  for (; p0 < vectors_end; p0 += W) points_from_rows<W, 1, NC>(norb, np, p0, coef, out, rows, mask);
  for (int c = 0; c < NC; ++c)
    for (int32_t p = vectors_end; p < np; ++p) {
      double acc = out[c][p];
      for (int32_t i = 0; i < norb; ++i)
        if (mask[(ptrdiff_t)i * np + p] != 0) acc += coef[i] * rows[c][(ptrdiff_t)i * np + p];
      out[c][p] = acc;
    }
}

// V is the tile of one component alone, VM the tile of each component in passes of 2 to 4.
template <int W, int V, int VM>
SIMD_INLINE void orbital_vector_to_grid_lanes(int32_t ns, int32_t nc, int32_t norb, int32_t np,
                                              const double* coef, double* out, const double* const* comp,
                                              const int32_t* mask) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  for (int32_t s = 0; s < ns; ++s) {
    const double* coef_s = coef + (ptrdiff_t)s * norb;
    for (int32_t c = 0; c < nc;) {
      const int32_t pass = nc - c >= 4 ? 4 : nc - c;
      double* outs[4];
      for (int32_t q = 0; q < pass; ++q) outs[q] = out + ((ptrdiff_t)s * nc + c + q) * np;
      const double* const* rows = comp + c;
      switch (pass) {
        case 4:
          components_from_rows<W, VM, 4>(norb, np, coef_s, outs, rows, mask);
          break;
        case 3:
          components_from_rows<W, VM, 3>(norb, np, coef_s, outs, rows, mask);
          break;
        case 2:
          components_from_rows<W, VM, 2>(norb, np, coef_s, outs, rows, mask);
          break;
        default:
          components_from_rows<W, V, 1>(norb, np, coef_s, outs, rows, mask);
          break;
      }
      c += pass;
    }
  }
}

// ---- grid_to_orbital_vector ----

// For each of NC components c: out_c[i0 .. i0 + G*W) += sum_p vals[p] * rows_c(i, p), points
// ascending, masked terms -0.0.  The components of one pass share each mask and value load.
template <int W, int G, int NC>
SIMD_INLINE void rows_from_points(int32_t np, int32_t i0, double* const* out, const double* vals,
                                  const double* const* rows, const int32_t* mask) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  const int32_t points_full = np / W * W;
  vd acc[NC * G];
#pragma GCC unroll 16
  for (int a = 0; a < NC * G; ++a) acc[a] = L::load(out[a / G] + i0 + (a % G) * W);
  for (int32_t p0 = 0; p0 < points_full; p0 += W) {
    const vd v = L::load(vals + p0);
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      typename L::lane_mask m[W];
#pragma GCC unroll 8
      for (int r = 0; r < W; ++r) m[r] = L::evaluated(mask + (ptrdiff_t)(i0 + g * W + r) * np + p0);
#pragma GCC unroll 4
      for (int c = 0; c < NC; ++c) {
        vd t[W];
#pragma GCC unroll 8
        for (int r = 0; r < W; ++r) {
          const ptrdiff_t e = (ptrdiff_t)(i0 + g * W + r) * np + p0;
          t[r] = L::masked_term(m[r], v * L::load(rows[c] + e));
        }
        L::transpose(t);
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q) acc[c * G + g] = acc[c * G + g] + t[q];
      }
    }
  }
  if (points_full < np) {
    double part[NC * G * W];
#pragma GCC unroll 16
    for (int a = 0; a < NC * G; ++a) L::store(part + a * W, acc[a]);
    for (int c = 0; c < NC; ++c)
      for (int r = 0; r < G * W; ++r) {
        const ptrdiff_t row = (ptrdiff_t)(i0 + r) * np;
        double& sum = part[c * G * W + r];
        for (int32_t p = points_full; p < np; ++p)
          if (mask[row + p] != 0) sum += vals[p] * rows[c][row + p];
      }
#pragma GCC unroll 16
    for (int a = 0; a < NC * G; ++a) acc[a] = L::load(part + a * W);
  }
#pragma GCC unroll 16
  for (int a = 0; a < NC * G; ++a) L::store(out[a / G] + i0 + (a % G) * W, acc[a]);
}

// NC components of one spin channel over all rows: groups of G*W rows, then single vectors of W
// rows, then the last rows one by one.
template <int W, int G, int NC>
SIMD_INLINE void components_from_points(int32_t norb, int32_t np, double* const* out, const double* vals,
                                        const double* const* rows, const int32_t* mask) {
  const int32_t groups_end = norb / (G * W) * (G * W), vectors_end = norb / W * W;
  int32_t i0 = 0;
  for (; i0 < groups_end; i0 += G * W) rows_from_points<W, G, NC>(np, i0, out, vals, rows, mask);
  for (; i0 < vectors_end; i0 += W) rows_from_points<W, 1, NC>(np, i0, out, vals, rows, mask);
  for (int c = 0; c < NC; ++c)
    for (int32_t i = vectors_end; i < norb; ++i) {
      const ptrdiff_t row = (ptrdiff_t)i * np;
      double acc = out[c][i];
      for (int32_t p = 0; p < np; ++p)
        if (mask[row + p] != 0) acc += vals[p] * rows[c][row + p];
      out[c][i] = acc;
    }
}

// G groups of W rows for one component alone, GM for each component in passes of 2 to 4.
template <int W, int G, int GM>
SIMD_INLINE void grid_to_orbital_vector_lanes(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out,
                                              const double* vals, const double* const* comp, const int32_t* mask) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  for (int32_t s = 0; s < ns; ++s) {
    const double* vals_s = vals + (ptrdiff_t)s * np;
    for (int32_t c = 0; c < nc;) {
      const int32_t pass = nc - c >= 4 ? 4 : nc - c;
      double* outs[4];
      for (int32_t q = 0; q < pass; ++q) outs[q] = out + ((ptrdiff_t)s * nc + c + q) * norb;
      const double* const* rows = comp + c;
      switch (pass) {
        case 4:
          components_from_points<W, GM, 4>(norb, np, outs, vals_s, rows, mask);
          break;
        case 3:
          components_from_points<W, GM, 3>(norb, np, outs, vals_s, rows, mask);
          break;
        case 2:
          components_from_points<W, GM, 2>(norb, np, outs, vals_s, rows, mask);
          break;
        default:
          components_from_points<W, G, 1>(norb, np, outs, vals_s, rows, mask);
          break;
      }
      c += pass;
    }
  }
}

// ---- one instantiation per instruction-set level ----

#define VECTOR_TO_GRID_ARGS                                                                      \
  int32_t ns, int32_t nc, int32_t norb, int32_t np, const double *coef, double *out, const double *const *comp, \
      const int32_t *mask
#define GRID_TO_VECTOR_ARGS                                                                      \
  int32_t ns, int32_t nc, int32_t norb, int32_t np, double *out, const double *vals, const double *const *comp, \
      const int32_t *mask

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void orbital_vector_to_grid_avx512(VECTOR_TO_GRID_ARGS) {
  orbital_vector_to_grid_lanes<8, 4, 4>(ns, nc, norb, np, coef, out, comp, mask);
}
SIMD_KERNEL_AVX2 void orbital_vector_to_grid_avx2(VECTOR_TO_GRID_ARGS) {
  orbital_vector_to_grid_lanes<4, 4, 2>(ns, nc, norb, np, coef, out, comp, mask);
}
#endif
SIMD_KERNEL_SSE2 void orbital_vector_to_grid_sse2(VECTOR_TO_GRID_ARGS) {
  orbital_vector_to_grid_lanes<2, 4, 2>(ns, nc, norb, np, coef, out, comp, mask);
}

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void grid_to_orbital_vector_avx512(GRID_TO_VECTOR_ARGS) {
  grid_to_orbital_vector_lanes<8, 2, 1>(ns, nc, norb, np, out, vals, comp, mask);
}
SIMD_KERNEL_AVX2 void grid_to_orbital_vector_avx2(GRID_TO_VECTOR_ARGS) {
  grid_to_orbital_vector_lanes<4, 2, 1>(ns, nc, norb, np, out, vals, comp, mask);
}
#endif
SIMD_KERNEL_SSE2 void grid_to_orbital_vector_sse2(GRID_TO_VECTOR_ARGS) {
  grid_to_orbital_vector_lanes<2, 2, 1>(ns, nc, norb, np, out, vals, comp, mask);
}

}  // namespace

#endif  // KERNEL_X86_LEVELS

namespace {

// The portable level is the literal reference code.
const vector_kernel_table portable_vector_kernels = {orbital_vector_to_grid_reference,
                                                     grid_to_orbital_vector_reference};
#if KERNEL_X86_LEVELS
const vector_kernel_table sse2_vector_kernels = {orbital_vector_to_grid_sse2, grid_to_orbital_vector_sse2};
#if KERNEL_X86_WIDE_LEVELS
const vector_kernel_table avx2_vector_kernels = {orbital_vector_to_grid_avx2, grid_to_orbital_vector_avx2};
const vector_kernel_table avx512_vector_kernels = {orbital_vector_to_grid_avx512, grid_to_orbital_vector_avx512};
#endif
#endif

// Indexed by level; only levels up to kernel_isa_supported() are ever read.
const vector_kernel_table* const vector_kernel_levels[KERNEL_ISA_COUNT] = {
    &portable_vector_kernels,
#if KERNEL_X86_LEVELS
    &sse2_vector_kernels,
#if KERNEL_X86_WIDE_LEVELS
    &avx2_vector_kernels,
    &avx512_vector_kernels,
#endif
#endif
};

}  // namespace

const vector_kernel_table* vector_kernels_at(int level) { return vector_kernel_levels[kernel_isa_usable(level)]; }

void orbital_vector_to_grid(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* coef, double* out,
                            const double* const* comp, const int32_t* mask) {
  vector_kernel_levels[kernel_isa_supported()]->orbital_vector_to_grid(ns, nc, norb, np, coef, out, comp, mask);
}

void grid_to_orbital_vector(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out, const double* vals,
                            const double* const* comp, const int32_t* mask) {
  vector_kernel_levels[kernel_isa_supported()]->grid_to_orbital_vector(ns, nc, norb, np, out, vals, comp, mask);
}
