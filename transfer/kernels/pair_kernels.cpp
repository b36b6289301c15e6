// Pair block kernels, fast versions: register tiles over the packed upper triangle that give every
// result the same bits as the literal loop nests of pair_kernels_reference.cpp.
//
// Every accumulating element still receives its own terms one by one, in the stated order, each
// product one rounded multiply and each sum one rounded add; what changes is how many elements
// are worked at once (W-lane vectors, J x V tiles held in registers) and the layout the tiles read
// (copies of the batch rows with +0.0 beyond each row's cut-off).
//
// Masked terms.  Inside a tile a pair term whose mask excludes it is formed as a product with a
// stored +0.0 and added.  That changes no bit when
//   - every mask entry is 0 or 1 (then the per-row zeros stand for the pair test),
//   - the other factor is finite (so the product is +0.0 or -0.0, never NaN), and
//   - the accumulator is not -0.0 (x + (+-0.0) is x for every other x; -0.0 + +0.0 is +0.0).
// An accumulator that starts other than -0.0 never becomes -0.0 (a sum is -0.0 only when both
// addends are), so the last condition is checked on the starting values alone.  Each condition is
// checked once per call, factor row matrix, spin or tile, in O(norb*np) or O(tile) work; where
// one fails, the block or tile takes the exact path (the reference loop nest or its tile
// restriction).  Points where no pair of a tile is evaluated are skipped outright, which is exact.
#include "pair_kernels.h"

#include "kernel_isa.h"
#include "reference_kernels.h"

#if KERNEL_X86_LEVELS

#include <stddef.h>

#include "batch_copies.h"
#include "kernel_work.h"
#include "simd_lanes.h"

