#include "SmallKernels.hpp"

#include <cmath>

#include "MathLibrary/blas/Conventions.hpp"
#include "SmallBodies.hpp"
#include "VectorBodies.hpp"

namespace ixo {
namespace {

// Rows of C computed together per column; the tile order of a 4 x 4 register kernel only
// decides where each element's sum is fused, which the odd-row rule below captures.
constexpr int64_t kRowChunk = 64;

// The scalar body: every element's sum runs over p in order with fused steps, except the last
// row when m is odd (the 1-row tile), whose products are rounded first.
template <typename T>
void small_gemm_portable(bool a_n, bool b_n, int64_t m, int64_t n, int64_t k, T alpha,
                         const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c,
                         int64_t ldc) {
  const int64_t single_row = (m % 2 == 1) ? m - 1 : -1;
  const int64_t step_a = a_n ? 1 : lda;  // between rows of op(A)
  const int64_t depth_a = a_n ? lda : 1;  // between depth steps of op(A)
  T acc[kRowChunk];
  for (int64_t j = 0; j < n; ++j) {
    T* cj = c + j * ldc;
    for (int64_t i0 = 0; i0 < m; i0 += kRowChunk) {
      const int64_t rows = m - i0 < kRowChunk ? m - i0 : kRowChunk;
      for (int64_t r = 0; r < rows; ++r) acc[r] = T(0);
      for (int64_t p = 0; p < k; ++p) {
        const T bv = b_n ? b[p + j * ldb] : b[j + p * ldb];
        const T* ap = a + i0 * step_a + p * depth_a;
        if (a_n) {
          for (int64_t r = 0; r < rows; ++r) acc[r] = std::fma(ap[r], bv, acc[r]);
        } else {
          for (int64_t r = 0; r < rows; ++r) acc[r] = std::fma(ap[r * step_a], bv, acc[r]);
        }
      }
      // The single row's products are rounded before they are added.
      if (single_row >= i0 && single_row < i0 + rows) {
        const int64_t r = single_row - i0;
        T s = T(0);
        for (int64_t p = 0; p < k; ++p) {
          const T bv = b_n ? b[p + j * ldb] : b[j + p * ldb];
          s = s + a[single_row * step_a + p * depth_a] * bv;
        }
        acc[r] = s;
      }
      for (int64_t r = 0; r < rows; ++r) {
        T v = alpha == T(1) ? acc[r] : acc[r] * alpha;
        T& cv = cj[i0 + r];
        if (beta == T(0)) {
          cv = v;
        } else {
          const T old = (beta == T(1) || beta == T(-1)) ? cv : cv * beta;
          cv = beta == T(-1) ? v - old : v + old;
        }
      }
    }
  }
}

constexpr kernels::small_bodies_s kPortableSmall{small_gemm_portable<float>,
                                                 small_gemm_portable<double>};

// C = alpha op(A) op(B) + beta C: the quick returns and alpha 0 here, the rest in the body.
template <typename T>
int small_gemm(kernels::small_gemm_body<T> body, char transa, char transb, int64_t m, int64_t n,
               int64_t k, T alpha, const T* a, int64_t lda, const T* b, int64_t ldb, T beta,
               T* c, int64_t ldc) {
  if (m <= 0 || n <= 0) return 0;
  if ((alpha == T(0) || k <= 0) && beta == T(1)) return 0;
  if (alpha == T(0)) {
    for (int64_t j = 0; j < n; ++j) {
      T* cj = c + j * ldc;
      if (beta == T(0)) {
        for (int64_t i = 0; i < m; ++i) cj[i] = T(0);
      } else {
        for (int64_t i = 0; i < m; ++i) cj[i] = cj[i] * beta;
      }
    }
    return 0;
  }
  body(option_is(transa, 'n'), option_is(transb, 'n'), m, n, k, alpha, a, lda, b, ldb, beta, c,
       ldc);
  return 0;
}

}  // namespace

namespace kernels {

const small_bodies_s& portable_small_bodies() { return kPortableSmall; }

int small_body_levels(small_bodies_s out[2]) {
  int n = 0;
  out[n++] = kPortableSmall;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    out[n++] = small_bodies_avx2();
  }
#elif defined(__aarch64__)
  out[n++] = small_bodies_neon();
#endif
  return n;
}

const small_bodies_s& small_bodies() {
  static const small_bodies_s chosen = [] {
    small_bodies_s levels[2];
    return levels[small_body_levels(levels) - 1];
  }();
  return chosen;
}

}  // namespace kernels

int small_sgemm(char transa, char transb, int64_t m, int64_t n, int64_t k, float alpha,
                const float* a, int64_t lda, const float* b, int64_t ldb, float beta, float* c,
                int64_t ldc) {
  return small_gemm<float>(kernels::small_bodies().sgemm, transa, transb, m, n, k, alpha, a,
                           lda, b, ldb, beta, c, ldc);
}

int small_dgemm(char transa, char transb, int64_t m, int64_t n, int64_t k, double alpha,
                const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                double* c, int64_t ldc) {
  return small_gemm<double>(kernels::small_bodies().dgemm, transa, transb, m, n, k, alpha, a,
                            lda, b, ldb, beta, c, ldc);
}

