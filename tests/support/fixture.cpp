// Builder of the small periodic test system and its MATLAB arrays (see fixture.h).
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace fixture {

namespace {

// Each entry k holds the exact function value and R'(r)/r at r = k * dr, both taken from the
// formulas below, so the table and the closed form agree point for point. Example: rcut 2.23, dr
// 0.05 gives floor(44.6) + 2 = 46 entries (k = 0 .. 45). The last one, at r = 2.25, lies past rcut
// and is 0.
radial_function tabulate(int ell, double rcut, double dr, double scale, double alpha) {
  radial_function f;
  f.ell = ell;
  f.rcut = rcut;
  f.dr = dr;
  f.scale = scale;
  f.alpha = alpha;
  // The plug-ins read entries up to floor(r/dr) + 1 for r <= rcut: the shortest table allowed.
  int count = static_cast<int>(std::floor(rcut / dr)) + 2;
  for (int k = 0; k < count; ++k) {
    double r = k * dr;
    f.R.push_back(radial_value(f, r));
    f.D.push_back(radial_derivative_over_r(f, r));
  }
  return f;
}

// One species from (ell, rcut, dr, scale, alpha) rows, its list repeated `repeat` times.
species make_species(const std::vector<std::array<double, 5>>& rows, int repeat) {
  species sp;
  // The copies keep each row's ell, rcut and dr and change only scale and alpha. With repeat 4,
  // species 1's three rows give 12 radials; copy 3 of the l = 0 row has scale 0.7 and alpha 1.35.
  for (int q = 0; q < repeat; ++q)
    for (const std::array<double, 5>& row : rows)
      sp.radials.push_back(tabulate(static_cast<int>(row[0]), row[1], row[2], row[3] * (1.0 - 0.1 * q),
                                    row[4] * (1.0 + 0.15 * q)));
  return sp;
}

// Plain Euclidean distance with no wrap into the cell. Periodicity comes only from the separate
// image entries in the atom table.
double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

// Minimum over every point of block b, so an atom counts as reaching the block when it reaches any
// one of its points. It returns +infinity for a block with no points.
double min_distance_to_block(const system& s, const std::array<double, 3>& centre, int b) {
  double best = std::numeric_limits<double>::infinity();
  for (int g : block_points(s, b)) best = std::min(best, distance(centre, grid_point(s.g, g)));
  return best;
}

// Thin wrapper so that rows of doubles are built in one place.
mxArray* make_double_row(const std::vector<double>& v) { return mexhost::make_row(v); }

// Builds an n x 1 sparse column that stores row r when pattern_keeps(r, col_seed, seed) holds.
// Values are stored as given, so an explicit zero in `values` is still stored. Example: col_seed
// 0, seed 0 drops the rows where 7r is a multiple of 5, that is rows 0, 5, 10, ...
mxArray* sparse_column(const std::vector<double>& values, int col_seed, int seed) {
  std::vector<mexhost::triplet> entries;
  for (size_t r = 0; r < values.size(); ++r)
    if (pattern_keeps(static_cast<int>(r), col_seed, seed)) entries.push_back({r, 0, values[r]});
  return mexhost::make_sparse(values.size(), 1, entries);
}

}  // namespace

// t falls from 1 at r = 0 to 0 at r = rcut, and the t^3 factor makes the value and its first two
// derivatives vanish at the cut-off. The value is 0 at rcut and beyond.
double radial_value(const radial_function& f, double r) {
  if (r >= f.rcut) return 0.0;
  double t = 1.0 - (r / f.rcut) * (r / f.rcut);
  return f.scale * std::exp(-f.alpha * r * r) * t * t * t;
}

// d/dr of exp(-alpha r^2) t^3 is r * exp(-alpha r^2) * (-2 alpha t^3 - 6 t^2 / rcut^2). Dividing
// by r leaves this finite expression, also at r = 0. Example: scale 1, alpha 0.9, rcut 2.23 gives
// -1.8 - 6/4.97 ≈ -3.01 at r = 0.
double radial_derivative_over_r(const radial_function& f, double r) {
  if (r >= f.rcut) return 0.0;
  double t = 1.0 - (r / f.rcut) * (r / f.rcut);
  return f.scale * std::exp(-f.alpha * r * r) * (-2.0 * f.alpha * t * t * t - 6.0 * t * t / (f.rcut * f.rcut));
}

// Only radial_repeat differs from the defaults; grid, block edge, auxiliary basis and shifts stay
// as in options().
options overflow_options() {
  options o;
  o.radial_repeat = 4;
  return o;
}

// Example with the default grid: (6, 5, 4) maps to (-0.2 + 1.8 + 0.25 + 0.12, 0.1 + 1.4 + 0.16,
// 0.05 + 1.28) = (1.97, 1.66, 1.33).
std::array<double, 3> grid_point(const grid& g, int i1, int i2, int i3) {
  std::array<double, 3> p;
  for (int c = 0; c < 3; ++c) p[c] = g.origin[c] + i1 * g.step[0][c] + i2 * g.step[1][c] + i3 * g.step[2][c];
  return p;
}

// Inverts linear = (i3 * N2 + i2) * N1 + i1, with axis 1 fastest. Example for 10 x 9 x 7: index
// 456 gives i1 = 6, i2 = 45 % 9 = 0, i3 = 456 / 90 = 5.
std::array<double, 3> grid_point(const grid& g, int linear_index) {
  int i1 = linear_index % g.n[0];
  int i2 = (linear_index / g.n[0]) % g.n[1];
  int i3 = linear_index / (g.n[0] * g.n[1]);
  return grid_point(g, i1, i2, i3);
}

std::array<int, 3> blocks_per_axis(const system& s) {
  std::array<int, 3> B;
  // Ceiling division, so a partial last block still counts. Example: 10, 9, 7 points with E = 4
  // give 3, 3, 2 blocks.
  for (int k = 0; k < 3; ++k) B[k] = (s.g.n[k] + s.E - 1) / s.E;
  return B;
}

// Example: grid point (6, 5, 4) has linear index 416 and per-axis block coordinates (1, 1, 1), so
// its block is 1 + 3 * (1 + 3 * 1) = 13.
int block_of_point(const system& s, int linear_index) {
  std::array<int, 3> B = blocks_per_axis(s);
  int i1 = linear_index % s.g.n[0];
  int i2 = (linear_index / s.g.n[0]) % s.g.n[1];
  int i3 = linear_index / (s.g.n[0] * s.g.n[1]);
  return i1 / s.E + B[0] * (i2 / s.E + B[1] * (i3 / s.E));
}

// Splits b the same way block_of_point builds it, then clips the upper bounds at N_k so edge
// blocks are cut. Example: block 17 of the default grid has block coordinates (2, 2, 1), ranges
// [8, 10) x [8, 9) x [4, 7), and 6 points.
std::vector<int> block_points(const system& s, int b) {
  std::array<int, 3> B = blocks_per_axis(s);
  int bk[3] = {b % B[0], (b / B[0]) % B[1], b / (B[0] * B[1])};
  int lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = s.E * bk[k];
    hi[k] = std::min(lo[k] + s.E, s.g.n[k]);
  }
  std::vector<int> points;
  for (int i3 = lo[2]; i3 < hi[2]; ++i3)
    for (int i2 = lo[1]; i2 < hi[1]; ++i2)
      for (int i1 = lo[0]; i1 < hi[0]; ++i1) points.push_back((i3 * s.g.n[1] + i2) * s.g.n[0] + i1);
  return points;
}

