// Run-time choice of the instruction-set level of the fast block kernels.
//
// The processor is asked with cpuid at the first call, not when the plug-in is loaded: no code of
// the plug-in runs at load time.  The answer is kept in a plain integer (constant-initialised, so
// no constructor and no guard); two threads that both find it unset both ask and store the same.
#include "kernel_isa.h"

namespace {

// A build may hold its levels below a highest one (the test builds of the plug-ins at each
// level define KERNEL_ISA_HIGHEST); every other build runs the best level the processor has.
kernel_isa highest_level(kernel_isa detected) {
#if defined(KERNEL_ISA_HIGHEST)
  return detected < KERNEL_ISA_HIGHEST ? detected : (kernel_isa)KERNEL_ISA_HIGHEST;
#else
  return detected;
#endif
}

}  // namespace

#if KERNEL_X86_WIDE_LEVELS

#include <cpuid.h>
#include <stdint.h>

namespace {

// The extended control register XCR0: which register states the operating system saves.
uint64_t read_xcr0() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return ((uint64_t)high << 32) | low;
}

kernel_isa detect_kernel_isa() {
  unsigned int a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return KERNEL_ISA_SSE2;
  // The wider registers are usable only when the operating system saves them (OSXSAVE, XCR0).
  const unsigned int osxsave = 1u << 27, avx = 1u << 28;
  if ((c & osxsave) == 0 || (c & avx) == 0) return KERNEL_ISA_SSE2;
  const uint64_t xcr0 = read_xcr0();
  const uint64_t xmm_ymm = 0x6, opmask_zmm = 0xe0;  // SSE and AVX state; opmask and both ZMM halves
  if ((xcr0 & xmm_ymm) != xmm_ymm) return KERNEL_ISA_SSE2;
  if (__get_cpuid_max(0, nullptr) < 7) return KERNEL_ISA_SSE2;
  __cpuid_count(7, 0, a, b, c, d);
  const unsigned int avx2 = 1u << 5;
  if ((b & avx2) == 0) return KERNEL_ISA_SSE2;
  const unsigned int avx512 = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);  // F, DQ, BW, VL
  if ((b & avx512) == avx512 && (xcr0 & opmask_zmm) == opmask_zmm) return KERNEL_ISA_AVX512;
  return KERNEL_ISA_AVX2;
}

int detected_level = -1;  // -1 until the first call

}  // namespace

kernel_isa kernel_isa_supported(void) {
  int level = __atomic_load_n(&detected_level, __ATOMIC_RELAXED);
  if (level < 0) {
    level = highest_level(detect_kernel_isa());
    __atomic_store_n(&detected_level, level, __ATOMIC_RELAXED);
  }
  return (kernel_isa)level;
}

#elif KERNEL_X86_LEVELS

// SSE2 is part of x86-64: every processor runs it.
kernel_isa kernel_isa_supported(void) { return highest_level(KERNEL_ISA_SSE2); }

#else

kernel_isa kernel_isa_supported(void) { return highest_level(KERNEL_ISA_PORTABLE); }

#endif

kernel_isa kernel_isa_usable(int requested) {
  const kernel_isa best = kernel_isa_supported();
  if (requested <= KERNEL_ISA_PORTABLE) return KERNEL_ISA_PORTABLE;
  return requested < (int)best ? (kernel_isa)requested : best;
}
