// Orbital evaluation on a block: every orbital R(r)*S_lm(x, y, z) of every atom of the block's
// atom list whose radial function reaches the block, at the block's np points, as one row of np
// points per orbital (row-major, row stride np).
//
// This is the fast version: W points at a time (vector lanes), with the point quantities held
// field by field (all x, then all y, ...) in the scratch buffer.  Every lane forms the same
// operations as the literal point-by-point version of orbital_evaluation_reference.cpp, so the
// batch is the same bit for bit: offsets and distances by the same subtractions, products, sums
// and square root; the radial factor by the same interpolation (u = r / dr, the integral part
// truncated, (T[i+1] - T[i])*f + T[i]); harmonics of orders 0 to 2 by the same closed forms as
// solid_harmonics (higher orders by solid_harmonics itself, point by point); the rows by the
// same products and sums.  Harmonics are formed once per atom, order and group of W points that
// has a point within the cut-off of a radial function of that order; radial factors once per
// radial function and such group.
#include "orbital_evaluation.h"

#include "kernel_isa.h"

#if KERNEL_X86_LEVELS

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "kernel_work.h"
#include "low_order_harmonics.h"
#include "radial_lanes.h"
#include "simd_lanes.h"
#include "solid_harmonics.h"
#include "species_lookup.h"

// Declared in low_order_harmonics.h; the planned sums read it too.
volatile double runtime_one = 1.0;

namespace {

// The point quantities of one block, field by field.  X, Y, Z, RR (offsets and distance of the
// current atom), RV and DV (radial factor and derivative-table value of the current radial
// function) and H (harmonics: order l, entry k, component q at (K*(l*l + k) + q)*np) lie in the
// scratch buffer, within its np records; the block's coordinates and the per-group flags in the
// call's work memory.
struct point_fields {
  int32_t np, K;
  double *X, *Y, *Z, *RR, *RV, *DV, *H;
  double *BX, *BY, *BZ;   // coordinates of the points
  unsigned char* ready;   // w x groups: harmonics of order l formed for group g of this atom
  double* high;           // K*(2w - 1) doubles: one point's harmonics of an order above 2
  int32_t groups;
  const double* harmonics(int32_t l, int32_t k, int32_t q) const {
    return H + (ptrdiff_t)(K * (l * l + k) + q) * np;
  }
};

// Harmonics of order l at the points [p0, p0 + count) of group g, stored into H.
template <int W>
SIMD_INLINE void form_harmonics(point_fields& f, int32_t l, bool gradient, int32_t p0, int32_t count) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  const int32_t entries = f.K * (2 * l + 1);
  double* H_l = f.H + (ptrdiff_t)f.K * l * l * f.np;
  if (l <= 2 && count == W) {
    const vd x = L::load(f.X + p0), y = L::load(f.Y + p0), z = L::load(f.Z + p0);
    const vd r2 = (x * x + y * y) + z * z;
    vd out[20];
    low_order_harmonics<vd>(l, gradient, x, y, z, r2, L::splat(1.0), L::splat(0.0), out);
    for (int32_t e = 0; e < entries; ++e) L::store(H_l + (ptrdiff_t)e * f.np + p0, out[e]);
    return;
  }
  for (int32_t p = p0; p < p0 + count; ++p) {
    const double x = f.X[p], y = f.Y[p], z = f.Z[p];
    const double r2 = (x * x + y * y) + z * z;
    if (l <= 2) {
      double out[20];
      low_order_harmonics<double>(l, gradient, x, y, z, r2, 1.0, 0.0, out);
      for (int32_t e = 0; e < entries; ++e) H_l[(ptrdiff_t)e * f.np + p] = out[e];
    } else {
      const double input[4] = {x, y, z, r2};
      solid_harmonics(input, f.high, l, gradient ? 1 : 0);
      for (int32_t e = 0; e < entries; ++e) H_l[(ptrdiff_t)e * f.np + p] = f.high[e];
    }
  }
}

