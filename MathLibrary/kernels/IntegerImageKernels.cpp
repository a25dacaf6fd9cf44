#include "IntegerImageKernels.hpp"

#include <algorithm>
#include <cstring>

#include "ImageKernelSteps.hpp"
#include "MathLibrary/blas/CpuFeatures.hpp"
#include "Neon16.hpp"
#include "WrapArithmetic.hpp"
#include "aarch64/DotProductBody.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include "x86/Avx512Build.hpp"
#endif

namespace ixo {
namespace kernels {
namespace {

// One step of MR 16 positions by `channels` of the 16-bit interleaved image from channel c0:
// each in-range pixel's channels are read as one run and the block is transposed into
// channel runs of 16 positions.
template <int W>
inline void pack_step_16(const conv_geometry* g, const short* src, int64_t row_stride, int64_t c0,
                         int32_t x_offset, int32_t y_offset, int32_t position_begin,
                         int32_t position_end, short* dst) {
#if defined(__aarch64__)
  for (int half = 0; half < 16; half += 8) {
    int16x8_t v[8];
    for (int j = 0; j < 8; ++j) {
      const short* px = detail::pixel_at(g, src, row_stride, c0, x_offset, y_offset, position_begin,
                                         position_end, half + j);
      v[j] = px != nullptr ? detail::load_lanes<W>(px) : vdupq_n_s16(0);
    }
    detail::transpose_8x8(v);
    for (int d = 0; d < W; ++d) vst1q_s16(dst + d * 16 + half, v[d]);
  }
#else
  short block[16][8];
  detail::gather_pixels<short, 16, 8>(g, src, row_stride, c0, x_offset, y_offset, position_begin,
                                      position_end, W, block);
  for (int d = 0; d < W; ++d) {
    for (int j = 0; j < 16; ++j) dst[d * 16 + j] = block[j][d];
  }
#endif
}

// Sums of a 16-row block over `groups` depth groups with `blocks` column blocks of width w
// (blocks > 1 only for w = 4), block q at b + q 4 kp: s[c][r] for column c, row r.
// column_sums[c] is 128 times the sum of column c's bytes, for the bodies that need it.
using tile_dot_fn = void (*)(int64_t groups, const signed char* a, const signed char* b, int64_t kp,
                             int w, int blocks, const uint32_t* column_sums, uint32_t s[16][16]);

void tile_dot_portable(int64_t groups, const signed char* a, const signed char* b, int64_t kp,
                       int w, int blocks, const uint32_t*, uint32_t s[16][16]) {
  for (int q = 0; q < blocks; ++q) {
    uint32_t(*sq)[16] = s + 4 * q;
    for (int c = 0; c < w; ++c) {
      for (int r = 0; r < 16; ++r) sq[c][r] = 0;
    }
    for (int64_t g = 0; g < groups; ++g) {
      const signed char* ag = a + g * 64;
      const signed char* bg = b + q * 4 * kp + g * 4 * w;
      for (int c = 0; c < w; ++c) {
        for (int r = 0; r < 16; ++r) {
          int32_t d = 0;
          for (int t = 0; t < 4; ++t) d += int32_t{ag[4 * r + t]} * bg[4 * c + t];
          sq[c][r] += static_cast<uint32_t>(d);
        }
      }
    }
  }
}


#if defined(__x86_64__)
// acc += the four-way products of unsigned a and signed b. Written as one instruction so that
// the accumulators keep their registers across the depth loop.
IXO_AVX512_TARGET("avx512f,avx512vnni") inline __m512i dpbusd(__m512i acc, __m512i a, __m512i b) {
#if defined(IXO_AVX512_EMULATED)
  // The intrinsic of the same instruction: the emulation cannot run the assembly.
  return _mm512_dpbusd_epi32(acc, a, b);
#else
  asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(b));
  return acc;
#endif
}

// The unsigned-by-signed four-way dot product on A + 128 (the sign bit flipped); the column
// sums times 128 are taken off at the end, so the sums stay exact modulo 2^32.
template <int W, int BLOCKS>
IXO_AVX512_TARGET("avx512f,avx512bw,avx512vnni") void tile_dot_vnni_body(
    int64_t groups, const signed char* a, const signed char* b, int64_t kp,
    const uint32_t* column_sums, uint32_t s[16][16]) {
  constexpr int kCols = W * BLOCKS;
  __m512i acc[kCols];
  for (int c = 0; c < kCols; ++c) acc[c] = _mm512_setzero_si512();
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  const signed char* bg = b;
  for (const signed char* ag = a; ag < a + groups * 64; ag += 64, bg += 4 * W) {
    const __m512i av = _mm512_xor_si512(_mm512_loadu_si512(ag), flip);
#pragma GCC unroll 16
    for (int i = 0; i < kCols; ++i) {
      int32_t quad;
      std::memcpy(&quad, bg + (i / W) * 4 * kp + 4 * (i % W), 4);
      acc[i] = dpbusd(acc[i], av, _mm512_set1_epi32(quad));
    }
  }
  for (int c = 0; c < kCols; ++c) {
    const __m512i v =
        _mm512_sub_epi32(acc[c], _mm512_set1_epi32(static_cast<int32_t>(column_sums[c])));
    _mm512_storeu_si512(s[c], v);
  }
}

// 128 times the byte sums of the cols = w blocks columns from b (block q at b + q 4 kp).
IXO_AVX512_TARGET("avx512f,avx512bw,avx512vnni") void column_sums_vnni(const signed char* b,
                                                                       int64_t kp, int w,
                                                                       int blocks, uint32_t* out) {
  const __m512i ones = _mm512_set1_epi8(1);
  for (int q = 0; q < blocks; ++q) {
    const signed char* bq = b + q * 4 * kp;
    const int64_t bytes = kp * w;
    __m512i acc = _mm512_setzero_si512();
    for (int64_t off = 0; off < bytes; off += 64) {
      const int64_t left = bytes - off;
      const __mmask64 mask = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
      acc = _mm512_dpbusd_epi32(acc, ones, _mm512_maskz_loadu_epi8(mask, bq + off));
    }
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, acc);
    for (int c = 0; c < w; ++c) {
      uint32_t sum = 0;
      for (int l = c; l < 16; l += w) sum += lanes[l];
      out[q * w + c] = sum * 128u;
    }
  }
}

void tile_dot_vnni(int64_t groups, const signed char* a, const signed char* b, int64_t kp, int w,
                   int blocks, const uint32_t* column_sums, uint32_t s[16][16]) {
  if (w == 4) {
    switch (blocks) {
      case 4:
        return tile_dot_vnni_body<4, 4>(groups, a, b, kp, column_sums, s);
      case 3:
        return tile_dot_vnni_body<4, 3>(groups, a, b, kp, column_sums, s);
      case 2:
        return tile_dot_vnni_body<4, 2>(groups, a, b, kp, column_sums, s);
      default:
        return tile_dot_vnni_body<4, 1>(groups, a, b, kp, column_sums, s);
    }
  }
  if (w == 2) return tile_dot_vnni_body<2, 1>(groups, a, b, kp, column_sums, s);
  tile_dot_vnni_body<1, 1>(groups, a, b, kp, column_sums, s);
}
#endif

#if defined(__x86_64__)
// 16-bit pairwise products: each row's four depth values widened to 16 bits, multiplied by the
// column's four and summed in pairs into two 32-bit lanes per row, which are added at the end.
// Two columns per pass keep the accumulators in the sixteen registers.
__attribute__((target("avx2"))) void tile_dot_avx2(int64_t groups, const signed char* a,
                                                   const signed char* b, int64_t kp, int w,
                                                   int blocks, const uint32_t*,
                                                   uint32_t s[16][16]) {
  for (int q = 0; q < blocks; ++q) {
    const signed char* bq = b + q * 4 * kp;
    for (int c0 = 0; c0 < w; c0 += 2) {
      const int pass = w - c0 < 2 ? 1 : 2;
      __m256i acc[2][4];
      for (int c = 0; c < 2; ++c) {
        for (int h = 0; h < 4; ++h) acc[c][h] = _mm256_setzero_si256();
      }
      for (int64_t g = 0; g < groups; ++g) {
        const signed char* ag = a + g * 64;
        __m256i rows[4];
        for (int h = 0; h < 4; ++h) {
          rows[h] =
              _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ag + 16 * h)));
        }
        for (int c = 0; c < pass; ++c) {
          int32_t quad;
          std::memcpy(&quad, bq + g * 4 * w + 4 * (c0 + c), 4);
          const __m256i bv = _mm256_cvtepi8_epi16(_mm_set1_epi32(quad));
          for (int h = 0; h < 4; ++h) {
            acc[c][h] = _mm256_add_epi32(acc[c][h], _mm256_madd_epi16(rows[h], bv));
          }
        }
      }
      for (int c = 0; c < pass; ++c) {
        for (int h = 0; h < 4; ++h) {
          alignas(32) uint32_t lanes[8];
          _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[c][h]);
          for (int r = 0; r < 4; ++r)
            s[4 * q + c0 + c][4 * h + r] = lanes[2 * r] + lanes[2 * r + 1];
        }
      }
    }
  }
}
#endif

