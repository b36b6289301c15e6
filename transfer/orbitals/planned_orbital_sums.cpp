// Planned orbital sums (see planned_orbital_sums.h): the rows of a planned block formed at W
// points at a time in registers and summed at once, so that no batch is written or read.
//
// A row's components at W points are formed exactly as the fast evaluation forms them: offsets
// point minus position, squared distance (x*x + y*y) + z*z and its square root, the cut-off test
// !(r > rcut), the radial factor R and derivative-table value D by the same interpolation at
// u = r / dr, harmonics of orders up to 2 by low_order_harmonics and higher orders by
// solid_harmonics point by point, value R*s, derivative x*(D*s) + R*s_x.  The harmonic 1.0 is
// read at run time, as the evaluation reads it from memory, so no product with it is folded.
//
// orbital-to-grid: W consecutive points per vector; for every group of points the rows are formed
// in plan order (= row order) and every sum receives its rows' terms in ascending order.
// grid-to-orbital: W consecutive rows per chunk; for every group of W points the chunk's terms
// (lane = point) are transposed in registers so that a vector holds one point's terms of the W
// rows, and the point vectors are added in ascending order.
#include "planned_orbital_sums.h"

#include <stddef.h>

#include "kernel_isa.h"

namespace {

constexpr int first_component(int components) { return components == PLANNED_GRADIENTS ? 1 : 0; }

}  // namespace

int planned_component_rows(int32_t T, const int32_t* components, double* first, int64_t stride, double** rows) {
  bool value = false;
  for (int32_t r = 0; r < T; ++r) value = value || components[r] == 0;
  const int kind = !value ? PLANNED_GRADIENTS : T == 1 ? PLANNED_VALUE : PLANNED_ALL;
  const int c0 = first_component(kind);
  for (int c = 0; c < 4; ++c) rows[c] = nullptr;
  for (int32_t r = 0; r < T; ++r) rows[components[r] - c0] = first + (ptrdiff_t)r * stride;
  return kind;
}

#if KERNEL_X86_LEVELS

#include <string.h>

#include "low_order_harmonics.h"
#include "simd_lanes.h"
#include "solid_harmonics.h"

