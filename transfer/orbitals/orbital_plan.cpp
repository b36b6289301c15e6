// The orbital plan of a block (see orbital_plan.h).
//
// The minimum distance of an atom to the block's points is found as the square root of the
// smallest squared distance: the square root is correctly rounded and so never decreasing, and
// the smallest of the square roots is the square root of the smallest square.  Squares are
// formed as the evaluation forms them, (x*x + y*y) + z*z with x the point minus the position, so
// the minimum, and with it every skip decision, is the evaluation's.
#include "orbital_plan.h"

#include "kernel_isa.h"
#include "kernel_work.h"

// Sums the work regions in the order plan_lanes carves them, so the two must change together;
// negative atom, capacity and point counts count as zero, and w <= 0 counts as one channel, as
// plan_lanes sets plan->w.
size_t plan_work_bytes_of_any_level(int64_t natoms, int32_t capacity, int32_t np, int32_t w) {
  const size_t atoms = natoms > 0 ? (size_t)natoms : 0, radial_room = capacity > 0 ? (size_t)capacity : 0;
  const size_t padded_np = (size_t)round_up(np > 0 ? np : 0, PLAN_POINT_PADDING);
  const size_t wl = w > 0 ? (size_t)w : 1;
  // Regions: atoms, radial functions, three padded coordinate arrays, the high block of
  // 4*(2w-1)*(PLAN_POINT_PADDING+1) doubles, 4*PLAN_POINT_PADDING doubles per atom,
  // 3*PLAN_POINT_PADDING doubles per radial function, and one byte per radial function.
  return work_bytes<planned_atom>(atoms) + work_bytes<planned_radial>(radial_room) + 3 * work_bytes<double>(padded_np) +
         work_bytes<double>(4 * (2 * wl - 1) * (PLAN_POINT_PADDING + 1)) +
         work_bytes<double>(atoms * 4 * PLAN_POINT_PADDING) + work_bytes<double>(radial_room * 3 * PLAN_POINT_PADDING) +
         work_bytes<unsigned char>(radial_room);
}

#if KERNEL_X86_LEVELS

#include <math.h>
#include <stddef.h>

#include "simd_lanes.h"
#include "species_lookup.h"

