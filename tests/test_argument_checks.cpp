// Argument checks of the nine plug-ins: a broken caller obligation gives the plug-in's message,
// naming the argument, where in it and what is wrong, with every argument unchanged, nothing
// left obtained and no access a real host would not allow; the behaviours that are defined for
// unusual inputs stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "argument_calls.h"
#include "fixture.h"
#include "mexhost.h"

namespace {

using argument_calls::argument_list;
using argument_calls::call_options;
using mexhost::owned;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Element `index` of a cell array (0-based), or field `name` of element `element` of a structure.
mxArray* cell(mxArray* a, size_t index) { return mxGetCell(a, index); }
void replace_cell(mxArray* a, size_t index, mxArray* value) { mxSetCell(a, index, value); }
void replace_field(mxArray* a, size_t element, const char* name, mxArray* value) { mexhost::set_field(a, element, name, value); }

// A structure array like `a` without one of its fields.
mxArray* without_field(const mxArray* a, const char* name) {
  std::vector<std::string> names;
  for (int f = 0; f < mxGetNumberOfFields(a); ++f)
    if (std::string(mxGetFieldNameByNumber(a, f)) != name) names.push_back(mxGetFieldNameByNumber(a, f));
  mxArray* out = mexhost::make_struct(mxGetNumberOfElements(a), names);
  for (size_t e = 0; e < mxGetNumberOfElements(a); ++e)
    for (const std::string& n : names) mexhost::set_field(out, e, n.c_str(), mxDuplicateArray(mxGetField(a, e, n.c_str())));
  return out;
}

struct check_case {
  const char* plugin;
  call_options options;
  std::function<void(argument_list&)> change;
  std::string message;  // after "<plugin>: "
};

// Runs the changed call; expects the message, unchanged arguments, nothing left obtained and no
// host violation.
void expect_message(const fixture::system& s, const check_case& c) {
  argument_list args = argument_calls::valid_call(c.plugin, s, c.options);
  c.change(args);
  const argument_list before = argument_calls::copy_of(args);
  const mexhost::call_result r = mexhost::call(c.plugin, argument_calls::inputs_of(args));
  ASSERT_TRUE(r.error) << c.plugin << ": no error, expected " << c.message;
  EXPECT_EQ(r.message, std::string(c.plugin) + ": " + c.message);
  EXPECT_TRUE(argument_calls::unchanged(args, before)) << r.message;
  EXPECT_EQ(r.blocks_left, 0u) << r.message;
  EXPECT_TRUE(r.violations.empty()) << r.message << ": " << (r.violations.empty() ? "" : r.violations[0]);
}

// Runs the changed call; expects success without a host violation or a forgotten block.
mexhost::call_result expect_success(const fixture::system& s, const char* plugin, const call_options& o,
                                    const std::function<void(argument_list&)>& change, argument_list* kept = nullptr) {
  argument_list args = argument_calls::valid_call(plugin, s, o);
  change(args);
  const mexhost::call_result r = mexhost::call(plugin, argument_calls::inputs_of(args));
  EXPECT_FALSE(r.error) << plugin << ": " << r.message;
  EXPECT_EQ(r.blocks_left, 0u);
  EXPECT_TRUE(r.violations.empty()) << plugin << ": " << (r.violations.empty() ? "" : r.violations[0]);
  if (kept) *kept = std::move(args);
  return r;
}

call_options sparse_options() {
  call_options o;
  o.sparse = o.sparse_second = true;
  return o;
}

TEST(ArgumentChecks, MessagesNameThePluginTheArgumentAndTheProblem) {
  const fixture::system s = fixture::make_system();
  // Atom-table element 1 is atom 1 in the home cell (displacement index 1), element 6 atom 2 and
  // element 11 atom 3 there; the block lists list all three.  22 orbitals, 5 displacement indices,
  // a 10 x 9 x 7 grid.
  const std::vector<check_case> cases = {
      {"grid2orbvec", {}, [](argument_list& a) { a[4] = owned(mexhost::make_row({1, 1, 1, 1})); },
       "argument 5 (component flags) is a double array; it must be an int32 array"},
      {"grid2orbmat", {}, [](argument_list& a) { a[4] = owned(mexhost::make_int32_row({1, 0, 0, 0})); },
       "argument 5 (component flags) has 4 elements; at least 7 are read"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[7].get(), 4, "dispindex", mexhost::make_int32_row({9})); },
       "argument 8 (atom table), element 5: dispindex 9 has no cell in argument 1 {1}{1} (5 cells)"},
      {"grid2orbmat", {}, [](argument_list& a) { replace_field(a[7].get(), 4, "dispindex", mexhost::make_int32_row({9})); },
       "argument 8 (atom table), element 5: dispindex 9 is outside argument 9 (pair map), which is 5 x 5"},
      {"orbvec2grid", {}, [](argument_list& a) { replace_cell(a[5].get(), 0, mexhost::make_int32_row({1, 99})); },
       "argument 6 (block atom lists) {1}: entry 2 is atom 99, but argument 8 (atom table) has 15 elements"},
      {"orbvec2grid", {}, [](argument_list& a) { replace_cell(a[5].get(), 2, mexhost::make_row({1.0})); },
       "argument 6 (block atom lists) {3} is a double array; it must be an int32 array"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[3].get(), 0, "gridBasisVector2", mexhost::make_row({0.05, 0.28})); },
       "argument 4 (grid info), field gridBasisVector2 has 2 elements; at least 3 are read"},
      {"grid2orbvec", {}, [](argument_list& a) { a[3] = owned(without_field(a[3].get(), "numberOfGrids3")); },
       "argument 4 (grid info), field numberOfGrids3 is missing"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[3].get(), 0, "numberOfGrids1", mexhost::make_scalar(nan)); },
       "argument 4 (grid info), field numberOfGrids1 is nan; a point count from 0 to 2147483647 is needed"},
      {"grid2orbmat", {}, [](argument_list& a) { replace_field(a[3].get(), 0, "position", mexhost::make_row({0, inf, 0})); },
       "argument 4 (grid info), field position holds inf; coordinates must be finite, of magnitude up to 1e200"},
      {"grid2orbmat", {}, [](argument_list& a) { replace_cell(a[2].get(), 0, mexhost::make_column(std::vector<double>(629, 0.0))); },
       "argument 3 (potentials) {1} has 629 elements, but the grid has 630 points"},
      {"orbmat2grid", {}, [](argument_list& a) { replace_cell(cell(a[2].get(), 0), 4, mexhost::make_int32_row({1})); },
       "argument 3 (grid outputs) {1}{5} is an int32 array; it must be a real double array (not sparse)"},
      {"grid2orbvec", {}, [](argument_list& a) { a[6] = owned(mexhost::make_int32_row({0})); },
       "argument 7 (block edge) is 0; the block edge must be at least 1"},
      {"grid2orbvec", {}, [](argument_list& a) { a[6] = owned(mexhost::make_int32_row({2000})); },
       "argument 7 (block edge) is 2000: blocks of 8000000000 points, so a work buffer would need 24000000000 elements, "
       "more than 2147483647"},
      {"grid2orbvec", {}, [](argument_list& a) { a[8] = owned(mexhost::make_int32_row({6, 1})); },
       "argument 9 (atom filter) is not in ascending order: element 2 (1) follows 6"},
      {"grid2orbvec", {}, [](argument_list& a) { a[8] = owned(mexhost::make_int32_row({1})); replace_cell(a[5].get(), 0, mexhost::make_int32_row({6, 1})); },
       "argument 6 (block atom lists) {1} is not in ascending order (entry 2 is 1 after 6), as every list must be when "
       "argument 9 (atom filter) is given"},
      {"grid2orbvec", {}, [](argument_list& a) { a[7] = owned(without_field(a[7].get(), "basisindex")); },
       "argument 8 (atom table) has no field basisindex"},
      {"potvec2orbmat", {}, [](argument_list& a) { a[8] = owned(without_field(a[8].get(), "potentialbasisindex")); },
       "argument 9 (atom table) has no field potentialbasisindex"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[7].get(), 5, "neutralatomindex", mexhost::make_int32_row({3})); },
       "argument 8 (atom table), element 6: neutralatomindex 3 names no element of argument 2 (species table), which has 2"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[7].get(), 0, "basisindex", mexhost::make_row({1.0})); },
       "argument 8 (atom table), element 1, field basisindex is a double array; it must be an int32 array"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[7].get(), 0, "position", mexhost::make_row({nan, 0, 0})); },
       "argument 8 (atom table), element 1, field position holds nan; coordinates must be finite, of magnitude up to 1e200"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[1].get(), 1, "rcut", mexhost::make_row({1.97, 2.5})); },
       "argument 2 (species table), element 2, field normalizedRnl {2} has 47 values, but the cut-off 2.5 at spacing 0.04 "
       "needs 64"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[1].get(), 0, "dr", mexhost::make_row({0.05, 0.0, 0.05})); },
       "argument 2 (species table), element 1, field dr: entry 2 is 0; the spacing of a radial table must be above 0"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[1].get(), 0, "ell", mexhost::make_int32_row({0, -1, 2})); },
       "argument 2 (species table), element 1, field ell: entry 2 is -1; angular momenta start at 0"},
      {"orbvec2grid", {}, [](argument_list& a) { replace_field(a[1].get(), 1, "ell", mexhost::make_int32_row({0})); },
       "argument 2 (species table), element 2, field ell has 1 element; at least 2 are read"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_cell(cell(cell(a[0].get(), 0), 2), 0, mexhost::make_column(std::vector<double>(21, 0.0))); },
       "argument 1 (vector outputs) {1}{3}{1} has 21 elements, but the functions of argument 8 (atom table) element 1 "
       "reach element 22"},
      {"orbvec2grid", sparse_options(), [](argument_list& a) { replace_cell(cell(a[0].get(), 0), 3, mexhost::make_column(std::vector<double>(22, 0.0))); },
       "argument 1 (orbital coefficients) {1}{4} is a double array; every vector of the call must be a real sparse double "
       "vector, like argument 1 {1}{1}"},
      {"grid2orbmat", {}, [](argument_list& a) { replace_cell(cell(cell(a[0].get(), 0), 1), 6, mexhost::make_double(std::vector<double>(21 * 22, 0.0), 21, 22)); },
       "argument 1 (matrix outputs) {1}{2}{7} is 21 x 22, but functions up to index 22 (rows) and 22 (columns) reach it "
       "through argument 9 (pair map) (2, 2)"},
      {"orbmat2grid", {}, [](argument_list& a) { static_cast<int32_t*>(mxGetData(a[8].get()))[2 + 5 * 2] = 0; },
       "argument 9 (pair map) (3, 3) is 0, but displacement index 3 is in use (argument 8, element 3) and needs a matrix"},
      {"grid2orbmat", {}, [](argument_list& a) { static_cast<int32_t*>(mxGetData(a[8].get()))[1] = 26; },
       "argument 9 (pair map) (2, 1) is 26, but argument 1 {1}{1} has 25 cells"},
      {"potvec2orbmat", {}, [](argument_list& a) { replace_cell(a[0].get(), 0, mexhost::make_cell_row({mexhost::make_column({1.0})})); },
       "argument 1 (potential coefficients) {1}{1} has 1 element, but the functions of argument 9 (atom table) element 1 "
       "reach element 14"},
      {"grid2orbvec_force", {}, [](argument_list& a) { replace_cell(cell(a[0].get(), 0), 7, mexhost::make_column({0.0, 0.0})); },
       "argument 1 (per-atom outputs) {1}{8} has 2 elements, but argument 8 (atom table) element 11 has atomindex 3"},
      {"grid2orbmat_force", {}, [](argument_list& a) { replace_cell(a[0].get(), 0, mexhost::make_cell_row({mexhost::make_column({0, 0, 0})})); },
       "argument 1 (per-atom outputs) {1} has 1 cell; cell 2 is read"},
      {"grid2orbmat_force", {}, [](argument_list& a) { a[1] = owned(mexhost::make_cell_row({})); },
       "argument 2 (density matrices) has 0 cells; cell 1 is read"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + ": " + c.message);
    expect_message(s, c);
  }
}

