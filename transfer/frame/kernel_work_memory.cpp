// Work memory that the frame lends to the fast kernels, the orbital evaluation and the block
// plans, from the host's allocator.
//
// Every buffer of a call comes from mxMalloc: when a call ends early (mexErrMsgTxt, or an mxMalloc
// that the host cannot meet, which ends the call instead of returning), the host releases what the
// call obtained with mxMalloc and nothing else, so no work memory outlives the call.
//
// mxMalloc promises no 64-byte alignment.  A block of work memory is therefore obtained with room
// for the alignment and one pointer; the work memory starts at the first 64-byte boundary after
// that pointer, which holds the block as mxMalloc returned it, for mxFree.
#include <stdint.h>
#include <string.h>

#include "mex_seam.h"
#include "plugin_frame.h"

void* obtain_kernel_work(size_t bytes) {
  char* block = static_cast<char*>(mxMalloc(kernel_work_block_bytes(bytes)));
  const uintptr_t first = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  char* work = block + ((first + 63) / 64 * 64 - reinterpret_cast<uintptr_t>(block));
  void* own = block;
  memcpy(work - sizeof(void*), &own, sizeof own);
  return work;
}

void release_kernel_work(void* work) {
  if (work == nullptr) return;
  void* block;
  memcpy(&block, static_cast<char*>(work) - sizeof(void*), sizeof block);
  mxFree(block);
}
