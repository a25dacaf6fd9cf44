// Advanced SIMD bodies on AArch64; elsewhere plain loops with the same results.
#include "IntegerPanels.hpp"

#include "Neon16.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include "x86/Avx512Build.hpp"
#endif

namespace ixo {
namespace kernels {
namespace detail {
#if defined(__x86_64__)
IXO_AVX512_NAMESPACE_BEGIN
#endif
namespace {

#if defined(__aarch64__)
// Rows src + i ld (W values each) of 16 rows, written as W runs of 16: dst[q 16 + i].
template <int W>
inline void transpose_to_runs_of_16(const short* src, int64_t ld, short* dst) {
  for (int half = 0; half < 16; half += 8) {
    int16x8_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = load_lanes<W>(src + (half + i) * ld);
    transpose_8x8(v);
    for (int q = 0; q < W; ++q) vst1q_s16(dst + q * 16 + half, v[q]);
  }
}

// W columns src + j ld of 16 values, written as 16 runs of W: dst[q W + j].
template <int W>
inline void transpose_to_runs_of_w(const short* src, int64_t ld, short* dst) {
  for (int half = 0; half < 16; half += 8) {
    int16x8_t v[8];
    for (int j = 0; j < 8; ++j) v[j] = j < W ? vld1q_s16(src + j * ld + half) : vdupq_n_s16(0);
    transpose_8x8(v);
    for (int q = 0; q < 8; ++q) store_lanes<W>(dst + (half + q) * W, v[q]);
  }
}
#endif

}  // namespace

template <int W>
void pack_a_16(const short* src, int64_t ld, short* dst) {
#if defined(__aarch64__)
  for (int q = 0; q < W; ++q) {
    vst1q_s16(dst + q * 16, vld1q_s16(src + q * ld));
    vst1q_s16(dst + q * 16 + 8, vld1q_s16(src + q * ld + 8));
  }
#else
  for (int q = 0; q < W; ++q) {
    for (int r = 0; r < 16; ++r) dst[q * 16 + r] = src[q * ld + r];
  }
#endif
}

template <int W>
void pack_a_trans_16(const short* src, int64_t ld, short* dst) {
#if defined(__aarch64__)
  transpose_to_runs_of_16<W>(src, ld, dst);
#else
  for (int q = 0; q < W; ++q) {
    for (int r = 0; r < 16; ++r) dst[q * 16 + r] = src[q + r * ld];
  }
#endif
}

template <int W>
void pack_b_trans_16(const short* src, int64_t ld, short* dst) {
#if defined(__aarch64__)
  for (int q = 0; q < 16; ++q) store_lanes<W>(dst + q * W, load_lanes<W>(src + q * ld));
#else
  for (int q = 0; q < 16; ++q) {
    for (int j = 0; j < W; ++j) dst[q * W + j] = src[q * ld + j];
  }
#endif
}

template <int W>
void pack_b_16(const short* src, int64_t ld, short* dst) {
#if defined(__aarch64__)
  transpose_to_runs_of_w<W>(src, ld, dst);
#else
  for (int q = 0; q < 16; ++q) {
    for (int j = 0; j < W; ++j) dst[q * W + j] = src[q + j * ld];
  }
#endif
}

template <typename U, int NR>
void tile_sums_16_portable(int32_t k, const U* a, const U* b, uint32_t acc[NR][16]) {
  for (int j = 0; j < NR; ++j) {
    for (int r = 0; r < 16; ++r) acc[j][r] = 0;
  }
  for (int64_t p = 0; p < k; ++p) {
    const U* ap = a + p * 16;
    const U* bp = b + p * NR;
    for (int j = 0; j < NR; ++j) {
      const int32_t bj = bp[j];
      for (int r = 0; r < 16; ++r) acc[j][r] += static_cast<uint32_t>(int32_t{ap[r]} * bj);
    }
  }
}

#if defined(__x86_64__)
namespace {

// Two depth values of one column as the 16-bit pair (low: step p, high: step p + 1).
inline int32_t pair(int32_t lo, int32_t hi) {
  return static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | static_cast<uint16_t>(lo));
}

template <typename U>
__attribute__((target("avx2"))) inline __m128i load8_i16(const U* p) {
  if constexpr (sizeof(U) == 2) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
}

// Two depth steps at a time: the rows of both steps interleaved in 16-bit pairs, multiplied
// by the column's pair and summed pairwise into 32-bit lanes (exact modulo 2^32).
template <typename U, int NR>
__attribute__((target("avx2"))) void tile_sums_16_avx2(int32_t k, const U* a, const U* b,
                                                       uint32_t acc[NR][16]) {
  __m256i s[NR][2];
  for (int j = 0; j < NR; ++j) s[j][0] = s[j][1] = _mm256_setzero_si256();
  for (int64_t p = 0; p < k; p += 2) {
    const bool both = p + 1 < k;
    const U* a0 = a + p * 16;
    const __m128i x0 = load8_i16(a0), y0 = load8_i16(a0 + 8);
    const __m128i x1 = both ? load8_i16(a0 + 16) : _mm_setzero_si128();
    const __m128i y1 = both ? load8_i16(a0 + 24) : _mm_setzero_si128();
    const __m256i lo = _mm256_setr_m128i(_mm_unpacklo_epi16(x0, x1), _mm_unpackhi_epi16(x0, x1));
    const __m256i hi = _mm256_setr_m128i(_mm_unpacklo_epi16(y0, y1), _mm_unpackhi_epi16(y0, y1));
    const U* b0 = b + p * NR;
    for (int j = 0; j < NR; ++j) {
      const __m256i bv = _mm256_set1_epi32(pair(b0[j], both ? b0[NR + j] : 0));
      s[j][0] = _mm256_add_epi32(s[j][0], _mm256_madd_epi16(lo, bv));
      s[j][1] = _mm256_add_epi32(s[j][1], _mm256_madd_epi16(hi, bv));
    }
  }
  for (int j = 0; j < NR; ++j) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc[j]), s[j][0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc[j] + 8), s[j][1]);
  }
}