namespace {

// ---- grid_to_pair_matrix ----

// Work of one call of grid_to_pair_matrix.
struct grid_to_pair_work {
  int32_t norb, np, lda, words;
  double* At;          // np x lda: A[a] point-major, +0.0 where masked and in padding rows
  double* T;           // rows x np: vals * B[b](j, p) where mask(j, p) != 0, else +0.0
  uint64_t* bits;      // norb x words: the mask as bit sets
  uint64_t* columns;   // words: union of the bit sets of one tile's columns
  int32_t* points;     // np: the points of one tile
  const int32_t* mask;
};

// Points, ascending, where some row of [i0, i1) and some row of [j0, j1) (OR already in columns)
// are both evaluated.
SIMD_INLINE int32_t shared_points(const grid_to_pair_work& w, int32_t i0, int32_t i1) {
  int32_t n = 0;
  for (int32_t k = 0; k < w.words; ++k) {
    uint64_t rows = 0;
    for (int32_t i = i0; i < i1; ++i) rows |= w.bits[(ptrdiff_t)i * w.words + k];
    uint64_t both = rows & w.columns[k];
    while (both != 0) {
      w.points[n++] = 64 * k + __builtin_ctzll(both);
      both &= both - 1;
    }
  }
  return n;
}

// Whether an element (i, j) of the tile, i <= j, starts as -0.0.
SIMD_INLINE bool tile_has_negative_zero(const double* out, int32_t i0, int32_t i1, int32_t j0,
                                        int32_t j1) {
  for (int32_t j = j0; j < j1; ++j) {
    const double* column = out + column_start(j);
    const int32_t end = min32(i1, j + 1);
    for (int32_t i = i0; i < end; ++i)
      if (is_negative_zero(column[i])) return true;
  }
  return false;
}

// The tile's elements by the literal sum: every point in ascending order, a term only where both
// masks allow it.  At and T hold the operands' own values wherever a mask allows a term.
SIMD_INLINE void grid_to_pair_tile_exact(const grid_to_pair_work& w, double* out, int32_t i0,
                                         int32_t i1, int32_t j0, int32_t j1) {
  for (int32_t j = j0; j < j1; ++j) {
    const int32_t* mask_j = w.mask + (ptrdiff_t)j * w.np;
    const double* T_j = w.T + (ptrdiff_t)j * w.np;
    const int32_t end = min32(i1, j + 1);
    for (int32_t i = i0; i < end; ++i) {
      const int32_t* mask_i = w.mask + (ptrdiff_t)i * w.np;
      double acc = out[column_start(j) + i];
      for (int32_t p = 0; p < w.np; ++p)
        if ((mask_i[p] & mask_j[p]) != 0) acc += T_j[p] * w.At[(ptrdiff_t)p * w.lda + i];
      out[column_start(j) + i] = acc;
    }
  }
}

// One packed triangle, tiles of J columns x V*W rows (rows as vector lanes):
// out[j(j+1)/2 + i] += sum_p T(j, p) * At(p, i), i <= j, p ascending over the tile's points.
template <int W, int J, int V>
SIMD_INLINE void grid_to_pair_triangle(const grid_to_pair_work& w, double* out) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  constexpr int32_t I = V * W;
  for (int32_t j0 = 0; j0 < w.norb; j0 += J) {
    const int32_t j1 = min32(j0 + J, w.norb);
    for (int32_t k = 0; k < w.words; ++k) {
      uint64_t c = 0;
      for (int32_t j = j0; j < j1; ++j) c |= w.bits[(ptrdiff_t)j * w.words + k];
      w.columns[k] = c;
    }
    for (int32_t i0 = 0; i0 < j1; i0 += I) {
      const int32_t i1 = min32(i0 + I, j1);
      const int32_t n = shared_points(w, i0, i1);
      if (n == 0) continue;  // no term for any element of the tile
      if (tile_has_negative_zero(out, i0, i1, j0, j1)) {
        grid_to_pair_tile_exact(w, out, i0, i1, j0, j1);
        continue;
      }
      // Accumulators: the tile's elements; lanes outside the triangle (i > j, or j >= norb) are
      // worked but never stored.
      vd acc[J][V];
#pragma GCC unroll 16
      for (int jj = 0; jj < J; ++jj) {
        const int32_t j = j0 + jj;
        const double* column = out + column_start(j);
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
          const int32_t r = i0 + v * W;
          if (j < j1 && r + W <= j + 1) {
            acc[jj][v] = L::load(column + r);
          } else {
            double part[W];
            for (int l = 0; l < W; ++l) part[l] = (j < j1 && r + l <= j) ? column[r + l] : 0.0;
            acc[jj][v] = L::load(part);
          }
        }
      }
      const double* T0 = w.T + (ptrdiff_t)j0 * w.np;
      for (int32_t q = 0; q < n; ++q) {
        const int32_t p = w.points[q];
        const double* a = w.At + (ptrdiff_t)p * w.lda + i0;
        vd av[V];
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) av[v] = L::load(a + v * W);
#pragma GCC unroll 16
        for (int jj = 0; jj < J; ++jj) {
          const double t = T0[(ptrdiff_t)jj * w.np + p];
#pragma GCC unroll 16
          for (int v = 0; v < V; ++v) acc[jj][v] = acc[jj][v] + t * av[v];
        }
      }
#pragma GCC unroll 16
      for (int jj = 0; jj < J; ++jj) {
        const int32_t j = j0 + jj;
        if (j >= j1) break;
        double* column = out + column_start(j);
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
          const int32_t r = i0 + v * W;
          if (r + W <= j + 1) {
            L::store(column + r, acc[jj][v]);
          } else {
            double part[W];
            L::store(part, acc[jj][v]);
            for (int l = 0; l < W && r + l <= j; ++l) column[r + l] = part[l];
          }
        }
      }
    }
  }
}