struct dot_body {
  tile_dot_fn fn;
  int max_blocks;  // 4-column blocks per call
  void (*column_sums)(const signed char* b, int64_t kp, int w, int blocks, uint32_t* out);
};

// The bodies this processor runs, the portable one first and the chosen one last; their count.
// The 512-bit body is listed, for the tests, but not chosen while its one instruction written
// as assembly (dpbusd) is run by no test on a processor without it: the AVX2 body follows it.
int dot_bodies(dot_body bodies[3]) {
  int n = 0;
  bodies[n++] = {&tile_dot_portable, 4, nullptr};
#if defined(__aarch64__)
  if (detail::dotprod_instruction_available()) bodies[n++] = {&detail::tile_dot_sdot, 4, nullptr};
#elif defined(__x86_64__)
  if (__builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx2")) {
    bodies[n++] = {&tile_dot_vnni, 4, &column_sums_vnni};
  }
  if (__builtin_cpu_supports("avx2")) bodies[n++] = {&tile_dot_avx2, 4, nullptr};
#endif
  return n;
}

dot_body chosen_dot_body() {
  dot_body bodies[3];
  return bodies[dot_bodies(bodies) - 1];
}

// C(i, j) at c[i row_step + j col_step] = / += A B over the dot-product panels.
void dot_panels(const dot_body& body, uint64_t m64, int32_t n, int32_t k, const signed char* a,
                const signed char* b, int32_t* c, int64_t row_step, int64_t col_step,
                int32_t flags) {
  const int32_t m = static_cast<int32_t>(static_cast<uint32_t>(m64));
  if (m <= 0 || n <= 0) return;
  const int64_t kp = k > 0 ? (int64_t{k} + 3) / 4 * 4 : 0;
  const bool overwrite = (flags & 1) != 0;
  const int32_t n4 = n / 4 * 4;
  int32_t j0 = 0;
  while (j0 < n) {
    const int w = j0 < n4 ? 4 : n - j0 >= 2 ? 2 : 1;
    const int blocks = w == 4 ? std::min<int>(body.max_blocks, (n4 - j0) / 4) : 1;
    const int cols = w * blocks;
    uint32_t column_sums[16] = {};
    if (body.column_sums != nullptr) body.column_sums(b + j0 * kp, kp, w, blocks, column_sums);
    for (int32_t i0 = 0; i0 < m; i0 += 16) {
      uint32_t s[16][16];
      body.fn(kp / 4, a + i0 * kp, b + j0 * kp, kp, w, blocks, column_sums, s);
      const int rows = m - i0 < 16 ? m - i0 : 16;
      if (rows == 16 && row_step == 1) {
        for (int cc = 0; cc < cols; ++cc) {
          int32_t* col = c + i0 + (j0 + cc) * col_step;
          if (overwrite) {
            std::memcpy(col, s[cc], sizeof(s[cc]));
          } else {
            for (int r = 0; r < 16; ++r) {
              col[r] = static_cast<int32_t>(static_cast<uint32_t>(col[r]) + s[cc][r]);
            }
          }
        }
        continue;
      }
      for (int cc = 0; cc < cols; ++cc) {
        for (int r = 0; r < rows; ++r) {
          int32_t& e = c[(i0 + r) * row_step + (j0 + cc) * col_step];
          const int32_t v = static_cast<int32_t>(s[cc][r]);
          e = overwrite ? v : detail::wrap_add(e, v);
        }
      }
    }
    j0 += cols;
  }
}

}  // namespace

