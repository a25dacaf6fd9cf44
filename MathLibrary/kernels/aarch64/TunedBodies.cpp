#include "TunedBodies.hpp"

#include <cmath>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace ixo {
namespace kernels {
namespace {

template <typename T, int RUN, int COUNT>
inline void copy_runs(const T* src, int64_t ld, T* dst) {
  for (int q = 0; q < COUNT; ++q) {
    for (int r = 0; r < RUN; ++r) dst[q * RUN + r] = src[q * ld + r];
  }
}

template <typename T, int RUN, int COUNT>
inline void transpose_runs(const T* src, int64_t ld, T* dst) {
  for (int q = 0; q < COUNT; ++q) {
    for (int r = 0; r < RUN; ++r) dst[q * RUN + r] = src[q + r * ld];
  }
}

// Sums of a real MR x NR tile, acc[j][r] for A row r and B column j.
template <typename T, int MR, int NR>
inline void fused_sums_portable(int32_t k, const T* a, const T* b, T acc[NR][MR]) {
  for (int j = 0; j < NR; ++j) {
    for (int r = 0; r < MR; ++r) acc[j][r] = T(0);
  }
  for (int64_t p = 0; p < k; ++p) {
    const T* ap = a + p * MR;
    const T* bp = b + p * NR;
    for (int j = 0; j < NR; ++j) {
      for (int r = 0; r < MR; ++r) acc[j][r] = std::fma(ap[r], bp[j], acc[j][r]);
    }
  }
}

// Stores alpha x acc (overwrite) or C + alpha x acc fused.
template <typename T, int MR, int NR>
inline void finish_tile(T alpha, const T acc[NR][MR], T* c, int64_t ldc, bool overwrite) {
  for (int j = 0; j < NR; ++j) {
    T* cj = c + j * ldc;
    if (overwrite) {
      for (int r = 0; r < MR; ++r) cj[r] = alpha * acc[j][r];
    } else {
      for (int r = 0; r < MR; ++r) cj[r] = std::fma(alpha, acc[j][r], cj[r]);
    }
  }
}

template <typename T, int MR, int NR>
inline void fused_tile_portable(const T* alpha, int32_t k, const T* a, const T* b, T* c,
                                int64_t ldc, bool overwrite) {
  T acc[NR][MR];
  fused_sums_portable<T, MR, NR>(k, a, b, acc);
  finish_tile<T, MR, NR>(*alpha, acc, c, ldc, overwrite);
}

// The complex tile from the sums of its real core: element (i, j) has S_rr = acc[2j][2i],
// S_ir = acc[2j][2i + 1], S_ri = acc[2j + 1][2i] and S_ii = acc[2j + 1][2i + 1].
template <typename R, int MR, int NR>
inline void finish_complex_tile(const std::complex<R>* alpha, const R acc[2 * NR][2 * MR],
                                std::complex<R>* c, int64_t ldc, bool overwrite) {
  const R ar = alpha->real();
  const R ai = alpha->imag();
  for (int j = 0; j < NR; ++j) {
    for (int i = 0; i < MR; ++i) {
      const R pr = acc[2 * j][2 * i] - acc[2 * j + 1][2 * i + 1];
      const R pi = acc[2 * j][2 * i + 1] + acc[2 * j + 1][2 * i];
      const R re = ar * pr - ai * pi;
      const R im = ar * pi + ai * pr;
      std::complex<R>& cij = c[i + j * ldc];
      if (overwrite) {
        cij = std::complex<R>(re, im);
      } else {
        cij = std::complex<R>(cij.real() + re, cij.imag() + im);
      }
    }
  }
}

// Column j of c receives row j of the 8 x 8 sums.
inline void finish_transposed_8x8(const float acc[8][8], float* c, int64_t ldc,
                                  bool overwrite) {
  for (int j = 0; j < 8; ++j) {
    float* cj = c + j * ldc;
    for (int r = 0; r < 8; ++r) cj[r] = overwrite ? acc[r][j] : cj[r] + acc[r][j];
  }
}

// Sums is the real core's body of (2 MR) x (2 NR) sums.
template <typename R, int MR, int NR, void (*Sums)(int32_t, const R*, const R*, R (*)[2 * MR])>
inline void complex_tile(const std::complex<R>* alpha, int32_t k, const std::complex<R>* a,
                         const std::complex<R>* b, std::complex<R>* c, int64_t ldc,
                         bool overwrite) {
  R acc[2 * NR][2 * MR];
  Sums(k, reinterpret_cast<const R*>(a), reinterpret_cast<const R*>(b), acc);
  finish_complex_tile<R, MR, NR>(alpha, acc, c, ldc, overwrite);
}

template <typename T>
inline void axpy_split(int64_t n, int64_t fused, T alpha, const T* x, T* y) {
  if (n < 1) return;
  for (int64_t i = 0; i < fused; ++i) y[i] = std::fma(alpha, x[i], y[i]);
  for (int64_t i = fused; i < n; ++i) y[i] = y[i] + alpha * x[i];
}

template <typename T>
inline void scal_vector(int64_t n, T alpha, T* x) {
  if (alpha == T(0)) {
    for (int64_t i = 0; i < n; ++i) x[i] = T(0);
    return;
  }
  for (int64_t i = 0; i < n; ++i) x[i] = alpha * x[i];
}

#if defined(__aarch64__)
template <typename T>
struct simd;
template <>
struct simd<float> {
  using vec = float32x4_t;
  static constexpr int lanes = 4;
  static vec zero() { return vdupq_n_f32(0.0f); }
  static vec load(const float* p) { return vld1q_f32(p); }
  static void store(float* p, vec v) { vst1q_f32(p, v); }
  static vec fma_n(vec acc, vec v, float s) { return vfmaq_n_f32(acc, v, s); }
  static vec mul_n(vec v, float s) { return vmulq_n_f32(v, s); }
};
template <>
struct simd<double> {
  using vec = float64x2_t;
  static constexpr int lanes = 2;
  static vec zero() { return vdupq_n_f64(0.0); }
  static vec load(const double* p) { return vld1q_f64(p); }
  static void store(double* p, vec v) { vst1q_f64(p, v); }
  static vec fma_n(vec acc, vec v, double s) { return vfmaq_n_f64(acc, v, s); }
  static vec mul_n(vec v, double s) { return vmulq_n_f64(v, s); }
};

// The fused steps in vector accumulators, lane by lane as the portable sums.
template <typename T, int MR, int NR>
inline void simd_accumulate(int32_t k, const T* a, const T* b,
                            typename simd<T>::vec acc[NR][MR / simd<T>::lanes]) {
  using S = simd<T>;
  constexpr int L = S::lanes;
  constexpr int G = MR / L;
  static_assert(MR % L == 0, "whole vectors per tile column");
  for (int j = 0; j < NR; ++j) {
    for (int g = 0; g < G; ++g) acc[j][g] = S::zero();
  }
  for (int64_t p = 0; p < k; ++p) {
    typename S::vec av[G];
    for (int g = 0; g < G; ++g) av[g] = S::load(a + p * MR + L * g);
    const T* bp = b + p * NR;
    for (int j = 0; j < NR; ++j) {
      for (int g = 0; g < G; ++g) acc[j][g] = S::fma_n(acc[j][g], av[g], bp[j]);
    }
  }
}

template <typename T, int MR, int NR>
inline void fused_sums_neon(int32_t k, const T* a, const T* b, T out[NR][MR]) {
  using S = simd<T>;
  constexpr int L = S::lanes;
  typename S::vec acc[NR][MR / L];
  simd_accumulate<T, MR, NR>(k, a, b, acc);
  for (int j = 0; j < NR; ++j) {
    for (int g = 0; g < MR / L; ++g) S::store(&out[j][L * g], acc[j][g]);
  }
}

// The fused tile finished in vector registers.
template <typename T, int MR, int NR>
inline void fused_tile_neon(const T* alpha, int32_t k, const T* a, const T* b, T* c,
                            int64_t ldc, bool overwrite) {
  using S = simd<T>;
  constexpr int L = S::lanes;
  constexpr int G = MR / L;
  typename S::vec acc[NR][G];
  simd_accumulate<T, MR, NR>(k, a, b, acc);
  const T al = *alpha;
  for (int j = 0; j < NR; ++j) {
    T* cj = c + j * ldc;
    for (int g = 0; g < G; ++g) {
      S::store(cj + L * g, overwrite ? S::mul_n(acc[j][g], al)
                                     : S::fma_n(S::load(cj + L * g), acc[j][g], al));
    }
  }
}
#endif

}  // namespace

// The tile bodies of one instruction set over its sums and tile templates.
#define IXO_FUSED_TILES(isa)                                                                  \
  void sgemm_8x8_fused_##isa(const float* alpha, int32_t k, const float* a, const float* b,    \
                             float* c, int64_t ldc, bool overwrite) {                           \
    fused_tile_##isa<float, 8, 8>(alpha, k, a, b, c, ldc, overwrite);                          \
  }                                                                                            \
  void dgemm_8x4_fused_##isa(const double* alpha, int32_t k, const double* a, const double* b, \
                             double* c, int64_t ldc, bool overwrite) {                          \
    fused_tile_##isa<double, 8, 4>(alpha, k, a, b, c, ldc, overwrite);                         \
  }                                                                                            \
  void sgemm_24x4_fused_##isa(const float* alpha, int32_t k, const float* a, const float* b,   \
                              float* c, int64_t ldc, bool overwrite) {                          \
    fused_tile_##isa<float, 24, 4>(alpha, k, a, b, c, ldc, overwrite);                         \
  }                                                                                            \
  void dgemm_12x4_fused_##isa(const double* alpha, int32_t k, const double* a,                 \
                              const double* b, double* c, int64_t ldc, bool overwrite) {        \
    fused_tile_##isa<double, 12, 4>(alpha, k, a, b, c, ldc, overwrite);                        \
  }                                                                                            \
  void cgemm_4x4_fused_##isa(const std::complex<float>* alpha, int32_t k,                      \
                             const std::complex<float>* a, const std::complex<float>* b,       \
                             std::complex<float>* c, int64_t ldc, bool overwrite) {            \
    complex_tile<float, 4, 4, fused_sums_##isa<float, 8, 8>>(alpha, k, a, b, c, ldc,           \
                                                            overwrite);                        \
  }                                                                                            \
  void zgemm_4x2_fused_##isa(const std::complex<double>* alpha, int32_t k,                     \
                             const std::complex<double>* a, const std::complex<double>* b,     \
                             std::complex<double>* c, int64_t ldc, bool overwrite) {           \
    complex_tile<double, 4, 2, fused_sums_##isa<double, 8, 4>>(alpha, k, a, b, c, ldc,         \
                                                              overwrite);                      \
  }                                                                                            \
  void sgemm_t_8x8_fused_##isa(int32_t k, const float* a, const float* b, float* c,            \
                               int64_t ldc, bool overwrite) {                                  \
    float acc[8][8];                                                                           \
    fused_sums_##isa<float, 8, 8>(k, a, b, acc);                                               \
    finish_transposed_8x8(acc, c, ldc, overwrite);                                             \
  }