// The same 0-based index selects the species in both tables. The auxiliary cut-off can dominate:
// default species 2 has orbital radius 1.97 but auxiliary radius 2.32, so 2.32 is returned.
double largest_cutoff(const system& s, int species_index) {
  double rc = 0.0;
  for (const radial_function& f : s.orbital_species[species_index].radials) rc = std::max(rc, f.rcut);
  if (!s.auxiliary_species.empty())
    for (const radial_function& f : s.auxiliary_species[species_index].radials) rc = std::max(rc, f.rcut);
  return rc;
}

// Example: species 1 (l = 0, 1, 2) has 1 + 3 + 5 = 9 orbitals, and species 2 (l = 0, 1) has 4.
int orbital_count(const species& sp) {
  int n = 0;
  for (const radial_function& f : sp.radials) n += 2 * f.ell + 1;
  return n;
}

// Each radial function is tested against its own rcut, not against the species' largest cut-off
// used for the block lists. A listed atom can therefore add no rows at all. Block-list entries and
// neutralatomindex are 1-based, hence the - 1.
int block_row_count(const system& s, int b, bool auxiliary) {
  const std::vector<species>& table = auxiliary ? s.auxiliary_species : s.orbital_species;
  int rows = 0;
  for (int32_t entry : s.block_lists[b]) {
    const atom_entry& a = s.atoms[entry - 1];
    double rmin = min_distance_to_block(s, a.position, b);
    for (const radial_function& f : table[a.neutralatomindex - 1].radials)
      if (rmin <= f.rcut) rows += 2 * f.ell + 1;
  }
  return rows;
}

