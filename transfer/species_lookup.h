// Reads of the atom and species tables shared by the orbital evaluations (the fast one and the
// point-by-point reference).
#ifndef TRANSFER_SPECIES_LOOKUP_H
#define TRANSFER_SPECIES_LOOKUP_H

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

inline species_lookup look_up_species(const mxArray* species_table, int32_t s) {
  species_lookup sp;
  const mwIndex e = (mwIndex)s;
  sp.value_tables = mxGetField(species_table, e, "normalizedRnl");
  sp.derivative_tables = mxGetField(species_table, e, "normalizedDRnl");
  sp.ell = (const int32_t*)mxGetData(mxGetField(species_table, e, "ell"));
  sp.rcut = mxGetPr(mxGetField(species_table, e, "rcut"));
  sp.dr = mxGetPr(mxGetField(species_table, e, "dr"));
  sp.nrad = (int32_t)mxGetNumberOfElements(sp.value_tables);
  return sp;
}

// The first element of an int32 array.
inline int32_t first_int32(const mxArray* a) { return *(const int32_t*)mxGetData(a); }

#endif
