// The benchmark system of the transfer plug-ins and a representative block of it.
//
// System: a periodic cubic cell of 64 atoms of one species in the diamond arrangement, 2 x 2 x 2
// conventional cells of edge 10.26 bohr (silicon's lattice constant), so the cell edge is
// 20.52 bohr; 13 orbitals per atom from the radial functions s, s, p, p, d with cut-off radii of
// 6 to 7 bohr; a 68^3 grid (spacing 0.302 bohr) cut into blocks of E = 8; one spin channel.  The
// atom table holds every image, in the 27 cells around and including the home cell, whose
// cut-off reaches the cell; the pair map names one matrix per relative cell shift in {-1, 0, 1}^3
// (27 matrices per container; farther images never meet).  One layer of blocks (b3 = 4: 81 full
// blocks of 512 points with some 150 to 250 orbital rows each) is processed.  The auxiliary basis
// of potvec2orbmat is the orbital basis itself (potentialbasisindex = basisindex).
#ifndef BENCH_TRANSFER_BENCH_SYSTEM_H
#define BENCH_TRANSFER_BENCH_SYSTEM_H

#include <array>
#include <cstdint>
#include <vector>

#include "mexhost.h"

namespace transfer_bench {

struct block_shape {
  int32_t block, norb, np;
};

struct bench_system {
  double L = 0.0, h = 0.0;
  int N = 0, n_atoms = 0, n_basis = 0, n_disp = 0, n_matrices = 0;
  std::vector<std::array<int, 3>> shifts;  // shift of displacement index d + 1; (0,0,0) first
  mexhost::owned species, grid_info, block_lists, edge, atom_table, pair_map, filter;
  std::vector<block_shape> shapes;         // the processed blocks
  double terms = 0.0;                      // sum over processed blocks of norb(norb+1)/2 * np
  double dgemm_flops = 0.0;                // sum over processed blocks of 2 norb^2 np
};

// Built on first use.
const bench_system& the_system();

// A smooth potential on the whole grid (N^3 values, axis 1 fastest).
std::vector<double> potential(const bench_system& s);

// The processed block of median row count, evaluated with gradients and offsets: its row
// matrices at row stride np, its mask, grid values and a packed triangle.
struct kernel_block {
  int32_t norb = 0, np = 0;
  std::vector<double> offsets;  // x, y, z: 3 x norb x np
  std::vector<double> rows;     // value, d/dx, d/dy, d/dz: 4 x norb x np
  std::vector<int32_t> mask;    // norb x np
  std::vector<double> vals;     // np
  std::vector<double> coef;     // norb
  std::vector<double> packed;   // norb(norb+1)/2
  const double* value() const { return rows.data(); }
  const double* gradient(int c) const { return rows.data() + (size_t)(1 + c) * norb * np; }
  const double* offset(int c) const { return offsets.data() + (size_t)c * norb * np; }
};
const kernel_block& the_kernel_block();

}  // namespace transfer_bench

#endif
