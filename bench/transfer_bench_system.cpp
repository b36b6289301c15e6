// The benchmark system of the transfer plug-ins (see transfer_bench_system.h).
#include "transfer_bench_system.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "grid_blocks.h"
#include "lent_work.h"
#include "orbital_evaluation.h"

namespace transfer_bench {

namespace {

using mexhost::owned;

// The supercell edge L in the_system is this times cells_per_edge: 10.26 × 2 = 20.52 bohr.
const double lattice_constant = 10.26;  // bohr: silicon's cubic lattice constant
const int cells_per_edge = 2;           // 2 x 2 x 2 conventional cells of 8 atoms
const int grid_points_per_edge = 68;    // spacing 20.52 / 68 = 0.302 bohr
// Blocks of 8^3 = 512 points; with 68 points per edge there are ceil(68 / 8) = 9 blocks per axis,
// the last holding only 4 points along it.
const int32_t block_edge = 8;
// Of the 9 × 9 × 9 blocks only the 81 in this layer get atom lists; every other list is empty and
// skipped.
const int processed_layer = 4;          // blocks with b3 = 4 are processed
// Each table holds floor(rcut / spacing) + 2 samples, so it reaches about one step past rcut,
// where the shape is zero.
const double table_spacing = 0.01;      // radial tables

struct radial {
  int l;
  double rcut, alpha;  // R(r) = exp(-alpha r^2) (1 - (r/rcut)^2)^3 inside rcut
};
// Two s, two p and one d function: 1 + 1 + 3 + 3 + 5 = 13, which orbitals_per_atom must match.
const radial radials[] = {{0, 7.0, 0.35}, {0, 6.5, 0.8}, {1, 7.0, 0.3}, {1, 6.5, 0.7}, {2, 6.0, 0.5}};
const int orbitals_per_atom = 13;
// Equals the largest rcut in radials; the image and block-list tests both use it, so an rcut
// raised above it would lose images that reach the grid.
const double largest_cutoff = 7.0;


// Euclidean distance from x to the nearest point of the box, zero inside; per axis only the
// overshoot past the nearer face counts, e.g. x = (-1, 5, 12) against [0, 10]^3 gives sqrt(1 + 0 +
// 4).
double distance_to_box(const std::array<double, 3>& x, const std::array<double, 3>& lo,
                       const std::array<double, 3>& hi) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) {
    double d = x[c] < lo[c] ? lo[c] - x[c] : (x[c] > hi[c] ? x[c] - hi[c] : 0.0);
    s += d * d;
  }
  return std::sqrt(s);
}

// Linear search over at most 27 shifts; returns the 0-based position, or -1 when s is absent,
// which the pair map turns into 0.
int shift_index(const std::vector<std::array<int, 3>>& shifts, const std::array<int, 3>& s) {
  for (size_t k = 0; k < shifts.size(); ++k)
    if (shifts[k] == s) return static_cast<int>(k);
  return -1;
}

// One species struct whose cell rows hold the value and derivative table of each radial function,
// with ell, rcut and dr as matching rows.
mxArray* make_species() {
  mxArray* st = mexhost::make_struct(1, {"normalizedRnl", "normalizedDRnl", "ell", "rcut", "dr"});
  std::vector<mxArray*> R, D;
  std::vector<int32_t> ell;
  std::vector<double> rcut, dr;
  for (const radial& f : radials) {
    std::vector<double> r_table, d_table;
    const int count = static_cast<int>(std::floor(f.rcut / table_spacing)) + 2;
    for (int k = 0; k < count; ++k) {
      const double r = k * table_spacing;
      // t is clamped to zero at and beyond rcut, so both tables end in zeros rather than the
      // polynomial's values past the cut-off.
      const double t = r < f.rcut ? 1.0 - (r / f.rcut) * (r / f.rcut) : 0.0;
      const double g = std::exp(-f.alpha * r * r);
      r_table.push_back(g * t * t * t);
      // The derivative of g t^3 is r g (-2 alpha t^3 - 6 t^2 / rcut^2); this entry omits the
      // factor r, so the table holds dR/dr divided by r.
      d_table.push_back(g * (-2.0 * f.alpha * t * t * t - 6.0 * t * t / (f.rcut * f.rcut)));
    }
    R.push_back(mexhost::make_column(r_table));
    D.push_back(mexhost::make_column(d_table));
    ell.push_back(f.l);
    rcut.push_back(f.rcut);
    dr.push_back(table_spacing);
  }
  mexhost::set_field(st, 0, "normalizedRnl", mexhost::make_cell_row(R));
  mexhost::set_field(st, 0, "normalizedDRnl", mexhost::make_cell_row(D));
  mexhost::set_field(st, 0, "ell", mexhost::make_int32_row(ell));
  mexhost::set_field(st, 0, "rcut", mexhost::make_row(rcut));
  mexhost::set_field(st, 0, "dr", mexhost::make_row(dr));
  return st;
}

