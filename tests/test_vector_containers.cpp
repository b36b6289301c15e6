// Orbital vector containers: the walk over displacement runs, dense and sparse single-vector
// transfers, absent sparse elements and the order of additions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mexhost.h"
#include "vector_containers.h"

using mexhost::owned;

namespace {

// Element x of an n-element vector holding `values`, dense or as a sparse column storing every
// element (so that both kinds must give identical results).
mxArray* full_vector(bool sparse, const std::vector<double>& values) {
  if (!sparse) return mexhost::make_column(values);
  std::vector<mexhost::triplet> entries;
  for (size_t r = 0; r < values.size(); ++r) entries.push_back({r, 0, values[r]});
  return mexhost::make_sparse(values.size(), 1, entries);
}

const double garbage = 123.25;  // what a buffer holds before a gather

class OrbitalVectorRuns : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { mexhost::reset_tracking(); }
  void TearDown() override { EXPECT_TRUE(mexhost::violations().empty()); }
};

// Displacement list 1, 1, 0, 0, 1 makes three runs (rows 0-1, 2-3, 4); every row of every
// container must reach cell disp[i], element basis[i].
TEST_P(OrbitalVectorRuns, GatherReachesCellOfEachRowsDisplacement) {
  const bool sparse = GetParam();
  // Container k, cell d, element b holds 100k + 10d + b.
  std::vector<owned> containers;
  std::vector<const mxArray*> list;
  for (int k = 0; k < 2; ++k) {
    std::vector<mxArray*> cells;
    for (int d = 0; d < 2; ++d) {
      std::vector<double> v;
      for (int b = 0; b < 4; ++b) v.push_back(100.0 * k + 10.0 * d + b);
      cells.push_back(full_vector(sparse, v));
    }
    containers.emplace_back(mexhost::make_cell_row(cells));
    list.push_back(containers.back().get());
  }
  std::vector<owned> before;
  for (const owned& c : containers) before.emplace_back(mxDuplicateArray(c.get()));

  const int32_t basis[] = {3, 0, 2, 1, 3};
  const int32_t disp[] = {1, 1, 0, 0, 1};
  std::vector<double> buffer(10, garbage);
  transfer_orbital_vectors(sparse, TRANSFER_GATHER, 2, list.data(), 5, buffer.data(), basis, disp);

  const std::vector<double> expected = {13, 10, 2, 1, 13, 113, 110, 102, 101, 113};
  EXPECT_EQ(buffer, expected);
  for (size_t k = 0; k < containers.size(); ++k)
    EXPECT_TRUE(mexhost::arrays_identical(containers[k].get(), before[k].get()));
}

// Scatter-add: rows 0 and 4 (both displacement 1, basis 2) add into one element; the runs are
// taken in batch order, so row 0's value goes in first: (1e16 - 1e16) + 1 = 1, where the
// opposite order would round to (1e16 + 1) - 1e16 = 0.
TEST_P(OrbitalVectorRuns, ScatterAddTakesRunsInBatchOrder) {
  const bool sparse = GetParam();
  owned container(mexhost::make_cell_row(
      {full_vector(sparse, {0.5, 0.25, 0.0}), full_vector(sparse, {0.0, 0.0, 1e16})}));
  const mxArray* list[] = {container.get()};

  const int32_t basis[] = {2, 0, 1, 0, 2};
  const int32_t disp[] = {1, 1, 0, 0, 1};
  std::vector<double> buffer = {-1e16, 3.0, 4.0, 5.0, 1.0};
  transfer_orbital_vectors(sparse, TRANSFER_SCATTER_ADD, 1, list, 5, buffer.data(), basis, disp);

  EXPECT_EQ(mexhost::doubles_of(mxGetCell(container.get(), 0)), (std::vector<double>{5.5, 4.25, 0.0}));
  EXPECT_EQ(mexhost::doubles_of(mxGetCell(container.get(), 1)), (std::vector<double>{3.0, 0.0, 1.0}));
}

