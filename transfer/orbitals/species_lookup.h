// Reads of the atom and species tables shared by the orbital evaluations (the fast one and the
// point-by-point reference).
#ifndef TRANSFER_SPECIES_LOOKUP_H
#define TRANSFER_SPECIES_LOOKUP_H

#include <math.h>
#include <stdint.h>

#include "mex_seam.h"

// Start of the minimum-distance search; a radial function with a cut-off of at least this
// reaches even a block without points.
static const double no_distance = 1e12;

// Species fields looked up once for a run of consecutive atoms of one species.
struct species_lookup {
  const mxArray* value_tables;       // normalizedRnl: cell of nrad double vectors
  const mxArray* derivative_tables;  // normalizedDRnl: R'(r)/r on the same points
  const int32_t* ell;
  const double* rcut;
  const double* dr;
  int32_t nrad;
};

// A species without radial functions may leave normalizedRnl empty or unset (MATLAB hands a
// field that was never set as NULL, Octave as an empty array); its other fields are then not
// looked at, whatever they hold.
inline species_lookup look_up_species(const mxArray* species_table, int32_t s) {
  species_lookup sp = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  const mwIndex e = (mwIndex)s;
  sp.value_tables = mxGetField(species_table, e, "normalizedRnl");
  sp.nrad = sp.value_tables ? (int32_t)mxGetNumberOfElements(sp.value_tables) : 0;
  if (sp.nrad <= 0) return sp;
  sp.derivative_tables = mxGetField(species_table, e, "normalizedDRnl");
  sp.ell = (const int32_t*)mxGetData(mxGetField(species_table, e, "ell"));
  sp.rcut = mxGetPr(mxGetField(species_table, e, "rcut"));
  sp.dr = mxGetPr(mxGetField(species_table, e, "dr"));
  return sp;
}

// The first element of an int32 array.
inline int32_t first_int32(const mxArray* a) { return *(const int32_t*)mxGetData(a); }

// What the evaluations read of the atom of one entry of a block's atom list (1-based entries):
// its position, and 0-based species, displacement, atom and first basis index.
struct atom_entry {
  const double* position;
  int32_t species, disp, atom, basis;
};

inline atom_entry look_up_atom(const mxArray* atom_table, const int32_t* list, int32_t entry,
                               int32_t basis_field) {
  const mwIndex a = (mwIndex)(list[entry] - 1);
  atom_entry e;
  e.position = mxGetPr(mxGetField(atom_table, a, "position"));
  e.species = first_int32(mxGetField(atom_table, a, "neutralatomindex")) - 1;
  e.disp = first_int32(mxGetField(atom_table, a, "dispindex")) - 1;
  e.atom = first_int32(mxGetField(atom_table, a, "atomindex")) - 1;
  e.basis = first_int32(mxGetFieldByNumber(atom_table, a, basis_field)) - 1;
  return e;
}

// Row placement of radial function i of an atom whose points come no closer than rmin: a
// function with rmin > rcut misses the block (its 2l + 1 basis indices are passed over, *b
// advances), else it takes rows *n .. *n + 2l (*n advances), unless that passes the capacity.
enum { RADIAL_MISSES_BLOCK = -1, RADIAL_PASSES_CAPACITY = -2 };
inline int32_t place_radial_rows(const species_lookup& sp, int32_t i, double rmin, int32_t capacity, int32_t* n,
                                 int32_t* b) {
  const int32_t nm = 2 * sp.ell[i] + 1;
  if (rmin > sp.rcut[i]) {  // no point of the block within the cut-off
    *b += nm;
    return RADIAL_MISSES_BLOCK;
  }
  const int32_t first_row = *n;
  *n += nm;
  return *n > capacity ? RADIAL_PASSES_CAPACITY : first_row;
}

// The smallest distance r = sqrt((x*x + y*y) + z*z) from the atom at `position` to the np
// points (x, y, z at 3p, 3p + 1, 3p + 2), or no_distance when none is smaller: the minimum that
// the evaluations compare with every cut-off.  It is formed as the square root of the smallest
// squared distance, which is the smallest distance itself (the square root is correctly rounded
// and never decreasing), as the orbital plan forms it; four running minima keep the pass short.
inline double block_minimum_distance(int32_t np, const double* coordinates, const double* position) {
  const double px = position[0], py = position[1], pz = position[2];
  double m[4] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  int32_t p = 0;
  for (; p + 4 <= np; p += 4)
    for (int l = 0; l < 4; ++l) {
      const double* c = coordinates + 3 * (p + l);
      const double x = c[0] - px, y = c[1] - py, z = c[2] - pz;
      const double r2 = (x * x + y * y) + z * z;
      m[l] = r2 < m[l] ? r2 : m[l];
    }
  for (; p < np; ++p) {
    const double* c = coordinates + 3 * p;
    const double x = c[0] - px, y = c[1] - py, z = c[2] - pz;
    const double r2 = (x * x + y * y) + z * z;
    m[0] = r2 < m[0] ? r2 : m[0];
  }
  const double a = m[0] < m[1] ? m[0] : m[1], b = m[2] < m[3] ? m[2] : m[3];
  const double r = sqrt(a < b ? a : b);
  return r < no_distance ? r : no_distance;
}

#endif
