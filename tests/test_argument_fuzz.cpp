// Fuzz test of the argument checks of all nine plug-ins through the test host.
//
// Every case starts from a valid call (dense or sparse containers, one or two spin channels,
// with or without an atom filter, several requests) and changes it one to three times at random
// places of its argument tree: a field dropped, an array replaced by one of another class, an
// array shortened or emptied, cells swapped for a structure or the reverse, dense swapped for
// sparse, an index or a value pushed out of range, cells appended, one array put in another's
// place, a cell or field unset (NULL, as MATLAB hands cells never assigned and fields never
// set), a cell array or structure array grown by unassigned cells or elements with unset
// fields.  Every changed call must either succeed or raise the plug-in's own message
// ("<plug-in>: argument ..."), with no access that a real host would not allow, no mxMalloc
// block left behind and, when it raised, every argument bit for bit as before the call.  Built
// with AddressSanitizer and UndefinedBehaviorSanitizer, the same cases also prove that no check
// lets an out-of-bounds access or an undefined operation through.
//
// The cases are fixed by the seed, so a failure names its plug-in and case number and repeats.
// MEXHOST_FUZZ_CASES (cases per plug-in) and MEXHOST_FUZZ_SEED run a longer or another campaign.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Cases per plug-in: 9 x 300 = 2700 changed calls in every test run.
const int default_cases_per_plugin = 300;
const uint64_t default_seed = 0x5eed2024u;

uint64_t from_environment(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// splitmix64: the same sequence on every platform.
struct random_source {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : (size_t)(next() % n); }
  bool chance(int percent) { return (int)below(100) < percent; }
};

// A place in an argument tree that holds an array: a top-level argument, a cell of a cell
// array, or a field of one structure element.
struct slot {
  enum place { argument, cell, field } where;
  argument_list* args;
  size_t root;       // the argument the array belongs to
  mxArray* parent;
  size_t index;      // argument, cell or structure element
  std::string name;  // field name
  int depth;
  mxArray* get() const {
    switch (where) {
      case argument: return (*args)[index].get();
      case cell: return mxGetCell(parent, index);
      case field: return mxGetField(parent, index, name.c_str());
    }
    return nullptr;
  }
  // Takes ownership of value; the array it replaces is destroyed.
  void set(mxArray* value) const {
    switch (where) {
      case argument: (*args)[index] = owned(value); break;
      case cell: mxSetCell(parent, index, value); break;
      case field: mexhost::set_field(parent, index, name.c_str(), value); break;
    }
  }
};

void collect(mxArray* a, argument_list* args, size_t root, int depth, std::vector<slot>& out) {
  if (!a) return;
  if (mxIsCell(a)) {
    for (size_t k = 0; k < mxGetNumberOfElements(a); ++k) {
      out.push_back({slot::cell, args, root, a, k, "", depth + 1});
      collect(mxGetCell(a, k), args, root, depth + 1, out);
    }
  } else if (mxIsStruct(a)) {
    for (size_t e = 0; e < mxGetNumberOfElements(a); ++e)
      for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
        out.push_back({slot::field, args, root, a, e, mxGetFieldNameByNumber(a, f), depth + 1});
        collect(mxGetFieldByNumber(a, e, f), args, root, depth + 1, out);
      }
  }
}

std::vector<slot> slots_of(argument_list& args) {
  std::vector<slot> out;
  for (size_t k = 0; k < args.size(); ++k) {
    out.push_back({slot::argument, &args, k, nullptr, k, "", 0});
    collect(args[k].get(), &args, k, 0, out);
  }
  return out;
}