// One batch row (entry k of order l of the current radial function, cut-off rc) at every point.
// With vectors false only the points after the last full group of W are written.
template <int W>
SIMD_INLINE void write_row(const point_fields& f, int32_t l, int32_t k, double rc, bool with_offsets,
                           bool with_gradients, ptrdiff_t row_start, double* const* rows, int32_t* mask,
                           bool vectors) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  double *offset_x = rows[0], *offset_y = rows[1], *offset_z = rows[2], *value = rows[3];
  double *grad_x = rows[4], *grad_y = rows[5], *grad_z = rows[6];
  const double* S = f.harmonics(l, k, 0);
  const double* Sx = with_gradients ? f.harmonics(l, k, 1) : nullptr;
  const double* Sy = with_gradients ? f.harmonics(l, k, 2) : nullptr;
  const double* Sz = with_gradients ? f.harmonics(l, k, 3) : nullptr;
  const vd rcut = L::splat(rc), zero = L::splat(0.0);
  const int32_t full = f.np / W * W;
  for (int32_t p = 0; vectors && p < full; p += W) {
    const ptrdiff_t e = row_start + p;
    if (with_offsets) {
      L::store(offset_x + e, L::load(f.X + p));
      L::store(offset_y + e, L::load(f.Y + p));
      L::store(offset_z + e, L::load(f.Z + p));
    }
    const lane_mask inside = L::not_greater(L::load(f.RR + p), rcut);
    L::store01(mask + e, inside);
    const vd R = L::load(f.RV + p), s = L::load(S + p);
    L::store(value + e, L::select(inside, R * s, zero));
    if (with_gradients) {
      const vd DS = L::load(f.DV + p) * s;
      L::store(grad_x + e, L::select(inside, L::load(f.X + p) * DS + R * L::load(Sx + p), zero));
      L::store(grad_y + e, L::select(inside, L::load(f.Y + p) * DS + R * L::load(Sy + p), zero));
      L::store(grad_z + e, L::select(inside, L::load(f.Z + p) * DS + R * L::load(Sz + p), zero));
    }
  }
  for (int32_t p = full; p < f.np; ++p) {
    const ptrdiff_t e = row_start + p;
    if (with_offsets) {
      offset_x[e] = f.X[p];
      offset_y[e] = f.Y[p];
      offset_z[e] = f.Z[p];
    }
    if (!(f.RR[p] > rc)) {
      const double R = f.RV[p], s = S[p];
      mask[e] = 1;
      value[e] = R * s;
      if (with_gradients) {
        const double DS = f.DV[p] * s;
        grad_x[e] = f.X[p] * DS + R * Sx[p];
        grad_y[e] = f.Y[p] * DS + R * Sy[p];
        grad_z[e] = f.Z[p] * DS + R * Sz[p];
      }
    } else {
      mask[e] = 0;
      value[e] = 0.0;
      if (with_gradients) {
        grad_x[e] = 0.0;
        grad_y[e] = 0.0;
        grad_z[e] = 0.0;
      }
    }
  }
}

