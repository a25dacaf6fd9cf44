// Bodies of the direct real products. The portable bodies are the scalar definitions; the
// x86 and NEON bodies give the same bits with hardware fused multiply-adds, several rows of C
// to a register.
#pragma once

#include <cstdint>

namespace ixo {
namespace kernels {

// C = alpha op(A) op(B) + beta C for m and n above 0 and alpha not 0; a_n and b_n say that op
// is no transpose.
template <typename T>
using small_gemm_body = void (*)(bool a_n, bool b_n, int64_t m, int64_t n, int64_t k, T alpha,
                                 const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c,
                                 int64_t ldc);

struct small_bodies_s {
  small_gemm_body<float> sgemm;
  small_gemm_body<double> dgemm;
};

// The bodies for this processor.
const small_bodies_s& small_bodies();
// Every level this processor runs, portable first; returns how many (at most 2).
int small_body_levels(small_bodies_s out[2]);

const small_bodies_s& portable_small_bodies();

#if defined(__x86_64__)
small_bodies_s small_bodies_avx2();
#endif
#if defined(__aarch64__)
small_bodies_s small_bodies_neon();
#endif

}  // namespace kernels
}  // namespace ixo