namespace {

// The smallest (x*x + y*y) + z*z over the plan's np points for the position (px, py, pz);
// +infinity for a block without points.
template <int W>
SIMD_INLINE double smallest_square(const orbital_plan& plan, double px, double py, double pz) {
  typedef lanes<W> L;
  typedef typename L::vd vd;
  // Points in whole groups of W; for np = 10 and W = 4, full = 8 and points 8 and 9 go through the
  // scalar tail below.
  const int32_t full = plan.np / W * W;
  const vd vx = L::splat(px), vy = L::splat(py), vz = L::splat(pz);
  // Lanes start at +infinity, so a block with no points returns HUGE_VAL and the caller's rmin
  // stays no_distance.
  vd lane_min = L::splat(HUGE_VAL);
  for (int32_t p = 0; p < full; p += W) {
    const vd x = L::load(plan.x + p) - vx, y = L::load(plan.y + p) - vy, z = L::load(plan.z + p) - vz;
    const vd r2 = (x * x + y * y) + z * z;
    // Lane-wise minimum: keeps the running minimum unless r2 is smaller.
    lane_min = L::select(L::not_greater(lane_min, r2), lane_min, r2);
  }
  double smallest = HUGE_VAL;
  // Folds the W lane minima into one scalar before the tail points are added.
  for (int k = 0; k < W; ++k)
    if (lane_min[k] < smallest) smallest = lane_min[k];
  for (int32_t p = full; p < plan.np; ++p) {
    const double x = plan.x[p] - px, y = plan.y[p] - py, z = plan.z[p] - pz;
    // Same grouping as the vector loop and the evaluation, so tail points round identically.
    const double r2 = (x * x + y * y) + z * z;
    if (r2 < smallest) smallest = r2;
  }
  return smallest;
}

template <int W>
SIMD_INLINE int32_t plan_lanes(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                               int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                               int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                               int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work) {
  *norb_out = 0;
  const int32_t natoms = (int32_t)mxGetNumberOfElements(atom_list);
  // A negative np plans an empty block; w is raised to at least 1 so the high region is never
  // empty.
  plan->np = np > 0 ? np : 0;
  plan->padded_np = round_up(plan->np, PLAN_POINT_PADDING);
  plan->norb = plan->natoms = plan->nradial = 0;
  plan->w = w > 0 ? w : 1;
  const int32_t radial_room = capacity > 0 ? capacity : 0;
  // The layout of plan_work_bytes_of_any_level.
  work_carver carve = {static_cast<char*>(work)};
  plan->atoms = carve.take<planned_atom>((size_t)natoms);
  plan->radial = carve.take<planned_radial>((size_t)radial_room);
  plan->x = carve.take<double>((size_t)plan->padded_np);
  plan->y = carve.take<double>((size_t)plan->padded_np);
  plan->z = carve.take<double>((size_t)plan->padded_np);
  plan->high = carve.take<double>((size_t)4 * (2 * plan->w - 1) * (PLAN_POINT_PADDING + 1));
  plan->atom_fields = carve.take<double>((size_t)natoms * 4 * PLAN_POINT_PADDING);
  plan->radial_fields = carve.take<double>((size_t)radial_room * 3 * PLAN_POINT_PADDING);
  plan->radial_any = carve.take<unsigned char>((size_t)radial_room);
  // Padding points copy point 0, so every lane past np holds a real position; for np = 5 padded to
  // 8, entries 5..7 repeat point 0.
  for (int32_t p = 0; p < plan->padded_np; ++p) {
    const int32_t q = p < plan->np ? p : 0;
    plan->x[p] = coordinates[3 * q];
    plan->y[p] = coordinates[3 * q + 1];
    plan->z[p] = coordinates[3 * q + 2];
  }
  // Coordinates are copied even for an empty atom list, which returns a plan with no atoms, radial
  // functions or rows.
  if (natoms == 0) return 0;

  const int32_t* list = (const int32_t*)mxGetData(atom_list);
  species_lookup sp = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  int32_t previous_species = 0;
  bool have_species = false;
  int32_t n = 0;

  for (int32_t entry = 0; entry < natoms; ++entry) {
    const atom_entry atom_read = look_up_atom(atom_table, list, entry, basis_field);
    const double* position = atom_read.position;
    const int32_t s = atom_read.species, d = atom_read.disp, t = atom_read.atom;
    int32_t b = atom_read.basis;

    // The evaluation's minimum: the smallest distance, or no_distance when none is smaller.
    double rmin = no_distance;
    const double r = sqrt(smallest_square<W>(*plan, position[0], position[1], position[2]));
    // Same rule as the reference: rmin only drops below no_distance, so both versions make the
    // same skip decisions.
    if (r < rmin) rmin = r;

    // Species data is looked up again only when the species differs from the previous entry's.
    if (!have_species || s != previous_species) sp = look_up_species(species_table, s);
    previous_species = s;
    have_species = true;

    // The slot at plan->natoms is filled tentatively; natoms only advances if a radial function is
    // kept, so an atom that reaches nothing is overwritten by the next one.
    planned_atom& atom = plan->atoms[plan->natoms];
    atom.x = position[0];
    atom.y = position[1];
    atom.z = position[2];
    atom.first_radial = plan->nradial;
    atom.nradial = 0;
    for (int32_t i = 0; i < sp.nrad; ++i) {
      // place_radial_rows advances n and the basis index b even for skipped radial functions; on
      // overflow norb_out reports the count that exceeded capacity and 1 is returned.
      const int32_t first_row = place_radial_rows(sp, i, rmin, capacity, &n, &b);
      if (first_row == RADIAL_MISSES_BLOCK) continue;
      if (first_row == RADIAL_PASSES_CAPACITY) {
        *norb_out = n;
        return 1;
      }
      const int32_t l = sp.ell[i], nm = 2 * l + 1;
      const double rc = sp.rcut[i];
      planned_radial& f = plan->radial[plan->nradial++];
      // f.atom refers to the atom's slot in plan->atoms, which becomes permanent at the end of
      // this atom.
      f.atom = plan->natoms;
      f.l = l;
      f.first_row = first_row;
      f.rcut = rc;
      f.dr = sp.dr[i];
      const mxArray* value_cell = mxGetCell(sp.value_tables, (mwIndex)i);
      const mxArray* derivative_cell = mxGetCell(sp.derivative_tables, (mwIndex)i);
      f.value_table = mxGetPr(value_cell);
      f.derivative_table = mxGetPr(derivative_cell);
      // Table lengths go with the tables so the cache can build its quads; the cache outlives this
      // call.
      f.quads = radial_quads_for(quads, f.value_table, (int32_t)mxGetNumberOfElements(value_cell),
                                 f.derivative_table, (int32_t)mxGetNumberOfElements(derivative_cell));
      atom.nradial += 1;
      // Index lists per row as in the reference: basis index b, then atom and displacement, with b
      // advancing by one per m.
      for (int32_t k = 0; k < nm; ++k) {
        basis_index[first_row + k] = b;
        atom_index[first_row + k] = t;
        disp_index[first_row + k] = d;
        b += 1;
      }
    }
    if (atom.nradial > 0) plan->natoms += 1;
  }
  plan->norb = n;
  *norb_out = n;
  return 0;
}

// Shared parameter list of the per-level entry points.
#define PLAN_ARGS                                                                                            \
  const mxArray *atom_table, const mxArray *species_table, const mxArray *atom_list, int32_t np,              \
      const double *coordinates, int32_t basis_field, int32_t *norb_out, int32_t *basis_index, int32_t *atom_index, \
      int32_t *disp_index, int32_t capacity, int32_t w, radial_quads_cache *quads, orbital_plan *plan, void *work
// Forwards every parameter unchanged to plan_lanes.
#define PLAN_CALL                                                                                             \
  atom_table, species_table, atom_list, np, coordinates, basis_field, norb_out, basis_index, atom_index, disp_index, \
      capacity, w, quads, plan, work

}  // namespace

#if KERNEL_X86_WIDE_LEVELS
// Each level instantiates plan_lanes with its lane count: 8, 4 or 2 doubles.
SIMD_KERNEL_AVX512 int32_t plan_orbitals_on_block_avx512(PLAN_ARGS) { return plan_lanes<8>(PLAN_CALL); }
SIMD_KERNEL_AVX2 int32_t plan_orbitals_on_block_avx2(PLAN_ARGS) { return plan_lanes<4>(PLAN_CALL); }
#endif
SIMD_KERNEL_SSE2 int32_t plan_orbitals_on_block_sse2(PLAN_ARGS) { return plan_lanes<2>(PLAN_CALL); }

#endif  // KERNEL_X86_LEVELS
