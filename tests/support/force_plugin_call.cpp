// Inputs of the force plug-ins and the energies of the derivative oracles (see force_plugin_call.h).
#include "force_plugin_call.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace force_plugin {

using mexhost::owned;

// Pattern seed of spin s and vector t. Example: s = 1, t = 3 gives 5.
int sparse_seed(int s, int t) { return t + 2 * s; }

// Output is a cell row per spin, each holding `cells` per-atom vectors. The sparse vector for (s,
// t) takes seed sparse_seed(s, t), and initial[s] must hold at least `cells` vectors.
mxArray* make_outputs(const per_atom_sums& initial, bool sparse, int cells) {
  std::vector<mxArray*> spins;
  for (size_t s = 0; s < initial.size(); ++s) {
    std::vector<mxArray*> vectors;
    for (int t = 0; t < cells; ++t) {
      const std::vector<double>& v = initial[s][t];
      vectors.push_back(sparse ? fixture::make_sparse_per_atom_vector(v, sparse_seed((int)s, t))
                               : fixture::make_per_atom_vector(v));
    }
    spins.push_back(mexhost::make_cell_row(vectors));
  }
  return mexhost::make_cell_row(spins);
}

// Reverses make_outputs, reading every vector back densely, so unstored sparse elements come out
// 0.
per_atom_sums read_outputs(const mxArray* outputs) {
  per_atom_sums out;
  for (size_t s = 0; s < mxGetNumberOfElements(outputs); ++s) out.push_back(fixture::container_values(mxGetCell(outputs, s)));
  return out;
}

// Twelve vectors per spin; vector t of spin s is seeded with seed + 0.29 t + 3.1 s.
per_atom_sums initial_sums(int ns, int n_atoms, double seed) {
  per_atom_sums out(ns);
  for (int s = 0; s < ns; ++s)
    for (int t = 0; t < 12; ++t) out[s].push_back(fixture::test_values(n_atoms, seed + 0.29 * t + 3.1 * s));
  return out;
}

per_atom_sums zero_sums(int ns, int n_atoms) {
  return per_atom_sums(ns, std::vector<std::vector<double>>(12, std::vector<double>(n_atoms, 0.0)));
}

// A sparse output only receives additions on its stored elements, and elements outside the pattern
// read back as 0. The check uses column 0 and sparse_seed(s, t), the same arguments make_outputs
// passes.
per_atom_sums expected_after(const per_atom_sums& initial, const per_atom_sums& added, bool sparse) {
  per_atom_sums out = initial;
  for (size_t s = 0; s < out.size(); ++s)
    for (size_t t = 0; t < out[s].size(); ++t)
      for (size_t n = 0; n < out[s][t].size(); ++n) {
        if (sparse && !fixture::pattern_keeps((int)n, 0, sparse_seed((int)s, (int)t)))
          out[s][t][n] = 0.0;
        else
          out[s][t][n] += added[s][t][n];
      }
  return out;
}

namespace {

// One column per potential, in the given order.
mxArray* make_potentials(const std::vector<std::vector<double>>& potentials) {
  std::vector<mxArray*> cells;
  for (const std::vector<double>& v : potentials) cells.push_back(mexhost::make_column(v));
  return mexhost::make_cell_row(cells);
}

}  // namespace

// Arguments are stored in the plug-in's positional order: outputs, species, potentials, grid,
// flags, block lists, block edge, atoms, filter. The given outputs array is wrapped in `owned`
// together with the arrays built here.
call_args::call_args(const fixture::system& s, mxArray* outputs, const std::vector<std::vector<double>>& potentials,
                     const std::vector<int32_t>& flags, const std::vector<int32_t>& filter) {
  with_density = false;
  args.emplace_back(outputs);
  args.emplace_back(fixture::make_species_table(s.orbital_species));
  args.emplace_back(make_potentials(potentials));
  args.emplace_back(fixture::make_grid_info(s.g));
  args.emplace_back(mexhost::make_int32_row(flags));
  args.emplace_back(fixture::make_block_lists(s));
  args.emplace_back(fixture::make_block_edge(s.E));
  args.emplace_back(fixture::make_atom_table(s));
  args.emplace_back(fixture::make_atom_filter(filter));
}

