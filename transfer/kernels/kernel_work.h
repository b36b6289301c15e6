// Work memory shared by the fast block kernels, the fast orbital evaluation and the block plans.
//
// None of them obtains memory: the caller lends each call one piece of work memory, 64-byte
// aligned, of at least the size that the level's table states for the call's rows and points
// (copies of the batch rows in the layouts the register tiles read, per-row bit sets of the
// cut-off mask, the plan of a block).  The frame obtains these pieces once per call, sized for the
// capacity and the largest block, before the first block (plugin_frame.h); work_carver cuts a
// piece into its 64-byte aligned parts.
#ifndef TRANSFER_KERNEL_WORK_H
#define TRANSFER_KERNEL_WORK_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Start of a packed column: element (i, j) of a packed upper triangle is at column_start(j) + i.
inline ptrdiff_t column_start(int32_t j) { return (ptrdiff_t)j * (j + 1) / 2; }

// n rounded up to a multiple of m (m > 0).
inline int32_t round_up(int32_t n, int32_t m) { return (n + m - 1) / m * m; }

// The smaller of a and b.
inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// The bit pattern of -0.0.
inline bool is_negative_zero(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u == 0x8000000000000000ull;
}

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