// Rows and points of every processed block, from the orbital evaluation itself.
void measure_block_shapes(bench_system& s) {
  // F = 512 points per block; capacity 4096 bounds the rows one block may produce, and the value
  // matrix is sized capacity × F.
  const int32_t F = block_edge * block_edge * block_edge, capacity = 4096, w = 3;
  std::vector<double> coordinates(3 * F), scratch(static_cast<size_t>(F) * point_scratch_stride(w, 0));
  std::vector<int32_t> grid_indices(F), mask(static_cast<size_t>(capacity) * F), bi(capacity), ai(capacity),
      di(capacity);
  std::vector<double> values(static_cast<size_t>(capacity) * F);
  double* matrices[1] = {values.data()};
  load_grid_descriptor(s.grid_info.get(), block_edge);
  const int32_t basis_field = mxGetFieldNumber(s.atom_table.get(), "basisindex");
  for (size_t b = 0; b < mxGetNumberOfElements(s.block_lists.get()); ++b) {
    const mxArray* list = mxGetCell(s.block_lists.get(), b);
    if (mxIsEmpty(list)) continue;
    int32_t np = 0, norb = 0;
    block_grid_points(static_cast<int32_t>(b), &np, coordinates.data(), grid_indices.data());
    // Flags 0 asks for values alone, so one matrix suffices; only the row count norb is kept from
    // the result.
    evaluate_orbitals_on_block(s.atom_table.get(), s.species.get(), list, np, coordinates.data(), 0, basis_field,
                               &norb, matrices, mask.data(), bi.data(), ai.data(), di.data(), capacity, w,
                               scratch.data(), lent_work(orbital_evaluation_work_bytes(F, w, 0)));
    s.shapes.push_back({static_cast<int32_t>(b), norb, np});
    // Lower-triangle pair terms, norb(norb + 1) / 2 per point: norb = 100 and np = 512 give 5050 ×
    // 512 = 2,585,600.
    s.terms += 0.5 * norb * (norb + 1.0) * np;
    // A full norb × norb × np product at two flops per multiply-add: 100 rows and 512 points give
    // 10,240,000.
    s.dgemm_flops += 2.0 * norb * double(norb) * np;
  }
}

}  // namespace