template <int W, int J, int V>
SIMD_INLINE void grid_to_pair_matrix_tiled(int32_t ns, int32_t nA, int32_t nB, int32_t norb,
                                           int32_t np, double* out, const double* vals,
                                           const double* const* A, const double* const* B,
                                           const int32_t* mask, double* temp, void* work) {
  if (ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  grid_to_pair_work w;
  w.norb = norb;
  w.np = np;
  w.lda = round_up(norb, V * W);
  w.words = mask_words(np);
  w.mask = mask;
  const int32_t t_rows = round_up(norb, J);
  work_carver carve = {static_cast<char*>(work)};
  w.At = carve.take<double>((size_t)np * w.lda);
  w.T = carve.take<double>((size_t)t_rows * np);
  w.bits = carve.take<uint64_t>((size_t)norb * w.words);
  w.columns = carve.take<uint64_t>(w.words);
  w.points = carve.take<int32_t>(np);
  if (!mask_bits_binary<W>(norb, np, mask, w.bits)) {
    grid_to_pair_matrix_reference(ns, nA, nB, norb, np, out, vals, A, B, mask, temp);
    return;
  }
  for (ptrdiff_t k = (ptrdiff_t)norb * np; k < (ptrdiff_t)t_rows * np; ++k) w.T[k] = 0.0;

  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  // Each (s, b, a) block of the output is independent: A entries outermost, so that one
  // point-major copy serves every spin and B entry.
  for (int32_t a = 0; a < nA; ++a) {
    const bool A_finite = transpose_rows_evaluated<W>(norb, np, A[a], mask, w.At, w.lda);
    for (int32_t s = 0; s < ns; ++s) {
      const double* vals_s = vals + (ptrdiff_t)s * np;
      for (int32_t b = 0; b < nB; ++b) {
        double* out_sba = out + (((ptrdiff_t)s * nB + b) * nA + a) * tri;
        const bool T_finite = point_products_evaluated<W>(norb, np, vals_s, B[b], mask, w.T);
        if (A_finite && T_finite)
          grid_to_pair_triangle<W, J, V>(w, out_sba);
        else
          grid_to_pair_matrix_reference(1, 1, 1, norb, np, out_sba, vals_s, &A[a], &B[b], mask, temp);
      }
    }
  }
}

// The work of grid_to_pair_matrix_tiled for norb rows and np points.
template <int W, int J, int V>
size_t grid_to_pair_work_bytes(int32_t norb, int32_t np) {
  const int32_t lda = round_up(norb, V * W), t_rows = round_up(norb, J), words = mask_words(np);
  return work_bytes<double>((size_t)np * lda) + work_bytes<double>((size_t)t_rows * np) +
         work_bytes<uint64_t>((size_t)norb * words) + work_bytes<uint64_t>(words) + work_bytes<int32_t>(np);
}

// ---- pair_matrix_to_grid ----

// Work of one call of pair_matrix_to_grid.
struct pair_to_grid_work {
  int32_t norb, np, ldp, words;
  double* Az;          // norb x ldp: A[a] with +0.0 where masked and at the padding points
  double* Dp;          // packed triangle of round_up(norb, J) columns, +0.0 beyond norb
  uint64_t* bits;      // norb x words
  int32_t* rows;       // norb: the rows evaluated somewhere in one point tile
  const int32_t* mask;
};

// W doubles from x[0..count-1], +0.0 beyond; W mask entries likewise with 0.
template <int W>
SIMD_INLINE typename lanes<W>::vd load_part(const double* x, int32_t count) {
  double part[W];
  for (int l = 0; l < W; ++l) part[l] = l < count ? x[l] : 0.0;
  return lanes<W>::load(part);
}
template <int W>
SIMD_INLINE typename lanes<W>::lane_mask evaluated_part(const int32_t* m, int32_t count) {
  int32_t part[W];
  for (int l = 0; l < W; ++l) part[l] = l < count ? m[l] : 0;
  return lanes<W>::evaluated(part);
}

// Point results of one (s, b, a) block, tiles of V*W points (lanes) x J columns:
// out[p] = out[p] + colsum_j[p] * B(j, p) for j ascending where mask(j, p) != 0, with
// colsum_j[p] = +0.0 + D(0, j)*A(0, p) + ... + D(j, j)*A(j, p) (rows i ascending; masked terms
// +-0.0 products that leave it unchanged).
template <int W, int J, int V>
SIMD_INLINE void pair_to_grid_points(const pair_to_grid_work& w, const double* B, double* out) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  constexpr int32_t P = V * W;
  static_assert(64 % P == 0, "a point tile lies within one word of the mask bit sets");
  const uint64_t tile_bits = P == 64 ? ~0ull : ((1ull << P) - 1);
  for (int32_t p0 = 0; p0 < w.np; p0 += P) {
    const int32_t count = min32(P, w.np - p0);  // points of this tile
    const int32_t word = p0 / 64, shift = p0 % 64;
    int32_t nrows = 0;
    for (int32_t i = 0; i < w.norb; ++i)
      if (((w.bits[(ptrdiff_t)i * w.words + word] >> shift) & tile_bits) != 0) w.rows[nrows++] = i;
    if (nrows == 0) continue;  // no row evaluated here: nothing reaches these points

    vd o[V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) o[v] = load_part<W>(out + p0 + v * W, count - v * W);

    for (int32_t j0 = 0; j0 < w.norb; j0 += J) {
      const int32_t j1 = min32(j0 + J, w.norb);
      vd acc[J][V];
#pragma GCC unroll 16
      for (int jj = 0; jj < J; ++jj)
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) acc[jj][v] = L::splat(0.0);
      for (int32_t k = 0; k < nrows; ++k) {
        const int32_t i = w.rows[k];
        if (i >= j0 + J) break;
        const double* a = w.Az + (ptrdiff_t)i * w.ldp + p0;
        vd av[V];
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) av[v] = L::load(a + v * W);
        if (i <= j0) {
#pragma GCC unroll 16
          for (int jj = 0; jj < J; ++jj) {
            const double d = w.Dp[column_start(j0 + jj) + i];
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) acc[jj][v] = acc[jj][v] + d * av[v];
          }
        } else {
#pragma GCC unroll 16
          for (int jj = 1; jj < J; ++jj) {
            if (i > j0 + jj) continue;
            const double d = w.Dp[column_start(j0 + jj) + i];
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) acc[jj][v] = acc[jj][v] + d * av[v];
          }
        }
      }
