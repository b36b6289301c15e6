// Grid description, block points, gathers and scatters, and the atom-filter walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "grid_blocks.h"
#include "mexhost.h"

using namespace mexhost;

namespace {

// Builds the 1×1 struct that load_grid_descriptor reads: the origin and three basis vectors as
// rows, and the three point counts as scalars. The counts are doubles so that a case can store a
// value just below an integer. The returned owned wrapper holds the struct.
owned grid_info(std::vector<double> origin, std::vector<double> a1, std::vector<double> a2,
                std::vector<double> a3, double n1, double n2, double n3) {
  owned g(make_struct(1, {"position", "gridBasisVector1", "gridBasisVector2", "gridBasisVector3",
                          "numberOfGrids1", "numberOfGrids2", "numberOfGrids3"}));
  set_field(g.get(), 0, "position", make_row(origin));
  set_field(g.get(), 0, "gridBasisVector1", make_row(a1));
  set_field(g.get(), 0, "gridBasisVector2", make_row(a2));
  set_field(g.get(), 0, "gridBasisVector3", make_row(a3));
  set_field(g.get(), 0, "numberOfGrids1", make_scalar(n1));
  set_field(g.get(), 0, "numberOfGrids2", make_scalar(n2));
  set_field(g.get(), 0, "numberOfGrids3", make_scalar(n3));
  return g;
}

// np is the point count that block_grid_points reports, xyz holds three coordinates per point, and
// index holds one linear grid index per point.
struct block_points {
  int32_t np = 0;
  std::vector<double> xyz;
  std::vector<int32_t> index;
};

block_points points_of(int32_t b, int32_t F) {
  block_points p;
  // Both buffers are prefilled with -7 so that a case can see which entries block_grid_points left
  // untouched. F must be at least the largest block's point count, E cubed.
  p.xyz.assign(3 * F, -7.0);
  p.index.assign(F, -7);
  block_grid_points(b, &p.np, p.xyz.data(), p.index.data());
  return p;
}

}  // namespace

