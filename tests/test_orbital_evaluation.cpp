// Orbital evaluation on a block: radial interpolation, the batch layout, cut-off and skip rules,
// basis numbering, the capacity protocol, and a brute-force evaluation of every orbital of a small
// random system compared with the batch.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lent_work.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "solid_harmonic_polynomials.h"
#include "solid_harmonics.h"

namespace {

using mexhost::owned;

// Batch values against the brute force: the two interpolate with differently grouped sums and
// form the harmonics by recursion and by written-out polynomials, a few ulp of max(1, |value|).
const double kBruteForceRelative = 1e-12;

// Poison left in every buffer element that the routine must not write.
const double kPoison = -7.25e300;
// This is the integer poison, used for the mask and for the basis, atom and disp outputs.
const int32_t kPoisonInt = -99;

// ---- fixture builders ----

struct atom_entry {
  double position[3];
  // make_atom_table stores this field and the ones below it as 1×1 int32 rows. brute_force
  // subtracts 1 to obtain the 0-based numbers the batch reports.
  int32_t species;  // neutralatomindex, 1-based
  int32_t disp;     // dispindex, 1-based
  int32_t atom;     // atomindex, 1-based
  int32_t basis;    // basisindex, 1-based
  int32_t potential_basis;  // potentialbasisindex, 1-based
};

struct radial_function {
  // The order of the function, which contributes 2l+1 rows.
  int32_t l;
  // A point at distance r is inside the function's support when r <= rcut, the cut-off itself
  // included.
  double rcut;
  // This is the table spacing: entry k belongs to r = k*dr, and lookups use u = r/dr.
  double dr;
  std::vector<double> R;  // normalizedRnl
  std::vector<double> D;  // normalizedDRnl
};

// A species holds its radial functions in the order they contribute rows and consecutive basis
// numbers.
typedef std::vector<radial_function> species_entry;

// Returns a raw struct array with one element per atom, which callers wrap in owned. position is a
// 1×3 row, and each index field is a 1×1 int32 row.
mxArray* make_atom_table(const std::vector<atom_entry>& atoms) {
  mxArray* t = mexhost::make_struct(atoms.size(), {"position", "neutralatomindex", "dispindex",
                                                   "atomindex", "basisindex",
                                                   "potentialbasisindex"});
  for (size_t a = 0; a < atoms.size(); ++a) {
    const atom_entry& e = atoms[a];
    mexhost::set_field(t, a, "position",
                       mexhost::make_row({e.position[0], e.position[1], e.position[2]}));
    mexhost::set_field(t, a, "neutralatomindex", mexhost::make_int32_row({e.species}));
    mexhost::set_field(t, a, "dispindex", mexhost::make_int32_row({e.disp}));
    mexhost::set_field(t, a, "atomindex", mexhost::make_int32_row({e.atom}));
    mexhost::set_field(t, a, "basisindex", mexhost::make_int32_row({e.basis}));
    mexhost::set_field(t, a, "potentialbasisindex", mexhost::make_int32_row({e.potential_basis}));
  }
  return t;
}

// For each species, the k-th cell of normalizedRnl and normalizedDRnl and the k-th entries of ell,
// rcut and dr together describe the k-th radial function. A species with no functions gets empty
// cells and rows.
mxArray* make_species_table(const std::vector<species_entry>& species) {
  mxArray* t = mexhost::make_struct(species.size(),
                                    {"normalizedRnl", "normalizedDRnl", "ell", "rcut", "dr"});
  for (size_t s = 0; s < species.size(); ++s) {
    std::vector<mxArray*> R, D;
    std::vector<int32_t> ell;
    std::vector<double> rcut, dr;
    for (const radial_function& f : species[s]) {
      R.push_back(mexhost::make_column(f.R));
      D.push_back(mexhost::make_column(f.D));
      ell.push_back(f.l);
      rcut.push_back(f.rcut);
      dr.push_back(f.dr);
    }
    mexhost::set_field(t, s, "normalizedRnl", mexhost::make_cell_row(R));
    mexhost::set_field(t, s, "normalizedDRnl", mexhost::make_cell_row(D));
    mexhost::set_field(t, s, "ell", mexhost::make_int32_row(ell));
    mexhost::set_field(t, s, "rcut", mexhost::make_row(rcut));
    mexhost::set_field(t, s, "dr", mexhost::make_row(dr));
  }
  return t;
}

// Smooth radial function exp(-alpha r^2)(1 + beta r^2), tabulated with exactly
// floor(rcut/dr) + 2 entries; the derivative table holds R'(r)/r.
radial_function smooth_function(int32_t l, double rcut, double dr, double alpha, double beta) {
  radial_function f{l, rcut, dr, {}, {}};
  // floor(rcut/dr) + 2 entries keep T[floor(r/dr) + 1] in range for every r <= rcut, because the
  // division is monotone in r.
  const int32_t count = (int32_t)(rcut / dr) + 2;
  for (int32_t k = 0; k < count; ++k) {
    const double r = k * dr;
    const double g = exp(-alpha * r * r);
    f.R.push_back(g * (1.0 + beta * r * r));
    // For R = g(1 + βr²) with g = exp(-αr²), R'(r) = g(2βr - 2αr(1 + βr²)), so R'/r = g(2β - 2α(1
    // + βr²)).
    f.D.push_back(g * (2.0 * beta - 2.0 * alpha * (1.0 + beta * r * r)));
  }
  return f;
}

// A radial function with the given value table and a derivative table of the same length.
radial_function table_function(int32_t l, double rcut, double dr, const std::vector<double>& R) {
  radial_function f{l, rcut, dr, R, {}};
  // Each entry gets its own value, 0.25 - 0.01k, so that an interpolated derivative can be
  // predicted exactly. At k = 8 it is 0.17.
  for (size_t k = 0; k < R.size(); ++k) f.D.push_back(0.25 - 0.01 * (double)k);
  return f;
}

// Batch buffers for C rows of F points, every element poisoned; all seven matrices exist, only
// those the flags request are handed to the routine.
struct batch {
  // F is np but at least 1, so a block with no points still gets non-empty buffers. result is the
  // routine's return code, and n is the row count it reports.
  int32_t C = 0, F = 0, np = 0, flags = 0, w = 0;
  int32_t result = -1, n = kPoisonInt;
  // Each matrix is row-major by orbital row with np columns (see the accessors) and is sized C*F.
  std::vector<double> m[7];  // x, y, z offsets, value, x, y, z derivatives
  std::vector<int32_t> mask, basis, atom, disp;
  std::vector<double> scratch;
  int32_t stride = 0;

