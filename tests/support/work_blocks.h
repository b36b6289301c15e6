// The mxMalloc blocks of the work memory that the frame of a transfer call obtains and lends to
// the evaluation or the plans and to the kernels: at most one block for the evaluation or the
// plans, one for the kernels (both obtained again at a capacity growth) and one for the quad
// tables of a call that plans.  Each size is stated here from the layout of that work memory, so
// the allocation-log tests describe every block a call obtains.
#ifndef TESTS_SUPPORT_WORK_BLOCKS_H
#define TESTS_SUPPORT_WORK_BLOCKS_H

#include <cstddef>
#include <vector>

#include "fixture.h"

namespace work_blocks {

// Whether the kernels run at an x86 level here.  The portable level (the literal code) obtains
// no work memory: it evaluates every block into the batch, plans none and copies no rows.
bool taken();

// Doubles per vector at the instruction-set level the kernels run at here (2, 4 or 8).
int lanes();

// n bytes rounded up to whole 64-byte lines (every piece of work memory starts on a line).
size_t lines(size_t n);

// The mxMalloc size behind a request for `bytes` bytes of work memory: the request in whole
// lines, plus 64 bytes of room for the alignment and the pointer mxFree gets back.
size_t block(size_t bytes);

// One orbital evaluation of np points with w angular channels (values only, or with gradients):
// the coordinates field by field, a flag per order and group of lanes, harmonics above order 2.
size_t evaluation(int np, int w, bool gradients);

// One block plan of np points for natoms listed atoms at capacity C with w angular channels.
size_t plan(int natoms, int np, int capacity, int w);

// The room of the quad table of one radial function (one line for its record, four doubles per
// entry), within the call's one block of quad tables.
size_t quads(const fixture::radial_function& f);

// Appends the work blocks of a grid2orbvec or orbvec2grid call on system s at capacity C with w
// angular channels: one plan for the longest block list (planned: derivatives requested) or one
// value-only evaluation of E^3 points, and, planned, one block with room for the quad tables of
// every radial function of every species that an atom of a block list has.  Nothing at the
// portable level.
void append_vector_call_work(std::vector<size_t>& expected, const fixture::system& s, bool planned, int capacity,
                             int w);

}  // namespace work_blocks

#endif