// The 2l + 1 rows of one radial function of order l <= 2 (rows first_row.., cut-off rc, spacing
// h) at every full group of W points, with every point quantity in registers: the same mask,
// radial interpolation (interpolate_lanes), harmonics (low_order_harmonics) and row products as
// the radial pass, form_harmonics and write_row form through the scratch, so the same bits, but
// without storing radial factors and harmonics and reading them back for every row.  one is 1.0,
// read at run time so that no product with it is folded away (a product rounds a signalling NaN
// to a quiet one, exactly as the stored harmonic 1.0 does).
template <int W, int LL, bool G, bool O>
SIMD_INLINE void write_low_order_rows(const point_fields& f, double rc, double h, const double* value_table,
                                      const double* derivative_table, double one_value, int32_t first_row,
                                      double* const* rows, int32_t* mask) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  const int nm = 2 * LL + 1;
  const int K = G ? 4 : 1;
  double *offset_x = rows[0], *offset_y = rows[1], *offset_z = rows[2], *value = rows[3];
  double *grad_x = rows[4], *grad_y = rows[5], *grad_z = rows[6];
  const ptrdiff_t np = f.np;
  const ptrdiff_t row0 = (ptrdiff_t)first_row * np;
  const vd rcut = L::splat(rc), hv = L::splat(h), zero = L::splat(0.0), one = L::splat(one_value);
  const int32_t full = f.np / W * W;
  for (int32_t p = 0; p < full; p += W) {
    const vd x = L::load(f.X + p), y = L::load(f.Y + p), z = L::load(f.Z + p), r = L::load(f.RR + p);
    const lane_mask inside = L::not_greater(r, rcut);
#pragma GCC unroll 8
    for (int k = 0; k < nm; ++k) {
      const ptrdiff_t e = row0 + k * np + p;
      if (O) {
        L::store(offset_x + e, x);
        L::store(offset_y + e, y);
        L::store(offset_z + e, z);
      }
      L::store01(mask + e, inside);
    }
    if (!L::any(inside)) {
#pragma GCC unroll 8
      for (int k = 0; k < nm; ++k) {
        const ptrdiff_t e = row0 + k * np + p;
        L::store(value + e, zero);
        if (G) {
          L::store(grad_x + e, zero);
          L::store(grad_y + e, zero);
          L::store(grad_z + e, zero);
        }
      }
      continue;
    }
    const vd u = r / hv;
    const typename L::index_vector index = L::truncate(L::select(inside, u, zero));
    const vd R = interpolate_lanes<W>(u, index, value_table);
    const vd D = G ? interpolate_lanes<W>(u, index, derivative_table) : zero;
    const vd r2 = (x * x + y * y) + z * z;
    vd out[20];
    low_order_harmonics<vd>(LL, G, x, y, z, r2, one, zero, out);
#pragma GCC unroll 8
    for (int k = 0; k < nm; ++k) {
      const ptrdiff_t e = row0 + k * np + p;
      const vd s = out[K * k];
      L::store(value + e, L::select(inside, R * s, zero));
      if (G) {
        const vd DS = D * s;
        L::store(grad_x + e, L::select(inside, x * DS + R * out[K * k + 1], zero));
        L::store(grad_y + e, L::select(inside, y * DS + R * out[K * k + 2], zero));
        L::store(grad_z + e, L::select(inside, z * DS + R * out[K * k + 3], zero));
      }
    }
  }
}

// The same rows with gradients, row by row (fewer output streams at once than group by group,
// which pays off with four or seven matrices): radial factors and derivative-table values from the
// scratch fields (the radial pass stores them), harmonics again in registers for every row.
template <int W, int LL, bool G, bool O>
SIMD_INLINE void write_low_order_rows_by_row(const point_fields& f, double rc, double one_value, int32_t first_row,
                                             double* const* rows, int32_t* mask) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  const int nm = 2 * LL + 1;
  const int K = G ? 4 : 1;
  double *offset_x = rows[0], *offset_y = rows[1], *offset_z = rows[2], *value = rows[3];
  double *grad_x = rows[4], *grad_y = rows[5], *grad_z = rows[6];
  const ptrdiff_t np = f.np;
  const vd rcut = L::splat(rc), zero = L::splat(0.0), one = L::splat(one_value);
  const int32_t full = f.np / W * W;
