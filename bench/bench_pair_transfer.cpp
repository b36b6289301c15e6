// Benchmarks of the orbital-pair transfers grid2orbmat and orbmat2grid on a realistic system, of
// their pair kernels on one representative block, and of a single-thread BLAS dgemm on the same
// block shapes as the machine's yardstick.
//
// System: a periodic cubic cell of 64 atoms of one species in the diamond arrangement, 2 x 2 x 2
// conventional cells of edge 10.26 bohr (silicon's lattice constant), so the cell edge is
// 20.52 bohr; 13 orbitals per atom from the radial functions s, s, p, p, d with cut-off radii of
// 6 to 7 bohr; a 68^3 grid (spacing 0.302 bohr) cut into blocks of E = 8; one spin channel.  The
// atom table holds every image, in the 27 cells around and including the home cell, whose
// cut-off reaches the cell; the pair map names one matrix per relative cell shift in
// {-1, 0, 1}^3 (27 dense 832 x 832 matrices per container; farther images never meet).
// One layer of blocks (b3 = 4: 81 full blocks of 512 points with some 150 to 250 orbital rows
// each) is processed, to keep one call in seconds; the rates do not depend on how many such
// blocks are processed.
//
// Flops: 2 per pair-kernel term (i <= j, p), masked terms included, times the requested
// components; dgemm: 2 norb^2 np per block shape (C = X^T Y, X and Y np x norb).  Counters:
// GFLOP/s of the benchmark, GFLOP/s of dgemm on the same shapes, and their ratio.
//
// Run: build with -DMEXHOST_BUILD_BENCH=ON, then build-dir/bench/bench_pair_transfer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "grid_blocks.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "pair_kernels.h"

extern "C" {
void openblas_set_num_threads(int threads);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
}

namespace {

using mexhost::owned;
using clock_type = std::chrono::steady_clock;

// ---- the system ----
const double lattice_constant = 10.26;  // bohr: silicon's cubic lattice constant
const int cells_per_edge = 2;           // 2 x 2 x 2 conventional cells of 8 atoms
const int grid_points_per_edge = 68;    // spacing 20.52 / 68 = 0.302 bohr
const int32_t block_edge = 8;
const int processed_layer = 4;          // blocks with b3 = 4 are processed
const double table_spacing = 0.01;      // radial tables

struct radial {
  int l;
  double rcut, alpha;  // R(r) = exp(-alpha r^2) (1 - (r/rcut)^2)^3 inside rcut
};
const radial radials[] = {{0, 7.0, 0.35}, {0, 6.5, 0.8}, {1, 7.0, 0.3}, {1, 6.5, 0.7}, {2, 6.0, 0.5}};
const int orbitals_per_atom = 13;
const double largest_cutoff = 7.0;

struct block_shape {
  int32_t block, norb, np;
};

struct pair_system {
  double L = 0.0, h = 0.0;
  int N = 0, n_atoms = 0, n_basis = 0, n_disp = 0, n_matrices = 0;
  std::vector<std::array<int, 3>> shifts;  // shift of displacement index d + 1; (0,0,0) first
  owned species, grid_info, block_lists, edge, atom_table, pair_map, filter;
  std::vector<block_shape> shapes;         // the processed blocks
  double terms = 0.0;                      // sum over processed blocks of norb(norb+1)/2 * np
  double dgemm_flops = 0.0;                // sum over processed blocks of 2 norb^2 np
};

double distance_to_box(const std::array<double, 3>& x, const std::array<double, 3>& lo,
                       const std::array<double, 3>& hi) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) {
    double d = x[c] < lo[c] ? lo[c] - x[c] : (x[c] > hi[c] ? x[c] - hi[c] : 0.0);
    s += d * d;
  }
  return std::sqrt(s);
}

