// Force block kernels, fast versions: several output elements at once, with the bits of the
// literal loop nests of force_kernels_reference.cpp.
//
// Every output element still receives its own terms one by one in the stated order, each product
// one rounded multiply in the stated grouping and each sum one rounded add.
//
// Density sums: tiles of J rows of the result x V*W points (points as vector lanes) over zeroed
// copies of the component rows, as in the pair kernels.  A term that the pair mask excludes is
// either a product with a stored +0.0, which changes no bit while every mask entry is 0 or 1, D_s
// is finite and the element does not hold -0.0 (x + (+-0.0) is x for every other x), or it falls
// on a point where the result row itself is masked, whose element is restored unchanged.  The
// conditions are checked per call, spin and tile; where one fails, the call or tile takes the
// literal loop nest.
//
// Product kernels and their twins: a term that the mask excludes is replaced by -0.0 before it is
// added, which is the skipped add bit for bit whatever the operands hold.  The point sums work W
// rows per vector, transposing each W x W block of terms in registers so that the points are
// added in ascending order; the twins work W points per vector.  temp is not needed: the products
// that the literal loops keep in temp are formed in registers, once per point block and outer
// factor entry, and temp is neither read nor written.
#include "force_kernels.h"

#include "kernel_isa.h"
#include "reference_kernels.h"

#if KERNEL_X86_LEVELS

#include <stddef.h>

#include "batch_copies.h"
#include "kernel_work.h"
#include "simd_lanes.h"

