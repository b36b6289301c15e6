// Literal reference versions of the block kernels: the plain loop nests, with the same signatures
// and the same results, bit for bit, as the fast kernels of vector_kernels.h, pair_kernels.h and
// force_kernels.h.  The fast kernels fall back on them where their own preconditions fail, and the
// tests compare the two.
#ifndef TRANSFER_REFERENCE_KERNELS_H
#define TRANSFER_REFERENCE_KERNELS_H

#include <stdint.h>

// ---- vector kernels ----
void orbital_vector_to_grid_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np,
                                      const double* coef, double* out, const double* const* comp,
                                      const int32_t* mask);
void grid_to_orbital_vector_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out,
                                      const double* vals, const double* const* comp,
                                      const int32_t* mask);

// ---- pair kernels ----
void pair_matrix_to_grid_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                   const double* D, double* out, const double* const* A,
                                   const double* const* B, const int32_t* mask, double* temp);
// Adds into out without clearing it, so a fresh result needs out zeroed first; with any count at
// or below zero it returns with nothing written. For each row j, temp[p] = vals[s*np + p] *
// B[b](j, p) is refreshed only where mask(j, p) != 0. Each packed element (i, j) then adds temp[p]
// * A[a](i, p) in increasing p wherever mask(i, p) & mask(j, p) != 0, which implies mask(j, p) !=
// 0, so a stale temp entry is never read. Unlike pair_matrix_to_grid_reference, temp is not
// cleared. Example: norb = 2 gives tri = 3, with (0,0), (0,1) and (1,1) at positions 0, 1 and 2.
void grid_to_pair_matrix_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                   double* out, const double* vals, const double* const* A,
                                   const double* const* B, const int32_t* mask, double* temp);

// ---- force kernels ----
void density_column_sums_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D,
                                   double* out, const double* const* comp, const int32_t* mask);
void density_row_sums_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D,
                                double* out, const double* const* comp, const int32_t* mask);
void grid_to_orbital_product2_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                        double* out, const double* vals, const double* const* A,
                                        const double* const* B, const int32_t* mask, double* temp);
void grid_to_orbital_product3_reference(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                                        int32_t np, double* out, const double* vals,
                                        const double* const* A, const double* const* B,
                                        const double* const* C, const int32_t* mask, double* temp);
void orbital_product2_to_grid_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                        const double* coef, double* out, const double* const* A,
                                        const double* const* B, const int32_t* mask, double* temp);
void orbital_product3_to_grid_reference(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                                        int32_t np, const double* coef, double* out,
                                        const double* const* A, const double* const* B,
                                        const double* const* C, const int32_t* mask, double* temp);

#endif
