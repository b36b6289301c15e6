// Orbital vector containers: per-orbital numbers moved between the rows of a block's batch and
// the caller's vectors.
//
// A container is a cell array with one vector per displacement index; batch row i reaches
// element basis_index[i] of the vector in cell disp_index[i].  The batch is walked run by run
// (maximal stretches of rows sharing one displacement index) in batch order, so a cell is fetched
// once per run and container; runs are never sorted or merged.
#include "vector_containers.h"

#include "sparse_search.h"

// buffer[k*norb + i] <-> container k, cell disp_index[i], element basis_index[i], i = 0..norb-1.
void transfer_orbital_vectors(int is_sparse, int mode, int count, const mxArray* const* containers,
                              int norb, double* buffer, const int32_t* basis_index,
                              const int32_t* disp_index) {
  if (norb <= 0) return;
  int a = 0;
  while (a < norb) {
    const int32_t d = disp_index[a];
    int e = a + 1;
    while (e < norb && disp_index[e] == d) ++e;
    // The displacement index, widened with its sign, is the cell index.
    const mwIndex cell = (mwIndex)(int64_t)d;
    double* block = buffer;
    for (int k = 0; k < count; ++k, block += norb) {
      const mxArray* vector = mxGetCell(containers[k], cell);
      if (is_sparse)
        transfer_sparse_vector_entries(mode, vector, block, basis_index, a, e);
      else
        transfer_dense_vector_entries(mode, vector, block, basis_index, a, e);
    }
    a = e;
  }
}

// Dense vector x: gather buffer[i] = x[index_list[i]]; scatter-add x[index_list[i]] += buffer[i];
// rows i = start..end-1 ascending.
void transfer_dense_vector_entries(int mode, const mxArray* vector, double* buffer,
                                   const int32_t* index_list, int start, int end) {
  double* x = mxGetPr(vector);
  if (mode) {
    for (int i = start; i < end; ++i) buffer[i] = x[index_list[i]];
  } else {
    for (int i = start; i < end; ++i) x[index_list[i]] += buffer[i];
  }
}

// Sparse vector (first column only): the element of row r is the stored entry with row index r,
// found by bisection over the column's ascending row indices (the entry a linear scan from the
// start of the column would stop at).  r is the index widened with its sign and
// compared as an unsigned 64-bit number, so a negative index is never stored.  An absent element
// reads as 0.0 and drops what is added to it; the pattern never changes.
void transfer_sparse_vector_entries(int mode, const mxArray* vector, double* buffer,
                                    const int32_t* index_list, int start, int end) {
  double* values = mxGetPr(vector);
  const mwIndex* ir = mxGetIr(vector);
  const mwIndex* jc = mxGetJc(vector);
  const uint64_t n = sparse_column_start(jc, 1);
  for (int i = start; i < end; ++i) {
    const uint64_t r = (uint64_t)(int64_t)index_list[i];
    const uint64_t q = first_row_not_below(ir, 0, n, r);
    const bool present = q < n && sparse_row_index(ir, q) == r;
    if (mode) {
      buffer[i] = present ? values[q] : 0.0;
    } else if (present) {
      values[q] += buffer[i];
    }
  }
}