  double& offset(int c, int r, int p) { return m[c][r * np + p]; }
  double& value(int r, int p) { return m[3][r * np + p]; }
  double& grad(int c, int r, int p) { return m[4 + c][r * np + p]; }
  int32_t& cut(int r, int p) { return mask[r * np + p]; }
};

const size_t kScratchGuard = 64;

batch evaluate(const mxArray* atoms, const mxArray* species, const std::vector<int32_t>& list,
               const std::vector<double>& coordinates, int32_t flags, const char* basis_field,
               int32_t C, int32_t w) {
  batch b;
  b.np = (int32_t)(coordinates.size() / 3);
  b.F = std::max(b.np, 1);
  b.C = C;
  b.flags = flags;
  b.w = w;
  for (auto& mat : b.m) mat.assign((size_t)C * b.F, kPoison);
  b.mask.assign((size_t)C * b.F, kPoisonInt);
  b.basis.assign(C, kPoisonInt);
  b.atom.assign(C, kPoisonInt);
  b.disp.assign(C, kPoisonInt);
  // The scratch holds F records of point_scratch_stride doubles, plus a 64-element poisoned tail
  // that reveals overruns.
  b.stride = point_scratch_stride(w, (flags & EVAL_GRADIENTS) ? 1 : 0);
  b.scratch.assign((size_t)b.F * b.stride + kScratchGuard, kPoison);

  // refs has 1, 4 or 7 entries, always in this order: the three offset matrices only with
  // EVAL_OFFSETS, then the value matrix, then the three gradient matrices only with
  // EVAL_GRADIENTS.
  std::vector<double*> refs;
  if (flags & EVAL_OFFSETS) {
    for (int c = 0; c < 3; ++c) refs.push_back(b.m[c].data());
  }
  refs.push_back(b.m[3].data());
  if (flags & EVAL_GRADIENTS) {
    for (int c = 4; c < 7; ++c) refs.push_back(b.m[c].data());
  }
  owned atom_list(mexhost::make_int32_row(list));
  // The field number is looked up by name, so the same atom table serves both the orbital and the
  // potential basis numbering.
  const int32_t field = mxGetFieldNumber(atoms, basis_field);
  // An empty coordinate list is passed as nullptr, together with np = 0. The work memory is lent
  // with the size that orbital_evaluation_work_bytes gives for this np, w and flags.
  b.result = evaluate_orbitals_on_block(
      atoms, species, atom_list.get(), b.np, coordinates.empty() ? nullptr : coordinates.data(),
      flags, field, &b.n, refs.data(), b.mask.data(), b.basis.data(), b.atom.data(),
      b.disp.data(), C, w, b.scratch.data(), lent_work(orbital_evaluation_work_bytes(b.np, w, flags)));
  return b;
}

// Every element past the rows the routine reports (and every matrix it was not asked for) still
// holds the poison; the scratch is written only within np records.
void expect_nothing_written_beyond(const batch& b) {
  // Only a zero result makes n*np elements count as used. With any other result, every element
  // must still be poison.
  const size_t used = b.result == 0 ? (size_t)b.n * b.np : 0;
  const bool requested[7] = {(b.flags & EVAL_OFFSETS) != 0, (b.flags & EVAL_OFFSETS) != 0,
                             (b.flags & EVAL_OFFSETS) != 0, true,
                             (b.flags & EVAL_GRADIENTS) != 0, (b.flags & EVAL_GRADIENTS) != 0,
                             (b.flags & EVAL_GRADIENTS) != 0};
  for (int c = 0; c < 7; ++c) {
    const size_t from = requested[c] ? used : 0;
    for (size_t e = from; e < b.m[c].size(); ++e) {
      ASSERT_EQ(b.m[c][e], kPoison) << "matrix " << c << " element " << e;
    }
  }
  for (size_t e = used; e < b.mask.size(); ++e) ASSERT_EQ(b.mask[e], kPoisonInt) << e;
  const size_t rows = b.result == 0 ? (size_t)b.n : 0;
  for (size_t r = rows; r < (size_t)b.C; ++r) {
    ASSERT_EQ(b.basis[r], kPoisonInt) << r;
    ASSERT_EQ(b.atom[r], kPoisonInt) << r;
    ASSERT_EQ(b.disp[r], kPoisonInt) << r;
  }
  // Only the first np records of the scratch may be written, so everything from np*stride onward,
  // the guard included, must keep the poison.
  for (size_t e = (size_t)b.np * b.stride; e < b.scratch.size(); ++e) {
    ASSERT_EQ(b.scratch[e], kPoison) << "scratch element " << e;
  }
}

// ---- brute force: every orbital of every listed atom, straight from the definitions ----

struct oracle_row {
  int32_t basis, atom, disp;
  std::vector<int32_t> mask;
  std::vector<double> offset[3], value, grad[3];
};

// Performs linear interpolation as T[i]*(1 - f) + T[i+1]*f. For r = 0.75 and dr = 0.5, u = 1.5, i
// = 1 and f = 0.5, giving 0.375. Its grouping differs from interpolate_radial_table, so
// comparisons against it use a tolerance.
double oracle_interpolation(const std::vector<double>& T, double r, double dr) {
  const double u = r / dr;
  const double i = floor(u);
  const double f = u - i;
  return T[(size_t)i] * (1.0 - f) + T[(size_t)i + 1] * f;
}

// For each list entry in order, computes offsets and distances to every point. A radial function
// whose nearest point lies beyond rcut is skipped, but it still advances the basis number by 2l+1.
// Every other function yields 2l+1 rows with a mask, and with zero value and gradient outside the
// cut-off.
std::vector<oracle_row> brute_force(const std::vector<atom_entry>& atoms,
                                    const std::vector<species_entry>& species,
                                    const std::vector<int32_t>& list,
                                    const std::vector<double>& coordinates, bool potential) {
  const size_t np = coordinates.size() / 3;
  std::vector<oracle_row> rows;
  for (int32_t entry : list) {
    const atom_entry& A = atoms[entry - 1];
    // potential selects potentialbasisindex instead of basisindex. Subtracting 1 gives the 0-based
    // first basis number.
    int32_t b = (potential ? A.potential_basis : A.basis) - 1;
    std::vector<double> d[3], r(np);
    double rmin = 1e12;
    for (size_t p = 0; p < np; ++p) {
      for (int c = 0; c < 3; ++c) d[c].push_back(coordinates[3 * p + c] - A.position[c]);
      // The squares are grouped as (x² + y²) + z², the same grouping the per-point record uses
      // below.
      r[p] = sqrt((d[0][p] * d[0][p] + d[1][p] * d[1][p]) + d[2][p] * d[2][p]);
      rmin = std::min(rmin, r[p]);
    }
    for (const radial_function& f : species[A.species - 1]) {
      const auto S = harmonic_oracle::harmonics_of_order(f.l);
      // The comparison is strict, so a function whose rcut equals the nearest distance still
      // yields rows.
      if (rmin > f.rcut) {
        b += 2 * f.l + 1;
        continue;
      }
      for (int k = 0; k < 2 * f.l + 1; ++k) {
        oracle_row row;
        row.basis = b++;
        row.atom = A.atom - 1;
        row.disp = A.disp - 1;
        for (size_t p = 0; p < np; ++p) {
          const double x = d[0][p], y = d[1][p], z = d[2][p];
          for (int c = 0; c < 3; ++c) row.offset[c].push_back(d[c][p]);
          const bool inside = r[p] <= f.rcut;
          row.mask.push_back(inside ? 1 : 0);
          if (!inside) {
            row.value.push_back(0.0);
            for (int c = 0; c < 3; ++c) row.grad[c].push_back(0.0);
            continue;
          }
          const double R = oracle_interpolation(f.R, r[p], f.dr);
          const double D = oracle_interpolation(f.D, r[p], f.dr);
          const double s = harmonic_oracle::evaluate(S[k], x, y, z);
          row.value.push_back(R * s);
          for (int c = 0; c < 3; ++c) {
            // D tabulates R'/r, so d_c*D*s equals R'*(d_c/r)*s, the radial part of the chain rule.
            // The second term carries the harmonic's own derivative.
            row.grad[c].push_back(d[c][p] * D * s + R * harmonic_oracle::derivative(S[k], c, x, y, z));
          }
        }
        rows.push_back(row);
      }
    }
  }
  return rows;
}

// Basis, atom and disp numbers and the mask must match exactly. Inside values and gradients must
// agree within 1e-12 of max(1, |expected|), and outside values and gradients must be exact zeros.
// Finally, the unused tails must still hold the poison.
void expect_batch_matches(batch& b, const std::vector<oracle_row>& expected) {
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.n, (int32_t)expected.size());
  for (int32_t r = 0; r < b.n; ++r) {
    const oracle_row& e = expected[r];
    ASSERT_EQ(b.basis[r], e.basis) << "row " << r;
    ASSERT_EQ(b.atom[r], e.atom) << "row " << r;
    ASSERT_EQ(b.disp[r], e.disp) << "row " << r;
    for (int32_t p = 0; p < b.np; ++p) {
      ASSERT_EQ(b.cut(r, p), e.mask[p]) << "row " << r << " point " << p;
      const double tol = kBruteForceRelative * std::max(1.0, fabs(e.value[p]));
      if (e.mask[p]) {
        EXPECT_NEAR(b.value(r, p), e.value[p], tol) << "row " << r << " point " << p;
      } else {
        EXPECT_EQ(b.value(r, p), 0.0) << "row " << r << " point " << p;
      }
      if (b.flags & EVAL_GRADIENTS) {
        for (int c = 0; c < 3; ++c) {
          const double gtol = kBruteForceRelative * std::max(1.0, fabs(e.grad[c][p]));
          if (e.mask[p]) {
            EXPECT_NEAR(b.grad(c, r, p), e.grad[c][p], gtol)
                << "row " << r << " point " << p << " axis " << c;
          } else {
            EXPECT_EQ(b.grad(c, r, p), 0.0) << "row " << r << " point " << p;
          }
        }
      }
      if (b.flags & EVAL_OFFSETS) {
        for (int c = 0; c < 3; ++c) {
          // The same subtraction: equal to the bit, outside the cut-off too.
          EXPECT_EQ(b.offset(c, r, p), e.offset[c][p]) << "row " << r << " point " << p;
        }
      }
    }
  }
  expect_nothing_written_beyond(b);
}