#pragma GCC unroll 5
  for (int k = 0; k < nm; ++k) {
    const ptrdiff_t row = (ptrdiff_t)(first_row + k) * np;
    for (int32_t p = 0; p < full; p += W) {
      const ptrdiff_t e = row + p;
      const vd x = L::load(f.X + p), y = L::load(f.Y + p), z = L::load(f.Z + p), r = L::load(f.RR + p);
      const lane_mask inside = L::not_greater(r, rcut);
      if (O) {
        L::store(offset_x + e, x);
        L::store(offset_y + e, y);
        L::store(offset_z + e, z);
      }
      L::store01(mask + e, inside);
      const vd R = L::load(f.RV + p);
      const vd r2 = (x * x + y * y) + z * z;
      vd out[20];
      low_order_harmonics<vd>(LL, G, x, y, z, r2, one, zero, out);
      const vd s = out[K * k];
      L::store(value + e, L::select(inside, R * s, zero));
      if (G) {
        const vd DS = L::load(f.DV + p) * s;
        L::store(grad_x + e, L::select(inside, x * DS + R * out[K * k + 1], zero));
        L::store(grad_y + e, L::select(inside, y * DS + R * out[K * k + 2], zero));
        L::store(grad_z + e, L::select(inside, z * DS + R * out[K * k + 3], zero));
      }
    }
  }
}

template <int W, int LL>
SIMD_INLINE void write_low_order_rows_of(const point_fields& f, bool with_gradients, bool with_offsets, double rc,
                                         double h, const double* value_table, const double* derivative_table,
                                         double one_value, int32_t first_row, double* const* rows, int32_t* mask) {
  if (with_gradients) {
    if (with_offsets)
      write_low_order_rows_by_row<W, LL, true, true>(f, rc, one_value, first_row, rows, mask);
    else
      write_low_order_rows_by_row<W, LL, true, false>(f, rc, one_value, first_row, rows, mask);
  } else {
    if (with_offsets)
      write_low_order_rows<W, LL, false, true>(f, rc, h, value_table, derivative_table, one_value, first_row, rows, mask);
    else
      write_low_order_rows<W, LL, false, false>(f, rc, h, value_table, derivative_table, one_value, first_row, rows, mask);
  }
}

// The work memory of evaluate_lanes<W>: the coordinates field by field, the per-group flags and
// room for harmonics above order 2.
template <int W>
size_t evaluation_work_bytes(int32_t np, int32_t w, int32_t flags) {
  const size_t points = np > 0 ? (size_t)np : 0, groups = (points + W - 1) / W;
  const size_t wl = w > 0 ? (size_t)w : 1, K = (flags & EVAL_GRADIENTS) ? 4 : 1;
  return 3 * work_bytes<double>(points) + work_bytes<unsigned char>(wl * groups) + work_bytes<double>(K * (2 * wl + 1));
}

