// potvec2orbmat against an independent composition of two other plug-ins on the same blocks:
// orbvec2grid of the auxiliary coefficients gives V_s and its gradient on the grid, and
// grid2orbmat of those grids gives the pair sums.  The arithmetic of both roads is the same term
// for term, so the matrices must agree bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"

using namespace mexhost;

namespace {

typedef std::vector<std::vector<double>> matrices;

struct potvec_case {
  std::string name;
  std::vector<int32_t> flags;  // ten entries
  int ns;
  bool sparse_coefficients;
  bool sparse_outputs;
  bool overflow;  // a system whose orbital batches need more than 256 rows
  bool filter;
  bool swap_bases;  // exchange the orbital and auxiliary bases (the auxiliary stage overflows)
};

std::ostream& operator<<(std::ostream& os, const potvec_case& c) { return os << c.name; }

// The auxiliary basis seen as an ordinary orbital basis: its species table and an atom table whose
// basisindex holds potentialbasisindex.
fixture::system auxiliary_as_orbitals(const fixture::system& s) {
  fixture::system a = s;
  a.orbital_species = s.auxiliary_species;
  for (fixture::atom_entry& e : a.atoms) e.basisindex = e.potentialbasisindex;
  a.n_basis = s.n_auxiliary;
  return a;
}

mxArray* make_container(const matrices& m, int n, bool sparse, int seed) {
  return sparse ? fixture::make_sparse_matrix_container(m, n, seed) : fixture::make_matrix_container(m, n);
}

mxArray* make_vectors(const std::vector<std::vector<double>>& v, bool sparse, int seed) {
  return sparse ? fixture::make_sparse_vector_container(v, seed) : fixture::make_vector_container(v);
}

// Matrix outputs: cell per spin of `components` component cells, each a container of the given
// initial matrices (seeded per spin and component so that every container differs).
owned matrix_outputs(int ns, int components, int nmat, int n, bool sparse) {
  std::vector<mxArray*> spins;
  for (int s = 0; s < ns; ++s) {
    std::vector<mxArray*> comps;
    for (int t = 0; t < components; ++t)
      comps.push_back(make_container(fixture::matrix_values(nmat, n, 0.1 * (10 * s + t)), n, sparse, 3));
    spins.push_back(make_cell_row(comps));
  }
  return owned(make_cell_row(spins));
}

matrices values_of(const mxArray* outputs, int s, int t) {
  return fixture::container_values(mxGetCell(mxGetCell(outputs, s), t));
}

bool bitwise_equal(const matrices& a, const matrices& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].size() != b[k].size() || (!a[k].empty() && std::memcmp(a[k].data(), b[k].data(), a[k].size() * 8) != 0))
      return false;
  return true;
}

fixture::system with_bases_exchanged(const fixture::system& s) {
  fixture::system x = s;
  std::swap(x.orbital_species, x.auxiliary_species);
  std::swap(x.n_basis, x.n_auxiliary);
  for (fixture::atom_entry& e : x.atoms) std::swap(e.basisindex, e.potentialbasisindex);
  return x;
}

class Potvec2orbmat : public ::testing::TestWithParam<potvec_case> {};

