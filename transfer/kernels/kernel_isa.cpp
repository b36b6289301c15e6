// Run-time choice of the instruction-set level of the fast block kernels.
#include "kernel_isa.h"

namespace {

// GCC's processor query reads cpuid once and also checks that the operating system saves the
// wider vector registers (xgetbv) before it reports AVX2 or AVX-512 as usable.
kernel_isa detect_kernel_isa() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx2"))
    return KERNEL_ISA_AVX512;
  if (__builtin_cpu_supports("avx2")) return KERNEL_ISA_AVX2;
  return KERNEL_ISA_BASELINE;
}

}  // namespace

kernel_isa kernel_isa_supported(void) {
  static const kernel_isa level = detect_kernel_isa();
  return level;
}

kernel_isa kernel_isa_usable(int requested) {
  const kernel_isa best = kernel_isa_supported();
  if (requested <= KERNEL_ISA_BASELINE) return KERNEL_ISA_BASELINE;
  return requested < (int)best ? (kernel_isa)requested : best;
}
