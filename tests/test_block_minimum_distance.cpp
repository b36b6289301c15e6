// The smallest distance from an atom to a block's points, as the argument checks find the rows of
// a block with it: the very minimum that the orbital evaluations compare with every cut-off, so
// that a radial function whose cut-off equals it makes rows in both and one a step below makes
// rows in neither.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "lent_work.h"
#include "mexhost.h"
#include "orbital_evaluation.h"
#include "species_lookup.h"

namespace {

using mexhost::owned;

// The evaluations' own form: the running minimum of r = sqrt((x*x + y*y) + z*z) from 1e12.
double literal_minimum(const std::vector<double>& points, const double* position) {
  double rmin = 1e12;
  for (size_t p = 0; p < points.size() / 3; ++p) {
    const double x = points[3 * p] - position[0], y = points[3 * p + 1] - position[1], z = points[3 * p + 2] - position[2];
    const double r = sqrt((x * x + y * y) + z * z);
    if (r < rmin) rmin = r;
  }
  return rmin;
}

TEST(BlockMinimumDistance, EqualsTheRunningMinimumOfTheDistances) {
  std::mt19937_64 rng(20261212);
  std::uniform_real_distribution<double> coordinate(-4.0, 4.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int np = trial % 43;  // every remainder of the four running minima, and no point
    std::vector<double> points(3 * np);
    for (double& v : points) v = coordinate(rng);
    const double position[3] = {coordinate(rng), coordinate(rng), coordinate(rng)};
    EXPECT_EQ(block_minimum_distance(np, points.data(), position), literal_minimum(points, position)) << trial;
  }
  const double far[3] = {3e12, 0.0, 0.0};
  const std::vector<double> origin = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  EXPECT_EQ(block_minimum_distance(0, origin.data(), far), 1e12);
  EXPECT_EQ(block_minimum_distance(2, origin.data(), far), 1e12);
}

mxArray* int32_scalar(int32_t v) { return mexhost::make_int32_row({v}); }

TEST(BlockMinimumDistance, TheEvaluationsReachExactlyAtIt) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
  const int np = 27;
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<double> points(3 * np);
    for (double& v : points) v = coordinate(rng);
    const double position[3] = {coordinate(rng), coordinate(rng), coordinate(rng)};
    const double rmin = block_minimum_distance(np, points.data(), position);
    // Two s functions: cut-off rmin (reaches), then one a step below it (does not).
    const double dr = 0.1;
    const double cutoffs[2] = {rmin, nextafter(rmin, 0.0)};
    std::vector<mxArray*> tables, derivatives;
    for (double rc : cutoffs) {
      tables.push_back(mexhost::make_column(std::vector<double>((size_t)floor(rc / dr) + 2, 1.0)));
      derivatives.push_back(mexhost::make_column(std::vector<double>((size_t)floor(rc / dr) + 2, 0.0)));
    }
    owned species(mexhost::make_struct(1, {"normalizedRnl", "normalizedDRnl", "ell", "rcut", "dr"}));
    mexhost::set_field(species.get(), 0, "normalizedRnl", mexhost::make_cell_row(tables));
    mexhost::set_field(species.get(), 0, "normalizedDRnl", mexhost::make_cell_row(derivatives));
    mexhost::set_field(species.get(), 0, "ell", mexhost::make_int32_row({0, 0}));
    mexhost::set_field(species.get(), 0, "rcut", mexhost::make_row({cutoffs[0], cutoffs[1]}));
    mexhost::set_field(species.get(), 0, "dr", mexhost::make_row({dr, dr}));
    owned atoms(mexhost::make_struct(1, {"position", "neutralatomindex", "dispindex", "atomindex", "basisindex"}));
    mexhost::set_field(atoms.get(), 0, "position", mexhost::make_row({position[0], position[1], position[2]}));
    for (const char* f : {"neutralatomindex", "dispindex", "atomindex", "basisindex"})
      mexhost::set_field(atoms.get(), 0, f, int32_scalar(1));
    owned list(mexhost::make_int32_row({1}));
    const int32_t basis_field = mxGetFieldNumber(atoms.get(), "basisindex");
    const int32_t capacity = 4;
    for (int reference = 0; reference < 2; ++reference) {
      std::vector<double> values(capacity * np), scratch(np * point_scratch_stride(1, 0));
      std::vector<int32_t> mask(capacity * np), basis(capacity), atom(capacity), disp(capacity);
      double* matrices[1] = {values.data()};
      int32_t norb = -1;
      const int32_t result =
          reference ? evaluate_orbitals_on_block_reference(atoms.get(), species.get(), list.get(), np, points.data(), 0,
                                                           basis_field, &norb, matrices, mask.data(), basis.data(),
                                                           atom.data(), disp.data(), capacity, 1, scratch.data())
                    : evaluate_orbitals_on_block(atoms.get(), species.get(), list.get(), np, points.data(), 0,
                                                 basis_field, &norb, matrices, mask.data(), basis.data(), atom.data(),
                                                 disp.data(), capacity, 1, scratch.data(),
                                                 lent_work(orbital_evaluation_work_bytes(np, 1, 0)));
      ASSERT_EQ(result, 0);
      ASSERT_EQ(norb, 1) << "trial " << trial << (reference ? " (reference)" : "");
      EXPECT_EQ(basis[0], 0);
    }
  }
}

}  // namespace
