// Pair-matrix containers: packed positions, the pair-map entries each pair of displacement runs
// uses, pairs without a matrix, absent sparse elements, the order of additions, and a naive
// per-entry transfer as an independent oracle on random batches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mexhost.h"
#include "pair_containers.h"

using mexhost::owned;

namespace {

const double garbage = -77.125;  // what a packed buffer holds before a gather

int packed_position(int i, int j) { return j * (j + 1) / 2 + i; }

// n x n matrix with element (u, v) = f(u, v): dense, or sparse storing the elements `stored`
// accepts (every element by default).
mxArray* square_matrix(bool sparse, int n, const std::function<double(int, int)>& f,
                       const std::function<bool(int, int)>& stored = nullptr) {
  if (!sparse) {
    std::vector<double> data(n * n);
    for (int v = 0; v < n; ++v)
      for (int u = 0; u < n; ++u) data[u + n * v] = f(u, v);
    return mexhost::make_double(data, n, n);
  }
  std::vector<mexhost::triplet> entries;
  for (int v = 0; v < n; ++v)
    for (int u = 0; u < n; ++u)
      if (!stored || stored(u, v)) entries.push_back({(size_t)u, (size_t)v, f(u, v)});
  return mexhost::make_sparse(n, n, entries);
}

// Pair map from its rows as written on paper (stored column by column).
mxArray* pair_map(const std::vector<std::vector<int32_t>>& rows) {
  const size_t r = rows.size(), c = rows[0].size();
  std::vector<int32_t> data(r * c);
  for (size_t i = 0; i < r; ++i)
    for (size_t j = 0; j < c; ++j) data[i + r * j] = rows[i][j];
  return mexhost::make_int32(data, r, c);
}

std::vector<const mxArray*> list_of(const std::vector<owned>& containers) {
  std::vector<const mxArray*> list;
  for (const owned& c : containers) list.push_back(c.get());
  return list;
}

bool bits_equal(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::string kind_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "sparse" : "dense";
}

class PairMatrices : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { mexhost::reset_tracking(); }
  void TearDown() override { EXPECT_TRUE(mexhost::violations().empty()); }
};

// One run of three rows: (0,0) -> 0, (0,1) -> 1, (1,1) -> 2, (0,2) -> 3, (1,2) -> 4, (2,2) -> 5.
// Only the run's diagonal pair-map entry is used; the others name cells that do not exist.
TEST_P(PairMatrices, PackedPositionsOfOneRun) {
  const bool sparse = GetParam();
  std::vector<owned> containers;
  containers.emplace_back(mexhost::make_cell_row(
      {square_matrix(sparse, 3, [](int u, int v) { return 10.0 * u + v + 1; })}));
  owned map(pair_map({{1, 99}, {99, 99}}));
  const int32_t basis[] = {0, 1, 2};
  const int32_t disp[] = {0, 0, 0};
  auto list = list_of(containers);

  std::vector<double> packed(6, garbage);
  transfer_pair_matrices(sparse, TRANSFER_GATHER, 1, list.data(), 3, packed.data(), basis, disp, map.get());
  EXPECT_EQ(packed, (std::vector<double>{1, 2, 12, 3, 13, 23}));

  owned zero(mexhost::make_cell_row({square_matrix(sparse, 3, [](int, int) { return 0.0; })}));
  const mxArray* zero_list[] = {zero.get()};
  packed = {1, 2, 3, 4, 5, 6};
  transfer_pair_matrices(sparse, TRANSFER_SCATTER_ADD, 1, zero_list, 3, packed.data(), basis, disp, map.get());
  EXPECT_EQ(mexhost::doubles_of(mxGetCell(zero.get(), 0)),
            (std::vector<double>{1, 0, 0, 2, 3, 0, 4, 5, 6}));
}

