// The planned sums (rows formed on the fly from an orbital plan) against the literal path: the
// reference evaluation into a batch followed by the reference vector and force kernels, bit for
// bit, at every instruction-set level.  Random systems have angular momenta 0 to 4 (closed-form
// and recursive harmonics), atoms at grid points, on the cut-off sphere and beyond every
// cut-off, blocks of 0, 1 and odd point counts, point weights and coefficients with NaN, Inf,
// -0.0 and subnormal entries, initial sums of -0.0 (which a masked-out term must leave as it
// is), and radial tables poisoned where the evaluation never reads them (past the cut-off, and
// the first two entries when no point comes that close), so that lanes outside a cut-off cannot
// leak into a sum.  Every output row sits between guard values that must survive, and sums
// passed as null must leave their place in the block untouched.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel_isa.h"
#include "lent_work.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "orbital_plan.h"
#include "planned_orbital_sums.h"
#include "random_species.h"
#include "reference_kernels.h"

namespace {

using mexhost::owned;

const int32_t kOrders = 5;  // angular channels 0..4
const int32_t kCapacity = 4000;
const double kGuard = -7.25e300;
const int kGuardCount = 3;

double from_bits(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

uint64_t bits_of(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

std::string describe(double d) {
  char text[80];
  snprintf(text, sizeof text, "%.17g (0x%016llx)", d, (unsigned long long)bits_of(d));
  return text;
}

// Values a table may hold where the evaluation never reads it.
double poison(std::mt19937_64& rng) {
  static const double kinds[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL,
                                 from_bits(0xfff8000000000abcull)};
  return kinds[rng() % 4];
}

struct random_system {
  owned species, atoms;
  std::vector<double> coordinates;
  std::vector<int32_t> list;
  int32_t np = 0;
  int poisoned_heads_in_use = 0;  // radial functions with poisoned T[0], T[1] that reach the block
};

const double* atom_position(const random_system& sys, int32_t a) {
  return mxGetPr(mxGetField(sys.atoms.get(), (mwIndex)a, "position"));
}

int32_t atom_species(const random_system& sys, int32_t a) {
  return *(const int32_t*)mxGetData(mxGetField(sys.atoms.get(), (mwIndex)a, "neutralatomindex")) - 1;
}

// Poisons T[0] and T[1] of every radial function whose atoms in the list have no point within
// the cut-off that reads them (u = r/dr below 2, with r formed as the evaluation forms it).
void poison_unused_heads(random_system& sys, std::mt19937_64& rng) {
  const int32_t nspecies = (int32_t)mxGetNumberOfElements(sys.species.get());
  for (int32_t s = 0; s < nspecies; ++s) {
    const mxArray* R = mxGetField(sys.species.get(), (mwIndex)s, "normalizedRnl");
    const mxArray* D = mxGetField(sys.species.get(), (mwIndex)s, "normalizedDRnl");
    const double* rcut = mxGetPr(mxGetField(sys.species.get(), (mwIndex)s, "rcut"));
    const double* dr = mxGetPr(mxGetField(sys.species.get(), (mwIndex)s, "dr"));
    for (int32_t i = 0; i < (int32_t)mxGetNumberOfElements(R); ++i) {
      bool head_read = false, reaches = false;
      for (int32_t entry : sys.list) {
        if (atom_species(sys, entry - 1) != s) continue;
        const double* position = atom_position(sys, entry - 1);
        for (int32_t p = 0; p < sys.np; ++p) {
          const double x = sys.coordinates[3 * p] - position[0];
          const double y = sys.coordinates[3 * p + 1] - position[1];
          const double z = sys.coordinates[3 * p + 2] - position[2];
          const double r = std::sqrt((x * x + y * y) + z * z);
          if (r > rcut[i]) continue;
          reaches = true;
          head_read = head_read || r / dr[i] < 2.0;
        }
      }
      if (head_read) continue;
      double* value = mxGetPr(mxGetCell(R, (mwIndex)i));
      double* derivative = mxGetPr(mxGetCell(D, (mwIndex)i));
      value[0] = poison(rng), value[1] = poison(rng);
      derivative[0] = poison(rng), derivative[1] = poison(rng);
      sys.poisoned_heads_in_use += reaches;
    }
  }
}

// Seeds 1..9 take the point counts below (none, one, around a vector of 2, 4 and 8); the rest
// draw 2..70.  Atom 0 sits at point 0, atom 1 beyond every cut-off, atom 2 at the last point,
// and atom 3 at the origin with point 1 at exactly the cut-off of one of its radial functions.
random_system make_system(uint64_t seed) {
  static const int32_t fixed_np[] = {0, 1, 2, 7, 8, 9, 15, 16, 17};
  random_system sys;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  sys.species = owned(make_random_species(rng, 2, kOrders, poison));
  sys.np = seed >= 1 && seed <= 9 ? fixed_np[seed - 1] : 2 + (int32_t)(u(rng) * 69);
  for (int p = 0; p < 3 * sys.np; ++p) sys.coordinates.push_back(1.2 * u(rng));
  const int natoms = 8;
  // Atom 3 has species 1; put point 1 on the sphere of one of its cut-offs (sqrt(rc*rc) == rc).
  const mxArray* rcut_1 = mxGetField(sys.species.get(), 1, "rcut");
  const double on_cut_off = mxGetPr(rcut_1)[seed % mxGetNumberOfElements(rcut_1)];
  if (sys.np > 2) sys.coordinates[3] = on_cut_off, sys.coordinates[4] = 0.0, sys.coordinates[5] = 0.0;
  sys.atoms = owned(mexhost::make_struct(natoms, {"position", "neutralatomindex", "dispindex", "atomindex",
                                                  "basisindex", "potentialbasisindex"}));
  for (int a = 0; a < natoms; ++a) {
    std::vector<double> position = {-1.0 + 3.2 * u(rng), -1.0 + 3.2 * u(rng), -1.0 + 3.2 * u(rng)};
    if (a == 0 && sys.np > 0) position = {sys.coordinates[0], sys.coordinates[1], sys.coordinates[2]};
    if (a == 1) position = {9.0, 9.0, 9.0};
    if (a == 2 && sys.np > 1) {
      const int32_t last = 3 * (sys.np - 1);
      position = {sys.coordinates[last], sys.coordinates[last + 1], sys.coordinates[last + 2]};
    }
    if (a == 3) position = {0.0, 0.0, 0.0};
    mexhost::set_field(sys.atoms.get(), a, "position", mexhost::make_row(position));
    mexhost::set_field(sys.atoms.get(), a, "neutralatomindex", mexhost::make_int32_row({1 + a % 2}));
    mexhost::set_field(sys.atoms.get(), a, "dispindex", mexhost::make_int32_row({1 + a % 3}));
    mexhost::set_field(sys.atoms.get(), a, "atomindex", mexhost::make_int32_row({1 + a / 2}));
    mexhost::set_field(sys.atoms.get(), a, "basisindex", mexhost::make_int32_row({1 + 30 * a}));
    mexhost::set_field(sys.atoms.get(), a, "potentialbasisindex", mexhost::make_int32_row({7 + 30 * a}));
  }
  // Every 13th list is empty; the others hold atoms 0, 1 and 3 and up to 9 random entries
  // (repeats too), in random order.
  if (seed % 13 != 0) {
    sys.list = {1, 2, 4};
    const int entries = (int)(u(rng) * 10);
    for (int e = 0; e < entries; ++e) sys.list.push_back(1 + (int)(u(rng) * natoms));
    std::shuffle(sys.list.begin(), sys.list.end(), rng);
  }
  poison_unused_heads(sys, rng);
  return sys;
}

const char* basis_field_name(uint64_t seed) { return seed % 2 ? "basisindex" : "potentialbasisindex"; }

// The reference batch with offsets and gradients: m[0..2] offsets x, y, z, m[3] value,
// m[4..6] x, y, z derivatives.
struct batch {
  int32_t result = -1, norb = -1;
  std::vector<double> m[7];
  std::vector<int32_t> mask, basis, atom, disp;
};

batch evaluate_reference(const random_system& sys, uint64_t seed, int32_t capacity) {
  const int32_t F = sys.np > 0 ? sys.np : 1;
  batch b;
  for (auto& x : b.m) x.assign((size_t)std::max(capacity, 1) * F, 0.0);
  b.mask.assign((size_t)std::max(capacity, 1) * F, 0);
  b.basis.assign(std::max(capacity, 1), -1);
  b.atom.assign(std::max(capacity, 1), -1);
  b.disp.assign(std::max(capacity, 1), -1);
  std::vector<double> scratch((size_t)F * point_scratch_stride(kOrders, 1));
  double* matrices[7];
  for (int c = 0; c < 7; ++c) matrices[c] = b.m[c].data();
  owned list(mexhost::make_int32_row(sys.list));
  const int32_t field = mxGetFieldNumber(sys.atoms.get(), basis_field_name(seed));
  b.result = evaluate_orbitals_on_block_reference(
      sys.atoms.get(), sys.species.get(), list.get(), sys.np, sys.coordinates.empty() ? nullptr : sys.coordinates.data(),
      EVAL_OFFSETS | EVAL_GRADIENTS, field, &b.norb, matrices, b.mask.data(), b.basis.data(), b.atom.data(),
      b.disp.data(), capacity, kOrders, scratch.data());
  return b;
}

// Room for the quad tables of every radial function of a species table, as the frame lends it.
size_t quad_room(const mxArray* species) {
  size_t bytes = 0;
  for (size_t e = 0; e < mxGetNumberOfElements(species); ++e) {
    const mxArray* values = mxGetField(species, (mwIndex)e, "normalizedRnl");
    const mxArray* derivatives = mxGetField(species, (mwIndex)e, "normalizedDRnl");
    if (!values) continue;
    for (size_t i = 0; i < mxGetNumberOfElements(values); ++i)
      bytes += radial_quads_bytes((int64_t)mxGetNumberOfElements(mxGetCell(values, (mwIndex)i)),
                                  (int64_t)mxGetNumberOfElements(mxGetCell(derivatives, (mwIndex)i)));
  }
  return bytes;
}

// A plan with the quad-table cache of its own call, each in work memory lent for the plan's life.
struct planned {
  int32_t result = -2, norb = -1;
  std::vector<int32_t> basis, atom, disp;
  std::unique_ptr<lent_work> work, quad_memory;
  radial_quads_cache quads = {nullptr, nullptr, nullptr};
  orbital_plan plan;
};

// The quad tables stayed within the room lent to them; the lent memory goes back.
void release_planned(planned& p) {
  EXPECT_LE(p.quads.next, p.quads.end);
  p.work.reset();
  p.quad_memory.reset();
}

// Plans the block at a level (level < 0: the default entry point); the caller releases it with
// release_planned.
void plan_block(int level, const random_system& sys, uint64_t seed, int32_t capacity, planned& p) {
  p.basis.assign(std::max(capacity, 1), -1);
  p.atom.assign(std::max(capacity, 1), -1);
  p.disp.assign(std::max(capacity, 1), -1);
  owned list(mexhost::make_int32_row(sys.list));
  const int32_t field = mxGetFieldNumber(sys.atoms.get(), basis_field_name(seed));
  memset(&p.plan, 0, sizeof p.plan);
  const double* coordinates = sys.coordinates.empty() ? nullptr : sys.coordinates.data();
  const int64_t natoms = (int64_t)sys.list.size();
  const size_t work_bytes = level < 0 ? plan_work_bytes(natoms, capacity, sys.np, kOrders)
                                      : planned_kernels_at(level)->plan_work_bytes(natoms, capacity, sys.np, kOrders);
  p.work.reset(new lent_work(work_bytes));
  const size_t room = quad_room(sys.species.get());
  p.quad_memory.reset(new lent_work(room));
  lend_radial_quads(&p.quads, p.quad_memory->get(), room);
  if (level < 0)
    p.result = plan_orbitals_on_block(sys.atoms.get(), sys.species.get(), list.get(), sys.np, coordinates, field,
                                      &p.norb, p.basis.data(), p.atom.data(), p.disp.data(), capacity, kOrders,
                                      &p.quads, &p.plan, p.work->get());
  else
    p.result = planned_kernels_at(level)->plan_orbitals_on_block(
        sys.atoms.get(), sys.species.get(), list.get(), sys.np, coordinates, field, &p.norb, p.basis.data(),
        p.atom.data(), p.disp.data(), capacity, kOrders, &p.quads, &p.plan, p.work->get());
}

// Random doubles in [-1, 1] with, at about one entry in `one_in`, a special value.
std::vector<double> random_values(std::mt19937_64& rng, int32_t n, int one_in, bool non_finite) {
  static const double finite_specials[] = {-0.0, 0.0, 5e-324, -2.5e-310, 1e300};
  static const double non_finite_specials[] = {std::numeric_limits<double>::quiet_NaN(), from_bits(0xfff8000000000000ull),
                                               from_bits(0x7ff800000000beefull), HUGE_VAL, -HUGE_VAL};
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) {
    x = u(rng);
    if (rng() % one_in != 0) continue;
    const bool pick_non_finite = non_finite && rng() % 2 == 0;
    x = pick_non_finite ? non_finite_specials[rng() % 5] : finite_specials[rng() % 5];
  }
  return v;
}

// Rows of n doubles, each after kGuardCount guard values, with kGuardCount guards at the end.
struct row_block {
  int32_t rows = 0, n = 0;
  std::vector<double> data;
  double* row(int32_t r) { return data.data() + kGuardCount + (ptrdiff_t)r * (n + kGuardCount); }
  const double* row(int32_t r) const { return data.data() + kGuardCount + (ptrdiff_t)r * (n + kGuardCount); }
};

row_block make_rows(int32_t rows, int32_t n, const std::vector<double>& initial) {
  row_block b;
  b.rows = rows;
  b.n = n;
  b.data.assign(kGuardCount + (size_t)rows * (n + kGuardCount), kGuard);
  for (int32_t r = 0; r < rows; ++r) std::copy(initial.begin() + (ptrdiff_t)r * n, initial.begin() + (ptrdiff_t)(r + 1) * n, b.row(r));
  return b;
}

// Bit for bit, except that any NaN matches any NaN: when two different NaNs (a NaN weight and
// the default NaN of Inf*0, say) meet in one sum, which payload and sign the result keeps
// depends on the operand order the compiler gives the add, which the source does not fix.
bool same_result(double got, double expected) {
  return bits_of(got) == bits_of(expected) || (std::isnan(got) && std::isnan(expected));
}

// Empty when the rows hold `expected` (rows of n) and every guard survived; else where they
// first differ.
std::string compare_rows(const row_block& got, const std::vector<double>& expected) {
  for (int32_t r = 0; r < got.rows; ++r)
    for (int32_t i = 0; i < got.n; ++i) {
      const double g = got.row(r)[i], e = expected[(size_t)r * got.n + i];
      if (!same_result(g, e))
        return "row " + std::to_string(r) + " element " + std::to_string(i) + ": got " + describe(g) + ", expected " +
               describe(e);
    }
  for (int32_t r = 0; r <= got.rows; ++r)
    for (int k = 0; k < kGuardCount; ++k) {
      const double g = got.data[(size_t)r * (got.n + kGuardCount) + k];
      if (bits_of(g) != bits_of(kGuard)) return "guard before row " + std::to_string(r) + " overwritten: " + describe(g);
    }
  return "";
}

// The batch rows of a components kind: value; x, y, z derivatives; or all four.
std::vector<const double*> component_matrices(const batch& b, int components) {
  if (components == PLANNED_VALUE) return {b.m[3].data()};
  if (components == PLANNED_GRADIENTS) return {b.m[4].data(), b.m[5].data(), b.m[6].data()};
  return {b.m[3].data(), b.m[4].data(), b.m[5].data(), b.m[6].data()};
}

int32_t weight_count(int weights) { return weights == PLANNED_PLAIN ? 1 : weights == PLANNED_OFFSETS ? 3 : 4; }
int32_t component_count(int components) {
  return components == PLANNED_VALUE ? 1 : components == PLANNED_GRADIENTS ? 3 : 4;
}

// Sums t = j*nc + c (rows of norb) by the literal kernels on the reference batch: the plain
// weight by grid_to_orbital_vector, the offset weights by grid_to_orbital_product2 with A the
// components and B the offsets (out[(b*nA + a)*norb + i]: the same order of terms).
std::vector<double> expected_grid_to_orbital(const batch& b, int32_t np, const std::vector<double>& vals, int weights,
                                             int components, std::vector<double> sums) {
  const std::vector<const double*> comps = component_matrices(b, components);
  const int32_t nc = (int32_t)comps.size(), norb = b.norb;
  const double* offsets[3] = {b.m[0].data(), b.m[1].data(), b.m[2].data()};
  double* out = sums.data();
  if (weights != PLANNED_OFFSETS) {
    grid_to_orbital_vector_reference(1, nc, norb, np, out, vals.data(), comps.data(), b.mask.data());
    out += (ptrdiff_t)nc * norb;
  }
  if (weights != PLANNED_PLAIN) {
    std::vector<double> temp((size_t)std::max(norb * np, 1));
    grid_to_orbital_product2_reference(1, nc, 3, norb, np, out, vals.data(), comps.data(), offsets, b.mask.data(),
                                       temp.data());
  }
  return sums;
}

// Which sums of a call are passed: all, or (some_null) a random choice with at least one null
// and, when there are several, at least one passed.
std::vector<bool> chosen_rows(std::mt19937_64& rng, int32_t nt, bool some_null) {
  std::vector<bool> passed(nt, true);
  if (!some_null) return passed;
  if (nt == 1) return {false};
  do {
    for (int32_t t = 0; t < nt; ++t) passed[t] = rng() % 3 != 0;
  } while (std::count(passed.begin(), passed.end(), true) == nt || std::count(passed.begin(), passed.end(), true) == 0);
  return passed;
}

// Runs the grid-to-orbital sums at a level (level < 0: the default entry point) and returns the
// first difference from the literal path, empty when none.
std::string check_grid_to_orbital(int level, const orbital_plan& plan, const batch& b, int32_t np,
                                  const std::vector<double>& vals, int weights, int components,
                                  const std::vector<double>& initial, const std::vector<bool>& passed) {
  const int32_t nt = weight_count(weights) * component_count(components), norb = b.norb;
  const std::vector<double> full = expected_grid_to_orbital(b, np, vals, weights, components, initial);
  std::vector<double> expected(initial);
  for (int32_t t = 0; t < nt; ++t)
    if (passed[t]) std::copy(full.begin() + (ptrdiff_t)t * norb, full.begin() + (ptrdiff_t)(t + 1) * norb,
                             expected.begin() + (ptrdiff_t)t * norb);
  row_block got = make_rows(nt, norb, initial);
  double* sums[16];
  for (int32_t t = 0; t < nt; ++t) sums[t] = passed[t] ? got.row(t) : nullptr;
  if (level < 0)
    planned_grid_to_orbital_sums(&plan, vals.data(), weights, components, sums);
  else
    planned_kernels_at(level)->planned_grid_to_orbital_sums(&plan, vals.data(), weights, components, sums);
  return compare_rows(got, expected);
}

std::string check_orbital_to_grid(int level, const orbital_plan& plan, const batch& b, int32_t np,
                                  const std::vector<double>& coef, int components, const std::vector<double>& initial,
                                  const std::vector<bool>& passed) {
  const std::vector<const double*> comps = component_matrices(b, components);
  const int32_t nc = (int32_t)comps.size();
  std::vector<double> full(initial);
  orbital_vector_to_grid_reference(1, nc, b.norb, np, coef.data(), full.data(), comps.data(), b.mask.data());
  std::vector<double> expected(initial);
  for (int32_t c = 0; c < nc; ++c)
    if (passed[c]) std::copy(full.begin() + (ptrdiff_t)c * np, full.begin() + (ptrdiff_t)(c + 1) * np,
                             expected.begin() + (ptrdiff_t)c * np);
  row_block got = make_rows(nc, np, initial);
  double* out[4];
  for (int32_t c = 0; c < nc; ++c) out[c] = passed[c] ? got.row(c) : nullptr;
  if (level < 0)
    planned_orbital_to_grid_sums(&plan, coef.data(), components, out);
  else
    planned_kernels_at(level)->planned_orbital_to_grid_sums(&plan, coef.data(), components, out);
  return compare_rows(got, expected);
}

TEST(PlannedOrbitalSums, MatchLiteralEvaluationAndKernelsBitForBit) {
  const int kinds[3] = {0, 1, 2};
  int compared = 0, overflowed = 0, with_rows = 0, poisoned_heads = 0, nan_inside = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const random_system sys = make_system(seed);
    poisoned_heads += sys.poisoned_heads_in_use;
    const batch ref = evaluate_reference(sys, seed, kCapacity);
    ASSERT_EQ(ref.result, 0) << "seed " << seed;
    const int32_t norb = ref.norb, np = sys.np;
    with_rows += norb > 0;

    std::mt19937_64 rng(1000 + seed);
    const std::vector<double> vals = random_values(rng, np, 6, true);
    const std::vector<double> coef = random_values(rng, norb, 7, seed % 3 == 0);
    for (int32_t i = 0; i < norb; ++i)
      for (int32_t p = 0; p < np; ++p) nan_inside += ref.mask[(size_t)i * np + p] != 0 && std::isnan(vals[p]);

    // The capacity protocol: too small a capacity overflows at the same count.
    if (norb > 0) {
      const int32_t small = (int32_t)(seed % (uint64_t)norb);
      const batch ref_small = evaluate_reference(sys, seed, small);
      ASSERT_EQ(ref_small.result, 1) << "seed " << seed;
      for (int level = KERNEL_ISA_SSE2; level <= KERNEL_ISA_AVX512; ++level) {
        if (kernel_isa_usable(level) == KERNEL_ISA_PORTABLE) continue;  // plans no block
        planned p;
        plan_block(level, sys, seed, small, p);
        EXPECT_EQ(p.result, 1) << "seed " << seed << " level " << level << " capacity " << small;
        EXPECT_EQ(p.norb, ref_small.norb) << "seed " << seed << " level " << level << " capacity " << small;
        release_planned(p);
      }
      ++overflowed;
    }

    for (int level = -1; level <= KERNEL_ISA_AVX512; ++level) {
      const std::string where = "seed " + std::to_string(seed) + " np " + std::to_string(np) + " norb " +
                                std::to_string(norb) + " level " + std::to_string(level) + " (runs at " +
                                std::to_string(kernel_isa_usable(level < 0 ? KERNEL_ISA_AVX512 : level)) + ")";
      if (kernel_isa_usable(level < 0 ? KERNEL_ISA_AVX512 : level) == KERNEL_ISA_PORTABLE) {
        // The portable level plans no block: the plug-ins evaluate the batch instead.
        planned p;
        plan_block(level, sys, seed, kCapacity, p);
        EXPECT_EQ(p.result, -1) << where;
        EXPECT_EQ(planned_kernels_at(level < 0 ? KERNEL_ISA_AVX512 : level)->plan_work_bytes(1, 1, 1, 1), 0u)
            << where << ": a level that plans nothing needs no plan memory";
        release_planned(p);
        continue;
      }
      planned p;
      // Level -1 runs the default entry points with a large capacity; the others plan with a
      // capacity of exactly norb, which suffices.
      plan_block(level, sys, seed, level < 0 ? kCapacity : std::max(norb, 1), p);
      ASSERT_EQ(p.result, 0) << where;
      EXPECT_EQ(p.norb, norb) << where;
      EXPECT_EQ(p.plan.norb, norb) << where;
      EXPECT_EQ(p.plan.np, np) << where;
      for (int32_t i = 0; i < norb; ++i) {
        ASSERT_EQ(p.basis[i], ref.basis[i]) << where << " row " << i;
        ASSERT_EQ(p.atom[i], ref.atom[i]) << where << " row " << i;
        ASSERT_EQ(p.disp[i], ref.disp[i]) << where << " row " << i;
      }

      // Variant 0 passes every sum, variant 1 some as null; variant 2 makes every weight (or
      // coefficient) and every initial sum -0.0, so that a sum stays -0.0 exactly when each term
      // it receives is -0.0, and a +0.0 from a lane past the block's points or outside a cut-off
      // shows in the sign.
      std::mt19937_64 pick(seed * 31 + (uint64_t)(level + 1));
      const std::vector<double> zero_vals(np, -0.0), zero_coef(norb, -0.0);
      for (int weights : kinds)
        for (int components : kinds)
          for (int variant = 0; variant < 3; ++variant) {
            const int32_t nt = weight_count(weights) * component_count(components);
            const std::vector<double> initial =
                variant == 2 ? std::vector<double>(nt * norb, -0.0) : random_values(pick, nt * norb, 5, false);
            const std::vector<bool> passed = chosen_rows(pick, nt, variant == 1);
            const std::string d = check_grid_to_orbital(level, p.plan, ref, np, variant == 2 ? zero_vals : vals,
                                                        weights, components, initial, passed);
            EXPECT_EQ(d, "") << where << " grid-to-orbital weights " << weights << " components " << components
                             << " variant " << variant;
            ++compared;
          }
      for (int components : kinds)
        for (int variant = 0; variant < 3; ++variant) {
          const int32_t nc = component_count(components);
          const std::vector<double> initial =
              variant == 2 ? std::vector<double>(nc * np, -0.0) : random_values(pick, nc * np, 5, false);
          const std::vector<bool> passed = chosen_rows(pick, nc, variant == 1);
          const std::string d = check_orbital_to_grid(level, p.plan, ref, np, variant == 2 ? zero_coef : coef,
                                                      components, initial, passed);
          EXPECT_EQ(d, "") << where << " orbital-to-grid components " << components << " variant " << variant;
          ++compared;
        }
      release_planned(p);
    }
  }
  // The fixtures reached what they are meant to reach (no sums where only the portable level is).
  if (kernel_isa_supported() != KERNEL_ISA_PORTABLE) {
    EXPECT_GT(compared, 0);
  }
  EXPECT_GT(overflowed, 0);
  EXPECT_GT(with_rows, 30);
  EXPECT_GT(poisoned_heads, 0);
  EXPECT_GT(nan_inside, 0);
}

// A request of components (ascending, 0 value, 1..3 derivatives) maps to the kind that covers
// it and to the kind's rows: component c of the kind gets the row of its place in the request.
TEST(PlannedOrbitalSums, ComponentRowsOfARequest) {
  struct request_case {
    std::vector<int32_t> request;
    int kind;
    std::vector<int> place;  // per component of the kind: its place in the request, -1 none
  };
  const request_case cases[] = {
      {{0}, PLANNED_VALUE, {0}},
      {{1, 3}, PLANNED_GRADIENTS, {0, -1, 1}},
      {{2}, PLANNED_GRADIENTS, {-1, 0, -1}},
      {{1, 2, 3}, PLANNED_GRADIENTS, {0, 1, 2}},
      {{0, 2}, PLANNED_ALL, {0, -1, 1, -1}},
      {{0, 3}, PLANNED_ALL, {0, -1, -1, 1}},
      {{0, 1, 2, 3}, PLANNED_ALL, {0, 1, 2, 3}},
  };
  std::vector<double> block(100);
  const int64_t stride = 17;
  for (const request_case& rc : cases) {
    double* rows[4] = {&block[99], &block[99], &block[99], &block[99]};
    const int kind = planned_component_rows((int32_t)rc.request.size(), rc.request.data(), block.data() + 3, stride, rows);
    std::string what = "request";
    for (int32_t c : rc.request) what += " " + std::to_string(c);
    ASSERT_EQ(kind, rc.kind) << what;
    for (size_t c = 0; c < rc.place.size(); ++c) {
      const double* expected = rc.place[c] < 0 ? nullptr : block.data() + 3 + rc.place[c] * stride;
      EXPECT_EQ(rows[c], expected) << what << " component " << c;
    }
  }
}

// A request drives the sums through planned_component_rows as the plug-ins do: results of T rows
// of norb, one per requested component; the unrequested components of the kind are not formed.
TEST(PlannedOrbitalSums, RequestedComponentsLandInTheirRows) {
  const random_system sys = make_system(23);
  const batch ref = evaluate_reference(sys, 23, kCapacity);
  ASSERT_EQ(ref.result, 0);
  ASSERT_GT(ref.norb, 8);
  const int32_t norb = ref.norb, np = sys.np;
  std::mt19937_64 rng(7);
  const std::vector<double> vals = random_values(rng, np, 6, true);
  if (kernel_isa_supported() == KERNEL_ISA_PORTABLE) GTEST_SKIP() << "no block is planned at the portable level";
  planned p;
  plan_block(KERNEL_ISA_AVX512, sys, 23, kCapacity, p);
  ASSERT_EQ(p.result, 0);
  const std::vector<std::vector<int32_t>> requests = {{0}, {1, 3}, {0, 2}, {0, 1, 2, 3}};
  for (const std::vector<int32_t>& request : requests) {
    const int32_t T = (int32_t)request.size();
    std::vector<double> results((size_t)T * norb, 0.25);
    double* rows[4];
    const int kind = planned_component_rows(T, request.data(), results.data(), norb, rows);
    planned_grid_to_orbital_sums(&p.plan, vals.data(), PLANNED_PLAIN, kind, rows);
    for (int32_t r = 0; r < T; ++r) {
      std::vector<double> expected(norb, 0.25);
      const double* comp[1] = {ref.m[3 + request[r]].data()};
      grid_to_orbital_vector_reference(1, 1, norb, np, expected.data(), vals.data(), comp, ref.mask.data());
      for (int32_t i = 0; i < norb; ++i)
        ASSERT_TRUE(same_result(results[(size_t)r * norb + i], expected[i]))
            << "component " << request[r] << " row " << i << ": got " << describe(results[(size_t)r * norb + i])
            << ", expected " << describe(expected[i]);
    }
  }
  release_planned(p);
}

}  // namespace