// Built on the first call and cached in a function-local static; a positive N marks it built, so
// later calls return the same object.
const bench_system& the_system() {
  static bench_system s;
  if (s.N > 0) return s;
  s.L = lattice_constant * cells_per_edge;
  s.N = grid_points_per_edge;
  // h = 20.52 / 68 ≈ 0.302 bohr; grid points run from 0 to (N - 1)h, so the point at L is the
  // periodic image of 0.
  s.h = s.L / s.N;

  // Diamond: fcc lattice points plus the same shifted by a quarter of the body diagonal.
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  std::vector<std::array<double, 3>> atoms;
  for (int i = 0; i < cells_per_edge; ++i)
    for (int j = 0; j < cells_per_edge; ++j)
      for (int k = 0; k < cells_per_edge; ++k)
        for (int q = 0; q < 2; ++q)
          for (const auto& f : fcc)
            atoms.push_back({(i + f[0] + 0.25 * q) * lattice_constant + 0.05,
                             (j + f[1] + 0.25 * q) * lattice_constant + 0.05,
                             (k + f[2] + 0.25 * q) * lattice_constant + 0.05});
  // 2 × 2 × 2 cells × 2 sublattices × 4 fcc points = 64 atoms, and 64 × 13 = 832 basis functions.
  s.n_atoms = static_cast<int>(atoms.size());
  s.n_basis = s.n_atoms * orbitals_per_atom;

  // The zero shift goes first so that disp index 1 is the home cell; the 26 others follow, 27 in
  // all.
  s.shifts.push_back({0, 0, 0});
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k)
        if (i || j || k) s.shifts.push_back({i, j, k});
  s.n_disp = static_cast<int>(s.shifts.size());
  s.n_matrices = s.n_disp;

  // Pair map: the matrix of the relative shift (column image minus row image), none beyond.
  std::vector<int32_t> map(static_cast<size_t>(s.n_disp) * s.n_disp, 0);
  // Stored column-major at r + 27c; e.g. r = (1,0,0), c = (-1,0,0) gives rel (-2,0,0), which is
  // not listed, so the entry is 0.
  for (int r = 0; r < s.n_disp; ++r)
    for (int c = 0; c < s.n_disp; ++c) {
      std::array<int, 3> rel;
      for (int x = 0; x < 3; ++x) rel[x] = s.shifts[c][x] - s.shifts[r][x];
      map[r + s.n_disp * c] = shift_index(s.shifts, rel) + 1;  // 0 when not in {-1, 0, 1}^3
    }

  // Atom table: the images that reach the cell, atom by atom.
  const std::array<double, 3> cell_lo = {0, 0, 0}, cell_hi = {(s.N - 1) * s.h, (s.N - 1) * s.h, (s.N - 1) * s.h};
  struct image {
    std::array<double, 3> position;
    int32_t disp, atom;
  };
  std::vector<image> images;
  // Every atom is tried against all 27 shifts and kept only within largest_cutoff of the box from
  // grid point 0 to (N - 1)h.
  for (int a = 0; a < s.n_atoms; ++a)
    for (int d = 0; d < s.n_disp; ++d) {
      image im;
      for (int x = 0; x < 3; ++x) im.position[x] = atoms[a][x] + s.shifts[d][x] * s.L;
      im.disp = d + 1;
      im.atom = a + 1;
      if (distance_to_box(im.position, cell_lo, cell_hi) <= largest_cutoff) images.push_back(im);
    }
  s.atom_table = owned(mexhost::make_struct(images.size(), {"position", "neutralatomindex", "dispindex",
                                                             "atomindex", "basisindex",
                                                             "potentialbasisindex"}));
  for (size_t e = 0; e < images.size(); ++e) {
    const image& im = images[e];
    mexhost::set_field(s.atom_table.get(), e, "position",
                       mexhost::make_row({im.position[0], im.position[1], im.position[2]}));
    mexhost::set_field(s.atom_table.get(), e, "neutralatomindex", mexhost::make_int32_row({1}));
    mexhost::set_field(s.atom_table.get(), e, "dispindex", mexhost::make_int32_row({im.disp}));
    mexhost::set_field(s.atom_table.get(), e, "atomindex", mexhost::make_int32_row({im.atom}));
    // First basis function of the atom's 13, 1-based: atom 3 gives 1 + 13 × 2 = 27; every image of
    // one atom shares it.
    mexhost::set_field(s.atom_table.get(), e, "basisindex",
                       mexhost::make_int32_row({1 + orbitals_per_atom * (im.atom - 1)}));
    mexhost::set_field(s.atom_table.get(), e, "potentialbasisindex",
                       mexhost::make_int32_row({1 + orbitals_per_atom * (im.atom - 1)}));
  }

  // Block lists: the images whose largest cut-off reaches the block, for the processed layer.
  const int B = (s.N + block_edge - 1) / block_edge;
  std::vector<mxArray*> lists;
  for (int b3 = 0; b3 < B; ++b3)
    for (int b2 = 0; b2 < B; ++b2)
      for (int b1 = 0; b1 < B; ++b1) {
        std::vector<int32_t> list;
        if (b3 == processed_layer) {
          const int bk[3] = {b1, b2, b3};
          std::array<double, 3> lo, hi;
          for (int x = 0; x < 3; ++x) {
            lo[x] = bk[x] * block_edge * s.h;
            // The last block is clipped to the grid: bk = 8 gives min(72, 68) - 1 = 67, so its box
            // ends at 67h.
            hi[x] = (std::min((bk[x] + 1) * block_edge, s.N) - 1) * s.h;
          }
          for (size_t e = 0; e < images.size(); ++e)
            if (distance_to_box(images[e].position, lo, hi) <= largest_cutoff) list.push_back(int32_t(e + 1));
        }
        // Every block gets a row, empty outside the processed layer, so a cell's position equals
        // the block number b1 + 9 b2 + 81 b3.
        lists.push_back(mexhost::make_int32_row(list));
      }

  s.species = owned(make_species());
  s.grid_info = owned(mexhost::make_struct(1, {"position", "gridBasisVector1", "gridBasisVector2",
                                              "gridBasisVector3", "numberOfGrids1", "numberOfGrids2",
                                              "numberOfGrids3"}));
  mexhost::set_field(s.grid_info.get(), 0, "position", mexhost::make_row({0, 0, 0}));
  mexhost::set_field(s.grid_info.get(), 0, "gridBasisVector1", mexhost::make_row({s.h, 0, 0}));
  mexhost::set_field(s.grid_info.get(), 0, "gridBasisVector2", mexhost::make_row({0, s.h, 0}));
  mexhost::set_field(s.grid_info.get(), 0, "gridBasisVector3", mexhost::make_row({0, 0, s.h}));
  for (const char* f : {"numberOfGrids1", "numberOfGrids2", "numberOfGrids3"})
    mexhost::set_field(s.grid_info.get(), 0, f, mexhost::make_scalar(s.N));
  s.block_lists = owned(mexhost::make_cell_row(lists));
  s.edge = owned(mexhost::make_int32_row({block_edge}));
  s.pair_map = owned(mexhost::make_int32(map, s.n_disp, s.n_disp));
  s.filter = owned(mexhost::make_empty());
  // Runs last because it reads grid_info, atom_table, species and block_lists.
  measure_block_shapes(s);
  return s;
}