// The std::set removes pairs found from several blocks or images and returns them sorted
// lexicographically by (species, radial). Only the orbital table is scanned.
std::vector<std::array<int, 2>> radials_reaching_blocks(const system& s) {
  std::set<std::array<int, 2>> reached;
  for (int b = 0; b < s.n_blocks(); ++b)
    for (int32_t entry : s.block_lists[b]) {
      const atom_entry& a = s.atoms[entry - 1];
      const double rmin = min_distance_to_block(s, a.position, b);
      const std::vector<radial_function>& radials = s.orbital_species[a.neutralatomindex - 1].radials;
      for (int i = 0; i < (int)radials.size(); ++i)
        if (rmin <= radials[i].rcut) reached.insert({a.neutralatomindex - 1, i});
    }
  return std::vector<std::array<int, 2>>(reached.begin(), reached.end());
}

// Returns 0 when the system has no blocks.
int largest_block_row_count(const system& s, bool auxiliary) {
  int most = 0;
  for (int b = 0; b < s.n_blocks(); ++b) most = std::max(most, block_row_count(s, b, auxiliary));
  return most;
}

system make_system(const options& opt) {
  system s;
  s.E = opt.E;
  s.g.origin = {-0.2, 0.1, 0.05};
  s.g.step[0] = {0.30, 0.00, 0.00};
  s.g.step[1] = {0.05, 0.28, 0.00};
  s.g.step[2] = {0.03, 0.04, 0.32};
  s.g.n = opt.n;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) s.lattice[k][c] = s.g.n[k] * s.g.step[k][c];
  s.shifts = opt.shifts;
  // Without explicit shifts there are five images per atom, so n_disp() is 5.
  if (s.shifts.empty()) s.shifts = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};

  // Rows: ell, rcut, dr, scale, alpha.
  std::vector<std::array<double, 5>> species1 = {
      {0, 2.23, 0.05, 1.0, 0.9}, {1, 2.61, 0.05, 0.8, 0.7}, {2, 2.02, 0.05, 0.6, 0.8}};
  std::vector<std::array<double, 5>> species2 = {{0, 1.97, 0.04, 1.2, 1.1}, {1, 1.81, 0.04, 0.9, 1.0}};
  // Appended before make_species, so every repeated copy also carries the l = 3 function.
  if (opt.with_l3) species2.push_back({3, 2.11, 0.04, 0.5, 0.9});
  // Only the orbital tables are repeated; the auxiliary tables below always use a single copy.
  s.orbital_species = {make_species(species1, opt.radial_repeat), make_species(species2, opt.radial_repeat)};
  if (opt.with_auxiliary) {
    std::vector<std::array<double, 5>> aux1 = {{0, 2.41, 0.06, 1.0, 0.6}, {1, 1.93, 0.06, 0.7, 0.9}};
    std::vector<std::array<double, 5>> aux2 = {{0, 2.13, 0.05, 1.1, 0.8}, {2, 2.32, 0.05, 0.5, 0.7}};
    s.auxiliary_species = {make_species(aux1, 1), make_species(aux2, 1)};
  }

  // Physical atoms: species and fractional coordinates in the cell; atom 2 on grid point
  // (6, 5, 4), whose fractional coordinates are (6/N1, 5/N2, 4/N3).
  const int atom_species[3] = {1, 2, 1};
  const double fractional[3][3] = {
      {0.20, 0.30, 0.40}, {6.0 / s.g.n[0], 5.0 / s.g.n[1], 4.0 / s.g.n[2]}, {0.45, 0.85, 0.15}};
  s.n_physical_atoms = 3;
  // Basis offsets from the last atom to the first.
  int first_basis[3], first_aux[3];
  int next_basis = 1, next_aux = 1;
  // Walking atoms backwards hands the lowest offsets to the last atom. Orbital counts (9, 4, 9)
  // give first_basis = (14, 10, 1) and n_basis = 22. Auxiliary counts (4, 6, 4) give first_aux =
  // (11, 5, 1) and n_auxiliary = 14. Without the auxiliary basis every first_aux is 1 and
  // n_auxiliary is 0.
  for (int a = s.n_physical_atoms - 1; a >= 0; --a) {
    first_basis[a] = next_basis;
    next_basis += orbital_count(s.orbital_species[atom_species[a] - 1]);
    first_aux[a] = next_aux;
    if (opt.with_auxiliary) next_aux += orbital_count(s.auxiliary_species[atom_species[a] - 1]);
  }
  s.n_basis = next_basis - 1;
  s.n_auxiliary = next_aux - 1;

  for (int a = 0; a < s.n_physical_atoms; ++a) {
    std::array<double, 3> home;
    // Atom 2 takes its position from grid_point itself, so it matches that grid point's
    // coordinates exactly as the plug-in side computes them.
    if (a == 1) {
      home = grid_point(s.g, 6, 5, 4);
    } else {
      for (int c = 0; c < 3; ++c)
        home[c] = s.g.origin[c] + fractional[a][0] * s.lattice[0][c] + fractional[a][1] * s.lattice[1][c] +
                  fractional[a][2] * s.lattice[2][c];
    }
    // Images are appended atom by atom, so entry number = a * n_disp + d + 1. Every image of an
    // atom shares its basisindex and potentialbasisindex and differs only in position and
    // dispindex.
    for (int d = 0; d < s.n_disp(); ++d) {
      atom_entry e;
      for (int c = 0; c < 3; ++c)
        e.position[c] = home[c] + s.shifts[d][0] * s.lattice[0][c] + s.shifts[d][1] * s.lattice[1][c] +
                        s.shifts[d][2] * s.lattice[2][c];
      e.neutralatomindex = atom_species[a];
      e.dispindex = d + 1;
      e.atomindex = a + 1;
      e.basisindex = first_basis[a];
      e.potentialbasisindex = first_aux[a];
      s.atoms.push_back(e);
    }
  }

  std::array<int, 3> B = blocks_per_axis(s);
  int nblocks = B[0] * B[1] * B[2];
  s.block_lists.assign(nblocks, {});
  // Entries are scanned in ascending order, so each list comes out sorted. The test uses the
  // largest cut-off over both bases.
  for (int b = 0; b < nblocks; ++b)
    for (size_t e = 0; e < s.atoms.size(); ++e)
      if (min_distance_to_block(s, s.atoms[e].position, b) <= largest_cutoff(s, s.atoms[e].neutralatomindex - 1))
        s.block_lists[b].push_back(static_cast<int32_t>(e + 1));
  return s;
}