// Which matrix each packed entry reaches, for runs of displacement indices in several layouts.
// Container k, matrix m, element (u, v) holds 10000k + 1000m + 10u + v; pair-map entries of 9
// name no cell and must stay unused.
struct run_layout {
  const char* name;
  std::vector<int32_t> disp;
  std::vector<std::vector<int32_t>> map;
  std::vector<int> matrix_of_entry;  // 1-based matrix number, in packed order
};

const run_layout run_layouts[] = {
    // Rectangle (rows 0-1, row 2) through entry (0, 1); entry (1, 0) never read.
    {"zero_then_one", {0, 0, 1}, {{1, 2}, {9, 3}}, {1, 1, 1, 2, 2, 3}},
    // Rectangle through entry (1, 0); entry (0, 1) never read.
    {"one_then_zero", {1, 1, 0}, {{1, 9}, {2, 3}}, {3, 3, 3, 2, 2, 1}},
    // Runs 0 | 1 | 0 0: rectangles through (0, 1), (0, 0) and (1, 0); triangles through (0, 0),
    // (1, 1) and (0, 0).
    {"zero_one_zero", {0, 1, 0, 0}, {{1, 2}, {3, 4}}, {1, 2, 4, 1, 3, 1, 1, 3, 1, 1}},
};

TEST_P(PairMatrices, RunsReachTheirPairMapEntries) {
  const bool sparse = GetParam();
  for (const run_layout& layout : run_layouts) {
    SCOPED_TRACE(layout.name);
    const int norb = (int)layout.disp.size(), tri = norb * (norb + 1) / 2;
    const std::vector<int32_t> basis = {3, 1, 0, 2};  // distinct: every entry has its own element
    owned map(pair_map(layout.map));

    std::vector<owned> containers, zeros;
    for (int k = 0; k < 2; ++k) {
      std::vector<mxArray*> cells, zero_cells;
      for (int m = 1; m <= 4; ++m) {
        cells.push_back(square_matrix(sparse, 4, [=](int u, int v) { return 10000.0 * k + 1000.0 * m + 10 * u + v; }));
        zero_cells.push_back(square_matrix(sparse, 4, [](int, int) { return 0.0; }));
      }
      containers.emplace_back(mexhost::make_cell_row(cells));
      zeros.emplace_back(mexhost::make_cell_row(zero_cells));
    }
    auto list = list_of(containers);
    auto zero_list = list_of(zeros);

    std::vector<double> packed(2 * tri, garbage), expected(2 * tri);
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < norb; ++j)
        for (int i = 0; i <= j; ++i) {
          const int p = packed_position(i, j);
          expected[k * tri + p] = 10000.0 * k + 1000.0 * layout.matrix_of_entry[p] + 10 * basis[i] + basis[j];
        }
    transfer_pair_matrices(sparse, TRANSFER_GATHER, 2, list.data(), norb, packed.data(),
                           basis.data(), layout.disp.data(), map.get());
    EXPECT_EQ(packed, expected);

    // Scatter-add of entry numbers: each lands in its own matrix at (basis[i], basis[j]).
    for (int q = 0; q < 2 * tri; ++q) packed[q] = q + 1;
    transfer_pair_matrices(sparse, TRANSFER_SCATTER_ADD, 2, zero_list.data(), norb, packed.data(),
                           basis.data(), layout.disp.data(), map.get());
    for (int k = 0; k < 2; ++k)
      for (int m = 1; m <= 4; ++m) {
        std::vector<double> want(16, 0.0);
        for (int j = 0; j < norb; ++j)
          for (int i = 0; i <= j; ++i)
            if (layout.matrix_of_entry[packed_position(i, j)] == m)
              want[basis[i] + 4 * basis[j]] = k * tri + packed_position(i, j) + 1;
        EXPECT_EQ(mexhost::doubles_of(mxGetCell(zeros[k].get(), m - 1)), want) << "k " << k << " m " << m;
      }
  }
}