TEST(ArgumentChecks, ExchangeCorrelationMessages) {
  const fixture::system s = fixture::make_system();
  for (const char* plugin : {"gga_corr_pbe96", "gga_exch_rpbe99"}) {
    const std::vector<check_case> cases = {
        {plugin, {}, [](argument_list& a) { a[4] = owned(mexhost::make_column(std::vector<double>(39, 0.1))); },
         "argument 5 (rho_dn) has 39 elements, but argument 1 (rho_up) gives 40 points"},
        {plugin, {}, [](argument_list& a) { a[12] = owned(mexhost::make_cell_row({})); },
         "argument 13 (dgrad_up_z_acc) is a cell array; it must be a real double array (not sparse)"},
        {plugin, {}, [](argument_list& a) { a[18] = owned(mexhost::make_empty()); },
         "argument 19 (relativistic_switch) is empty; its first element is read"},
        {plugin, {}, [](argument_list& a) { a[17] = owned(mexhost::make_empty()); },
         "argument 18 (xc_scale) is empty; its first element is read"},
        {plugin, {}, [](argument_list& a) { a[9] = owned(mexhost::make_sparse(40, 1, {{0, 0, 1.0}})); },
         "argument 10 (pot_up_acc) is a sparse double array; it must be a real double array (not sparse)"},
    };
    for (const check_case& c : cases) {
      SCOPED_TRACE(c.message);
      expect_message(s, c);
    }
  }
}