// A smooth potential on the grid.
std::vector<double> potential(const bench_system& s) {
  // Index (i3 N + i2) N + i1, i1 fastest; each term has a whole number of periods over N points,
  // so the field wraps smoothly across the cell faces.
  std::vector<double> v(static_cast<size_t>(s.N) * s.N * s.N);
  for (int i3 = 0; i3 < s.N; ++i3)
    for (int i2 = 0; i2 < s.N; ++i2)
      for (int i1 = 0; i1 < s.N; ++i1)
        v[(static_cast<size_t>(i3) * s.N + i2) * s.N + i1] =
            std::cos(2 * M_PI * i1 / s.N) * std::sin(2 * M_PI * (i2 + 0.3) / s.N) + 0.2 * std::cos(4 * M_PI * i3 / s.N);
  return v;
}

// Built once like the_system: re-evaluates the median block with offsets and gradients and keeps
// its seven matrices for kernel benchmarks.
const kernel_block& the_kernel_block() {
  static kernel_block k;
  if (k.norb > 0) return k;
  const bench_system& s = the_system();
  std::vector<block_shape> sorted = s.shapes;
  std::sort(sorted.begin(), sorted.end(), [](const block_shape& a, const block_shape& b) { return a.norb < b.norb; });
  // Median by row count, sorted[size / 2]; shapes must be non-empty or this index is out of range.
  const block_shape chosen = sorted[sorted.size() / 2];
  const int32_t F = block_edge * block_edge * block_edge, w = 3, capacity = chosen.norb;
  std::vector<double> coordinates(3 * F), scratch(static_cast<size_t>(F) * point_scratch_stride(w, 1));
  std::vector<int32_t> grid_indices(F), bi(capacity), ai(capacity), di(capacity);
  std::vector<double> buffers(7 * static_cast<size_t>(capacity) * F, 0.0);
  k.mask.assign(static_cast<size_t>(capacity) * F, 0);
  double* matrices[7];  // x, y, z offsets, value, d/dx, d/dy, d/dz
  for (int m = 0; m < 7; ++m) matrices[m] = buffers.data() + static_cast<size_t>(m) * capacity * F;
  load_grid_descriptor(s.grid_info.get(), block_edge);
  block_grid_points(chosen.block, &k.np, coordinates.data(), grid_indices.data());
  evaluate_orbitals_on_block(s.atom_table.get(), s.species.get(), mxGetCell(s.block_lists.get(), chosen.block), k.np,
                             coordinates.data(), EVAL_OFFSETS | EVAL_GRADIENTS,
                             mxGetFieldNumber(s.atom_table.get(), "basisindex"), &k.norb, matrices, k.mask.data(),
                             bi.data(), ai.data(), di.data(), capacity, w, scratch.data(),
                             lent_work(orbital_evaluation_work_bytes(F, w, EVAL_OFFSETS | EVAL_GRADIENTS)));
  // The matrices at row stride np, one after the other.
  const size_t m_size = static_cast<size_t>(k.norb) * k.np;
  k.offsets.resize(3 * m_size);
  k.rows.resize(4 * m_size);
  // Only the first norb × np entries of each buffer are copied; offsets take matrices 0 to 2, rows
  // take the value and three derivatives.
  for (int m = 0; m < 3; ++m) std::copy(matrices[m], matrices[m] + m_size, k.offsets.begin() + m * m_size);
  for (int m = 0; m < 4; ++m) std::copy(matrices[3 + m], matrices[3 + m] + m_size, k.rows.begin() + m * m_size);
  k.mask.resize(m_size);
  k.vals.resize(k.np);
  for (int p = 0; p < k.np; ++p) k.vals[p] = std::cos(0.1 * p);
  k.coef.resize(k.norb);
  for (int i = 0; i < k.norb; ++i) k.coef[i] = std::sin(0.3 * i + 0.1);
  // Packed triangle of norb(norb + 1) / 2 entries, e.g. 5050 for norb = 100.
  const size_t tri = static_cast<size_t>(k.norb) * (k.norb + 1) / 2;
  k.packed.resize(tri);
  for (size_t e = 0; e < tri; ++e) k.packed[e] = 0.01 * std::sin(0.7 * e);
  return k;
}

}  // namespace transfer_bench
