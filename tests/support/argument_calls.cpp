// Valid calls of the nine plug-ins (see argument_calls.h).
#include "argument_calls.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace argument_calls {

using mexhost::owned;

// Each row gives the name, the input count and the flag count. The transfer counts match what
// valid_call builds: for grid2orbvec, 3 leading arguments plus 6 from common make 9, and
// grid2orbmat_force has 4 plus 7 (with the map), making 11. The exchange-correlation rows have 19
// inputs, which matches 17 columns plus 2 scalars.
const plugin_info plugins[9] = {{"grid2orbvec", 9, 4},        {"orbvec2grid", 9, 4},         {"grid2orbmat", 10, 7},
                                {"orbmat2grid", 10, 7},       {"potvec2orbmat", 11, 10},     {"grid2orbvec_force", 9, 2},
                                {"grid2orbmat_force", 11, 2}, {"gga_corr_pbe96", 19, 0},     {"gga_exch_rpbe99", 19, 0}};

// This is a linear search by exact name. An unknown name aborts the whole process instead of
// returning, so a misspelt plug-in stops the test at once.
const plugin_info& info(const std::string& name) {
  for (const plugin_info& p : plugins)
    if (name == p.name) return p;
  std::abort();
}

namespace {

// Cell row of ns cells, each a cell row of `count` components: make(s, t) where requested.
mxArray* per_spin_components(int ns, int count, const std::vector<int32_t>& flags, bool force_rule,
                             const std::function<mxArray*(int, int)>& make) {
  std::vector<mxArray*> spins;
  // The outer loop runs over spins and the inner loop over components. make receives both indices,
  // so callers can give each (spin, component) cell its own seed.
  for (int s = 0; s < ns; ++s) {
    std::vector<mxArray*> cells;
    for (int t = 0; t < count; ++t) {
      // Force plug-ins: cells 0..2 belong to flag 0 (force), cells 3..11 to flag 1 (stress).
      const bool wanted = force_rule ? flags[t < 3 ? 0 : 1] != 0 : flags[t] > 0;
      // A component that is not requested still gets a cell, holding an empty array, so the shape
      // stays ns by count whatever the flags are. Without the force rule, flags is read at index
      // t, so it needs at least count entries. With it, only entries 0 and 1 are read, and flags
      // {1, 0} fills cells 0..2 and leaves 3..11 empty.
      cells.push_back(wanted ? make(s, t) : mexhost::make_empty());
    }
    spins.push_back(mexhost::make_cell_row(cells));
  }
  return mexhost::make_cell_row(spins);
}

mxArray* per_spin(int ns, const std::function<mxArray*(int)>& make) {
  std::vector<mxArray*> cells;
  // Each spin gets exactly one cell, with no component level.
  for (int s = 0; s < ns; ++s) cells.push_back(make(s));
  return mexhost::make_cell_row(cells);
}

mxArray* vectors(const fixture::system& s, int n, bool sparse, double seed) {
  // Builds n_disp rows of n values. The seed is also passed, truncated to an integer, to the
  // sparse builder. The callers' seeds are already whole numbers.
  const std::vector<std::vector<double>> values = fixture::vector_values(s.n_disp(), n, seed);
  return sparse ? fixture::make_sparse_vector_container(values, (int)seed) : fixture::make_vector_container(values);
}

mxArray* matrices(const fixture::system& s, const fixture::pair_map& map, bool sparse, double seed) {
  // Builds map.largest() square matrices of size n_basis, the same count that the pair map
  // numbers.
  const std::vector<std::vector<double>> values = fixture::matrix_values(map.largest(), s.n_basis, seed);
  return sparse ? fixture::make_sparse_matrix_container(values, s.n_basis, (int)seed)
                : fixture::make_matrix_container(values, s.n_basis);
}

mxArray* grid(const fixture::system& s, double seed) { return mexhost::make_column(fixture::smooth_grid_function(s, seed)); }

mxArray* per_atom(const fixture::system& s, bool sparse, double seed) {
  // Builds one value per physical atom, for the force and stress components.
  const std::vector<double> values = fixture::test_values(s.n_physical_atoms, seed);
  return sparse ? fixture::make_sparse_per_atom_vector(values, (int)seed) : fixture::make_per_atom_vector(values);
}

argument_list exchange_correlation_call(int points) {
  argument_list args;
  // Builds 17 point columns. The two scalars below bring the argument count to the 19 in the
  // table.
  for (int k = 0; k < 17; ++k) {
    std::vector<double> v(points);
    for (int i = 0; i < points; ++i) {
      const double x = std::sin(0.7 * i + 1.3 * k);
      // Densities (arguments 1 and 5) positive; gradients and accumulators of either sign.
      v[i] = (k == 0 || k == 4) ? 0.05 + 0.5 * x * x : x;
    }
    args.emplace_back(mexhost::make_column(v));
  }
  args.emplace_back(mexhost::make_scalar(0.5));
  args.emplace_back(mexhost::make_scalar(1.0));
  return args;
}

}  // namespace

