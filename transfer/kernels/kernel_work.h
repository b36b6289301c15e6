// Work memory and mask summaries shared by the fast block kernels.
//
// A fast kernel obtains its work memory once per call (copies of the batch rows in the layouts
// its register tiles read, per-row bit sets of the cut-off mask), of the order of the batch
// matrices it reads, and releases it before it returns.  The memory comes from the host's
// mxMalloc (defined beside the frame, transfer/frame/kernel_work_memory.cpp, since this folder is
// compiled without the host seam), which never returns without a block: a request the host
// cannot meet ends the call, and the host then releases every block the call obtained.
#ifndef TRANSFER_KERNEL_WORK_H
#define TRANSFER_KERNEL_WORK_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Start of a packed column: element (i, j) of a packed upper triangle is at column_start(j) + i.
inline ptrdiff_t column_start(int32_t j) { return (ptrdiff_t)j * (j + 1) / 2; }

// n rounded up to a multiple of m (m > 0).
inline int32_t round_up(int32_t n, int32_t m) { return (n + m - 1) / m * m; }

// Neither infinite nor NaN (exponent field not all ones), read from the bits.
inline bool finite_bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return (u & 0x7ff0000000000000ull) != 0x7ff0000000000000ull;
}

// The bit pattern of -0.0.
inline bool is_negative_zero(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u == 0x8000000000000000ull;
}

// Work memory of one kernel call: `bytes` bytes aligned to 64 (never null).  Released with
// release_kernel_work (which takes null as nothing to release).
void* obtain_kernel_work(size_t bytes);
void release_kernel_work(void* work);

// The size of the mxMalloc block behind obtain_kernel_work(bytes): the request rounded up to a
// multiple of 64, plus room for the 64-byte alignment and the block's own pointer.
inline size_t kernel_work_block_bytes(size_t bytes) { return (bytes + 63) / 64 * 64 + 64 + sizeof(void*); }

// Carves consecutive 64-byte aligned pieces out of one block of work memory.
struct work_carver {
  char* next;
  template <typename T>
  T* take(size_t count) {
    T* piece = reinterpret_cast<T*>(next);
    next += (count * sizeof(T) + 63) / 64 * 64;
    return piece;
  }
};
// Bytes that work_carver::take<T>(count) uses.
template <typename T>
size_t work_bytes(size_t count) {
  return (count * sizeof(T) + 63) / 64 * 64;
}

// Number of 64-bit words of one row's bit set over np points.
inline int32_t mask_words(int32_t np) { return (np + 63) / 64; }

#endif