// ---- MATLAB arrays ----

mxArray* make_species_table(const std::vector<species>& table) {
  // One struct element per species; each radial function's tables go into per-field cell rows as
  // column vectors, next to int32 ell and double rcut and dr rows.
  mxArray* st = mexhost::make_struct(table.size(), {"normalizedRnl", "normalizedDRnl", "ell", "rcut", "dr"});
  for (size_t k = 0; k < table.size(); ++k) {
    const std::vector<radial_function>& rad = table[k].radials;
    std::vector<mxArray*> R, D;
    std::vector<int32_t> ell;
    std::vector<double> rcut, dr;
    for (const radial_function& f : rad) {
      R.push_back(mexhost::make_column(f.R));
      D.push_back(mexhost::make_column(f.D));
      ell.push_back(f.ell);
      rcut.push_back(f.rcut);
      dr.push_back(f.dr);
    }
    mexhost::set_field(st, k, "normalizedRnl", mexhost::make_cell_row(R));
    mexhost::set_field(st, k, "normalizedDRnl", mexhost::make_cell_row(D));
    mexhost::set_field(st, k, "ell", mexhost::make_int32_row(ell));
    mexhost::set_field(st, k, "rcut", make_double_row(rcut));
    mexhost::set_field(st, k, "dr", make_double_row(dr));
  }
  return st;
}

