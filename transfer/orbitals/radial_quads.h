// Radial tables laid out for the planned sums: entry i of a quad table holds T[i], T[i+1], D[i]
// and D[i+1] of one radial function's value table T and derivative table D, so that the four
// doubles an interpolation at index i reads are one 32-byte load (in place of four gathers).
// Entries past the end of a table hold 0.0; they are read only for points beyond the cut-off,
// whose results are never used.  Quad tables are made once per call and table pair, on first use.
#ifndef TRANSFER_RADIAL_QUADS_H
#define TRANSFER_RADIAL_QUADS_H

#include <stdint.h>

struct radial_quads_entry;

// The quad tables made so far in one call (zero-initialised at the start of the call).
struct radial_quads_cache {
  radial_quads_entry* first;
};

// The quad table of the pair (value_table, derivative_table) of count_v and count_d doubles, made
// on first use in work memory (kernel_work.h) that lives until release_radial_quads.
const double* radial_quads_for(radial_quads_cache* cache, const double* value_table, int32_t count_v,
                               const double* derivative_table, int32_t count_d);

// Releases every quad table of the cache.
void release_radial_quads(radial_quads_cache* cache);

#endif
