// Calls of grid2orbvec and orbvec2grid on a fixture system (see vector_plugin_calls.h).
#include "vector_plugin_calls.h"

#include <algorithm>
#include <cmath>

namespace vector_calls {

using mexhost::owned;

// The five shared argument arrays are built once here, so repeated calls on one system reuse them.
system_inputs::system_inputs(const fixture::system& s)
    : species(fixture::make_species_table(s.orbital_species)),
      grid_info(fixture::make_grid_info(s.g)),
      block_lists(fixture::make_block_lists(s)),
      block_edge(fixture::make_block_edge(s.E)),
      atoms(fixture::make_atom_table(s)) {}

namespace {

// Unrequested output cells hold this 1 x 1 value of 5.0. is_sentinel checks afterwards that it is
// still a dense single element equal to 5.0, which shows the plug-in left that cell alone.
mxArray* sentinel() { return mexhost::make_double({5.0}, 1, 1); }

bool is_sentinel(const mxArray* a) {
  return !mxIsSparse(a) && mxGetNumberOfElements(a) == 1 && mxGetPr(a)[0] == 5.0;
}

// This counts stored elements through jc[n] of each sparse vector in the container. Dense vectors
// add nothing.
size_t stored_of(const mxArray* container) {
  size_t n = 0;
  for (size_t d = 0; d < mxGetNumberOfElements(container); ++d) {
    const mxArray* v = mxGetCell(container, d);
    if (mxIsSparse(v)) n += mxGetJc(v)[mxGetN(v)];
  }
  return n;
}

}  // namespace

grid2orbvec_call run_grid2orbvec(const system_inputs& in,
                                 const std::vector<std::vector<double>>& grids, const std::array<int32_t, 4>& flags,
                                 const std::vector<std::vector<vector_set>>& initial, bool sparse,
                                 int sparse_seed, const std::vector<int32_t>& filter) {
  // ns comes from grids. initial must hold ns spins, each with 4 component sets for every
  // requested component.
  const size_t ns = grids.size();
  std::vector<mxArray*> spins, grid_cells;
  for (size_t sp = 0; sp < ns; ++sp) {
    std::vector<mxArray*> components;
    for (int t = 0; t < 4; ++t) {
      // A flag <= 0 gets the sentinel, not a container.
      if (flags[t] <= 0)
        components.push_back(sentinel());
      else if (sparse)
        components.push_back(fixture::make_sparse_vector_container(initial[sp][t], sparse_seed + 10 * (int)sp + t));
      else
        components.push_back(fixture::make_vector_container(initial[sp][t]));
    }
    spins.push_back(mexhost::make_cell_row(components));
    grid_cells.push_back(mexhost::make_column(grids[sp]));
  }
  // The owned wrappers free these arrays when the function returns. The plug-in writes into
  // outputs in place, and that array is read back below.
  owned outputs(mexhost::make_cell_row(spins));
  owned grid_inputs(mexhost::make_cell_row(grid_cells));
  owned flag_array(mexhost::make_int32_row({flags[0], flags[1], flags[2], flags[3]}));
  owned filter_array(fixture::make_atom_filter(filter));

  grid2orbvec_call out;
  out.call = mexhost::call("grid2orbvec", {outputs.get(), in.species.get(), grid_inputs.get(), in.grid_info.get(),
                                           flag_array.get(), in.block_lists.get(), in.block_edge.get(),
                                           in.atoms.get(), filter_array.get()});
  // Requested components give their values and add to stored_elements. Unrequested ones only feed
  // sentinels_intact, and their result entry stays empty.
  out.result.resize(ns);
  for (size_t sp = 0; sp < ns; ++sp) {
    out.result[sp].resize(4);
    const mxArray* spin = mxGetCell(outputs.get(), sp);
    for (int t = 0; t < 4; ++t) {
      const mxArray* cell = mxGetCell(spin, t);
      if (flags[t] <= 0) {
        out.sentinels_intact = out.sentinels_intact && is_sentinel(cell);
      } else {
        out.result[sp][t] = fixture::container_values(cell);
        out.stored_elements += stored_of(cell);
      }
    }
  }
  return out;
}

orbvec2grid_call run_orbvec2grid(const fixture::system& s, const system_inputs& in,
                                 const std::vector<vector_set>& coefficients, const std::array<int32_t, 4>& flags,
                                 double fill, bool sparse, int sparse_seed, const std::vector<int32_t>& filter) {
  // Every spin gets all 4 output grids of n_points entries, each prefilled with fill, whatever the
  // flags say. Unrequested grids can then be checked for still holding fill.
  const size_t ns = coefficients.size();
  std::vector<mxArray*> containers, spins;
  for (size_t sp = 0; sp < ns; ++sp) {
    // Here the seed is sparse_seed + sp, with no component term, since each spin has a single
    // coefficient container.
    containers.push_back(sparse ? fixture::make_sparse_vector_container(coefficients[sp], sparse_seed + (int)sp)
                                : fixture::make_vector_container(coefficients[sp]));
    std::vector<mxArray*> components;
    for (int t = 0; t < 4; ++t)
      components.push_back(mexhost::make_column(std::vector<double>(s.n_points(), fill)));
    spins.push_back(mexhost::make_cell_row(components));
  }
  owned coefficient_cell(mexhost::make_cell_row(containers));
  owned outputs(mexhost::make_cell_row(spins));
  owned flag_array(mexhost::make_int32_row({flags[0], flags[1], flags[2], flags[3]}));
  owned filter_array(fixture::make_atom_filter(filter));

  orbvec2grid_call out;
  out.call = mexhost::call("orbvec2grid", {coefficient_cell.get(), in.species.get(), outputs.get(),
                                           in.grid_info.get(), flag_array.get(), in.block_lists.get(),
                                           in.block_edge.get(), in.atoms.get(), filter_array.get()});
  // All four components are read back for each spin, including unrequested ones.
  out.grids.resize(ns);
  for (size_t sp = 0; sp < ns; ++sp)
    for (int t = 0; t < 4; ++t) out.grids[sp][t] = mexhost::doubles_of(mxGetCell(mxGetCell(outputs.get(), sp), t));
  return out;
}

// When dense, v is returned unchanged. When sparse, the values are passed through
// fixture::sparse_pattern_of_vectors with the given seed.
vector_set on_pattern(const vector_set& v, bool sparse, int seed) {
  return sparse ? fixture::sparse_pattern_of_vectors(v, seed) : v;
}

// The largest magnitude, but never below 1.0, so an empty or tiny set gives 1. For example, {0.2,
// -3} gives 3 and {0.1} gives 1.
double scale_of(const vector_set& v) {
  double m = 1.0;
  for (const std::vector<double>& x : v) m = std::max(m, scale_of(x));
  return m;
}

double scale_of(const std::vector<double>& v) {
  double m = 1.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// The result is a copy with every factor value in every image replaced by its magnitude. All other
// image data is kept.
brute_force::image_set absolute_images(const brute_force::image_set& set) {
  brute_force::image_set out = set;
  for (brute_force::orbital_image& im : out.images)
    for (std::vector<double>& f : im.f)
      for (double& x : f) x = std::fabs(x);
  return out;
}

vector_set absolute(const vector_set& v) {
  vector_set out = v;
  for (std::vector<double>& x : out) x = absolute(x);
  return out;
}

std::vector<double> absolute(const std::vector<double>& v) {
  std::vector<double> out = v;
  for (double& x : out) x = std::fabs(x);
  return out;
}

// capacity starts at 256 and grows in steps of 256 until it covers the largest row count seen so
// far. A block is listed when its rows exceed the capacity left by earlier blocks. For example,
// rows 100, 300, 400, 600 list the second (capacity becomes 512) and the fourth (capacity becomes
// 768). Blocks with empty lists are skipped.
std::vector<int> overflowing_blocks(const fixture::system& s) {
  std::vector<int> out;
  int capacity = 256;
  for (int b = 0; b < s.n_blocks(); ++b) {
    if (s.block_lists[b].empty()) continue;
    const int rows = fixture::block_row_count(s, b);
    if (rows > capacity) out.push_back(b);
    while (rows > capacity) capacity += 256;
  }
  return out;
}

// True only if some recorded allocation had exactly this byte count.
bool obtained_block_of(const mexhost::call_result& r, size_t bytes) {
  return std::find(r.allocations.begin(), r.allocations.end(), bytes) != r.allocations.end();
}

// Block list entries are 1-based atom table indices, hence the - 1. The result is true when two
// entries in one block share an atomindex, that is, two images of one physical atom.
bool some_block_holds_two_images(const fixture::system& s) {
  for (const std::vector<int32_t>& list : s.block_lists)
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j)
        if (s.atoms[list[i] - 1].atomindex == s.atoms[list[j] - 1].atomindex) return true;
  return false;
}

}  // namespace vector_calls
