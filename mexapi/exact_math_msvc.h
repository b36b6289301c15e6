/* Forced into every translation unit that Microsoft Visual C++ compiles (/FI, see
   plugin_sources.txt).  Under /fp:precise, Visual C++ before Visual Studio 2022 17.0 may fuse
   a*b+c into one fused multiply-add when the options target AVX2, which changes the rounding
   of results.  The pragma forbids contraction for the whole unit on every version.  Other
   compilers get -ffp-contract=off instead. */
#ifndef EXACT_MATH_MSVC_H
#define EXACT_MATH_MSVC_H
#if defined(_MSC_VER)
#pragma fp_contract(off)
#endif
#endif