// Two rows with the same displacement and basis index (an atom listed twice): a gather gives
// both the same value, a scatter-add adds both, in row order.
TEST_P(OrbitalVectorRuns, DuplicateRowsShareOneElement) {
  const bool sparse = GetParam();
  owned container(mexhost::make_cell_row({full_vector(sparse, {7.0, 1e16})}));
  const mxArray* list[] = {container.get()};
  const int32_t basis[] = {1, 0, 1, 1};
  const int32_t disp[] = {0, 0, 0, 0};

  std::vector<double> buffer(4, garbage);
  transfer_orbital_vectors(sparse, TRANSFER_GATHER, 1, list, 4, buffer.data(), basis, disp);
  EXPECT_EQ(buffer, (std::vector<double>{1e16, 7.0, 1e16, 1e16}));

  // (1e16 - 1e16) + 1 + 0.5 in row order.
  buffer = {-1e16, 2.0, 1.0, 0.5};
  transfer_orbital_vectors(sparse, TRANSFER_SCATTER_ADD, 1, list, 4, buffer.data(), basis, disp);
  EXPECT_EQ(mexhost::doubles_of(mxGetCell(container.get(), 0)), (std::vector<double>{9.0, 1.5}));
}

INSTANTIATE_TEST_SUITE_P(DenseAndSparse, OrbitalVectorRuns, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("sparse") : std::string("dense");
                         });

// norb = 0 and count = 0 fetch no cell: a fetch from these empty containers would be recorded
// as a host violation, and the buffer stays as it was.
TEST(OrbitalVectors, NoRowsOrNoContainersTouchNothing) {
  mexhost::reset_tracking();
  owned empty(mexhost::make_cell_row({}));
  const mxArray* list[] = {empty.get()};
  const int32_t basis[] = {0};
  const int32_t disp[] = {0};
  double buffer[1] = {garbage};
  for (int sparse = 0; sparse < 2; ++sparse)
    for (int mode : {TRANSFER_GATHER, TRANSFER_SCATTER_ADD}) {
      transfer_orbital_vectors(sparse, mode, 1, list, 0, buffer, basis, disp);
      transfer_orbital_vectors(sparse, mode, 0, nullptr, 1, buffer, basis, disp);
    }
  EXPECT_EQ(buffer[0], garbage);
  EXPECT_TRUE(mexhost::violations().empty());
}

// A sparse vector of 6 rows storing rows 1, 3, 4.  Index 0 lies before the first stored row, 2
// between stored rows, 5 past the last one, -1 (widened to 2^64 - 1 unsigned) above all of them:
// all absent.
struct sparse_vector_fixture {
  owned vector{mexhost::make_sparse(6, 1, {{1, 0, 1.5}, {3, 0, 3.5}, {4, 0, 4.5}})};
  const std::vector<int32_t> index = {0, 1, 2, 3, 4, 5, -1, 3};
};

TEST(SparseVectorEntries, AbsentElementsGatherAsZero) {
  mexhost::reset_tracking();
  sparse_vector_fixture f;
  owned before(mxDuplicateArray(f.vector.get()));
  std::vector<double> buffer(8, garbage);
  transfer_sparse_vector_entries(TRANSFER_GATHER, f.vector.get(), buffer.data(), f.index.data(), 0, 8);
  EXPECT_EQ(buffer, (std::vector<double>{0.0, 1.5, 0.0, 3.5, 4.5, 0.0, 0.0, 3.5}));
  EXPECT_TRUE(mexhost::arrays_identical(f.vector.get(), before.get()));
  EXPECT_TRUE(mexhost::violations().empty());
}

TEST(SparseVectorEntries, ScatterAddDropsAbsentElementsAndKeepsPattern) {
  mexhost::reset_tracking();
  sparse_vector_fixture f;
  // The stored values change, nothing else: same rows, same column starts, no new entry.
  owned expected(mexhost::make_sparse(6, 1, {{1, 0, 1.5 + 20.0}, {3, 0, 3.5 + 40.0 + 800.0}, {4, 0, 4.5 + 50.0}}));
  std::vector<double> buffer = {10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 800.0};
  transfer_sparse_vector_entries(TRANSFER_SCATTER_ADD, f.vector.get(), buffer.data(), f.index.data(), 0, 8);
  EXPECT_TRUE(mexhost::arrays_identical(f.vector.get(), expected.get()));
  EXPECT_TRUE(mexhost::violations().empty());
}