// A pair-map entry of 0 or below names no matrix: a gather writes 0.0 into the rectangle of
// every packed block, whatever was there; a scatter-add drops the rectangle.
TEST_P(PairMatrices, PairWithoutMatrix) {
  const bool sparse = GetParam();
  for (int32_t none : {0, -3}) {
    SCOPED_TRACE(none);
    owned map(pair_map({{1, none}, {9, 2}}));
    const int32_t basis[] = {0, 1, 2};
    const int32_t disp[] = {0, 0, 1};
    std::vector<owned> containers, zeros;
    for (int k = 0; k < 2; ++k) {
      containers.emplace_back(mexhost::make_cell_row(
          {square_matrix(sparse, 3, [=](int u, int v) { return 100.0 * k + 10 * u + v + 1; }),
           square_matrix(sparse, 3, [=](int u, int v) { return -(100.0 * k + 10 * u + v + 1); })}));
      zeros.emplace_back(mexhost::make_cell_row({square_matrix(sparse, 3, [](int, int) { return 0.0; }),
                                                 square_matrix(sparse, 3, [](int, int) { return 0.0; })}));
    }
    auto list = list_of(containers);
    auto zero_list = list_of(zeros);

    std::vector<double> packed(12, garbage);
    transfer_pair_matrices(sparse, TRANSFER_GATHER, 2, list.data(), 3, packed.data(), basis, disp, map.get());
    // (0,0) (0,1) (1,1) from matrix 1; (0,2) (1,2) no matrix; (2,2) from matrix 2.
    EXPECT_EQ(packed, (std::vector<double>{1, 2, 12, 0, 0, -23, 101, 102, 112, 0, 0, -123}));

    for (int q = 0; q < 12; ++q) packed[q] = q + 1;
    transfer_pair_matrices(sparse, TRANSFER_SCATTER_ADD, 2, zero_list.data(), 3, packed.data(), basis, disp, map.get());
    for (int k = 0; k < 2; ++k) {
      const double o = 6.0 * k;
      EXPECT_EQ(mexhost::doubles_of(mxGetCell(zeros[k].get(), 0)),
                (std::vector<double>{o + 1, 0, 0, o + 2, o + 3, 0, 0, 0, 0}));
      EXPECT_EQ(mexhost::doubles_of(mxGetCell(zeros[k].get(), 1)),
                (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, o + 6}));
    }
  }
}

// Row i is the batch-earlier row even when its basis index is the larger one: rows with basis
// 2 then 0 make entry (0, 1) reach element (2, 0), never (0, 2).
TEST_P(PairMatrices, BatchEarlierRowIsMatrixRow) {
  const bool sparse = GetParam();
  owned container(mexhost::make_cell_row({square_matrix(sparse, 3, [](int u, int v) { return 10.0 * u + v + 1; })}));
  owned zero(mexhost::make_cell_row({square_matrix(sparse, 3, [](int, int) { return 0.0; })}));
  owned map(pair_map({{1}}));
  const int32_t basis[] = {2, 0};
  const int32_t disp[] = {0, 0};
  const mxArray* list[] = {container.get()};
  const mxArray* zero_list[] = {zero.get()};

  std::vector<double> packed(3, garbage);
  transfer_pair_matrices(sparse, TRANSFER_GATHER, 1, list, 2, packed.data(), basis, disp, map.get());
  EXPECT_EQ(packed, (std::vector<double>{23, 21, 1}));

  packed = {1, 2, 3};
  transfer_pair_matrices(sparse, TRANSFER_SCATTER_ADD, 1, zero_list, 2, packed.data(), basis, disp, map.get());
  EXPECT_EQ(mexhost::doubles_of(mxGetCell(zero.get(), 0)), (std::vector<double>{3, 0, 2, 0, 0, 0, 0, 0, 1}));
}