namespace {

// ---- density sums ----

// Work of one call of a density sum.
struct density_work {
  int32_t norb, np, ldp, words;
  double* Cz;          // norb x ldp: comp[c] with +0.0 where masked and at the padding points
  double* Dp;          // packed triangle D_s
  uint64_t* bits;      // norb x words
  int32_t* rows;       // the rows evaluated somewhere in one point tile
  const int32_t* mask;
};

// Whether an element of rows [k0, k1) at points [p0, p0 + count) holds -0.0.
SIMD_INLINE bool rows_hold_negative_zero(const double* out, int32_t np, int32_t k0, int32_t k1, int32_t p0,
                                         int32_t count) {
  for (int32_t k = k0; k < k1; ++k)
    for (int32_t p = p0; p < p0 + count; ++p)
      if (is_negative_zero(out[(ptrdiff_t)k * np + p])) return true;
  return false;
}

// The literal density sums restricted to result rows [k0, k1) and points [p0, p0 + count):
// column sums (rows = j, terms i <= j ascending) or row sums (rows = i, terms j >= i ascending).
SIMD_INLINE void density_tile_exact(bool column_sums, const density_work& w, const double* comp, double* out,
                                    int32_t k0, int32_t k1, int32_t p0, int32_t count) {
  for (int32_t k = k0; k < k1; ++k) {
    const int32_t* mask_k = w.mask + (ptrdiff_t)k * w.np;
    for (int32_t p = p0; p < p0 + count; ++p) {
      double acc = out[(ptrdiff_t)k * w.np + p];
      const int32_t first = column_sums ? 0 : k, last = column_sums ? k : w.norb - 1;
      for (int32_t l = first; l <= last; ++l) {
        if ((w.mask[(ptrdiff_t)l * w.np + p] & mask_k[p]) == 0) continue;
        const double d = column_sums ? w.Dp[column_start(k) + l] : w.Dp[column_start(l) + k];
        acc += d * comp[(ptrdiff_t)l * w.np + p];
      }
      out[(ptrdiff_t)k * w.np + p] = acc;
    }
  }
}

// One (s, c) result, tiles of J result rows x V*W points.
//   column sums: out(j, p) += sum_{i <= j} D(i, j) * comp(i, p), i ascending;
//   row sums:    out(i, p) += sum_{j >= i} D(i, j) * comp(j, p), j ascending.
// comp is read from the zeroed copy Cz; a result row's element at a point where the row is masked
// is put back as it was.
template <int W, int J, int V, bool ColumnSums>
SIMD_INLINE void density_sums_tiles(const density_work& w, const double* comp, double* out) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  constexpr int32_t P = V * W;
  static_assert(64 % P == 0, "a point tile lies within one word of the mask bit sets");
  const uint64_t tile_bits = P == 64 ? ~0ull : ((1ull << P) - 1);
  for (int32_t p0 = 0; p0 < w.np; p0 += P) {
    const int32_t count = min32(P, w.np - p0);
    const int32_t word = p0 / 64, shift = p0 % 64;
    int32_t nrows = 0;
    for (int32_t i = 0; i < w.norb; ++i)
      if (((w.bits[(ptrdiff_t)i * w.words + word] >> shift) & tile_bits) != 0) w.rows[nrows++] = i;
    if (nrows == 0) continue;  // no row evaluated here: no term at these points
    for (int32_t k0 = 0; k0 < w.norb; k0 += J) {
      const int32_t k1 = min32(k0 + J, w.norb);
      bool any = false;
      for (int32_t k = k0; k < k1; ++k)
        any = any || ((w.bits[(ptrdiff_t)k * w.words + word] >> shift) & tile_bits) != 0;
      if (!any) continue;  // every result row of the tile masked here: nothing changes
      if (rows_hold_negative_zero(out, w.np, k0, k1, p0, count)) {
        density_tile_exact(ColumnSums, w, comp, out, k0, k1, p0, count);
        continue;
      }
      vd acc[J][V];
#pragma GCC unroll 16
      for (int kk = 0; kk < J; ++kk) {
        const int32_t k = min32(k0 + kk, k1 - 1);  // rows past the end repeat the last, unstored
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
          const int32_t left = count - v * W;
          const double* o = out + (ptrdiff_t)k * w.np + p0 + v * W;
          if (left >= W) {
            acc[kk][v] = L::load(o);
          } else {
            double part[W];
            for (int l = 0; l < W; ++l) part[l] = l < left ? o[l] : 0.0;
            acc[kk][v] = L::load(part);
          }
        }
      }
      if (ColumnSums) {
        // Result row j = k0 + kk takes the rows i <= j in ascending order.
        for (int32_t q = 0; q < nrows; ++q) {
          const int32_t i = w.rows[q];
          if (i >= k1) break;
          const double* a = w.Cz + (ptrdiff_t)i * w.ldp + p0;
          vd av[V];
#pragma GCC unroll 16
          for (int v = 0; v < V; ++v) av[v] = L::load(a + v * W);
#pragma GCC unroll 16
          for (int kk = 0; kk < J; ++kk) {
            if (i > k0 + kk || k0 + kk >= k1) continue;
            const double d = w.Dp[column_start(k0 + kk) + i];
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) acc[kk][v] = acc[kk][v] + d * av[v];
          }
        }
      } else {
        // Result row i = k0 + kk takes the rows j >= i in ascending order.
        for (int32_t q = 0; q < nrows; ++q) {
          const int32_t j = w.rows[q];
          if (j < k0) continue;
          const double* a = w.Cz + (ptrdiff_t)j * w.ldp + p0;
          const double* D_j = w.Dp + column_start(j);
          vd av[V];
#pragma GCC unroll 16
          for (int v = 0; v < V; ++v) av[v] = L::load(a + v * W);
#pragma GCC unroll 16
          for (int kk = 0; kk < J; ++kk) {
            if (k0 + kk > j) continue;
            const double d = D_j[k0 + kk];
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) acc[kk][v] = acc[kk][v] + d * av[v];
          }
        }
      }
#pragma GCC unroll 16
      for (int kk = 0; kk < J; ++kk) {
        const int32_t k = k0 + kk;
        if (k >= k1) break;
        double* o = out + (ptrdiff_t)k * w.np + p0;
        const int32_t* m = w.mask + (ptrdiff_t)k * w.np + p0;
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
          const int32_t left = count - v * W;
          if (left >= W) {
            L::store(o + v * W, L::select(L::evaluated(m + v * W), acc[kk][v], L::load(o + v * W)));
          } else if (left > 0) {
            double part[W];
            L::store(part, acc[kk][v]);
            for (int l = 0; l < left; ++l)
              if (m[v * W + l] != 0) o[v * W + l] = part[l];
          }
        }
      }
    }
  }
}