// The single-vector routines address buffer and index list by the batch row itself: rows 2..4
// move buffer[2..4] through index[2..4]; the rows outside stay untouched.
TEST(SparseVectorEntries, RowRangeAddressesByBatchRow) {
  sparse_vector_fixture f;
  std::vector<double> buffer(8, garbage);
  transfer_sparse_vector_entries(TRANSFER_GATHER, f.vector.get(), buffer.data(), f.index.data(), 2, 5);
  EXPECT_EQ(buffer, (std::vector<double>{garbage, garbage, 0.0, 3.5, 4.5, garbage, garbage, garbage}));

  owned dense(mexhost::make_column({0.0, 1.0, 2.0, 3.0, 4.0, 5.0}));
  std::vector<double> rows(8, garbage);
  transfer_dense_vector_entries(TRANSFER_GATHER, dense.get(), rows.data(), f.index.data(), 2, 5);
  EXPECT_EQ(rows, (std::vector<double>{garbage, garbage, 2.0, 3.0, 4.0, garbage, garbage, garbage}));
}

// Only the first column is the vector.  Column 1 stores every row; none of it is ever read or
// written, so index 1 (stored only in column 1) is absent.
TEST(SparseVectorEntries, OnlyFirstColumnIsSeen) {
  mexhost::reset_tracking();
  owned matrix(mexhost::make_sparse(4, 2, {{0, 0, 1.0}, {2, 0, 3.0},
                                           {0, 1, 10.0}, {1, 1, 11.0}, {2, 1, 12.0}, {3, 1, 13.0}}));
  const int32_t index[] = {0, 1, 2, 3};
  std::vector<double> buffer(4, garbage);
  transfer_sparse_vector_entries(TRANSFER_GATHER, matrix.get(), buffer.data(), index, 0, 4);
  EXPECT_EQ(buffer, (std::vector<double>{1.0, 0.0, 3.0, 0.0}));

  buffer = {100.0, 200.0, 300.0, 400.0};
  transfer_sparse_vector_entries(TRANSFER_SCATTER_ADD, matrix.get(), buffer.data(), index, 0, 4);
  EXPECT_EQ(mexhost::doubles_of(matrix.get()), (std::vector<double>{101.0, 303.0, 10.0, 11.0, 12.0, 13.0}));

  // A 1 x 3 row vector exposes only its element (1, 1), reached by index 0.
  owned row(mexhost::make_sparse(1, 3, {{0, 0, 5.0}, {0, 1, 6.0}, {0, 2, 7.0}}));
  const int32_t row_index[] = {0, 1, 2};
  transfer_sparse_vector_entries(TRANSFER_GATHER, row.get(), buffer.data(), row_index, 0, 3);
  EXPECT_EQ(buffer, (std::vector<double>{5.0, 0.0, 0.0, 400.0}));
  EXPECT_TRUE(mexhost::violations().empty());
}

// A first column that stores nothing: every row gathers 0.0 and a scatter-add changes nothing.
TEST(SparseVectorEntries, EmptyFirstColumn) {
  mexhost::reset_tracking();
  owned matrix(mexhost::make_sparse(3, 2, {{0, 1, 8.0}, {2, 1, 9.0}}));
  owned before(mxDuplicateArray(matrix.get()));
  const int32_t index[] = {0, 1, 2};
  std::vector<double> buffer(3, garbage);
  transfer_sparse_vector_entries(TRANSFER_GATHER, matrix.get(), buffer.data(), index, 0, 3);
  EXPECT_EQ(buffer, (std::vector<double>(3, 0.0)));
  buffer = {1.0, 2.0, 3.0};
  transfer_sparse_vector_entries(TRANSFER_SCATTER_ADD, matrix.get(), buffer.data(), index, 0, 3);
  EXPECT_TRUE(mexhost::arrays_identical(matrix.get(), before.get()));
  EXPECT_TRUE(mexhost::violations().empty());
}

// Per-atom use: scatter-add of per-row sums through the atom index list, rows in order; a
// dense vector accumulates every row, elements no row addresses stay as they were.
TEST(DenseVectorEntries, PerAtomScatterAdd) {
  owned forces(mexhost::make_column({1.0, 2.0, 3.0}));
  const int32_t atom[] = {2, 0, 2, 2};
  std::vector<double> sums = {1e16, 0.25, -1e16, 1.0};
  transfer_dense_vector_entries(TRANSFER_SCATTER_ADD, forces.get(), sums.data(), atom, 0, 4);
  // ((3 + 1e16) - 1e16) + 1: 3 + 1e16 rounds to 1e16 + 4.
  EXPECT_EQ(mexhost::doubles_of(forces.get()), (std::vector<double>{1.25, 2.0, 5.0}));
}

}  // namespace