// Order of additions into one element: runs 0 | 1 | 0 0 with basis u, u, v, v and the
// rectangles of the third run both mapped to matrix 1, so entries (0,2), (0,3), (1,2), (1,3) all
// reach element (u, v).  Earlier runs come one after the other, each column by column:
// ((1e16 + 1) - 1e16) + 0.25 = 0.25, where a column-by-column walk over the whole column would
// give ((1e16 - 1e16) + 1) + 0.25 = 1.25.
TEST_P(PairMatrices, AdditionsFollowRunThenColumnOrder) {
  const bool sparse = GetParam();
  owned zero(mexhost::make_cell_row({square_matrix(sparse, 2, [](int, int) { return 0.0; }),
                                     square_matrix(sparse, 2, [](int, int) { return 0.0; })}));
  owned map(pair_map({{1, 2}, {1, 2}}));
  const int32_t basis[] = {0, 0, 1, 1};
  const int32_t disp[] = {0, 1, 0, 0};
  const mxArray* list[] = {zero.get()};
  std::vector<double> packed(10, 0.0);
  packed[packed_position(0, 2)] = 1e16;
  packed[packed_position(0, 3)] = 1.0;
  packed[packed_position(1, 2)] = -1e16;
  packed[packed_position(1, 3)] = 0.25;
  transfer_pair_matrices(sparse, TRANSFER_SCATTER_ADD, 1, list, 4, packed.data(), basis, disp, map.get());
  EXPECT_EQ(mexhost::doubles_of(mxGetCell(zero.get(), 0))[0 + 2 * 1], 0.25);
}

INSTANTIATE_TEST_SUITE_P(DenseAndSparse, PairMatrices, ::testing::Values(false, true), kind_name);

// Sparse matrix storing column 0: rows 0, 2; column 1: nothing; column 2: rows 1, 2.  With
// basis 0, 1, 2 in one run, (0,1) and (1,1) fall in the empty column, (0,2) lies before the first
// stored row of its column: all absent.  (2,0) is stored but lies below the diagonal.
TEST(SparseMatrixBlock, AbsentElementsGatherZeroAndDropAdditions) {
  mexhost::reset_tracking();
  const std::vector<mexhost::triplet> pattern = {{0, 0, 1.0}, {2, 0, 3.0}, {1, 2, 6.0}, {2, 2, 9.0}};
  owned matrix(mexhost::make_sparse(3, 3, pattern));
  owned before(mxDuplicateArray(matrix.get()));
  const int32_t basis[] = {0, 1, 2};

  std::vector<double> packed(6, garbage);
  transfer_sparse_matrix_block(TRANSFER_GATHER, matrix.get(), packed.data(), basis, 0, 3, 0, 3, 1);
  EXPECT_EQ(packed, (std::vector<double>{1.0, 0.0, 0.0, 0.0, 6.0, 9.0}));
  EXPECT_TRUE(mexhost::arrays_identical(matrix.get(), before.get()));

  packed = {10, 20, 30, 40, 50, 60};
  transfer_sparse_matrix_block(TRANSFER_SCATTER_ADD, matrix.get(), packed.data(), basis, 0, 3, 0, 3, 1);
  owned expected(mexhost::make_sparse(3, 3, {{0, 0, 11.0}, {2, 0, 3.0}, {1, 2, 56.0}, {2, 2, 69.0}}));
  EXPECT_TRUE(mexhost::arrays_identical(matrix.get(), expected.get()));
  EXPECT_TRUE(mexhost::violations().empty());
}

// With the triangle flag, column j takes rows row_start..min(j, row_end - 1); a column left of
// row_start is empty.  Rows and columns 2..3: entries (2,2), (2,3), (3,3) only.
TEST(DenseMatrixBlock, TriangleStopsAtTheDiagonal) {
  owned matrix(square_matrix(false, 4, [](int u, int v) { return 10.0 * u + v + 1; }));
  const int32_t basis[] = {0, 1, 2, 3};
  std::vector<double> packed(10, garbage);
  transfer_dense_matrix_block(TRANSFER_GATHER, matrix.get(), packed.data(), basis, 2, 4, 0, 4, 1);
  std::vector<double> expected(10, garbage);
  expected[packed_position(2, 2)] = 23;
  expected[packed_position(2, 3)] = 24;
  expected[packed_position(3, 3)] = 34;
  EXPECT_EQ(packed, expected);
}