int shift_index(const std::vector<std::array<int, 3>>& shifts, const std::array<int, 3>& s) {
  for (size_t k = 0; k < shifts.size(); ++k)
    if (shifts[k] == s) return static_cast<int>(k);
  return -1;
}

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
      const double t = r < f.rcut ? 1.0 - (r / f.rcut) * (r / f.rcut) : 0.0;
      const double g = std::exp(-f.alpha * r * r);
      r_table.push_back(g * t * t * t);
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
void measure_block_shapes(pair_system& s) {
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
    evaluate_orbitals_on_block(s.atom_table.get(), s.species.get(), list, np, coordinates.data(), 0, basis_field,
                               &norb, matrices, mask.data(), bi.data(), ai.data(), di.data(), capacity, w,
                               scratch.data());
    s.shapes.push_back({static_cast<int32_t>(b), norb, np});
    s.terms += 0.5 * norb * (norb + 1.0) * np;
    s.dgemm_flops += 2.0 * norb * double(norb) * np;
  }
}

const pair_system& the_system() {
  static pair_system s;
  if (s.N > 0) return s;
  s.L = lattice_constant * cells_per_edge;
  s.N = grid_points_per_edge;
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
  s.n_atoms = static_cast<int>(atoms.size());
  s.n_basis = s.n_atoms * orbitals_per_atom;

  s.shifts.push_back({0, 0, 0});
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k)
        if (i || j || k) s.shifts.push_back({i, j, k});
  s.n_disp = static_cast<int>(s.shifts.size());
  s.n_matrices = s.n_disp;

  // Pair map: the matrix of the relative shift (column image minus row image), none beyond.
  std::vector<int32_t> map(static_cast<size_t>(s.n_disp) * s.n_disp, 0);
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
  for (int a = 0; a < s.n_atoms; ++a)
    for (int d = 0; d < s.n_disp; ++d) {
      image im;
      for (int x = 0; x < 3; ++x) im.position[x] = atoms[a][x] + s.shifts[d][x] * s.L;
      im.disp = d + 1;
      im.atom = a + 1;
      if (distance_to_box(im.position, cell_lo, cell_hi) <= largest_cutoff) images.push_back(im);
    }
  s.atom_table = owned(mexhost::make_struct(images.size(), {"position", "neutralatomindex", "dispindex",
                                                             "atomindex", "basisindex"}));
  for (size_t e = 0; e < images.size(); ++e) {
    const image& im = images[e];
    mexhost::set_field(s.atom_table.get(), e, "position",
                       mexhost::make_row({im.position[0], im.position[1], im.position[2]}));
    mexhost::set_field(s.atom_table.get(), e, "neutralatomindex", mexhost::make_int32_row({1}));
    mexhost::set_field(s.atom_table.get(), e, "dispindex", mexhost::make_int32_row({im.disp}));
    mexhost::set_field(s.atom_table.get(), e, "atomindex", mexhost::make_int32_row({im.atom}));
    mexhost::set_field(s.atom_table.get(), e, "basisindex",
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
            hi[x] = (std::min((bk[x] + 1) * block_edge, s.N) - 1) * s.h;
          }
          for (size_t e = 0; e < images.size(); ++e)
            if (distance_to_box(images[e].position, lo, hi) <= largest_cutoff) list.push_back(int32_t(e + 1));
        }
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
  measure_block_shapes(s);
  return s;
}

// A smooth potential on the grid.
std::vector<double> potential(const pair_system& s) {
  std::vector<double> v(static_cast<size_t>(s.N) * s.N * s.N);
  for (int i3 = 0; i3 < s.N; ++i3)
    for (int i2 = 0; i2 < s.N; ++i2)
      for (int i1 = 0; i1 < s.N; ++i1)
        v[(static_cast<size_t>(i3) * s.N + i2) * s.N + i1] =
            std::cos(2 * M_PI * i1 / s.N) * std::sin(2 * M_PI * (i2 + 0.3) / s.N) + 0.2 * std::cos(4 * M_PI * i3 / s.N);
  return v;
}

// ---- the yardstick: single-thread dgemm on the same shapes ----

// C (norb x norb) = X^T Y with X, Y np x norb (column-major): 2 norb^2 np flops.
void dgemm_block(int norb, int np, const double* X, const double* Y, double* C) {
  const char t = 'T', n = 'N';
  const double one = 1.0, zero = 0.0;
  dgemm_(&t, &n, &norb, &norb, &np, &one, X, &np, Y, &np, &zero, C, &norb);
}

