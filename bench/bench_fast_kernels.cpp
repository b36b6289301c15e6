// The fast transfer code against its literal versions: every block kernel against its reference
// on one representative block, the orbital evaluation of every processed block against the
// point-by-point reference, and the seven transfer plug-ins against builds of the same
// plug-ins on the literal code (the portable level forced), on the benchmark system of
// transfer_bench_system.h (64 atoms, 13 orbitals each, one layer of 81 blocks of 512 points,
// one spin), one thread.
//
// Requests: grid2orbvec and orbvec2grid the value alone and all four components; grid2orbmat,
// orbmat2grid and potvec2orbmat component 0 (every further component adds 27 matrices of
// 832 x 832 per container); both force plug-ins the forces alone and forces with stress.  After
// the run the speed-up of every fast version over its literal one is printed.
//
// Run: build with -DMEXHOST_BUILD_BENCH=ON, then build-dir/bench/bench_fast_kernels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "force_kernels.h"
#include "grid_blocks.h"
#include "kernel_isa.h"
#include "lent_work.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "pair_kernels.h"
#include "reference_kernels.h"
#include "transfer_bench_system.h"
#include "vector_kernels.h"

namespace {

using mexhost::owned;
using transfer_bench::bench_system;
using transfer_bench::kernel_block;
using clock_type = std::chrono::steady_clock;

// Seconds per iteration of every benchmark, by name, for the speed-up table.
std::map<std::string, double>& seconds_of() {
  static std::map<std::string, double> m;
  return m;
}

// Times only body() with steady_clock and adds up those intervals, so anything outside body in the
// loop is left out; seconds divided by state.iterations() gives the per-iteration figure stored
// under name in seconds_of().
template <typename F>
void timed_loop(benchmark::State& state, const std::string& name, F body) {
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = clock_type::now();
    body();
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
  }
  // The best of several runs (--benchmark_repetitions) is kept.
  const double per_iteration = seconds / state.iterations();
  auto it = seconds_of().find(name);
  // Only a smaller figure replaces a stored one. For example, 0.012 s and then 0.010 s per
  // iteration leave 0.010, and a later 0.011 leaves it as it is.
  if (it == seconds_of().end() || per_iteration < it->second) seconds_of()[name] = per_iteration;
}

// ---- block kernels on the representative block ----

enum { LITERAL = 0, FAST = 1 };
// Its result ends every seconds_of() key, and print_speed_ups looks up exactly " literal" and "
// fast". Any value other than FAST counts as literal.
const char* variant_name(int v) { return v == FAST ? "fast" : "literal"; }

// Bundles the pointer lists one kernel call needs around the shared block: one value list, three
// gradient lists and three offset lists, plus output and scratch vectors. It holds the block by
// reference, so the block must outlive it.
struct kernel_inputs {
  const kernel_block& k;
  const double* value[1];
  const double* gradients[3];
  const double* offsets[3];
  std::vector<double> out, temp;
  // Work memory of the fast kernels, lent once as the frame lends it for a whole call: room for
  // every kernel below at every level.
  lent_work work;
  // Takes the largest need over every level from KERNEL_ISA_PORTABLE up to KERNEL_ISA_COUNT - 1,
  // for both the pair kernels and the force kernels. That way one allocation serves whichever
  // level a fast entry point runs at.
  static size_t work_bytes(const kernel_block& b) {
    size_t bytes = 0;
    for (int level = KERNEL_ISA_PORTABLE; level < KERNEL_ISA_COUNT; ++level) {
      bytes = std::max(bytes, pair_kernels_at(level)->work_bytes(b.norb, b.np));
      bytes = std::max(bytes, force_kernels_at(level)->work_bytes(b.norb, b.np, 7));
    }
    return bytes;
  }
  // work is sized from the block parameter rather than from k, so its size does not depend on
  // members being set up first.
  explicit kernel_inputs(const kernel_block& block) : k(block), work(work_bytes(block)) {
    value[0] = k.value();
    for (int c = 0; c < 3; ++c) gradients[c] = k.gradient(c), offsets[c] = k.offset(c);
    // The size is 9·norb·max(np, norb) + norb(norb+1)/2 + 9·norb·np doubles. With norb 200 and np
    // 512 that is 921,600 + 20,100 + 921,600 = 1,863,300 doubles.
    out.assign(9 * static_cast<size_t>(k.norb) * (k.np > k.norb ? k.np : k.norb) +
                   static_cast<size_t>(k.norb) * (k.norb + 1) / 2 + 9 * (size_t)k.norb * k.np, 0.0);
    // Holds 2·norb·np doubles: 204,800 for norb 200 and np 512.
    temp.assign(2 * static_cast<size_t>(k.norb) * k.np, 0.0);
  }
};

