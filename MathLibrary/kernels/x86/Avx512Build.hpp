// How the 512-bit bodies are built. The library builds each for the target it names. The tests
// build the same sources a second time with IXO_AVX512_EMULATED defined: for the 256-bit target,
// over emulated 512-bit intrinsics, in a namespace `emulated` of their own.
#pragma once

#if defined(IXO_AVX512_EMULATED)
#define IXO_AVX512_ISA(isa) "arch=x86-64-v3"
#define IXO_AVX512_NAMESPACE_BEGIN namespace emulated {
#define IXO_AVX512_NAMESPACE_END }
#else
#define IXO_AVX512_ISA(isa) isa
#define IXO_AVX512_NAMESPACE_BEGIN
#define IXO_AVX512_NAMESPACE_END
#endif
#define IXO_AVX512_TARGET(isa) __attribute__((target(IXO_AVX512_ISA(isa))))
