// Pair block kernels: sums between the points of a block and packed upper triangles over the
// rows of its orbital batch.  A pair term counts where mask(i, p) & mask(j, p) != 0.  These are
// the fast versions; reference_kernels.h holds the literal loop nests they match bit for bit.
#ifndef TRANSFER_PAIR_KERNELS_H
#define TRANSFER_PAIR_KERNELS_H

#include <stddef.h>
#include <stdint.h>

// out[((s*nB + b)*nA + a)*np + p] += sum_j B[b](j, p) * (sum_{i<=j} D_s(i, j) * A[a](i, p)).
// temp: np doubles, left all zero.  work: lent work memory (kernel_work.h), 64-byte aligned, of
// at least pair_kernel_work_bytes(norb, np) bytes (the level's work_bytes for a level's table).
void pair_matrix_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                         const double* D, double* out, const double* const* A,
                         const double* const* B, const int32_t* mask, double* temp, void* work);

// out[((s*nB + b)*nA + a)*tri + j(j+1)/2 + i] += sum_p (vals[s*np + p] * B[b](j, p)) * A[a](i, p).
// temp: np doubles of scratch.  work: as above.
void grid_to_pair_matrix(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                         const double* vals, const double* const* A, const double* const* B,
                         const int32_t* mask, double* temp, void* work);

// Bytes of work memory that either pair kernel needs for up to norb rows and np points (any nA,
// nB and ns), at the supported level; 0 at the portable level.
size_t pair_kernel_work_bytes(int32_t norb, int32_t np);

// The pair kernels of one instruction-set level (kernel_isa.h); every level gives the same bits.
struct pair_kernel_table {
  void (*pair_matrix_to_grid)(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* D,
                              double* out, const double* const* A, const double* const* B, const int32_t* mask,
                              double* temp, void* work);
  void (*grid_to_pair_matrix)(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                              const double* vals, const double* const* A, const double* const* B, const int32_t* mask,
                              double* temp, void* work);
  // Work memory of the two kernels above for up to norb rows and np points (0: none).
  size_t (*work_bytes)(int32_t norb, int32_t np);
};

// The table of the level that a request for `level` runs at (kernel_isa_usable).  The two
// kernels and the work size above run the table of the supported level.
const pair_kernel_table* pair_kernels_at(int level);

#endif