// Runs the kernel named by kernel on the representative block, the reference version when range(0)
// is LITERAL and the fast one otherwise. Inputs are built once, before the timed loop. A name that
// matches no branch of run() makes each iteration do nothing.
void BM_kernel(benchmark::State& state, const std::string& kernel) {
  const kernel_block& k = transfer_bench::the_kernel_block();
  kernel_inputs in(k);
  const int variant = static_cast<int>(state.range(0));
  const bool fast = variant == FAST;
  const int32_t norb = k.norb, np = k.np;
  double* out = in.out.data();
  double* temp = in.temp.data();
  const int32_t* mask = k.mask.data();
  void* work = in.work;
  auto run = [&]() {
    // The (fast ? a : b)(args) form works only where both versions share one signature. Kernels
    // whose fast version also takes the work pointer are written as two whole calls instead.
    if (kernel == "grid_to_orbital_vector")  // force sums of grid2orbvec_force: three gradients
      (fast ? grid_to_orbital_vector : grid_to_orbital_vector_reference)(1, 3, norb, np, out, k.vals.data(),
                                                                         in.gradients, mask);
    else if (kernel == "orbital_vector_to_grid")
      (fast ? orbital_vector_to_grid : orbital_vector_to_grid_reference)(1, 3, norb, np, k.coef.data(), out,
                                                                         in.gradients, mask);
    else if (kernel == "grid_to_pair_matrix")
      fast ? grid_to_pair_matrix(1, 1, 1, norb, np, out, k.vals.data(), in.value, in.value, mask, temp, work)
           : grid_to_pair_matrix_reference(1, 1, 1, norb, np, out, k.vals.data(), in.value, in.value, mask, temp);
    else if (kernel == "pair_matrix_to_grid")
      fast ? pair_matrix_to_grid(1, 1, 1, norb, np, k.packed.data(), out, in.value, in.value, mask, temp, work)
           : pair_matrix_to_grid_reference(1, 1, 1, norb, np, k.packed.data(), out, in.value, in.value, mask, temp);
    else if (kernel == "density_column_sums")
      fast ? density_column_sums(1, 1, norb, np, k.packed.data(), out, in.value, mask, work)
           : density_column_sums_reference(1, 1, norb, np, k.packed.data(), out, in.value, mask);
    else if (kernel == "density_row_sums")
      fast ? density_row_sums(1, 1, norb, np, k.packed.data(), out, in.value, mask, work)
           : density_row_sums_reference(1, 1, norb, np, k.packed.data(), out, in.value, mask);
    else if (kernel == "grid_to_orbital_product2")  // stress sums of grid2orbvec_force
      fast ? grid_to_orbital_product2(1, 3, 3, norb, np, out, k.vals.data(), in.gradients, in.offsets, mask, temp,
                                      work)
           : grid_to_orbital_product2_reference(1, 3, 3, norb, np, out, k.vals.data(), in.gradients, in.offsets, mask,
                                                temp);
    else if (kernel == "grid_to_orbital_product3")  // stress sums of grid2orbmat_force
      fast ? grid_to_orbital_product3(1, 3, 3, 1, norb, np, out, k.vals.data(), in.gradients, in.offsets, in.value,
                                      mask, temp, work)
           : grid_to_orbital_product3_reference(1, 3, 3, 1, norb, np, out, k.vals.data(), in.gradients, in.offsets,
                                                in.value, mask, temp);
    else if (kernel == "orbital_product2_to_grid")
      (fast ? orbital_product2_to_grid : orbital_product2_to_grid_reference)(1, 3, 3, norb, np, k.coef.data(), out,
                                                                             in.gradients, in.offsets, mask, temp);
    else if (kernel == "orbital_product3_to_grid")
      (fast ? orbital_product3_to_grid : orbital_product3_to_grid_reference)(
          1, 3, 3, 1, norb, np, k.coef.data(), out, in.gradients, in.offsets, in.value, mask, temp);
  };
  // The key is "kernel <name> literal" or "kernel <name> fast". With the variant dropped, it is
  // the base name that main pushes into compared(), which lets print_speed_ups pair the two runs.
  timed_loop(state, "kernel " + kernel + " " + variant_name(variant), [&]() {
    run();
    // Keeps the compiler from treating the kernel's writes as unused and dropping them.
    benchmark::DoNotOptimize(out);
  });
  state.counters["norb"] = norb;
  state.counters["np"] = np;
}

