// Grid description and blocks.
#include "grid_blocks.h"

grid_descriptor current_grid;

const double point_count_margin = 1e-6;

// The margin is added before the cast truncates toward zero, so a count stored as 7.9999995 reads
// as 8.
static int32_t point_count(const mxArray* value) { return (int32_t)(mxGetScalar(value) + point_count_margin); }

void load_grid_descriptor(const mxArray* grid_info, int32_t E) {
  grid_descriptor& g = current_grid;
  g.origin = mxGetPr(mxGetField(grid_info, 0, "position"));
  g.step1 = mxGetPr(mxGetField(grid_info, 0, "gridBasisVector1"));
  g.step2 = mxGetPr(mxGetField(grid_info, 0, "gridBasisVector2"));
  g.step3 = mxGetPr(mxGetField(grid_info, 0, "gridBasisVector3"));
  g.N1 = point_count(mxGetField(grid_info, 0, "numberOfGrids1"));
  g.N2 = point_count(mxGetField(grid_info, 0, "numberOfGrids2"));
  g.N3 = point_count(mxGetField(grid_info, 0, "numberOfGrids3"));
  g.E = E;
  // B1 = ceil(N1 / E): N1 = 10 and E = 4 give 2 + 1 = 3 blocks, the last with 2 points. No count
  // is kept for axis 3, because a block number past it yields no points.
  g.B1 = g.N1 / E + (g.N1 % E != 0 ? 1 : 0);
  g.B2 = g.N2 / E + (g.N2 % E != 0 ? 1 : 0);
}

// Points of block (b1, b2, b3) in the order axis 3 outermost, axis 1 innermost.  Every coordinate
// is the block's start point plus successive additions of the step vectors, so that its rounding
// does not depend on how a caller would have multiplied.
void block_grid_points(int32_t b, int32_t* np_out, double* coordinates, int32_t* grid_indices) {
  const grid_descriptor& g = current_grid;
  const int32_t E = g.E;
  // The block number is split with axis 1 fastest: B1 = 3, B2 = 2 and b = 7 give b1 = 1, q = 2, b2
  // = 0, b3 = 1.
  const int32_t b1 = b % g.B1, q = b / g.B1;
  const int32_t b2 = q % g.B2, b3 = q / g.B2;
  const int32_t s1 = E * b1, s2 = E * b2, s3 = E * b3;
  // Ends are clipped at the axis length: s1 = 8, E = 4 and N1 = 10 give e1 = 10, L1 = 2.
  const int32_t e1 = s1 + E < g.N1 ? s1 + E : g.N1;
  const int32_t e2 = s2 + E < g.N2 ? s2 + E : g.N2;
  const int32_t e3 = s3 + E < g.N3 ? s3 + E : g.N3;
  const int32_t L1 = e1 - s1, L2 = e2 - s2, L3 = e3 - s3;
  *np_out = (L3 * L2) * L1;
  // For b3 past axis 3, s3 >= N3, so e3 = N3 and L3 <= 0. np_out is already set to that
  // non-positive count, and nothing is written.
  if (s3 >= e3) return;

  const double* o = g.origin;
  const double* a1 = g.step1;
  const double* a2 = g.step2;
  const double* a3 = g.step3;
  double plane[3];
  // The start point is o + s3*a3 + s2*a2 + s1*a1, summed in this fixed order.
  for (int c = 0; c < 3; ++c) plane[c] = ((a3[c] * (double)s3 + o[c]) + a2[c] * (double)s2) + a1[c] * (double)s1;

  int32_t j = 0;
  for (int32_t i3 = s3; i3 < e3; ++i3) {
    double row[3] = {plane[0], plane[1], plane[2]};
    // r = i3*N2 + i2 advances with i2, and index = r*N1 + i1 advances with i1. With N1 = 10 and N2
    // = 6, point (2, 3, 1) gets (6 + 3)*10 + 2 = 92.
    int32_t r = i3 * g.N2 + s2;
    for (int32_t i2 = s2; i2 < e2; ++i2) {
      double x = row[0], y = row[1], z = row[2];
      int32_t index = r * g.N1 + s1;
      for (int32_t i1 = s1; i1 < e1; ++i1) {
        coordinates[3 * j] = x;
        coordinates[3 * j + 1] = y;
        coordinates[3 * j + 2] = z;
        grid_indices[j] = index;
        ++j;
        // Stepping by addition keeps the rounding of each row independent of how many steps a
        // multiplication would take.
        x = x + a1[0];
        y = y + a1[1];
        z = z + a1[2];
        ++index;
      }
      row[0] = row[0] + a2[0];
      row[1] = row[1] + a2[1];
      row[2] = row[2] + a2[2];
      ++r;
    }
    plane[0] = plane[0] + a3[0];
    plane[1] = plane[1] + a3[1];
    plane[2] = plane[2] + a3[2];
  }
}

void gather_grid_values(int32_t count, double* const* grids, int32_t n, double* block_values,
                        const int32_t* grid_indices) {
  if (count <= 0 || n <= 0) return;
  for (int32_t k = 0; k < count; ++k) {
    const double* grid = grids[k];
    // Slab k starts at k*n. It is formed in 64 bits so that count*n may exceed the 32-bit range.
    double* dst = block_values + (int64_t)k * n;
    for (int32_t j = 0; j < n; ++j) dst[j] = grid[grid_indices[j]];
  }
}

void scatter_grid_values(int32_t count, double* const* grids, int32_t n, const double* block_values,
                         const int32_t* grid_indices) {
  if (count <= 0 || n <= 0) return;
  for (int32_t k = 0; k < count; ++k) {
    double* grid = grids[k];
    const double* src = block_values + (int64_t)k * n;
    // This is plain assignment, so a repeated index keeps the last j written.
    for (int32_t j = 0; j < n; ++j) grid[grid_indices[j]] = src[j];
  }
}

// Merge walk over two ascending lists; element 0 of both is read without a length check (the
// frame calls this only with two non-empty lists).
int32_t lists_are_disjoint(const mxArray* filter, const mxArray* list) {
  const int32_t* f = static_cast<const int32_t*>(mxGetData(filter));
  const int32_t* l = static_cast<const int32_t*>(mxGetData(list));
  const int64_t nf = (int64_t)mxGetNumberOfElements(filter);
  const int64_t nl = (int64_t)mxGetNumberOfElements(list);
  int64_t j = 0, i = 0;
  // Each walk advances whichever list holds the smaller value, and leaving either end means no
  // shared value remains. With f = {2, 5} and l = {3, 5}, 2 < 3 moves j to 1, 5 > 3 moves i to 1,
  // and 5 == 5 returns 0.
  for (;;) {
    if (f[j] == l[i]) return 0;
    while (f[j] > l[i]) {
      if (++i == nl) return 1;
    }
    while (f[j] < l[i]) {
      if (++j == nf) return 1;
    }
  }
}