struct dgemm_buffers {
  std::vector<double> X, Y, C;
  explicit dgemm_buffers(size_t norb, size_t np) : X(norb * np), Y(norb * np), C(norb * norb) {
    for (size_t k = 0; k < X.size(); ++k) {
      X[k] = std::sin(0.37 * k);
      Y[k] = std::cos(0.11 * k);
    }
  }
};

int largest_norb(const pair_system& s) {
  int m = 0;
  for (const block_shape& b : s.shapes) m = std::max(m, int(b.norb));
  return m;
}

// Seconds of one pass of dgemm over the processed blocks' shapes.
double dgemm_pass(const pair_system& s, dgemm_buffers& buf) {
  auto t0 = clock_type::now();
  for (const block_shape& b : s.shapes) dgemm_block(b.norb, b.np, buf.X.data(), buf.Y.data(), buf.C.data());
  benchmark::DoNotOptimize(buf.C.data());
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// GFLOP/s of dgemm over the system's block shapes, best of five passes (measured once).
double dgemm_rate_of_system() {
  static double rate = 0.0;
  if (rate > 0.0) return rate;
  const pair_system& s = the_system();
  dgemm_buffers buf(largest_norb(s), block_edge * block_edge * block_edge);
  double best = 1e30;
  for (int k = 0; k < 5; ++k) best = std::min(best, dgemm_pass(s, buf));
  rate = s.dgemm_flops / best / 1e9;
  return rate;
}

void set_rate_counters(benchmark::State& state, double flops_per_iteration, double seconds, double dgemm_rate) {
  const double rate = flops_per_iteration * state.iterations() / seconds / 1e9;
  state.counters["GFLOP/s"] = rate;
  state.counters["dgemm_GFLOP/s"] = dgemm_rate;
  state.counters["vs_dgemm"] = rate / dgemm_rate;
}

std::vector<int32_t> flags_for(int components) {
  return components == 1 ? std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0} : std::vector<int32_t>(7, 1);
}

// ---- the plug-ins ----

void BM_grid2orbmat(benchmark::State& state) {
  const pair_system& s = the_system();
  const int nc = static_cast<int>(state.range(0));
  const std::vector<int32_t> flags = flags_for(nc);
  const double dgemm_rate = dgemm_rate_of_system();
  std::vector<mxArray*> components;
  for (int t = 0; t < 7; ++t) {
    if (flags[t] <= 0) {
      components.push_back(mexhost::make_empty());
      continue;
    }
    std::vector<mxArray*> mats;
    for (int m = 0; m < s.n_matrices; ++m)
      mats.push_back(mexhost::make_double(std::vector<double>(size_t(s.n_basis) * s.n_basis, 0.0), s.n_basis, s.n_basis));
    components.push_back(mexhost::make_cell_row(mats));
  }
  owned outputs(mexhost::make_cell_row({mexhost::make_cell_row(components)}));
  owned potentials(mexhost::make_cell_row({mexhost::make_column(potential(s))}));
  owned flag_array(mexhost::make_int32_row(flags));
  const std::vector<mxArray*> inputs = {outputs.get(),  s.species.get(), potentials.get(), s.grid_info.get(),
                                        flag_array.get(), s.block_lists.get(), s.edge.get(), s.atom_table.get(),
                                        s.pair_map.get(), s.filter.get()};
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    mexhost::call_result r = mexhost::call("grid2orbmat", inputs);
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    if (r.error || r.blocks_left != 0) state.SkipWithError("grid2orbmat failed");
  }
  set_rate_counters(state, 2.0 * nc * s.terms, seconds, dgemm_rate);
  state.counters["blocks"] = static_cast<double>(s.shapes.size());
}