template <int W, int J, int V, bool ColumnSums>
SIMD_INLINE void density_sums_tiled(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                                    const double* const* comp, const int32_t* mask, void* work) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  density_work w;
  w.norb = norb;
  w.np = np;
  w.ldp = round_up(np, V * W);
  w.words = mask_words(np);
  w.mask = mask;
  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  work_carver carve = {static_cast<char*>(work)};
  w.Cz = carve.take<double>((size_t)norb * w.ldp);
  w.Dp = carve.take<double>(tri);
  w.bits = carve.take<uint64_t>((size_t)norb * w.words);
  w.rows = carve.take<int32_t>(norb);
  if (!mask_bits_binary<W>(norb, np, mask, w.bits)) {
    if (ColumnSums)
      density_column_sums_reference(ns, nc, norb, np, D, out, comp, mask);
    else
      density_row_sums_reference(ns, nc, norb, np, D, out, comp, mask);
    return;
  }
  // Each (s, c) result is independent: components outermost, so that one zeroed copy serves
  // every spin.
  for (int32_t c = 0; c < nc; ++c) {
    copy_rows_evaluated<W>(norb, np, comp[c], mask, w.Cz, w.ldp);
    for (int32_t s = 0; s < ns; ++s) {
      const double* D_s = D + (ptrdiff_t)s * tri;
      double* out_sc = out + ((ptrdiff_t)s * nc + c) * norb * np;
      if (copy_finite<W>(tri, tri, D_s, w.Dp)) {
        density_sums_tiles<W, J, V, ColumnSums>(w, comp[c], out_sc);
      } else if (ColumnSums) {
        density_column_sums_reference(1, 1, norb, np, D_s, out_sc, &comp[c], mask);
      } else {
        density_row_sums_reference(1, 1, norb, np, D_s, out_sc, &comp[c], mask);
      }
    }
  }
}

// The work of density_sums_tiled for norb rows and np points.
template <int W, int V>
size_t density_work_bytes(int32_t norb, int32_t np) {
  const int32_t ldp = round_up(np, V * W), words = mask_words(np);
  return work_bytes<double>((size_t)norb * ldp) + work_bytes<double>((size_t)norb * (norb + 1) / 2) +
         work_bytes<uint64_t>((size_t)norb * words) + work_bytes<int32_t>(norb);
}

// ---- product kernels: sums over points, W rows per vector ----

// W consecutive rows of every factor matrix and of the mask, as the point sums read them: either
// the caller's rows (row stride np) or copies at a row stride whose cache lines do not all fall
// into the same few cache sets.  With np a multiple of 128 the W rows of all factor matrices
// would share one or a few sets of the first-level cache and evict each other before the factor
// rows are reused for the next entry of another list.
struct row_group {
  const double* const* A;
  const double* const* B;
  const double* const* C;
  const int32_t* mask;
  ptrdiff_t stride;
};

// Stride of the row-group copies, or 0 when the caller's rows serve: a row of np doubles spans
// np/8 cache lines of 64 bytes, and W rows at that stride meet in one set of a 64-set cache way
// when the line count is a multiple of 64, in 64/gcd sets in general.
inline int32_t row_group_stride(int32_t np) {
  const int32_t lines = (np + 7) / 8;
  return lines % 16 == 0 ? 8 * (lines + 1) : 0;
}

