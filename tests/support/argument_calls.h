// Valid calls of all nine plug-ins on a fixture system (transfer plug-ins) or on a few points
// (exchange-correlation plug-ins), as owned argument lists that a test may change before the
// call: the starting points of the argument-check tests and of the fuzz test.
#ifndef TESTS_SUPPORT_ARGUMENT_CALLS_H
#define TESTS_SUPPORT_ARGUMENT_CALLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "mexhost.h"

namespace argument_calls {

struct plugin_info {
  const char* name;
  int inputs;
  int flag_count;  // 0 for the exchange-correlation plug-ins
};
extern const plugin_info plugins[9];
const plugin_info& info(const std::string& name);

struct call_options {
  int ns = 1;
  bool sparse = false;        // sparse containers (both kinds in potvec2orbmat and grid2orbmat_force)
  bool sparse_second = false; // potvec2orbmat: sparse output matrices; grid2orbmat_force: sparse densities
  std::vector<int32_t> flags; // empty: every component requested
  std::vector<int32_t> filter;
};

typedef std::vector<mexhost::owned> argument_list;

// The arguments of a valid call, in MATLAB order.  Components that are not requested hold an
// empty array.  Exchange-correlation calls have `points` points (s is not used).
argument_list valid_call(const std::string& plugin, const fixture::system& s, const call_options& o = call_options(),
                         int points = 40);

std::vector<mxArray*> inputs_of(const argument_list& args);
argument_list copy_of(const argument_list& args);

// Whether every argument is bit for bit as in the copy.
bool unchanged(const argument_list& args, const argument_list& copy);

}  // namespace argument_calls

#endif
