// Orbital evaluation on a block, literal reference version: every orbital R(r)*S_lm(x, y, z) of
// every atom of the block's atom list whose radial function reaches the block, at the block's np
// points, as one row of np points per orbital (row-major, row stride np), point by point through
// the point_scratch_records.  The fast version in orbital_evaluation.cpp gives the same batch, bit
// for bit, and is tested against this one.
#include "orbital_evaluation.h"
#include "species_lookup.h"

#include <math.h>

#include "solid_harmonics.h"

namespace {

// Layout of one point_scratch_record (doubles from the start of the record).
enum {
  REC_OFFSET = 0,    // x, y, z: point minus the atom's position
  REC_R2 = 3,        // (x*x + y*y) + z*z
  REC_R = 4,         // sqrt(r2)
  REC_CUT_SIGN = 5,  // +1 within the cut-off of the current radial function, -1 outside
  REC_READY = 6      // w ready signs, one per order l, then the radial block, then the harmonics
};

}  // namespace

// T at u = r/dr: i = trunc(u), f = u - i (modf); (T[i+1] - T[i])*f + T[i].  The caller
// guarantees T[i+1] exists.
double interpolate_radial_table(double u, const double* table) {
  double integral;
  const double f = modf(u, &integral);
  const int32_t i = (int32_t)integral;
  return (table[i + 1] - table[i]) * f + table[i];
}

// (w + 6) + K*(w*w + 1) doubles: offset, r2, r, cut-off sign, w ready signs, K radial doubles,
// K*w*w harmonic doubles (orders 0..w-1).
int32_t point_scratch_stride(int32_t w, int32_t with_gradients) {
  const int32_t K = with_gradients ? 4 : 1;
  return (w + 6) + K * (w * w + 1);
}