// Everything the plug-ins define for unusual inputs still holds: nothing of it is rejected.
TEST(ArgumentChecks, DefinedBehaviourIsKept) {
  const fixture::system s = fixture::make_system();
  // Sparse containers take any index: an atom whose functions lie far beyond every stored
  // element, or below index 1, adds nothing and reads zeros.
  for (int32_t basis : {1000000, 0, -5}) {
    expect_success(s, "grid2orbvec", sparse_options(),
                   [&](argument_list& a) { replace_field(a[7].get(), 0, "basisindex", mexhost::make_int32_row({basis})); });
    expect_success(s, "orbvec2grid", sparse_options(),
                   [&](argument_list& a) { replace_field(a[7].get(), 0, "basisindex", mexhost::make_int32_row({basis})); });
    expect_success(s, "grid2orbvec_force", sparse_options(),
                   [&](argument_list& a) { replace_field(a[7].get(), 0, "atomindex", mexhost::make_int32_row({basis})); });
  }
  // Off-diagonal pair-map entries of 0 or below mean "no matrix", dense or sparse.
  for (const char* plugin : {"grid2orbmat", "orbmat2grid", "potvec2orbmat", "grid2orbmat_force"})
    for (bool sparse : {false, true}) {
      call_options o;
      o.sparse = o.sparse_second = sparse;
      const int arg = std::string(plugin) == "grid2orbmat" || std::string(plugin) == "orbmat2grid" ? 8 : 9;
      expect_success(s, plugin, o, [&](argument_list& a) {
        int32_t* map = static_cast<int32_t*>(mxGetData(a[arg].get()));
        map[1] = 0;        // (2, 1)
        map[2 + 5] = -3;   // (3, 2)
        map[5 * 4] = 0;    // (1, 5)
      });
    }
  // More block-list cells than the grid has blocks, listing atoms: blocks without points.
  expect_success(s, "orbmat2grid", {}, [&](argument_list& a) {
    std::vector<mxArray*> cells;
    for (size_t b = 0; b < mxGetNumberOfElements(a[5].get()); ++b) cells.push_back(mxDuplicateArray(cell(a[5].get(), b)));
    for (int extra = 0; extra < 40; ++extra) cells.push_back(mexhost::make_int32_row({1, 6}));
    a[5] = owned(mexhost::make_cell_row(cells));
  });
  // Shapes are not read: a grid function as a row, flags as a column, per-atom vectors as rows.
  expect_success(s, "grid2orbvec", {}, [&](argument_list& a) {
    replace_cell(a[2].get(), 0, mexhost::make_row(mexhost::doubles_of(cell(a[2].get(), 0))));
    a[4] = owned(mexhost::make_int32({1, 0, 1, 1}, 4, 1));
  });
  expect_success(s, "grid2orbvec_force", {}, [&](argument_list& a) {
    for (size_t t = 0; t < 12; ++t)
      replace_cell(cell(a[0].get(), 0), t, mexhost::make_row(mexhost::doubles_of(cell(cell(a[0].get(), 0), t))));
  });
  // Nothing requested: the call returns before it reads anything else, whatever that holds.
  for (const argument_calls::plugin_info& p : argument_calls::plugins) {
    if (p.flag_count == 0) continue;
    std::vector<owned> args;
    for (int k = 0; k < p.inputs; ++k) args.emplace_back(mxCreateString("anything"));
    const int flags_arg = std::string(p.name) == "potvec2orbmat" || std::string(p.name) == "grid2orbmat_force" ? 5 : 4;
    args[flags_arg] = owned(mexhost::make_int32_row(std::vector<int32_t>(p.flag_count, 0)));
    const mexhost::call_result r = mexhost::call(p.name, argument_calls::inputs_of(args));
    EXPECT_FALSE(r.error) << p.name << ": " << r.message;
    EXPECT_EQ(r.blocks_obtained, 0u);
    EXPECT_TRUE(r.violations.empty()) << p.name;
  }
  // An atom filter that meets no block: no block is processed, so nothing of the atoms is read.
  expect_success(s, "grid2orbmat", [] {
    call_options o;
    o.filter = {100};
    return o;
  }(), [&](argument_list& a) { replace_field(a[7].get(), 0, "dispindex", mexhost::make_int32_row({77})); });
}