// ---- the random system: two species, l up to 3, six atom-table entries (two of them images) ----

struct random_system {
  std::vector<species_entry> species;
  std::vector<atom_entry> atoms;
  std::vector<double> coordinates;
  int32_t w = 4;
};

// The fixed seed makes the 40 points in [0, 1.2)³ reproducible. Species 1 gives 1+3+5+3 = 12 rows
// per atom and species 2 gives 7+1+5+7 = 20. Atom 5 at (8,8,8) lies more than 11 from every point,
// beyond the largest rcut of 3.9. Atoms 4 and 6 repeat the atom and basis numbers of atoms 1 and 3
// under other dispindex values.
random_system make_random_system() {
  random_system s;
  s.species = {{smooth_function(0, 3.0, 0.02, 0.5, 0.3), smooth_function(1, 2.5, 0.03, 0.8, -0.2),
                smooth_function(2, 0.9, 0.01, 1.5, 0.1), smooth_function(1, 3.6, 0.05, 0.3, 0.05)},
               {smooth_function(3, 2.8, 0.04, 0.6, 0.2), smooth_function(0, 0.25, 0.01, 2.0, 0.0),
                smooth_function(2, 3.2, 0.02, 0.4, -0.1), smooth_function(3, 3.9, 0.03, 0.2, 0.1)}};
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> u(0.0, 1.2);
  for (int p = 0; p < 40; ++p) {
    for (int c = 0; c < 3; ++c) s.coordinates.push_back(u(rng));
  }
  const double c0[3] = {s.coordinates[0], s.coordinates[1], s.coordinates[2]};
  s.atoms = {
      {{c0[0], c0[1], c0[2]}, 1, 1, 1, 1, 101},           // on point 0
      {{1.9, 0.2, 0.9}, 1, 1, 2, 13, 120},
      {{-0.8, 1.5, 0.3}, 2, 1, 3, 25, 140},
      {{c0[0] + 3.4, c0[1], c0[2]}, 1, 3, 1, 1, 101},     // image of atom 1
      {{8.0, 8.0, 8.0}, 2, 2, 4, 38, 160},                // reaches nothing
      {{-0.8, 1.5, 0.3 - 3.2}, 2, 4, 3, 25, 140}};        // image of atom 3
  return s;
}