void BM_orbmat2grid(benchmark::State& state) {
  const pair_system& s = the_system();
  const int nc = static_cast<int>(state.range(0));
  const std::vector<int32_t> flags = flags_for(nc);
  const double dgemm_rate = dgemm_rate_of_system();
  std::vector<mxArray*> mats;
  for (int m = 0; m < s.n_matrices; ++m) {
    std::vector<double> d(size_t(s.n_basis) * s.n_basis);
    for (size_t k = 0; k < d.size(); ++k) d[k] = 0.01 * std::sin(1.3 * k + m);
    mats.push_back(mexhost::make_double(d, s.n_basis, s.n_basis));
  }
  owned densities(mexhost::make_cell_row({mexhost::make_cell_row(mats)}));
  std::vector<mxArray*> grids;
  const size_t npoints = size_t(s.N) * s.N * s.N;
  for (int t = 0; t < 7; ++t)
    grids.push_back(flags[t] > 0 ? mexhost::make_column(std::vector<double>(npoints, 0.0)) : mexhost::make_empty());
  owned outputs(mexhost::make_cell_row({mexhost::make_cell_row(grids)}));
  owned flag_array(mexhost::make_int32_row(flags));
  const std::vector<mxArray*> inputs = {densities.get(),  s.species.get(),     outputs.get(), s.grid_info.get(),
                                        flag_array.get(), s.block_lists.get(), s.edge.get(),  s.atom_table.get(),
                                        s.pair_map.get(), s.filter.get()};
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    mexhost::call_result r = mexhost::call("orbmat2grid", inputs);
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    if (r.error || r.blocks_left != 0) state.SkipWithError("orbmat2grid failed");
  }
  set_rate_counters(state, 2.0 * nc * s.terms, seconds, dgemm_rate);
  state.counters["blocks"] = static_cast<double>(s.shapes.size());
}

// dgemm over the processed blocks' shapes, the yardstick of the two plug-in benchmarks.
void BM_dgemm_block_shapes(benchmark::State& state) {
  const pair_system& s = the_system();
  dgemm_buffers buf(largest_norb(s), block_edge * block_edge * block_edge);
  double seconds = 0.0;
  for (auto _ : state) seconds += dgemm_pass(s, buf);
  const double rate = s.dgemm_flops * state.iterations() / seconds / 1e9;
  state.counters["GFLOP/s"] = rate;
  state.counters["blocks"] = static_cast<double>(s.shapes.size());
  int lo = 1 << 30, hi = 0;
  for (const block_shape& b : s.shapes) {
    lo = std::min(lo, int(b.norb));
    hi = std::max(hi, int(b.norb));
  }
  state.counters["norb_min"] = lo;
  state.counters["norb_max"] = hi;
}

// ---- the pair kernels on one representative block (the processed block of median row count) ----

struct kernel_block {
  int32_t norb = 0, np = 0;
  std::vector<double> rows;   // value, d/dx, d/dy, d/dz: 4 x norb x np
  std::vector<int32_t> mask;  // norb x np
  std::vector<double> vals;   // np
  std::vector<double> packed; // 3 * norb(norb+1)/2
  double dgemm_rate = 0.0;    // GFLOP/s of dgemm on this block's shape
};

const kernel_block& the_kernel_block() {
  static kernel_block k;
  if (k.norb > 0) return k;
  const pair_system& s = the_system();
  std::vector<block_shape> sorted = s.shapes;
  std::sort(sorted.begin(), sorted.end(), [](const block_shape& a, const block_shape& b) { return a.norb < b.norb; });
  const block_shape chosen = sorted[sorted.size() / 2];
  const int32_t F = block_edge * block_edge * block_edge, w = 3, capacity = chosen.norb;
  std::vector<double> coordinates(3 * F), scratch(static_cast<size_t>(F) * point_scratch_stride(w, 1));
  std::vector<int32_t> grid_indices(F), bi(capacity), ai(capacity), di(capacity);
  k.rows.assign(4 * static_cast<size_t>(capacity) * F, 0.0);
  k.mask.assign(static_cast<size_t>(capacity) * F, 0);
  double* matrices[4];
  for (int m = 0; m < 4; ++m) matrices[m] = k.rows.data() + static_cast<size_t>(m) * capacity * F;
  load_grid_descriptor(s.grid_info.get(), block_edge);
  block_grid_points(chosen.block, &k.np, coordinates.data(), grid_indices.data());
  evaluate_orbitals_on_block(s.atom_table.get(), s.species.get(), mxGetCell(s.block_lists.get(), chosen.block), k.np,
                             coordinates.data(), EVAL_GRADIENTS, mxGetFieldNumber(s.atom_table.get(), "basisindex"),
                             &k.norb, matrices, k.mask.data(), bi.data(), ai.data(), di.data(), capacity, w,
                             scratch.data());
  // Compact the four matrices to row stride np, one after the other.
  std::vector<double> compact(4 * static_cast<size_t>(k.norb) * k.np);
  for (int m = 0; m < 4; ++m)
    std::copy(matrices[m], matrices[m] + static_cast<size_t>(k.norb) * k.np,
              compact.begin() + static_cast<size_t>(m) * k.norb * k.np);
  k.rows.swap(compact);
  k.mask.resize(static_cast<size_t>(k.norb) * k.np);
  k.vals.resize(k.np);
  for (int p = 0; p < k.np; ++p) k.vals[p] = std::cos(0.1 * p);
  const size_t tri = static_cast<size_t>(k.norb) * (k.norb + 1) / 2;
  k.packed.resize(3 * tri);
  for (size_t e = 0; e < k.packed.size(); ++e) k.packed[e] = 0.01 * std::sin(0.7 * e);

  dgemm_buffers buf(k.norb, k.np);
  double best = 1e30;
  for (int rep = 0; rep < 20; ++rep) {
    auto t0 = clock_type::now();
    dgemm_block(k.norb, k.np, buf.X.data(), buf.Y.data(), buf.C.data());
    best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
  }
  k.dgemm_rate = 2.0 * k.norb * double(k.norb) * k.np / best / 1e9;
  return k;
}