// A grid array shorter than the grid, an atom table without fields, a short species table: all
// reported before anything is written, so the outputs keep their bits even where earlier
// arguments would have let some blocks be processed.
TEST(ArgumentChecks, NothingIsWrittenBeforeAProblemFoundLate) {
  const fixture::system s = fixture::make_system();
  // The last block lists an atom beyond the table; every block before it would be processed.
  for (const argument_calls::plugin_info& p : argument_calls::plugins) {
    if (p.flag_count == 0) continue;
    const int lists = std::string(p.name) == "potvec2orbmat" || std::string(p.name) == "grid2orbmat_force" ? 6 : 5;
    check_case c{p.name, {}, [&](argument_list& a) {
                   replace_cell(a[lists].get(), mxGetNumberOfElements(a[lists].get()) - 1, mexhost::make_int32_row({16}));
                 },
                 "argument " + std::to_string(lists + 1) + " (block atom lists) {" + std::to_string(s.n_blocks()) +
                     "}: entry 1 is atom 16, but argument " + std::to_string(lists + 3) + " (atom table) has 15 elements"};
    SCOPED_TRACE(p.name);
    expect_message(s, c);
  }
}

}  // namespace

// ---- containers are required only for the rows that processed blocks make ----

namespace scope {

// Argument positions of a transfer plug-in (0-based); map = -1 without a pair map.
struct positions {
  int lists, atoms, map;
  std::vector<int> species;  // the species tables
};
positions of(const std::string& plugin) {
  const bool shifted = plugin == "potvec2orbmat" || plugin == "grid2orbmat_force";
  const bool with_map = plugin == "grid2orbmat" || plugin == "orbmat2grid" || shifted;
  const int lists = shifted ? 6 : 5;
  const std::vector<int> species = plugin == "potvec2orbmat" ? std::vector<int>{1, 3}
                                   : plugin == "grid2orbmat_force" ? std::vector<int>{2}
                                                                    : std::vector<int>{1};
  return {lists, lists + 2, with_map ? lists + 3 : -1, species};
}

const char* const transfer_plugins[] = {"grid2orbvec",   "orbvec2grid",       "grid2orbmat",      "orbmat2grid",
                                        "potvec2orbmat", "grid2orbvec_force", "grid2orbmat_force"};
const char* const pair_plugins[] = {"grid2orbmat", "orbmat2grid", "potvec2orbmat", "grid2orbmat_force"};

// The arguments that hold pair-matrix containers.
std::vector<int> pair_container_args(const std::string& plugin) {
  if (plugin == "potvec2orbmat") return {2};
  if (plugin == "grid2orbmat_force") return {1};
  return {0};
}

// Calls fn on every pair-matrix container below a (a cell of spins, or of spins of components);
// components that are not requested hold a double array and are passed over.
void for_each_container(mxArray* a, const std::function<void(mxArray*)>& fn) {
  if (!a || !mxIsCell(a) || mxGetNumberOfElements(a) == 0) return;
  const mxArray* first = mxGetCell(a, 0);
  if (first && mxIsCell(first)) {
    for (size_t k = 0; k < mxGetNumberOfElements(a); ++k) for_each_container(mxGetCell(a, k), fn);
  } else {
    fn(a);
  }
}

void set_map(argument_list& a, int map_arg, int r, int c, int32_t value) {  // 1-based (r, c)
  const mxArray* map = a[map_arg].get();
  static_cast<int32_t*>(mxGetData(map))[(r - 1) + mxGetM(map) * (c - 1)] = value;
}

// Runs both calls; expects both to succeed, the tidy one to write something, and every argument
// except `skip` to end bit for bit equal.
void expect_same_results(const char* plugin, argument_list& tidy, argument_list& other, const std::vector<int>& skip) {
  const argument_list before = argument_calls::copy_of(tidy);
  const mexhost::call_result r1 = mexhost::call(plugin, argument_calls::inputs_of(tidy));
  const mexhost::call_result r2 = mexhost::call(plugin, argument_calls::inputs_of(other));
  ASSERT_FALSE(r1.error) << r1.message;
  ASSERT_FALSE(r2.error) << r2.message;
  EXPECT_TRUE(r2.violations.empty()) << (r2.violations.empty() ? "" : r2.violations[0]);
  EXPECT_EQ(r2.blocks_left, 0u);
  EXPECT_FALSE(argument_calls::unchanged(tidy, before));
  for (size_t k = 0; k < tidy.size(); ++k) {
    if (std::find(skip.begin(), skip.end(), (int)k) != skip.end()) continue;
    EXPECT_TRUE(mexhost::arrays_identical(tidy[k].get(), other[k].get())) << "argument " << k + 1;
  }
}

// The default system with displacement indices 2 and 3 never in one block: the images of index 3
// are dropped from every block that lists an image of index 2.  Both stay in use.
fixture::system separated_images() {
  fixture::system s = fixture::make_system();
  int with2 = 0, with3 = 0;
  for (std::vector<int32_t>& list : s.block_lists) {
    bool has2 = false;
    for (int32_t e : list) has2 |= s.atoms[e - 1].dispindex == 2;
    std::vector<int32_t> kept;
    for (int32_t e : list)
      if (!(has2 && s.atoms[e - 1].dispindex == 3)) kept.push_back(e);
    list = kept;
    for (int32_t e : list) {
      with2 += s.atoms[e - 1].dispindex == 2;
      with3 += s.atoms[e - 1].dispindex == 3;
    }
  }
  EXPECT_GT(with2, 0);
  EXPECT_GT(with3, 0);
  return s;
}

}  // namespace scope