argument_list valid_call(const std::string& plugin, const fixture::system& s, const call_options& o, int points) {
  const plugin_info& p = info(plugin);
  // This check comes first, so exchange-correlation calls ignore s and every option.
  if (p.flag_count == 0) return exchange_correlation_call(points);
  std::vector<int32_t> flags = o.flags;
  // Empty flags request every component, for example seven 1s for grid2orbmat.
  if (flags.empty()) flags.assign(p.flag_count, 1);
  // The same full map feeds the matrix containers and the map argument, so every matrix the map
  // numbers exists.
  const fixture::pair_map map = fixture::full_pair_map(s.n_disp());
  const int ns = o.ns;
  argument_list args;
  // Appends the trailing arguments in MATLAB order, with the pair map only for the matrix
  // plug-ins.
  auto common = [&](argument_list& a, bool with_map) {
    a.emplace_back(fixture::make_grid_info(s.g));
    a.emplace_back(mexhost::make_int32_row(flags));
    a.emplace_back(fixture::make_block_lists(s));
    a.emplace_back(fixture::make_block_edge(s.E));
    a.emplace_back(fixture::make_atom_table(s));
    if (with_map) a.emplace_back(fixture::make_pair_map(map));
    a.emplace_back(fixture::make_atom_filter(o.filter));
  };
  auto species = [&]() { return fixture::make_species_table(s.orbital_species); };
  // The grid seed is offset by the spin index, so the spins carry different grids.
  auto grids = [&](double seed) { return per_spin(ns, [&](int k) { return grid(s, seed + k); }); };

  if (plugin == "grid2orbvec" || plugin == "orbvec2grid") {
    const bool forward = plugin == "grid2orbvec";
    // The forward call takes per-component vectors and one grid per spin. The reverse call takes
    // one vector set per spin and per-component grids. The seed 10*k + t stays distinct as long as
    // t is below 10.
    if (forward)
      args.emplace_back(per_spin_components(ns, 4, flags, false,
                                            [&](int k, int t) { return vectors(s, s.n_basis, o.sparse, 10 * k + t); }));
    else
      args.emplace_back(per_spin(ns, [&](int k) { return vectors(s, s.n_basis, o.sparse, k + 1); }));
    args.emplace_back(species());
    if (forward)
      args.emplace_back(grids(0.3));
    else
      args.emplace_back(per_spin_components(ns, 4, flags, false, [&](int k, int t) { return grid(s, k + 0.1 * t); }));
    common(args, false);
  } else if (plugin == "grid2orbmat" || plugin == "orbmat2grid") {
    const bool forward = plugin == "grid2orbmat";
    if (forward)
      args.emplace_back(per_spin_components(ns, 7, flags, false,
                                            [&](int k, int t) { return matrices(s, map, o.sparse, 10 * k + t); }));
    else
      args.emplace_back(per_spin(ns, [&](int k) { return matrices(s, map, o.sparse, k + 1); }));
    args.emplace_back(species());
    if (forward)
      args.emplace_back(grids(0.4));
    else
      args.emplace_back(per_spin_components(ns, 7, flags, false, [&](int k, int t) { return grid(s, k + 0.1 * t); }));
    common(args, true);
  } else if (plugin == "potvec2orbmat") {
    // Coefficients use the auxiliary count and species. The per-component output matrices follow
    // sparse_second, not sparse.
    args.emplace_back(per_spin(ns, [&](int k) { return vectors(s, s.n_auxiliary, o.sparse, k + 2); }));
    args.emplace_back(fixture::make_species_table(s.auxiliary_species));
    args.emplace_back(per_spin_components(
        ns, 10, flags, false, [&](int k, int t) { return matrices(s, map, o.sparse_second, 10 * k + t); }));
    args.emplace_back(species());
    common(args, true);
  } else if (plugin == "grid2orbvec_force") {
    // Twelve components per spin use the force rule. The seed 20*k + t keeps spins apart, since t
    // is below 12.
    args.emplace_back(per_spin_components(ns, 12, flags, true, [&](int k, int t) { return per_atom(s, o.sparse, 20 * k + t); }));
    args.emplace_back(species());
    args.emplace_back(grids(0.5));
    common(args, false);
  } else if (plugin == "grid2orbmat_force") {
    args.emplace_back(per_spin_components(ns, 12, flags, true, [&](int k, int t) { return per_atom(s, o.sparse, 20 * k + t); }));
    // The density matrices per spin take sparse_second. The per-atom components keep sparse.
    args.emplace_back(per_spin(ns, [&](int k) { return matrices(s, map, o.sparse_second, k + 3); }));
    args.emplace_back(species());
    args.emplace_back(grids(0.6));
    common(args, true);
  }
  // info has already aborted on unknown names, and every table name with flags has a branch, so
  // args is filled here.
  return args;
}

std::vector<mxArray*> inputs_of(const argument_list& args) {
  std::vector<mxArray*> v;
  // The pointers stay owned by args and are valid only while args lives.
  for (const owned& a : args) v.push_back(a.get());
  return v;
}

argument_list copy_of(const argument_list& args) {
  argument_list copy;
  // mxDuplicateArray makes deep copies owned by the new list, so later changes to args leave them
  // untouched.
  for (const owned& a : args) copy.emplace_back(mxDuplicateArray(a.get()));
  return copy;
}

bool unchanged(const argument_list& args, const argument_list& copy) {
  // A list that gained or lost arguments counts as changed before any array is compared.
  if (args.size() != copy.size()) return false;
  for (size_t k = 0; k < args.size(); ++k)
    if (!mexhost::arrays_identical(args[k].get(), copy[k].get())) return false;
  return true;
}

}  // namespace argument_calls
