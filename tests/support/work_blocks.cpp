// Sizes of the work memory blocks of a transfer call (see work_blocks.h).
#include "work_blocks.h"

#include <algorithm>

#include "kernel_isa.h"
#include "orbital_plan.h"

namespace work_blocks {

// Counts as taken only when kernel_isa_supported reports a level other than KERNEL_ISA_PORTABLE.
bool taken() { return kernel_isa_supported() != KERNEL_ISA_PORTABLE; }

// Doubles per vector come from the detected level: 8 for AVX-512, 4 for AVX2, and 2 for any other
// level.
int lanes() {
  switch (kernel_isa_supported()) {
    case KERNEL_ISA_AVX512:
      return 8;
    case KERNEL_ISA_AVX2:
      return 4;
    default:
      return 2;
  }
}

// Rounds up to a multiple of 64: 1 gives 64, 65 gives 128, and 0 stays 0.
size_t lines(size_t n) { return (n + 63) / 64 * 64; }

// For example, 100 bytes gives 128 + 64 + 8 = 200 bytes where pointers take 8 bytes.
size_t block(size_t bytes) { return lines(bytes) + 64 + sizeof(void*); }

size_t evaluation(int np, int w, bool gradients) {
  // groups is np / lanes rounded up: 1000 points at 4 lanes give 250 groups; K is 4 with gradients
  // and 1 without.
  const size_t K = gradients ? 4 : 1, groups = (np + lanes() - 1) / lanes(), d = sizeof(double);
  return block(3 * lines(np * d) + lines(w * groups) + lines(K * (2 * w + 1) * d));
}

size_t plan(int natoms, int np, int capacity, int w) {
  // padded is np rounded up to a multiple of 8: 1000 stays 1000 and 1001 becomes 1008.
  const size_t d = sizeof(double), padded = (np + 7) / 8 * 8;
  return block(lines(natoms * sizeof(planned_atom)) + lines(capacity * sizeof(planned_radial)) +
               3 * lines(padded * d) + lines(4 * (2 * w - 1) * 9 * d) + lines(natoms * 4 * 8 * d) +
               lines(capacity * 3 * 8 * d) + lines(capacity));
}

size_t quads(const fixture::radial_function& f) {
  const size_t entries = std::max(f.R.size(), f.D.size());
  return 64 + lines(4 * entries * sizeof(double));
}

void append_vector_call_work(std::vector<size_t>& expected, const fixture::system& s, bool planned, int capacity,
                             int w) {
  if (!taken()) return;
  const int F = s.E * s.E * s.E;
  if (!planned) {
    expected.push_back(evaluation(F, w, false));
    return;
  }
  size_t longest = 0;
  std::vector<bool> in_use(s.orbital_species.size(), false);
  for (const auto& list : s.block_lists) {
    longest = std::max(longest, list.size());
    // Block-list entries and neutralatomindex are 1-based, hence the two - 1; each listed atom's
    // species is marked.
    for (int32_t a : list) in_use[s.atoms[a - 1].neutralatomindex - 1] = true;
  }
  expected.push_back(plan((int)longest, F, capacity, w));
  size_t room = 0;
  for (size_t sp = 0; sp < in_use.size(); ++sp)
    if (in_use[sp])
      for (const auto& f : s.orbital_species[sp].radials) room += quads(f);
  // The quad tables of every marked species share this single block.
  expected.push_back(block(room));
}

}  // namespace work_blocks
