// Instruction-set levels of the fast block kernels.  A plug-in is a binary that users copy
// between machines: it is built for any x86-64 processor, and each fast kernel carries one
// variant per level, chosen at run time from what the processor and its operating system
// support.  Every variant forms the same terms in the same order, so all give the same bits.
#ifndef TRANSFER_KERNEL_ISA_H
#define TRANSFER_KERNEL_ISA_H

enum kernel_isa {
  KERNEL_ISA_BASELINE = 0,  // SSE2, which every x86-64 processor has: 2 doubles per vector
  KERNEL_ISA_AVX2 = 1,      // 4 doubles per vector
  KERNEL_ISA_AVX512 = 2     // AVX-512 F, VL, DQ, BW: 8 doubles per vector
};

// The highest level that this processor supports, found once per process.
kernel_isa kernel_isa_supported(void);

// The level a kernel runs at when asked for `requested`: the lower of it and the supported one.
kernel_isa kernel_isa_usable(int requested);

#endif
