// Vector bodies of the generic 8 x 4 kernel objects. Each gives exactly the bits of the generic
// slot it replaces; the kernel sets pick one per instruction set when they build an object.
#pragma once

#include <complex>
#include <cstdint>

#include "KernelObject.hpp"

namespace ixo {
namespace kernels {

// Full 8 x 4 tiles of one row tile, `tiles` adjacent column tiles (row_tiles body).
void sgemm_8x4_generic_portable(const float* alpha, int32_t k, const float* a, const float* b,
                                int64_t tiles, float* c, int64_t ldc, bool overwrite);
void dgemm_8x4_generic_portable(const double* alpha, int32_t k, const double* a,
                                const double* b, int64_t tiles, double* c, int64_t ldc,
                                bool overwrite);
void cgemm_8x4_generic_portable(const cfloat* alpha, int32_t k, const cfloat* a,
                                const cfloat* b, int64_t tiles, cfloat* c, int64_t ldc,
                                bool overwrite);
void zgemm_8x4_generic_portable(const cdouble* alpha, int32_t k, const cdouble* a,
                                const cdouble* b, int64_t tiles, cdouble* c, int64_t ldc,
                                bool overwrite);

// Full 8-row panels of an A block stored not transposed (pack_a_panels body).
void spack_a_8_generic_portable(const float* src, int64_t ld, float* dst, int64_t depth,
                                int64_t panels);
void dpack_a_8_generic_portable(const double* src, int64_t ld, double* dst, int64_t depth,
                                int64_t panels);

// Full 4-column panels of a B block stored not transposed (pack_b_panels body).
void spack_b_4_generic_portable(const float* src, int64_t ld, float* dst, int64_t depth,
                                int64_t panels);
void dpack_b_4_generic_portable(const double* src, int64_t ld, double* dst, int64_t depth,
                                int64_t panels);

namespace detail {

template <typename T>
struct lanes8 {
  typedef T type __attribute__((vector_size(8 * sizeof(T)), aligned(sizeof(T))));
};

// W adjacent tiles: c[r + j ldc] = c + (alpha a_r) b_j for every depth step in order, the
// products and the sum each rounded.
template <typename T, int W>
__attribute__((always_inline)) inline void tiles_pass(T alpha, int64_t k, const T* a,
                                                      const T* b, T* c, int64_t ldc,
                                                      bool overwrite) {
  typedef typename lanes8<T>::type v8;
  v8 acc[W][4];
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) {
      if (overwrite) {
        acc[w][j] = v8{};
      } else {
        acc[w][j] = *reinterpret_cast<const v8*>(c + (4 * w + j) * ldc);
      }
    }
  }
  const int64_t panel = 4 * k;
  for (int64_t p = 0; p < k; ++p) {
    const v8 av = *reinterpret_cast<const v8*>(a + 8 * p);
    const v8 aa = alpha * av;
    for (int w = 0; w < W; ++w) {
      const T* bp = b + w * panel + 4 * p;
      for (int j = 0; j < 4; ++j) acc[w][j] = acc[w][j] + aa * bp[j];
    }
  }
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) *reinterpret_cast<v8*>(c + (4 * w + j) * ldc) = acc[w][j];
  }
}

