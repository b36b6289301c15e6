// Calls of grid2orbvec and orbvec2grid on a fixture system through the test host, with the
// results read back as plain numbers.  Shared by the tests of the two plug-ins.
#ifndef TESTS_SUPPORT_VECTOR_PLUGIN_CALLS_H
#define TESTS_SUPPORT_VECTOR_PLUGIN_CALLS_H

#include <array>
#include <cstdint>
#include <vector>

#include "brute_force.h"
#include "fixture.h"
#include "mexhost.h"

namespace vector_calls {

// Per displacement index d, the vector over basis indices: values[d][b].
typedef std::vector<std::vector<double>> vector_set;

// The system inputs every call shares (species table, grid, block lists, block edge, atoms).
struct system_inputs {
  mexhost::owned species, grid_info, block_lists, block_edge, atoms;
  explicit system_inputs(const fixture::system& s);
};

// One call of grid2orbvec.  initial[s][t] are the vectors cell t of spin s holds before the
// call (sparse: their values on the pattern of seed sparse_seed + 10 s + t); cells of flags
// <= 0 hold a 1 x 1 sentinel 5.0 that the call must not touch.  After the call: result[s][t]
// the vectors read back densely (empty for components that are not requested), and
// sentinels_intact.
struct grid2orbvec_call {
  std::vector<std::vector<vector_set>> result;  // [s][t]
  mexhost::call_result call;
  bool sentinels_intact = true;
  size_t stored_elements = 0;  // stored entries of all sparse vectors after the call
};
grid2orbvec_call run_grid2orbvec(const system_inputs& in,
                                 const std::vector<std::vector<double>>& grids, const std::array<int32_t, 4>& flags,
                                 const std::vector<std::vector<vector_set>>& initial, bool sparse,
                                 int sparse_seed, const std::vector<int32_t>& filter);

// One call of orbvec2grid.  coefficients[s] are the coefficient vectors of spin s (sparse: on the
// pattern of seed sparse_seed + s); every output grid of spin s and component t starts filled
// with fill (cells of flags <= 0 also, and must keep it).  After the call: grids[s][t] the
// arrays (requested or not) and the call record.
struct orbvec2grid_call {
  std::vector<std::array<std::vector<double>, 4>> grids;  // [s][t]
  mexhost::call_result call;
};
orbvec2grid_call run_orbvec2grid(const fixture::system& s, const system_inputs& in,
                                 const std::vector<vector_set>& coefficients, const std::array<int32_t, 4>& flags,
                                 double fill, bool sparse, int sparse_seed, const std::vector<int32_t>& filter);

// The values a sparse vector container of the seed keeps of a vector set (0 elsewhere).
vector_set on_pattern(const vector_set& v, bool sparse, int seed);

// Largest |x| of a set of vectors or of a grid, at least 1: the scale of a rounding tolerance.
double scale_of(const vector_set& v);
double scale_of(const std::vector<double>& v);

// The images with |value| and |derivatives|: the brute-force sums over them bound the sums of
// |terms| of a result, which scales its rounding tolerance.
brute_force::image_set absolute_images(const brute_force::image_set& set);
vector_set absolute(const vector_set& v);
std::vector<double> absolute(const std::vector<double>& v);

// Batch rows each block needs in block order, and the blocks whose first evaluation overflows
// when the capacity starts at 256 and grows by 256 (never reset within the call).
std::vector<int> overflowing_blocks(const fixture::system& s);

// Whether the call obtained a block of exactly this many bytes.
bool obtained_block_of(const mexhost::call_result& r, size_t bytes);

// Whether some block lists two images (entries with one atomindex) of one physical atom.
bool some_block_holds_two_images(const fixture::system& s);

}  // namespace vector_calls

#endif