namespace {

constexpr int component_count(int components) {
  return components == PLANNED_VALUE ? 1 : components == PLANNED_GRADIENTS ? 3 : 4;
}
constexpr int weight_count(int weights) {
  return weights == PLANNED_PLAIN ? 1 : weights == PLANNED_OFFSETS ? 3 : 4;
}

// count (1..W) doubles from p as a vector, the rest of the lanes 0.
template <int W>
SIMD_INLINE typename lanes<W>::vd load_part(const double* p, int32_t count) {
  typedef lanes<W> L;
  if (count == W) return L::load(p);
  double part[W] = {};
  for (int32_t k = 0; k < count; ++k) part[k] = p[k];
  return L::load(part);
}

template <int W>
SIMD_INLINE void store_part(double* p, int32_t count, const typename lanes<W>::vd& v) {
  typedef lanes<W> L;
  if (count == W) {
    L::store(p, v);
    return;
  }
  double part[W];
  L::store(part, v);
  for (int32_t k = 0; k < count; ++k) p[k] = part[k];
}

// The lanes below count set.
template <int W>
SIMD_INLINE typename lanes<W>::lane_mask first_lanes(int32_t count) {
  typedef lanes<W> L;
  typename L::vd index;
#pragma GCC unroll 8
  for (int k = 0; k < W; ++k) index[k] = (double)k;
  return L::not_greater(index, L::splat((double)(count - 1)));
}

// One atom at W points: offsets, squared distance and distance.
template <int W>
struct atom_lanes {
  typedef typename lanes<W>::vd vd;
  vd x, y, z, r2, r;
};

template <int W>
SIMD_INLINE void form_atom(const orbital_plan& plan, const planned_atom& a, int32_t p0, atom_lanes<W>& A) {
  typedef lanes<W> L;
  A.x = L::load(plan.x + p0) - L::splat(a.x);
  A.y = L::load(plan.y + p0) - L::splat(a.y);
  A.z = L::load(plan.z + p0) - L::splat(a.z);
  A.r2 = (A.x * A.x + A.y * A.y) + A.z * A.z;
  A.r = L::square_root(A.r2);
}

// The block's fields at the W points from p0 (valid lanes below count): every planned atom's
// offsets and squared distance, and every planned radial function's cut-off mask (valid lanes
// only), whether any lane is inside, and where one is, the radial factor R and (G) the
// derivative-table value D.  The quotient u = r / dr is formed once for the radial functions of
// an atom that share a spacing (the same bits each time).  Each field is formed once per group of
// points and read by every row that needs it.
inline double* atom_field(const orbital_plan& plan, int32_t a) {
  return plan.atom_fields + (ptrdiff_t)a * 4 * PLAN_POINT_PADDING;
}
inline double* radial_field(const orbital_plan& plan, int32_t f) {
  return plan.radial_fields + (ptrdiff_t)f * 3 * PLAN_POINT_PADDING;
}

template <int W, bool G>
SIMD_INLINE void form_block_fields(const orbital_plan& plan, int32_t p0, typename lanes<W>::lane_mask valid) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  for (int32_t a = 0; a < plan.natoms; ++a) {
    const planned_atom& atom = plan.atoms[a];
    atom_lanes<W> A;
    form_atom<W>(plan, atom, p0, A);
    double* af = atom_field(plan, a);
    L::store(af, A.x);
    L::store(af + PLAN_POINT_PADDING, A.y);
    L::store(af + 2 * PLAN_POINT_PADDING, A.z);
    L::store(af + 3 * PLAN_POINT_PADDING, A.r2);
    uint64_t spacing_bits = 0;
    bool have_quotient = false;
    vd u = L::splat(0.0);
    for (int32_t f = atom.first_radial; f < atom.first_radial + atom.nradial; ++f) {
      const planned_radial& rf = plan.radial[f];
      const lane_mask inside = L::both(L::not_greater(A.r, L::splat(rf.rcut)), valid);
      double* rfield = radial_field(plan, f);
      memcpy(rfield + 2 * PLAN_POINT_PADDING, &inside, sizeof inside);
      const bool any = L::any(inside);
      plan.radial_any[f] = any ? 1 : 0;
      if (!any) continue;
      uint64_t bits;
      memcpy(&bits, &rf.dr, sizeof bits);
      if (!have_quotient || bits != spacing_bits) {
        u = A.r / L::splat(rf.dr);
        spacing_bits = bits;
        have_quotient = true;
      }
      // The interpolation of interpolate_lanes, its four table reads as one quad table entry.
      const typename L::index_vector index = L::truncate(L::select(inside, u, L::splat(0.0)));
      vd t0, t1, d0, d1;
      L::quad_rows(rf.quads, index, t0, t1, d0, d1);
      const vd fraction = u - L::as_double(index);
      L::store(rfield, (t1 - t0) * fraction + t0);
      if (G) L::store(rfield + PLAN_POINT_PADDING, (d1 - d0) * fraction + d0);
    }
  }
}

// An atom's offsets and squared distance, read back from its fields.
template <int W>
SIMD_INLINE void load_atom(const orbital_plan& plan, int32_t a, atom_lanes<W>& A) {
  typedef lanes<W> L;
  const double* af = atom_field(plan, a);
  A.x = L::load(af);
  A.y = L::load(af + PLAN_POINT_PADDING);
  A.z = L::load(af + 2 * PLAN_POINT_PADDING);
  A.r2 = L::load(af + 3 * PLAN_POINT_PADDING);
}

// A radial function's mask, R and (G) D, read back from its fields (only where any is set).
template <int W, bool G>
SIMD_INLINE void load_radial(const orbital_plan& plan, int32_t f, typename lanes<W>::lane_mask& inside,
                             typename lanes<W>::vd& R, typename lanes<W>::vd& D) {
  typedef lanes<W> L;
  const double* rfield = radial_field(plan, f);
  memcpy(&inside, rfield + 2 * PLAN_POINT_PADDING, sizeof inside);
  R = L::load(rfield);
  if (G) D = L::load(rfield + PLAN_POINT_PADDING);
}

