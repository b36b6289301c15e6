// Argument checks of the nine plug-ins: a broken caller obligation gives the plug-in's message,
// naming the argument, where in it and what is wrong, with every argument unchanged, nothing
// left obtained and no access a real host would not allow; the behaviours that are defined for
// unusual inputs stay as they are.
#include <gtest/gtest.h>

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
