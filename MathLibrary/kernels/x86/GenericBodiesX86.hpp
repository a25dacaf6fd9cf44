// x86 instruction-set bodies of the generic 8 x 4 kernel objects; the same bits as the
// portable bodies. Only the kernel sets call these, after checking the processor.
#pragma once

#include <complex>
#include <cstdint>

namespace ixo {
namespace kernels {

#if defined(__x86_64__)
void sgemm_8x4_generic_avx512(const float* alpha, int32_t k, const float* a, const float* b,
                              int64_t tiles, float* c, int64_t ldc, bool overwrite);
void sgemm_8x4_generic_avx2(const float* alpha, int32_t k, const float* a, const float* b,
                            int64_t tiles, float* c, int64_t ldc, bool overwrite);
// Two adjacent row tiles, the second's A panel 8 k after the first's (row_tile_pairs body).
void sgemm_8x4_generic_pairs_avx2(const float* alpha, int32_t k, const float* a,
                                  const float* b, int64_t tiles, float* c, int64_t ldc,
                                  bool overwrite);
void dgemm_8x4_generic_avx512(const double* alpha, int32_t k, const double* a, const double* b,
                              int64_t tiles, double* c, int64_t ldc, bool overwrite);
void dgemm_8x4_generic_avx2(const double* alpha, int32_t k, const double* a, const double* b,
                            int64_t tiles, double* c, int64_t ldc, bool overwrite);
void cgemm_8x4_generic_avx512(const std::complex<float>* alpha, int32_t k,
                              const std::complex<float>* a, const std::complex<float>* b,
                              int64_t tiles, std::complex<float>* c, int64_t ldc,
                              bool overwrite);
void cgemm_8x4_generic_avx2(const std::complex<float>* alpha, int32_t k,
                            const std::complex<float>* a, const std::complex<float>* b,
                            int64_t tiles, std::complex<float>* c, int64_t ldc, bool overwrite);
void zgemm_8x4_generic_avx512(const std::complex<double>* alpha, int32_t k,
                              const std::complex<double>* a, const std::complex<double>* b,
                              int64_t tiles, std::complex<double>* c, int64_t ldc,
                              bool overwrite);
void zgemm_8x4_generic_avx2(const std::complex<double>* alpha, int32_t k,
                            const std::complex<double>* a, const std::complex<double>* b,
                            int64_t tiles, std::complex<double>* c, int64_t ldc,
                            bool overwrite);
void dpack_b_4_generic_avx2(const double* src, int64_t ld, double* dst, int64_t depth,
                            int64_t panels);
void spack_b_4_generic_avx2(const float* src, int64_t ld, float* dst, int64_t depth,
                            int64_t panels);
void spack_b_4_generic_avx512(const float* src, int64_t ld, float* dst, int64_t depth,
                              int64_t panels);
// Full 8-row panels of an A block stored transposed (pack_a_trans_panels body).
void spack_a_trans_8_generic_avx2(const float* src, int64_t ld, float* dst, int64_t depth,
                                  int64_t panels);
void spack_a_trans_8_generic_avx512(const float* src, int64_t ld, float* dst, int64_t depth,
                                    int64_t panels);
#endif

}  // namespace kernels
}  // namespace ixo
