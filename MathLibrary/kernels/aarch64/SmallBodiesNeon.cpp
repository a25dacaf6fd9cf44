// The direct real products with NEON fused multiply-adds: sixteen float or eight double rows
// by six columns in twenty-four accumulators.
#include "MathLibrary/kernels/SmallBodies.hpp"

#if defined(__aarch64__)

#include <arm_neon.h>

#define IXO_TILE_ATTR __attribute__((always_inline))
#include "MathLibrary/kernels/SmallTiles.hpp"

namespace ixo {
namespace kernels {
namespace {

struct f4 {
  using T = float;
  using reg = float32x4_t;
  static constexpr int W = 4;
  IXO_TILE_ATTR static reg load(const float* p) { return vld1q_f32(p); }
  IXO_TILE_ATTR static reg gather(const float* p, int64_t s) {
    const float lanes[4] = {p[0], p[s], p[2 * s], p[3 * s]};
    return vld1q_f32(lanes);
  }
  IXO_TILE_ATTR static reg set1(float x) { return vdupq_n_f32(x); }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) { return vfmaq_f32(c, a, b); }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return vmulq_f32(a, b); }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return vaddq_f32(a, b); }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return vsubq_f32(a, b); }
  IXO_TILE_ATTR static void store(float* p, reg v) { vst1q_f32(p, v); }
};

struct d2 {
  using T = double;
  using reg = float64x2_t;
  static constexpr int W = 2;
  IXO_TILE_ATTR static reg load(const double* p) { return vld1q_f64(p); }
  IXO_TILE_ATTR static reg gather(const double* p, int64_t s) {
    const double lanes[2] = {p[0], p[s]};
    return vld1q_f64(lanes);
  }
  IXO_TILE_ATTR static reg set1(double x) { return vdupq_n_f64(x); }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) { return vfmaq_f64(c, a, b); }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return vmulq_f64(a, b); }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return vaddq_f64(a, b); }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return vsubq_f64(a, b); }
  IXO_TILE_ATTR static void store(double* p, reg v) { vst1q_f64(p, v); }
};

// Twenty-four of the thirty-two registers accumulate; four hold rows of A, one a value of B.
// The half-width step is the full one again: it finds no rows left.
struct float_set {
  using T = float;
  using wide = f4;
  using half = f4;
  using one = tiles::one_lane<float>;
  static constexpr int rows = 4;
  static constexpr int cols = 6;
};
struct double_set {
  using T = double;
  using wide = d2;
  using half = d2;
  using one = tiles::one_lane<double>;
  static constexpr int rows = 4;
  static constexpr int cols = 6;
};

void sgemm_neon(bool a_n, bool b_n, int64_t m, int64_t n, int64_t k, float alpha,
                const float* a, int64_t lda, const float* b, int64_t ldb, float beta, float* c,
                int64_t ldc) {
  tiles::gemm<float_set>(a_n, b_n, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void dgemm_neon(bool a_n, bool b_n, int64_t m, int64_t n, int64_t k, double alpha,
                const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                double* c, int64_t ldc) {
  tiles::gemm<double_set>(a_n, b_n, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

}  // namespace

small_bodies_s small_bodies_neon() { return {sgemm_neon, dgemm_neon}; }

}  // namespace kernels
}  // namespace ixo

#endif