// The pair kernels at each instruction-set level (0 SSE2, 1 AVX2, 2 AVX-512; a level the processor
// lacks runs at the processor's): GFLOP/s counted as bench_pair_transfer counts them, 2 per
// pair term (i <= j, p), masked terms included.
void BM_pair_kernel_level(benchmark::State& state, bool to_grid) {
  // Calls the kernel table of one level through pair_kernels_at(level) rather than the dispatching
  // entry point, so each level is timed on its own.
  const kernel_block& k = transfer_bench::the_kernel_block();
  kernel_inputs in(k);
  const int level = static_cast<int>(state.range(0));
  const std::string name = std::string(to_grid ? "pair_matrix_to_grid" : "grid_to_pair_matrix") + " level " +
                           std::to_string(level);
  timed_loop(state, name, [&]() {
    if (to_grid)
      pair_kernels_at(level)->pair_matrix_to_grid(1, 1, 1, k.norb, k.np, k.packed.data(), in.out.data(), in.value,
                                                  in.value, k.mask.data(), in.temp.data(), in.work);
    else
      pair_kernels_at(level)->grid_to_pair_matrix(1, 1, 1, k.norb, k.np, in.out.data(), k.vals.data(), in.value,
                                                  in.value, k.mask.data(), in.temp.data(), in.work);
    benchmark::DoNotOptimize(in.out.data());
  });
  // The rate is 2 flops × norb(norb+1)/2 pairs × np points over the best per-iteration seconds
  // stored so far. For norb 200 and np 512 that is 2·20,100·512 = 20,582,400 flops; at 2 ms this
  // gives about 10.3 GFLOP/s.
  state.counters["GFLOP/s"] = 2.0 * 0.5 * k.norb * (k.norb + 1.0) * k.np / seconds_of()[name] / 1e9;
  // Records what kernel_isa_usable reports for the requested level, so a row timed at a lower
  // level can be recognised.
  state.counters["level_run"] = kernel_isa_usable(level);
}

// ---- the orbital evaluation of every processed block ----

void BM_evaluation(benchmark::State& state, bool gradients) {
  const bench_system& s = transfer_bench::the_system();
  const int variant = static_cast<int>(state.range(0));
  // With E = 8 each block has F = 512 points. C = 256 is the row capacity given to both
  // evaluators, so each of the four matrices and the mask hold C·F = 131,072 entries.
  const int32_t E = 8, F = E * E * E, w = 3, C = 256;
  const int32_t flags = gradients ? EVAL_GRADIENTS : 0;
  // The scratch needs point_scratch_stride(w, 1) doubles per point when gradients are requested
  // and point_scratch_stride(w, 0) otherwise.
  std::vector<double> coordinates(3 * F), scratch((size_t)F * point_scratch_stride(w, gradients ? 1 : 0));
  std::vector<int32_t> grid_indices(F), mask((size_t)C * F), bi(C), ai(C), di(C);
  std::vector<double> matrices(4 * (size_t)C * F);
  double* m[4];
  // m[0..3] point into four consecutive C·F slices of one vector, so DoNotOptimize on
  // matrices.data() covers all four.
  for (int k = 0; k < 4; ++k) m[k] = matrices.data() + (size_t)k * C * F;
  // Allocated once, before the timed loop, so the allocation is not timed. Only the fast evaluator
  // is handed it.
  const lent_work work(orbital_evaluation_work_bytes(F, w, flags));  // lent once, as by the frame
  load_grid_descriptor(s.grid_info.get(), E);
  // The field number is looked up once here and passed to every call, instead of being looked up
  // per block.
  const int32_t field = mxGetFieldNumber(s.atom_table.get(), "basisindex");
  timed_loop(state, std::string("evaluation ") + (gradients ? "with gradients " : "values ") + variant_name(variant),
             [&]() {
               // Each pass walks every processed block. Point coordinates are regenerated per
               // block inside the timing for both variants, so the time covers block_grid_points
               // as well as the evaluation.
               for (const transfer_bench::block_shape& b : s.shapes) {
                 int32_t np = 0, norb = 0;
                 block_grid_points(b.block, &np, coordinates.data(), grid_indices.data());
                 const mxArray* list = mxGetCell(s.block_lists.get(), b.block);
                 // Both variants get identical arguments apart from the lent work, so the literal
                 // and fast times measure the same work.
                 if (variant == FAST)
                   evaluate_orbitals_on_block(s.atom_table.get(), s.species.get(), list, np, coordinates.data(), flags,
                                              field, &norb, m, mask.data(), bi.data(), ai.data(), di.data(), C, w,
                                              scratch.data(), work);
                 else
                   evaluate_orbitals_on_block_reference(s.atom_table.get(), s.species.get(), list, np,
                                                        coordinates.data(), flags, field, &norb, m, mask.data(),
                                                        bi.data(), ai.data(), di.data(), C, w, scratch.data());
               }
               benchmark::DoNotOptimize(matrices.data());
             });
  state.counters["blocks"] = static_cast<double>(s.shapes.size());
}

