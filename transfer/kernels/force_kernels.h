// Force block kernels: density sums of a packed triangle into batch rows, and products of one
// row's factors summed over the block's points (and their grid-direction twins).  These are the
// fast versions; reference_kernels.h holds the literal loop nests they match bit for bit.  The
// product kernels and twins of the x86 levels neither read nor write temp (the portable level,
// the literal code, uses it).
//
// work: the work memory that the caller lends (kernel_work.h), 64-byte aligned, of at least
// force_kernel_work_bytes(norb, np, factors) bytes, factors = nA + nB + nC of a product kernel
// (the level's work_bytes for a level's table).  The twins need none.
#ifndef TRANSFER_FORCE_KERNELS_H
#define TRANSFER_FORCE_KERNELS_H

#include <stddef.h>
#include <stdint.h>

// out[((s*nc + c)*norb + j)*np + p] += D_s(i, j) * comp[c](i, p) over i <= j (mask(i,p) & mask(j,p)).
void density_column_sums(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D,
                         double* out, const double* const* comp, const int32_t* mask, void* work);
// out[((s*nc + c)*norb + i)*np + p] += D_s(i, j) * comp[c](j, p) over j >= i.
void density_row_sums(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D,
                      double* out, const double* const* comp, const int32_t* mask, void* work);

// out[((s*nB + b)*nA + a)*norb + i] += sum_p (vals[s*np + p] * B[b](i, p)) * A[a](i, p).
// temp: norb*np doubles.
void grid_to_orbital_product2(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                              double* out, const double* vals, const double* const* A,
                              const double* const* B, const int32_t* mask, double* temp, void* work);
// out[(((s*nC + c)*nB + b)*nA + a)*norb + i] += sum_p ((vals * C[c]) * B[b]) * A[a] at (i, p).
// temp: 2*norb*np doubles.
void grid_to_orbital_product3(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                              int32_t np, double* out, const double* vals, const double* const* A,
                              const double* const* B, const double* const* C, const int32_t* mask,
                              double* temp, void* work);

// Bytes of work memory that any force kernel needs at the supported level for up to norb rows,
// np points and, in a product kernel, `factors` factor matrices (0: no product kernel); 0 at
// the portable level.
size_t force_kernel_work_bytes(int32_t norb, int32_t np, int32_t factors);

// Twins: out[((s*nB + b)*nA + a)*np + p] += sum_i (coef[s*norb + i] * B[b](i, p)) * A[a](i, p).
void orbital_product2_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                              const double* coef, double* out, const double* const* A,
                              const double* const* B, const int32_t* mask, double* temp);
void orbital_product3_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                              int32_t np, const double* coef, double* out, const double* const* A,
                              const double* const* B, const double* const* C, const int32_t* mask,
                              double* temp);

// The force kernels of one instruction-set level (kernel_isa.h); every level gives the same bits.
struct force_kernel_table {
  void (*density_column_sums)(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                              const double* const* comp, const int32_t* mask, void* work);
  void (*density_row_sums)(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                           const double* const* comp, const int32_t* mask, void* work);
  void (*grid_to_orbital_product2)(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                                   const double* vals, const double* const* A, const double* const* B,
                                   const int32_t* mask, double* temp, void* work);
  void (*grid_to_orbital_product3)(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                                   double* out, const double* vals, const double* const* A, const double* const* B,
                                   const double* const* C, const int32_t* mask, double* temp, void* work);
  void (*orbital_product2_to_grid)(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* coef,
                                   double* out, const double* const* A, const double* const* B, const int32_t* mask,
                                   double* temp);
  void (*orbital_product3_to_grid)(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                                   const double* coef, double* out, const double* const* A, const double* const* B,
                                   const double* const* C, const int32_t* mask, double* temp);
  // Work memory of the kernels above (as force_kernel_work_bytes; 0: none).
  size_t (*work_bytes)(int32_t norb, int32_t np, int32_t factors);
};

// The table of the level that a request for `level` runs at (kernel_isa_usable).  The six
// kernels and the work size above run the table of the supported level.
const force_kernel_table* force_kernels_at(int level);

#endif