IXO_FUSED_TILES(portable)
#if defined(__aarch64__)
IXO_FUSED_TILES(neon)
#endif
#undef IXO_FUSED_TILES

void spack_copy_8x8_portable(const float* src, int64_t ld, float* dst) {
  copy_runs<float, 8, 8>(src, ld, dst);
}
void spack_transpose_8x8_portable(const float* src, int64_t ld, float* dst) {
  transpose_runs<float, 8, 8>(src, ld, dst);
}
void dpack_copy_8x4_portable(const double* src, int64_t ld, double* dst) {
  copy_runs<double, 8, 4>(src, ld, dst);
}
void dpack_transpose_8x4_portable(const double* src, int64_t ld, double* dst) {
  transpose_runs<double, 8, 4>(src, ld, dst);
}
void dpack_copy_4x8_portable(const double* src, int64_t ld, double* dst) {
  copy_runs<double, 4, 8>(src, ld, dst);
}
void dpack_transpose_4x8_portable(const double* src, int64_t ld, double* dst) {
  transpose_runs<double, 4, 8>(src, ld, dst);
}

void saxpy_fused4_portable(int64_t n, const float* alpha, const float* x, float* y) {
  axpy_split<float>(n, n < 1 ? 0 : n / 4 * 4, *alpha, x, y);
}
void daxpy_fused2_portable(int64_t n, const double* alpha, const double* x, double* y) {
  axpy_split<double>(n, n < 1 ? 0 : n / 2 * 2, *alpha, x, y);
}
void sscal_portable(int64_t n, const float* alpha, float* x) { scal_vector<float>(n, *alpha, x); }
void dscal_portable(int64_t n, const double* alpha, double* x) {
  scal_vector<double>(n, *alpha, x);
}

}  // namespace kernels
}  // namespace ixo
