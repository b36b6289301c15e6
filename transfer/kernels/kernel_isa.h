// Instruction-set levels of the fast block kernels.  A plug-in is a binary that users copy
// between machines: on x86-64 it is built for any processor, and each kernel family carries one
// table of kernels per level, chosen at the first call from what the processor and its operating
// system support.  Every level forms the same terms in the same order, so all give the same bits.
//
// The portable level is the literal reference code (standard C++ only); it is the one level of
// every target other than x86-64 with Clang or GCC 12 or newer, and of any build that defines
// PORTABLE_KERNELS_ONLY.
#ifndef TRANSFER_KERNEL_ISA_H
#define TRANSFER_KERNEL_ISA_H

// 1 where the SSE2, AVX2 and AVX-512 levels are compiled (Clang, or GCC 12 or newer, on x86-64:
// vector extensions with __builtin_shufflevector, target attributes, <immintrin.h> and
// <cpuid.h>), 0 where only the portable level is.  Older GCC (MATLAB's MinGW-w64 among them)
// lacks __builtin_shufflevector and builds the portable level, which gives the same bits.
#if defined(__x86_64__) && (defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)) && \
    !defined(PORTABLE_KERNELS_ONLY)
#define KERNEL_X86_LEVELS 1
#else
#define KERNEL_X86_LEVELS 0
#endif

// 1 where the AVX2 and AVX-512 levels (32- and 64-byte vectors) are compiled as well.  Not with
// GCC targeting Windows (MinGW-w64, Cygwin): GCC cannot realign the stack there (GCC bug 54412),
// yet spills 32- and 64-byte vectors with aligned moves to stack slots that Windows aligns to 16
// bytes only, and those moves fault.  Such builds keep the SSE2 and portable levels, whose
// vectors need no more than the 16 bytes the Windows x64 stack guarantees.  Clang realigns the
// stack on Windows (with a frame pointer) for any over-aligned spill, so it keeps every level.
#if KERNEL_X86_LEVELS && !((defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__))
#define KERNEL_X86_WIDE_LEVELS 1
#else
#define KERNEL_X86_WIDE_LEVELS 0
#endif

enum kernel_isa {
  KERNEL_ISA_PORTABLE = 0,  // the literal reference code: every target
  KERNEL_ISA_SSE2 = 1,      // every x86-64 processor: 2 doubles per vector
  KERNEL_ISA_AVX2 = 2,      // 4 doubles per vector (KERNEL_X86_WIDE_LEVELS only)
  KERNEL_ISA_AVX512 = 3,    // AVX-512 F, VL, DQ, BW: 8 doubles per vector (likewise)
  KERNEL_ISA_COUNT = 4
};

// The highest level that this build holds and this processor runs; found at the first call
// (cpuid), then kept.  Every level up to it runs here.
kernel_isa kernel_isa_supported(void);

// The level a kernel runs at when asked for `requested`: the lower of it and the supported one
// (the portable level for a request below it).
kernel_isa kernel_isa_usable(int requested);

#endif
