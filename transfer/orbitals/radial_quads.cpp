// Quad tables of radial functions (see radial_quads.h).
#include "radial_quads.h"

#include <stddef.h>

#include "kernel_work.h"

struct radial_quads_entry {
  radial_quads_entry* next;
  const double* value_table;
  const double* derivative_table;
  int32_t count_v, count_d;
  double* quads;  // 4 doubles per entry, 32-byte aligned within the entry's work memory
};

const double* radial_quads_for(radial_quads_cache* cache, const double* value_table, int32_t count_v,
                               const double* derivative_table, int32_t count_d) {
  for (radial_quads_entry* e = cache->first; e != nullptr; e = e->next)
    if (e->value_table == value_table && e->derivative_table == derivative_table && e->count_v == count_v &&
        e->count_d == count_d)
      return e->quads;
  const int32_t n = count_v > count_d ? count_v : count_d;
  const size_t entries = n > 0 ? (size_t)n : 1;
  void* memory = obtain_kernel_work(work_bytes<radial_quads_entry>(1) + work_bytes<double>(4 * entries));
  work_carver carve = {static_cast<char*>(memory)};
  radial_quads_entry* e = carve.take<radial_quads_entry>(1);
  e->quads = carve.take<double>(4 * entries);
  e->value_table = value_table;
  e->derivative_table = derivative_table;
  e->count_v = count_v;
  e->count_d = count_d;
  for (size_t i = 0; i < entries; ++i) {
    const ptrdiff_t k = (ptrdiff_t)i;
    e->quads[4 * i] = k < count_v ? value_table[k] : 0.0;
    e->quads[4 * i + 1] = k + 1 < count_v ? value_table[k + 1] : 0.0;
    e->quads[4 * i + 2] = k < count_d ? derivative_table[k] : 0.0;
    e->quads[4 * i + 3] = k + 1 < count_d ? derivative_table[k + 1] : 0.0;
  }
  e->next = cache->first;
  cache->first = e;
  return e->quads;
}

void release_radial_quads(radial_quads_cache* cache) {
  radial_quads_entry* e = cache->first;
  while (e != nullptr) {
    radial_quads_entry* next = e->next;
    release_kernel_work(e);  // the entry starts its work memory
    e = next;
  }
  cache->first = nullptr;
}
