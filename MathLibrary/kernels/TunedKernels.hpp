// Kernel classes tuned for the A57-class and A53-class cores. Their slots forward to the named
// bodies of aarch64/TunedBodies.hpp, which give the same bits on every platform.
#pragma once

#include <complex>
#include <cstdint>

#include "KernelObject.hpp"

namespace ixo {
namespace kernels {

template <typename T, typename U>
class kernel_aarch64_armv8a_A57;
template <typename T, typename U>
class kernel_aarch64_armv8a_A53;

template <>
class kernel_aarch64_armv8a_A57<float, float> : public kernel_object<float, float> {
 public:
  kernel_aarch64_armv8a_A57(int32_t mc_, int32_t nc_, int32_t kc_)
      : kernel_object(mc_, nc_, kc_, 8, 8, 64, 128) {}
  void pack_a(const float* src, int64_t ld, float* dst) const override;
  void pack_a_trans(const float* src, int64_t ld, float* dst) const override;
  void pack_b_trans(const float* src, int64_t ld, float* dst) const override;
  void pack_b(const float* src, int64_t ld, float* dst) const override;
  void micro_kernel(const float* alpha, int32_t k, const float* a, const float* b, float* c,
                    int64_t ldc, bool overwrite) const override;
  void micro_kernel_t(int32_t k, const float* a, const float* b, float* c, int64_t ldc,
                      bool overwrite) const override;
  void axpy(int64_t n, const float* alpha, const float* x, float* y) const override;
  void scal(int64_t n, const float* alpha, float* x) const override;
};

template <>
class kernel_aarch64_armv8a_A57<double, double> : public kernel_object<double, double> {
 public:
  kernel_aarch64_armv8a_A57(int32_t mc_, int32_t nc_, int32_t kc_)
      : kernel_object(mc_, nc_, kc_, 8, 4, 32, 128) {}
  void pack_a(const double* src, int64_t ld, double* dst) const override;
  void pack_a_trans(const double* src, int64_t ld, double* dst) const override;
  void pack_b_trans(const double* src, int64_t ld, double* dst) const override;
  void pack_b(const double* src, int64_t ld, double* dst) const override;
  void micro_kernel(const double* alpha, int32_t k, const double* a, const double* b, double* c,
                    int64_t ldc, bool overwrite) const override;
  void axpy(int64_t n, const double* alpha, const double* x, double* y) const override;
  void scal(int64_t n, const double* alpha, double* x) const override;
};

template <>
class kernel_aarch64_armv8a_A57<cfloat, cfloat> : public kernel_object<cfloat, cfloat> {
 public:
  kernel_aarch64_armv8a_A57(int32_t mc_, int32_t nc_, int32_t kc_)
      : kernel_object(mc_, nc_, kc_, 4, 4, 16, 128) {}
  void micro_kernel(const cfloat* alpha, int32_t k, const cfloat* a, const cfloat* b, cfloat* c,
                    int64_t ldc, bool overwrite) const override;
};

template <>
class kernel_aarch64_armv8a_A57<cdouble, cdouble> : public kernel_object<cdouble, cdouble> {
 public:
  kernel_aarch64_armv8a_A57(int32_t mc_, int32_t nc_, int32_t kc_)
      : kernel_object(mc_, nc_, kc_, 4, 2, 8, 128) {}
  void micro_kernel(const cdouble* alpha, int32_t k, const cdouble* a, const cdouble* b,
                    cdouble* c, int64_t ldc, bool overwrite) const override;
};

template <>
class kernel_aarch64_armv8a_A53<float, float> : public kernel_object<float, float> {
 public:
  kernel_aarch64_armv8a_A53(int32_t mc_, int32_t nc_, int32_t kc_)
      : kernel_object(mc_, nc_, kc_, 24, 4, 96, 128) {}
  void micro_kernel(const float* alpha, int32_t k, const float* a, const float* b, float* c,
                    int64_t ldc, bool overwrite) const override;
};

template <>
class kernel_aarch64_armv8a_A53<double, double> : public kernel_object<double, double> {
 public:
  kernel_aarch64_armv8a_A53(int32_t mc_, int32_t nc_, int32_t kc_)
      : kernel_object(mc_, nc_, kc_, 12, 4, 48, 128) {}
  void micro_kernel(const double* alpha, int32_t k, const double* a, const double* b, double* c,
                    int64_t ldc, bool overwrite) const override;
};

// The complex A53 classes compute as the generic kernels; their factories set every field.
template <>
class kernel_aarch64_armv8a_A53<cfloat, cfloat> : public kernel_object<cfloat, cfloat> {
 public:
  using kernel_object::kernel_object;
};
template <>
class kernel_aarch64_armv8a_A53<cdouble, cdouble> : public kernel_object<cdouble, cdouble> {
 public:
  using kernel_object::kernel_object;
};

}  // namespace kernels
}  // namespace ixo