#define IXO_VNNI_TARGET IXO_AVX512_TARGET("avx512f,avx512bw,avx512vl,avx512vnni")

// The 32 values of two depth steps (the second zero when only one is left) as 16-bit lanes.
template <typename U>
IXO_VNNI_TARGET inline __m512i load_steps(const U* p, bool both) {
  if constexpr (sizeof(U) == 2) {
    return _mm512_maskz_loadu_epi16(both ? 0xffffffffu : 0xffffu, p);
  } else {
    return _mm512_cvtepi8_epi16(_mm256_maskz_loadu_epi8(both ? 0xffffffffu : 0xffffu, p));
  }
}

// The same pairs in one 512-bit register per two steps, accumulated by the 16-bit pairwise
// dot-product instruction.
template <typename U, int NR>
IXO_VNNI_TARGET void tile_sums_16_vnni(int32_t k, const U* a, const U* b, uint32_t acc[NR][16]) {
  // Element 2r takes row r of the first step, element 2r + 1 row r of the second.
  alignas(64) static const int16_t kInterleave[32] = {0,  16, 1,  17, 2,  18, 3,  19, 4,  20, 5,
                                                      21, 6,  22, 7,  23, 8,  24, 9,  25, 10, 26,
                                                      11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
  const __m512i idx = _mm512_load_si512(kInterleave);
  __m512i s[NR];
  for (int j = 0; j < NR; ++j) s[j] = _mm512_setzero_si512();
  for (int64_t p = 0; p < k; p += 2) {
    const bool both = p + 1 < k;
    const __m512i rows = _mm512_permutexvar_epi16(idx, load_steps(a + p * 16, both));
    const U* b0 = b + p * NR;
    for (int j = 0; j < NR; ++j) {
      const __m512i bv = _mm512_set1_epi32(pair(b0[j], both ? b0[NR + j] : 0));
      s[j] = _mm512_dpwssd_epi32(s[j], rows, bv);
    }
  }
  for (int j = 0; j < NR; ++j) _mm512_storeu_si512(acc[j], s[j]);
}

}  // namespace

template <typename U, int NR>
int tile_sums_16_bodies(tile_sums_fn<U, NR> bodies[3]) {
  int n = 0;
  bodies[n++] = &tile_sums_16_portable<U, NR>;
  if (__builtin_cpu_supports("avx2")) bodies[n++] = &tile_sums_16_avx2<U, NR>;
  if (__builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
    bodies[n++] = &tile_sums_16_vnni<U, NR>;
  }
  return n;
}

namespace {

template <typename U, int NR>
tile_sums_fn<U, NR> pick_tile_sums() {
  tile_sums_fn<U, NR> bodies[3];
  return bodies[tile_sums_16_bodies<U, NR>(bodies) - 1];
}

}  // namespace
#endif

