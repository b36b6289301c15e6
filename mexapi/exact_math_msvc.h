/* Forced into every translation unit of a Microsoft Visual C++ build (/FI, see
   plugin_sources.txt).  Under /fp:precise, Visual C++ before Visual Studio 2022 17.0 may fuse
   a*b+c into one fused multiply-add when the options target AVX2, which changes the rounding
   of results.  The pragma forbids contraction for the rest of the unit on every version.
   clang-cl, which takes the same options, does not know that pragma and has its own.  GCC and
   Clang proper get -ffp-contract=off instead. */
#ifndef EXACT_MATH_MSVC_H
#define EXACT_MATH_MSVC_H
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif
#endif