// Pair-map entries between two images that never share a block are never read: they may name
// matrices that are unset, empty, 1 x 1 or beyond the containers, and the results equal those of
// the call whose entries are 0.
TEST(ArgumentChecks, EntriesBetweenImagesThatNeverShareABlockAreNotRead) {
  const fixture::system s = scope::separated_images();
  // In the full map, entry (2, 3) names matrix 12 and entry (3, 2) matrix 8 (of 25).
  enum variant { unset, empty, one_by_one, beyond };
  for (const char* plugin : scope::pair_plugins)
    for (bool sparse : {false, true})
      for (variant v : {unset, empty, one_by_one, beyond}) {
        SCOPED_TRACE(std::string(plugin) + (sparse ? " sparse" : " dense") + " variant " + std::to_string(v));
        call_options o;
        o.sparse = o.sparse_second = sparse;
        const int map = scope::of(plugin).map;
        argument_list tidy = argument_calls::valid_call(plugin, s, o);
        argument_list other = argument_calls::valid_call(plugin, s, o);
        for (argument_list* a : {&tidy, &other}) {
          if (v != beyond)
            for (int arg : scope::pair_container_args(plugin))
              scope::for_each_container((*a)[arg].get(), [&](mxArray* c) {
                for (size_t m : {11u, 7u})
                  replace_cell(c, m, v == unset ? nullptr : v == empty ? mexhost::make_empty() : mexhost::make_scalar(1.0));
              });
          scope::set_map(*a, map, 2, 3, a == &tidy ? 0 : v == beyond ? 26 : 12);
          scope::set_map(*a, map, 3, 2, a == &tidy ? 0 : v == beyond ? 40 : 8);
        }
        scope::expect_same_results(plugin, tidy, other, {map});
      }
}

