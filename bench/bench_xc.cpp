// Throughput of the exchange-correlation plug-ins gga_corr_pbe96 and gga_exch_rpbe99 against
// libxc's GGA_C_PBE and GGA_X_RPBE on the same points, one thread.
//
// Points: 2^18 spin-polarised points with densities log-uniform in [1e-3, 2] per spin and
// gradient components up to 3 n_sigma^(4/3) (reduced gradients of order 1), the same for every
// benchmark.  Ours run through the whole plug-in (mexFunction: clamping, chunks of 1024 points,
// scaled accumulation into nine arrays) and, separately, through the chunk kernels alone on
// chunks of 1024 points: the fast kernel the plug-in binds (at the processor's best
// instruction-set level, and at each level it supports) and the literal reference kernel.
// libxc runs xc_gga_exc_vxc (energy, vrho and vsigma) on the whole array in its own layout
// (interleaved spins, sigma already formed).
//
// Counters: items_per_second = points per second.  After the run the ratio of our points per
// second to libxc's is printed for each functional (from the medians when the run repeats).
//
// Run: build with -DMEXHOST_BUILD_BENCH=ON, then
//   build-dir/xc/bench_xc --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mexhost.h"
#include "pbe_correlation_chunk.h"
#include "pbe_correlation_chunk_reference.h"
#include "rpbe_exchange_chunk.h"
#include "rpbe_exchange_chunk_reference.h"
#include "xc_simd_level.h"
#if defined(MEXHOST_HAVE_LIBXC)
#include <xc.h>
#endif

namespace {

const size_t point_count = size_t(1) << 18;
const int32_t chunk = 1024;

// Inputs in our layout (eight arrays) and libxc's (rho pairs, sigma triples).
struct bench_points {
  std::vector<double> in[8];
  std::vector<double> rho, sigma;
};

const bench_points& points() {
  static bench_points p = [] {
    bench_points b;
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> log_density(std::log(1e-3), std::log(2.0));
    std::uniform_real_distribution<double> component(-3.0, 3.0);
    for (auto& a : b.in) a.resize(point_count);
    b.rho.resize(2 * point_count);
    b.sigma.resize(3 * point_count);
    for (size_t i = 0; i < point_count; ++i) {
      for (int spin : {0, 4}) {
        const double n = std::exp(log_density(rng));
        b.in[spin][i] = n;
        for (int c = 1; c <= 3; ++c) b.in[spin + c][i] = component(rng) * std::pow(n, 4.0 / 3.0);
      }
      b.rho[2 * i] = b.in[0][i];
      b.rho[2 * i + 1] = b.in[4][i];
      double uu = 0, ud = 0, dd = 0;
      for (int c = 1; c <= 3; ++c) {
        uu += b.in[c][i] * b.in[c][i];
        ud += b.in[c][i] * b.in[4 + c][i];
        dd += b.in[4 + c][i] * b.in[4 + c][i];
      }
      b.sigma[3 * i] = uu;
      b.sigma[3 * i + 1] = ud;
      b.sigma[3 * i + 2] = dd;
    }
    return b;
  }();
  return p;
}

void bench_plugin(benchmark::State& state, const char* name, double switch_value) {
  const bench_points& p = points();
  std::vector<mexhost::owned> args;
  for (const auto& a : p.in) args.emplace_back(mexhost::make_column(a));
  for (int k = 0; k < 9; ++k) args.emplace_back(mexhost::make_column(std::vector<double>(point_count, 0.0)));
  args.emplace_back(mexhost::make_scalar(1.0));
  args.emplace_back(mexhost::make_scalar(switch_value));
  std::vector<mxArray*> inputs;
  for (const auto& a : args) inputs.push_back(a.get());
  const mexhost::plugin& plugin = mexhost::load_plugin(name);
  for (auto _ : state) {
    plugin.entry(0, nullptr, (int)inputs.size(), const_cast<const mxArray**>(inputs.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)point_count);
}

typedef int64_t (*chunk_kernel)(const double*, const double*, const double*, const double*, const double*,
                                const double*, const double*, const double*, int32_t, int32_t, double*, double*,
                                double*, double*, double*, double*, double*, double*, double*);

void bench_kernel(benchmark::State& state, chunk_kernel kernel, int32_t flag) {
  const bench_points& p = points();
  std::vector<double> out[9];
  for (auto& o : out) o.resize(chunk);
  for (auto _ : state) {
    for (size_t first = 0; first < point_count; first += chunk) {
      kernel(&p.in[0][first], &p.in[1][first], &p.in[2][first], &p.in[3][first], &p.in[4][first], &p.in[5][first],
             &p.in[6][first], &p.in[7][first], chunk, flag, out[0].data(), out[1].data(), out[2].data(),
             out[3].data(), out[4].data(), out[5].data(), out[6].data(), out[7].data(), out[8].data());
    }
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)point_count);
}

// The fast kernels at one instruction-set level.
template <int32_t level>
int64_t pbe_at_level(const double* a, const double* b, const double* c, const double* d, const double* e,
                     const double* f, const double* g, const double* h, int32_t m, int32_t flag, double* r0,
                     double* r1, double* r2, double* r3, double* r4, double* r5, double* r6, double* r7, double* r8) {
  return pbe_correlation_chunk_at_level(level, a, b, c, d, e, f, g, h, m, flag, r0, r1, r2, r3, r4, r5, r6, r7, r8);
}
template <int32_t level>
int64_t rpbe_at_level(const double* a, const double* b, const double* c, const double* d, const double* e,
                      const double* f, const double* g, const double* h, int32_t m, int32_t flag, double* r0,
                      double* r1, double* r2, double* r3, double* r4, double* r5, double* r6, double* r7, double* r8) {
  return rpbe_exchange_chunk_at_level(level, a, b, c, d, e, f, g, h, m, flag, r0, r1, r2, r3, r4, r5, r6, r7, r8);
}

void bench_kernel_level(benchmark::State& state, chunk_kernel kernel, int32_t level) {
  if (!xc_simd_level_supported(level)) {
    state.SkipWithError("instruction-set level not supported by this processor");
    return;
  }
  bench_kernel(state, kernel, 0);
}

BENCHMARK_CAPTURE(bench_plugin, gga_corr_pbe96, "gga_corr_pbe96", 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel, pbe_correlation_chunk, pbe_correlation_chunk, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, pbe_correlation_chunk_sse2, pbe_at_level<xc_simd_sse2>, xc_simd_sse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, pbe_correlation_chunk_portable, pbe_at_level<xc_simd_portable>, xc_simd_portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, pbe_correlation_chunk_avx2, pbe_at_level<xc_simd_avx2>, xc_simd_avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, pbe_correlation_chunk_avx512, pbe_at_level<xc_simd_avx512>, xc_simd_avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel, pbe_correlation_chunk_reference, pbe_correlation_chunk_reference, 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_plugin, gga_exch_rpbe99, "gga_exch_rpbe99", 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_plugin, gga_exch_rpbe99_relativistic, "gga_exch_rpbe99", 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel, rpbe_exchange_chunk, rpbe_exchange_chunk, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, rpbe_exchange_chunk_sse2, rpbe_at_level<xc_simd_sse2>, xc_simd_sse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, rpbe_exchange_chunk_portable, rpbe_at_level<xc_simd_portable>, xc_simd_portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, rpbe_exchange_chunk_avx2, rpbe_at_level<xc_simd_avx2>, xc_simd_avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel_level, rpbe_exchange_chunk_avx512, rpbe_at_level<xc_simd_avx512>, xc_simd_avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kernel, rpbe_exchange_chunk_reference, rpbe_exchange_chunk_reference, 0)
    ->Unit(benchmark::kMillisecond);

#if defined(MEXHOST_HAVE_LIBXC)
void bench_libxc(benchmark::State& state, int functional) {
  const bench_points& p = points();
  xc_func_type f;
  if (xc_func_init(&f, functional, XC_POLARIZED) != 0) {
    state.SkipWithError("libxc functional not available");
    return;
  }
  std::vector<double> zk(point_count), vrho(2 * point_count), vsigma(3 * point_count);
  for (auto _ : state) {
    xc_gga_exc_vxc(&f, point_count, p.rho.data(), p.sigma.data(), zk.data(), vrho.data(), vsigma.data());
    benchmark::DoNotOptimize(zk.data());
    benchmark::ClobberMemory();
  }
  xc_func_end(&f);
  state.SetItemsProcessed(state.iterations() * (int64_t)point_count);
}
BENCHMARK_CAPTURE(bench_libxc, libxc_gga_c_pbe, XC_GGA_C_PBE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_libxc, libxc_gga_x_rpbe, XC_GGA_X_RPBE)->Unit(benchmark::kMillisecond);
#endif

// The console report, plus the points per second of every run kept for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A single run under its name; with repetitions, the median under its name (the other
    // aggregates and the single repetitions are left out).
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end() || r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") rate[r.run_name.str()] = it->second.value;
      } else if (r.repetitions <= 1) {
        rate[r.run_name.str()] = it->second.value;
      }
    }
  }
};