#pragma GCC unroll 16
      for (int jj = 0; jj < J; ++jj) {
        const int32_t j = j0 + jj;
        if (j >= j1) break;
        const int32_t* mask_j = w.mask + (ptrdiff_t)j * w.np + p0;
        const double* B_j = B + (ptrdiff_t)j * w.np + p0;
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
          const int32_t left = count - v * W;
          lane_mask evaluated;
          vd b;
          if (left >= W) {
            evaluated = L::evaluated(mask_j + v * W);
            b = L::load(B_j + v * W);
          } else {
            evaluated = evaluated_part<W>(mask_j + v * W, left);
            b = load_part<W>(B_j + v * W, left);
          }
          o[v] = L::select(evaluated, o[v] + acc[jj][v] * b, o[v]);
        }
      }
    }

#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
      const int32_t left = count - v * W;
      if (left >= W) {
        L::store(out + p0 + v * W, o[v]);
      } else if (left > 0) {
        double part[W];
        L::store(part, o[v]);
        for (int l = 0; l < left; ++l) out[p0 + v * W + l] = part[l];
      }
    }
  }
}

template <int W, int J, int V>
SIMD_INLINE void pair_matrix_to_grid_tiled(int32_t ns, int32_t nA, int32_t nB, int32_t norb,
                                           int32_t np, const double* D, double* out,
                                           const double* const* A, const double* const* B,
                                           const int32_t* mask, double* temp, void* work) {
  for (int32_t p = 0; p < np; ++p) temp[p] = 0.0;
  if (ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  pair_to_grid_work w;
  w.norb = norb;
  w.np = np;
  w.ldp = round_up(np, V * W);
  w.words = mask_words(np);
  w.mask = mask;
  const int32_t columns = round_up(norb, J);
  work_carver carve = {static_cast<char*>(work)};
  w.Az = carve.take<double>((size_t)norb * w.ldp);
  w.Dp = carve.take<double>(column_start(columns));
  w.bits = carve.take<uint64_t>((size_t)norb * w.words);
  w.rows = carve.take<int32_t>(norb);
  if (!mask_bits_binary<W>(norb, np, mask, w.bits)) {
    pair_matrix_to_grid_reference(ns, nA, nB, norb, np, D, out, A, B, mask, temp);
    return;
  }

  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  // Each (s, b, a) block of the output is independent: A entries outermost, so that one zeroed
  // copy serves every spin and B entry.  A's own values need not be finite: a term with a
  // non-finite A(i, p) where row j is masked only reaches a column sum that is never used.
  for (int32_t a = 0; a < nA; ++a) {
    copy_rows_evaluated<W>(norb, np, A[a], mask, w.Az, w.ldp);
    for (int32_t s = 0; s < ns; ++s) {
      const double* D_s = D + (ptrdiff_t)s * tri;
      const bool D_finite = copy_finite<W>(tri, column_start(columns), D_s, w.Dp);
      for (int32_t b = 0; b < nB; ++b) {
        double* out_sba = out + (((ptrdiff_t)s * nB + b) * nA + a) * np;
        if (D_finite)
          pair_to_grid_points<W, J, V>(w, B[b], out_sba);
        else
          pair_matrix_to_grid_reference(1, 1, 1, norb, np, D_s, out_sba, &A[a], &B[b], mask, temp);
      }
    }
  }
}

// The work of pair_matrix_to_grid_tiled for norb rows and np points.
template <int W, int J, int V>
size_t pair_to_grid_work_bytes(int32_t norb, int32_t np) {
  const int32_t ldp = round_up(np, V * W), columns = round_up(norb, J), words = mask_words(np);
  return work_bytes<double>((size_t)norb * ldp) + work_bytes<double>(column_start(columns)) +
         work_bytes<uint64_t>((size_t)norb * words) + work_bytes<int32_t>(norb);
}

// The work of either pair kernel of one level: the larger of the two.
template <int W, int J, int V>
size_t pair_work_bytes(int32_t norb, int32_t np) {
  if (norb <= 0 || np <= 0) return 0;
  const size_t to_pair = grid_to_pair_work_bytes<W, J, V>(norb, np);
  const size_t to_grid = pair_to_grid_work_bytes<W, J, V>(norb, np);
  return to_pair > to_grid ? to_pair : to_grid;
}

// ---- one instantiation per instruction-set level ----

#define GRID_TO_PAIR_ARGS                                                                      \
  int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double *out, const double *vals, \
      const double *const *A, const double *const *B, const int32_t *mask, double *temp, void *work
#define PAIR_TO_GRID_ARGS                                                                        \
  int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double *D, double *out,     \
      const double *const *A, const double *const *B, const int32_t *mask, double *temp, void *work

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void grid_to_pair_matrix_avx512(GRID_TO_PAIR_ARGS) {
  grid_to_pair_matrix_tiled<8, 8, 2>(ns, nA, nB, norb, np, out, vals, A, B, mask, temp, work);
}
SIMD_KERNEL_AVX2 void grid_to_pair_matrix_avx2(GRID_TO_PAIR_ARGS) {
  grid_to_pair_matrix_tiled<4, 4, 2>(ns, nA, nB, norb, np, out, vals, A, B, mask, temp, work);
}
#endif
SIMD_KERNEL_SSE2 void grid_to_pair_matrix_sse2(GRID_TO_PAIR_ARGS) {
  grid_to_pair_matrix_tiled<2, 4, 2>(ns, nA, nB, norb, np, out, vals, A, B, mask, temp, work);
}

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void pair_matrix_to_grid_avx512(PAIR_TO_GRID_ARGS) {
  pair_matrix_to_grid_tiled<8, 8, 2>(ns, nA, nB, norb, np, D, out, A, B, mask, temp, work);
}
SIMD_KERNEL_AVX2 void pair_matrix_to_grid_avx2(PAIR_TO_GRID_ARGS) {
  pair_matrix_to_grid_tiled<4, 4, 2>(ns, nA, nB, norb, np, D, out, A, B, mask, temp, work);
}
#endif
SIMD_KERNEL_SSE2 void pair_matrix_to_grid_sse2(PAIR_TO_GRID_ARGS) {
  pair_matrix_to_grid_tiled<2, 4, 2>(ns, nA, nB, norb, np, D, out, A, B, mask, temp, work);
}

}  // namespace

