// The fast orbital evaluation against the literal reference, bit for bit, at every
// instruction-set level this processor supports: random systems with angular momenta 0 to 4
// (closed-form and recursive harmonics), atoms at grid points and beyond every cut-off, repeated
// list entries, point counts from 0 to beyond several vectors with a cut edge, every flag
// combination, and capacities that overflow.  Every buffer the two are given starts with the same
// poison and must end the same (the scratch excepted, whose layout differs).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernel_isa.h"
#include "lent_work.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "random_species.h"

namespace {

using mexhost::owned;

// Every output buffer of both runs starts filled with this value (ints with kPoisonInt), so an
// entry left untouched by both still compares equal while an entry written by only one run shows
// up as a mismatch.
const double kPoison = -7.25e300;
const int32_t kPoisonInt = -99;

// species and atoms are owned host arrays; coordinates holds three doubles per point; list holds
// 1-based atom entries; w is passed unchanged to both evaluators and to point_scratch_stride.
struct random_system {
  owned species, atoms;
  std::vector<double> coordinates;
  std::vector<int32_t> list;
  int32_t w = 5;
};

random_system make_system(uint64_t seed) {
  random_system sys;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  sys.species = owned(make_random_species(rng, 2, 5));
  // Seeds divisible by 7 get 0 to 2 points (u·3 truncated) and the others 0 to 69, so the
  // zero-point and single-point cases recur among the 120 seeds.
  const int np = seed % 7 == 0 ? (int)(u(rng) * 3) : (int)(u(rng) * 70);
  for (int p = 0; p < 3 * np; ++p) sys.coordinates.push_back(1.2 * u(rng));
  const int natoms = 8;
  sys.atoms = owned(mexhost::make_struct(natoms, {"position", "neutralatomindex", "dispindex", "atomindex",
                                                  "basisindex", "potentialbasisindex"}));
  for (int a = 0; a < natoms; ++a) {
    // Atom positions lie in [-1, 2.2) per axis, around the [0, 1.2) cube of the points, so some
    // atoms sit inside the point cloud and some outside it.
    std::vector<double> position = {-1.0 + 3.2 * u(rng), -1.0 + 3.2 * u(rng), -1.0 + 3.2 * u(rng)};
    // Only possible when there is a point; the offset from this atom to point 0 is then exactly
    // zero.
    if (a == 0 && np > 0) position = {sys.coordinates[0], sys.coordinates[1], sys.coordinates[2]};  // at a point
    if (a == 1) position = {9.0, 9.0, 9.0};  // beyond every cut-off
    mexhost::set_field(sys.atoms.get(), a, "position", mexhost::make_row(position));
    // All index fields are 1-based. basisindex is 1 + 30a and potentialbasisindex is 7 + 30a (atom
    // 3 gets 91 and 97); run reads whichever field the test names.
    mexhost::set_field(sys.atoms.get(), a, "neutralatomindex", mexhost::make_int32_row({1 + a % 2}));
    mexhost::set_field(sys.atoms.get(), a, "dispindex", mexhost::make_int32_row({1 + a % 3}));
    mexhost::set_field(sys.atoms.get(), a, "atomindex", mexhost::make_int32_row({1 + a / 2}));
    mexhost::set_field(sys.atoms.get(), a, "basisindex", mexhost::make_int32_row({1 + 30 * a}));
    mexhost::set_field(sys.atoms.get(), a, "potentialbasisindex", mexhost::make_int32_row({7 + 30 * a}));
  }
  // 0 to 9 entries, so an empty list also occurs.
  const int entries = (int)(u(rng) * 10);
  // Entries 1 to 8 are drawn with replacement, so the same atom can appear more than once.
  for (int e = 0; e < entries; ++e) sys.list.push_back(1 + (int)(u(rng) * natoms));  // repeats too
  return sys;
}

// m holds the seven double matrices and mask the int matrix, each capacity × F long. n and result
// start at values that neither evaluator run leaves in place unless it skips writing them.
struct buffers {
  std::vector<double> m[7];
  std::vector<int32_t> mask, basis, atom, disp;
  std::vector<double> scratch;
  int32_t n = kPoisonInt, result = -1;
};

// A negative level runs the reference; any other level runs orbital_evaluation_at(level) with a
// work buffer sized by that level's work_bytes.
buffers run(int level, const random_system& sys, int32_t flags, const char* field, int32_t capacity) {
  // F is max(np, 1), so a zero-point system still gets capacity-sized, non-empty buffers.
  const int32_t np = (int32_t)(sys.coordinates.size() / 3), F = np > 0 ? np : 1;
  buffers b;
  for (auto& x : b.m) x.assign((size_t)capacity * F, kPoison);
  b.mask.assign((size_t)capacity * F, kPoisonInt);
  b.basis.assign(capacity, kPoisonInt);
  b.atom.assign(capacity, kPoisonInt);
  b.disp.assign(capacity, kPoisonInt);
  b.scratch.assign((size_t)F * point_scratch_stride(sys.w, (flags & EVAL_GRADIENTS) ? 1 : 0), kPoison);
  // refs holds m[0..2] when EVAL_OFFSETS is set, then m[3] always, then m[4..6] when
  // EVAL_GRADIENTS is set, giving 1, 4 or 7 pointers. Matrices not passed stay poisoned in both
  // runs and are still compared.
  std::vector<double*> refs;
  if (flags & EVAL_OFFSETS)
    for (int c = 0; c < 3; ++c) refs.push_back(b.m[c].data());
  refs.push_back(b.m[3].data());
  if (flags & EVAL_GRADIENTS)
    for (int c = 4; c < 7; ++c) refs.push_back(b.m[c].data());
  owned list(mexhost::make_int32_row(sys.list));
  // The field index is looked up once by name, so both evaluators receive the same number.
  const int32_t number = mxGetFieldNumber(sys.atoms.get(), field);
  // With no points both evaluators receive a null pointer rather than data() of an empty vector.
  const double* coordinates = sys.coordinates.empty() ? nullptr : sys.coordinates.data();
  if (level < 0)
    b.result = evaluate_orbitals_on_block_reference(sys.atoms.get(), sys.species.get(), list.get(), np, coordinates,
                                                    flags, number, &b.n, refs.data(), b.mask.data(), b.basis.data(),
                                                    b.atom.data(), b.disp.data(), capacity, sys.w, b.scratch.data());
  else
    b.result = orbital_evaluation_at(level)->evaluate_orbitals_on_block(
        sys.atoms.get(), sys.species.get(), list.get(), np, coordinates, flags, number, &b.n, refs.data(),
        b.mask.data(), b.basis.data(), b.atom.data(), b.disp.data(), capacity, sys.w, b.scratch.data(),
        lent_work(orbital_evaluation_at(level)->work_bytes(np, sys.w, flags)));
  return b;
}

// memcmp compares bit patterns, so +0 against -0, or two NaNs, count as different, which == would
// not.
bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TEST(FastOrbitalEvaluation, MatchesTheReferenceBitForBit) {
  int overflowed = 0, compared = 0;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    const random_system sys = make_system(seed);
    // Each flags value from 0 to 3 is run against the same system.
    for (int32_t flags = 0; flags <= 3; ++flags) {
      const char* field = seed % 2 ? "basisindex" : "potentialbasisindex";
      // Capacity 9 for seeds divisible by 5 (24 of 120), 400 otherwise.
      const int32_t capacity = seed % 5 == 0 ? 9 : 400;  // small capacities overflow now and then
      // The reference runs once per seed and flags value; every supported level is then compared
      // with it.
      const buffers expected = run(-1, sys, flags, field, capacity);
      overflowed += expected.result == 1;
      // Levels run from KERNEL_ISA_PORTABLE up to the highest the processor reports.
      for (int level = KERNEL_ISA_PORTABLE; level <= kernel_isa_supported(); ++level) {
        const buffers got = run(level, sys, flags, field, capacity);
        const std::string what = "seed " + std::to_string(seed) + " flags " + std::to_string(flags) + " level " +
                                 std::to_string(level);
        ASSERT_EQ(got.result, expected.result) << what;
        ASSERT_EQ(got.n, expected.n) << what;
        for (int c = 0; c < 7; ++c) ASSERT_TRUE(same_bits(got.m[c], expected.m[c])) << what << " matrix " << c;
        ASSERT_EQ(got.mask, expected.mask) << what;
        ASSERT_EQ(got.basis, expected.basis) << what;
        ASSERT_EQ(got.atom, expected.atom) << what;
        ASSERT_EQ(got.disp, expected.disp) << what;
        ++compared;
      }
    }
  }
  // Requires at least one reference run to return 1, which the test counts as an overflow.
  EXPECT_GT(overflowed, 0);  // the capacity protocol was exercised
  EXPECT_GT(compared, 0);
}

}  // namespace