// The harmonics of one order at W points: in registers up to order 2, else in the plan's room
// (entry e at high + e*W).
template <int W, bool G>
struct harmonic_lanes {
  typedef typename lanes<W>::vd vd;
  vd low[20];
  const double* high;
  int32_t l;
  SIMD_INLINE vd entry(int32_t e) const { return l <= 2 ? low[e] : lanes<W>::load(high + (ptrdiff_t)e * W); }
};

template <int W, bool G>
SIMD_INLINE void form_harmonics(const orbital_plan& plan, int32_t l, const atom_lanes<W>& A,
                                const typename lanes<W>::vd& one, harmonic_lanes<W, G>& H) {
  typedef lanes<W> L;
  H.l = l;
  if (l <= 2) {
    low_order_harmonics<typename L::vd>(l, G, A.x, A.y, A.z, A.r2, one, L::splat(0.0), H.low);
    return;
  }
  const int32_t entries = (G ? 4 : 1) * (2 * l + 1);
  double* lanes_out = plan.high;
  double* point_out = plan.high + (ptrdiff_t)4 * (2 * plan.w - 1) * W;
  for (int k = 0; k < W; ++k) {
    const double input[4] = {A.x[k], A.y[k], A.z[k], A.r2[k]};
    solid_harmonics(input, point_out, l, G ? 1 : 0);
    for (int32_t e = 0; e < entries; ++e) lanes_out[(ptrdiff_t)e * W + k] = point_out[e];
  }
  H.high = lanes_out;
}

// Components of entry k of the order at W points: q[0] value, q[1..3] (G) derivatives.
template <int W, bool G>
SIMD_INLINE void form_row(const harmonic_lanes<W, G>& H, int32_t k, const atom_lanes<W>& A,
                          const typename lanes<W>::vd& R, const typename lanes<W>::vd& D,
                          typename lanes<W>::vd* q) {
  typedef typename lanes<W>::vd vd;
  const int32_t K = G ? 4 : 1;
  const vd s = H.entry(K * k);
  q[0] = R * s;
  if (G) {
    const vd DS = D * s;
    q[1] = A.x * DS + R * H.entry(K * k + 1);
    q[2] = A.y * DS + R * H.entry(K * k + 2);
    q[3] = A.z * DS + R * H.entry(K * k + 3);
  }
}

// ---- orbital to grid ----

template <int W, int CK>
SIMD_INLINE void orbital_to_grid_lanes(const orbital_plan& plan, const double* coef, double* const* out) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  constexpr bool G = CK != PLANNED_VALUE;
  constexpr int NC = component_count(CK), C0 = first_component(CK);
  if (plan.np <= 0 || plan.norb <= 0) return;
  const vd one = L::splat(runtime_one);
  for (int32_t p0 = 0; p0 < plan.np; p0 += W) {
    const int32_t count = plan.np - p0 < W ? plan.np - p0 : W;
    form_block_fields<W, G>(plan, p0, first_lanes<W>(count));
    vd acc[NC];
#pragma GCC unroll 4
    for (int c = 0; c < NC; ++c) acc[c] = out[c] ? load_part<W>(out[c] + p0, count) : L::splat(0.0);
    for (int32_t a = 0; a < plan.natoms; ++a) {
      const planned_atom& atom = plan.atoms[a];
      atom_lanes<W> A;
      load_atom<W>(plan, a, A);
      harmonic_lanes<W, G> H;
      H.l = 0;
      H.high = plan.high;
      int32_t formed_l = -1;
      for (int32_t f = atom.first_radial; f < atom.first_radial + atom.nradial; ++f) {
        if (!plan.radial_any[f]) continue;
        const planned_radial& rf = plan.radial[f];
        lane_mask inside;
        vd R, D = L::splat(0.0);
        load_radial<W, G>(plan, f, inside, R, D);
        if (rf.l != formed_l) {
          form_harmonics<W, G>(plan, rf.l, A, one, H);
          formed_l = rf.l;
        }
        const double* coef_f = coef + rf.first_row;
        for (int32_t k = 0; k <= 2 * rf.l; ++k) {
          vd q[4];
          form_row<W, G>(H, k, A, R, D, q);
          const vd ci = L::splat(coef_f[k]);
#pragma GCC unroll 4
          for (int c = 0; c < NC; ++c) acc[c] = acc[c] + L::masked_term(inside, ci * q[C0 + c]);
        }
      }
    }
#pragma GCC unroll 4
    for (int c = 0; c < NC; ++c)
      if (out[c]) store_part<W>(out[c] + p0, count, acc[c]);
  }
}

