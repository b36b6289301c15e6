// Inputs of the 10-argument pair plug-ins (see pair_plugin_call.h).
#include "pair_plugin_call.h"

namespace pair_plugin {

// Component t = 1..3 is cast straight to the factor with that numeric value; every other t,
// including 0 and 4..6, takes the plain value factor. For example, t = 2 gives factor 2 and t = 5
// gives value.
brute_force::factor first_factor(int t) {
  return (t >= 1 && t <= 3) ? static_cast<brute_force::factor>(t) : brute_force::value;
}

// This mirrors first_factor for the second orbital. t = 4..6 maps to factor t - 3 (t = 5 gives
// factor 2), and t = 0..3 gives value.
brute_force::factor second_factor(int t) {
  return (t >= 4 && t <= 6) ? static_cast<brute_force::factor>(t - 3) : brute_force::value;
}

// requested reads flags[0..6], so flags needs at least 7 entries. make is called only for
// requested components, so it never has to handle an unrequested t.
mxArray* make_component_cells(int ns, const std::vector<int32_t>& flags,
                              const std::function<mxArray*(int s, int t)>& make) {
  std::vector<mxArray*> spins;
  for (int s = 0; s < ns; ++s) {
    std::vector<mxArray*> comps;
    for (int t = 0; t < 7; ++t) comps.push_back(requested(flags, t) ? make(s, t) : mexhost::make_empty());
    spins.push_back(mexhost::make_cell_row(comps));
  }
  return mexhost::make_cell_row(spins);
}

// There is no shape check here. cells must have the ns x 7 layout that make_component_cells
// builds.
mxArray* component(const mxArray* cells, int s, int t) {
  return mxGetCell(mxGetCell(cells, static_cast<mwIndex>(s)), static_cast<mwIndex>(t));
}

// The order of the emplace_back calls is the MATLAB argument order, so matrices sits at index 0
// and grids at index 2, where the accessors look.
call_args::call_args(const fixture::system& s, const fixture::pair_map& map, mxArray* matrices, mxArray* grids,
                     const std::vector<int32_t>& flags, const std::vector<int32_t>& filter) {
  args.emplace_back(matrices);
  args.emplace_back(fixture::make_species_table(s.orbital_species));
  args.emplace_back(grids);
  args.emplace_back(fixture::make_grid_info(s.g));
  args.emplace_back(mexhost::make_int32_row(flags));
  args.emplace_back(fixture::make_block_lists(s));
  args.emplace_back(fixture::make_block_edge(s.E));
  args.emplace_back(fixture::make_atom_table(s));
  args.emplace_back(fixture::make_pair_map(map));
  args.emplace_back(fixture::make_atom_filter(filter));
}

// The pointers are borrowed from args and stay valid only as long as this call_args lives.
std::vector<mxArray*> call_args::inputs() const {
  std::vector<mxArray*> v;
  for (const mexhost::owned& a : args) v.push_back(a.get());
  return v;
}

// Each gap is {row, column, entry} and overwrites the full map's entry. A later gap for the same
// pair overrides an earlier one.
fixture::pair_map map_with_gaps(int ndisp, const std::vector<std::array<int, 3>>& gaps) {
  fixture::pair_map map = fixture::full_pair_map(ndisp);
  for (const std::array<int, 3>& g : gaps) map.at(g[0], g[1]) = g[2];
  return map;
}

// For each block, images are visited in set order, and an image counts if it is on at any of the
// block's points. Consecutive images with the same disp merge into one run. For example, disps 0,
// 0, 1, 0 give runs {0, 1, 0}. A block that no image reaches keeps an empty list.
std::vector<std::vector<int>> block_runs(const fixture::system& s, const brute_force::image_set& set) {
  std::vector<std::vector<int>> runs(s.n_blocks());
  for (int b = 0; b < s.n_blocks(); ++b) {
    std::vector<int> points = fixture::block_points(s, b);
    for (const brute_force::orbital_image& im : set.images) {
      bool reaches = false;
      for (int g : points) reaches = reaches || im.on[g];
      if (!reaches) continue;
      if (runs[b].empty() || runs[b].back() != im.disp) runs[b].push_back(im.disp);
    }
  }
  return runs;
}

}  // namespace pair_plugin