TEST(GridDescriptor, PointCountsAreTruncatedAfterAddingTheMargin) {
  struct {
    double stored;
    int32_t expected;
  } cases[] = {{9.9999995, 10}, {9.999998, 9}, {10.0, 10}, {7.9999995, 8}, {7.999998, 7}};
  for (const auto& c : cases) {
    owned g = grid_info({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, c.stored, 3, 2);
    load_grid_descriptor(g.get(), 4);
    EXPECT_EQ(current_grid.N1, c.expected) << c.stored;
    EXPECT_EQ(current_grid.N2, 3);
    EXPECT_EQ(current_grid.N3, 2);
  }
}

// With block edge E = 4, 10 points need ceil(10/4) = 3 blocks along axis 1 and 7 points need 2.
TEST(GridDescriptor, BlocksPerAxisAreCeilings) {
  owned g = grid_info({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 7, 5);
  load_grid_descriptor(g.get(), 4);
  EXPECT_EQ(current_grid.B1, 3);
  EXPECT_EQ(current_grid.B2, 2);
  EXPECT_EQ(current_grid.E, 4);
}

// Blocks are numbered with axis 1 fastest (B1 = 3, B2 = 2). Block 2 is (2,0,0), starts at i1 = 8
// and holds 2×4×4 = 32 points. Block 5 is (2,1,0) and holds 2×3×4 = 24. Block 6 is (0,0,1), starts
// at i3 = 4 and holds 4×4×1 = 16.
TEST(BlockGridPoints, FullCutAndEmptyBlocksOfA10x7x5Grid) {
  owned g = grid_info({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 7, 5);
  load_grid_descriptor(g.get(), 4);
  struct {
    int32_t block, np;
    int32_t first_i1, first_i2, first_i3;
  } cases[] = {{0, 64, 0, 0, 0}, {2, 32, 8, 0, 0}, {5, 24, 8, 4, 0}, {6, 16, 0, 0, 4}};
  for (const auto& c : cases) {
    block_points p = points_of(c.block, 64);
    ASSERT_EQ(p.np, c.np) << "block " << c.block;
    EXPECT_EQ(p.xyz[0], c.first_i1);
    EXPECT_EQ(p.xyz[1], c.first_i2);
    EXPECT_EQ(p.xyz[2], c.first_i3);
    // With a zero origin and unit basis vectors the coordinates equal the grid indices, so index =
    // (i3*N2 + i2)*N1 + i1, with N2 = 7 and N1 = 10.
    EXPECT_EQ(p.index[0], (c.first_i3 * 7 + c.first_i2) * 10 + c.first_i1);
  }
  // Block 12 decomposes to i3 start 8, which is past N3 = 5. It yields no point, and np may be
  // zero or negative.
  block_points empty = points_of(12, 64);
  EXPECT_LE(empty.np, 0);
  EXPECT_EQ(empty.index[0], -7) << "a block past the third axis produces no point";
}

TEST(BlockGridPoints, PointOrderAndIndicesOfBlockZero) {
  owned g = grid_info({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 7, 5);
  load_grid_descriptor(g.get(), 4);
  block_points p = points_of(0, 64);
  // Points run i1 fastest inside the 4×4×4 block. The fifth point wraps to i2 = 1, so its index
  // jumps to 10, and point 16 opens the second i3 layer at index 7*10 = 70.
  const double expected_xyz[5][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}};
  const int32_t expected_index[5] = {0, 1, 2, 3, 10};
  for (int j = 0; j < 5; ++j) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.xyz[3 * j + c], expected_xyz[j][c]);
    EXPECT_EQ(p.index[j], expected_index[j]);
  }
  EXPECT_EQ(p.xyz[3 * 16 + 2], 1.0);
  EXPECT_EQ(p.index[16], 70);
  // Every index of the block agrees with (i3*N2 + i2)*N1 + i1 of its own coordinates.
  for (int j = 0; j < p.np; ++j)
    EXPECT_EQ(p.index[j], ((int)p.xyz[3 * j + 2] * 7 + (int)p.xyz[3 * j + 1]) * 10 + (int)p.xyz[3 * j]);
}

// Along axis 1 the eighth point is 0.1 plus seven successive additions of 0.1, which gives
// 0.7999999999999999. The next assertion shows this differs from 0.1 + 7*0.1, so a multiply-based
// rewrite would break the bit equality.
TEST(BlockGridPoints, CoordinatesAreFormedBySuccessiveAdditions) {
  owned g = grid_info({0.1, 0, 0}, {0.1, 0, 0}, {0, 0.2, 0}, {0, 0, 0.3}, 8, 8, 8);
  load_grid_descriptor(g.get(), 8);
  block_points p = points_of(0, 512);
  EXPECT_EQ(p.xyz[3 * 7], 0.7999999999999999);
  EXPECT_NE(p.xyz[3 * 7], 0.1 + 7 * 0.1);
}

// E = 3 on a 7×6×5 grid gives 3×2×2 blocks. The coordinates must equal, to the bit, the block
// start ((a3*s3 + o) + a2*s2) + a1*s1 followed by single-step additions along i3, then i2, then
// i1.
TEST(BlockGridPoints, NonOrthogonalStepsMatchRepeatedAdditionOracle) {
  const double o[3] = {-1.25, 0.5, 2.0};
  const double a[3][3] = {{0.31, 0.02, -0.05}, {0.11, 0.29, 0.03}, {-0.07, 0.13, 0.33}};
  owned g = grid_info({o[0], o[1], o[2]}, {a[0][0], a[0][1], a[0][2]}, {a[1][0], a[1][1], a[1][2]},
                      {a[2][0], a[2][1], a[2][2]}, 7, 6, 5);
  const int32_t E = 3;
  load_grid_descriptor(g.get(), E);
  const int B1 = 3, B2 = 2, B3 = 2;
  std::vector<int> seen(7 * 6 * 5, 0);
  for (int b = 0; b < B1 * B2 * B3; ++b) {
    block_points p = points_of(b, E * E * E);
    // Block number b splits into its per-axis block positions with axis 1 fastest, matching the
    // ordering of the earlier cases.
    const int s1 = E * (b % B1), s2 = E * ((b / B1) % B2), s3 = E * (b / B1 / B2);
    int j = 0;
    for (int i3 = s3; i3 < std::min(s3 + E, 5); ++i3)
      for (int i2 = s2; i2 < std::min(s2 + E, 6); ++i2)
        for (int i1 = s1; i1 < std::min(s1 + E, 7); ++i1, ++j) {
          for (int c = 0; c < 3; ++c) {
            double x = ((a[2][c] * s3 + o[c]) + a[1][c] * s2) + a[0][c] * s1;
            for (int k = s3; k < i3; ++k) x = x + a[2][c];
            for (int k = s2; k < i2; ++k) x = x + a[1][c];
            for (int k = s1; k < i1; ++k) x = x + a[0][c];
            EXPECT_EQ(p.xyz[3 * j + c], x);
          }
          EXPECT_EQ(p.index[j], (i3 * 6 + i2) * 7 + i1);
          seen[p.index[j]]++;
        }
    EXPECT_EQ(j, p.np);
  }
  // seen counts how many blocks yield each linear index, so a count of 1 everywhere proves the
  // blocks tile the grid with no gaps or overlaps.
  for (int v : seen) EXPECT_EQ(v, 1) << "every grid point lies in exactly one block";
}

// The gather lays the block out grid-major: block[g*count + j] = grids[g][idx[j]], so {5,0,3} come
// from g0 and {15,10,13} from g1. The scatter writes the same slots back by overwriting them. For
// example, fresh[0] = -1 lands in g0[5].
TEST(GridValues, GatherThenScatterLeavesGridsUnchangedAndScatterOverwrites) {
  std::vector<double> g0 = {0, 1, 2, 3, 4, 5}, g1 = {10, 11, 12, 13, 14, 15};
  double* grids[2] = {g0.data(), g1.data()};
  const int32_t idx[3] = {5, 0, 3};
  std::vector<double> block(6, -1.0);
  gather_grid_values(2, grids, 3, block.data(), idx);
  EXPECT_EQ(block, (std::vector<double>{5, 0, 3, 15, 10, 13}));
  scatter_grid_values(2, grids, 3, block.data(), idx);
  EXPECT_EQ(g0, (std::vector<double>{0, 1, 2, 3, 4, 5}));
  const double fresh[6] = {-1, -2, -3, -4, -5, -6};
  scatter_grid_values(2, grids, 3, fresh, idx);
  EXPECT_EQ(g0, (std::vector<double>{-2, 1, 2, -3, 4, -1}));
  EXPECT_EQ(g1, (std::vector<double>{-5, 11, 12, -6, 14, -4}));
  // A zero grid count or zero point count must be accepted without touching any buffer.
  scatter_grid_values(0, grids, 3, fresh, idx);  // nothing happens for count 0
  gather_grid_values(2, grids, 0, block.data(), idx);
}

// lists_are_disjoint returns 1 when no value occurs in both ascending lists and 0 otherwise. The
// cases cover a shared last element, a filter running past the list's end or before its start,
// equal single elements, and a match on the list's final element.
TEST(ListsAreDisjoint, MergeWalkCases) {
  struct {
    std::vector<int32_t> filter, list;
    int32_t expected;
  } cases[] = {{{3, 7, 9}, {1, 2, 9}, 0}, {{3, 7}, {4, 5, 6}, 1}, {{5}, {5}, 0}, {{2}, {1}, 1},
               {{1, 4}, {2, 3, 4}, 0}, {{8}, {1, 2, 3}, 1}, {{1}, {2, 3}, 1}};
  for (const auto& c : cases) {
    owned f(make_int32_row(c.filter)), l(make_int32_row(c.list));
    EXPECT_EQ(lists_are_disjoint(f.get(), l.get()), c.expected);
  }
}