// ---- plug-ins on the whole system ----

mxArray* zero_column(size_t n) { return mexhost::make_column(std::vector<double>(n, 0.0)); }

// A vector container: one column of n elements per displacement index.
mxArray* vector_container(const bench_system& s, size_t n, double scale) {
  // Builds n_disp columns of deterministic values scale·sin(0.37·b + d). A scale of 0 yields
  // zero-filled outputs. With scale 0.1, d = 0 and b = 1 the entry is 0.1·sin(0.37) ≈ 0.0362.
  std::vector<mxArray*> cells;
  for (int d = 0; d < s.n_disp; ++d) {
    std::vector<double> v(n);
    for (size_t b = 0; b < n; ++b) v[b] = scale * std::sin(0.37 * b + d);
    cells.push_back(mexhost::make_column(v));
  }
  return mexhost::make_cell_row(cells);
}

// A pair-matrix container: one dense n_basis x n_basis matrix per pair-map value.
mxArray* matrix_container(const bench_system& s, double scale) {
  // Builds n_matrices dense n_basis × n_basis matrices with entries scale·sin(1.3·k + m). For
  // n_basis 832 each matrix holds 692,224 doubles.
  std::vector<mxArray*> mats;
  const size_t n = s.n_basis;
  for (int m = 0; m < s.n_matrices; ++m) {
    std::vector<double> d(n * n);
    for (size_t k = 0; k < d.size(); ++k) d[k] = scale * std::sin(1.3 * k + m);
    mats.push_back(mexhost::make_double(d, n, n));
  }
  return mexhost::make_cell_row(mats);
}

// Inputs are listed in the order add and add_shared are called, which must be the plug-in's
// argument order. add also keeps the new array in own, while add_shared lists an array that
// bench_system already holds.
struct plugin_call {
  std::string name;
  std::vector<owned> own;
  std::vector<mxArray*> inputs;
  void add(mxArray* a) { own.emplace_back(a), inputs.push_back(a); }
  void add_shared(const owned& a) { inputs.push_back(a.get()); }
};