// Factor lists of the kernel benchmarks: nA = 1 uses the value rows, nA = 3 the three gradients.
void factor_lists(const kernel_block& k, int nA, const double* A[3], const double* B[1]) {
  const size_t m = static_cast<size_t>(k.norb) * k.np;
  B[0] = k.rows.data();
  for (int a = 0; a < nA; ++a) A[a] = nA == 1 ? k.rows.data() : k.rows.data() + (1 + a) * m;
}

void BM_grid_to_pair_matrix(benchmark::State& state) {
  const kernel_block& k = the_kernel_block();
  const int nA = static_cast<int>(state.range(0));
  const double* A[3];
  const double* B[1];
  factor_lists(k, nA, A, B);
  std::vector<double> out(3 * static_cast<size_t>(k.norb) * (k.norb + 1) / 2, 0.0);
  std::vector<double> temp(k.np);
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    grid_to_pair_matrix(1, nA, 1, k.norb, k.np, out.data(), k.vals.data(), A, B, k.mask.data(), temp.data());
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  set_rate_counters(state, 2.0 * nA * 0.5 * k.norb * (k.norb + 1.0) * k.np, seconds, k.dgemm_rate);
  state.counters["norb"] = k.norb;
  state.counters["np"] = k.np;
}

void BM_pair_matrix_to_grid(benchmark::State& state) {
  const kernel_block& k = the_kernel_block();
  const int nA = static_cast<int>(state.range(0));
  const double* A[3];
  const double* B[1];
  factor_lists(k, nA, A, B);
  std::vector<double> out(3 * static_cast<size_t>(k.np), 0.0);
  std::vector<double> temp(k.np);
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    pair_matrix_to_grid(1, nA, 1, k.norb, k.np, k.packed.data(), out.data(), A, B, k.mask.data(), temp.data());
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  set_rate_counters(state, 2.0 * nA * 0.5 * k.norb * (k.norb + 1.0) * k.np, seconds, k.dgemm_rate);
  state.counters["norb"] = k.norb;
  state.counters["np"] = k.np;
}

void BM_dgemm_representative_block(benchmark::State& state) {
  const kernel_block& k = the_kernel_block();
  dgemm_buffers buf(k.norb, k.np);
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    dgemm_block(k.norb, k.np, buf.X.data(), buf.Y.data(), buf.C.data());
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    benchmark::DoNotOptimize(buf.C.data());
  }
  state.counters["GFLOP/s"] = 2.0 * k.norb * double(k.norb) * k.np * state.iterations() / seconds / 1e9;
  state.counters["norb"] = k.norb;
  state.counters["np"] = k.np;
}

}  // namespace

BENCHMARK(BM_dgemm_block_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grid2orbmat)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_orbmat2grid)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_dgemm_representative_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_grid_to_pair_matrix)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pair_matrix_to_grid)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The yardstick is one core's dgemm: OpenBLAS on a single thread.
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
