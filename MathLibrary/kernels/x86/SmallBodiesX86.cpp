// The direct real products with AVX2 fused multiply-adds: sixteen float or eight double rows
// by six columns in twelve accumulators.
#include "MathLibrary/kernels/SmallBodies.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#define IXO_TILE_ATTR __attribute__((target("arch=x86-64-v3"), always_inline))
#include "MathLibrary/kernels/SmallTiles.hpp"

namespace ixo {
namespace kernels {
namespace {

struct f8 {
  using T = float;
  using reg = __m256;
  static constexpr int W = 8;
  IXO_TILE_ATTR static reg load(const float* p) { return _mm256_loadu_ps(p); }
  IXO_TILE_ATTR static reg gather(const float* p, int64_t s) {
    return _mm256_setr_ps(p[0], p[s], p[2 * s], p[3 * s], p[4 * s], p[5 * s], p[6 * s],
                          p[7 * s]);
  }
  IXO_TILE_ATTR static reg set1(float x) { return _mm256_set1_ps(x); }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) { return _mm256_fmadd_ps(a, b, c); }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return _mm256_mul_ps(a, b); }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return _mm256_add_ps(a, b); }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return _mm256_sub_ps(a, b); }
  IXO_TILE_ATTR static void store(float* p, reg v) { _mm256_storeu_ps(p, v); }
};

struct f4 {
  using T = float;
  using reg = __m128;
  static constexpr int W = 4;
  IXO_TILE_ATTR static reg load(const float* p) { return _mm_loadu_ps(p); }
  IXO_TILE_ATTR static reg gather(const float* p, int64_t s) {
    return _mm_setr_ps(p[0], p[s], p[2 * s], p[3 * s]);
  }
  IXO_TILE_ATTR static reg set1(float x) { return _mm_set1_ps(x); }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) { return _mm_fmadd_ps(a, b, c); }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return _mm_mul_ps(a, b); }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return _mm_add_ps(a, b); }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return _mm_sub_ps(a, b); }
  IXO_TILE_ATTR static void store(float* p, reg v) { _mm_storeu_ps(p, v); }
};

struct d4 {
  using T = double;
  using reg = __m256d;
  static constexpr int W = 4;
  IXO_TILE_ATTR static reg load(const double* p) { return _mm256_loadu_pd(p); }
  IXO_TILE_ATTR static reg gather(const double* p, int64_t s) {
    return _mm256_setr_pd(p[0], p[s], p[2 * s], p[3 * s]);
  }
  IXO_TILE_ATTR static reg set1(double x) { return _mm256_set1_pd(x); }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) { return _mm256_fmadd_pd(a, b, c); }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
  IXO_TILE_ATTR static void store(double* p, reg v) { _mm256_storeu_pd(p, v); }
};

struct d2 {
  using T = double;
  using reg = __m128d;
  static constexpr int W = 2;
  IXO_TILE_ATTR static reg load(const double* p) { return _mm_loadu_pd(p); }
  IXO_TILE_ATTR static reg gather(const double* p, int64_t s) { return _mm_setr_pd(p[0], p[s]); }
  IXO_TILE_ATTR static reg set1(double x) { return _mm_set1_pd(x); }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) { return _mm_fmadd_pd(a, b, c); }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return _mm_mul_pd(a, b); }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return _mm_add_pd(a, b); }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return _mm_sub_pd(a, b); }
  IXO_TILE_ATTR static void store(double* p, reg v) { _mm_storeu_pd(p, v); }
};

// Twelve of the sixteen registers accumulate; two hold rows of A and one a value of B.
struct float_set {
  using T = float;
  using wide = f8;
  using half = f4;
  using one = tiles::one_lane<float>;
  static constexpr int rows = 2;
  static constexpr int cols = 6;
};
struct double_set {
  using T = double;
  using wide = d4;
  using half = d2;
  using one = tiles::one_lane<double>;
  static constexpr int rows = 2;
  static constexpr int cols = 6;
};

__attribute__((target("arch=x86-64-v3"))) void sgemm_avx2(bool a_n, bool b_n, int64_t m,
                                                          int64_t n, int64_t k, float alpha,
                                                          const float* a, int64_t lda,
                                                          const float* b, int64_t ldb,
                                                          float beta, float* c, int64_t ldc) {
  tiles::gemm<float_set>(a_n, b_n, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

__attribute__((target("arch=x86-64-v3"))) void dgemm_avx2(bool a_n, bool b_n, int64_t m,
                                                          int64_t n, int64_t k, double alpha,
                                                          const double* a, int64_t lda,
                                                          const double* b, int64_t ldb,
                                                          double beta, double* c, int64_t ldc) {
  tiles::gemm<double_set>(a_n, b_n, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

}  // namespace

small_bodies_s small_bodies_avx2() { return {sgemm_avx2, dgemm_avx2}; }

}  // namespace kernels
}  // namespace ixo

#endif