// One struct element per atom-table entry, in table order, so block-list numbers index it directly
// (1-based). Each index is stored as a 1 x 1 int32.
mxArray* make_atom_table(const system& s) {
  mxArray* at = mexhost::make_struct(s.atoms.size(), {"position", "neutralatomindex", "dispindex", "atomindex",
                                                      "basisindex", "potentialbasisindex"});
  for (size_t k = 0; k < s.atoms.size(); ++k) {
    const atom_entry& a = s.atoms[k];
    mexhost::set_field(at, k, "position", make_double_row({a.position[0], a.position[1], a.position[2]}));
    mexhost::set_field(at, k, "neutralatomindex", mexhost::make_int32_row({a.neutralatomindex}));
    mexhost::set_field(at, k, "dispindex", mexhost::make_int32_row({a.dispindex}));
    mexhost::set_field(at, k, "atomindex", mexhost::make_int32_row({a.atomindex}));
    mexhost::set_field(at, k, "basisindex", mexhost::make_int32_row({a.basisindex}));
    mexhost::set_field(at, k, "potentialbasisindex", mexhost::make_int32_row({a.potentialbasisindex}));
  }
  return at;
}

// A single struct holding the origin, the three step vectors as rows and the point count of each
// axis.
mxArray* make_grid_info(const grid& g) {
  mxArray* gi = mexhost::make_struct(1, {"position", "gridBasisVector1", "gridBasisVector2", "gridBasisVector3",
                                         "numberOfGrids1", "numberOfGrids2", "numberOfGrids3"});
  mexhost::set_field(gi, 0, "position", make_double_row({g.origin[0], g.origin[1], g.origin[2]}));
  const char* steps[3] = {"gridBasisVector1", "gridBasisVector2", "gridBasisVector3"};
  const char* counts[3] = {"numberOfGrids1", "numberOfGrids2", "numberOfGrids3"};
  for (int k = 0; k < 3; ++k) {
    mexhost::set_field(gi, 0, steps[k], make_double_row({g.step[k][0], g.step[k][1], g.step[k][2]}));
    mexhost::set_field(gi, 0, counts[k], mexhost::make_scalar(g.n[k]));
  }
  return gi;
}

