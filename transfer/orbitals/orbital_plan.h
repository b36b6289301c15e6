// The orbital plan of a block: which radial functions of which atoms reach the block, and the
// batch rows they own, without evaluating any row.  It holds what the planned sums
// (planned_orbital_sums.h) need to form every batch row at any group of points on the fly: the
// atoms' positions, each radial function's order, cut-off, spacing and tables, and the block's
// coordinates field by field.
//
// The plan decides the same rows as the orbital evaluation (evaluate_orbitals_on_block): the same
// minimum distance of every atom, the same skip rule, the same index lists and the same capacity
// protocol, so a plug-in may use either.
#ifndef TRANSFER_ORBITAL_PLAN_H
#define TRANSFER_ORBITAL_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "mex_seam.h"
#include "radial_quads.h"

// Points of a block are padded to a multiple of this (the widest vector).
enum { PLAN_POINT_PADDING = 8 };

struct planned_atom {
  double x, y, z;         // position
  int32_t first_radial;   // its radial functions in the plan: [first_radial, first_radial + nradial)
  int32_t nradial;
};

struct planned_radial {
  int32_t atom;           // index into the plan's atoms
  int32_t l;              // order: rows first_row .. first_row + 2l, m = -l..l
  int32_t first_row;
  double rcut, dr;
  const double* value_table;       // normalizedRnl
  const double* derivative_table;  // normalizedDRnl
  const double* quads;             // both as one quad table (radial_quads.h)
};

struct orbital_plan {
  int32_t np;             // points of the block
  int32_t padded_np;      // np rounded up to PLAN_POINT_PADDING
  int32_t norb;           // rows
  int32_t natoms, nradial;
  int32_t w;              // angular channel count: orders 0 .. w-1
  planned_atom* atoms;
  planned_radial* radial;
  double *x, *y, *z;      // the block's coordinates, padded_np each (the padding repeats point 0)
  double* high;           // room for the harmonics of one order above 2 at 8 points, and at one
                          // point: 4*(2w - 1)*(8 + 1)
  double* atom_fields;    // room for 4 vectors of 8 doubles per atom, 64-byte aligned
  double* radial_fields;  // room for 3 vectors of 8 doubles per radial function, 64-byte aligned
  unsigned char* radial_any;  // room for one flag per radial function
};

// Plans the block (arguments as evaluate_orbitals_on_block).  Returns 0 when the batch fits
// (norb_out rows, index lists written, plan filled), 1 when it needs more than capacity rows
// (norb_out then holds the count that exceeded it).  The portable level plans no block and
// returns -1: nothing planned, and the caller evaluates the batch instead.  The plan lives in
// `work`, lent work memory (kernel_work.h) of at least plan_work_bytes(natoms, capacity, np, w)
// bytes for the natoms entries of atom_list, until the caller reuses that memory; the quad
// tables of the planned radial functions come from the call's cache.  Nothing is obtained.
int32_t plan_orbitals_on_block(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                               int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                               int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                               int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work);

// Bytes of the work memory of a plan of up to natoms list entries, capacity rows, np points and
// w angular channels at the supported level; 0 at the portable level, which plans nothing.
size_t plan_work_bytes(int64_t natoms, int32_t capacity, int32_t np, int32_t w);

// The same size at every level that plans (the plans of all x86 levels take the same memory).
size_t plan_work_bytes_of_any_level(int64_t natoms, int32_t capacity, int32_t np, int32_t w);

#include "kernel_isa.h"

#if KERNEL_X86_LEVELS
// The planning of each x86 level (kernel_isa.h); every level plans the same.  The table of the
// block plans and planned sums (planned_orbital_sums.h) holds them.
int32_t plan_orbitals_on_block_sse2(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                    int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                                    int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                                    int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work);
int32_t plan_orbitals_on_block_avx2(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                    int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                                    int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                                    int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work);
int32_t plan_orbitals_on_block_avx512(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                      int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                                      int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                                      int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work);
#endif

#endif