// ---- tests ----

TEST(OrbitalEvaluation, InterpolationExamples) {
  const double T[4] = {1.0, 0.5, 0.25, 0.125};
  // u = 1.5 gives i = 1 and f = 0.5, so (0.25 - 0.5)*0.5 + 0.5 = 0.375. For u = 2.5 the result is
  // (0.125 - 0.25)*0.5 + 0.25 = 0.1875.
  EXPECT_EQ(interpolate_radial_table(0.75 / 0.5, T), 0.375);
  EXPECT_EQ(interpolate_radial_table(0.5 / 0.5, T), 0.5);
  EXPECT_EQ(interpolate_radial_table(0.0 / 0.5, T), 1.0);
  EXPECT_EQ(interpolate_radial_table(2.5, T), 0.1875);
  // The grouping (T[i+1] - T[i])*f + T[i] gives 0.28 here; T[i]*(1 - f) + T[i+1]*f would give
  // 0.27999999999999997.
  const double U[2] = {0.1, 0.7};
  EXPECT_EQ(interpolate_radial_table(0.3, U), 0.28);
}

// The block values equal the interpolated table values exactly, so the l = 0 harmonic contributes
// an exact factor of 1 at these points.
TEST(OrbitalEvaluation, InterpolationThroughTheBlock) {
  // An l = 0 function with the table above and dr 0.5: distances 0.75, 0.5 and 0.
  owned species(make_species_table({{table_function(0, 1.0, 0.5, {1.0, 0.5, 0.25, 0.125})}}));
  owned atoms(make_atom_table({{{0.0, 0.0, 0.0}, 1, 1, 1, 1, 1}}));
  const std::vector<double> pts = {0.75, 0.0, 0.0, 0.0, -0.5, 0.0, 0.0, 0.0, 0.0};
  batch b = evaluate(atoms.get(), species.get(), {1}, pts, 0, "basisindex", 4, 1);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.n, 1);
  EXPECT_EQ(b.value(0, 0), 0.375);
  EXPECT_EQ(b.value(0, 1), 0.5);
  EXPECT_EQ(b.value(0, 2), 1.0);
}