// Values that push an int32 entry out of its range, or to an edge of it.
int32_t wrapped(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

int32_t changed_int32(random_source& rng, int32_t v) {
  const int32_t choices[] = {0,         -1,        1,       2,       3,           wrapped((int64_t)v - 1),
                             wrapped((int64_t)v + 1), wrapped(2 * (int64_t)v), (int32_t)rng.below(13), INT32_MIN,
                             INT32_MAX, 1 << 20,   1 << 30, -(1 << 30)};
  return choices[rng.below(sizeof choices / sizeof choices[0])];
}

double changed_double(random_source& rng, double v) {
  const double inf = std::numeric_limits<double>::infinity();
  const double choices[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, -1.0, 1e300, 1e-300,
                            2 * v, v / 2, v + 1, v - 1, 1e9, 2147483648.0, 0.5, (double)rng.below(13)};
  return choices[rng.below(sizeof choices / sizeof choices[0])];
}

std::vector<double> values_of(const mxArray* a) {
  std::vector<double> v;
  if (mxIsSparse(a)) return mexhost::doubles_of(a);
  const size_t n = mxGetNumberOfElements(a);
  if (mxIsDouble(a) && n) v.assign(mxGetPr(a), mxGetPr(a) + n);
  if (mxIsInt32(a))
    for (size_t k = 0; k < n; ++k) v.push_back(static_cast<const int32_t*>(mxGetData(a))[k]);
  return v;
}

std::vector<int32_t> int32_values(const std::vector<double>& v) {
  std::vector<int32_t> out;
  for (double x : v) out.push_back(std::isfinite(x) && std::fabs(x) < 2e9 ? (int32_t)x : 0);
  return out;
}

// A structure array like `a` without one of its fields.
mxArray* without_field(const mxArray* a, int drop) {
  std::vector<std::string> names;
  for (int f = 0; f < mxGetNumberOfFields(a); ++f)
    if (f != drop) names.push_back(mxGetFieldNameByNumber(a, f));
  mxArray* out = mexhost::make_struct(mxGetNumberOfElements(a), names);
  for (size_t e = 0; e < mxGetNumberOfElements(a); ++e)
    for (const std::string& n : names) mexhost::set_field(out, e, n.c_str(), mxDuplicateArray(mxGetField(a, e, n.c_str())));
  return out;
}

// Changes the argument tree once at a random place; returns what it did, for messages.
std::string mutate(argument_list& args, random_source& rng) {
  std::vector<slot> slots = slots_of(args);
  // A third of the changes hit a whole argument, the rest any array of the tree.
  slot at = slots[rng.below(slots.size())];
  if (rng.chance(33)) {
    const size_t k = rng.below(args.size());
    at = slot{slot::argument, &args, k, nullptr, k, "", 0};
  }
  mxArray* a = at.get();
  const std::string where = "argument " + std::to_string(at.root + 1) + " depth " + std::to_string(at.depth) +
                            (at.where == slot::field ? " element " + std::to_string(at.index + 1) + " field " + at.name
                                                     : "") +
                            (at.where == slot::cell ? " cell " + std::to_string(at.index + 1) : "");
  if (!a) return where + ": nothing";
  const size_t n = mxGetNumberOfElements(a);
  switch (rng.below(13)) {
    case 0:  // empty array of some class
      switch (rng.below(4)) {
        case 0: at.set(mexhost::make_empty()); return where + ": empty double";
        case 1: at.set(mexhost::make_cell_row({})); return where + ": empty cell";
        case 2: at.set(mexhost::make_int32({}, 0, 0)); return where + ": empty int32";
        default: at.set(mexhost::make_struct(0, {"value"})); return where + ": empty struct";
      }
    case 1:  // another class with the same values
      if (mxIsInt32(a)) {
        at.set(mexhost::make_row(values_of(a)));
        return where + ": int32 to double";
      }
      if (mxIsDouble(a)) {
        at.set(mexhost::make_int32_row(int32_values(values_of(a))));
        return where + ": double to int32";
      }
      at.set(mxCreateString("text"));
      return where + ": to char";
    case 2:  // shortened
      if (mxIsCell(a)) {
        std::vector<mxArray*> cells;
        for (size_t k = 0, keep = rng.below(n); k < keep; ++k) cells.push_back(mxDuplicateArray(mxGetCell(a, k)));
        at.set(mexhost::make_cell_row(cells));
        return where + ": fewer cells";
      }
      if ((mxIsDouble(a) && !mxIsSparse(a)) || mxIsInt32(a)) {
        std::vector<double> v = values_of(a);
        v.resize(rng.below(v.size()));
        at.set(mxIsInt32(a) ? mexhost::make_int32(int32_values(v), v.size(), 1) : mexhost::make_column(v));
        return where + ": shortened to " + std::to_string(v.size());
      }
      return where + ": not shortened";
    case 3:
    case 4:
    case 5: {  // one element pushed out of its range
      if (n == 0) return where + ": no element";
      const size_t k = rng.below(n);
      if (mxIsInt32(a)) {
        int32_t* v = static_cast<int32_t*>(mxGetData(a));
        v[k] = changed_int32(rng, v[k]);
        return where + ": int32 element " + std::to_string(k + 1) + " = " + std::to_string(v[k]);
      }
      if (mxIsDouble(a) && !mxIsSparse(a)) {
        double* v = mxGetPr(a);
        v[k] = changed_double(rng, v[k]);
        return where + ": double element " + std::to_string(k + 1) + " = " + std::to_string(v[k]);
      }
      if (mxIsStruct(a) && mxGetNumberOfFields(a) > 0) {
        at.set(without_field(a, (int)rng.below((size_t)mxGetNumberOfFields(a))));
        return where + ": field dropped";
      }
      return where + ": unchanged";
    }
    case 6:  // cells for a structure, a structure for cells
      if (mxIsCell(a)) {
        mxArray* st = mexhost::make_struct(n, {"value"});
        for (size_t k = 0; k < n; ++k) mexhost::set_field(st, k, "value", mxDuplicateArray(mxGetCell(a, k)));
        at.set(st);
        return where + ": cells to struct";
      }
      if (mxIsStruct(a) && mxGetNumberOfFields(a) > 0) {
        std::vector<mxArray*> cells;
        for (size_t e = 0; e < n; ++e) cells.push_back(mxDuplicateArray(mxGetFieldByNumber(a, e, 0)));
        at.set(mexhost::make_cell_row(cells));
        return where + ": struct to cells";
      }
      at.set(mexhost::make_cell_row({mxDuplicateArray(a)}));
      return where + ": wrapped in a cell";
    case 7:  // dense for sparse and back
      if (mxIsSparse(a)) {
        at.set(mexhost::make_column(values_of(a)));
        return where + ": sparse to dense";
      }
      if (mxIsDouble(a)) {
        std::vector<mexhost::triplet> t;
        const std::vector<double> v = values_of(a);
        for (size_t k = 0; k < v.size(); ++k)
          if (k % 3 != 1) t.push_back({k % mxGetM(a), k / mxGetM(a), v[k]});
        at.set(mexhost::make_sparse(mxGetM(a), mxGetN(a), t));
        return where + ": dense to sparse";
      }
      return where + ": not numeric";
    case 8:  // a field dropped from a structure
      if (mxIsStruct(a) && mxGetNumberOfFields(a) > 0) {
        at.set(without_field(a, (int)rng.below((size_t)mxGetNumberOfFields(a))));
        return where + ": field dropped";
      }
      return where + ": not a struct";
    case 9:  // more cells: copies of its own
      if (mxIsCell(a) && n > 0) {
        std::vector<mxArray*> cells;
        for (size_t k = 0; k < n; ++k) cells.push_back(mxDuplicateArray(mxGetCell(a, k)));
        for (size_t k = 0, extra = 1 + rng.below(40); k < extra; ++k) cells.push_back(mxDuplicateArray(mxGetCell(a, rng.below(n))));
        at.set(mexhost::make_cell_row(cells));
        return where + ": cells appended";
      }
      return where + ": not a cell array";
    case 10:  // unset, as MATLAB hands a cell never assigned or a field never set (NULL)
      if (at.where != slot::argument) {
        at.set(nullptr);
        return where + (at.where == slot::cell ? ": cell unset" : ": field unset");
      }
      // An argument itself is never NULL: a cell array of unset cells in its place.
      at.set(mexhost::make_cell_row(std::vector<mxArray*>(1 + rng.below(3), nullptr)));
      return where + ": cells never assigned";
    case 11:  // grown: further cells never assigned (c{n + k} = ...), further elements with
              // fields never set (s(n + k).x = ...)
      if (mxIsCell(a)) {
        std::vector<mxArray*> cells;
        for (size_t k = 0; k < n; ++k) cells.push_back(mxDuplicateArray(mxGetCell(a, k)));
        const size_t extra = 1 + rng.below(4);
        for (size_t k = 0; k < extra; ++k) cells.push_back(nullptr);
        if (rng.chance(50) && n > 0) cells.back() = mxDuplicateArray(mxGetCell(a, rng.below(n)));
        at.set(mexhost::make_cell_row(cells));
        return where + ": grown by unassigned cells";
      }
      if (mxIsStruct(a)) {
        std::vector<std::string> names;
        for (int f = 0; f < mxGetNumberOfFields(a); ++f) names.push_back(mxGetFieldNameByNumber(a, f));
        const size_t extra = 1 + rng.below(4);
        mxArray* grown = mexhost::make_struct(n + extra, names);
        for (size_t e = 0; e < n; ++e)
          for (const std::string& f : names)
            mexhost::set_field(grown, e, f.c_str(), mxDuplicateArray(mxGetField(a, e, f.c_str())));
        if (!names.empty() && n > 0 && rng.chance(50)) {
          const std::string& f = names[rng.below(names.size())];
          mexhost::set_field(grown, n + extra - 1, f.c_str(), mxDuplicateArray(mxGetField(a, rng.below(n), f.c_str())));
        }
        at.set(grown);
        return where + ": grown by elements with unset fields";
      }
      return where + ": not grown";
    default: {  // another array of the tree in its place
      const slot& other = slots[rng.below(slots.size())];
      mxArray* o = other.get();
      if (!o || o == a) return where + ": kept";
      at.set(mxDuplicateArray(o));
      return where + ": replaced by another array";
    }
  }
}

struct template_call {
  std::string plugin;
  argument_list args;
};

// Valid calls to start from: dense and sparse, one and two spins, a filter, several requests.
std::vector<template_call> templates_of(const argument_calls::plugin_info& p, const fixture::system& s) {
  std::vector<template_call> out;
  std::vector<call_options> variants(4);
  variants[1].sparse = variants[1].sparse_second = true;
  variants[1].ns = 2;
  variants[2].filter = {1, 6, 11};
  variants[2].sparse_second = true;
  variants[3].ns = 2;
  if (p.flag_count == 4) variants[3].flags = {0, 1, 0, 1};
  if (p.flag_count == 7) variants[3].flags = {0, 0, 1, 0, 0, 1, 0};
  if (p.flag_count == 10) variants[3].flags = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0};
  if (p.flag_count == 2) variants[3].flags = {0, 1};
  for (const call_options& o : variants) out.push_back({p.name, argument_calls::valid_call(p.name, s, o, 30)});
  return out;
}

