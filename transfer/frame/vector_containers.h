// Orbital vector containers: per-orbital numbers moved between the rows of a block's batch and
// the caller's vectors (one vector per displacement index; dense, or sparse first column).
#ifndef TRANSFER_VECTOR_CONTAINERS_H
#define TRANSFER_VECTOR_CONTAINERS_H

#include <stdint.h>

#include "mex_seam.h"

// transfer_mode: gather (nonzero) copies container values into the block buffer; scatter-add (0)
// adds the block buffer into the containers.
enum { TRANSFER_SCATTER_ADD = 0, TRANSFER_GATHER = 1 };

// Walks the batch in displacement runs; buffer[k*norb + i] belongs to container k and row i.
void transfer_orbital_vectors(int is_sparse, int mode, int count, const mxArray* const* containers,
                              int norb, double* buffer, const int32_t* basis_index,
                              const int32_t* disp_index);

// Rows start..end-1: buffer[i] <-> element index_list[i] of one vector.
void transfer_dense_vector_entries(int mode, const mxArray* vector, double* buffer,
                                   const int32_t* index_list, int start, int end);
void transfer_sparse_vector_entries(int mode, const mxArray* vector, double* buffer,
                                    const int32_t* index_list, int start, int end);

// The literal linear-scan version of transfer_sparse_vector_entries, kept as the reference.
void transfer_sparse_vector_entries_reference(int mode, const mxArray* vector, double* buffer,
                                              const int32_t* index_list, int start, int end);

#endif
