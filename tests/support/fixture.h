// A small periodic test system for the transfer plug-ins, described by plain C++ data, and the
// builders that turn it into the MATLAB arrays the plug-ins take.
//
// The default system (make_system()):
// - a non-orthogonal grid of 10 x 9 x 7 points, step vectors a1 = (0.30, 0, 0),
//   a2 = (0.05, 0.28, 0), a3 = (0.03, 0.04, 0.32), origin (-0.2, 0.1, 0.05), block edge E = 4
//   (3 x 3 x 2 = 18 blocks, the last ones cut);
// - the periodic cell spanned by L_k = N_k * a_k;
// - three physical atoms of two species (1, 2, 1); atom 2 sits on grid point (6, 5, 4);
// - five periodic images per atom: displacement index d + 1 holds the shift shifts[d] (in
//   lattice vectors): (0,0,0), (1,0,0), (-1,0,0), (0,1,0), (0,0,-1);
// - the atom table lists the images atom by atom (atom 1 with displacement indices 1..5, then
//   atom 2, ...), so the batch of a block holds several runs of one displacement index;
// - basis offsets are handed out from the last physical atom to the first, so that an earlier
//   atom can own larger basis indices;
// - species 1 has radial functions of l = 0, 1, 2, species 2 of l = 0, 1 (and l = 3 on request);
//   an auxiliary basis (l = 0, 1 and l = 0, 2) comes with `potentialbasisindex`;
// - block lists: for every block the ascending 1-based atom-table entries whose largest cut-off
//   radius (over the orbital basis and, when present, the auxiliary basis) reaches a point of
//   the block (minimum distance to the block's points <= rcut).
//
// Radial function of scale c, exponent alpha and cut-off rc:
//   R(r) = c * exp(-alpha r^2) * (1 - (r/rc)^2)^3 for r < rc, 0 beyond,
//   R'(r)/r = c * exp(-alpha r^2) * (-2 alpha (1 - s)^3 - 6 (1 - s)^2 / rc^2), s = (r/rc)^2,
// tabulated at r = k * dr for k = 0 .. floor(rc/dr) + 1 (exactly the minimum table length).
#ifndef TESTS_SUPPORT_FIXTURE_H
#define TESTS_SUPPORT_FIXTURE_H

#include <array>
#include <cstdint>
#include <vector>

#include "mexhost.h"