// For every atom a of atom_list (1-based entries) and every radial function i of its species
// that reaches the block (min_p |p - position| <= rcut(i)), rows m = -l..l:
//   value[r][p] = R(|d|)*S_lm(d)                               where |d| <= rcut(i), else 0
//   grad_c[r][p] = d_c*(D(|d|)*S_lm(d)) + R(|d|)*dS_lm/dc(d)   (flag bit 1)
//   offset_c[r][p] = d_c                                        (flag bit 0, every point)
// with d = point p - position, R and D linear interpolations of normalizedRnl{i} and
// normalizedDRnl{i}.  Index lists: basis index b (advanced over skipped radial functions too),
// atomindex - 1, dispindex - 1.  Harmonics are evaluated once per atom, point and order.
int32_t evaluate_orbitals_on_block_reference(const mxArray* atom_table, const mxArray* species_table,
                                             const mxArray* atom_list, int32_t np,
                                             const double* coordinates, int32_t flags,
                                             int32_t basis_field, int32_t* norb_out,
                                             double* const* matrices, int32_t* mask,
                                             int32_t* basis_index, int32_t* atom_index,
                                             int32_t* disp_index, int32_t capacity, int32_t w,
                                             double* scratch) {
  int32_t n = 0;
  *norb_out = 0;
  const int32_t natoms = (int32_t)mxGetNumberOfElements(atom_list);
  if (natoms == 0) return 0;

  const bool with_offsets = (flags & EVAL_OFFSETS) != 0;
  const bool with_gradients = (flags & EVAL_GRADIENTS) != 0;
  const int32_t K = with_gradients ? 4 : 1;
  const int32_t stride = point_scratch_stride(w, with_gradients ? 1 : 0);
  const int32_t radial_at = w + 6;  // R, then D with gradients

  double* const* next = matrices;
  double* offset_x = nullptr;
  double* offset_y = nullptr;
  double* offset_z = nullptr;
  if (with_offsets) {
    offset_x = *next++;
    offset_y = *next++;
    offset_z = *next++;
  }
  double* value = *next++;
  double* grad_x = nullptr;
  double* grad_y = nullptr;
  double* grad_z = nullptr;
  if (with_gradients) {
    grad_x = *next++;
    grad_y = *next++;
    grad_z = *next++;
  }

  const int32_t* list = (const int32_t*)mxGetData(atom_list);
  species_lookup sp = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  int32_t previous_species = 0;
  bool have_species = false;

  for (int32_t entry = 0; entry < natoms; ++entry) {
    const atom_entry atom_read = look_up_atom(atom_table, list, entry, basis_field);
    const double* position = atom_read.position;
    const int32_t s = atom_read.species, d = atom_read.disp, t = atom_read.atom;
    int32_t b = atom_read.basis;

    // Distance pass: offsets and distances of every point, the block's minimum distance, and
    // every sign of the record reset for this atom.
    double rmin = no_distance;
    for (int32_t p = 0; p < np; ++p) {
      double* rec = scratch + p * stride;
      const double x = coordinates[3 * p] - position[0];
      const double y = coordinates[3 * p + 1] - position[1];
      const double z = coordinates[3 * p + 2] - position[2];
      const double r2 = (x * x + y * y) + z * z;
      const double r = sqrt(r2);
      rec[REC_OFFSET] = x;
      rec[REC_OFFSET + 1] = y;
      rec[REC_OFFSET + 2] = z;
      rec[REC_R2] = r2;
      rec[REC_R] = r;
      if (r < rmin) rmin = r;
      rec[REC_CUT_SIGN] = -1.0;
      for (int32_t l = 0; l < w; ++l) rec[REC_READY + l] = -1.0;
    }

    if (!have_species || s != previous_species) {
      sp = look_up_species(species_table, s);
    }

    for (int32_t i = 0; i < sp.nrad; ++i) {
      const int32_t l = sp.ell[i];
      const double rc = sp.rcut[i];
      const int32_t nm = 2 * l + 1;
      const int32_t first_row = place_radial_rows(sp, i, rmin, capacity, &n, &b);
      if (first_row == RADIAL_MISSES_BLOCK) continue;
      if (first_row == RADIAL_PASSES_CAPACITY) {
        *norb_out = n;
        return 1;
      }

      const mxArray* value_cell = mxGetCell(sp.value_tables, (mwIndex)i);
      const mxArray* derivative_cell = mxGetCell(sp.derivative_tables, (mwIndex)i);
      const double* value_table = mxGetPr(value_cell);
      const double* derivative_table = mxGetPr(derivative_cell);
      const double h = sp.dr[i];
      const int32_t harmonics_at = radial_at + K * (l * l + 1);

      // Radial factors at the points within the cut-off, and the order-l harmonics there unless
      // an earlier radial function of this atom already computed them.
      for (int32_t p = 0; p < np; ++p) {
        double* rec = scratch + p * stride;
        const double r = rec[REC_R];
        if (r > rc) {
          rec[REC_CUT_SIGN] = -1.0;
          continue;
        }
        rec[REC_CUT_SIGN] = 1.0;
        const double u = r / h;
        rec[radial_at] = interpolate_radial_table(u, value_table);
        if (with_gradients) {
          rec[radial_at + 1] = interpolate_radial_table(u, derivative_table);
        }
        if (rec[REC_READY + l] < 0.0) {
          rec[REC_READY + l] = 1.0;
          solid_harmonics(rec, rec + harmonics_at, l, with_gradients ? 1 : 0);
        }
      }

      for (int32_t k = 0; k < nm; ++k) {
        const int32_t row = first_row + k;
        basis_index[row] = b;
        atom_index[row] = t;
        disp_index[row] = d;
        b += 1;
        const int32_t row_start = row * np;
        for (int32_t p = 0; p < np; ++p) {
          const double* rec = scratch + p * stride;
          const int32_t e = row_start + p;
          if (with_offsets) {
            offset_x[e] = rec[REC_OFFSET];
            offset_y[e] = rec[REC_OFFSET + 1];
            offset_z[e] = rec[REC_OFFSET + 2];
          }
          if (rec[REC_CUT_SIGN] > 0.0) {
            const double R = rec[radial_at];
            const double* S = rec + harmonics_at + K * k;
            mask[e] = 1;
            value[e] = R * S[0];
            if (with_gradients) {
              const double DS = rec[radial_at + 1] * S[0];
              grad_x[e] = rec[REC_OFFSET] * DS + R * S[1];
              grad_y[e] = rec[REC_OFFSET + 1] * DS + R * S[2];
              grad_z[e] = rec[REC_OFFSET + 2] * DS + R * S[3];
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
    }

    previous_species = s;
    have_species = true;
  }

  *norb_out = n;
  return 0;
}
