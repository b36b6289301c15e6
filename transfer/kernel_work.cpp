// Work memory and mask summaries shared by the fast block kernels.
#include "kernel_work.h"

#include <stdlib.h>

// Rounds the size up to a multiple of 64, as aligned_alloc requires for a 64-byte alignment: 100
// bytes become 128, and 0 becomes 64. The result is whatever aligned_alloc returns, null included.
void* obtain_kernel_work(size_t bytes) {
  if (bytes == 0) bytes = 64;
  return aligned_alloc(64, (bytes + 63) / 64 * 64);
}

void release_kernel_work(void* work) { free(work); }

// Collects every bit above bit 0 across all entries, so any negative entry or entry above 1 makes
// this false; n <= 0 gives true.
bool masks_are_binary(const int32_t* mask, int64_t n) {
  uint32_t above = 0;  // any bit other than bit 0 of any entry
  for (int64_t k = 0; k < n; ++k) above |= (uint32_t)mask[k] & ~1u;
  return above == 0;
}

void mask_row_bits(int32_t norb, int32_t np, const int32_t* mask, uint64_t* bits) {
  const int32_t words = mask_words(np);
  for (int32_t i = 0; i < norb; ++i) {
    const int32_t* row = mask + (ptrdiff_t)i * np;
    uint64_t* row_bits = bits + (ptrdiff_t)i * words;
    for (int32_t w = 0; w < words; ++w) {
      const int32_t p0 = 64 * w;
      // The last word may hold fewer than 64 points: np = 70, w = 1 gives p0 = 64, count = 6, so
      // points 64..69 land in bits 0..5.
      const int32_t count = np - p0 < 64 ? np - p0 : 64;
      uint64_t word = 0;
      for (int32_t k = 0; k < count; ++k) word |= (uint64_t)(row[p0 + k] != 0) << k;
      row_bits[w] = word;
    }
  }
}

bool transpose_evaluated(int32_t norb, int32_t np, const double* src, const int32_t* mask,
                         double* dst, int32_t ld) {
  bool finite = true;
  // Eight rows at a time, so that each point's stores fill whole cache lines.
  const int32_t group = 8;
  for (int32_t i0 = 0; i0 < ld; i0 += group) {
    const int32_t rows = ld - i0 < group ? ld - i0 : group;
    for (int32_t p = 0; p < np; ++p) {
      double* d = dst + (ptrdiff_t)p * ld + i0;
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t i = i0 + r;
        double x = 0.0;
        // Rows norb..ld-1 are padding and take 0.0, as do masked entries; only unmasked values are
        // checked.
        if (i < norb && mask[(ptrdiff_t)i * np + p] != 0) {
          x = src[(ptrdiff_t)i * np + p];
          finite = finite && finite_bits(x);
        }
        d[r] = x;
      }
    }
  }
  return finite;
}

bool copy_evaluated(int32_t norb, int32_t np, const double* src, const int32_t* mask, double* dst,
                    int32_t ld) {
  bool finite = true;
  for (int32_t i = 0; i < norb; ++i) {
    const double* s = src + (ptrdiff_t)i * np;
    const int32_t* m = mask + (ptrdiff_t)i * np;
    double* d = dst + (ptrdiff_t)i * ld;
    for (int32_t p = 0; p < np; ++p) {
      const double x = m[p] != 0 ? s[p] : 0.0;
      // A masked entry never makes the result false, whatever src holds there.
      finite = finite && (m[p] == 0 || finite_bits(x));
      d[p] = x;
    }
    for (int32_t p = np; p < ld; ++p) d[p] = 0.0;
  }
  return finite;
}
