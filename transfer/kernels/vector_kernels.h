// Vector block kernels: sums between the points of a block and the rows of its orbital batch.
// Row matrices are row-major with stride np; a term counts where mask(i, p) != 0.  These are the
// fast versions; reference_kernels.h holds the literal loop nests they match bit for bit.
#ifndef TRANSFER_VECTOR_KERNELS_H
#define TRANSFER_VECTOR_KERNELS_H

#include <stdint.h>

// out[(s*nc + c)*np + p] += sum_i coef[s*norb + i] * comp[c](i, p), terms in increasing i.
void orbital_vector_to_grid(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* coef,
                            double* out, const double* const* comp, const int32_t* mask);

// out[(s*nc + c)*norb + i] += sum_p vals[s*np + p] * comp[c](i, p), terms in increasing p.
void grid_to_orbital_vector(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out,
                            const double* vals, const double* const* comp, const int32_t* mask);

// The vector kernels of one instruction-set level (kernel_isa.h); every level gives the same bits.
struct vector_kernel_table {
  void (*orbital_vector_to_grid)(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* coef, double* out,
                                 const double* const* comp, const int32_t* mask);
  void (*grid_to_orbital_vector)(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out, const double* vals,
                                 const double* const* comp, const int32_t* mask);
};

// The table of the level that a request for `level` runs at (kernel_isa_usable).  The two
// kernels above run the table of the supported level.
const vector_kernel_table* vector_kernels_at(int level);

#endif