TEST(PairMatricesNoRows, NothingIsFetched) {
  mexhost::reset_tracking();
  owned empty(mexhost::make_cell_row({}));
  owned map(pair_map({{1}}));
  const mxArray* list[] = {empty.get()};
  const int32_t basis[] = {0};
  const int32_t disp[] = {0};
  double packed[1] = {garbage};
  for (int sparse = 0; sparse < 2; ++sparse)
    for (int mode : {TRANSFER_GATHER, TRANSFER_SCATTER_ADD})
      transfer_pair_matrices(sparse, mode, 1, list, 0, packed, basis, disp, map.get());
  EXPECT_EQ(packed[0], garbage);
  EXPECT_TRUE(mexhost::violations().empty());
}

// ---- naive oracle: every packed entry (i, j) mapped straight to its matrix element ----

// Stored position of element (u, v) of a sparse matrix, or -1 when it is not stored.
long sparse_position(const mxArray* a, int u, int v) {
  const mwIndex* ir = mxGetIr(a);
  const mwIndex* jc = mxGetJc(a);
  for (mwIndex q = jc[v]; q < jc[v + 1]; ++q)
    if (ir[q] == (mwIndex)u) return (long)q;
  return -1;
}

double* element_of(mxArray* a, bool sparse, int u, int v) {
  if (!sparse) return mxGetPr(a) + u + (long)mxGetM(a) * v;
  const long q = sparse_position(a, u, v);
  return q < 0 ? nullptr : mxGetPr(a) + q;
}

void naive_transfer(bool sparse, int mode, const std::vector<owned>& containers, int norb,
                    double* packed, const int32_t* basis, const int32_t* disp, const mxArray* map) {
  const int tri = norb * (norb + 1) / 2;
  const int rows = (int)mxGetM(map);
  const int32_t* entries = (const int32_t*)mxGetData(map);
  for (size_t k = 0; k < containers.size(); ++k)
    for (int j = 0; j < norb; ++j)
      for (int i = 0; i <= j; ++i) {
        double& p = packed[k * tri + packed_position(i, j)];
        const int m = entries[disp[i] + rows * disp[j]];
        double* e = m >= 1 ? element_of(mxGetCell(containers[k].get(), m - 1), sparse, basis[i], basis[j]) : nullptr;
        if (mode)
          p = e ? *e : 0.0;
        else if (e)
          *e += p;
      }
}

