#include "GenericBodiesX86.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "Avx512Build.hpp"
#include "MathLibrary/kernels/GenericBodies.hpp"

namespace ixo {
namespace kernels {
IXO_AVX512_NAMESPACE_BEGIN

// The 512-bit float body and its helper are built for the AVX-512 level only.
namespace {

// W adjacent float tiles with two columns to a 512-bit register, interleaved: lane 2r + e
// holds row r of column 2h + e of a tile, so one 64-bit broadcast gives both columns' values.
// Each element gets the 256-bit body's operations: (alpha a_r) b_j rounded, then added. The
// zeroing forms of the moves leave no lane undefined; ldc >= 8 keeps every masked address in C.
template <int W>
IXO_AVX512_TARGET("arch=x86-64-v4") __attribute__((always_inline)) inline void tiles_pass16(
    float alpha, int64_t k, const float* a, const float* b, float* c, int64_t ldc,
    bool overwrite) {
  const __m512i interleave =
      _mm512_set_epi32(15, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 0);
  const __m512i split = _mm512_set_epi32(15, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i twice = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
  __m512 acc[W][2];
  for (int w = 0; w < W; ++w) {
    for (int h = 0; h < 2; ++h) {
      const float* lo = c + (4 * w + 2 * h) * ldc;
      const __m512 pair = _mm512_mask_loadu_ps(_mm512_maskz_loadu_ps(0x00FF, lo), 0xFF00,
                                               lo + ldc - 8);
      acc[w][h] = overwrite ? _mm512_setzero_ps()
                            : _mm512_maskz_permutexvar_ps(0xFFFF, interleave, pair);
    }
  }
  const __m512 scale = _mm512_set1_ps(alpha);
  const int64_t panel = 4 * k;
  for (int64_t p = 0; p < k; ++p) {
    const __m512 av = _mm512_mul_ps(scale, _mm512_maskz_loadu_ps(0x00FF, a + 8 * p));
    const __m512 aa = _mm512_maskz_permutexvar_ps(0xFFFF, twice, av);
    for (int w = 0; w < W; ++w) {
      const float* bp = b + w * panel + 4 * p;
      for (int h = 0; h < 2; ++h) {
        double both;
        std::memcpy(&both, bp + 2 * h, sizeof both);
        const __m512 bb = _mm512_castpd_ps(_mm512_set1_pd(both));
        acc[w][h] = _mm512_add_ps(acc[w][h], _mm512_mul_ps(aa, bb));
      }
    }
  }
  for (int w = 0; w < W; ++w) {
    for (int h = 0; h < 2; ++h) {
      float* lo = c + (4 * w + 2 * h) * ldc;
      const __m512 pair = _mm512_maskz_permutexvar_ps(0xFFFF, split, acc[w][h]);
      _mm512_mask_storeu_ps(lo, 0x00FF, pair);
      _mm512_mask_storeu_ps(lo + ldc - 8, 0xFF00, pair);
    }
  }
}

}  // namespace

// Thirty-two 512-bit registers hold the accumulators of eight float tiles; sixteen 256-bit
// registers those of three. Doubles fill a 512-bit register with one column: four tiles.
IXO_AVX512_TARGET("arch=x86-64-v4") void sgemm_8x4_generic_avx512(
    const float* alpha, int32_t k, const float* a, const float* b, int64_t tiles, float* c,
    int64_t ldc, bool overwrite) {
  const int64_t K = k;
  int64_t t = 0;
  for (; t + 8 <= tiles; t += 8) {
    tiles_pass16<8>(*alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
  }
  // Four tiles fill a block of 16 columns: eight accumulator chains.
  for (; t + 4 <= tiles; t += 4) {
    tiles_pass16<4>(*alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
  }
  for (; t + 2 <= tiles; t += 2) {
    tiles_pass16<2>(*alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
  }
  for (; t < tiles; ++t) {
    tiles_pass16<1>(*alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
  }
}

namespace {

// W adjacent float tiles, one 256-bit register per tile column. Each element gets
// (alpha a_r) b_j rounded, then added; for alpha 1 the scaling is skipped, which changes no bit.
template <int W, bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void tiles_pass8(
    float alpha, int64_t k, const float* a, const float* b, float* c, int64_t ldc,
    bool overwrite) {
  __m256 acc[W][4];
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) {
      acc[w][j] = overwrite ? _mm256_setzero_ps() : _mm256_loadu_ps(c + (4 * w + j) * ldc);
    }
  }
  const __m256 scale = _mm256_set1_ps(alpha);
  const int64_t panel = 4 * k;
  for (int64_t p = 0; p < k; ++p) {
    __m256 av = _mm256_loadu_ps(a + 8 * p);
    if (SCALE) av = _mm256_mul_ps(scale, av);
    for (int w = 0; w < W; ++w) {
      const float* bp = b + w * panel + 4 * p;
      for (int j = 0; j < 4; ++j) {
        acc[w][j] = _mm256_add_ps(acc[w][j], _mm256_mul_ps(av, _mm256_broadcast_ss(bp + j)));
      }
    }
  }
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) _mm256_storeu_ps(c + (4 * w + j) * ldc, acc[w][j]);
  }
}

// Four depth steps of a pair of tiles per turn, `quads` turns; a and b0 advance past them, the
// second tile's panel lies `panel_bytes` after b0's. Written out so that the eight accumulators,
// the A column and six products stay in registers and every broadcast sits beside its multiply.
// Per element: the product rounded, then added.
#define IXO_PAIR_COLUMN(S, J, B, T, C)                                   \
  "vbroadcastss 16*" #S "+4*" #J B ", %%ymm" #T "\n\t"                    \
  "vmulps %%ymm9, %%ymm" #T ", %%ymm" #T "\n\t"                            \
  "vaddps %%ymm" #T ", %[" #C "], %[" #C "]\n\t"
#define IXO_PAIR_FIRST "(%[b0])"
#define IXO_PAIR_SECOND "(%[b0],%[pb])"
#define IXO_PAIR_STEP(S, SCALE_OP)                                                    \
  "vmovups 32*" #S "(%[a]), %%ymm9\n\t" SCALE_OP                                      \
      IXO_PAIR_COLUMN(S, 0, IXO_PAIR_FIRST, 10, c0)                                   \
          IXO_PAIR_COLUMN(S, 1, IXO_PAIR_FIRST, 11, c1)                               \
              IXO_PAIR_COLUMN(S, 2, IXO_PAIR_FIRST, 12, c2)                           \
                  IXO_PAIR_COLUMN(S, 3, IXO_PAIR_FIRST, 13, c3)                       \
                      IXO_PAIR_COLUMN(S, 0, IXO_PAIR_SECOND, 14, c4)                  \
                          IXO_PAIR_COLUMN(S, 1, IXO_PAIR_SECOND, 15, c5)              \
                              IXO_PAIR_COLUMN(S, 2, IXO_PAIR_SECOND, 10, c6)          \
                                  IXO_PAIR_COLUMN(S, 3, IXO_PAIR_SECOND, 11, c7)
#define IXO_PAIR_QUADS(SCALE_OP)                                                           \
  asm volatile("1:\n\t" IXO_PAIR_STEP(0, SCALE_OP) IXO_PAIR_STEP(1, SCALE_OP)               \
                   IXO_PAIR_STEP(2, SCALE_OP) IXO_PAIR_STEP(3, SCALE_OP)                    \
               "add $128, %[a]\n\t"                                                         \
               "add $64, %[b0]\n\t"                                                         \
               "cmp %[end], %[a]\n\t"                                                       \
               "jne 1b"                                                                     \
               : [a] "+r"(a), [b0] "+r"(b0), [c0] "+x"(acc[0][0]), [c1] "+x"(acc[0][1]),    \
                 [c2] "+x"(acc[0][2]), [c3] "+x"(acc[0][3]), [c4] "+x"(acc[1][0]),          \
                 [c5] "+x"(acc[1][1]), [c6] "+x"(acc[1][2]), [c7] "+x"(acc[1][3])           \
               : [pb] "r"(panel_bytes), [end] "r"(end), [sc] "x"(scale)                    \
               : "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc",        \
                 "memory")

template <bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void pair_quads(
    int64_t quads, int64_t panel_bytes, const float*& a, const float*& b0, __m256 (&acc)[2][4],
    __m256 scale) {
  if (quads <= 0) return;
  const float* end = a + 32 * quads;
  if (SCALE) {
    IXO_PAIR_QUADS("vmulps %[sc], %%ymm9, %%ymm9\n\t");
  } else {
    IXO_PAIR_QUADS("");
  }
}
#undef IXO_PAIR_QUADS
#undef IXO_PAIR_STEP
#undef IXO_PAIR_SECOND
#undef IXO_PAIR_FIRST
#undef IXO_PAIR_COLUMN

// A pair of tiles: the written-out turns, then the last k % 4 steps.
template <bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void tiles_pair8(
    float alpha, int64_t k, const float* a, const float* b, float* c, int64_t ldc,
    bool overwrite) {
  __m256 acc[2][4];
  for (int w = 0; w < 2; ++w) {
    for (int j = 0; j < 4; ++j) {
      acc[w][j] = overwrite ? _mm256_setzero_ps() : _mm256_loadu_ps(c + (4 * w + j) * ldc);
    }
  }
  const __m256 scale = _mm256_set1_ps(alpha);
  const float* b0 = b;
  pair_quads<SCALE>(k / 4, 16 * k, a, b0, acc, scale);
  const float* b1 = b0 + 4 * k;
  for (int64_t p = 0; p < k % 4; ++p) {
    __m256 av = _mm256_loadu_ps(a + 8 * p);
    if (SCALE) av = _mm256_mul_ps(scale, av);
    for (int j = 0; j < 4; ++j) {
      acc[0][j] = _mm256_add_ps(acc[0][j], _mm256_mul_ps(av, _mm256_broadcast_ss(b0 + 4 * p + j)));
      acc[1][j] = _mm256_add_ps(acc[1][j], _mm256_mul_ps(av, _mm256_broadcast_ss(b1 + 4 * p + j)));
    }
  }
  for (int w = 0; w < 2; ++w) {
    for (int j = 0; j < 4; ++j) _mm256_storeu_ps(c + (4 * w + j) * ldc, acc[w][j]);
  }
}

// Pairs of tiles (eight accumulators keep both multiply and both add pipes busy), a pass of
// three for an odd count from three on, a single tile alone.
template <bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void row_tiles8(
    float alpha, int64_t k, const float* a, const float* b, int64_t tiles, float* c,
    int64_t ldc, bool overwrite) {
  int64_t t = 0;
  if (tiles % 2 == 1 && tiles >= 3) {
    tiles_pass8<3, SCALE>(alpha, k, a, b, c, ldc, overwrite);
    t = 3;
  }
  for (; t + 2 <= tiles; t += 2) {
    tiles_pair8<SCALE>(alpha, k, a, b + t * 4 * k, c + t * 4 * ldc, ldc, overwrite);
  }
  if (t < tiles) tiles_pass8<1, SCALE>(alpha, k, a, b + t * 4 * k, c + t * 4 * ldc, ldc, overwrite);
}

// Four depth steps of one column tile of two row tiles per turn, `quads` turns; a and b
// advance past them, the second row tile's panel lies `panel_bytes` after a's. Each broadcast
// of B serves both row tiles, which halves the broadcasts per multiply of the tile pair. One
// cache line from `ahead` on is fetched per turn.
#define IXO_ROWS_COLUMN(S, J, T, P, C0, C1)                              \
  "vbroadcastss 16*" #S "+4*" #J "(%[b]), %%ymm" #T "\n\t"               \
  "vmulps %%ymm8, %%ymm" #T ", %%ymm" #P "\n\t"                           \
  "vmulps %%ymm9, %%ymm" #T ", %%ymm" #T "\n\t"                           \
  "vaddps %%ymm" #P ", %[" #C0 "], %[" #C0 "]\n\t"                        \
  "vaddps %%ymm" #T ", %[" #C1 "], %[" #C1 "]\n\t"
#define IXO_ROWS_STEP(S, SCALE_OP)                                                          \
  "vmovups 32*" #S "(%[a]), %%ymm8\n\t"                                                     \
  "vmovups 32*" #S "(%[a],%[pa]), %%ymm9\n\t" SCALE_OP IXO_ROWS_COLUMN(S, 0, 10, 11, c0, c4) \
      IXO_ROWS_COLUMN(S, 1, 12, 13, c1, c5) IXO_ROWS_COLUMN(S, 2, 10, 11, c2, c6)            \
          IXO_ROWS_COLUMN(S, 3, 12, 13, c3, c7)
#define IXO_ROWS_QUADS(SCALE_OP)                                                           \
  asm volatile("1:\n\t" IXO_ROWS_STEP(0, SCALE_OP) IXO_ROWS_STEP(1, SCALE_OP)               \
                   IXO_ROWS_STEP(2, SCALE_OP) IXO_ROWS_STEP(3, SCALE_OP)                    \
               "prefetcht0 (%[pf])\n\t"                                                     \
               "add $128, %[a]\n\t"                                                         \
               "add $64, %[b]\n\t"                                                          \
               "add $64, %[pf]\n\t"                                                         \
               "cmp %[end], %[a]\n\t"                                                       \
               "jne 1b"                                                                     \
               : [a] "+r"(a), [b] "+r"(b), [pf] "+r"(ahead), [c0] "+x"(acc[0][0]),           \
                 [c1] "+x"(acc[0][1]), [c2] "+x"(acc[0][2]), [c3] "+x"(acc[0][3]),          \
                 [c4] "+x"(acc[1][0]), [c5] "+x"(acc[1][1]), [c6] "+x"(acc[1][2]),          \
                 [c7] "+x"(acc[1][3])                                                       \
               : [pa] "r"(panel_bytes), [end] "r"(end), [sc] "x"(scale)                    \
               : "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "cc", "memory")

template <bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void rows_quads(
    int64_t quads, int64_t panel_bytes, const float*& a, const float*& b, __m256 (&acc)[2][4],
    __m256 scale, const float* ahead) {
  if (quads <= 0) return;
  const float* end = a + 32 * quads;
  if (SCALE) {
    IXO_ROWS_QUADS("vmulps %[sc], %%ymm8, %%ymm8\n\tvmulps %[sc], %%ymm9, %%ymm9\n\t");
  } else {
    IXO_ROWS_QUADS("");
  }
}
#undef IXO_ROWS_QUADS
#undef IXO_ROWS_STEP
#undef IXO_ROWS_COLUMN

// Two row tiles (A panels 8 k apart) times one column tile: the written-out turns, then the
// last k % 4 steps. `ahead` is the part of the next pair's panels to fetch meanwhile.
template <bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void row_pair_pass(
    float alpha, int64_t k, const float* a, const float* b, float* c, int64_t ldc,
    bool overwrite, const float* ahead) {
  // The C lines of these columns two pairs on.
  for (int j = 0; j < 4; ++j) {
    _mm_prefetch(reinterpret_cast<const char*>(c + 32 + j * ldc), _MM_HINT_T0);
  }
  __m256 acc[2][4];
  for (int h = 0; h < 2; ++h) {
    for (int j = 0; j < 4; ++j) {
      acc[h][j] = overwrite ? _mm256_setzero_ps() : _mm256_loadu_ps(c + 8 * h + j * ldc);
    }
  }
  const __m256 scale = _mm256_set1_ps(alpha);
  rows_quads<SCALE>(k / 4, 32 * k, a, b, acc, scale, ahead);
  for (int64_t p = 0; p < k % 4; ++p) {
    __m256 a0 = _mm256_loadu_ps(a + 8 * p);
    __m256 a1 = _mm256_loadu_ps(a + 8 * k + 8 * p);
    if (SCALE) {
      a0 = _mm256_mul_ps(scale, a0);
      a1 = _mm256_mul_ps(scale, a1);
    }
    for (int j = 0; j < 4; ++j) {
      const __m256 bj = _mm256_broadcast_ss(b + 4 * p + j);
      acc[0][j] = _mm256_add_ps(acc[0][j], _mm256_mul_ps(a0, bj));
      acc[1][j] = _mm256_add_ps(acc[1][j], _mm256_mul_ps(a1, bj));
    }
  }
  for (int h = 0; h < 2; ++h) {
    for (int j = 0; j < 4; ++j) _mm256_storeu_ps(c + 8 * h + j * ldc, acc[h][j]);
  }
}

template <bool SCALE>
__attribute__((target("arch=x86-64-v3"), always_inline)) inline void row_pair_tiles(
    float alpha, int64_t k, const float* a, const float* b, int64_t tiles, float* c,
    int64_t ldc, bool overwrite) {
  // A pass fetches k / 4 lines, 4 k floats: four passes fetch the next pair's 16 k.
  for (int64_t t = 0; t < tiles; ++t) {
    row_pair_pass<SCALE>(alpha, k, a, b + t * 4 * k, c + t * 4 * ldc, ldc, overwrite,
                         a + 16 * k + t % 4 * 4 * k);
  }
}

}  // namespace

__attribute__((target("arch=x86-64-v3"))) void sgemm_8x4_generic_pairs_avx2(
    const float* alpha, int32_t k, const float* a, const float* b, int64_t tiles, float* c,
    int64_t ldc, bool overwrite) {
  if (*alpha == 1.0f) {
    row_pair_tiles<false>(*alpha, k, a, b, tiles, c, ldc, overwrite);
  } else {
    row_pair_tiles<true>(*alpha, k, a, b, tiles, c, ldc, overwrite);
  }
}

__attribute__((target("arch=x86-64-v3"))) void sgemm_8x4_generic_avx2(
    const float* alpha, int32_t k, const float* a, const float* b, int64_t tiles, float* c,
    int64_t ldc, bool overwrite) {
  if (*alpha == 1.0f) {
    row_tiles8<false>(*alpha, k, a, b, tiles, c, ldc, overwrite);
  } else {
    row_tiles8<true>(*alpha, k, a, b, tiles, c, ldc, overwrite);
  }
}
IXO_AVX512_TARGET("arch=x86-64-v4") void dgemm_8x4_generic_avx512(
    const double* alpha, int32_t k, const double* a, const double* b, int64_t tiles, double* c,
    int64_t ldc, bool overwrite) {
  detail::row_tiles<double, 4>(*alpha, k, a, b, tiles, c, ldc, overwrite);
}
__attribute__((target("arch=x86-64-v3"))) void dgemm_8x4_generic_avx2(
    const double* alpha, int32_t k, const double* a, const double* b, int64_t tiles, double* c,
    int64_t ldc, bool overwrite) {
  detail::row_tiles<double, 1>(*alpha, k, a, b, tiles, c, ldc, overwrite);
}

// Complex passes of one register per column: 8 complex floats or 4 complex doubles per 512-bit
// register, four tiles in 32 registers; half as many rows per 256-bit register, two tiles.
IXO_AVX512_TARGET("arch=x86-64-v4") void cgemm_8x4_generic_avx512(
    const cfloat* alpha, int32_t k, const cfloat* a, const cfloat* b, int64_t tiles, cfloat* c,
    int64_t ldc, bool overwrite) {
  detail::crow_tiles<float, 8, 4>(*alpha, k, a, b, tiles, c, ldc, overwrite);
}
__attribute__((target("arch=x86-64-v3"))) void cgemm_8x4_generic_avx2(
    const cfloat* alpha, int32_t k, const cfloat* a, const cfloat* b, int64_t tiles, cfloat* c,
    int64_t ldc, bool overwrite) {
  detail::crow_tiles<float, 4, 2>(*alpha, k, a, b, tiles, c, ldc, overwrite);
}
IXO_AVX512_TARGET("arch=x86-64-v4") void zgemm_8x4_generic_avx512(
    const cdouble* alpha, int32_t k, const cdouble* a, const cdouble* b, int64_t tiles,
    cdouble* c, int64_t ldc, bool overwrite) {
  detail::crow_tiles<double, 4, 4>(*alpha, k, a, b, tiles, c, ldc, overwrite);
}
__attribute__((target("arch=x86-64-v3"))) void zgemm_8x4_generic_avx2(
    const cdouble* alpha, int32_t k, const cdouble* a, const cdouble* b, int64_t tiles,
    cdouble* c, int64_t ldc, bool overwrite) {
  detail::crow_tiles<double, 2, 2>(*alpha, k, a, b, tiles, c, ldc, overwrite);
}

__attribute__((target("avx2"))) void dpack_b_4_generic_avx2(const double* src, int64_t ld,
                                                            double* dst, int64_t depth,
                                                            int64_t panels) {
  detail::pack_b_4(src, ld, dst, depth, panels);
}

namespace {
typedef float v8 __attribute__((vector_size(32), aligned(4)));
}  // namespace

// Eight depth steps of four columns per pass.
__attribute__((target("avx2"))) void spack_b_4_generic_avx2(const float* src, int64_t ld,
                                                            float* dst, int64_t depth,
                                                            int64_t panels) {
  detail::strided_panels<float, 4, 8>(
      src, ld, dst, depth, panels,
      [](const float* c0, int64_t ld_, float* o) __attribute__((always_inline)) {
        const v8 x0 = *reinterpret_cast<const v8*>(c0);
        const v8 x1 = *reinterpret_cast<const v8*>(c0 + ld_);
        const v8 x2 = *reinterpret_cast<const v8*>(c0 + 2 * ld_);
        const v8 x3 = *reinterpret_cast<const v8*>(c0 + 3 * ld_);
        // Pairs within each 128-bit half, then quads: y_s holds steps s and s + 4.
        const v8 lo01 = __builtin_shufflevector(x0, x1, 0, 8, 1, 9, 4, 12, 5, 13);
        const v8 hi01 = __builtin_shufflevector(x0, x1, 2, 10, 3, 11, 6, 14, 7, 15);
        const v8 lo23 = __builtin_shufflevector(x2, x3, 0, 8, 1, 9, 4, 12, 5, 13);
        const v8 hi23 = __builtin_shufflevector(x2, x3, 2, 10, 3, 11, 6, 14, 7, 15);
        const v8 y0 = __builtin_shufflevector(lo01, lo23, 0, 1, 8, 9, 4, 5, 12, 13);
        const v8 y1 = __builtin_shufflevector(lo01, lo23, 2, 3, 10, 11, 6, 7, 14, 15);
        const v8 y2 = __builtin_shufflevector(hi01, hi23, 0, 1, 8, 9, 4, 5, 12, 13);
        const v8 y3 = __builtin_shufflevector(hi01, hi23, 2, 3, 10, 11, 6, 7, 14, 15);
        *reinterpret_cast<v8*>(o) = __builtin_shufflevector(y0, y1, 0, 1, 2, 3, 8, 9, 10, 11);
        *reinterpret_cast<v8*>(o + 8) = __builtin_shufflevector(y2, y3, 0, 1, 2, 3, 8, 9, 10, 11);
        *reinterpret_cast<v8*>(o + 16) =
            __builtin_shufflevector(y0, y1, 4, 5, 6, 7, 12, 13, 14, 15);
        *reinterpret_cast<v8*>(o + 24) =
            __builtin_shufflevector(y2, y3, 4, 5, 6, 7, 12, 13, 14, 15);
      });
}

namespace {
typedef float v16 __attribute__((vector_size(64), aligned(4)));
}  // namespace

// Sixteen depth steps, one cache line of each of the four columns, per pass: pairs of columns
// interleaved, then pairs of pairs, four steps to a register.
IXO_AVX512_TARGET("avx512f") void spack_b_4_generic_avx512(const float* src, int64_t ld,
                                                          float* dst, int64_t depth,
                                                          int64_t panels) {
  detail::strided_panels<float, 4, 16>(
      src, ld, dst, depth, panels,
      [](const float* c0, int64_t ld_, float* o) __attribute__((always_inline)) {
        const v16 x0 = *reinterpret_cast<const v16*>(c0);
        const v16 x1 = *reinterpret_cast<const v16*>(c0 + ld_);
        const v16 x2 = *reinterpret_cast<const v16*>(c0 + 2 * ld_);
        const v16 x3 = *reinterpret_cast<const v16*>(c0 + 3 * ld_);
        const v16 lo01 = __builtin_shufflevector(x0, x1, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                 21, 6, 22, 7, 23);
        const v16 hi01 = __builtin_shufflevector(x0, x1, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                                 13, 29, 14, 30, 15, 31);
        const v16 lo23 = __builtin_shufflevector(x2, x3, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                 21, 6, 22, 7, 23);
        const v16 hi23 = __builtin_shufflevector(x2, x3, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                                 13, 29, 14, 30, 15, 31);
        *reinterpret_cast<v16*>(o) = __builtin_shufflevector(
            lo01, lo23, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
        *reinterpret_cast<v16*>(o + 16) = __builtin_shufflevector(
            lo01, lo23, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
        *reinterpret_cast<v16*>(o + 32) = __builtin_shufflevector(
            hi01, hi23, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
        *reinterpret_cast<v16*>(o + 48) = __builtin_shufflevector(
            hi01, hi23, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
      });
}

// Eight depth steps of the eight rows per pass, an 8 x 8 transpose: rows paired, then pairs of
// pairs, then the two halves, one step to a register.
__attribute__((target("avx2"))) void spack_a_trans_8_generic_avx2(const float* src, int64_t ld,
                                                                  float* dst, int64_t depth,
                                                                  int64_t panels) {
  detail::strided_panels<float, 8, 8>(
      src, ld, dst, depth, panels,
      [](const float* r0, int64_t ld_, float* o) __attribute__((always_inline)) {
        v8 x[8];
        for (int r = 0; r < 8; ++r) x[r] = *reinterpret_cast<const v8*>(r0 + r * ld_);
        v8 a[8];  // a[2h]: steps 0-3 of rows 2h, 2h + 1 interleaved; a[2h + 1]: steps 4-7
        for (int h = 0; h < 4; ++h) {
          a[2 * h] = __builtin_shufflevector(x[2 * h], x[2 * h + 1], 0, 8, 1, 9, 2, 10, 3, 11);
          a[2 * h + 1] =
              __builtin_shufflevector(x[2 * h], x[2 * h + 1], 4, 12, 5, 13, 6, 14, 7, 15);
        }
        v8 b[8];  // b[4q + s]: steps 2s, 2s + 1 of rows 4q..4q + 3
        for (int q = 0; q < 2; ++q) {
          for (int s = 0; s < 2; ++s) {
            const v8 lo = a[4 * q + s];
            const v8 hi = a[4 * q + 2 + s];
            b[4 * q + 2 * s] = __builtin_shufflevector(lo, hi, 0, 1, 8, 9, 2, 3, 10, 11);
            b[4 * q + 2 * s + 1] = __builtin_shufflevector(lo, hi, 4, 5, 12, 13, 6, 7, 14, 15);
          }
        }
        for (int s = 0; s < 4; ++s) {
          *reinterpret_cast<v8*>(o + 16 * s) =
              __builtin_shufflevector(b[s], b[4 + s], 0, 1, 2, 3, 8, 9, 10, 11);
          *reinterpret_cast<v8*>(o + 16 * s + 8) =
              __builtin_shufflevector(b[s], b[4 + s], 4, 5, 6, 7, 12, 13, 14, 15);
        }
      });
}

// Sixteen depth steps, one cache line of each of the eight rows, per pass: the same three
// stages on 512-bit registers, two steps to a register.
IXO_AVX512_TARGET("avx512f") void spack_a_trans_8_generic_avx512(const float* src, int64_t ld,
                                                                float* dst, int64_t depth,
                                                                int64_t panels) {
  detail::strided_panels<float, 8, 16>(
      src, ld, dst, depth, panels,
      [](const float* r0, int64_t ld_, float* o) __attribute__((always_inline)) {
        v16 x[8];
        for (int r = 0; r < 8; ++r) x[r] = *reinterpret_cast<const v16*>(r0 + r * ld_);
        v16 a[8];  // a[2h]: steps 0-7 of rows 2h, 2h + 1 interleaved; a[2h + 1]: steps 8-15
        for (int h = 0; h < 4; ++h) {
          a[2 * h] = __builtin_shufflevector(x[2 * h], x[2 * h + 1], 0, 16, 1, 17, 2, 18, 3, 19,
                                             4, 20, 5, 21, 6, 22, 7, 23);
          a[2 * h + 1] = __builtin_shufflevector(x[2 * h], x[2 * h + 1], 8, 24, 9, 25, 10, 26,
                                                 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        }
        v16 b[8];  // b[4q + s]: steps 4s..4s + 3 of rows 4q..4q + 3
        for (int q = 0; q < 2; ++q) {
          for (int s = 0; s < 2; ++s) {
            const v16 lo = a[4 * q + s];
            const v16 hi = a[4 * q + 2 + s];
            b[4 * q + 2 * s] = __builtin_shufflevector(lo, hi, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5,
                                                       20, 21, 6, 7, 22, 23);
            b[4 * q + 2 * s + 1] = __builtin_shufflevector(lo, hi, 8, 9, 24, 25, 10, 11, 26, 27,
                                                           12, 13, 28, 29, 14, 15, 30, 31);
          }
        }
        for (int s = 0; s < 4; ++s) {
          *reinterpret_cast<v16*>(o + 32 * s) = __builtin_shufflevector(
              b[s], b[4 + s], 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
          *reinterpret_cast<v16*>(o + 32 * s + 16) = __builtin_shufflevector(
              b[s], b[4 + s], 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
        }
      });
}

IXO_AVX512_NAMESPACE_END
}  // namespace kernels
}  // namespace ixo

#endif