namespace {

template <typename T>
int small_complex_gemm(char transa, char transb, int64_t m, int64_t n, int64_t k, T alpha,
                       const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c,
                       int64_t ldc) {
  if (m <= 0 || n <= 0) return 0;
  if (is_one(beta) && (is_zero(alpha) || k <= 0)) return 0;
  const bool beta_zero = is_zero(beta);
  const bool beta_one = is_one(beta);
  auto scale_column = [&](T* cj) {
    if (beta_zero) {
      for (int64_t i = 0; i < m; ++i) cj[i] = T(0);
    } else if (!beta_one) {
      for (int64_t i = 0; i < m; ++i) cj[i] = beta * cj[i];
    }
  };
  if (is_zero(alpha)) {
    for (int64_t j = 0; j < n; ++j) {
      T* cj = c + j * ldc;
      if (beta_zero) {
        for (int64_t i = 0; i < m; ++i) cj[i] = T(0);
      } else {
        for (int64_t i = 0; i < m; ++i) cj[i] = beta * cj[i];
      }
    }
    return 0;
  }
  const bool a_n = option_is(transa, 'n');
  const bool b_n = option_is(transb, 'n');
  const bool a_c = option_is(transa, 'c');
  const bool b_c = option_is(transb, 'c');
  for (int64_t j = 0; j < n; ++j) {
    T* cj = c + j * ldc;
    if (a_n) {
      // Column updates: depth, then rows.
      scale_column(cj);
      for (int64_t l = 0; l < k; ++l) {
        const T bv = b_n ? b[l + j * ldb] : b[j + l * ldb];
        if (is_zero(bv)) continue;
        const T t = alpha * (b_n ? bv : conj_if(b_c, bv));
        const T* al = a + l * lda;
        for (int64_t i = 0; i < m; ++i) cj[i] = t * al[i] + cj[i];
      }
      continue;
    }
    // Inner products: rows, then depth.
    for (int64_t i = 0; i < m; ++i) {
      T s = T(0);
      const T* ai = a + i * lda;
      for (int64_t l = 0; l < k; ++l) {
        const T bv = b_n ? b[l + j * ldb] : conj_if(b_c, b[j + l * ldb]);
        s += conj_if(a_c, ai[l]) * bv;
      }
      cj[i] = beta_zero ? alpha * s : alpha * s + beta * cj[i];
    }
  }
  return 0;
}

}  // namespace

int small_cgemm(char transa, char transb, int64_t m, int64_t n, int64_t k,
                std::complex<float> alpha, const std::complex<float>* a, int64_t lda,
                const std::complex<float>* b, int64_t ldb, std::complex<float> beta,
                std::complex<float>* c, int64_t ldc) {
  return small_complex_gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

int small_zgemm(char transa, char transb, int64_t m, int64_t n, int64_t k,
                std::complex<double> alpha, const std::complex<double>* a, int64_t lda,
                const std::complex<double>* b, int64_t ldb, std::complex<double> beta,
                std::complex<double>* c, int64_t ldc) {
  return small_complex_gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

namespace {

void zero_matrix(float* b, int64_t ldb, int64_t m, int64_t n) {
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < m; ++i) b[i + j * ldb] = 0.0f;
  }
}

void scale_column(float* col, int64_t m, float alpha) {
  for (int64_t i = 0; i < m; ++i) col[i] = alpha * col[i];
}

}  // namespace