// These are the per-point record lengths, in doubles, that evaluate uses to size the scratch and
// to place the guard. Requesting gradients lengthens the record.
TEST(OrbitalEvaluation, ScratchStride) {
  EXPECT_EQ(point_scratch_stride(1, 0), 9);
  EXPECT_EQ(point_scratch_stride(1, 1), 15);
  EXPECT_EQ(point_scratch_stride(4, 0), 27);
  EXPECT_EQ(point_scratch_stride(4, 1), 78);
}

// With dr = 0.25, r = 2 gives u = 8 and f = 0, so R is exactly T[8]. The next representable
// distance above 2 already falls outside the cut-off. The l = 1 rows run y, z, x.
TEST(OrbitalEvaluation, PointExactlyAtTheCutoffIsInside) {
  // l = 1, rcut 2: points at distance exactly 2, just beyond it, and at 3.
  std::vector<double> R;
  for (int k = 0; k < 10; ++k) R.push_back(1.0 - 0.05 * k);
  owned species(make_species_table({{table_function(1, 2.0, 0.25, R)}}));
  owned atoms(make_atom_table({{{0.0, 0.0, 0.0}, 1, 1, 1, 1, 1}}));
  const std::vector<double> pts = {2.0, 0.0, 0.0, nextafter(2.0, 3.0), 0.0, 0.0, 0.0, 0.0, 3.0};
  batch b = evaluate(atoms.get(), species.get(), {1}, pts, EVAL_GRADIENTS, "basisindex", 8, 2);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.n, 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(b.cut(r, 0), 1);
    EXPECT_EQ(b.cut(r, 1), 0);
    EXPECT_EQ(b.cut(r, 2), 0);
    EXPECT_EQ(b.value(r, 1), 0.0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(b.grad(c, r, 1), 0.0);
  }
  // Row m = +1 is x: R(2) * 2 with R(2) = T[8]; m = -1 (y) and m = 0 (z) vanish there.
  EXPECT_EQ(b.value(2, 0), R[8] * 2.0);
  EXPECT_EQ(b.value(0, 0), 0.0);
  // d/dx of x*R: x*(D*x) + R*1.
  const double D8 = 0.25 - 0.01 * 8;
  // D8 is the derivative table entry at k = 8, which is 0.17. At (2,0,0) the x row's gradient
  // along x is x*(D*x) + R*1.
  EXPECT_EQ(b.grad(0, 2, 0), 2.0 * (D8 * 2.0) + R[8] * 1.0);
  expect_nothing_written_beyond(b);
}

// The atom's basisindex of 7 gives a 0-based start of 6. The l = 1 rows take 6–8, the skipped l =
// 0 function consumes 9, and the l = 2 rows take 10–14. atomindex 9 and dispindex 5 are reported
// as 8 and 4.
TEST(OrbitalEvaluation, SkippedRadialFunctionsStillAdvanceTheBasisIndex) {
  // Minimum distance 2: rcut 2 yields rows, rcut 1.999 none, rcut 3 rows again.
  std::vector<double> R(20, 0.5);
  owned species(make_species_table(
      {{table_function(1, 2.0, 0.25, R), table_function(0, 1.999, 0.25, R),
        table_function(2, 3.0, 0.25, R)}}));
  owned atoms(make_atom_table({{{0.0, 0.0, 0.0}, 1, 5, 9, 7, 1}}));
  const std::vector<double> pts = {2.0, 0.0, 0.0, 0.0, 2.5, 0.0, 0.0, 0.0, 2.9};
  batch b = evaluate(atoms.get(), species.get(), {1}, pts, 0, "basisindex", 16, 3);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.n, 8);
  const std::vector<int32_t> basis(b.basis.begin(), b.basis.begin() + 8);
  EXPECT_EQ(basis, (std::vector<int32_t>{6, 7, 8, 10, 11, 12, 13, 14}));
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(b.atom[r], 8);
    EXPECT_EQ(b.disp[r], 4);
  }
  const std::vector<int32_t> first_mask(b.mask.begin(), b.mask.begin() + 3);
  EXPECT_EQ(first_mask, (std::vector<int32_t>{1, 0, 0}));
  expect_nothing_written_beyond(b);
}

