// The bits of the nine plug-ins' results on fixed inputs, held as one 64-bit hash per case and
// computed once on x86-64: every build that runs the C++ tests (GCC, Clang, the portable kernels,
// arm64 under qemu, Windows) must give the same bits, so "the same results on every platform" is
// checked rather than inferred from the build flags.
//
// The inputs are built without the math library: radial tables of a rational function, grid
// values, coefficients and densities from an integer generator, exchange-correlation points from
// decimal constants times generated mantissas.  Only the IEEE operations + - * / and sqrt go into
// them, which round the same everywhere (the tests, like the plug-ins, are built without
// contraction into fused multiply-adds), so a changed hash means changed results, not a
// platform's sin or exp.  Every output element is hashed in a fixed order (a NaN as one canonical NaN, since
// its payload is the processor's; the cases give finite results and the test checks that).
//
// A case whose hash differs prints the one this build gives.  After an intended change of the
// results, MEXHOST_PRINT_BITS=1 prints every case's hash:
//   MEXHOST_PRINT_BITS=1 build/tests/unit_tests --gtest_filter='OutputBits*'
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "argument_calls.h"
#include "fixture.h"
#include "mexhost.h"

namespace {

// ---- inputs ----

// splitmix64: integer arithmetic only.
struct bit_source {
  uint64_t state;
  explicit bit_source(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // k / 2^52 - 1 for a 53-bit k: an exact double in [-1, 1).
  double signed_unit() { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; }
  // An exact double in [1, 2).
  double mantissa() { return 1.0 + static_cast<double>(next() >> 12) * 0x1p-52; }
};

// The radial functions of the fixture re-tabulated as R(r) = c t^3 / (1 + alpha r^2),
// t = 1 - (r/rc)^2, with D(r) = R'(r) / r: the same cut-offs, spacings and table lengths, and no
// exp.
void rational_tables(std::vector<fixture::species>& table) {
  for (fixture::species& sp : table)
    for (fixture::radial_function& f : sp.radials) {
      const double rc2 = f.rcut * f.rcut;
      for (size_t k = 0; k < f.R.size(); ++k) {
        const double r = static_cast<double>(k) * f.dr;
        if (r >= f.rcut) {
          f.R[k] = 0.0;
          f.D[k] = 0.0;
          continue;
        }
        const double t = 1.0 - (r * r) / rc2;
        const double q = 1.0 / (1.0 + f.alpha * r * r);
        f.R[k] = f.scale * t * t * t * q;
        f.D[k] = f.scale * (-6.0 * t * t * q / rc2 - 2.0 * f.alpha * t * t * t * q * q);
      }
    }
}

// The default fixture (five images of each of three atoms, a non-orthogonal grid of 18 blocks
// with cut edges, an auxiliary basis) with a radial function of l = 3, on rational tables.
const fixture::system& bits_system() {
  static const fixture::system s = [] {
    fixture::options o;
    o.with_l3 = true;
    fixture::system sys = fixture::make_system(o);
    rational_tables(sys.orbital_species);
    rational_tables(sys.auxiliary_species);
    return sys;
  }();
  return s;
}

// Calls f on every double array inside a (cell or double) array, cells in element order.
template <class F>
void for_each_double_array(mxArray* a, F&& f) {
  if (a == nullptr) return;
  if (mxIsCell(a)) {
    for (size_t k = 0; k < mxGetNumberOfElements(a); ++k) for_each_double_array(mxGetCell(a, k), f);
  } else if (mxIsDouble(a)) {
    f(a);
  }
}

size_t stored_count(const mxArray* a) {
  return mxIsSparse(a) ? static_cast<size_t>(mxGetJc(a)[mxGetN(a)]) : mxGetNumberOfElements(a);
}

// Every stored value of every double array in a: generated values in [-1, 1), or zero.
void fill(mxArray* a, bit_source* bits) {
  for_each_double_array(a, [&](mxArray* x) {
    double* p = mxGetPr(x);
    for (size_t k = 0; k < stored_count(x); ++k) p[k] = bits ? bits->signed_unit() : 0.0;
  });
}

// ---- the hash ----

// FNV-1a over the 8 bytes of each value, low byte first; every NaN as the canonical quiet NaN.
struct bits_hash {
  uint64_t h = 0xCBF29CE484222325ull;
  size_t values = 0, nonzero = 0, nonfinite = 0;
  void add_word(uint64_t w) {
    for (int b = 0; b < 8; ++b) {
      h ^= (w >> (8 * b)) & 0xFFu;
      h *= 0x100000001B3ull;
    }
  }
  void add(double x) {
    uint64_t w;
    if (std::isnan(x)) {
      w = 0x7FF8000000000000ull;
    } else {
      static_assert(sizeof w == sizeof x, "64-bit double");
      std::memcpy(&w, &x, sizeof w);
    }
    add_word(w);
    ++values;
    if (x != 0.0) ++nonzero;
    if (!std::isfinite(x)) ++nonfinite;
  }
  // A double array: its size, its sparse pattern and its stored values.
  void add_array(const mxArray* a) {
    add_word(mxGetM(a));
    add_word(mxGetN(a));
    if (mxIsSparse(a)) {
      const mwIndex* jc = mxGetJc(a);
      const mwIndex* ir = mxGetIr(a);
      for (size_t c = 0; c <= mxGetN(a); ++c) add_word(jc[c]);
      for (size_t k = 0; k < stored_count(a); ++k) add_word(ir[k]);
    }
    const double* p = mxGetPr(a);
    for (size_t k = 0; k < stored_count(a); ++k) add(p[k]);
  }
};

bool print_all() {
  const char* env = std::getenv("MEXHOST_PRINT_BITS");
  return env != nullptr && env[0] != '\0' && std::string(env) != "0";
}

// "plugin case 0x...ull": the hash as the tables below hold it.
std::string hash_line(const char* plugin, const std::string& name, uint64_t h) {
  std::ostringstream os;
  os << plugin << " " << name << " 0x" << std::hex << std::uppercase << std::setw(16) << std::setfill('0') << h
     << "ull";
  return os.str();
}

// Compares with the table's hash; prints the case's line when asked or when they differ.
void expect_hash(const char* plugin, const std::string& name, const bits_hash& got, uint64_t want) {
  const std::string line = hash_line(plugin, name, got.h);
  if (print_all()) std::cout << "hash " << line << " (" << got.values << " values, " << got.nonzero << " nonzero)\n";
  EXPECT_EQ(got.h, want) << "the results changed their bits; this build gives\n  " << line;
  EXPECT_EQ(got.nonfinite, 0u) << plugin << " " << name << ": the inputs are meant to give finite results";
}

// ---- transfer plug-ins ----

struct transfer_case {
  const char* plugin;
  const char* name;
  int ns;
  bool sparse;         // vector or matrix containers (both kinds in potvec2orbmat)
  bool sparse_second;  // potvec2orbmat: sparse outputs; grid2orbmat_force: sparse densities
  std::vector<int32_t> flags;
  bool gaps;  // pair map with pairs of displacement indices that have no matrix
  std::vector<int32_t> filter;
  uint64_t want;
};

std::ostream& operator<<(std::ostream& os, const transfer_case& c) { return os << c.plugin << "_" << c.name; }

// Which arguments (0-based) the plug-in writes, which it reads as values, and where its pair map is.
struct transfer_roles {
  const char* plugin;
  std::vector<int> outputs;
  std::vector<int> values;
  int pair_map;  // -1: none
  bool assigns;  // writes the grid points of its blocks instead of adding
};

const transfer_roles roles[7] = {
    {"grid2orbvec", {0}, {2}, -1, false},     {"orbvec2grid", {2}, {0}, -1, true},
    {"grid2orbmat", {0}, {2}, 8, false},      {"orbmat2grid", {2}, {0}, 8, true},
    {"potvec2orbmat", {2}, {0}, 9, false},    {"grid2orbvec_force", {0}, {2}, -1, false},
    {"grid2orbmat_force", {0}, {1, 3}, 9, false},
};

const transfer_roles& roles_of(const std::string& plugin) {
  for (const transfer_roles& r : roles)
    if (plugin == r.plugin) return r;
  std::abort();
}

// Seed of a case's values: from its plug-in and name, so that cases do not share values.
uint64_t seed_of(const char* plugin, const char* name) {
  bits_hash h;
  for (const char* p = plugin; *p; ++p) h.add_word(static_cast<unsigned char>(*p));
  for (const char* p = name; *p; ++p) h.add_word(static_cast<unsigned char>(*p));
  return h.h;
}

// Hash of the outputs of one call: the fixture's valid call, its values replaced by generated
// ones, its adding outputs zeroed (so that the hash sees every bit of every contribution) and its
// assigned grids prefilled with generated values (points outside the processed blocks keep them).
bits_hash run_transfer_case(const transfer_case& c) {
  const fixture::system& s = bits_system();
  const transfer_roles& r = roles_of(c.plugin);
  argument_calls::call_options o;
  o.ns = c.ns;
  o.sparse = c.sparse;
  o.sparse_second = c.sparse_second;
  o.flags = c.flags;
  o.filter = c.filter;
  argument_calls::argument_list args = argument_calls::valid_call(c.plugin, s, o);
  if (c.gaps) {
    // Some pairs, both orders, without a matrix: entries 0 and negative.
    fixture::pair_map map = fixture::full_pair_map(s.n_disp());
    map.at(0, 1) = 0;
    map.at(1, 0) = -1;
    map.at(3, 2) = 0;
    map.at(4, 0) = -7;
    args[r.pair_map] = mexhost::owned(fixture::make_pair_map(map));
  }
  bit_source bits(seed_of(c.plugin, c.name));
  for (int k : r.values) fill(args[k].get(), &bits);
  for (int k : r.outputs) fill(args[k].get(), r.assigns ? &bits : nullptr);

  const mexhost::call_result result = mexhost::call(c.plugin, argument_calls::inputs_of(args));
  EXPECT_FALSE(result.error) << result.message;
  EXPECT_TRUE(result.violations.empty());
  EXPECT_TRUE(result.leak_free());

  bits_hash h;
  for (int k : r.outputs) for_each_double_array(args[k].get(), [&](mxArray* a) { h.add_array(a); });
  return h;
}

class OutputBitsTransfer : public ::testing::TestWithParam<transfer_case> {};

TEST_P(OutputBitsTransfer, SameBitsAsTheTable) {
  const transfer_case& c = GetParam();
  const bits_hash h = run_transfer_case(c);
  // A case whose outputs stay zero would hold nothing: most elements get a contribution.
  EXPECT_GT(h.nonzero, h.values / 10) << c.plugin << " " << c.name;
  expect_hash(c.plugin, c.name, h, c.want);
}

const std::vector<int32_t> all4 = {1, 1, 1, 1};
const std::vector<int32_t> all7 = {1, 1, 1, 1, 1, 1, 1};
const std::vector<int32_t> all10 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const std::vector<int32_t> force_and_stress = {1, 1};
const std::vector<int32_t> potvec_value = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<int32_t> potvec_potential_gradient = {0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
const std::vector<int32_t> potvec_orbital_gradients = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
// Atom-table entries 2 (atom 1, an image) and 8 (atom 2): a filter that skips blocks.
const std::vector<int32_t> filter = {2, 8};

const transfer_case transfer_cases[] = {
    // plug-in, case, ns, sparse, sparse_second, flags, gaps, filter, hash
    {"grid2orbvec", "all_ns1_dense", 1, false, false, all4, false, {}, 0x044E0035186E7B32ull},
    {"grid2orbvec", "all_ns2_dense", 2, false, false, all4, false, {}, 0x9F2248B2B39856E7ull},
    {"grid2orbvec", "all_ns2_sparse", 2, true, false, all4, false, {}, 0x68E6F2F5D47D3D5Cull},
    {"grid2orbvec", "value_ns1_sparse", 1, true, false, {1, 0, 0, 0}, false, {}, 0xDDE1ECCEF9D9B44Bull},
    {"grid2orbvec", "gradient_ns2_dense_filter", 2, false, false, {0, 1, 2, 1}, false, filter, 0x168D7D915E72C21Aull},

    {"orbvec2grid", "all_ns1_dense", 1, false, false, all4, false, {}, 0xD1B957AF4FEE3EDCull},
    {"orbvec2grid", "all_ns2_dense", 2, false, false, all4, false, {}, 0xD04A9DF0D5323D8Eull},
    {"orbvec2grid", "all_ns2_sparse", 2, true, false, all4, false, {}, 0x5EF02261DA84BEADull},
    {"orbvec2grid", "value_ns1_sparse", 1, true, false, {1, 0, 0, 0}, false, {}, 0xD54601C292E4CDAFull},
    {"orbvec2grid", "gradient_ns2_dense_filter", 2, false, false, {0, 1, 0, 3}, false, filter, 0xCF9D545A191147CEull},

    {"grid2orbmat", "all_ns1_dense", 1, false, false, all7, false, {}, 0xAD2064934FA641E4ull},
    {"grid2orbmat", "all_ns2_dense_gaps", 2, false, false, all7, true, {}, 0x981115515EC2EB58ull},
    {"grid2orbmat", "all_ns2_sparse", 2, true, false, all7, false, {}, 0x13834992D5D4726Cull},
    {"grid2orbmat", "value_ns1_sparse_gaps", 1, true, false, {1, 0, 0, 0, 0, 0, 0}, true, {}, 0x052F3CF7630FBF8Cull},
    {"grid2orbmat", "first_ns1_dense", 1, false, false, {0, 1, 1, 1, 0, 0, 0}, false, {}, 0x389CAB9BA2E880FAull},
    {"grid2orbmat", "second_ns2_sparse_filter", 2, true, false, {0, 0, 0, 0, 1, 1, 1}, false, filter, 0x9FA1E19EBFB1E873ull},

    {"orbmat2grid", "all_ns1_dense", 1, false, false, all7, false, {}, 0x0FF4F3B7CA7369DBull},
    {"orbmat2grid", "all_ns2_dense_gaps", 2, false, false, all7, true, {}, 0x6E480C76C6A6A5A6ull},
    {"orbmat2grid", "all_ns2_sparse", 2, true, false, all7, false, {}, 0x6369B5881C2EB7BAull},
    {"orbmat2grid", "value_ns1_sparse_gaps", 1, true, false, {1, 0, 0, 0, 0, 0, 0}, true, {}, 0x5670B3F39CC331D6ull},
    {"orbmat2grid", "first_ns1_dense", 1, false, false, {0, 1, 1, 1, 0, 0, 0}, false, {}, 0xC73555312C46B64Bull},
    {"orbmat2grid", "second_ns2_sparse_filter", 2, true, false, {0, 0, 0, 0, 1, 1, 1}, false, filter, 0xAFC5A05FBB68D17Bull},

    {"potvec2orbmat", "all_ns1_dense", 1, false, false, all10, false, {}, 0x58064359342B4F35ull},
    {"potvec2orbmat", "all_ns2_dense_gaps", 2, false, false, all10, true, {}, 0x5B8A2FC9C1E1B3D4ull},
    {"potvec2orbmat", "all_ns2_sparse_vectors", 2, true, false, all10, false, {}, 0xD73FC20F91CBEA6Cull},
    {"potvec2orbmat", "all_ns1_sparse_matrices", 1, false, true, all10, false, {}, 0x2CFBCBABCA090E8Eull},
    {"potvec2orbmat", "all_ns2_sparse_both_filter", 2, true, true, all10, false, filter, 0x4E5F8D7883F7A0DCull},
    {"potvec2orbmat", "value_ns1_dense", 1, false, false, potvec_value, false, {}, 0xF778FBA0213F6260ull},
    {"potvec2orbmat", "potential_gradient_ns2_sparse", 2, true, true, potvec_potential_gradient, false, {}, 0x0EA9692EF152BA23ull},
    {"potvec2orbmat", "orbital_gradients_ns1_dense", 1, false, false, potvec_orbital_gradients, false, {}, 0xE9DA35ED97225724ull},

    {"grid2orbvec_force", "both_ns1_dense", 1, false, false, force_and_stress, false, {}, 0xDF66E570F0E478BAull},
    {"grid2orbvec_force", "both_ns2_dense", 2, false, false, force_and_stress, false, {}, 0xD975D1DFD14A1CBDull},
    {"grid2orbvec_force", "both_ns2_sparse", 2, true, false, force_and_stress, false, {}, 0xF6A6E63400AA090Cull},
    {"grid2orbvec_force", "force_ns1_dense_filter", 1, false, false, {1, 0}, false, filter, 0xCA47E1F04FACC369ull},
    {"grid2orbvec_force", "stress_ns2_sparse", 2, true, false, {0, 1}, false, {}, 0x267EC2728488AD22ull},

    {"grid2orbmat_force", "both_ns1_dense", 1, false, false, force_and_stress, false, {}, 0xCFC69567C1567EC9ull},
    {"grid2orbmat_force", "both_ns2_dense_gaps", 2, false, false, force_and_stress, true, {}, 0x33A020DEAA7593E4ull},
    {"grid2orbmat_force", "both_ns2_sparse_outputs", 2, true, false, force_and_stress, false, {}, 0x0BEB58F110B62DC7ull},
    {"grid2orbmat_force", "both_ns1_sparse_densities", 1, false, true, force_and_stress, false, {}, 0xD8E7BFE3B8DB3C90ull},
    {"grid2orbmat_force", "force_ns2_sparse_both_filter", 2, true, true, {1, 0}, false, filter, 0x7BD1B9C653C535FBull},
    {"grid2orbmat_force", "stress_ns1_dense", 1, false, false, {0, 1}, false, {}, 0x6F68100CE756F5DDull},
};

std::string transfer_case_name(const ::testing::TestParamInfo<transfer_case>& info) {
  return std::string(info.param.plugin) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(OutputBits, OutputBitsTransfer, ::testing::ValuesIn(transfer_cases), transfer_case_name);

// ---- exchange-correlation plug-ins ----

// Density magnitudes from the values the gateway clamps to its floor (0, 1e-30) through tiny
// (1e-14) to large (1e4); a point's density is one of them times a generated mantissa in [1, 2).
const double density_classes[] = {0.0, 1e-30, 1e-14, 1e-10, 1e-6, 1e-3, 0.05, 0.5, 3.0, 40.0, 700.0, 1e4};
const int n_density_classes = sizeof density_classes / sizeof density_classes[0];
// Gradient component sizes relative to the spin's density (before a generated factor in
// [-1, 1)): zero (clamped), small, of order one and large reduced gradients.
const double gradient_classes[] = {0.0, 1e-20, 1e-3, 0.7, 6.0, 30.0, 1e2, 1e4};
const int n_gradient_classes = sizeof gradient_classes / sizeof gradient_classes[0];

// Inputs of one call as the eight point arrays: every pair of density classes (the same class for
// both spins gives equal densities, class 0 a fully polarised point), each with every gradient
// class for the up spin and a generated class for the down spin.
std::vector<std::vector<double>> xc_points(uint64_t seed) {
  bit_source bits(seed);
  std::vector<std::vector<double>> in(8);
  for (int a = 0; a < n_density_classes; ++a)
    for (int b = 0; b < n_density_classes; ++b)
      for (int g = 0; g < n_gradient_classes; ++g) {
        const double up = density_classes[a] * bits.mantissa();
        const double dn = a == b ? up : density_classes[b] * bits.mantissa();
        const int g_dn = static_cast<int>(bits.next() % n_gradient_classes);
        in[0].push_back(up);
        in[4].push_back(dn);
        for (int c = 0; c < 3; ++c) {
          in[1 + c].push_back(up * gradient_classes[g] * bits.signed_unit());
          in[5 + c].push_back(dn * gradient_classes[g_dn] * bits.signed_unit());
        }
      }
  return in;
}

struct xc_case {
  const char* plugin;
  const char* name;
  double switch_value;
  double scale;
  bool preset;  // accumulators start at generated values instead of zero
  uint64_t want;
};

std::ostream& operator<<(std::ostream& os, const xc_case& c) { return os << c.plugin << "_" << c.name; }

bits_hash run_xc_case(const xc_case& c) {
  const std::vector<std::vector<double>> in = xc_points(0x5EED0001ull);
  const size_t count = in[0].size();
  std::vector<mexhost::owned> args;
  for (int k = 0; k < 8; ++k) args.emplace_back(mexhost::make_column(in[k]));
  bit_source bits(seed_of(c.plugin, c.name));
  for (int k = 0; k < 9; ++k) {
    std::vector<double> acc(count, 0.0);
    if (c.preset)
      for (double& x : acc) x = bits.signed_unit();
    args.emplace_back(mexhost::make_column(acc));
  }
  args.emplace_back(mexhost::make_scalar(c.scale));
  args.emplace_back(mexhost::make_scalar(c.switch_value));
  std::vector<mxArray*> inputs;
  for (const mexhost::owned& a : args) inputs.push_back(a.get());

  const mexhost::call_result result = mexhost::call(c.plugin, inputs);
  EXPECT_FALSE(result.error) << result.message;
  EXPECT_TRUE(result.violations.empty());

  bits_hash h;
  for (int k = 8; k < 17; ++k) h.add_array(args[k].get());
  return h;
}

class OutputBitsXc : public ::testing::TestWithParam<xc_case> {};

TEST_P(OutputBitsXc, SameBitsAsTheTable) {
  const xc_case& c = GetParam();
  const bits_hash h = run_xc_case(c);
  EXPECT_GT(h.nonzero, h.values / 2) << c.plugin << " " << c.name;
  expect_hash(c.plugin, c.name, h, c.want);
}

const xc_case xc_cases[] = {
    // plug-in, case, switch, scale, preset accumulators, hash
    {"gga_corr_pbe96", "switch_0", 0.0, 1.0, false, 0xF950140A711AA96Cull},
    {"gga_corr_pbe96", "switch_1", 1.0, 1.0, false, 0xF950140A711AA96Cull},
    {"gga_corr_pbe96", "scaled_into_preset", 0.0, -0.625, true, 0x5EF1EF794C924060ull},
    {"gga_exch_rpbe99", "switch_0", 0.0, 1.0, false, 0xF7CB70917833FD74ull},
    {"gga_exch_rpbe99", "switch_1", 1.0, 1.0, false, 0x770935F756F1A01Bull},
    {"gga_exch_rpbe99", "scaled_into_preset_switch_1", -0.5, -0.625, true, 0x1F3A168DFA025D79ull},
};

std::string xc_case_name(const ::testing::TestParamInfo<xc_case>& info) {
  return std::string(info.param.plugin) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(OutputBits, OutputBitsXc, ::testing::ValuesIn(xc_cases), xc_case_name);

// PBE correlation does not depend on the switch; the relativistic correction of RPBE exchange
// changes the results.
TEST(OutputBits, SwitchChangesExchangeOnly) {
  EXPECT_EQ(run_xc_case(xc_cases[0]).h, run_xc_case(xc_cases[1]).h);
  EXPECT_NE(run_xc_case(xc_cases[3]).h, run_xc_case(xc_cases[4]).h);
}

}  // namespace