int strsm_unblocked(char side, char uplo, char transa, char diag, int64_t m, int64_t n,
                    float alpha, const float* a, int64_t lda, float* b, int64_t ldb) {
  if (m <= 0 || n <= 0) return 0;
  if (alpha == 0.0f) {
    zero_matrix(b, ldb, m, n);
    return 0;
  }
  const bool left = option_is(side, 'l');
  const bool upper = option_is(uplo, 'u');
  const bool notrans = option_is(transa, 'n');
  const bool nonunit = option_is(diag, 'n');
  auto A = [a, lda](int64_t i, int64_t j) { return a[i + j * lda]; };
  auto B = [b, ldb](int64_t i, int64_t j) -> float& { return b[i + j * ldb]; };
  if (left && notrans) {
    for (int64_t j = 0; j < n; ++j) {
      if (alpha != 1.0f) scale_column(&B(0, j), m, alpha);
      for (int64_t step = 0; step < m; ++step) {
        const int64_t k = upper ? m - 1 - step : step;
        if (B(k, j) == 0.0f) continue;
        if (nonunit) B(k, j) = B(k, j) / A(k, k);
        const float bk = B(k, j);
        if (upper) {
          for (int64_t i = 0; i < k; ++i) B(i, j) = B(i, j) - bk * A(i, k);
        } else {
          for (int64_t i = k + 1; i < m; ++i) B(i, j) = B(i, j) - bk * A(i, k);
        }
      }
    }
  } else if (left) {
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t step = 0; step < m; ++step) {
        const int64_t i = upper ? step : m - 1 - step;
        float temp = alpha * B(i, j);
        if (upper) {
          for (int64_t k = 0; k < i; ++k) temp = temp - A(k, i) * B(k, j);
        } else {
          for (int64_t k = i + 1; k < m; ++k) temp = temp - A(k, i) * B(k, j);
        }
        if (nonunit) temp = temp / A(i, i);
        B(i, j) = temp;
      }
    }
  } else if (notrans) {
    for (int64_t step = 0; step < n; ++step) {
      const int64_t j = upper ? step : n - 1 - step;
      if (alpha != 1.0f) scale_column(&B(0, j), m, alpha);
      const int64_t k_begin = upper ? 0 : j + 1;
      const int64_t k_end = upper ? j : n;
      for (int64_t k = k_begin; k < k_end; ++k) {
        const float akj = A(k, j);
        if (akj == 0.0f) continue;
        for (int64_t i = 0; i < m; ++i) B(i, j) = B(i, j) - akj * B(i, k);
      }
      if (nonunit) scale_column(&B(0, j), m, 1.0f / A(j, j));
    }
  } else {
    for (int64_t step = 0; step < n; ++step) {
      const int64_t k = upper ? n - 1 - step : step;
      if (nonunit) scale_column(&B(0, k), m, 1.0f / A(k, k));
      const int64_t j_begin = upper ? 0 : k + 1;
      const int64_t j_end = upper ? k : n;
      for (int64_t j = j_begin; j < j_end; ++j) {
        const float ajk = A(j, k);
        if (ajk == 0.0f) continue;
        for (int64_t i = 0; i < m; ++i) B(i, j) = B(i, j) - ajk * B(i, k);
      }
      if (alpha != 1.0f) scale_column(&B(0, k), m, alpha);
    }
  }
  return 0;
}

int small_strsm(char side, char uplo, char transa, char diag, int64_t m, int64_t n, float alpha,
                const float* a, int64_t lda, float* b, int64_t ldb) {
  if (m <= 0 || n <= 0) return 0;
  if (alpha == 0.0f) {
    zero_matrix(b, ldb, m, n);
    return 0;
  }
  const bool left = option_is(side, 'l');
  const bool lower = option_is(uplo, 'l');
  const bool notrans = option_is(transa, 'n');
  const char s = left ? 'L' : 'R';
  const char u = lower ? 'L' : 'U';
  const char t = notrans ? 'N' : 'T';
  const char d = option_is(diag, 'n') ? 'N' : 'U';
  const int64_t dim = left ? m : n;
  // Forward for left lower N, left upper T, right upper N and right lower T.
  const bool forward = left ? (lower == notrans) : (lower != notrans);
  auto A = [a, lda](int64_t i, int64_t j) { return a + i + j * lda; };
  auto B = [b, ldb](int64_t i, int64_t j) { return b + i + j * ldb; };
  int64_t solved = 0;
  while (solved < dim) {
    const int64_t p = dim - solved < 4 ? dim - solved : 4;
    // Panel [s0, s0 + p): forward from the start, backward from the end.
    const int64_t s0 = forward ? solved : dim - solved - p;
    const int64_t e = s0 + p;
    const bool first = solved == 0;
    if (!first) {
      if (left) {
        if (forward) {
          small_sgemm(notrans ? 'N' : 'T', 'N', p, n, s0, -1.0f, notrans ? A(s0, 0) : A(0, s0),
                      lda, B(0, 0), ldb, alpha, B(s0, 0), ldb);
        } else {
          small_sgemm(notrans ? 'N' : 'T', 'N', p, n, m - e, -1.0f, notrans ? A(s0, e) : A(e, s0),
                      lda, B(e, 0), ldb, alpha, B(s0, 0), ldb);
        }
      } else {
        if (forward) {
          small_sgemm('N', notrans ? 'N' : 'T', m, p, s0, -1.0f, B(0, 0), ldb,
                      notrans ? A(0, s0) : A(s0, 0), lda, alpha, B(0, s0), ldb);
        } else {
          small_sgemm('N', notrans ? 'N' : 'T', m, p, n - e, -1.0f, B(0, e), ldb,
                      notrans ? A(e, s0) : A(s0, e), lda, alpha, B(0, s0), ldb);
        }
      }
    }
    const float scale = first ? alpha : 1.0f;
    if (left) {
      strsm_unblocked(s, u, t, d, p, n, scale, A(s0, s0), lda, B(s0, 0), ldb);
    } else {
      strsm_unblocked(s, u, t, d, m, p, scale, A(s0, s0), lda, B(0, s0), ldb);
    }
    solved += p;
  }
  return 0;
}

void sscal_kernel(int64_t n, float* x, float alpha) {
  for (int64_t i = 0; i < n; ++i) x[i] = alpha * x[i];
}

float sdot_kernel(int64_t n, const float* x, const float* y) {
  return kernels::vector_bodies().dot(n, x, y);
}

void saxpy_kernel(int64_t n, const float* x, float* y, float alpha) {
  kernels::vector_bodies().axpy(n, x, y, alpha);
}

}  // namespace ixo