// Matrices are still required where a block's batch really pairs two images: in the default
// system the home image (displacement index 1) and the image of index 2 share blocks, in both
// orders of their runs (entries (1, 2) and (2, 1) name matrices 6 and 2).
TEST(ArgumentChecks, EntriesThatABatchReadsAreStillRequired) {
  const fixture::system s = fixture::make_system();
  const std::vector<check_case> cases = {
      {"grid2orbmat", {}, [](argument_list& a) { replace_cell(cell(cell(a[0].get(), 0), 0), 5, mexhost::make_scalar(1.0)); },
       "argument 1 (matrix outputs) {1}{1}{6} is 1 x 1, but functions up to index 22 (rows) and 22 (columns) reach it "
       "through argument 9 (pair map) (1, 2)"},
      {"orbmat2grid", {}, [](argument_list& a) { replace_cell(cell(a[0].get(), 0), 1, nullptr); },
       "argument 1 (density matrices) {1}{2} is missing; every matrix of the call must be a real dense double matrix, "
       "like argument 1 {1}{1}"},
      {"grid2orbmat_force", {}, [](argument_list& a) { scope::set_map(a, 9, 1, 2, 26); },
       "argument 10 (pair map) (1, 2) is 26, but argument 2 {1} has 25 cells"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_message(s, c);
  }
}

// An image listed for a block whose points its orbitals do not reach makes no row: its
// displacement index needs no vector cell, no pair-map entry other than 0 and its atom index no
// place in a per-atom vector.  The results equal those of the call that does not list it.
TEST(ArgumentChecks, AnImageThatReachesNoPointOfItsBlockNeedsNoContainer) {
  fixture::system s = fixture::make_system();
  fixture::atom_entry far = s.atoms[0];
  far.position[0] += 100.0;
  far.dispindex = 6;   // the containers have 5 cells, the pair map 5 x 5
  far.atomindex = 9;   // the per-atom vectors have 3 elements
  s.atoms.push_back(far);  // atom-table element 16
  const int32_t far_entry = (int32_t)s.atoms.size();
  // A 6 x 6 pair map: the 5 x 5 one, and 0 in row and column 6.
  auto widen_map = [](argument_list& a, int map) {
    const int32_t* old = static_cast<const int32_t*>(mxGetData(a[map].get()));
    std::vector<int32_t> wide(36, 0);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) wide[r + 6 * c] = old[r + 5 * c];
    a[map] = owned(mexhost::make_int32(wide, 6, 6));
  };
  for (const char* plugin : scope::transfer_plugins)
    for (bool sparse : {false, true}) {
      SCOPED_TRACE(std::string(plugin) + (sparse ? " sparse" : " dense"));
      call_options o;
      o.sparse = o.sparse_second = sparse;
      const scope::positions at = scope::of(plugin);
      argument_list tidy = argument_calls::valid_call(plugin, s, o);
      argument_list other = argument_calls::valid_call(plugin, s, o);
      if (at.map >= 0) {
        widen_map(tidy, at.map);
        widen_map(other, at.map);
      }
      std::vector<int32_t> list = s.block_lists[0];
      list.push_back(far_entry);
      replace_cell(other[at.lists].get(), 0, mexhost::make_int32_row(list));
      scope::expect_same_results(plugin, tidy, other, {at.lists});
    }
  // Near its block, the same image makes rows, and what they need is reported.
  s.atoms.back().position = s.atoms[0].position;
  const std::vector<check_case> cases = {
      {"grid2orbvec", {}, [&](argument_list& a) {
         std::vector<int32_t> list = s.block_lists[0];
         list.push_back(far_entry);
         replace_cell(a[5].get(), 0, mexhost::make_int32_row(list));
       },
       "argument 8 (atom table), element 16: dispindex 6 has no cell in argument 1 {1}{1} (5 cells)"},
      {"grid2orbmat", {}, [&](argument_list& a) {
         std::vector<int32_t> list = s.block_lists[0];
         list.push_back(far_entry);
         replace_cell(a[5].get(), 0, mexhost::make_int32_row(list));
         widen_map(a, 8);
       },
       "argument 9 (pair map) (6, 6) is 0, but displacement index 6 is in use (argument 8, element 16) and needs a "
       "matrix"},
      {"grid2orbvec_force", {}, [&](argument_list& a) {
         std::vector<int32_t> list = s.block_lists[0];
         list.push_back(far_entry);
         replace_cell(a[5].get(), 0, mexhost::make_int32_row(list));
       },
       "argument 1 (per-atom outputs) {1}{1} has 3 elements, but argument 8 (atom table) element 16 has atomindex 9"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_message(s, c);
  }
}

// ---- empty and unset arrays ----

TEST(ArgumentChecks, TheTestHostHandsUnsetCellsAndFieldsAsNull) {
  owned cells(mxCreateCellMatrix(1, 3));
  EXPECT_EQ(mxGetCell(cells.get(), 1), nullptr);
  owned row(mexhost::make_cell_row({nullptr, mexhost::make_scalar(1.0)}));
  EXPECT_EQ(mxGetCell(row.get(), 0), nullptr);
  EXPECT_NE(mxGetCell(row.get(), 1), nullptr);
  // s(5).x = 1 on a fresh structure: elements 1 to 4 have x unset.
  owned grown(mexhost::make_struct(5, {"x"}));
  mexhost::set_field(grown.get(), 4, "x", mexhost::make_scalar(1.0));
  EXPECT_EQ(mxGetField(grown.get(), 0, "x"), nullptr);
  EXPECT_NE(mxGetField(grown.get(), 4, "x"), nullptr);
  owned copy(mxDuplicateArray(grown.get()));
  EXPECT_EQ(mxGetField(copy.get(), 3, "x"), nullptr);
  EXPECT_TRUE(mexhost::arrays_identical(grown.get(), copy.get()));
}

// A species without radial functions may give its five fields as empty arrays of any class or
// leave them unset; an atom of it makes no rows, and the results equal those of the call that
// does not list it.
TEST(ArgumentChecks, ASpeciesWithoutRadialFunctionsMayLeaveItsFieldsEmptyOrUnset) {
  fixture::system s = fixture::make_system();
  s.orbital_species.push_back(fixture::species());    // species 3: no radial functions
  s.auxiliary_species.push_back(fixture::species());
  fixture::atom_entry bare = s.atoms[0];
  bare.neutralatomindex = 3;
  s.atoms.push_back(bare);  // atom-table element 16, at atom 1's place
  const char* const fields[5] = {"normalizedRnl", "normalizedDRnl", "ell", "rcut", "dr"};
  enum variant { empty_doubles, unset, other_classes };
  for (const char* plugin : scope::transfer_plugins)
    for (variant v : {empty_doubles, unset, other_classes}) {
      SCOPED_TRACE(std::string(plugin) + " variant " + std::to_string(v));
      const scope::positions at = scope::of(plugin);
      argument_list tidy = argument_calls::valid_call(plugin, s);
      argument_list other = argument_calls::valid_call(plugin, s);
      std::vector<int32_t> list = s.block_lists[0];
      list.push_back((int32_t)s.atoms.size());
      replace_cell(other[at.lists].get(), 0, mexhost::make_int32_row(list));
      for (int arg : at.species)
        for (int f = 0; f < 5; ++f) {
          mxArray* value = nullptr;
          if (v == empty_doubles) value = mexhost::make_empty();
          if (v == other_classes) {
            mxArray* const choices[5] = {mexhost::make_struct(0, {"value"}), mxCreateString(""), mexhost::make_empty(),
                                         mexhost::make_int32({}, 0, 0), mexhost::make_cell_row({})};
            value = choices[f];
            for (int g = 0; g < 5; ++g)
              if (g != f) mxDestroyArray(choices[g]);
          }
          replace_field(other[arg].get(), 2, fields[f], value);
        }
      std::vector<int> skip = at.species;
      skip.push_back(at.lists);
      scope::expect_same_results(plugin, tidy, other, skip);
    }
}

// Unset cells of a block list are skipped like empty ones, and the cells of components that are
// not requested are not looked at, set or not; an atom-table element whose fields were never set
// is not looked at while no processed block lists it.
TEST(ArgumentChecks, UnsetCellsAndFieldsReadAsEmptyWhereEmptyIsDefined) {
  const fixture::system s = fixture::make_system();
  for (const char* plugin : scope::transfer_plugins) {
    SCOPED_TRACE(plugin);
    const scope::positions at = scope::of(plugin);
    call_options o;
    const int flag_count = argument_calls::info(plugin).flag_count;
    o.flags = flag_count == 2 ? std::vector<int32_t>{1, 0} : std::vector<int32_t>(flag_count, 0);
    if (flag_count != 2) o.flags[1] = 1;
    argument_list tidy = argument_calls::valid_call(plugin, s, o);
    argument_list other = argument_calls::valid_call(plugin, s, o);
    // Block 2 empty in both; unset in one.
    replace_cell(tidy[at.lists].get(), 1, mexhost::make_int32({}, 0, 0));
    replace_cell(other[at.lists].get(), 1, nullptr);
    // Unrequested components: every empty double cell among the per-spin components is unset.
    int unset = 0;
    for (size_t k = 0; k < other.size(); ++k) {
      mxArray* spins = other[k].get();
      if (!mxIsCell(spins) || (int)k == at.lists) continue;
      for (size_t sp = 0; sp < mxGetNumberOfElements(spins); ++sp) {
        mxArray* components = mxGetCell(spins, sp);
        if (!components || !mxIsCell(components)) continue;
        for (size_t t = 0; t < mxGetNumberOfElements(components); ++t) {
          const mxArray* c = mxGetCell(components, t);
          if (c && mxIsDouble(c) && mxIsEmpty(c)) {
            replace_cell(components, t, nullptr);
            ++unset;
          }
        }
      }
    }
    EXPECT_GT(unset, 0);
    // The atom table grown by one element whose fields are unset (as by atoms(16).x = 1).
    for (argument_list* a : {&tidy, &other}) {
      const mxArray* atoms = (*a)[at.atoms].get();
      std::vector<std::string> names;
      for (int f = 0; f < mxGetNumberOfFields(atoms); ++f) names.push_back(mxGetFieldNameByNumber(atoms, f));
      mxArray* grown = mexhost::make_struct(mxGetNumberOfElements(atoms) + 1, names);
      for (size_t e = 0; e < mxGetNumberOfElements(atoms); ++e)
        for (const std::string& n : names) mexhost::set_field(grown, e, n.c_str(), mxDuplicateArray(mxGetField(atoms, e, n.c_str())));
      (*a)[at.atoms] = owned(grown);
    }
    scope::expect_same_results(plugin, tidy, other, {at.lists, 0, 1, 2});
    // The outputs themselves: the same values where both hold arrays.
    for (int k : {0, 1, 2}) {
      std::function<void(const mxArray*, const mxArray*)> same = [&](const mxArray* x, const mxArray* y) {
        if (!x || !y) return;
        if (mxIsCell(x) && mxIsCell(y)) {
          for (size_t e = 0; e < std::min(mxGetNumberOfElements(x), mxGetNumberOfElements(y)); ++e)
            same(mxGetCell(x, e), mxGetCell(y, e));
          return;
        }
        EXPECT_TRUE(mexhost::arrays_identical(x, y)) << "argument " << k + 1;
      };
      same(tidy[k].get(), other[k].get());
    }
  }
}

// Where a value is read, an unset cell or field is reported as missing, before anything is
// written.
TEST(ArgumentChecks, UnsetCellsAndFieldsWhereAValueIsReadAreReported) {
  const fixture::system s = fixture::make_system();
  const std::vector<check_case> cases = {
      {"grid2orbmat", {}, [](argument_list& a) { replace_cell(a[2].get(), 0, nullptr); },
       "argument 3 (potentials) {1} is missing"},
      {"orbvec2grid", {}, [](argument_list& a) { replace_cell(cell(a[2].get(), 0), 2, nullptr); },
       "argument 3 (grid outputs) {1}{3} is missing"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_cell(cell(cell(a[0].get(), 0), 0), 1, nullptr); },
       "argument 1 (vector outputs) {1}{1}{2} is missing; every vector of the call must be a real dense double vector, "
       "like argument 1 {1}{1}{1}"},
      {"grid2orbvec_force", {}, [](argument_list& a) { replace_cell(cell(a[0].get(), 0), 4, nullptr); },
       "argument 1 (per-atom outputs) {1}{5} is missing"},
      {"grid2orbmat_force", {}, [](argument_list& a) { replace_cell(a[1].get(), 0, nullptr); },
       "argument 2 (density matrices) {1} is missing"},
      {"grid2orbvec", {}, [](argument_list& a) { replace_field(a[7].get(), 5, "position", nullptr); },
       "argument 8 (atom table), element 6, field position is missing"},
      {"potvec2orbmat", {}, [](argument_list& a) { replace_field(a[1].get(), 0, "rcut", nullptr); },
       "argument 2 (auxiliary species table), element 1, field rcut is missing"},
      {"orbmat2grid", {}, [](argument_list& a) { replace_field(a[1].get(), 1, "normalizedDRnl", nullptr); },
       "argument 2 (species table), element 2, field normalizedDRnl is missing"},
      {"grid2orbmat", {}, [](argument_list& a) { replace_field(a[3].get(), 0, "numberOfGrids2", nullptr); },
       "argument 4 (grid info), field numberOfGrids2 is missing"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_message(s, c);
  }
}

// An exchange-correlation call whose first argument is empty, of any class, ends at once without
// an error, whatever the other arguments hold; otherwise every argument is checked.
TEST(ArgumentChecks, AnEmptyFirstArgumentEndsAnExchangeCorrelationCall) {
  for (const char* plugin : {"gga_corr_pbe96", "gga_exch_rpbe99"}) {
    SCOPED_TRACE(plugin);
    for (int first = 0; first < 5; ++first) {
      argument_list args;
      mxArray* const empties[5] = {mexhost::make_empty(), mexhost::make_cell_row({}), mexhost::make_int32({}, 0, 0),
                                   mxCreateString(""), mexhost::make_struct(0, {"x"})};
      args.emplace_back(empties[first]);
      for (int k = 0; k < 5; ++k)
        if (k != first) mxDestroyArray(empties[k]);
      for (int k = 1; k < 19; ++k)
        args.emplace_back(k % 3 == 0   ? mexhost::make_cell_row({nullptr, nullptr})
                          : k % 3 == 1 ? mxCreateString("anything")
                                       : mexhost::make_empty());
      const argument_list before = argument_calls::copy_of(args);
      const mexhost::call_result r = mexhost::call(plugin, argument_calls::inputs_of(args));
      EXPECT_FALSE(r.error) << r.message;
      EXPECT_TRUE(r.violations.empty()) << (r.violations.empty() ? "" : r.violations[0]);
      EXPECT_EQ(r.blocks_obtained, 0u);
      EXPECT_TRUE(argument_calls::unchanged(args, before));
    }
  }
  const fixture::system s = fixture::make_system();
  for (const char* plugin : {"gga_corr_pbe96", "gga_exch_rpbe99"}) {
    const std::vector<check_case> cases = {
        {plugin, {}, [](argument_list& a) { a[0] = owned(mexhost::make_cell_row({nullptr, nullptr})); },
         "argument 1 (rho_up) is a cell array; it must be a real double array (not sparse)"},
        {plugin, {}, [](argument_list& a) { a[6] = owned(mexhost::make_cell_row({nullptr})); },
         "argument 7 (grad_dn_y) is a cell array; it must be a real double array (not sparse)"},
    };
    for (const check_case& c : cases) {
      SCOPED_TRACE(c.message);
      expect_message(s, c);
    }
  }
}

// A dense vector needs room only for the rows the atom really gives: an image 2.5 from its block,
// where of species 1's functions (cut-offs 2.23, 2.61, 2.02) only the p function reaches, needs
// elements up to its basis index + 3, not + 8.
TEST(ArgumentChecks, ADenseVectorNeedsRoomOnlyForTheRowsThatReachABlock) {
  fixture::system s = fixture::make_system();
  fixture::atom_entry image = s.atoms[0];  // species 1
  const std::array<double, 3> corner = fixture::grid_point(s.g, 0, 0, 0);  // block 1's nearest point
  image.position = {corner[0] - 2.5, corner[1], corner[2]};
  image.dispindex = 6;
  image.basisindex = 1;
  s.atoms.push_back(image);
  std::vector<int32_t> list = s.block_lists[0];
  list.push_back((int32_t)s.atoms.size());
  // Every container of the call gets a sixth cell of `length` elements (zeros).
  auto with_sixth_cell = [&](size_t length) {
    argument_list a = argument_calls::valid_call("grid2orbvec", s);
    replace_cell(a[5].get(), 0, mexhost::make_int32_row(list));
    mxArray* spin = cell(a[0].get(), 0);
    for (size_t t = 0; t < 4; ++t) {
      const mxArray* c = cell(spin, t);
      std::vector<mxArray*> vectors;
      for (size_t d = 0; d < mxGetNumberOfElements(c); ++d) vectors.push_back(mxDuplicateArray(mxGetCell(c, d)));
      vectors.push_back(mexhost::make_column(std::vector<double>(length, 0.0)));
      replace_cell(spin, t, mexhost::make_cell_row(vectors));
    }
    return a;
  };
  argument_list full = with_sixth_cell(9);
  argument_list exact = with_sixth_cell(4);
  const mexhost::call_result r1 = mexhost::call("grid2orbvec", argument_calls::inputs_of(full));
  const mexhost::call_result r2 = mexhost::call("grid2orbvec", argument_calls::inputs_of(exact));
  ASSERT_FALSE(r1.error) << r1.message;
  ASSERT_FALSE(r2.error) << r2.message;
  EXPECT_TRUE(r2.violations.empty());
  for (size_t t = 0; t < 4; ++t)
    for (size_t d = 0; d < 6; ++d) {
      const std::vector<double> a = mexhost::doubles_of(cell(cell(cell(full[0].get(), 0), t), d));
      const std::vector<double> b = mexhost::doubles_of(cell(cell(cell(exact[0].get(), 0), t), d));
      EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + b.size()), b) << t << " " << d;
      if (d == 5) {
        EXPECT_EQ(a[0], 0.0);  // the s function and the d functions: no row
        EXPECT_NE(a[3], 0.0);  // the p functions: rows
        EXPECT_EQ(std::vector<double>(a.begin() + 4, a.end()), std::vector<double>(5, 0.0));
      }
    }
  argument_list short_by_one = with_sixth_cell(3);
  const argument_list before = argument_calls::copy_of(short_by_one);
  const mexhost::call_result r3 = mexhost::call("grid2orbvec", argument_calls::inputs_of(short_by_one));
  EXPECT_EQ(r3.message, "grid2orbvec: argument 1 (vector outputs) {1}{1}{6} has 3 elements, but the functions of "
                        "argument 8 (atom table) element 16 reach element 4");
  EXPECT_TRUE(argument_calls::unchanged(short_by_one, before));
}