// The emulated build takes the bodies above and nothing of the rest.
#if !defined(IXO_AVX512_EMULATED)
namespace detail {
int dotprod_body_count() {
  dot_body bodies[3];
  return dot_bodies(bodies);
}

void dotprod_kernel_body(int body, uint64_t m, int32_t n, int32_t k, const signed char* a,
                         const signed char* b, int32_t* c, int32_t ldc, int32_t flags) {
  dot_body bodies[3];
  const int count = dot_bodies(bodies);
  dot_panels(bodies[body < count ? body : 0], m, n, k, a, b, c, 1, ldc, flags);
}

bool dotprod_instruction_available() {
#if defined(__aarch64__)
  return (ixo::detail::platform_hwcap() >> 20) & 1;  // ASIMDDP
#else
  return false;
#endif
}
}  // namespace detail

template <typename T, int W>
void detail::a57_16bit_image<T, W>::pack_interleaved(const conv_geometry* g, int32_t channel_begin,
                                                     int32_t channel_end, int32_t depth_begin,
                                                     int32_t depth_end, const short* src,
                                                     short* dst, int32_t x_offset, int32_t y_offset,
                                                     int32_t row_stride, int32_t position_begin,
                                                     int32_t position_end) const {
  detail::for_each_step(channel_begin, channel_end, depth_begin, depth_end, this->nr,
                        [&](int64_t c0) {
                          pack_step_16<W>(g, src, row_stride, c0, x_offset, y_offset,
                                          position_begin, position_end, dst);
                          dst += 16 * W;
                        });
}

