#include "TunedKernels.hpp"

#include "aarch64/TunedBodies.hpp"

namespace ixo {
namespace kernels {

using A57s = kernel_aarch64_armv8a_A57<float, float>;
using A57d = kernel_aarch64_armv8a_A57<double, double>;
using A57c = kernel_aarch64_armv8a_A57<cfloat, cfloat>;
using A57z = kernel_aarch64_armv8a_A57<cdouble, cdouble>;
using A53s = kernel_aarch64_armv8a_A53<float, float>;
using A53d = kernel_aarch64_armv8a_A53<double, double>;

void A57s::pack_a(const float* src, int64_t ld, float* dst) const {
  spack_copy_8x8_portable(src, ld, dst);
}
void A57s::pack_a_trans(const float* src, int64_t ld, float* dst) const {
  spack_transpose_8x8_portable(src, ld, dst);
}
void A57s::pack_b_trans(const float* src, int64_t ld, float* dst) const {
  spack_copy_8x8_portable(src, ld, dst);
}
void A57s::pack_b(const float* src, int64_t ld, float* dst) const {
  spack_transpose_8x8_portable(src, ld, dst);
}
void A57s::micro_kernel(const float* alpha, int32_t k, const float* a, const float* b, float* c,
                        int64_t ldc, bool overwrite) const {
  sgemm_8x8_fused(alpha, k, a, b, c, ldc, overwrite);
}
void A57s::micro_kernel_t(int32_t k, const float* a, const float* b, float* c, int64_t ldc,
                          bool overwrite) const {
  sgemm_t_8x8_fused(k, a, b, c, ldc, overwrite);
}
void A57s::axpy(int64_t n, const float* alpha, const float* x, float* y) const {
  saxpy_fused4_portable(n, alpha, x, y);
}
void A57s::scal(int64_t n, const float* alpha, float* x) const { sscal_portable(n, alpha, x); }

void A57d::pack_a(const double* src, int64_t ld, double* dst) const {
  dpack_copy_8x4_portable(src, ld, dst);
}
void A57d::pack_a_trans(const double* src, int64_t ld, double* dst) const {
  dpack_transpose_8x4_portable(src, ld, dst);
}
void A57d::pack_b_trans(const double* src, int64_t ld, double* dst) const {
  dpack_copy_4x8_portable(src, ld, dst);
}
void A57d::pack_b(const double* src, int64_t ld, double* dst) const {
  dpack_transpose_4x8_portable(src, ld, dst);
}
void A57d::micro_kernel(const double* alpha, int32_t k, const double* a, const double* b,
                        double* c, int64_t ldc, bool overwrite) const {
  dgemm_8x4_fused(alpha, k, a, b, c, ldc, overwrite);
}
void A57d::axpy(int64_t n, const double* alpha, const double* x, double* y) const {
  daxpy_fused2_portable(n, alpha, x, y);
}
void A57d::scal(int64_t n, const double* alpha, double* x) const { dscal_portable(n, alpha, x); }

void A57c::micro_kernel(const cfloat* alpha, int32_t k, const cfloat* a, const cfloat* b,
                        cfloat* c, int64_t ldc, bool overwrite) const {
  cgemm_4x4_fused(alpha, k, a, b, c, ldc, overwrite);
}

void A57z::micro_kernel(const cdouble* alpha, int32_t k, const cdouble* a, const cdouble* b,
                        cdouble* c, int64_t ldc, bool overwrite) const {
  zgemm_4x2_fused(alpha, k, a, b, c, ldc, overwrite);
}

void A53s::micro_kernel(const float* alpha, int32_t k, const float* a, const float* b, float* c,
                        int64_t ldc, bool overwrite) const {
  sgemm_24x4_fused(alpha, k, a, b, c, ldc, overwrite);
}

void A53d::micro_kernel(const double* alpha, int32_t k, const double* a, const double* b,
                        double* c, int64_t ldc, bool overwrite) const {
  dgemm_12x4_fused(alpha, k, a, b, c, ldc, overwrite);
}

}  // namespace kernels
}  // namespace ixo