// ---- grid to orbital ----

template <int W, int CK, int WK>
SIMD_INLINE void grid_to_orbital_lanes(const orbital_plan& plan, const double* vals, double* const* sums) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  constexpr bool G = CK != PLANNED_VALUE;
  constexpr int NC = component_count(CK), C0 = first_component(CK);
  constexpr int NW = weight_count(WK);
  constexpr int NT = NW * NC;
  constexpr int W0 = WK == PLANNED_OFFSETS ? 1 : 0;  // first weight: 0 plain, 1..3 offsets x, y, z
  if (plan.np <= 0 || plan.norb <= 0) return;
  const vd one = L::splat(runtime_one), negative_zero = L::splat(-0.0);
  for (int32_t p0 = 0; p0 < plan.np; p0 += W) {
    const int32_t count = plan.np - p0 < W ? plan.np - p0 : W;
    form_block_fields<W, G>(plan, p0, first_lanes<W>(count));
    const vd v = load_part<W>(vals + p0, count);
    int32_t cursor = 0;  // the radial function that holds the chunk's first row
    for (int32_t i0 = 0; i0 < plan.norb; i0 += W) {
      const int32_t rows = plan.norb - i0 < W ? plan.norb - i0 : W;
      while (plan.radial[cursor].first_row + 2 * plan.radial[cursor].l < i0) ++cursor;
      vd term[NT][W];
      atom_lanes<W> A;
      vd weight[4] = {};
      harmonic_lanes<W, G> H;
      H.l = 0;
      H.high = plan.high;
      int32_t loaded_atom = -1, harmonics_atom = -1, harmonics_l = -1;
      int32_t r = 0;
      for (int32_t f = cursor; r < rows; ++f) {
        const planned_radial& rf = plan.radial[f];
        const int32_t k_first = i0 + r - rf.first_row;
        int32_t k_end = 2 * rf.l + 1;
        if (k_end - k_first > rows - r) k_end = k_first + rows - r;
        if (!plan.radial_any[f]) {
          for (int32_t k = k_first; k < k_end; ++k, ++r)
#pragma GCC unroll 12
            for (int t = 0; t < NT; ++t) term[t][r] = negative_zero;
          continue;
        }
        if (rf.atom != loaded_atom) {
          load_atom<W>(plan, rf.atom, A);
          loaded_atom = rf.atom;
          weight[0] = v;
          if (WK != PLANNED_PLAIN) weight[1] = v * A.x, weight[2] = v * A.y, weight[3] = v * A.z;
        }
        lane_mask inside;
        vd R, D = L::splat(0.0);
        load_radial<W, G>(plan, f, inside, R, D);
        if (rf.atom != harmonics_atom || rf.l != harmonics_l) {
          form_harmonics<W, G>(plan, rf.l, A, one, H);
          harmonics_atom = rf.atom;
          harmonics_l = rf.l;
        }
        for (int32_t k = k_first; k < k_end; ++k, ++r) {
          vd q[4];
          form_row<W, G>(H, k, A, R, D, q);
#pragma GCC unroll 4
          for (int j = 0; j < NW; ++j)
#pragma GCC unroll 4
            for (int c = 0; c < NC; ++c) term[j * NC + c][r] = L::masked_term(inside, weight[W0 + j] * q[C0 + c]);
        }
      }
      for (; r < W; ++r)
#pragma GCC unroll 12
        for (int t = 0; t < NT; ++t) term[t][r] = negative_zero;
#pragma GCC unroll 12
      for (int t = 0; t < NT; ++t) {
        if (!sums[t]) continue;
        L::transpose(term[t]);
        vd acc = load_part<W>(sums[t] + i0, rows);
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q) acc = acc + term[t][q];
        store_part<W>(sums[t] + i0, rows, acc);
      }
    }
  }
}