mxArray* make_block_lists(const system& s) {
  std::vector<mxArray*> cells;
  // One cell per block, in block order, holding that block's 1-based atom-table entries.
  for (const std::vector<int32_t>& list : s.block_lists) cells.push_back(mexhost::make_int32_row(list));
  return mexhost::make_cell_row(cells);
}

mxArray* make_block_edge(int32_t E) { return mexhost::make_int32_row({E}); }

mxArray* make_atom_filter(const std::vector<int32_t>& atoms) {
  // An empty filter goes out as mexhost's empty array, not as an empty int32 row.
  return atoms.empty() ? mexhost::make_empty() : mexhost::make_int32_row(atoms);
}

// ---- test numbers ----

std::vector<double> test_values(int n, double seed) {
  std::vector<double> v(n);
  // Example with seed 0: v[0] = 0, v[1] = sin(1.3) ≈ 0.964.
  for (int k = 0; k < n; ++k) v[k] = std::sin(1.3 * k + seed);
  return v;
}

// Evaluated at each point's Cartesian position and stored by linear index (axis 1 fastest).
std::vector<double> smooth_grid_function(const system& s, double seed) {
  std::vector<double> f(s.n_points());
  for (int g = 0; g < s.n_points(); ++g) {
    std::array<double, 3> p = grid_point(s.g, g);
    f[g] = std::sin(seed + 0.7 * p[0]) * std::cos(0.4 * p[1]) + 0.3 * std::cos(1.1 * p[2]);
  }
  return f;
}

// ---- containers ----

bool pattern_keeps(int row, int col, int seed) { return ((7 * row + 3 * col + seed) % 5 + 5) % 5 != 0; }

mxArray* make_vector_container(const std::vector<std::vector<double>>& per_disp) {
  std::vector<mxArray*> cells;
  for (const std::vector<double>& v : per_disp) cells.push_back(mexhost::make_column(v));
  return mexhost::make_cell_row(cells);
}

// Displacement d passes d as the pattern column, so each cell stores a different set of rows.
mxArray* make_sparse_vector_container(const std::vector<std::vector<double>>& per_disp, int seed) {
  std::vector<mxArray*> cells;
  for (size_t d = 0; d < per_disp.size(); ++d) cells.push_back(sparse_column(per_disp[d], static_cast<int>(d), seed));
  return mexhost::make_cell_row(cells);
}

std::vector<std::vector<double>> vector_values(int ndisp, int n, double seed) {
  std::vector<std::vector<double>> v;
  // Displacement d uses seed + 0.37 d, so the cells differ.
  for (int d = 0; d < ndisp; ++d) v.push_back(test_values(n, seed + 0.37 * d));
  return v;
}

std::vector<std::vector<double>> zero_vectors(int ndisp, int n) {
  return std::vector<std::vector<double>>(ndisp, std::vector<double>(n, 0.0));
}

int32_t pair_map::largest() const {
  int32_t m = 0;
  // Returns 0 for an empty map. For the full map it equals the number of matrices.
  for (int32_t v : data) m = std::max(m, v);
  return m;
}

// Numbering column by column makes each entry equal its own 1-based column-major position.
// Example: ndisp 5, entry (1, 2) = 1 + 1 + 10 = 12, and largest() = 25.
pair_map full_pair_map(int ndisp) {
  pair_map map;
  map.rows = map.cols = ndisp;
  map.data.resize(ndisp * ndisp);
  for (int c = 0; c < ndisp; ++c)
    for (int r = 0; r < ndisp; ++r) map.at(r, c) = 1 + r + ndisp * c;
  return map;
}

mxArray* make_pair_map(const pair_map& map) { return mexhost::make_int32(map.data, map.rows, map.cols); }

mxArray* make_matrix_container(const std::vector<std::vector<double>>& mats, int n) {
  std::vector<mxArray*> cells;
  for (const std::vector<double>& m : mats) cells.push_back(mexhost::make_double(m, n, n));
  return mexhost::make_cell_row(cells);
}

