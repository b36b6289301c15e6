// Sparse container transfers, literal reference versions: every element found by a linear scan
// from the start of its column.  The versions in pair_containers.cpp and vector_containers.cpp
// find the same element by bisection and are tested against these.
#include "pair_containers.h"
#include "vector_containers.h"

namespace {

// End of the rows visited in column j: row_end, or j + 1 when only the upper triangle is moved.
inline int column_row_end(int j, int row_end, int triangle) {
  return (triangle && j + 1 < row_end) ? j + 1 : row_end;
}

}  // namespace

// Sparse vector (first column only): the element of row r is the stored entry with row index r,
// found by a linear scan from the start of the column.  r is the index widened with its sign and
// compared as an unsigned 64-bit number, so a negative index is never stored.  An absent element
// reads as 0.0 and drops what is added to it; the pattern never changes.
void transfer_sparse_vector_entries_reference(int mode, const mxArray* vector, double* buffer,
                                              const int32_t* index_list, int start, int end) {
  double* values = mxGetPr(vector);
  const mwIndex* ir = mxGetIr(vector);
  const mwIndex* jc = mxGetJc(vector);
  const uint64_t n = sparse_column_start(jc, 1);
  for (int i = start; i < end; ++i) {
    const uint64_t r = (uint64_t)(int64_t)index_list[i];
    uint64_t q = 0;
    while (q < n && sparse_row_index(ir, q) < r) ++q;
    const bool present = q < n && sparse_row_index(ir, q) == r;
    if (mode) {
      buffer[i] = present ? values[q] : 0.0;
    } else if (present) {
      values[q] += buffer[i];
    }
  }
}

// Sparse matrix: element (u, v) is the stored entry of column v with row index u, found by a
// linear scan from the column's start; u is widened with its sign and compared unsigned.
// Absent elements read as 0.0 and drop what is added to them; the pattern never changes.
void transfer_sparse_matrix_block_reference(int mode, const mxArray* matrix, double* packed,
                                            const int32_t* basis_index, int row_start, int row_end,
                                            int col_start, int col_end, int triangle) {
  double* values = mxGetPr(matrix);
  const mwIndex* ir = mxGetIr(matrix);
  const mwIndex* jc = mxGetJc(matrix);
  for (int j = col_start; j < col_end; ++j) {
    const uint64_t v = (uint64_t)(int64_t)basis_index[j];
    const uint64_t lo = sparse_column_start(jc, v);
    const uint64_t hi = sparse_column_start(jc, v + 1);
    double* packed_column = packed + j * (j + 1) / 2;
    const int i_end = column_row_end(j, row_end, triangle);
    for (int i = row_start; i < i_end; ++i) {
      const uint64_t u = (uint64_t)(int64_t)basis_index[i];
      uint64_t q = lo;
      while (q < hi && sparse_row_index(ir, q) < u) ++q;
      const bool present = q < hi && sparse_row_index(ir, q) == u;
      if (mode) {
        packed_column[i] = present ? values[q] : 0.0;
      } else if (present) {
        values[q] += packed_column[i];
      }
    }
  }
}