// full: all components (grid2orbvec, orbvec2grid) or forces with stress (force plug-ins).
plugin_call make_call(const std::string& name, bool full) {
  const bench_system& s = transfer_bench::the_system();
  // The number of points is N cubed; a 68-point grid edge gives 314,432.
  const size_t npoints = size_t(s.N) * s.N * s.N;
  plugin_call c;
  c.name = name;
  if (name == "grid2orbvec") {
    std::vector<mxArray*> cells;
    // Four zero-scaled component containers go inside one spin cell. The flags row requests
    // component 0 always and the other three only when full is true, since the bools become 0 or
    // 1.
    for (int t = 0; t < 4; ++t) cells.push_back(vector_container(s, s.n_basis, 0.0));
    c.add(mexhost::make_cell_row({mexhost::make_cell_row(cells)}));
    c.add_shared(s.species);
    c.add(mexhost::make_cell_row({mexhost::make_column(transfer_bench::potential(s))}));
    c.add_shared(s.grid_info);
    c.add(mexhost::make_int32_row({1, full, full, full}));
  } else if (name == "orbvec2grid") {
    c.add(mexhost::make_cell_row({vector_container(s, s.n_basis, 0.1)}));
    c.add_shared(s.species);
    std::vector<mxArray*> grids;
    for (int t = 0; t < 4; ++t) grids.push_back(zero_column(npoints));
    c.add(mexhost::make_cell_row({mexhost::make_cell_row(grids)}));
    c.add_shared(s.grid_info);
    c.add(mexhost::make_int32_row({1, full, full, full}));
  } else if (name == "grid2orbmat" || name == "potvec2orbmat") {
    // Only component 0 gets a real container; every other slot is empty and its flag 0. As a
    // result, grid2orbmat and potvec2orbmat are timed on component 0 alone whatever full is.
    const int components = name == "grid2orbmat" ? 7 : 10;
    std::vector<mxArray*> cells;
    for (int t = 0; t < components; ++t)
      cells.push_back(t == 0 ? matrix_container(s, 0.0) : mexhost::make_empty());
    std::vector<int32_t> flags(components, 0);
    flags[0] = 1;
    if (name == "grid2orbmat") {
      c.add(mexhost::make_cell_row({mexhost::make_cell_row(cells)}));
      c.add_shared(s.species);
      c.add(mexhost::make_cell_row({mexhost::make_column(transfer_bench::potential(s))}));
    } else {
      // potvec2orbmat takes an input vector container before the species and the outputs after,
      // and the species is passed a second time.
      c.add(mexhost::make_cell_row({vector_container(s, s.n_basis, 0.1)}));
      c.add_shared(s.species);  // the auxiliary basis is the orbital basis
      c.add(mexhost::make_cell_row({mexhost::make_cell_row(cells)}));
      c.add_shared(s.species);
    }
    c.add_shared(s.grid_info);
    c.add(mexhost::make_int32_row(flags));
  } else if (name == "orbmat2grid") {
    // One nonzero density container and seven grid slots, of which only slot 0 is a zero column of
    // npoints and only flag 0 is set.
    c.add(mexhost::make_cell_row({matrix_container(s, 0.01)}));
    c.add_shared(s.species);
    std::vector<mxArray*> grids;
    for (int t = 0; t < 7; ++t) grids.push_back(t == 0 ? zero_column(npoints) : mexhost::make_empty());
    c.add(mexhost::make_cell_row({mexhost::make_cell_row(grids)}));
    c.add_shared(s.grid_info);
    c.add(mexhost::make_int32_row({1, 0, 0, 0, 0, 0, 0}));
  } else {  // the force plug-ins: 12 per-atom cells per spin, force and stress requested
    // grid2orbmat_force takes a density container right after the outputs, which shifts every
    // later input by one against grid2orbvec_force. The flags row asks for forces and, when full
    // is true, stress.
    std::vector<mxArray*> cells;
    for (int t = 0; t < 12; ++t) cells.push_back(zero_column(s.n_atoms));
    c.add(mexhost::make_cell_row({mexhost::make_cell_row(cells)}));
    if (name == "grid2orbmat_force") c.add(mexhost::make_cell_row({matrix_container(s, 0.01)}));
    c.add_shared(s.species);
    c.add(mexhost::make_cell_row({mexhost::make_column(transfer_bench::potential(s))}));
    c.add_shared(s.grid_info);
    c.add(mexhost::make_int32_row({1, full}));
  }
  // Every call ends with the block lists, edge, atom table and filter. The pair map is inserted
  // before the filter only for the four plug-ins that work on pair matrices.
  c.add_shared(s.block_lists);
  c.add_shared(s.edge);
  c.add_shared(s.atom_table);
  if (name == "grid2orbmat" || name == "orbmat2grid" || name == "potvec2orbmat" || name == "grid2orbmat_force")
    c.add_shared(s.pair_map);
  c.add_shared(s.filter);
  return c;
}

// The request label of a plug-in benchmark.
std::string request_of(const std::string& name, bool full) {
  // The label ends the seconds_of() keys and the compared() names, so BM_plugin and main must both
  // derive it here. Every plug-in not named here gets "value".
  if (name == "grid2orbvec" || name == "orbvec2grid") return full ? "all" : "value";
  if (name == "grid2orbvec_force" || name == "grid2orbmat_force") return full ? "force+stress" : "force";
  return "value";
}

// The literal build is loaded under the "literal/" prefix, and both variants are called with the
// same inputs, built once per benchmark run.
void BM_plugin(benchmark::State& state, const std::string& name, bool full) {
  plugin_call c = make_call(name, full);
  const int variant = static_cast<int>(state.range(0));
  const std::string plugin = variant == FAST ? name : "literal/" + name;
  // Loading happens before the timed loop, so it is not counted in the time.
  mexhost::load_plugin(plugin);
  timed_loop(state, "plug-in " + name + " " + request_of(name, full) + " " + variant_name(variant), [&]() {
    mexhost::call_result r = mexhost::call(plugin, c.inputs);
    // A call that reports an error, or leaves any block unprocessed, marks the run as failed. Its
    // time still reaches seconds_of(), since timed_loop records after the loop.
    if (r.error || r.blocks_left != 0) state.SkipWithError((name + " failed: " + r.message).c_str());
  });
  state.counters["blocks"] = static_cast<double>(transfer_bench::the_system().shapes.size());
}