// The point sums of rows [i0, i0 + W) of one spin:
//   out[((c*nB + b)*nA + a)*norb + i] += sum_p ((vals[p] * C[c](i, p)) * B[b](i, p)) * A[a](i, p)
// (nC = 0: the two-factor form (vals[p] * B[b](i, p)) * A[a](i, p) with no C index), points
// [0, np/W*W).  Each W x W block of terms (rows x points) is transposed and its point vectors are
// added in ascending order onto the output elements; masked terms are -0.0.  g holds the rows
// i0.. at offset 0.
template <int W>
SIMD_INLINE void row_products(int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np, int32_t i0,
                              double* out, const double* vals, const row_group& g) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  const int32_t points_full = np / W * W;
  const int32_t nc = nC > 0 ? nC : 1;
  for (int32_t p0 = 0; p0 < points_full; p0 += W) {
    lane_mask k[W];
#pragma GCC unroll 8
    for (int r = 0; r < W; ++r) k[r] = L::evaluated(g.mask + r * g.stride + p0);
    const vd v = L::load(vals + p0);
    for (int32_t c = 0; c < nc; ++c) {
      vd t1[W];
#pragma GCC unroll 8
      for (int r = 0; r < W; ++r) t1[r] = nC > 0 ? v * L::load(g.C[c] + r * g.stride + p0) : v;
      for (int32_t b = 0; b < nB; ++b) {
        vd t2[W];
#pragma GCC unroll 8
        for (int r = 0; r < W; ++r) t2[r] = t1[r] * L::load(g.B[b] + r * g.stride + p0);
        for (int32_t a = 0; a < nA; ++a) {
          vd t[W];
#pragma GCC unroll 8
          for (int r = 0; r < W; ++r) t[r] = L::masked_term(k[r], t2[r] * L::load(g.A[a] + r * g.stride + p0));
          L::transpose(t);
          double* o = out + (((ptrdiff_t)c * nB + b) * nA + a) * norb + i0;
          vd acc = L::load(o);
#pragma GCC unroll 8
          for (int q = 0; q < W; ++q) acc = acc + t[q];
          L::store(o, acc);
        }
      }
    }
  }
}

// The literal point sums of row i over points [p_begin, np).
SIMD_INLINE void row_products_exact(int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np, int32_t i,
                                    int32_t p_begin, double* out, const double* vals, const double* const* A,
                                    const double* const* B, const double* const* C, const int32_t* mask) {
  const ptrdiff_t row = (ptrdiff_t)i * np;
  const int32_t nc = nC > 0 ? nC : 1;
  for (int32_t c = 0; c < nc; ++c)
    for (int32_t b = 0; b < nB; ++b)
      for (int32_t a = 0; a < nA; ++a) {
        double& element = out[(((ptrdiff_t)c * nB + b) * nA + a) * norb + i];
        double acc = element;
        for (int32_t p = p_begin; p < np; ++p) {
          if (mask[row + p] == 0) continue;
          const double t1 = nC > 0 ? vals[p] * C[c][row + p] : vals[p];
          acc += (t1 * B[b][row + p]) * A[a][row + p];
        }
        element = acc;
      }
}

// dst[r*stride + p] = src[r*np + p] for W rows.
template <typename T, int W>
SIMD_INLINE void copy_row_group(const T* src, int32_t np, T* dst, ptrdiff_t stride) {
  for (int r = 0; r < W; ++r) memcpy(dst + r * stride, src + (ptrdiff_t)r * np, sizeof(T) * np);
}