// The evaluation with W points per vector; returns as evaluate_orbitals_on_block.  Its work memory
// is lent (evaluation_work_bytes<W>).
template <int W>
SIMD_INLINE int32_t evaluate_lanes(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                   int32_t np, const double* coordinates, int32_t flags, int32_t basis_field,
                                   int32_t* norb_out, double* const* matrices, int32_t* mask, int32_t* basis_index,
                                   int32_t* atom_index, int32_t* disp_index, int32_t capacity, int32_t w,
                                   double* scratch, void* work) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  typedef typename L::lane_mask lane_mask;
  int32_t n = 0;
  *norb_out = 0;
  const int32_t natoms = (int32_t)mxGetNumberOfElements(atom_list);
  if (natoms == 0) return 0;

  const bool with_offsets = (flags & EVAL_OFFSETS) != 0;
  const bool with_gradients = (flags & EVAL_GRADIENTS) != 0;
  const int32_t K = with_gradients ? 4 : 1;

  double* rows[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  double* const* next = matrices;
  if (with_offsets) rows[0] = *next++, rows[1] = *next++, rows[2] = *next++;
  rows[3] = *next++;
  if (with_gradients) rows[4] = *next++, rows[5] = *next++, rows[6] = *next++;

  // Fields: X, Y, Z, RR, RV, (DV), H in the scratch: (5 + K*w*w) or (6 + K*w*w) doubles per point,
  // within the (w + 6) + K*(w*w + 1) of a record.
  point_fields f;
  f.np = np > 0 ? np : 0;
  f.K = K;
  f.X = scratch;
  f.Y = f.X + f.np;
  f.Z = f.Y + f.np;
  f.RR = f.Z + f.np;
  f.RV = f.RR + f.np;
  f.DV = with_gradients ? f.RV + f.np : f.RV;
  f.H = f.DV + f.np;
  f.groups = (f.np + W - 1) / W;
  const int32_t wl = w > 0 ? w : 1;
  work_carver carve = {static_cast<char*>(work)};
  f.BX = carve.take<double>(f.np);
  f.BY = carve.take<double>(f.np);
  f.BZ = carve.take<double>(f.np);
  f.ready = carve.take<unsigned char>((size_t)wl * f.groups);
  f.high = carve.take<double>((size_t)K * (2 * wl + 1));
  for (int32_t p = 0; p < f.np; ++p) {
    f.BX[p] = coordinates[3 * p];
    f.BY[p] = coordinates[3 * p + 1];
    f.BZ[p] = coordinates[3 * p + 2];
  }
  const int32_t full = f.np / W * W;
  const double one_value = runtime_one;

  const int32_t* list = (const int32_t*)mxGetData(atom_list);
  species_lookup sp = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  int32_t previous_species = 0;
  bool have_species = false;
  int32_t result = 0;

  for (int32_t entry = 0; entry < natoms && result == 0; ++entry) {
    const atom_entry atom_read = look_up_atom(atom_table, list, entry, basis_field);
    const double* position = atom_read.position;
    const int32_t s = atom_read.species, d = atom_read.disp, t = atom_read.atom;
    int32_t b = atom_read.basis;

    // Distance pass: offsets and distances of every point and the block's minimum distance (each
    // lane keeps the minimum of its points, the lanes are then compared: the same minimum).
    const vd px = L::splat(position[0]), py = L::splat(position[1]), pz = L::splat(position[2]);
    vd lane_min = L::splat(no_distance);
    for (int32_t p = 0; p < full; p += W) {
      const vd x = L::load(f.BX + p) - px, y = L::load(f.BY + p) - py, z = L::load(f.BZ + p) - pz;
      const vd r2 = (x * x + y * y) + z * z;
      const vd r = L::square_root(r2);
      L::store(f.X + p, x);
      L::store(f.Y + p, y);
      L::store(f.Z + p, z);
      L::store(f.RR + p, r);
      lane_min = L::select(L::not_greater(lane_min, r), lane_min, r);
    }
    double rmin = no_distance;
    for (int l = 0; l < W; ++l)
      if (lane_min[l] < rmin) rmin = lane_min[l];
    for (int32_t p = full; p < f.np; ++p) {
      const double x = f.BX[p] - position[0], y = f.BY[p] - position[1], z = f.BZ[p] - position[2];
      const double r = sqrt((x * x + y * y) + z * z);
      f.X[p] = x;
      f.Y[p] = y;
      f.Z[p] = z;
      f.RR[p] = r;
      if (r < rmin) rmin = r;
    }
    memset(f.ready, 0, (size_t)wl * f.groups);

    if (!have_species || s != previous_species) sp = look_up_species(species_table, s);

    for (int32_t i = 0; i < sp.nrad; ++i) {
      const int32_t l = sp.ell[i];
      const double rc = sp.rcut[i];
      const int32_t nm = 2 * l + 1;
      const int32_t first_row = place_radial_rows(sp, i, rmin, capacity, &n, &b);
      if (first_row == RADIAL_MISSES_BLOCK) continue;
      if (first_row == RADIAL_PASSES_CAPACITY) {
        *norb_out = n;
        result = 1;
        break;
      }

      const mxArray* value_cell = mxGetCell(sp.value_tables, (mwIndex)i);
      const mxArray* derivative_cell = mxGetCell(sp.derivative_tables, (mwIndex)i);
      const double* value_table = mxGetPr(value_cell);
      const double* derivative_table = mxGetPr(derivative_cell);
      const double h = sp.dr[i];

      // Radial factors at the groups with a point within the cut-off, and the order-l harmonics
      // there unless an earlier radial function of this atom already formed them.
      // Orders up to 2: the full groups in registers, only a last partial group through the
      // scratch.  Without gradients the rows are written before the radial pass, group by group;
      // with gradients after it (which then stores the radial factors), row by row.
      const bool in_registers = l <= 2;
      const bool by_row = in_registers && with_gradients;
      if (in_registers && !by_row) {
        if (l == 0)
          write_low_order_rows_of<W, 0>(f, with_gradients, with_offsets, rc, h, value_table, derivative_table,
                                        one_value, first_row, rows, mask);
        else if (l == 1)
          write_low_order_rows_of<W, 1>(f, with_gradients, with_offsets, rc, h, value_table, derivative_table,
                                        one_value, first_row, rows, mask);
        else if (l == 2)
          write_low_order_rows_of<W, 2>(f, with_gradients, with_offsets, rc, h, value_table, derivative_table,
                                        one_value, first_row, rows, mask);
      }
      const vd rcut = L::splat(rc), hv = L::splat(h);
      for (int32_t g = in_registers && !by_row ? full / W : 0; g < f.groups; ++g) {
        const int32_t p0 = g * W;
        if (p0 < full) {
          const vd r = L::load(f.RR + p0);
          const lane_mask inside = L::not_greater(r, rcut);
          if (!L::any(inside)) continue;
          const vd u = r / hv;
          const typename L::index_vector index = L::truncate(L::select(inside, u, L::splat(0.0)));
          L::store(f.RV + p0, interpolate_lanes<W>(u, index, value_table));
          if (with_gradients) L::store(f.DV + p0, interpolate_lanes<W>(u, index, derivative_table));
        } else {
          bool any = false;
          for (int32_t p = p0; p < f.np; ++p) {
            const double r = f.RR[p];
            if (r > rc) continue;
            any = true;
            const double u = r / h;
            f.RV[p] = interpolate_radial_table(u, value_table);
            if (with_gradients) f.DV[p] = interpolate_radial_table(u, derivative_table);
          }
          if (!any) continue;
        }
        unsigned char& ready = f.ready[(ptrdiff_t)l * f.groups + g];
        if (!ready && !(by_row && p0 < full)) {
          ready = 1;
          form_harmonics<W>(f, l, with_gradients, p0, p0 < full ? W : f.np - p0);
        }
      }

      if (by_row) {
        if (l == 0)
          write_low_order_rows_of<W, 0>(f, with_gradients, with_offsets, rc, h, value_table, derivative_table,
                                        one_value, first_row, rows, mask);
        else if (l == 1)
          write_low_order_rows_of<W, 1>(f, with_gradients, with_offsets, rc, h, value_table, derivative_table,
                                        one_value, first_row, rows, mask);
        else if (l == 2)
          write_low_order_rows_of<W, 2>(f, with_gradients, with_offsets, rc, h, value_table, derivative_table,
                                        one_value, first_row, rows, mask);
      }
      for (int32_t k = 0; k < nm; ++k) {
        const int32_t row = first_row + k;
        basis_index[row] = b;
        atom_index[row] = t;
        disp_index[row] = d;
        b += 1;
        write_row<W>(f, l, k, rc, with_offsets, with_gradients, (ptrdiff_t)row * np, rows, mask,
                     !in_registers);
      }
    }

    previous_species = s;
    have_species = true;
  }

  if (result == 0) *norb_out = n;
  return result;
}

