// Pair-matrix containers: the packed upper triangle of one batch's pair values (entry (i, j),
// i <= j, at j(j+1)/2 + i) moved between a block buffer and the caller's square matrices.
//
// Entry (i, j) belongs to the matrix numbered pair_map(disp[i], disp[j]) (1-based cell of every
// container) at row basis[i], column basis[j].  Row i is always the batch-earlier row, whatever
// the basis numbering, so an entry may reach either triangle of its matrix.  The batch is walked
// in displacement runs; each pair of runs is one rectangle (earlier run x later run) or, for a
// run with itself, one triangle.
#include "pair_containers.h"

#include "sparse_search.h"

namespace {

// End of the rows visited in column j: row_end, or j + 1 when only the upper triangle is moved.
inline int column_row_end(int j, int row_end, int triangle) {
  return (triangle && j + 1 < row_end) ? j + 1 : row_end;
}

// A rectangle whose pair has no matrix: a gather reads it as zeros.
// packed[j(j+1)/2 + i] = 0 for row_start <= i < row_end, col_start <= j < col_end.
void zero_packed_rectangle(double* packed, int row_start, int row_end, int col_start,
                           int col_end) {
  for (int j = col_start; j < col_end; ++j) {
    double* column = packed + j * (j + 1) / 2;
    for (int i = row_start; i < row_end; ++i) column[i] = 0.0;
  }
}

// Moves rows row_start..row_end-1 against columns col_start..col_end-1 of every container, the
// matrix of each in cell `cell`; rectangles and triangles differ only in the triangle flag.
void transfer_block_of_containers(int is_sparse, int mode, int count,
                                  const mxArray* const* containers, mwIndex cell, int tri,
                                  double* packed, const int32_t* basis_index, int row_start,
                                  int row_end, int col_start, int col_end, int triangle) {
  double* block = packed;
  for (int k = 0; k < count; ++k, block += tri) {
    const mxArray* matrix = mxGetCell(containers[k], cell);
    if (is_sparse)
      transfer_sparse_matrix_block(mode, matrix, block, basis_index, row_start, row_end,
                                   col_start, col_end, triangle);
    else
      transfer_dense_matrix_block(mode, matrix, block, basis_index, row_start, row_end, col_start,
                                  col_end, triangle);
  }
}

// First row after `start` whose displacement index differs from that of row `start` (or norb).
inline int run_end(const int32_t* disp_index, int start, int norb) {
  int e = start + 1;
  while (e < norb && disp_index[e] == disp_index[start]) ++e;
  return e;
}

}  // namespace

// packed[k*tri + j(j+1)/2 + i] <-> container k, matrix pair_map(disp[i], disp[j]),
// element (basis[i], basis[j]), for every 0 <= i <= j < norb, tri = norb(norb+1)/2.
// Runs A in batch order; within A the earlier runs C in batch order (rectangle C x A, skipped or
// zero-filled when the pair has no matrix), then A's own triangle.
void transfer_pair_matrices(int is_sparse, int mode, int count, const mxArray* const* containers,
                            int norb, double* packed, const int32_t* basis_index,
                            const int32_t* disp_index, const mxArray* pair_map) {
  const int tri = norb * (norb + 1) / 2;
  const int map_rows = (int)mxGetM(pair_map);
  const int32_t* map = (const int32_t*)mxGetData(pair_map);
  if (norb <= 0) return;

  for (int a0 = 0; a0 < norb;) {
    const int a1 = run_end(disp_index, a0, norb);
    const int32_t dA = disp_index[a0];

    for (int c0 = 0; c0 < a0;) {
      const int c1 = run_end(disp_index, c0, norb);
      const int32_t dC = disp_index[c0];
      const int32_t m = map[dC + map_rows * dA];
      if (m >= 1) {
        transfer_block_of_containers(is_sparse, mode, count, containers,
                                     (mwIndex)((int64_t)m - 1), tri, packed, basis_index, c0, c1,
                                     a0, a1, 0);
      } else if (mode) {
        double* block = packed;
        for (int k = 0; k < count; ++k, block += tri) zero_packed_rectangle(block, c0, c1, a0, a1);
      }
      c0 = c1;
    }

    // Every displacement index in a batch has a matrix on the diagonal of the pair map.
    const int32_t m = map[dA + map_rows * dA];
    transfer_block_of_containers(is_sparse, mode, count, containers, (mwIndex)((int64_t)m - 1),
                                 tri, packed, basis_index, a0, a1, a0, a1, 1);
    a0 = a1;
  }
}

// Dense matrix M with R_M rows, element (u, v) at u + R_M*v:
// gather packed[j(j+1)/2 + i] = M(basis[i], basis[j]); scatter-add M(...) += packed[...].
// Columns j ascending, rows i ascending within each.
void transfer_dense_matrix_block(int mode, const mxArray* matrix, double* packed,
                                 const int32_t* basis_index, int row_start, int row_end,
                                 int col_start, int col_end, int triangle) {
  double* data = mxGetPr(matrix);
  const int rows = (int)mxGetM(matrix);
  for (int j = col_start; j < col_end; ++j) {
    // R_M*v is a 32-bit offset; u is added to the column's start, not to the offset, so a
    // square matrix of up to 46341 rows is addressed without overflow.
    double* column = data + rows * basis_index[j];
    double* packed_column = packed + j * (j + 1) / 2;
    const int i_end = column_row_end(j, row_end, triangle);
    if (mode) {
      for (int i = row_start; i < i_end; ++i) packed_column[i] = column[basis_index[i]];
    } else {
      for (int i = row_start; i < i_end; ++i) column[basis_index[i]] += packed_column[i];
    }
  }
}

// Sparse matrix: element (u, v) is the stored entry of column v with row index u, found by
// bisection over the column's ascending row indices (the entry a linear scan from the column's
// start would stop at); u is widened with its sign and compared unsigned.  Absent elements read
// as 0.0 and drop what is added to them; the pattern never changes.
void transfer_sparse_matrix_block(int mode, const mxArray* matrix, double* packed,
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
      const uint64_t q = first_row_not_below(ir, lo, hi, u);
      const bool present = q < hi && sparse_row_index(ir, q) == u;
      if (mode) {
        packed_column[i] = present ? values[q] : 0.0;
      } else if (present) {
        values[q] += packed_column[i];
      }
    }
  }
}