template <int W>
SIMD_INLINE void grid_to_orbital_products(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                                          int32_t np, double* out, const double* vals, const double* const* A,
                                          const double* const* B, const double* const* C, const int32_t* mask,
                                          void* work) {
  const int32_t rows_full = norb / W * W, points_full = np / W * W;
  const ptrdiff_t per_spin = (ptrdiff_t)(nC > 0 ? nC : 1) * nB * nA * norb;
  // The factor rows of one group: the caller's, or copies when the caller's row stride would
  // crowd the cache sets.
  const int32_t matrices = nA + nB + nC;
  const ptrdiff_t copy_stride = row_group_stride(np);
  work_carver carve = {static_cast<char*>(work)};
  const double** group_rows = carve.take<const double*>(matrices);
  double* copies = copy_stride > 0 ? carve.take<double>((size_t)matrices * W * copy_stride) : nullptr;
  int32_t* mask_copy = copy_stride > 0 ? carve.take<int32_t>((size_t)W * copy_stride) : nullptr;
  for (int32_t s = 0; s < ns; ++s) {
    const double* vals_s = vals + (ptrdiff_t)s * np;
    double* out_s = out + s * per_spin;
    for (int32_t i0 = 0; i0 < rows_full; i0 += W) {
      const ptrdiff_t first = (ptrdiff_t)i0 * np;
      row_group g = {group_rows, group_rows + nA, group_rows + nA + nB, mask + first, np};
      for (int32_t m = 0; m < matrices; ++m) {
        const double* src = (m < nA ? A[m] : m < nA + nB ? B[m - nA] : C[m - nA - nB]) + first;
        if (copies != nullptr) {
          double* dst = copies + (ptrdiff_t)m * W * copy_stride;
          copy_row_group<double, W>(src, np, dst, copy_stride);
          src = dst;
        }
        group_rows[m] = src;
      }
      if (mask_copy != nullptr) {
        copy_row_group<int32_t, W>(mask + first, np, mask_copy, copy_stride);
        g.mask = mask_copy;
        g.stride = copy_stride;
      }
      row_products<W>(nA, nB, nC, norb, np, i0, out_s, vals_s, g);
      for (int32_t i = i0; i < i0 + W; ++i)
        row_products_exact(nA, nB, nC, norb, np, i, points_full, out_s, vals_s, A, B, C, mask);
    }
    for (int32_t i = rows_full; i < norb; ++i)
      row_products_exact(nA, nB, nC, norb, np, i, 0, out_s, vals_s, A, B, C, mask);
  }
}

// The work of grid_to_orbital_products for `matrices` factor matrices (nA + nB + nC) and any np
// up to `points`: the row-group copies take the widest stride that row_group_stride gives for
// such np.
template <int W>
size_t products_work_bytes(int32_t matrices, int32_t points) {
  const size_t widest_stride = 8 * ((size_t)(points + 7) / 8 + 1);
  return work_bytes<const double*>(matrices) + work_bytes<double>((size_t)matrices * W * widest_stride) +
         work_bytes<int32_t>((size_t)W * widest_stride);
}

// The work of any force kernel of one level for up to norb rows, np points and `factors` factor
// matrices of a product kernel.
template <int W, int V>
size_t force_work_bytes(int32_t norb, int32_t np, int32_t factors) {
  if (norb <= 0 || np <= 0) return 0;
  const size_t density = density_work_bytes<W, V>(norb, np);
  const size_t products = factors > 0 ? products_work_bytes<W>(factors, np) : 0;
  return density > products ? density : products;
}

// ---- twins: sums over rows, W points per vector ----

// out[((c*nB + b)*nA + a)*np + p] += sum_i ((coef[i] * C[c](i, p)) * B[b](i, p)) * A[a](i, p),
// i ascending, for the V*W points from p0 (nC = 0: two factors, no C index).  One entry
// combination (c, b, a) at a time, its V point vectors held in registers over all rows; the
// products coef * C and * B are formed again for every A entry, which gives the same bits.
template <int W, int V>
SIMD_INLINE void point_products(int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np, int32_t p0,
                                const double* coef, double* out, const double* const* A, const double* const* B,
                                const double* const* C, const int32_t* mask) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  const int32_t nc = nC > 0 ? nC : 1;
  for (int32_t c = 0; c < nc; ++c)
    for (int32_t b = 0; b < nB; ++b)
      for (int32_t a = 0; a < nA; ++a) {
        double* o = out + (((ptrdiff_t)c * nB + b) * nA + a) * np + p0;
        vd acc[V];
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) acc[v] = L::load(o + v * W);
        for (int32_t i = 0; i < norb; ++i) {
          const ptrdiff_t e = (ptrdiff_t)i * np + p0;
          const double ci = coef[i];
#pragma GCC unroll 8
          for (int v = 0; v < V; ++v) {
            const ptrdiff_t ev = e + v * W;
            const vd t1 = nC > 0 ? ci * L::load(C[c] + ev) : L::splat(ci);
            const vd t2 = t1 * L::load(B[b] + ev);
            acc[v] = acc[v] + L::masked_term(L::evaluated(mask + ev), t2 * L::load(A[a] + ev));
          }
        }
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) L::store(o + v * W, acc[v]);
      }
}

