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
#include "lent_work.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "pair_kernels.h"
#include "transfer_bench_system.h"

extern "C" {
void openblas_set_num_threads(int threads);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
}

namespace {

using mexhost::owned;
using clock_type = std::chrono::steady_clock;

// ---- the system (shared with the other transfer benchmarks) ----
using transfer_bench::block_shape;
using transfer_bench::potential;
using transfer_bench::the_system;
typedef transfer_bench::bench_system pair_system;
const int32_t block_edge = 8;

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

// grid2orbmat (value component) as above, and the same call with one pair-map entry between
// images that never meet naming a matrix beyond the containers.  That entry is never read, but
// it makes the argument checks' cheap bound reject, so they find the rows of every processed
// block (a distance pass per listed atom) before they accept the call: the difference of the
// two times is the cost of that exact check.
void BM_grid2orbmat_exact_checks(benchmark::State& state) {
  const pair_system& s = the_system();
  const bool exact = state.range(0) != 0;
  std::vector<mxArray*> mats;
  for (int m = 0; m < s.n_matrices; ++m)
    mats.push_back(mexhost::make_double(std::vector<double>(size_t(s.n_basis) * s.n_basis, 0.0), s.n_basis, s.n_basis));
  std::vector<mxArray*> components = {mexhost::make_cell_row(mats)};
  for (int t = 1; t < 7; ++t) components.push_back(mexhost::make_empty());
  owned outputs(mexhost::make_cell_row({mexhost::make_cell_row(components)}));
  owned potentials(mexhost::make_cell_row({mexhost::make_column(potential(s))}));
  owned flag_array(mexhost::make_int32_row(flags_for(1)));
  owned map(mxDuplicateArray(s.pair_map.get()));
  if (exact) {
    // The displacement indices of the atoms that the processed blocks list.
    std::vector<bool> in_use(s.n_disp, false);
    for (size_t b = 0; b < mxGetNumberOfElements(s.block_lists.get()); ++b) {
      const mxArray* list = mxGetCell(s.block_lists.get(), b);
      for (size_t k = 0; list && k < mxGetNumberOfElements(list); ++k) {
        const int32_t atom = static_cast<const int32_t*>(mxGetData(list))[k];
        const mxArray* disp = mxGetField(s.atom_table.get(), (size_t)atom - 1, "dispindex");
        in_use[*static_cast<const int32_t*>(mxGetData(disp)) - 1] = true;
      }
    }
    int32_t* entries = static_cast<int32_t*>(mxGetData(map.get()));
    const size_t R = mxGetM(map.get());
    size_t k = 0;
    while (k < R * R && (entries[k] != 0 || !in_use[k % R] || !in_use[k / R])) ++k;
    if (k == R * R) {
      state.SkipWithError("no pair of images in use without a matrix");
      return;
    }
    entries[k] = s.n_matrices + 1;
  }
  const std::vector<mxArray*> inputs = {outputs.get(),  s.species.get(), potentials.get(), s.grid_info.get(),
                                        flag_array.get(), s.block_lists.get(), s.edge.get(), s.atom_table.get(),
                                        map.get(),        s.filter.get()};
  for (auto _ : state) {
    mexhost::call_result r = mexhost::call("grid2orbmat", inputs);
    if (r.error || r.blocks_left != 0) state.SkipWithError(r.error ? r.message.c_str() : "blocks left");
  }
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

// The shared representative block, with three packed triangles and dgemm's rate on its shape.
struct kernel_block {
  int32_t norb = 0, np = 0;
  const double* rows = nullptr;  // value, d/dx, d/dy, d/dz: 4 x norb x np
  const int32_t* mask = nullptr; // norb x np
  const double* vals = nullptr;  // np
  std::vector<double> packed;    // 3 * norb(norb+1)/2
  double dgemm_rate = 0.0;       // GFLOP/s of dgemm on this block's shape
};

const kernel_block& the_kernel_block() {
  static kernel_block k;
  if (k.norb > 0) return k;
  const transfer_bench::kernel_block& shared = transfer_bench::the_kernel_block();
  k.norb = shared.norb;
  k.np = shared.np;
  k.rows = shared.rows.data();
  k.mask = shared.mask.data();
  k.vals = shared.vals.data();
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
  B[0] = k.rows;
  for (int a = 0; a < nA; ++a) A[a] = nA == 1 ? k.rows : k.rows + (1 + a) * m;
}

void BM_grid_to_pair_matrix(benchmark::State& state) {
  const kernel_block& k = the_kernel_block();
  const int nA = static_cast<int>(state.range(0));
  const double* A[3];
  const double* B[1];
  factor_lists(k, nA, A, B);
  std::vector<double> out(3 * static_cast<size_t>(k.norb) * (k.norb + 1) / 2, 0.0);
  std::vector<double> temp(k.np);
  const lent_work work(pair_kernel_work_bytes(k.norb, k.np));  // lent once, as by the frame for a call
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    grid_to_pair_matrix(1, nA, 1, k.norb, k.np, out.data(), k.vals, A, B, k.mask, temp.data(), work);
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
  const lent_work work(pair_kernel_work_bytes(k.norb, k.np));  // lent once, as by the frame for a call
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    pair_matrix_to_grid(1, nA, 1, k.norb, k.np, k.packed.data(), out.data(), A, B, k.mask, temp.data(), work);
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
BENCHMARK(BM_grid2orbmat_exact_checks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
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
