// The 512-bit intrinsics over SIMDe's emulation, for a translation unit that builds a library
// source's 512-bit bodies again for the 256-bit target. Included before anything else.
#pragma once

#if !defined(__x86_64__) || !defined(__AVX2__) || !defined(__FMA__)
#error "the emulated bodies are built for x86-64 at the 256-bit level (-march=x86-64-v3)"
#endif

#define IXO_AVX512_EMULATED
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

namespace brel_test {
namespace avx512 {

// SIMDe 0.7.4 has no masked loads and stores. These touch the selected lanes only, as the
// instructions do: an unselected lane may lie outside the object.
template <typename V, typename E, typename M>
inline V masked_load(V src, M mask, const void* p) {
  unsigned char* out = reinterpret_cast<unsigned char*>(&src);
  for (size_t i = 0; i < sizeof(V) / sizeof(E); ++i) {
    if ((static_cast<uint64_t>(mask) >> i) & 1) {
      std::memcpy(out + i * sizeof(E), static_cast<const unsigned char*>(p) + i * sizeof(E),
                  sizeof(E));
    }
  }
  return src;
}

template <typename E, typename V, typename M>
inline void masked_store(void* p, M mask, V v) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(&v);
  for (size_t i = 0; i < sizeof(V) / sizeof(E); ++i) {
    if ((static_cast<uint64_t>(mask) >> i) & 1) {
      std::memcpy(static_cast<unsigned char*>(p) + i * sizeof(E), in + i * sizeof(E), sizeof(E));
    }
  }
}

// SIMDe 0.7.4 adds the pairs of products in signed 32-bit arithmetic, whose overflow is
// undefined (the sanitizer lane stops there); the instruction wraps modulo 2^32, as this does.
inline __m512i dpwssd(__m512i src, __m512i a, __m512i b) {
  int32_t s[16];
  int16_t x[32], y[32];
  std::memcpy(s, &src, sizeof s);
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  for (int i = 0; i < 16; ++i) {
    const uint32_t lo = static_cast<uint32_t>(int32_t{x[2 * i]} * y[2 * i]);
    const uint32_t hi = static_cast<uint32_t>(int32_t{x[2 * i + 1]} * y[2 * i + 1]);
    s[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) + lo + hi);
  }
  std::memcpy(&src, s, sizeof s);
  return src;
}

}  // namespace avx512
}  // namespace brel_test

#undef _mm512_dpwssd_epi32
#define _mm512_dpwssd_epi32(src, a, b) ::brel_test::avx512::dpwssd(src, a, b)

#define _mm512_mask_loadu_ps(src, k, p) ::brel_test::avx512::masked_load<__m512, float>(src, k, p)
#define _mm512_maskz_loadu_ps(k, p) \
  ::brel_test::avx512::masked_load<__m512, float>(_mm512_setzero_ps(), k, p)
#define _mm512_mask_storeu_ps(p, k, v) ::brel_test::avx512::masked_store<float>(p, k, v)
#define _mm512_maskz_loadu_epi16(k, p) \
  ::brel_test::avx512::masked_load<__m512i, int16_t>(_mm512_setzero_si512(), k, p)
#define _mm512_maskz_loadu_epi8(k, p) \
  ::brel_test::avx512::masked_load<__m512i, int8_t>(_mm512_setzero_si512(), k, p)
#define _mm256_maskz_loadu_epi8(k, p) \
  ::brel_test::avx512::masked_load<__m256i, int8_t>(_mm256_setzero_si256(), k, p)
