// The builds of the seven transfer plug-ins at every instruction-set level that this processor
// runs: the plug-ins themselves at the best level (plugins/), and on x86-64 the test builds held
// at a lower level (plugins/level<L>/, tests/CMakeLists.txt).  A portable build has the first
// only, at the portable level.
#ifndef TESTS_SUPPORT_PLUGIN_LEVELS_H
#define TESTS_SUPPORT_PLUGIN_LEVELS_H

#include <string>
#include <vector>

#include "kernel_isa.h"

struct plugin_level {
  int level;           // kernel_isa
  std::string folder;  // prefix of the plug-in name for mexhost::call: "" or "level<L>/"
};

inline std::vector<plugin_level> plugin_levels() {
  const int best = kernel_isa_supported();
  std::vector<plugin_level> levels = {{best, ""}};
  for (int level = KERNEL_ISA_PORTABLE; level < best; ++level)
    levels.push_back({level, "level" + std::to_string(level) + "/"});
  return levels;
}

inline const char* level_label(int level) {
  static const char* const names[KERNEL_ISA_COUNT] = {"portable", "SSE2", "AVX2", "AVX-512"};
  return names[level];
}

#endif
