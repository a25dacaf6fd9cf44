// Bodies of the kernel classes tuned for the A57-class and A53-class cores, named by type, tile
// and instruction set. A fused tile starts its sums at zero and takes one fused multiply-add
// per depth step in depth order, so the NEON and the portable body of a tile give the same
// bits; the NEON bodies exist on AArch64 only.
#pragma once

#include <complex>
#include <cstdint>

namespace ixo {
namespace kernels {

// Real MR x NR tiles: C = alpha x sum (C not read) or C + alpha x sum, fused.
void sgemm_8x8_fused_portable(const float* alpha, int32_t k, const float* a, const float* b,
                              float* c, int64_t ldc, bool overwrite);
void dgemm_8x4_fused_portable(const double* alpha, int32_t k, const double* a, const double* b,
                              double* c, int64_t ldc, bool overwrite);
void sgemm_24x4_fused_portable(const float* alpha, int32_t k, const float* a, const float* b,
                               float* c, int64_t ldc, bool overwrite);
void dgemm_12x4_fused_portable(const double* alpha, int32_t k, const double* a,
                               const double* b, double* c, int64_t ldc, bool overwrite);
// Complex tiles over the real core of twice their size: four fused real sums per element,
// combined, then alpha and C applied with the plain complex formulas.
void cgemm_4x4_fused_portable(const std::complex<float>* alpha, int32_t k,
                              const std::complex<float>* a, const std::complex<float>* b,
                              std::complex<float>* c, int64_t ldc, bool overwrite);
void zgemm_4x2_fused_portable(const std::complex<double>* alpha, int32_t k,
                              const std::complex<double>* a, const std::complex<double>* b,
                              std::complex<double>* c, int64_t ldc, bool overwrite);
// The 8 x 8 tile transposed, no alpha: column j of C receives row j of the sums, stored or
// added unfused.
void sgemm_t_8x8_fused_portable(int32_t k, const float* a, const float* b, float* c,
                                int64_t ldc, bool overwrite);

#if defined(__aarch64__)
void sgemm_8x8_fused_neon(const float* alpha, int32_t k, const float* a, const float* b,
                          float* c, int64_t ldc, bool overwrite);
void dgemm_8x4_fused_neon(const double* alpha, int32_t k, const double* a, const double* b,
                          double* c, int64_t ldc, bool overwrite);
void sgemm_24x4_fused_neon(const float* alpha, int32_t k, const float* a, const float* b,
                           float* c, int64_t ldc, bool overwrite);
void dgemm_12x4_fused_neon(const double* alpha, int32_t k, const double* a, const double* b,
                           double* c, int64_t ldc, bool overwrite);
void cgemm_4x4_fused_neon(const std::complex<float>* alpha, int32_t k,
                          const std::complex<float>* a, const std::complex<float>* b,
                          std::complex<float>* c, int64_t ldc, bool overwrite);
void zgemm_4x2_fused_neon(const std::complex<double>* alpha, int32_t k,
                          const std::complex<double>* a, const std::complex<double>* b,
                          std::complex<double>* c, int64_t ldc, bool overwrite);
void sgemm_t_8x8_fused_neon(int32_t k, const float* a, const float* b, float* c, int64_t ldc,
                            bool overwrite);
#endif

// One pack chunk of COUNT runs of RUN values (named RUNxCOUNT): copy takes run q from
// src + q ld, dst[q RUN + r] = src[q ld + r]; transpose gathers dst[q RUN + r] = src[q + r ld].
void spack_copy_8x8_portable(const float* src, int64_t ld, float* dst);
void spack_transpose_8x8_portable(const float* src, int64_t ld, float* dst);
void dpack_copy_8x4_portable(const double* src, int64_t ld, double* dst);
void dpack_transpose_8x4_portable(const double* src, int64_t ld, double* dst);
void dpack_copy_4x8_portable(const double* src, int64_t ld, double* dst);
void dpack_transpose_4x8_portable(const double* src, int64_t ld, double* dst);

// y += alpha x, fused over the leading multiple of 4 (float) or 2 (double) elements, product
// then sum for the rest; nothing when n < 1.
void saxpy_fused4_portable(int64_t n, const float* alpha, const float* x, float* y);
void daxpy_fused2_portable(int64_t n, const double* alpha, const double* x, double* y);
// x *= alpha; alpha zero writes zeros without reading x.
void sscal_portable(int64_t n, const float* alpha, float* x);
void dscal_portable(int64_t n, const double* alpha, double* x);

// The tile bodies the tuned classes run on this platform.
#if defined(__aarch64__)
#define IXO_TUNED_TILE(name) name##_neon
#else
#define IXO_TUNED_TILE(name) name##_portable
#endif
constexpr auto sgemm_8x8_fused = IXO_TUNED_TILE(sgemm_8x8_fused);
constexpr auto dgemm_8x4_fused = IXO_TUNED_TILE(dgemm_8x4_fused);
constexpr auto sgemm_24x4_fused = IXO_TUNED_TILE(sgemm_24x4_fused);
constexpr auto dgemm_12x4_fused = IXO_TUNED_TILE(dgemm_12x4_fused);
constexpr auto cgemm_4x4_fused = IXO_TUNED_TILE(cgemm_4x4_fused);
constexpr auto zgemm_4x2_fused = IXO_TUNED_TILE(zgemm_4x2_fused);
constexpr auto sgemm_t_8x8_fused = IXO_TUNED_TILE(sgemm_t_8x8_fused);
#undef IXO_TUNED_TILE

}  // namespace kernels
}  // namespace ixo