template <typename U, int NR>
void tile_sums_16(int32_t k, const U* a, const U* b, uint32_t acc[NR][16]) {
#if defined(__aarch64__)
  if constexpr (sizeof(U) == 2 && NR == 8) {
    // 16-bit lanes: the low halves of the 32-bit sums.
    int16x8_t s[NR][2];
    for (int j = 0; j < NR; ++j) s[j][0] = s[j][1] = vdupq_n_s16(0);
    for (int64_t p = 0; p < k; ++p) {
      const int16x8_t a0 = vld1q_s16(a + p * 16);
      const int16x8_t a1 = vld1q_s16(a + p * 16 + 8);
      for (int j = 0; j < NR; ++j) {
        s[j][0] = vmlaq_n_s16(s[j][0], a0, b[p * NR + j]);
        s[j][1] = vmlaq_n_s16(s[j][1], a1, b[p * NR + j]);
      }
    }
    for (int j = 0; j < NR; ++j) {
      vst1q_u32(acc[j], vmovl_u16(vget_low_u16(vreinterpretq_u16_s16(s[j][0]))));
      vst1q_u32(acc[j] + 4, vmovl_high_u16(vreinterpretq_u16_s16(s[j][0])));
      vst1q_u32(acc[j] + 8, vmovl_u16(vget_low_u16(vreinterpretq_u16_s16(s[j][1]))));
      vst1q_u32(acc[j] + 12, vmovl_high_u16(vreinterpretq_u16_s16(s[j][1])));
    }
    return;
  } else {
    // Widening multiply-accumulate of the low and high halves of the 16 values of a.
    int32x4_t s[NR][4];
    for (int j = 0; j < NR; ++j) {
      for (int q = 0; q < 4; ++q) s[j][q] = vdupq_n_s32(0);
    }
    for (int64_t p = 0; p < k; ++p) {
      int16x8_t a0, a1;
      if constexpr (sizeof(U) == 2) {
        a0 = vld1q_s16(reinterpret_cast<const int16_t*>(a) + p * 16);
        a1 = vld1q_s16(reinterpret_cast<const int16_t*>(a) + p * 16 + 8);
      } else {
        const int8x16_t v = vld1q_s8(reinterpret_cast<const int8_t*>(a) + p * 16);
        a0 = vmovl_s8(vget_low_s8(v));
        a1 = vmovl_high_s8(v);
      }
      for (int j = 0; j < NR; ++j) {
        const int16_t bj = b[p * NR + j];
        s[j][0] = vmlal_n_s16(s[j][0], vget_low_s16(a0), bj);
        s[j][1] = vmlal_high_n_s16(s[j][1], a0, bj);
        s[j][2] = vmlal_n_s16(s[j][2], vget_low_s16(a1), bj);
        s[j][3] = vmlal_high_n_s16(s[j][3], a1, bj);
      }
    }
    for (int j = 0; j < NR; ++j) {
      for (int q = 0; q < 4; ++q) vst1q_u32(acc[j] + 4 * q, vreinterpretq_u32_s32(s[j][q]));
    }
    return;
  }
#elif defined(__x86_64__)
  static const tile_sums_fn<U, NR> fn = pick_tile_sums<U, NR>();
  fn(k, a, b, acc);
#else
  tile_sums_16_portable<U, NR>(k, a, b, acc);
#endif
}

template void pack_a_16<7>(const short*, int64_t, short*);
template void pack_a_16<8>(const short*, int64_t, short*);
template void pack_a_trans_16<7>(const short*, int64_t, short*);
template void pack_a_trans_16<8>(const short*, int64_t, short*);
template void pack_b_trans_16<7>(const short*, int64_t, short*);
template void pack_b_trans_16<8>(const short*, int64_t, short*);
template void pack_b_16<7>(const short*, int64_t, short*);
template void pack_b_16<8>(const short*, int64_t, short*);
template void tile_sums_16<short, 8>(int32_t, const short*, const short*, uint32_t[8][16]);
template void tile_sums_16<short, 7>(int32_t, const short*, const short*, uint32_t[7][16]);
template void tile_sums_16<signed char, 4>(int32_t, const signed char*, const signed char*,
                                           uint32_t[4][16]);
#if defined(__x86_64__)
template int tile_sums_16_bodies<short, 8>(tile_sums_fn<short, 8>[3]);
template int tile_sums_16_bodies<short, 7>(tile_sums_fn<short, 7>[3]);
template int tile_sums_16_bodies<signed char, 4>(tile_sums_fn<signed char, 4>[3]);
#endif
template void tile_sums_16_portable<short, 8>(int32_t, const short*, const short*, uint32_t[8][16]);
template void tile_sums_16_portable<short, 7>(int32_t, const short*, const short*, uint32_t[7][16]);
template void tile_sums_16_portable<signed char, 4>(int32_t, const signed char*, const signed char*,
                                                    uint32_t[4][16]);

#if defined(__x86_64__)
IXO_AVX512_NAMESPACE_END
#endif
}  // namespace detail
}  // namespace kernels
}  // namespace ixo
