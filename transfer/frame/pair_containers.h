// Pair-matrix containers: packed upper-triangle block values (element (i, j), i <= j, at
// j(j+1)/2 + i) moved between a block buffer and the caller's square matrices, chosen through
// the pair map over pairs of displacement indices.
#ifndef TRANSFER_PAIR_CONTAINERS_H
#define TRANSFER_PAIR_CONTAINERS_H

#include <stdint.h>

#include "mex_seam.h"
#include "vector_containers.h"  // transfer_mode values

// packed holds count blocks of norb(norb+1)/2 doubles, block k for container k.
void transfer_pair_matrices(int is_sparse, int mode, int count, const mxArray* const* containers,
                            int norb, double* packed, const int32_t* basis_index,
                            const int32_t* disp_index, const mxArray* pair_map);

// Entries (i, j) with row_start <= i < row_end, col_start <= j < col_end (and i <= j when
// triangle is set) between one packed block and one matrix at (basis[i], basis[j]).
void transfer_dense_matrix_block(int mode, const mxArray* matrix, double* packed,
                                 const int32_t* basis_index, int row_start, int row_end,
                                 int col_start, int col_end, int triangle);
void transfer_sparse_matrix_block(int mode, const mxArray* matrix, double* packed,
                                  const int32_t* basis_index, int row_start, int row_end,
                                  int col_start, int col_end, int triangle);

// The literal linear-scan version of transfer_sparse_matrix_block, kept as the reference.
void transfer_sparse_matrix_block_reference(int mode, const mxArray* matrix, double* packed,
                                            const int32_t* basis_index, int row_start, int row_end,
                                            int col_start, int col_end, int triangle);

#endif
