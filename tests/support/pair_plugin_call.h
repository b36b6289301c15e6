// Inputs of the two 10-argument pair plug-ins (grid2orbmat, orbmat2grid) for a fixture system:
//   1 pair matrices (outputs or densities), 2 species table, 3 grid arrays (potentials or outputs),
//   4 grid info, 5 component flags, 6 block lists, 7 block edge, 8 atom table, 9 pair map,
//   10 atom filter,
// and the per-component factor table and per-spin cell builders both tests share.
#ifndef TESTS_SUPPORT_PAIR_PLUGIN_CALL_H
#define TESTS_SUPPORT_PAIR_PLUGIN_CALL_H

#include <cstdint>
#include <functional>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"

namespace pair_plugin {

// Factors of component t = 0..6: t = 0 phi_i phi_j, 1..3 d_{x,y,z} phi_i phi_j, 4..6 phi_i d phi_j.
brute_force::factor first_factor(int t);
brute_force::factor second_factor(int t);

// Whether flag entry t requests its component (> 0).
inline bool requested(const std::vector<int32_t>& flags, int t) { return flags[t] > 0; }

// A cell row of ns cells, each a cell row of 7 components: make(s, t) for the requested t, an
// empty array for the others (which the plug-ins never read).
mxArray* make_component_cells(int ns, const std::vector<int32_t>& flags,
                              const std::function<mxArray*(int s, int t)>& make);
// Component cell (s, t) of such a cell row.
mxArray* component(const mxArray* cells, int s, int t);

struct call_args {
  std::vector<mexhost::owned> args;  // the 10 inputs in MATLAB order
  // Takes ownership of matrices (argument 1) and grids (argument 3).
  call_args(const fixture::system& s, const fixture::pair_map& map, mxArray* matrices, mxArray* grids,
            const std::vector<int32_t>& flags, const std::vector<int32_t>& filter = {});
  std::vector<mxArray*> inputs() const;
  mxArray* matrices() const { return args[0].get(); }
  mxArray* grids() const { return args[2].get(); }
};

// A pair map with every pair of displacement indices its own matrix except the listed
// off-diagonal (row, column) pairs, which get 0 or a negative entry (no matrix).
fixture::pair_map map_with_gaps(int ndisp, const std::vector<std::array<int, 3>>& gaps);

// Every processed block's batch as displacement runs (0-based displacement index per run), from
// the brute-force images in batch order: used to check that a fixture exercises a run pattern.
std::vector<std::vector<int>> block_runs(const fixture::system& s, const brute_force::image_set& set);

}  // namespace pair_plugin

#endif