template <int W>
SIMD_INLINE void orbital_products_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                                          int32_t np, const double* coef, double* out, const double* const* A,
                                          const double* const* B, const double* const* C, const int32_t* mask) {
  constexpr int V = 4;
  const int32_t tiles_end = np / (V * W) * (V * W), points_full = np / W * W;
  const int32_t nc = nC > 0 ? nC : 1;
  const ptrdiff_t per_spin = (ptrdiff_t)nc * nB * nA * np;
  for (int32_t s = 0; s < ns; ++s) {
    const double* coef_s = coef + (ptrdiff_t)s * norb;
    double* out_s = out + s * per_spin;
    int32_t p0 = 0;
    for (; p0 < tiles_end; p0 += V * W)
      point_products<W, V>(nA, nB, nC, norb, np, p0, coef_s, out_s, A, B, C, mask);
    for (; p0 < points_full; p0 += W) point_products<W, 1>(nA, nB, nC, norb, np, p0, coef_s, out_s, A, B, C, mask);
    for (int32_t p = points_full; p < np; ++p)
      for (int32_t c = 0; c < nc; ++c)
        for (int32_t b = 0; b < nB; ++b)
          for (int32_t a = 0; a < nA; ++a) {
            double& element = out_s[(((ptrdiff_t)c * nB + b) * nA + a) * np + p];
            double acc = element;
            for (int32_t i = 0; i < norb; ++i) {
              const ptrdiff_t e = (ptrdiff_t)i * np + p;
              if (mask[e] == 0) continue;
              const double t1 = nC > 0 ? coef_s[i] * C[c][e] : coef_s[i];
              acc += (t1 * B[b][e]) * A[a][e];
            }
            element = acc;
          }
  }
}

// ---- one instantiation per instruction-set level ----

#define DENSITY_ARGS                                                                             \
  int32_t ns, int32_t nc, int32_t norb, int32_t np, const double *D, double *out, const double *const *comp, \
      const int32_t *mask, void *work
#define PRODUCTS_ARGS                                                                            \
  int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np, double *out, const double *vals, \
      const double *const *A, const double *const *B, const double *const *C, const int32_t *mask, void *work
#define TWINS_ARGS                                                                               \
  int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np, const double *coef, double *out, \
      const double *const *A, const double *const *B, const double *const *C, const int32_t *mask

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void density_column_sums_avx512(DENSITY_ARGS) {
  density_sums_tiled<8, 8, 2, true>(ns, nc, norb, np, D, out, comp, mask, work);
}
SIMD_KERNEL_AVX2 void density_column_sums_avx2(DENSITY_ARGS) {
  density_sums_tiled<4, 4, 2, true>(ns, nc, norb, np, D, out, comp, mask, work);
}
#endif
SIMD_KERNEL_SSE2 void density_column_sums_sse2(DENSITY_ARGS) {
  density_sums_tiled<2, 4, 2, true>(ns, nc, norb, np, D, out, comp, mask, work);
}
#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void density_row_sums_avx512(DENSITY_ARGS) {
  density_sums_tiled<8, 8, 2, false>(ns, nc, norb, np, D, out, comp, mask, work);
}
SIMD_KERNEL_AVX2 void density_row_sums_avx2(DENSITY_ARGS) {
  density_sums_tiled<4, 4, 2, false>(ns, nc, norb, np, D, out, comp, mask, work);
}
#endif
SIMD_KERNEL_SSE2 void density_row_sums_sse2(DENSITY_ARGS) {
  density_sums_tiled<2, 4, 2, false>(ns, nc, norb, np, D, out, comp, mask, work);
}

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void grid_to_orbital_products_avx512(PRODUCTS_ARGS) {
  return grid_to_orbital_products<8>(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, work);
}
SIMD_KERNEL_AVX2 void grid_to_orbital_products_avx2(PRODUCTS_ARGS) {
  return grid_to_orbital_products<4>(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, work);
}
#endif
SIMD_KERNEL_SSE2 void grid_to_orbital_products_sse2(PRODUCTS_ARGS) {
  return grid_to_orbital_products<2>(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, work);
}

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void orbital_products_to_grid_avx512(TWINS_ARGS) {
  orbital_products_to_grid<8>(ns, nA, nB, nC, norb, np, coef, out, A, B, C, mask);
}
SIMD_KERNEL_AVX2 void orbital_products_to_grid_avx2(TWINS_ARGS) {
  orbital_products_to_grid<4>(ns, nA, nB, nC, norb, np, coef, out, A, B, C, mask);
}
#endif
SIMD_KERNEL_SSE2 void orbital_products_to_grid_sse2(TWINS_ARGS) {
  orbital_products_to_grid<2>(ns, nA, nB, nC, norb, np, coef, out, A, B, C, mask);
}