// Random batches: displacement runs of random lengths over up to three images (repeated
// images in separate runs), repeated basis indices, pair maps with missing off-diagonal pairs,
// two containers of three matrices, random sparse patterns.  Values are multiples of 1/8, so
// every sum is exact and the oracle's order of additions does not matter.  Dense matrices are
// also compared with sparse ones that store every element.
TEST(PairMatricesOracle, RandomBatchesMatchNaiveTransfer) {
  mexhost::reset_tracking();
  std::mt19937 rng(20240611);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = 5, nmat = 3, count = 2;

  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int nd = uniform(1, 3);
    std::vector<int32_t> disp, basis;
    const int target = uniform(0, 12);
    while ((int)disp.size() < target) {
      const int d = uniform(0, nd - 1), len = uniform(1, 4);
      for (int r = 0; r < len && (int)disp.size() < target; ++r) disp.push_back(d);
    }
    for (size_t r = 0; r < disp.size(); ++r) basis.push_back(uniform(0, n - 1));
    const int norb = (int)disp.size(), tri = norb * (norb + 1) / 2;
    if (norb == 0) disp.push_back(0), basis.push_back(0);  // valid pointers for the empty batch

    // nd + 1 rows and nd columns, so that a swapped stride would read the wrong entries.
    std::vector<int32_t> map_data((nd + 1) * nd);
    for (int c = 0; c < nd; ++c)
      for (int r = 0; r <= nd; ++r)
        map_data[r + (nd + 1) * c] = r == c ? uniform(1, nmat) : uniform(-1, nmat);
    owned map(mexhost::make_int32(map_data, nd + 1, nd));

    std::vector<std::vector<double>> values(count * nmat, std::vector<double>(n * n));
    std::vector<std::vector<char>> keep(count * nmat, std::vector<char>(n * n));
    for (auto& v : values)
      for (double& x : v) x = uniform(-64, 64) / 8.0;
    for (auto& s : keep)
      for (char& x : s) x = uniform(0, 9) < 6;
    auto build = [&](bool sparse, bool full) {
      std::vector<owned> containers;
      for (int k = 0; k < count; ++k) {
        std::vector<mxArray*> cells;
        for (int m = 0; m < nmat; ++m) {
          const auto& v = values[k * nmat + m];
          const auto& s = keep[k * nmat + m];
          cells.push_back(square_matrix(sparse, n, [&](int u, int w) { return v[u + n * w]; },
                                        [&](int u, int w) { return full || s[u + n * w]; }));
        }
        containers.emplace_back(mexhost::make_cell_row(cells));
      }
      return containers;
    };
    std::vector<double> contributions(count * tri);
    for (double& x : contributions) x = uniform(-64, 64) / 8.0;

    // Dense, and sparse with a random pattern.
    for (bool sparse : {false, true}) {
      SCOPED_TRACE(sparse ? "sparse" : "dense");
      std::vector<owned> mine = build(sparse, false), theirs = build(sparse, false);
      auto list = list_of(mine);

      std::vector<double> packed(count * tri, garbage), want(count * tri, garbage);
      transfer_pair_matrices(sparse, TRANSFER_GATHER, count, list.data(), norb, packed.data(),
                             basis.data(), disp.data(), map.get());
      naive_transfer(sparse, TRANSFER_GATHER, theirs, norb, want.data(), basis.data(), disp.data(), map.get());
      EXPECT_TRUE(bits_equal(packed, want));

      packed = contributions;
      want = contributions;
      transfer_pair_matrices(sparse, TRANSFER_SCATTER_ADD, count, list.data(), norb, packed.data(),
                             basis.data(), disp.data(), map.get());
      naive_transfer(sparse, TRANSFER_SCATTER_ADD, theirs, norb, want.data(), basis.data(), disp.data(), map.get());
      for (int k = 0; k < count; ++k) EXPECT_TRUE(mexhost::arrays_identical(mine[k].get(), theirs[k].get()));
    }

    // A sparse matrix storing every element gives what the dense one gives, bit for bit.
    std::vector<owned> dense = build(false, false), full = build(true, true);
    auto dense_list = list_of(dense), full_list = list_of(full);
    std::vector<double> from_dense(count * tri), from_sparse(count * tri);
    transfer_pair_matrices(0, TRANSFER_GATHER, count, dense_list.data(), norb, from_dense.data(),
                           basis.data(), disp.data(), map.get());
    transfer_pair_matrices(1, TRANSFER_GATHER, count, full_list.data(), norb, from_sparse.data(),
                           basis.data(), disp.data(), map.get());
    EXPECT_TRUE(bits_equal(from_dense, from_sparse));
    std::vector<double> add_dense = contributions, add_sparse = contributions;
    transfer_pair_matrices(0, TRANSFER_SCATTER_ADD, count, dense_list.data(), norb, add_dense.data(),
                           basis.data(), disp.data(), map.get());
    transfer_pair_matrices(1, TRANSFER_SCATTER_ADD, count, full_list.data(), norb, add_sparse.data(),
                           basis.data(), disp.data(), map.get());
    for (int k = 0; k < count; ++k)
      for (int m = 0; m < nmat; ++m)
        EXPECT_TRUE(bits_equal(mexhost::doubles_of(mxGetCell(dense[k].get(), m)),
                               mexhost::doubles_of(mxGetCell(full[k].get(), m))));
  }
  EXPECT_TRUE(mexhost::violations().empty());
}

}  // namespace