TEST_P(Potvec2orbmat, EqualsOrbvec2gridFollowedByGrid2orbmatBitForBit) {
  const potvec_case& c = GetParam();
  fixture::system s = fixture::make_system(c.overflow ? fixture::overflow_options() : fixture::options());
  if (c.swap_bases) s = with_bases_exchanged(s);
  fixture::system aux = auxiliary_as_orbitals(s);
  const int ns = c.ns, n = s.n_basis, ndisp = s.n_disp(), npts = s.n_points();
  const fixture::pair_map map = fixture::full_pair_map(ndisp);
  const int nmat = map.largest();
  if (c.overflow) {
    ASSERT_GT(fixture::largest_block_row_count(s, c.swap_bases), 256) << "the batch overflows";
  }

  owned species(fixture::make_species_table(s.orbital_species));
  owned aux_species(fixture::make_species_table(s.auxiliary_species));
  owned atoms(fixture::make_atom_table(s));
  owned aux_atoms(fixture::make_atom_table(aux));
  owned grid(fixture::make_grid_info(s.g));
  owned lists(fixture::make_block_lists(s));
  owned edge(fixture::make_block_edge(s.E));
  owned pmap(fixture::make_pair_map(map));
  owned filter(fixture::make_atom_filter(c.filter ? std::vector<int32_t>{1, 2, 3, 4, 5} : std::vector<int32_t>{}));

  std::vector<mxArray*> coef_spins;
  for (int sp = 0; sp < ns; ++sp)
    coef_spins.push_back(make_vectors(fixture::vector_values(ndisp, s.n_auxiliary, 0.7 + sp), c.sparse_coefficients, 2));
  owned coefficients(make_cell_row(coef_spins));

  // Road 1: potvec2orbmat.
  owned direct = matrix_outputs(ns, 10, nmat, n, c.sparse_outputs);
  owned flags(make_int32_row(c.flags));
  call_result r = call("potvec2orbmat", {coefficients.get(), aux_species.get(), direct.get(), species.get(), grid.get(),
                                         flags.get(), lists.get(), edge.get(), atoms.get(), pmap.get(), filter.get()});
  ASSERT_FALSE(r.error) << r.message;
  EXPECT_EQ(r.blocks_left, 0u);
  EXPECT_TRUE(r.violations.empty());

  // Road 2: V_s and its gradient on the grid, then their pair sums.
  std::vector<mxArray*> grid_spins;
  for (int sp = 0; sp < ns; ++sp) {
    std::vector<mxArray*> comps;
    for (int t = 0; t < 4; ++t) comps.push_back(make_column(std::vector<double>(npts, 0.0)));
    grid_spins.push_back(make_cell_row(comps));
  }
  owned potential_grids(make_cell_row(grid_spins));
  owned all4(make_int32_row({1, 1, 1, 1}));
  call_result rg = call("orbvec2grid", {coefficients.get(), aux_species.get(), potential_grids.get(), grid.get(),
                                       all4.get(), lists.get(), edge.get(), aux_atoms.get(), filter.get()});
  ASSERT_FALSE(rg.error) << rg.message;

  // Each requested component (s, t) of potvec2orbmat must equal grid2orbmat with potential
  // component g (0 = V, 1..3 = its gradient) and pair component t7, run into outputs that start
  // from the same values.
  for (int t = 0; t < 10; ++t) {
    const bool requested = c.flags[t] > 0;
    int g = 0, t7 = 0;
    if (t >= 1 && t <= 3) g = t;            // gradient of V times phi_i phi_j
    if (t >= 4) t7 = t - 3;                 // derivative of the first or second orbital
    std::vector<int32_t> f7(7, 0);
    f7[t7] = 1;
    for (int sp = 0; sp < ns; ++sp) {
      matrices got = values_of(direct.get(), sp, t);
      if (!requested) {
        // Untouched: still the seeded start values.
        owned start = matrix_outputs(ns, 10, nmat, n, c.sparse_outputs);
        EXPECT_TRUE(bitwise_equal(got, values_of(start.get(), sp, t))) << "component " << t << " spin " << sp;
        continue;
      }
      // Rerun the composed road from the direct road's start values of (s, t).
      owned seeded = matrix_outputs(ns, 10, nmat, n, c.sparse_outputs);
      std::vector<mxArray*> spins_out;
      for (int s2 = 0; s2 < ns; ++s2) {
        std::vector<mxArray*> comps;
        for (int u = 0; u < 7; ++u) comps.push_back(mxDuplicateArray(mxGetCell(mxGetCell(seeded.get(), s2), t)));
        spins_out.push_back(make_cell_row(comps));
      }
      owned out_seeded(make_cell_row(spins_out));
      std::vector<mxArray*> pots;
      for (int s2 = 0; s2 < ns; ++s2) pots.push_back(mxDuplicateArray(mxGetCell(mxGetCell(potential_grids.get(), s2), g)));
      owned potentials(make_cell_row(pots));
      owned f(make_int32_row(f7));
      call_result rm = call("grid2orbmat", {out_seeded.get(), species.get(), potentials.get(), grid.get(), f.get(),
                                            lists.get(), edge.get(), atoms.get(), pmap.get(), filter.get()});
      ASSERT_FALSE(rm.error) << rm.message;
      EXPECT_TRUE(bitwise_equal(got, values_of(out_seeded.get(), sp, t7)))
          << "component " << t << " spin " << sp;
      owned start = matrix_outputs(ns, 10, nmat, n, c.sparse_outputs);
      EXPECT_FALSE(bitwise_equal(got, values_of(start.get(), sp, t))) << "component " << t << " received nothing";
    }
  }
}