// The product kernels and twins of both factor counts at one level (nC = 0: two factors).
typedef void (*products_fn)(PRODUCTS_ARGS);
typedef void (*twins_fn)(TWINS_ARGS);

inline bool no_loop_runs(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np) {
  return ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0;
}

template <products_fn products>
void grid_to_orbital_product2_of(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                                 const double* vals, const double* const* A, const double* const* B,
                                 const int32_t* mask, double*, void* work) {
  if (no_loop_runs(ns, nA, nB, norb, np)) return;
  products(ns, nA, nB, 0, norb, np, out, vals, A, B, nullptr, mask, work);
}

template <products_fn products>
void grid_to_orbital_product3_of(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np, double* out,
                                 const double* vals, const double* const* A, const double* const* B,
                                 const double* const* C, const int32_t* mask, double*, void* work) {
  if (nC <= 0 || no_loop_runs(ns, nA, nB, norb, np)) return;
  products(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, work);
}

// The twins need no work area: temp is neither read nor written.
template <twins_fn twins>
void orbital_product2_to_grid_of(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* coef,
                                 double* out, const double* const* A, const double* const* B, const int32_t* mask,
                                 double*) {
  if (no_loop_runs(ns, nA, nB, norb, np)) return;
  twins(ns, nA, nB, 0, norb, np, coef, out, A, B, nullptr, mask);
}

template <twins_fn twins>
void orbital_product3_to_grid_of(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                                 const double* coef, double* out, const double* const* A, const double* const* B,
                                 const double* const* C, const int32_t* mask, double*) {
  if (nC <= 0 || no_loop_runs(ns, nA, nB, norb, np)) return;
  twins(ns, nA, nB, nC, norb, np, coef, out, A, B, C, mask);
}

}  // namespace

#endif  // KERNEL_X86_LEVELS