// At r = 0, u = 0 gives R = T[0], and the gradient formula d_c*(D*S) + R*dS/dc needs no 1/r. The l
// = 1 harmonics come out as the bare coordinates, so their gradient is T[0] = 0.6 along their own
// axis. The l = 2 and l = 3 rows, with terms of degree two or more, vanish in both value and
// gradient.
TEST(OrbitalEvaluation, AtomCentreNeedsNoDivisionByR) {
  std::vector<double> R0 = {0.8, 0.7, 0.6, 0.5, 0.4};
  std::vector<double> R1 = {0.6, 0.5, 0.4, 0.3, 0.2};
  owned species(make_species_table(
      {{table_function(0, 1.0, 0.5, R0), table_function(1, 1.0, 0.5, R1),
        table_function(2, 1.0, 0.5, R1), table_function(3, 1.0, 0.5, R1)}}));
  owned atoms(make_atom_table({{{0.1, 0.2, 0.3}, 1, 1, 1, 1, 1}}));
  const std::vector<double> pts = {0.1, 0.2, 0.3};
  batch b = evaluate(atoms.get(), species.get(), {1}, pts, EVAL_GRADIENTS, "basisindex", 16, 4);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.n, 16);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(b.cut(r, 0), 1);
  EXPECT_EQ(b.value(0, 0), 0.8);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(b.grad(c, 0, 0), 0.0);
  // l = 1 rows y, z, x: value 0, gradient T[0] along y, z, x.
  const int axis_of_row[3] = {1, 2, 0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(b.value(1 + k, 0), 0.0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(b.grad(c, 1 + k, 0), c == axis_of_row[k] ? 0.6 : 0.0);
  }
  for (int r = 4; r < 16; ++r) {
    EXPECT_EQ(b.value(r, 0), 0.0) << r;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(b.grad(c, r, 0), 0.0) << r;
  }
}

TEST(OrbitalEvaluation, NothingReachesTheBlock) {
  random_system s = make_random_system();
  owned species(make_species_table(s.species));
  owned atoms(make_atom_table(s.atoms));
  // An empty atom list produces zero rows with a zero result. The list {5} holds only the far
  // atom, whose every function is skipped.
  batch empty = evaluate(atoms.get(), species.get(), {}, s.coordinates, 3, "basisindex", 4, s.w);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.n, 0);
  expect_nothing_written_beyond(empty);
  batch far = evaluate(atoms.get(), species.get(), {5}, s.coordinates, 3, "basisindex", 4, s.w);
  EXPECT_EQ(far.result, 0);
  EXPECT_EQ(far.n, 0);
  expect_nothing_written_beyond(far);
}

TEST(OrbitalEvaluation, SpeciesWithoutRadialFunctions) {
  std::vector<double> R(10, 0.5);
  // Species 1 has no radial functions, so atom 1 contributes no rows. The scratch record still
  // opens with its offset (0.5, 0.25).
  owned species(make_species_table({{}, {table_function(0, 3.0, 0.5, R)}}));
  owned atoms(make_atom_table(
      {{{0.0, 0.0, 0.0}, 1, 1, 1, 1, 1}, {{1.0, 0.0, 0.0}, 2, 1, 2, 1, 1}}));
  const std::vector<double> pts = {0.5, 0.25, 0.0};
  batch only_empty = evaluate(atoms.get(), species.get(), {1}, pts, 0, "basisindex", 4, 1);
  EXPECT_EQ(only_empty.result, 0);
  EXPECT_EQ(only_empty.n, 0);
  // The atom's distance pass still ran: the record holds its offset.
  EXPECT_EQ(only_empty.scratch[0], 0.5);
  EXPECT_EQ(only_empty.scratch[1], 0.25);
  // The same, then an atom of the other species: only its row.
  batch both = evaluate(atoms.get(), species.get(), {1, 2, 1}, pts, 0, "basisindex", 4, 1);
  EXPECT_EQ(both.result, 0);
  ASSERT_EQ(both.n, 1);
  EXPECT_EQ(both.atom[0], 1);
  EXPECT_EQ(both.value(0, 0), 0.5);
  expect_nothing_written_beyond(both);
}

// With no points, only the function with rcut 1e12 is kept; the ones with rcut 5 and 1e11 are
// skipped. Those skipped functions still advance the basis number, so the rows are 10–12 from the
// 0-based start 9.
TEST(OrbitalEvaluation, BlockWithoutPoints) {
  std::vector<double> R(4, 0.5);
  owned species(make_species_table(
      {{table_function(0, 5.0, 2.0, R), table_function(1, 1e12, 1e12, R),
        table_function(2, 1e11, 1e11, R)}}));
  owned atoms(make_atom_table({{{0.0, 0.0, 0.0}, 1, 2, 3, 10, 1}}));
  batch b = evaluate(atoms.get(), species.get(), {1}, {}, 3, "basisindex", 8, 3);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.n, 3);
  const std::vector<int32_t> basis(b.basis.begin(), b.basis.begin() + 3);
  EXPECT_EQ(basis, (std::vector<int32_t>{10, 11, 12}));
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(b.atom[r], 2);
    EXPECT_EQ(b.disp[r], 1);
  }
  expect_nothing_written_beyond(b);  // np = 0: no matrix, mask or scratch element
}

// The species holds l1_functions functions of order 1, followed by one function of order last_l.
// result and rows are the expected return code and reported n.
struct capacity_case {
  int32_t l1_functions;  // radial functions of l = 1 (3 rows each)
  int32_t last_l;        // one more radial function of this order
  int32_t capacity;
  int32_t result;
  int32_t rows;
};