const std::vector<int32_t> all10 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, Potvec2orbmat,
    ::testing::Values(potvec_case{"AllDenseOneSpin", all10, 1, false, false, false, false, false},
                      potvec_case{"AllDenseTwoSpins", all10, 2, false, false, false, false, false},
                      potvec_case{"SparseCoefficientsDenseOutputs", all10, 2, true, false, false, false, false},
                      potvec_case{"DenseCoefficientsSparseOutputs", all10, 1, false, true, false, false, false},
                      potvec_case{"SparseBoth", {1, 0, 1, 0, 0, 1, 0, 0, 0, 1}, 2, true, true, false, false, false},
                      potvec_case{"GradientOfPotentialOnly", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 2, false, false, false, false, false},
                      potvec_case{"WithFilter", all10, 1, false, false, false, true, false},
                      potvec_case{"OrbitalStageOverflows", all10, 1, false, false, true, false, false},
                      potvec_case{"AuxiliaryStageOverflows", all10, 1, false, false, true, false, true}),
    [](const ::testing::TestParamInfo<potvec_case>& info) { return info.param.name; });

TEST(Potvec2orbmatCalls, NothingRequestedReadsNothingElse) {
  std::vector<owned> args;
  for (int k = 0; k < 11; ++k) args.emplace_back(make_empty());
  args[5] = owned(make_int32_row({0, -1, 0, 0, -5, 0, 0, 0, 0, -2147483647 - 1}));
  std::vector<mxArray*> in;
  for (auto& a : args) in.push_back(a.get());
  call_result r = call("potvec2orbmat", in);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.blocks_obtained, 0u);
  EXPECT_TRUE(r.violations.empty());
}

TEST(Potvec2orbmatCalls, WrongInputCount) {
  std::vector<owned> args;
  for (int k = 0; k < 10; ++k) args.emplace_back(make_empty());
  std::vector<mxArray*> in;
  for (auto& a : args) in.push_back(a.get());
  call_result r = call("potvec2orbmat", in);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
}

TEST(Potvec2orbmatCalls, NoSpinChannelReturnsWithoutEffect) {
  fixture::system s = fixture::make_system();
  owned species(fixture::make_species_table(s.orbital_species));
  owned aux_species(fixture::make_species_table(s.auxiliary_species));
  owned atoms(fixture::make_atom_table(s));
  owned grid(fixture::make_grid_info(s.g));
  owned lists(fixture::make_block_lists(s));
  owned edge(fixture::make_block_edge(s.E));
  owned pmap(fixture::make_pair_map(fixture::full_pair_map(s.n_disp())));
  owned filter(fixture::make_atom_filter({}));
  owned coefficients(make_cell_row({}));
  owned outputs(make_cell_row({}));
  owned flags(make_int32_row(all10));
  call_result r = call("potvec2orbmat", {coefficients.get(), aux_species.get(), outputs.get(), species.get(), grid.get(),
                                         flags.get(), lists.get(), edge.get(), atoms.get(), pmap.get(), filter.get()});
  EXPECT_FALSE(r.error) << r.message;
  EXPECT_EQ(r.blocks_left, 0u);
  EXPECT_TRUE(r.violations.empty());
}

}  // namespace