// The density variant puts the densities directly after the outputs and the pair map just before
// the filter; the other arguments keep their relative order.
call_args::call_args(const fixture::system& s, mxArray* outputs, mxArray* densities, const fixture::pair_map& map,
                     const std::vector<std::vector<double>>& potentials, const std::vector<int32_t>& flags,
                     const std::vector<int32_t>& filter) {
  with_density = true;
  args.emplace_back(outputs);
  args.emplace_back(densities);
  args.emplace_back(fixture::make_species_table(s.orbital_species));
  args.emplace_back(make_potentials(potentials));
  args.emplace_back(fixture::make_grid_info(s.g));
  args.emplace_back(mexhost::make_int32_row(flags));
  args.emplace_back(fixture::make_block_lists(s));
  args.emplace_back(fixture::make_block_edge(s.E));
  args.emplace_back(fixture::make_atom_table(s));
  args.emplace_back(fixture::make_pair_map(map));
  args.emplace_back(fixture::make_atom_filter(filter));
}

// Raw pointers in argument order. The arrays stay held by `args`, so the pointers are only usable
// while this object lives.
std::vector<mxArray*> call_args::inputs() const {
  std::vector<mxArray*> v;
  for (const owned& a : args) v.push_back(a.get());
  return v;
}

// One matrix container per spin; every spin's sparse container uses the same seed.
mxArray* make_densities(const std::vector<std::vector<std::vector<double>>>& per_spin, int n, bool sparse, int seed) {
  std::vector<mxArray*> spins;
  for (const auto& mats : per_spin)
    spins.push_back(sparse ? fixture::make_sparse_matrix_container(mats, n, seed)
                           : fixture::make_matrix_container(mats, n));
  return mexhost::make_cell_row(spins);
}

// ---- systems for the derivative oracles ----

void refine_tables(fixture::system& s, int refine) {
  // Divides each dr by `refine` and rebuilds both tables with tabulate's length rule. Example: dr
  // 0.05, refine 2, rcut 2.23 gives dr 0.025 and floor(89.2) + 2 = 91 entries. An empty auxiliary
  // table adds nothing.
  for (std::vector<fixture::species>* table : {&s.orbital_species, &s.auxiliary_species})
    for (fixture::species& sp : *table)
      for (fixture::radial_function& f : sp.radials) {
        f.dr /= refine;
        const int count = static_cast<int>(std::floor(f.rcut / f.dr)) + 2;
        f.R.assign(count, 0.0);
        f.D.assign(count, 0.0);
        for (int k = 0; k < count; ++k) {
          f.R[k] = fixture::radial_value(f, k * f.dr);
          f.D[k] = fixture::radial_derivative_over_r(f, k * f.dr);
        }
      }
}

// Every block lists every entry, so the lists stay valid after atoms or the grid move and need not
// be rebuilt from cut-offs.
void list_every_entry(fixture::system& s) {
  std::vector<int32_t> all;
  for (size_t e = 0; e < s.atoms.size(); ++e) all.push_back(static_cast<int32_t>(e + 1));
  for (std::vector<int32_t>& list : s.block_lists) list = all;
}

// n is the 0-based physical atom and a the Cartesian axis. Every image of that atom moves by h,
// keeping them a lattice vector apart.
void translate_atom(fixture::system& s, int n, int a, double h) {
  for (fixture::atom_entry& e : s.atoms)
    if (e.atomindex == n + 1) e.position[a] += h;
}

// Applies x_a += h * x_b to the origin, the step vectors and every atom position. Grid points are
// linear in these, so all of them undergo the same strain. Example: a = 0, b = 1, h = 0.01 turns
// a2 = (0.05, 0.28, 0) into (0.0528, 0.28, 0).
void strain(fixture::system& s, int a, int b, double h) {
  auto apply = [&](std::array<double, 3>& x) { x[a] += h * x[b]; };
  apply(s.g.origin);
  for (std::array<double, 3>& step : s.g.step) apply(step);
  for (fixture::atom_entry& e : s.atoms) apply(e.position);
}

// ---- energies through the other plug-ins ----

namespace {

void require_success(const mexhost::call_result& r, const char* name) {
  // Any error, or blocks the call left unprocessed, stops the whole test process, since a partial
  // energy would corrupt the finite difference.
  if (r.error || r.blocks_left != 0) {
    std::fprintf(stderr, "%s failed in a derivative oracle: %s\n", name, r.message.c_str());
    std::abort();
  }
}

}  // namespace