// ---- one instantiation per instruction-set level ----

template <int W>
SIMD_INLINE void orbital_to_grid_of(const orbital_plan* plan, const double* coef, int components, double* const* out) {
  switch (components) {
    case PLANNED_VALUE:
      orbital_to_grid_lanes<W, PLANNED_VALUE>(*plan, coef, out);
      break;
    case PLANNED_GRADIENTS:
      orbital_to_grid_lanes<W, PLANNED_GRADIENTS>(*plan, coef, out);
      break;
    default:
      orbital_to_grid_lanes<W, PLANNED_ALL>(*plan, coef, out);
      break;
  }
}

template <int W, int WK>
SIMD_INLINE void grid_to_orbital_weighted(const orbital_plan* plan, const double* vals, int components,
                                          double* const* sums) {
  switch (components) {
    case PLANNED_VALUE:
      grid_to_orbital_lanes<W, PLANNED_VALUE, WK>(*plan, vals, sums);
      break;
    case PLANNED_GRADIENTS:
      grid_to_orbital_lanes<W, PLANNED_GRADIENTS, WK>(*plan, vals, sums);
      break;
    default:
      grid_to_orbital_lanes<W, PLANNED_ALL, WK>(*plan, vals, sums);
      break;
  }
}

template <int W>
SIMD_INLINE void grid_to_orbital_of(const orbital_plan* plan, const double* vals, int weights, int components,
                                    double* const* sums) {
  switch (weights) {
    case PLANNED_PLAIN:
      grid_to_orbital_weighted<W, PLANNED_PLAIN>(plan, vals, components, sums);
      break;
    case PLANNED_OFFSETS:
      grid_to_orbital_weighted<W, PLANNED_OFFSETS>(plan, vals, components, sums);
      break;
    default:
      grid_to_orbital_weighted<W, PLANNED_PLAIN_AND_OFFSETS>(plan, vals, components, sums);
      break;
  }
}

#define TO_GRID_ARGS const orbital_plan *plan, const double *coef, int components, double *const *out
#define TO_ORBITAL_ARGS \
  const orbital_plan *plan, const double *vals, int weights, int components, double *const *sums

}  // namespace

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void planned_orbital_to_grid_sums_avx512(TO_GRID_ARGS) {
  orbital_to_grid_of<8>(plan, coef, components, out);
}
SIMD_KERNEL_AVX2 void planned_orbital_to_grid_sums_avx2(TO_GRID_ARGS) {
  orbital_to_grid_of<4>(plan, coef, components, out);
}
#endif
SIMD_KERNEL_SSE2 void planned_orbital_to_grid_sums_sse2(TO_GRID_ARGS) {
  orbital_to_grid_of<2>(plan, coef, components, out);
}

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 void planned_grid_to_orbital_sums_avx512(TO_ORBITAL_ARGS) {
  grid_to_orbital_of<8>(plan, vals, weights, components, sums);
}
SIMD_KERNEL_AVX2 void planned_grid_to_orbital_sums_avx2(TO_ORBITAL_ARGS) {
  grid_to_orbital_of<4>(plan, vals, weights, components, sums);
}
#endif
SIMD_KERNEL_SSE2 void planned_grid_to_orbital_sums_sse2(TO_ORBITAL_ARGS) {
  grid_to_orbital_of<2>(plan, vals, weights, components, sums);
}

#endif  // KERNEL_X86_LEVELS