namespace fixture {

struct radial_function {
  int ell = 0;
  double rcut = 0.0;
  double dr = 0.0;
  double scale = 1.0;   // c of R(r)
  double alpha = 1.0;   // Gaussian exponent of R(r)
  std::vector<double> R;  // R(k dr)
  std::vector<double> D;  // R'(k dr) / (k dr), the limit at k = 0
};

struct species {
  std::vector<radial_function> radials;
};

struct atom_entry {
  std::array<double, 3> position{};
  int32_t neutralatomindex = 1;  // 1-based species
  int32_t dispindex = 1;         // 1-based displacement index
  int32_t atomindex = 1;         // 1-based physical atom
  int32_t basisindex = 1;        // 1-based first orbital
  int32_t potentialbasisindex = 1;  // 1-based first auxiliary function
};

struct grid {
  std::array<double, 3> origin{};
  std::array<std::array<double, 3>, 3> step{};  // step[k] = a_{k+1}
  std::array<int, 3> n{};                       // N1, N2, N3
};

struct system {
  grid g;
  int32_t E = 4;
  std::array<std::array<double, 3>, 3> lattice{};  // L_k = N_k a_k
  std::vector<std::array<int, 3>> shifts;          // shift of displacement index d + 1
  std::vector<species> orbital_species;
  std::vector<species> auxiliary_species;          // empty when not requested
  std::vector<atom_entry> atoms;                   // the atom table
  std::vector<std::vector<int32_t>> block_lists;   // per block, 1-based atom-table entries
  int n_physical_atoms = 0;
  int n_basis = 0;       // orbitals per cell image (row/column count of the pair matrices)
  int n_auxiliary = 0;   // auxiliary functions per cell image
  int n_disp() const { return static_cast<int>(shifts.size()); }
  int n_points() const { return g.n[0] * g.n[1] * g.n[2]; }
  int n_blocks() const { return static_cast<int>(block_lists.size()); }
};

struct options {
  std::array<int, 3> n = {10, 9, 7};  // grid points per axis
  int32_t E = 4;
  bool with_auxiliary = true;  // auxiliary species table and potentialbasisindex
  bool with_l3 = false;        // species 2 gets a third radial function of l = 3
  // Every species repeats its radial function list this many times (copy q has its exponent
  // times 1 + 0.15 q and its scale times 1 - 0.1 q): the knob for blocks of more than 256 rows.
  int radial_repeat = 1;
  // Displacement shifts in lattice vectors; empty means the default five.
  std::vector<std::array<int, 3>> shifts;
};

// The default system, or one shaped by the options.
system make_system(const options& opt = options());
// A system some of whose blocks need more than 256 orbital rows (radial_repeat = 4: blocks 3,
// 4 and 7 need 276, 260 and 268 rows, block 6 exactly 256, the others fewer; with
// radial_repeat = 8 the largest block needs 552 rows, two growths).
options overflow_options();

// Exact radial function and R'(r)/r of a table's parameters (the tables hold these at k dr).
double radial_value(const radial_function& f, double r);
double radial_derivative_over_r(const radial_function& f, double r);

// Grid point (i1, i2, i3) as o + i1 a1 + i2 a2 + i3 a3, and the point of linear index g.
std::array<double, 3> grid_point(const grid& g, int i1, int i2, int i3);
std::array<double, 3> grid_point(const grid& g, int linear_index);
// Block index of the point of linear index g (b = b1 + B1 (b2 + B2 b3)), and the number of
// blocks per axis ceil(N_k / E).
int block_of_point(const system& s, int linear_index);
std::array<int, 3> blocks_per_axis(const system& s);
// Linear indices of the points of block b, in the plug-ins' order (axis 1 fastest).
std::vector<int> block_points(const system& s, int b);
// Largest cut-off radius of a species (over the orbital and, if present, auxiliary radials).
double largest_cutoff(const system& s, int species_index);
// Orbitals of one species (sum of 2l + 1), of the orbital or the auxiliary table.
int orbital_count(const species& sp);
// Rows the orbital (or auxiliary) evaluation of block b produces with the system's block list:
// per listed atom and radial function, 2l + 1 rows when some point of the block lies within rcut.
int block_row_count(const system& s, int b, bool auxiliary = false);
int largest_block_row_count(const system& s, bool auxiliary = false);
// The radial functions of the orbital table, as (species, radial function) 0-based, that reach
// a point of some block that lists an atom of that species, each once, in ascending order.
std::vector<std::array<int, 2>> radials_reaching_blocks(const system& s);

// ---- MATLAB arrays of the system (owned by the caller) ----
mxArray* make_species_table(const std::vector<species>& table);
mxArray* make_atom_table(const system& s);   // includes potentialbasisindex
mxArray* make_grid_info(const grid& g);
mxArray* make_block_lists(const system& s);  // cell 1 x nblocks of int32 1 x n rows
mxArray* make_block_edge(int32_t E);          // int32 scalar
mxArray* make_atom_filter(const std::vector<int32_t>& atoms);  // empty list: 0 x 0 double

// ---- deterministic test numbers (the Octave twin uses the same formula) ----
// values[k] = sin(1.3 k + seed) for k = 0 .. n - 1.
std::vector<double> test_values(int n, double seed);
// A smooth grid function: sin(seed + 0.7 x) cos(0.4 y) + 0.3 cos(1.1 z), x, y, z the point.
std::vector<double> smooth_grid_function(const system& s, double seed);

// ---- containers ----
// Sparse patterns: element (row, col) is stored unless (7 row + 3 col + seed) mod 5 == 0.
bool pattern_keeps(int row, int col, int seed);

// Vector container: cell 1 x ndisp, cell d a column vector of length n (dense), or an n x 1
// sparse column storing the rows that pattern_keeps(row, d, seed) accepts, with the values of
// per_disp[d] there (explicit zeros kept).
mxArray* make_vector_container(const std::vector<std::vector<double>>& per_disp);
mxArray* make_sparse_vector_container(const std::vector<std::vector<double>>& per_disp, int seed);
// Values for every (disp, basis) element from test_values, seeded per displacement index.
std::vector<std::vector<double>> vector_values(int ndisp, int n, double seed);
std::vector<std::vector<double>> zero_vectors(int ndisp, int n);

// Pair map: R x R int32 (column-major), entry (r, c) the 1-based matrix number, 0 for none.
struct pair_map {
  int rows = 0, cols = 0;
  std::vector<int32_t> data;  // entry (r, c) at r + rows c
  int32_t at(int r, int c) const { return data[r + rows * c]; }
  int32_t& at(int r, int c) { return data[r + rows * c]; }
  int32_t largest() const;    // the number of matrices a container needs
};
// Every pair of displacement indices its own matrix: entry (r, c) = 1 + r + ndisp c.
pair_map full_pair_map(int ndisp);
mxArray* make_pair_map(const pair_map& map);

// Matrix container: cell 1 x nmat of n x n matrices (column-major values, element (u, v) at
// u + n v); dense, or sparse storing the elements that pattern_keeps(u, v, seed + m) accepts for
// matrix m (0-based), with their values (explicit zeros kept).
mxArray* make_matrix_container(const std::vector<std::vector<double>>& mats, int n);
mxArray* make_sparse_matrix_container(const std::vector<std::vector<double>>& mats, int n, int seed);
std::vector<std::vector<double>> matrix_values(int nmat, int n, double seed);
std::vector<std::vector<double>> zero_matrices(int nmat, int n);
// The values a sparse container built with the seed holds, as dense matrices (0 elsewhere).
std::vector<std::vector<double>> sparse_pattern_of(const std::vector<std::vector<double>>& mats, int n, int seed);
std::vector<std::vector<double>> sparse_pattern_of_vectors(const std::vector<std::vector<double>>& per_disp, int seed);

// Per-atom vector: n elements (dense column) or an n x 1 sparse column with pattern seed.
mxArray* make_per_atom_vector(const std::vector<double>& values);
mxArray* make_sparse_per_atom_vector(const std::vector<double>& values, int seed);

// Reads back a container / vector as dense values (sparse: unstored elements are 0).
std::vector<double> dense_values(const mxArray* a);
std::vector<std::vector<double>> container_values(const mxArray* cell);

}  // namespace fixture

#endif
