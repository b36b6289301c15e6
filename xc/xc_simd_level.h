// Instruction-set levels of the fast exchange-correlation kernels and the choice among them.
//
// Each fast kernel is compiled once per level; all levels perform the same IEEE operations in the
// same order on every point (no fused multiply-add), so they give the same bits, and the fastest
// level that the processor and its operating system support is chosen at run time.  The portable
// level runs the same operations one point at a time in standard C++; it is the one level of
// every target other than x86-64 with GCC or Clang, and of builds that define
// PORTABLE_KERNELS_ONLY.
#ifndef XC_XC_SIMD_LEVEL_H
#define XC_XC_SIMD_LEVEL_H

#include <stdint.h>

// 1 where the SSE2, AVX2 and AVX-512 levels are compiled (GCC or Clang on x86-64: vector
// extensions, target regions, <immintrin.h> and <cpuid.h>), 0 where only the portable level is.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PORTABLE_KERNELS_ONLY)
#define XC_X86_LEVELS 1
#else
#define XC_X86_LEVELS 0
#endif

// 1 where the AVX2 and AVX-512 levels (32- and 64-byte vectors) are compiled as well.  Not with
// GCC targeting Windows (MinGW-w64, Cygwin): GCC cannot realign the stack there (GCC bug 54412),
// yet spills 32- and 64-byte vectors with aligned moves to stack slots that Windows aligns to 16
// bytes only, and those moves fault.  Such builds keep the SSE2 and portable levels, whose
// vectors need no more than the 16 bytes the Windows x64 stack guarantees.  Clang realigns the
// stack on Windows (with a frame pointer) for any over-aligned spill, so it keeps every level.
#if XC_X86_LEVELS && !((defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__))
#define XC_X86_WIDE_LEVELS 1
#include <cpuid.h>
#else
#define XC_X86_WIDE_LEVELS 0
#endif

enum xc_simd_level {
  xc_simd_portable = 0,  // one double at a time, standard C++: every target
  xc_simd_sse2 = 1,      // two doubles per register: every x86-64 processor
  xc_simd_avx2 = 2,      // four doubles per register (XC_X86_WIDE_LEVELS only)
  xc_simd_avx512 = 3,    // eight doubles per register (AVX-512 F and DQ; likewise)
  xc_simd_level_count = 4
};

// The chunk kernel of one level (arguments and contract of xc_chunk_kernel); a kernel's levels
// form a table indexed by level.
typedef int64_t (*xc_level_kernel)(const double* rho_up, const double* grad_up_x, const double* grad_up_y,
                                   const double* grad_up_z, const double* rho_dn, const double* grad_dn_x,
                                   const double* grad_dn_y, const double* grad_dn_z, int32_t point_count,
                                   int32_t switch_flag, double* eps, double* pot_up, double* dgrad_up_x,
                                   double* dgrad_up_y, double* dgrad_up_z, double* pot_dn, double* dgrad_dn_x,
                                   double* dgrad_dn_y, double* dgrad_dn_z);

#if XC_X86_WIDE_LEVELS
// The best level of this processor, from cpuid: AVX2 and AVX-512 count only when the operating
// system saves their registers (OSXSAVE, and the register states enabled in XCR0).
static inline int32_t xc_simd_detect_level(void) {
  unsigned int a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return xc_simd_sse2;
  if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) return xc_simd_sse2;  // OSXSAVE, AVX
  unsigned int xcr0, xcr0_high;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 0x6u) != 0x6u) return xc_simd_sse2;  // SSE and AVX register state
  if (__get_cpuid_max(0, nullptr) < 7) return xc_simd_sse2;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & (1u << 5)) == 0) return xc_simd_sse2;  // AVX2
  const unsigned int f_dq = (1u << 16) | (1u << 17);
  if ((b & f_dq) == f_dq && (xcr0 & 0xe0u) == 0xe0u) return xc_simd_avx512;  // opmask and ZMM state
  return xc_simd_avx2;
}

// Found at the first call and kept in a constant-initialised integer: no code runs when the
// plug-in is loaded, and no guard of the C++ run-time library is needed.
static inline int32_t xc_simd_best_level(void) {
  static int32_t best = -1;
  int32_t level = __atomic_load_n(&best, __ATOMIC_RELAXED);
  if (level < 0) {
    level = xc_simd_detect_level();
    __atomic_store_n(&best, level, __ATOMIC_RELAXED);
  }
  return level;
}
#elif XC_X86_LEVELS
// SSE2 is part of x86-64: every processor runs it.
static inline int32_t xc_simd_best_level(void) { return xc_simd_sse2; }
#else
static inline int32_t xc_simd_best_level(void) { return xc_simd_portable; }
#endif

// 1 when this build and processor run the code of `level`, else 0.
static inline int32_t xc_simd_level_supported(int32_t level) {
  return level >= xc_simd_portable && level <= xc_simd_best_level() ? 1 : 0;
}

// The level that a request for `level` runs at: the lower of it and the best one (the portable
// level for a request below it).
static inline int32_t xc_simd_usable_level(int32_t level) {
  const int32_t best = xc_simd_best_level();
  return level <= xc_simd_portable ? (int32_t)xc_simd_portable : level < best ? level : best;
}

#if XC_X86_WIDE_LEVELS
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

#endif
