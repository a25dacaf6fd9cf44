#include "VectorBodiesX86.hpp"

#if defined(__x86_64__)

#include "Avx512Build.hpp"

namespace ixo {
namespace kernels {
IXO_AVX512_NAMESPACE_BEGIN
namespace {

using detail::column_form;

// Eight columns in flight fill the two fused-multiply-add pipes with 128-bit chains; thirty-two
// registers hold twelve.
#define IXO_VECTOR_BODIES(ISA, COLS, NAME)                                                    \
  __attribute__((target(ISA))) void axpy_##NAME(int64_t n, const float* x, float* y,          \
                                                float alpha) {                                \
    detail::axpy_body(n, x, y, alpha);                                                        \
  }                                                                                           \
  __attribute__((target(ISA))) void axpy4_##NAME(int64_t n, const float* const x[4],         \
                                                 const float alpha[4], float* y) {            \
    detail::axpy4_body(n, x, alpha, y);                                                       \
  }                                                                                           \
  __attribute__((target(ISA))) float dot_##NAME(int64_t n, const float* x, const float* y) {  \
    return detail::dot_body(n, x, y);                                                         \
  }                                                                                           \
  __attribute__((target(ISA))) void dot_columns_##NAME(int64_t m, const float* a, int64_t lda, \
                                                       const float* x, int64_t cols,          \
                                                       float* out) {                          \
    detail::columns<column_form::dot, COLS>(m, a, lda, x, cols, out);                         \
  }                                                                                           \
  __attribute__((target(ISA))) void dot4_columns_##NAME(int64_t m, const float* a,            \
                                                        int64_t lda, const float* x,          \
                                                        int64_t cols, float* out) {           \
    detail::columns<column_form::dot4, COLS>(m, a, lda, x, cols, out);                        \
  }                                                                                           \
  __attribute__((target(ISA))) void dot8_columns_##NAME(int64_t m, const float* a,            \
                                                        int64_t lda, const float* x,          \
                                                        int64_t cols, float* out) {           \
    detail::columns<column_form::dot8, COLS / 2>(m, a, lda, x, cols, out);                    \
  }                                                                                           \
  __attribute__((target(ISA))) void gemv_n_fused_##NAME(int64_t rows, int64_t cols,           \
                                                        const float* a, int64_t lda,          \
                                                        const float* x, float alpha,          \
                                                        float* y) {                           \
    detail::gemv_n_fused_body(rows, cols, a, lda, x, alpha, y);                               \
  }

IXO_VECTOR_BODIES("arch=x86-64-v3", 8, avx2)
IXO_VECTOR_BODIES(IXO_AVX512_ISA("arch=x86-64-v4"), 12, avx512)
#undef IXO_VECTOR_BODIES

}  // namespace

vector_bodies_s vector_bodies_avx2() {
  return {axpy_avx2, axpy4_avx2,         dot_avx2,          dot_columns_avx2,
          dot4_columns_avx2, dot8_columns_avx2, gemv_n_fused_avx2};
}
vector_bodies_s vector_bodies_avx512() {
  return {axpy_avx512, axpy4_avx512,         dot_avx512,          dot_columns_avx512,
          dot4_columns_avx512, dot8_columns_avx512, gemv_n_fused_avx512};
}

IXO_AVX512_NAMESPACE_END
}  // namespace kernels
}  // namespace ixo

#endif
