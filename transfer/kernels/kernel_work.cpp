// Work memory of the fast block kernels.
#include "kernel_work.h"

#include <stdlib.h>

void* obtain_kernel_work(size_t bytes) {
  if (bytes == 0) bytes = 64;
  return aligned_alloc(64, (bytes + 63) / 64 * 64);
}

void release_kernel_work(void* work) { free(work); }