void print_ratio(const ratio_reporter& r, const std::string& ours, const std::string& theirs) {
  auto a = r.rate.find(ours), b = r.rate.find(theirs);
  if (a == r.rate.end() || b == r.rate.end() || b->second == 0) return;
  std::printf("%-90s %8.3f\n", (ours + " / " + theirs).c_str(), a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nPoints per second, ours / libxc (one thread, %zu points):\n", point_count);
  for (const char* ours : {"bench_plugin/gga_corr_pbe96", "bench_kernel/pbe_correlation_chunk",
                           "bench_kernel_level/pbe_correlation_chunk_sse2", "bench_kernel_level/pbe_correlation_chunk_avx2",
                           "bench_kernel_level/pbe_correlation_chunk_avx512", "bench_kernel_level/pbe_correlation_chunk_portable",
                           "bench_kernel/pbe_correlation_chunk_reference"})
    print_ratio(reporter, ours, "bench_libxc/libxc_gga_c_pbe");
  for (const char* ours : {"bench_plugin/gga_exch_rpbe99", "bench_plugin/gga_exch_rpbe99_relativistic",
                           "bench_kernel/rpbe_exchange_chunk", "bench_kernel_level/rpbe_exchange_chunk_sse2",
                           "bench_kernel_level/rpbe_exchange_chunk_avx2", "bench_kernel_level/rpbe_exchange_chunk_avx512",
                           "bench_kernel_level/rpbe_exchange_chunk_portable", "bench_kernel/rpbe_exchange_chunk_reference"})
    print_ratio(reporter, ours, "bench_libxc/libxc_gga_x_rpbe");
  benchmark::Shutdown();
  return 0;
}