template <typename T, int W>
void detail::a57_16bit_image<T, W>::pack_interleaved_3ch(const conv_geometry* g, const short* src,
                                                         short* dst, int32_t x_offset,
                                                         int32_t y_offset, int32_t row_stride,
                                                         int32_t position_begin,
                                                         int32_t position_end) const {
  pack_step_16<3>(g, src, row_stride, 0, x_offset, y_offset, position_begin, position_end, dst);
}

template class detail::a57_16bit_image<short, 8>;
template class detail::a57_16bit_image<int, 7>;

using A76 = image_dotprod_kernel_aarch64_armv8a_A76<int, signed char>;

int32_t A76::is_dotprod() const { return 1; }

void A76::dotprod_kernel(uint64_t m, int32_t n, int32_t k, const signed char* a,
                         const signed char* b, int32_t* c, int32_t ldc, uint64_t,
                         int32_t flags) const {
  static const dot_body body = chosen_dot_body();
  dot_panels(body, m, n, k, a, b, c, 1, ldc, flags);
}

void A76::dotprod_kernel_t(uint64_t m, int32_t n, int32_t k, const signed char* a,
                           const signed char* b, int32_t* c, int32_t ldc, uint64_t,
                           int32_t flags) const {
  static const dot_body body = chosen_dot_body();
  dot_panels(body, m, n, k, a, b, c, ldc, 1, flags);
}

#endif

}  // namespace kernels
}  // namespace ixo
