// Instruction-set levels of the fast exchange-correlation kernels and the choice among them.
//
// Each fast kernel is compiled once per level; all levels perform the same IEEE operations in the
// same order on every point (no fused multiply-add), so they give the same bits, and the fastest
// level that the processor and its operating system support is chosen at run time.
#ifndef XC_XC_SIMD_LEVEL_H
#define XC_XC_SIMD_LEVEL_H

#include <stdint.h>

enum xc_simd_level {
  xc_simd_baseline = 0,  // SSE2, two doubles per register: every x86-64 processor
  xc_simd_avx2 = 1,      // four doubles per register
  xc_simd_avx512 = 2,    // eight doubles per register (AVX-512 F and DQ)
  xc_simd_level_count = 3
};

// 1 when this processor runs the code of `level`, else 0.  The feature bits are those that the
// compiler's run-time library reads once when the plug-in is loaded (they include the operating
// system's support for the wide registers).
static inline int32_t xc_simd_level_supported(int32_t level) {
  switch (level) {
    case xc_simd_baseline:
      return 1;
    case xc_simd_avx2:
      return __builtin_cpu_supports("avx2") ? 1 : 0;
    case xc_simd_avx512:
      return (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) ? 1 : 0;
    default:
      return 0;
  }
}

static inline int32_t xc_simd_best_level(void) {
  if (xc_simd_level_supported(xc_simd_avx512)) return xc_simd_avx512;
  if (xc_simd_level_supported(xc_simd_avx2)) return xc_simd_avx2;
  return xc_simd_baseline;
}

// The code of a level lies between XC_TARGET_PUSH_<level> and XC_TARGET_POP: every function
// defined there is compiled for that level's instruction set (GCC's target pragma; Clang applies
// the same target attribute to each function, so that the level's intrinsics may be inlined).
#if defined(__clang__)
#define XC_TARGET_PUSH_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define XC_TARGET_PUSH_AVX512 \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512dq\"))), apply_to = function)")
#define XC_TARGET_POP _Pragma("clang attribute pop")
#else
#define XC_TARGET_PUSH_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define XC_TARGET_PUSH_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512dq\")")
#define XC_TARGET_POP _Pragma("GCC pop_options")
#endif

#endif