// 85 functions of order 1 give 255 rows, and a final l = 0 reaches exactly 256. When a function
// does not fit, n reports the count including that function, which is 258. That is why 86
// functions also report 258 rather than their full total of 261.
TEST(OrbitalEvaluation, CapacityIsComparedWithTheGrowingRowCount) {
  const capacity_case cases[] = {
      {85, 0, 256, 0, 256},  // exactly C rows fit
      {85, 1, 256, 1, 258},  // 255 rows stored, the next l = 1 function does not fit
      {86, 1, 256, 1, 258},  // the overflow inside the list of l = 1 functions
      {85, 1, 512, 0, 258},  // the grown capacity holds them
  };
  std::vector<double> R(4, 0.5);
  for (const capacity_case& k : cases) {
    SCOPED_TRACE(k.l1_functions * 10 + k.last_l);
    species_entry sp(k.l1_functions, table_function(1, 1.0, 0.5, R));
    sp.push_back(table_function(k.last_l, 1.0, 0.5, R));
    owned species(make_species_table({sp}));
    owned atoms(make_atom_table({{{0.0, 0.0, 0.0}, 1, 1, 1, 1, 1}}));
    // With two points per row, the failing function's first row, rows - 3, starts at mask element
    // (rows - 3)*2.
    const std::vector<double> pts = {0.1, 0.2, 0.3, 0.0, 0.0, 0.5};
    batch b = evaluate(atoms.get(), species.get(), {1}, pts, 3, "basisindex", k.capacity, 2);
    EXPECT_EQ(b.result, k.result);
    EXPECT_EQ(b.n, k.rows);
    if (k.result == 0) {
      // basisindex 1 numbers rows from 0, so the last row's basis number is rows - 1.
      EXPECT_EQ(b.basis[k.rows - 1], k.rows - 1);
      expect_nothing_written_beyond(b);
    } else {
      // Nothing of the radial function that did not fit has been written.
      for (int32_t r = k.rows - 3; r < k.capacity; ++r) EXPECT_EQ(b.basis[r], kPoisonInt) << r;
      for (size_t e = (size_t)(k.rows - 3) * 2; e < b.mask.size(); ++e) {
        ASSERT_EQ(b.mask[e], kPoisonInt) << e;
        ASSERT_EQ(b.m[3][e], kPoison) << e;
      }
    }
  }
}

TEST(OrbitalEvaluation, RandomSystemMatchesBruteForce) {
  random_system s = make_random_system();
  owned species(make_species_table(s.species));
  owned atoms(make_atom_table(s.atoms));
  // The three lists visit the atoms in different orders, and each is checked under every flag
  // value and both numbering fields.
  const std::vector<std::vector<int32_t>> lists = {{1, 2, 4, 3, 6, 5}, {3, 1, 5, 2, 6}, {4, 1}};
  for (const auto& list : lists) {
    for (int32_t flags = 0; flags <= 3; ++flags) {
      for (bool potential : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "list of " << list.size() << " flags " << flags
                                          << " potential " << potential);
        batch b = evaluate(atoms.get(), species.get(), list, s.coordinates, flags,
                           potential ? "potentialbasisindex" : "basisindex", 512, s.w);
        expect_batch_matches(b, brute_force(s.atoms, s.species, list, s.coordinates, potential));
      }
    }
  }
}

TEST(OrbitalEvaluation, RowsComposeRadialFactorAndHarmonicInTheStatedOrder) {
  // value = R*S and d/dc = d_c*(D*S) + R*dS/dc, with R, D from interpolate_radial_table at
  // u = r/dr and S from solid_harmonics: equal to the bit.
  random_system s = make_random_system();
  owned species(make_species_table(s.species));
  owned atoms(make_atom_table(s.atoms));
  const std::vector<int32_t> list = {2, 6};
  batch b = evaluate(atoms.get(), species.get(), list, s.coordinates, 3, "basisindex", 512, s.w);
  ASSERT_EQ(b.result, 0);
  int32_t row = 0;
  for (int32_t entry : list) {
    const atom_entry& A = s.atoms[entry - 1];
    // Each record holds four doubles per point: the three offsets, then the squared distance.
    // solid_harmonics fills S with four numbers per m, the value followed by the three
    // derivatives.
    std::vector<double> record(4 * b.np), r(b.np);
    double rmin = 1e12;
    for (int32_t p = 0; p < b.np; ++p) {
      for (int c = 0; c < 3; ++c) record[4 * p + c] = s.coordinates[3 * p + c] - A.position[c];
      const double* d = &record[4 * p];
      record[4 * p + 3] = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
      r[p] = sqrt(record[4 * p + 3]);
      rmin = std::min(rmin, r[p]);
    }
    for (const radial_function& f : s.species[A.species - 1]) {
      // A skipped function is left out of the row count here, since only emitted rows occupy batch
      // rows.
      if (rmin > f.rcut) continue;
      const int32_t nm = 2 * f.l + 1;
      for (int32_t p = 0; p < b.np; ++p) {
        // Points outside the cut-off are not compared here, because their exact zeros are already
        // checked in expect_batch_matches.
        if (r[p] > f.rcut) continue;
        std::vector<double> S(4 * nm);
        solid_harmonics(&record[4 * p], S.data(), f.l, 1);
        const double u = r[p] / f.dr;
        const double R = interpolate_radial_table(u, f.R.data());
        const double D = interpolate_radial_table(u, f.D.data());
        for (int32_t k = 0; k < nm; ++k) {
          ASSERT_EQ(b.value(row + k, p), R * S[4 * k]) << "row " << row + k << " point " << p;
          for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(b.grad(c, row + k, p),
                      record[4 * p + c] * (D * S[4 * k]) + R * S[4 * k + 1 + c])
                << "row " << row + k << " point " << p << " axis " << c;
          }
        }
      }
      row += nm;
    }
  }
  EXPECT_EQ(row, b.n);
}

