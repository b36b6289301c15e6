// Orbital evaluation on a block: every orbital that reaches the block, evaluated at the block's
// points into an orbital batch (row-major rows of np points: offsets, values, gradients, cut-off
// mask, and the basis, atom and displacement index of every row).
#ifndef TRANSFER_ORBITAL_EVALUATION_H
#define TRANSFER_ORBITAL_EVALUATION_H

#include <stddef.h>
#include <stdint.h>

#include "mex_seam.h"

// Evaluation flag bits.
enum { EVAL_OFFSETS = 1, EVAL_GRADIENTS = 2 };

// Linear interpolation of a radial table at u = r / dr: (T[i+1] - T[i])*f + T[i], i and f from modf.
// The caller keeps u below the table's length - 1 (the cut-off rule of the evaluation).
double interpolate_radial_table(double u, const double* table);

// Doubles per point_scratch_record: (w + 6) + K*(w*w + 1), K = 4 with gradients, else 1.
int32_t point_scratch_stride(int32_t w, int32_t with_gradients);

// Returns 0 when the batch is complete (norb_out rows written), 1 when the block needs more
// than capacity rows (norb_out then holds the count that exceeded it).
// matrices: x, y, z offsets (flag bit 0), value, x, y, z derivatives (flag bit 1), in that order.
// work: lent work memory (kernel_work.h), 64-byte aligned, of at least
// orbital_evaluation_work_bytes(np, w, flags) bytes; the evaluation obtains no memory.
int32_t evaluate_orbitals_on_block(const mxArray* atom_table, const mxArray* species_table,
                                   const mxArray* atom_list, int32_t np, const double* coordinates,
                                   int32_t flags, int32_t basis_field, int32_t* norb_out,
                                   double* const* matrices, int32_t* mask, int32_t* basis_index,
                                   int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                                   int32_t w, double* scratch, void* work);

// Bytes of work memory of an evaluation of up to np points with w angular channels and the
// given flags at the supported level; 0 at the portable level.
size_t orbital_evaluation_work_bytes(int32_t np, int32_t w, int32_t flags);

// The orbital evaluation of one instruction-set level (kernel_isa.h); every level gives the same
// batch, bit for bit.  The portable level is the literal version below.
struct orbital_evaluation_table {
  int32_t (*evaluate_orbitals_on_block)(const mxArray* atom_table, const mxArray* species_table,
                                        const mxArray* atom_list, int32_t np, const double* coordinates, int32_t flags,
                                        int32_t basis_field, int32_t* norb_out, double* const* matrices, int32_t* mask,
                                        int32_t* basis_index, int32_t* atom_index, int32_t* disp_index,
                                        int32_t capacity, int32_t w, double* scratch, void* work);
  size_t (*work_bytes)(int32_t np, int32_t w, int32_t flags);  // as orbital_evaluation_work_bytes
};

// The table of the level that a request for `level` runs at (kernel_isa_usable).
// evaluate_orbitals_on_block and orbital_evaluation_work_bytes run the table of the supported
// level.
const orbital_evaluation_table* orbital_evaluation_at(int level);

// The literal point-by-point version, kept as the reference (same arguments, same batch).  It
// keeps the point_scratch_record layout; the fast version keeps the same quantities field by field
// within the same np records.
int32_t evaluate_orbitals_on_block_reference(const mxArray* atom_table, const mxArray* species_table,
                                             const mxArray* atom_list, int32_t np,
                                             const double* coordinates, int32_t flags,
                                             int32_t basis_field, int32_t* norb_out,
                                             double* const* matrices, int32_t* mask,
                                             int32_t* basis_index, int32_t* atom_index,
                                             int32_t* disp_index, int32_t capacity, int32_t w,
                                             double* scratch);

#endif