namespace {

// The portable level is the literal reference code, which needs no work memory.
void density_column_sums_portable(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                                  const double* const* comp, const int32_t* mask, void*) {
  density_column_sums_reference(ns, nc, norb, np, D, out, comp, mask);
}
void density_row_sums_portable(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                               const double* const* comp, const int32_t* mask, void*) {
  density_row_sums_reference(ns, nc, norb, np, D, out, comp, mask);
}
void grid_to_orbital_product2_portable(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                                       const double* vals, const double* const* A, const double* const* B,
                                       const int32_t* mask, double* temp, void*) {
  grid_to_orbital_product2_reference(ns, nA, nB, norb, np, out, vals, A, B, mask, temp);
}
void grid_to_orbital_product3_portable(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                                       double* out, const double* vals, const double* const* A,
                                       const double* const* B, const double* const* C, const int32_t* mask,
                                       double* temp, void*) {
  grid_to_orbital_product3_reference(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, temp);
}
size_t no_work_bytes(int32_t, int32_t, int32_t) { return 0; }

const force_kernel_table portable_force_kernels = {
    density_column_sums_portable,       density_row_sums_portable,          grid_to_orbital_product2_portable,
    grid_to_orbital_product3_portable,  orbital_product2_to_grid_reference, orbital_product3_to_grid_reference,
    no_work_bytes};
#if KERNEL_X86_LEVELS
const force_kernel_table sse2_force_kernels = {density_column_sums_sse2,
                                               density_row_sums_sse2,
                                               grid_to_orbital_product2_of<grid_to_orbital_products_sse2>,
                                               grid_to_orbital_product3_of<grid_to_orbital_products_sse2>,
                                               orbital_product2_to_grid_of<orbital_products_to_grid_sse2>,
                                               orbital_product3_to_grid_of<orbital_products_to_grid_sse2>,
                                               force_work_bytes<2, 2>};
#if KERNEL_X86_WIDE_LEVELS
const force_kernel_table avx2_force_kernels = {density_column_sums_avx2,
                                               density_row_sums_avx2,
                                               grid_to_orbital_product2_of<grid_to_orbital_products_avx2>,
                                               grid_to_orbital_product3_of<grid_to_orbital_products_avx2>,
                                               orbital_product2_to_grid_of<orbital_products_to_grid_avx2>,
                                               orbital_product3_to_grid_of<orbital_products_to_grid_avx2>,
                                               force_work_bytes<4, 2>};
const force_kernel_table avx512_force_kernels = {density_column_sums_avx512,
                                                 density_row_sums_avx512,
                                                 grid_to_orbital_product2_of<grid_to_orbital_products_avx512>,
                                                 grid_to_orbital_product3_of<grid_to_orbital_products_avx512>,
                                                 orbital_product2_to_grid_of<orbital_products_to_grid_avx512>,
                                                 orbital_product3_to_grid_of<orbital_products_to_grid_avx512>,
                                                 force_work_bytes<8, 2>};
#endif
#endif

// Indexed by level; only levels up to kernel_isa_supported() are ever read.
const force_kernel_table* const force_kernel_levels[KERNEL_ISA_COUNT] = {
    &portable_force_kernels,
#if KERNEL_X86_LEVELS
    &sse2_force_kernels,
#if KERNEL_X86_WIDE_LEVELS
    &avx2_force_kernels,
    &avx512_force_kernels,
#endif
#endif
};

inline const force_kernel_table* chosen() { return force_kernel_levels[kernel_isa_supported()]; }

}  // namespace

const force_kernel_table* force_kernels_at(int level) { return force_kernel_levels[kernel_isa_usable(level)]; }

void density_column_sums(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                         const double* const* comp, const int32_t* mask, void* work) {
  chosen()->density_column_sums(ns, nc, norb, np, D, out, comp, mask, work);
}

void density_row_sums(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                      const double* const* comp, const int32_t* mask, void* work) {
  chosen()->density_row_sums(ns, nc, norb, np, D, out, comp, mask, work);
}

void grid_to_orbital_product2(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                              const double* vals, const double* const* A, const double* const* B,
                              const int32_t* mask, double* temp, void* work) {
  chosen()->grid_to_orbital_product2(ns, nA, nB, norb, np, out, vals, A, B, mask, temp, work);
}

void grid_to_orbital_product3(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                              double* out, const double* vals, const double* const* A, const double* const* B,
                              const double* const* C, const int32_t* mask, double* temp, void* work) {
  chosen()->grid_to_orbital_product3(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, temp, work);
}

size_t force_kernel_work_bytes(int32_t norb, int32_t np, int32_t factors) {
  return chosen()->work_bytes(norb, np, factors);
}

void orbital_product2_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* coef,
                              double* out, const double* const* A, const double* const* B, const int32_t* mask,
                              double* temp) {
  chosen()->orbital_product2_to_grid(ns, nA, nB, norb, np, coef, out, A, B, mask, temp);
}

void orbital_product3_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                              const double* coef, double* out, const double* const* A, const double* const* B,
                              const double* const* C, const int32_t* mask, double* temp) {
  chosen()->orbital_product3_to_grid(ns, nA, nB, nC, norb, np, coef, out, A, B, C, mask, temp);
}