TEST(OrbitalEvaluation, RandomSystemExercisesEveryRule) {
  // Guards the fixture: the random system must contain the situations the brute-force comparison
  // is meant to cover.
  random_system s = make_random_system();
  const std::vector<oracle_row> rows =
      brute_force(s.atoms, s.species, {1, 2, 4, 3, 6, 5}, s.coordinates, false);
  bool image_rows = false, partial_mask = false, order3 = false;
  for (const oracle_row& r : rows) {
    // Rows with disp 2 can only come from atom 4, whose dispindex is 3.
    if (r.disp == 2) image_rows = true;
    if (std::count(r.mask.begin(), r.mask.end(), 0) > 0 &&
        std::count(r.mask.begin(), r.mask.end(), 1) > 0)
      partial_mask = true;
    // Basis numbers 24–30 are the seven rows of the first l = 3 function of the atom whose
    // basisindex is 25.
    if (r.basis >= 24 && r.basis < 31) order3 = true;
  }
  EXPECT_TRUE(image_rows);
  EXPECT_TRUE(partial_mask);
  EXPECT_TRUE(order3);
  // Atom 1's short l = 2 function reaches the block but atom 1's image's does not.
  int32_t atom1_rows = 0, image_rows_count = 0;
  for (const oracle_row& r : rows) {
    if (r.atom == 0 && r.disp == 0) ++atom1_rows;
    if (r.atom == 0 && r.disp == 2) ++image_rows_count;
  }
  // Atom 1 sits on point 0, so all 12 of its rows appear. Its image must lose some rows, though
  // not all, to the short l = 2 function.
  EXPECT_EQ(atom1_rows, 12);
  EXPECT_GT(image_rows_count, 0);
  EXPECT_LT(image_rows_count, 12);
}

// The value matrix must be bit-identical for every flag value, and the gradient matrices must be
// identical whenever they are requested, so that requesting extra outputs never changes the
// results.
TEST(OrbitalEvaluation, ValuesAgreeToTheBitWhateverTheFlags) {
  random_system s = make_random_system();
  owned species(make_species_table(s.species));
  owned atoms(make_atom_table(s.atoms));
  const std::vector<int32_t> list = {1, 2, 4, 3, 6, 5};
  batch plain = evaluate(atoms.get(), species.get(), list, s.coordinates, 0, "basisindex", 512, 4);
  batch full = evaluate(atoms.get(), species.get(), list, s.coordinates, 3, "basisindex", 512, 4);
  batch grad = evaluate(atoms.get(), species.get(), list, s.coordinates, 2, "basisindex", 512, 4);
  ASSERT_EQ(plain.n, full.n);
  ASSERT_EQ(plain.n, grad.n);
  const size_t used = (size_t)plain.n * plain.np;
  EXPECT_EQ(0, memcmp(plain.m[3].data(), full.m[3].data(), used * sizeof(double)));
  EXPECT_EQ(0, memcmp(plain.m[3].data(), grad.m[3].data(), used * sizeof(double)));
  for (int c = 4; c < 7; ++c) {
    EXPECT_EQ(0, memcmp(full.m[c].data(), grad.m[c].data(), used * sizeof(double)));
  }
}

// Both tables use species numbers 1 and 2 but hold different functions. The second call must use
// the second table's functions and the potential numbering, so nothing from the first call may
// carry over.
TEST(OrbitalEvaluation, SpeciesMemoryStartsAfreshWithEveryCall) {
  // Two species tables with the same species numbers but different functions, passed to
  // consecutive calls (as an auxiliary basis and an orbital basis are).
  random_system s = make_random_system();
  std::vector<species_entry> other = {
      {smooth_function(2, 3.3, 0.03, 0.7, 0.0)},
      {smooth_function(1, 2.9, 0.02, 0.9, 0.4), smooth_function(0, 3.5, 0.05, 0.1, 0.0)}};
  owned first(make_species_table(s.species));
  owned second(make_species_table(other));
  owned atoms(make_atom_table(s.atoms));
  const std::vector<int32_t> list = {1, 2, 3};
  batch a = evaluate(atoms.get(), first.get(), list, s.coordinates, 2, "basisindex", 512, 4);
  expect_batch_matches(a, brute_force(s.atoms, s.species, list, s.coordinates, false));
  batch b = evaluate(atoms.get(), second.get(), list, s.coordinates, 2, "potentialbasisindex",
                     512, 4);
  expect_batch_matches(b, brute_force(s.atoms, other, list, s.coordinates, true));
}

}  // namespace
