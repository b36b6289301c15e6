// Sparse container transfers by bisection against the literal linear scans, bit for bit: random
// patterns with empty columns, full columns and single entries, indices that are stored, absent,
// negative or beyond the matrix, rectangles and triangles, gathers and scatter-adds.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "mexhost.h"
#include "pair_containers.h"
#include "vector_containers.h"

namespace {

using mexhost::owned;

// Columns with c % 7 == 0 stay empty, c % 7 == 1 are full, and the rest get a random density.
// Entries are pushed column by column with rows ascending, and values lie in [-0.5, 0.5).
std::vector<mexhost::triplet> random_pattern(std::mt19937_64& rng, int rows, int columns) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<mexhost::triplet> entries;
  for (int c = 0; c < columns; ++c) {
    const double density = c % 7 == 0 ? 0.0 : c % 7 == 1 ? 1.0 : u(rng);  // empty and full columns too
    for (int r = 0; r < rows; ++r)
      if (u(rng) < density) entries.push_back({(size_t)r, (size_t)c, u(rng) - 0.5});
  }
  return entries;
}


TEST(FastSparseTransfers, MatrixBlocksMatchTheLinearScan) {
  std::mt19937_64 rng(11);
  // any_index reaches below 0 and past the last index 39; column_index stays within 0..39.
  std::uniform_int_distribution<int> any_index(-3, 44), column_index(0, 39);
  const int n = 40, norb = 24;
  for (int round = 0; round < 60; ++round) {
    const std::vector<mexhost::triplet> pattern = random_pattern(rng, n, n);
    // Two matrices from one pattern, so the stored values after a scatter-add by each routine can
    // be compared.
    owned fast_matrix(mexhost::make_sparse(n, n, pattern)), literal_matrix(mexhost::make_sparse(n, n, pattern));
    // Rows 0..11 may hold any index (as rows only); rows 12..23 are valid columns too.
    std::vector<int32_t> basis(norb);
    // Basis slots 0..11 may be negative or out of range; slots 12..23 are valid indices.
    for (int i = 0; i < norb; ++i) basis[i] = i < 12 ? any_index(rng) : column_index(rng);
    // tri is 300 for norb = 24.
    const int tri = norb * (norb + 1) / 2;
    struct range { int r0, r1, c0, c1, triangle; };
    // A rectangle pairing the any-index slots with the valid slots, the triangle over the valid
    // slots, and a smaller rectangle inside the first.
    for (const range& g : {range{0, 12, 12, 24, 0}, range{12, 24, 12, 24, 1}, range{3, 9, 14, 20, 0}}) {
      for (int mode : {TRANSFER_GATHER, TRANSFER_SCATTER_ADD}) {
        std::vector<double> fast_packed(tri), literal_packed(tri);
        // Both packed buffers start equal and non-zero (k = 0 gives -1.5, k = 4 gives 1.0), so a
        // gather that skips an entry and a scatter-add that reads one both change the comparison.
        for (int k = 0; k < tri; ++k) fast_packed[k] = literal_packed[k] = k % 3 == 0 ? -1.5 : 0.25 * k;
        transfer_sparse_matrix_block(mode, fast_matrix.get(), fast_packed.data(), basis.data(), g.r0, g.r1, g.c0,
                                     g.c1, g.triangle);
        transfer_sparse_matrix_block_reference(mode, literal_matrix.get(), literal_packed.data(), basis.data(), g.r0,
                                               g.r1, g.c0, g.c1, g.triangle);
        ASSERT_EQ(0, memcmp(fast_packed.data(), literal_packed.data(), tri * sizeof(double))) << round;
        const size_t stored = pattern.size();
        // The stored values of the two matrices must also agree: after a scatter-add both have
        // changed, and after a gather both must remain as built.
        ASSERT_EQ(0, memcmp(mxGetPr(fast_matrix.get()), mxGetPr(literal_matrix.get()), stored * sizeof(double)))
            << round;
      }
    }
  }
}

TEST(FastSparseTransfers, VectorEntriesMatchTheLinearScan) {
  std::mt19937_64 rng(12);
  // Indices reach below 0 and past n - 1 = 59.
  std::uniform_int_distribution<int> any_index(-3, 64);
  const int n = 60, count = 50;
  for (int round = 0; round < 100; ++round) {
    // A sparse vector of two columns: only the first is used.
    const std::vector<mexhost::triplet> pattern = random_pattern(rng, n, 2);
    // Both vectors come from one pattern, so their stored values can be compared after a
    // scatter-add.
    owned fast_vector(mexhost::make_sparse(n, 2, pattern)), literal_vector(mexhost::make_sparse(n, 2, pattern));
    std::vector<int32_t> index(count);
    for (int32_t& x : index) x = any_index(rng);
    for (int mode : {TRANSFER_GATHER, TRANSFER_SCATTER_ADD}) {
      std::vector<double> fast_buffer(count), literal_buffer(count);
      // Buffers start at 0.5k - 3 (k = 0 gives -3, k = 6 gives 0).
      for (int k = 0; k < count; ++k) fast_buffer[k] = literal_buffer[k] = 0.5 * k - 3.0;
      transfer_sparse_vector_entries(mode, fast_vector.get(), fast_buffer.data(), index.data(), 2, count - 1);
      transfer_sparse_vector_entries_reference(mode, literal_vector.get(), literal_buffer.data(), index.data(), 2,
                                               count - 1);
      ASSERT_EQ(0, memcmp(fast_buffer.data(), literal_buffer.data(), count * sizeof(double))) << round;
      ASSERT_EQ(0, memcmp(mxGetPr(fast_vector.get()), mxGetPr(literal_vector.get()), pattern.size() * sizeof(double)))
          << round;
    }
  }
}

}  // namespace