// Builds outputs with one vector container of zeros in the first of four slots and requests it
// with flags {1, 0, 0, 0}. container_ptr is released into the cell so it can be read after the
// call. The result is the sum over atom n's orbital range, taken in every displacement cell.
double orbital_value_sum(const fixture::system& s, const std::vector<double>& v, int n) {
  // grid2orbvec(vector_outputs, species, grid_inputs, grid_info, flags, lists, edge, atoms, filter)
  owned container(fixture::make_vector_container(fixture::zero_vectors(s.n_disp(), s.n_basis)));
  mxArray* container_ptr = container.release();
  owned outputs(mexhost::make_cell_row(
      {mexhost::make_cell_row({container_ptr, mexhost::make_empty(), mexhost::make_empty(), mexhost::make_empty()})}));
  std::vector<owned> in;
  in.emplace_back(fixture::make_species_table(s.orbital_species));
  in.emplace_back(mexhost::make_cell_row({mexhost::make_column(v)}));
  in.emplace_back(fixture::make_grid_info(s.g));
  in.emplace_back(mexhost::make_int32_row({1, 0, 0, 0}));
  in.emplace_back(fixture::make_block_lists(s));
  in.emplace_back(fixture::make_block_edge(s.E));
  in.emplace_back(fixture::make_atom_table(s));
  in.emplace_back(fixture::make_atom_filter({}));
  mexhost::call_result r = mexhost::call("grid2orbvec", {outputs.get(), in[0].get(), in[1].get(), in[2].get(),
                                                         in[3].get(), in[4].get(), in[5].get(), in[6].get(),
                                                         in[7].get()});
  require_success(r, "grid2orbvec");
  // The orbitals of atom n: basis range of its entries, in every displacement cell.
  int first = -1, count = 0;
  // Every image of an atom shares basisindex, so the last match gives the range. If no entry has
  // atomindex n + 1, count stays 0 and the sum is 0.
  for (const fixture::atom_entry& e : s.atoms)
    if (e.atomindex == n + 1) {
      first = e.basisindex - 1;
      count = fixture::orbital_count(s.orbital_species[e.neutralatomindex - 1]);
    }
  std::vector<std::vector<double>> sums = fixture::container_values(container_ptr);
  double total = 0.0;
  for (const std::vector<double>& per_disp : sums)
    for (int b = first; b < first + count; ++b) total += per_disp[b];
  return total;
}

double density_energy(const fixture::system& s, const std::vector<double>& v,
                      const std::vector<std::vector<double>>& mats, const fixture::pair_map& map) {
  // orbmat2grid(densities, species, grid_outputs, grid_info, flags, lists, edge, atoms, map, filter)
  mxArray* rho = mexhost::make_column(std::vector<double>(s.n_points(), 0.0));
  std::vector<mxArray*> components = {rho};
  for (int t = 1; t < 7; ++t) components.push_back(mexhost::make_empty());
  owned grids(mexhost::make_cell_row({mexhost::make_cell_row(components)}));
  owned densities(mexhost::make_cell_row({fixture::make_matrix_container(mats, s.n_basis)}));
  std::vector<owned> in;
  in.emplace_back(fixture::make_species_table(s.orbital_species));
  in.emplace_back(fixture::make_grid_info(s.g));
  in.emplace_back(mexhost::make_int32_row({1, 0, 0, 0, 0, 0, 0}));
  in.emplace_back(fixture::make_block_lists(s));
  in.emplace_back(fixture::make_block_edge(s.E));
  in.emplace_back(fixture::make_atom_table(s));
  in.emplace_back(fixture::make_pair_map(map));
  in.emplace_back(fixture::make_atom_filter({}));
  mexhost::call_result r =
      mexhost::call("orbmat2grid", {densities.get(), in[0].get(), grids.get(), in[1].get(), in[2].get(), in[3].get(),
                                    in[4].get(), in[5].get(), in[6].get(), in[7].get()});
  require_success(r, "orbmat2grid");
  const double* density = mxGetPr(rho);
  double total = 0.0;
  // Plain sum of v times the density over all grid points, with no volume factor.
  for (int g = 0; g < s.n_points(); ++g) total += v[g] * density[g];
  return total;
}

}  // namespace force_plugin