TEST(ArgumentFuzz, ChangedCallsSucceedOrRaiseThePluginsMessageWithNothingWritten) {
  // A small system: a 7 x 6 x 5 grid in blocks of 4 (8 blocks), three atoms with three images each.
  fixture::options opt;
  opt.n = {7, 6, 5};
  opt.shifts = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  const fixture::system s = fixture::make_system(opt);
  const int cases = (int)from_environment("MEXHOST_FUZZ_CASES", default_cases_per_plugin);
  random_source rng{from_environment("MEXHOST_FUZZ_SEED", default_seed)};
  int total = 0, raised_total = 0;
  for (const argument_calls::plugin_info& p : argument_calls::plugins) {
    const std::vector<template_call> templates = templates_of(p, s);
    const std::string prefix = std::string(p.name) + ": argument ";
    int raised = 0;
    for (int c = 0; c < cases; ++c) {
      argument_list args = argument_calls::copy_of(templates[rng.below(templates.size())].args);
      std::string changes;
      for (size_t m = 0, count = 1 + rng.below(3); m < count; ++m) changes += "; " + mutate(args, rng);
      const argument_list before = argument_calls::copy_of(args);
      const mexhost::call_result r = mexhost::call(p.name, argument_calls::inputs_of(args));
      const std::string label = std::string(p.name) + " case " + std::to_string(c) + changes;
      ASSERT_TRUE(r.violations.empty()) << label << ": " << r.violations[0];
      ASSERT_EQ(r.blocks_left, 0u) << label << ": " << r.message;
      if (r.error) {
        ++raised;
        ASSERT_EQ(r.message.compare(0, prefix.size(), prefix), 0) << label << ": " << r.message;
        ASSERT_TRUE(argument_calls::unchanged(args, before)) << label << ": " << r.message;
      }
      ++total;
    }
    // Both outcomes occur: the changes reach the checks and leave valid calls too.
    EXPECT_GT(raised, cases / 10) << p.name;
    EXPECT_LT(raised, cases) << p.name;
    raised_total += raised;
    std::printf("[ fuzz     ] %s: %d changed calls, %d raised the plug-in's message\n", p.name, cases,
                raised);
    std::fflush(stdout);
  }
  std::printf("[ fuzz     ] %d changed calls in all, %d raised\n", total, raised_total);
  EXPECT_EQ(total, 9 * cases);
}

}  // namespace
