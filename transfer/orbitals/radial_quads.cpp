// Quad tables of radial functions (see radial_quads.h).
#include "radial_quads.h"

#include <stddef.h>

#include "kernel_work.h"

// Record of one quad table, linked from cache->first; the two table pointers and two counts are
// the key that a lookup matches.
struct radial_quads_entry {
  radial_quads_entry* next;
  const double* value_table;
  const double* derivative_table;
  int32_t count_v, count_d;
  double* quads;  // 4 doubles per entry, 64-byte aligned after the record
};

// Entries of the quad table of tables of count_v and count_d doubles (at least one).
static size_t quad_entries(int64_t count_v, int64_t count_d) {
  // The longer table sets the entry count: count_v = 10 and count_d = 9 give 10 entries, the last
  // holding T[9], 0, 0, 0.
  const int64_t n = count_v > count_d ? count_v : count_d;
  // Two empty tables still get one all-zero entry.
  return n > 0 ? (size_t)n : 1;
}

size_t radial_quads_bytes(int64_t count_v, int64_t count_d) {
  return work_bytes<radial_quads_entry>(1) + work_bytes<double>(4 * quad_entries(count_v, count_d));
}

void lend_radial_quads(radial_quads_cache* cache, void* memory, size_t bytes) {
  cache->first = nullptr;
  cache->next = static_cast<char*>(memory);
  // A null memory leaves an empty range, so every new pair then gets null.
  cache->end = cache->next + (memory ? bytes : 0);
}

const double* radial_quads_for(radial_quads_cache* cache, const double* value_table, int32_t count_v,
                               const double* derivative_table, int32_t count_d) {
  // The same value table paired with another derivative table, or other counts, is a separate
  // entry.
  for (radial_quads_entry* e = cache->first; e != nullptr; e = e->next)
    if (e->value_table == value_table && e->derivative_table == derivative_table && e->count_v == count_v &&
        e->count_d == count_d)
      return e->quads;
  const size_t bytes = radial_quads_bytes(count_v, count_d);
  // The room is checked before carving, so a refused pair leaves the free range as it was.
  if (cache->next == nullptr || (size_t)(cache->end - cache->next) < bytes) return nullptr;
  const size_t entries = quad_entries(count_v, count_d);
  work_carver carve = {cache->next};
  radial_quads_entry* e = carve.take<radial_quads_entry>(1);
  e->quads = carve.take<double>(4 * entries);
  cache->next = carve.next;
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
  // The new entry goes to the front, so the next search finds it first.
  e->next = cache->first;
  cache->first = e;
  return e->quads;
}