// Each name must match a branch of run() in BM_kernel; it also names the registered benchmark and
// its comparison row.
const char* const kernels[] = {"grid_to_orbital_vector",   "orbital_vector_to_grid",   "grid_to_pair_matrix",
                               "pair_matrix_to_grid",      "density_column_sums",      "density_row_sums",
                               "grid_to_orbital_product2", "grid_to_orbital_product3", "orbital_product2_to_grid",
                               "orbital_product3_to_grid"};
// Each name must match make_call: any name not caught by its earlier branches falls into the
// force-plug-in branch there.
const char* const plugins[] = {"grid2orbvec",       "orbvec2grid",      "grid2orbmat", "orbmat2grid",
                               "potvec2orbmat",     "grid2orbvec_force", "grid2orbmat_force"};

// The benchmarks that ran in both versions, in the order they were registered.
std::vector<std::string>& compared() {
  // Base names without the variant suffix, kept in registration order; print_speed_ups prints its
  // rows in this order.
  static std::vector<std::string> names;
  return names;
}

// Rows lacking either variant in seconds_of(), for example ones left out by --benchmark_filter,
// are skipped. A literal 0.030 s against a fast 0.006 s prints 30.000, 6.000 and 5.0x.
void print_speed_ups() {
  std::printf("\n%-45s %12s %12s %9s\n", "fast over literal", "literal ms", "fast ms", "speed-up");
  for (const std::string& base : compared()) {
    auto lit = seconds_of().find(base + " literal"), fast = seconds_of().find(base + " fast");
    if (lit == seconds_of().end() || fast == seconds_of().end()) continue;
    std::printf("%-45s %12.3f %12.3f %8.1fx\n", base.c_str(), 1e3 * lit->second, 1e3 * fast->second,
                lit->second / fast->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Each kernel is registered twice, with Arg(LITERAL) and Arg(FAST), which BM_kernel reads back
  // from range(0).
  for (const char* kernel : kernels) {
    benchmark::RegisterBenchmark(("BM_kernel/" + std::string(kernel)).c_str(), BM_kernel, std::string(kernel))
        ->Arg(LITERAL)
        ->Arg(FAST)
        ->Unit(benchmark::kMillisecond);
    compared().push_back("kernel " + std::string(kernel));
  }
  // One run per level from KERNEL_ISA_SSE2 to KERNEL_ISA_AVX512. These runs have no literal
  // counterpart, so nothing is added to compared().
  for (bool to_grid : {false, true})
    benchmark::RegisterBenchmark(
        to_grid ? "BM_pair_kernel_level/pair_matrix_to_grid" : "BM_pair_kernel_level/grid_to_pair_matrix",
        BM_pair_kernel_level, to_grid)
        ->DenseRange(KERNEL_ISA_SSE2, KERNEL_ISA_AVX512)
        ->Unit(benchmark::kMillisecond);
  for (bool gradients : {false, true}) {
    // The label must equal the text BM_evaluation puts in its key, "with gradients" or "values",
    // so the speed-up lookup finds both variants.
    const std::string label = gradients ? "with gradients" : "values";
    benchmark::RegisterBenchmark(("BM_evaluation/" + std::string(gradients ? "gradients" : "values")).c_str(),
                                 BM_evaluation, gradients)
        ->Arg(LITERAL)
        ->Arg(FAST)
        ->Unit(benchmark::kMillisecond);
    compared().push_back("evaluation " + label);
  }
  for (const char* plugin : plugins) {
    const std::string name = plugin;
    // Only these four plug-ins get a second, full request; the others are registered with full
    // false alone.
    const bool two = name == "grid2orbvec" || name == "orbvec2grid" || name == "grid2orbvec_force" ||
                     name == "grid2orbmat_force";
    for (bool full : {false, true}) {
      if (full && !two) continue;
      const std::string request = request_of(name, full);
      // Each plug-in run is given at least 1 second of measuring.
      benchmark::RegisterBenchmark(("BM_plugin/" + name + "/" + request).c_str(), BM_plugin, name, full)
          ->Arg(LITERAL)
          ->Arg(FAST)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1.0);
      compared().push_back("plug-in " + name + " " + request);
    }
  }
  // Initialization comes after all registrations. Unrecognised arguments end the program with
  // status 1 before any benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after Shutdown and reads seconds_of(), which the finished runs filled.
  print_speed_ups();
  return 0;
}