#define EVALUATE_ARGS                                                                                    \
  const mxArray *atom_table, const mxArray *species_table, const mxArray *atom_list, int32_t np,          \
      const double *coordinates, int32_t flags, int32_t basis_field, int32_t *norb_out, double *const *matrices, \
      int32_t *mask, int32_t *basis_index, int32_t *atom_index, int32_t *disp_index, int32_t capacity, int32_t w, \
      double *scratch, void *work
#define EVALUATE_CALL                                                                                   \
  atom_table, species_table, atom_list, np, coordinates, flags, basis_field, norb_out, matrices, mask, basis_index, \
      atom_index, disp_index, capacity, w, scratch, work

#if KERNEL_X86_WIDE_LEVELS
SIMD_KERNEL_AVX512 int32_t evaluate_avx512(EVALUATE_ARGS) { return evaluate_lanes<8>(EVALUATE_CALL); }
SIMD_KERNEL_AVX2 int32_t evaluate_avx2(EVALUATE_ARGS) { return evaluate_lanes<4>(EVALUATE_CALL); }
#endif
SIMD_KERNEL_SSE2 int32_t evaluate_sse2(EVALUATE_ARGS) { return evaluate_lanes<2>(EVALUATE_CALL); }

}  // namespace

#endif  // KERNEL_X86_LEVELS