// Matrix k uses pattern seed seed + k, with u the row and v the column, the same choice
// sparse_pattern_of makes.
mxArray* make_sparse_matrix_container(const std::vector<std::vector<double>>& mats, int n, int seed) {
  std::vector<mxArray*> cells;
  for (size_t k = 0; k < mats.size(); ++k) {
    std::vector<mexhost::triplet> entries;
    for (int v = 0; v < n; ++v)
      for (int u = 0; u < n; ++u)
        if (pattern_keeps(u, v, seed + static_cast<int>(k)))
          entries.push_back({static_cast<size_t>(u), static_cast<size_t>(v), mats[k][u + n * v]});
    cells.push_back(mexhost::make_sparse(n, n, entries));
  }
  return mexhost::make_cell_row(cells);
}

std::vector<std::vector<double>> matrix_values(int nmat, int n, double seed) {
  std::vector<std::vector<double>> m;
  // Matrix k uses seed + 0.53 k.
  for (int k = 0; k < nmat; ++k) m.push_back(test_values(n * n, seed + 0.53 * k));
  return m;
}

std::vector<std::vector<double>> zero_matrices(int nmat, int n) {
  return std::vector<std::vector<double>>(nmat, std::vector<double>(n * n, 0.0));
}

// Zeroes the elements that make_sparse_matrix_container with the same seed leaves unstored. The
// result is what dense_values reads back from that container.
std::vector<std::vector<double>> sparse_pattern_of(const std::vector<std::vector<double>>& mats, int n, int seed) {
  std::vector<std::vector<double>> out = mats;
  for (size_t k = 0; k < out.size(); ++k)
    for (int v = 0; v < n; ++v)
      for (int u = 0; u < n; ++u)
        if (!pattern_keeps(u, v, seed + static_cast<int>(k))) out[k][u + n * v] = 0.0;
  return out;
}

// Uses the displacement index as the pattern column, matching make_sparse_vector_container.
std::vector<std::vector<double>> sparse_pattern_of_vectors(const std::vector<std::vector<double>>& per_disp,
                                                           int seed) {
  std::vector<std::vector<double>> out = per_disp;
  for (size_t d = 0; d < out.size(); ++d)
    for (size_t r = 0; r < out[d].size(); ++r)
      if (!pattern_keeps(static_cast<int>(r), static_cast<int>(d), seed)) out[d][r] = 0.0;
  return out;
}

mxArray* make_per_atom_vector(const std::vector<double>& values) { return mexhost::make_column(values); }

// A single column, so pattern column 0 applies; expected_after in the force helpers relies on the
// same choice.
mxArray* make_sparse_per_atom_vector(const std::vector<double>& values, int seed) {
  return sparse_column(values, 0, seed);
}

// Expands compressed columns: entries jc[c] .. jc[c+1] - 1 belong to column c with rows ir[q].
// Every element not stored stays 0, and the result is column-major (row + m * col).
std::vector<double> dense_values(const mxArray* a) {
  if (!mxIsSparse(a)) return mexhost::doubles_of(a);
  size_t m = mxGetM(a), n = mxGetN(a);
  std::vector<double> out(m * n, 0.0);
  const mwIndex* ir = mxGetIr(a);
  const mwIndex* jc = mxGetJc(a);
  const double* pr = mxGetPr(a);
  for (size_t c = 0; c < n; ++c)
    for (mwIndex q = jc[c]; q < jc[c + 1]; ++q) out[ir[q] + m * c] = pr[q];
  return out;
}

std::vector<std::vector<double>> container_values(const mxArray* cell) {
  std::vector<std::vector<double>> out;
  // One dense vector per cell element, in linear cell order.
  for (size_t k = 0; k < mxGetNumberOfElements(cell); ++k) out.push_back(dense_values(mxGetCell(cell, k)));
  return out;
}

}  // namespace fixture
