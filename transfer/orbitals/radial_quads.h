// Radial tables laid out for the planned sums: entry i of a quad table holds T[i], T[i+1], D[i]
// and D[i+1] of one radial function's value table T and derivative table D, so that the four
// doubles an interpolation at index i reads are one 32-byte load (in place of four gathers).
// Entries past the end of a table hold 0.0; they are read only for points beyond the cut-off,
// whose results are never used.  Quad tables are made once per call and table pair, on first use,
// in one piece of work memory that the caller lends for the whole call (radial_quads_bytes of
// every radial function the call can plan); nothing is obtained here.
#ifndef TRANSFER_RADIAL_QUADS_H
#define TRANSFER_RADIAL_QUADS_H

#include <stddef.h>
#include <stdint.h>

struct radial_quads_entry;

// The quad tables made so far in one call, and the lent memory they are made in.
struct radial_quads_cache {
  radial_quads_entry* first;
  char* next;  // the free rest of the lent memory: [next, end)
  char* end;
};

// Bytes that the quad table of one radial function takes in the lent memory, for a value table
// of count_v and a derivative table of count_d doubles.
size_t radial_quads_bytes(int64_t count_v, int64_t count_d);

// Starts an empty cache in `bytes` bytes of lent work memory, 64-byte aligned (kernel_work.h).
void lend_radial_quads(radial_quads_cache* cache, void* memory, size_t bytes);

// The quad table of the pair (value_table, derivative_table) of count_v and count_d doubles, made
// on first use in the cache's memory.  The caller has lent room for every pair it asks for (the
// sum of their radial_quads_bytes); a pair beyond that room gets null.
const double* radial_quads_for(radial_quads_cache* cache, const double* value_table, int32_t count_v,
                               const double* derivative_table, int32_t count_d);

#endif
