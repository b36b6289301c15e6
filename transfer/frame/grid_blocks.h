// Grid description and blocks: the caller's grid read once per call into module-level state,
// the grid cut into cubic blocks of up to E x E x E points, block points and grid indices in a
// fixed order, gathers and scatters of grid values, and the atom-filter merge walk.
#ifndef TRANSFER_GRID_BLOCKS_H
#define TRANSFER_GRID_BLOCKS_H

#include <stdint.h>

#include "mex_seam.h"

// Module-level description of the grid of the current call.  load_grid_descriptor rewrites it
// before the first block of every call; its references point into the caller's structure.
struct grid_descriptor {
  const double* origin;
  const double* step1;
  const double* step2;
  const double* step3;
  int32_t N1, N2, N3;  // point counts per axis
  int32_t E;           // block edge
  int32_t B1, B2;      // blocks along axes 1 and 2: ceil(N_k / E)
};

extern grid_descriptor current_grid;

// Added to every point count before truncation, so that counts stored as 7.9999995 read as 8.
extern const double point_count_margin;

// Reads position, gridBasisVector1..3 and numberOfGrids1..3 (value + 1e-6, truncated) of element 0.
void load_grid_descriptor(const mxArray* grid_info, int32_t E);

// Points of block b: np (zero or negative for a block past the third axis), x/y/z of point j at
// 3j..3j+2, linear grid index (i3*N2 + i2)*N1 + i1 of point j.  Axis 1 fastest.  Coordinates are
// formed by repeated addition of the step vectors from the block's start point.
void block_grid_points(int32_t b, int32_t* np_out, double* coordinates, int32_t* grid_indices);

// block_values[k*n + j] = grids[k][grid_indices[j]] for k < count, j < n.
void gather_grid_values(int32_t count, double* const* grids, int32_t n, double* block_values,
                        const int32_t* grid_indices);

// grids[k][grid_indices[j]] = block_values[k*n + j] (assigns, does not add).
void scatter_grid_values(int32_t count, double* const* grids, int32_t n, const double* block_values,
                         const int32_t* grid_indices);

// 0 when the ascending int32 lists share a value, 1 otherwise (merge walk; both non-empty).
int32_t lists_are_disjoint(const mxArray* filter, const mxArray* list);

#endif