#endif  // KERNEL_X86_LEVELS

namespace {

// The portable level is the literal reference code, which needs no work memory.
void pair_matrix_to_grid_portable(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* D,
                                  double* out, const double* const* A, const double* const* B, const int32_t* mask,
                                  double* temp, void*) {
  pair_matrix_to_grid_reference(ns, nA, nB, norb, np, D, out, A, B, mask, temp);
}
void grid_to_pair_matrix_portable(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                                  const double* vals, const double* const* A, const double* const* B,
                                  const int32_t* mask, double* temp, void*) {
  grid_to_pair_matrix_reference(ns, nA, nB, norb, np, out, vals, A, B, mask, temp);
}
size_t no_work_bytes(int32_t, int32_t) { return 0; }

const pair_kernel_table portable_pair_kernels = {pair_matrix_to_grid_portable, grid_to_pair_matrix_portable,
                                                 no_work_bytes};
#if KERNEL_X86_LEVELS
const pair_kernel_table sse2_pair_kernels = {pair_matrix_to_grid_sse2, grid_to_pair_matrix_sse2,
                                             pair_work_bytes<2, 4, 2>};
#if KERNEL_X86_WIDE_LEVELS
const pair_kernel_table avx2_pair_kernels = {pair_matrix_to_grid_avx2, grid_to_pair_matrix_avx2,
                                             pair_work_bytes<4, 4, 2>};
const pair_kernel_table avx512_pair_kernels = {pair_matrix_to_grid_avx512, grid_to_pair_matrix_avx512,
                                               pair_work_bytes<8, 8, 2>};
#endif
#endif

// Indexed by level; only levels up to kernel_isa_supported() are ever read.
const pair_kernel_table* const pair_kernel_levels[KERNEL_ISA_COUNT] = {
    &portable_pair_kernels,
#if KERNEL_X86_LEVELS
    &sse2_pair_kernels,
#if KERNEL_X86_WIDE_LEVELS
    &avx2_pair_kernels,
    &avx512_pair_kernels,
#endif
#endif
};

}  // namespace

const pair_kernel_table* pair_kernels_at(int level) { return pair_kernel_levels[kernel_isa_usable(level)]; }

void pair_matrix_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* D, double* out,
                         const double* const* A, const double* const* B, const int32_t* mask, double* temp,
                         void* work) {
  pair_kernel_levels[kernel_isa_supported()]->pair_matrix_to_grid(ns, nA, nB, norb, np, D, out, A, B, mask, temp,
                                                                  work);
}

void grid_to_pair_matrix(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out, const double* vals,
                         const double* const* A, const double* const* B, const int32_t* mask, double* temp,
                         void* work) {
  pair_kernel_levels[kernel_isa_supported()]->grid_to_pair_matrix(ns, nA, nB, norb, np, out, vals, A, B, mask, temp,
                                                                  work);
}

size_t pair_kernel_work_bytes(int32_t norb, int32_t np) {
  return pair_kernel_levels[kernel_isa_supported()]->work_bytes(norb, np);
}