namespace {

// The portable level is the literal version, which needs no work memory.
int32_t evaluate_portable(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                          int32_t np, const double* coordinates, int32_t flags, int32_t basis_field,
                          int32_t* norb_out, double* const* matrices, int32_t* mask, int32_t* basis_index,
                          int32_t* atom_index, int32_t* disp_index, int32_t capacity, int32_t w, double* scratch,
                          void*) {
  return evaluate_orbitals_on_block_reference(atom_table, species_table, atom_list, np, coordinates, flags,
                                              basis_field, norb_out, matrices, mask, basis_index, atom_index,
                                              disp_index, capacity, w, scratch);
}
size_t no_work_bytes(int32_t, int32_t, int32_t) { return 0; }

const orbital_evaluation_table portable_orbital_evaluation = {evaluate_portable, no_work_bytes};
#if KERNEL_X86_LEVELS
const orbital_evaluation_table sse2_orbital_evaluation = {evaluate_sse2, evaluation_work_bytes<2>};
#if KERNEL_X86_WIDE_LEVELS
const orbital_evaluation_table avx2_orbital_evaluation = {evaluate_avx2, evaluation_work_bytes<4>};
const orbital_evaluation_table avx512_orbital_evaluation = {evaluate_avx512, evaluation_work_bytes<8>};
#endif
#endif

// Indexed by level; only levels up to kernel_isa_supported() are ever read.
const orbital_evaluation_table* const orbital_evaluation_levels[KERNEL_ISA_COUNT] = {
    &portable_orbital_evaluation,
#if KERNEL_X86_LEVELS
    &sse2_orbital_evaluation,
#if KERNEL_X86_WIDE_LEVELS
    &avx2_orbital_evaluation,
    &avx512_orbital_evaluation,
#endif
#endif
};

}  // namespace

const orbital_evaluation_table* orbital_evaluation_at(int level) {
  return orbital_evaluation_levels[kernel_isa_usable(level)];
}

int32_t evaluate_orbitals_on_block(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                   int32_t np, const double* coordinates, int32_t flags, int32_t basis_field,
                                   int32_t* norb_out, double* const* matrices, int32_t* mask, int32_t* basis_index,
                                   int32_t* atom_index, int32_t* disp_index, int32_t capacity, int32_t w,
                                   double* scratch, void* work) {
  return orbital_evaluation_levels[kernel_isa_supported()]->evaluate_orbitals_on_block(
      atom_table, species_table, atom_list, np, coordinates, flags, basis_field, norb_out, matrices, mask, basis_index,
      atom_index, disp_index, capacity, w, scratch, work);
}

size_t orbital_evaluation_work_bytes(int32_t np, int32_t w, int32_t flags) {
  return orbital_evaluation_levels[kernel_isa_supported()]->work_bytes(np, w, flags);
}
