// Inputs of the two force plug-ins for a fixture system, and the energies whose derivatives with
// respect to atom positions and to a homogeneous strain their sums are.
//
//   grid2orbvec_force:  1 outputs, 2 species, 3 potentials, 4 grid info, 5 [force, stress],
//                       6 block lists, 7 block edge, 8 atom table, 9 filter
//   grid2orbmat_force:  1 outputs, 2 density matrices, 3 species, 4 potentials, 5 grid info,
//                       6 [force, stress], 7 block lists, 8 block edge, 9 atom table, 10 pair map,
//                       11 filter
//
// Outputs: a cell row of ns cells, each a cell row of `cells` per-atom vectors (cell t: t = 0..2
// force component, t = 3 + 3b + a stress), n_physical_atoms elements each.
#ifndef TESTS_SUPPORT_FORCE_PLUGIN_CALL_H
#define TESTS_SUPPORT_FORCE_PLUGIN_CALL_H

#include <cstdint>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"

namespace force_plugin {

// out[s][t][n]: spin s, output cell t, physical atom n.
typedef std::vector<std::vector<std::vector<double>>> per_atom_sums;

// Per-atom output cells.  Dense vectors hold `initial`; a sparse vector of (s, t) stores the atoms
// that fixture::pattern_keeps(n, 0, sparse_seed(s, t)) accepts, with their `initial` values.
// `cells` = 3 builds only the force cells (the stress cells are missing).
int sparse_seed(int s, int t);
mxArray* make_outputs(const per_atom_sums& initial, bool sparse, int cells = 12);
// Reads every cell back as dense values (an unstored sparse element reads 0).
per_atom_sums read_outputs(const mxArray* outputs);
// Initial values (sin of a seed) and the zeros of ns spins x 12 cells x n atoms.
per_atom_sums initial_sums(int ns, int n_atoms, double seed);
per_atom_sums zero_sums(int ns, int n_atoms);
// What a scatter-add of `added` into `initial` leaves, stored elements only when sparse.
per_atom_sums expected_after(const per_atom_sums& initial, const per_atom_sums& added, bool sparse);

struct call_args {
  bool with_density = false;
  std::vector<mexhost::owned> args;  // the inputs in MATLAB order
  // grid2orbvec_force; takes ownership of outputs.
  call_args(const fixture::system& s, mxArray* outputs, const std::vector<std::vector<double>>& potentials,
            const std::vector<int32_t>& flags, const std::vector<int32_t>& filter = {});
  // grid2orbmat_force; takes ownership of outputs and densities.
  call_args(const fixture::system& s, mxArray* outputs, mxArray* densities, const fixture::pair_map& map,
            const std::vector<std::vector<double>>& potentials, const std::vector<int32_t>& flags,
            const std::vector<int32_t>& filter = {});
  std::vector<mxArray*> inputs() const;
  mxArray* outputs() const { return args[0].get(); }
  const char* plugin() const { return with_density ? "grid2orbmat_force" : "grid2orbvec_force"; }
};

// Density containers of ns spins: cell row of ns matrix containers (dense or sparse).
mxArray* make_densities(const std::vector<std::vector<std::vector<double>>>& per_spin, int n, bool sparse, int seed);

// ---- systems for the derivative oracles ----
// Every radial table re-tabulated with its spacing divided by `refine` (same functions).
void refine_tables(fixture::system& s, int refine);
// Every block lists every atom-table entry, so that moving atoms never changes a list.
void list_every_entry(fixture::system& s);
// Moves every image of physical atom n by h along axis a.
void translate_atom(fixture::system& s, int n, int a, double h);
// Applies x -> (I + h e_a e_b^T) x to the grid origin, the step vectors and every atom position.
void strain(fixture::system& s, int a, int b, double h);

// ---- energies through the other plug-ins ----
// Sum of grid2orbvec's value sums of v over the orbitals of physical atom n (all images).
double orbital_value_sum(const fixture::system& s, const std::vector<double>& v, int n);
// Sum over the grid of v times orbmat2grid's density of the one-spin matrices `mats`.
double density_energy(const fixture::system& s, const std::vector<double>& v,
                      const std::vector<std::vector<double>>& mats, const fixture::pair_map& map);

}  // namespace force_plugin

#endif