// One row tile: passes of WMAX tiles, then pairs, then single tiles.
template <typename T, int WMAX>
__attribute__((always_inline)) inline void row_tiles(T alpha, int32_t k, const T* a, const T* b,
                                                     int64_t tiles, T* c, int64_t ldc,
                                                     bool overwrite) {
  const int64_t K = k;
  int64_t t = 0;
  for (; t + WMAX <= tiles; t += WMAX) {
    tiles_pass<T, WMAX>(alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
  }
  if (WMAX > 2) {
    for (; t + 2 <= tiles; t += 2) {
      tiles_pass<T, 2>(alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
    }
  }
  for (; t < tiles; ++t) {
    tiles_pass<T, 1>(alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite);
  }
}

// Full panels of W lines ld apart, each line contiguous along the depth:
// out[W (f depth + t) + e] = src[(W f + e) ld + t]. pass(first, ld, out) packs STEPS depth steps
// of the W lines from `first` on; the last steps go one at a time.
template <typename T, int W, int STEPS, typename Pass>
__attribute__((always_inline)) inline void strided_panels(const T* src, int64_t ld, T* dst,
                                                          int64_t depth, int64_t panels,
                                                          Pass pass) {
  const int64_t passes = depth / STEPS * STEPS;
  for (int64_t f = 0; f < panels; ++f) {
    const T* first = src + W * f * ld;
    T* out = dst + W * f * depth;
    for (int64_t t = 0; t < passes; t += STEPS) pass(first + t, ld, out + W * t);
    for (int64_t t = passes; t < depth; ++t) {
      for (int e = 0; e < W; ++e) out[W * t + e] = first[t + e * ld];
    }
  }
}

template <typename T>
struct lanes4;
template <>
struct lanes4<float> {
  typedef float type __attribute__((vector_size(16), aligned(4), may_alias));
};
template <>
struct lanes4<double> {
  typedef double type __attribute__((vector_size(32), aligned(8), may_alias));
};

// Four depth steps of four columns per pass (a 4 x 4 transpose).
template <typename T>
__attribute__((always_inline)) inline void pack_b_4(const T* src, int64_t ld, T* dst,
                                                    int64_t depth, int64_t panels) {
  typedef typename lanes4<T>::type v4;
  strided_panels<T, 4, 4>(
      src, ld, dst, depth, panels,
      [](const T* c0, int64_t ld_, T* out) __attribute__((always_inline)) {
        const v4 x0 = *reinterpret_cast<const v4*>(c0);
        const v4 x1 = *reinterpret_cast<const v4*>(c0 + ld_);
        const v4 x2 = *reinterpret_cast<const v4*>(c0 + 2 * ld_);
        const v4 x3 = *reinterpret_cast<const v4*>(c0 + 3 * ld_);
        const v4 lo01 = __builtin_shufflevector(x0, x1, 0, 4, 1, 5);
        const v4 hi01 = __builtin_shufflevector(x0, x1, 2, 6, 3, 7);
        const v4 lo23 = __builtin_shufflevector(x2, x3, 0, 4, 1, 5);
        const v4 hi23 = __builtin_shufflevector(x2, x3, 2, 6, 3, 7);
        *reinterpret_cast<v4*>(out) = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
        *reinterpret_cast<v4*>(out + 4) = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
        *reinterpret_cast<v4*>(out + 8) = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
        *reinterpret_cast<v4*>(out + 12) = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
      });
}

// Complex tiles: the plain product formula on interleaved (real, imaginary) lanes, ROWS rows
// of the 8-row tile at a time over the whole depth, ROWS chosen so that one column of a pass
// fills one vector register. The standard complex product differs from the plain formula only
// where both parts come out NaN, and then the result stays NaN, so a pass whose results hold a
// NaN is recomputed element by element with the standard product.
// swap exchanges the two parts of every complex element (by reference: no vector crosses a
// call at the baseline instruction set).
template <typename R, int ROWS>
struct clanes;
template <>
struct clanes<float, 2> {
  typedef float type __attribute__((vector_size(16), aligned(4), may_alias));
  __attribute__((always_inline)) static void swap(const type& x, type& out) {
    out = __builtin_shufflevector(x, x, 1, 0, 3, 2);
  }
};
template <>
struct clanes<float, 4> {
  typedef float type __attribute__((vector_size(32), aligned(4), may_alias));
  __attribute__((always_inline)) static void swap(const type& x, type& out) {
    out = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
  }
};
template <>
struct clanes<float, 8> {
  typedef float type __attribute__((vector_size(64), aligned(4), may_alias));
  __attribute__((always_inline)) static void swap(const type& x, type& out) {
    out = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  }
};
template <>
struct clanes<double, 1> {
  typedef double type __attribute__((vector_size(16), aligned(8), may_alias));
  __attribute__((always_inline)) static void swap(const type& x, type& out) {
    out = __builtin_shufflevector(x, x, 1, 0);
  }
};
template <>
struct clanes<double, 2> {
  typedef double type __attribute__((vector_size(32), aligned(8), may_alias));
  __attribute__((always_inline)) static void swap(const type& x, type& out) {
    out = __builtin_shufflevector(x, x, 1, 0, 3, 2);
  }
};
template <>
struct clanes<double, 4> {
  typedef double type __attribute__((vector_size(64), aligned(8), may_alias));
  __attribute__((always_inline)) static void swap(const type& x, type& out) {
    out = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
  }
};

// The generic micro-kernel's computation for rows [row0, row0 + rows) of W adjacent tiles.
// Compiled once for the baseline instruction set, like the slot it stands for (instances for W
// of 1, 2 and 4).
template <typename R, int W>
void ctiles_exact(std::complex<R> alpha, int64_t k, const std::complex<R>* a,
                  const std::complex<R>* b, std::complex<R>* c, int64_t ldc, bool overwrite,
                  int row0, int rows);

template <typename R, int ROWS, int W>
__attribute__((always_inline)) inline void ctiles_pass(std::complex<R> alpha, int64_t k,
                                                       const std::complex<R>* a,
                                                       const std::complex<R>* b,
                                                       std::complex<R>* c, int64_t ldc,
                                                       bool overwrite, int row0) {
  typedef typename clanes<R, ROWS>::type v;
  v sign;
  for (int l = 0; l < 2 * ROWS; ++l) sign[l] = l % 2 == 0 ? R(-1) : R(1);
  v acc[W][4];
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) {
      if (overwrite) {
        acc[w][j] = v{};
      } else {
        acc[w][j] = *reinterpret_cast<const v*>(c + row0 + (4 * w + j) * ldc);
      }
    }
  }
  const R ar = alpha.real(), ai = alpha.imag();
  const int64_t panel = 4 * k;
  for (int64_t p = 0; p < k; ++p) {
    const v av = *reinterpret_cast<const v*>(a + 8 * p + row0);
    // t = alpha a: (ar a_re - ai a_im, ar a_im + ai a_re).
    v swapped;
    clanes<R, ROWS>::swap(av, swapped);
    const v t = ar * av + ai * (swapped * sign);
    clanes<R, ROWS>::swap(t, swapped);
    const v ts = swapped * sign;
    for (int w = 0; w < W; ++w) {
      const R* bp = reinterpret_cast<const R*>(b + w * panel + 4 * p);
      for (int j = 0; j < 4; ++j) acc[w][j] = acc[w][j] + (bp[2 * j] * t + bp[2 * j + 1] * ts);
    }
  }
  bool nan = false;
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) {
      for (int l = 0; l < 2 * ROWS; ++l) nan |= acc[w][j][l] != acc[w][j][l];
    }
  }
  if (nan) {
    ctiles_exact<R, W>(alpha, k, a, b, c, ldc, overwrite, row0, ROWS);
    return;
  }
  for (int w = 0; w < W; ++w) {
    for (int j = 0; j < 4; ++j) *reinterpret_cast<v*>(c + row0 + (4 * w + j) * ldc) = acc[w][j];
  }
}

template <typename R, int ROWS, int WMAX>
__attribute__((always_inline)) inline void crow_tiles(std::complex<R> alpha, int32_t k,
                                                      const std::complex<R>* a,
                                                      const std::complex<R>* b, int64_t tiles,
                                                      std::complex<R>* c, int64_t ldc,
                                                      bool overwrite) {
  const int64_t K = k;
  int64_t t = 0;
  for (; t + WMAX <= tiles; t += WMAX) {
    for (int h = 0; h < 8; h += ROWS) {
      ctiles_pass<R, ROWS, WMAX>(alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite, h);
    }
  }
  if (WMAX > 2) {
    for (; t + 2 <= tiles; t += 2) {
      for (int h = 0; h < 8; h += ROWS) {
        ctiles_pass<R, ROWS, 2>(alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite, h);
      }
    }
  }
  for (; t < tiles; ++t) {
    for (int h = 0; h < 8; h += ROWS) {
      ctiles_pass<R, ROWS, 1>(alpha, K, a, b + t * 4 * K, c + t * 4 * ldc, ldc, overwrite, h);
    }
  }
}

}  // namespace detail
}  // namespace kernels
}  // namespace ixo
