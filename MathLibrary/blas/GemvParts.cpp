#include "GemvParts.hpp"

#include "Conventions.hpp"
#include "MathLibrary/kernels/KernelSets.hpp"

namespace ixo {
namespace {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

// The unit-stride vector slots come from the last cluster's kernel of each type.
template <typename T>
const kernels::kernel_object<T, T>& slots() {
  return *select_kernel_set<T>()->cluster[2];
}

template <typename T>
void scal_vec(int64_t n, T* x, int64_t incx, T alpha) {
  if (n < 1 || incx < 1) return;
  if (incx == 1) {
    const T s = is_zero(alpha) ? T(0) : alpha;
    slots<T>().scal(n, &s, x);
    return;
  }
  if (is_zero(alpha)) {
    for (int64_t i = 0; i < n; ++i) x[i * incx] = T(0);
    return;
  }
  for (int64_t i = 0; i < n; ++i) x[i * incx] = x[i * incx] * alpha;
}

template <typename T>
void axpy_vec(int64_t n, const T* x, int64_t incx, T* y, int64_t incy, T alpha) {
  if (n < 1 || is_zero(alpha)) return;
  if (incx == 1 && incy == 1) {
    slots<T>().axpy(n, &alpha, x, y);
    return;
  }
  const int64_t kx = vector_start(n, incx);
  const int64_t ky = vector_start(n, incy);
  for (int64_t i = 0; i < n; ++i) {
    T& yi = y[ky + i * incy];
    yi = alpha * x[kx + i * incx] + yi;
  }
}

template <typename T>
T dot_vec(bool conj, int64_t n, const T* x, int64_t incx, const T* y, int64_t incy) {
  if (n < 1) return T(0);
  if (!conj && incx == 1 && incy == 1) return slots<T>().dot(n, x, y);
  const int64_t kx = vector_start(n, incx);
  const int64_t ky = vector_start(n, incy);
  T sum = T(0);
  for (int64_t i = 0; i < n; ++i) sum += conj_if(conj, x[kx + i * incx]) * y[ky + i * incy];
  return sum;
}

template <typename T>
void complex_gemv(char trans, int64_t m, int64_t n, const T* a, int64_t lda, T alpha,
                  const T* x, int64_t incx, T beta, T* y, int64_t incy) {
  if (m <= 0 || n <= 0) return;
  if (is_zero(alpha) && is_one(beta)) return;
  const bool notrans = option_is(trans, 'n');
  const int64_t lenx = notrans ? n : m;
  const int64_t leny = notrans ? m : n;
  const int64_t kx = vector_start(lenx, incx);
  const int64_t ky = vector_start(leny, incy);
  if (!is_one(beta)) {
    if (incy == 1) {
      scal_vec(leny, y, 1, beta);
    } else if (is_zero(beta)) {
      for (int64_t i = 0; i < leny; ++i) y[ky + i * incy] = T(0);
    } else {
      for (int64_t i = 0; i < leny; ++i) y[ky + i * incy] = y[ky + i * incy] * beta;
    }
  }
  if (is_zero(alpha)) return;
  if (notrans) {
    for (int64_t j = 0; j < n; ++j) {
      const T xj = x[kx + j * incx];
      if (is_zero(xj)) continue;
      axpy_vec(m, a + j * lda, 1, y, incy, xj * alpha);
    }
    return;
  }
  const bool conj = option_is(trans, 'c');
  for (int64_t j = 0; j < n; ++j) {
    const T d = dot_vec(conj, m, a + j * lda, 1, x, incx);
    T& yj = y[ky + j * incy];
    yj = alpha * d + yj;
  }
}

}  // namespace

void dgemv_part(char trans, int64_t m, int64_t n, const double* a, int64_t lda, double alpha,
                const double* x, int64_t incx, double beta, double* y, int64_t incy) {
  if (m <= 0 || n <= 0) return;
  if (alpha == 0.0 && beta == 1.0) return;
  const bool notrans = option_is(trans, 'n');
  const int64_t lenx = notrans ? n : m;
  const int64_t leny = notrans ? m : n;
  const int64_t kx = vector_start(lenx, incx);
  const int64_t ky = vector_start(leny, incy);
  const kernels::kernel_object<double, double>& k = slots<double>();
  if (beta != 1.0) {
    if (incy == 1 && leny >= 1) {
      const double s = beta == 0.0 ? 0.0 : beta;
      k.scal(leny, &s, y);
    } else if (beta == 0.0) {
      for (int64_t i = 0; i < leny; ++i) y[ky + i * incy] = 0.0;
    } else {
      for (int64_t i = 0; i < leny; ++i) y[ky + i * incy] = y[ky + i * incy] * beta;
    }
  }
  if (alpha == 0.0) return;
  if (notrans) {
    for (int64_t j = 0; j < n; ++j) {
      double t = x[kx + j * incx];
      if (t == 0.0) continue;
      t = t * alpha;
      if (m < 1 || t == 0.0) continue;
      const double* col = a + j * lda;
      if (incy == 1) {
        k.axpy(m, &t, col, y);
      } else {
        for (int64_t i = 0; i < m; ++i) y[ky + i * incy] = y[ky + i * incy] + t * col[i];
      }
    }
    return;
  }
  const bool conj = option_is(trans, 'c');
  for (int64_t j = 0; j < n; ++j) {
    const double* col = a + j * lda;
    double s = 0.0;
    if (!conj && incx == 1) {
      s = k.dot(m, col, x);
    } else {
      for (int64_t i = 0; i < m; ++i) s += col[i] * x[kx + i * incx];
    }
    double& yj = y[ky + j * incy];
    yj = yj + s * alpha;
  }
}

void cgemv_part(char trans, int64_t m, int64_t n, const cfloat* a, int64_t lda, cfloat alpha,
                const cfloat* x, int64_t incx, cfloat beta, cfloat* y, int64_t incy) {
  complex_gemv(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}
void zgemv_part(char trans, int64_t m, int64_t n, const cdouble* a, int64_t lda, cdouble alpha,
                const cdouble* x, int64_t incx, cdouble beta, cdouble* y, int64_t incy) {
  complex_gemv(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}

void cscal_vec(int64_t n, cfloat* x, int64_t incx, cfloat alpha) { scal_vec(n, x, incx, alpha); }
void zscal_vec(int64_t n, cdouble* x, int64_t incx, cdouble alpha) {
  scal_vec(n, x, incx, alpha);
}
void caxpy_vec(int64_t n, const cfloat* x, int64_t incx, cfloat* y, int64_t incy,
               cfloat alpha) {
  axpy_vec(n, x, incx, y, incy, alpha);
}
void zaxpy_vec(int64_t n, const cdouble* x, int64_t incx, cdouble* y, int64_t incy,
               cdouble alpha) {
  axpy_vec(n, x, incx, y, incy, alpha);
}
cfloat cdotc_vec(int64_t n, const cfloat* x, int64_t incx, const cfloat* y, int64_t incy) {
  return dot_vec(true, n, x, incx, y, incy);
}
cdouble zdotc_vec(int64_t n, const cdouble* x, int64_t incx, const cdouble* y, int64_t incy) {
  return dot_vec(true, n, x, incx, y, incy);
}
cfloat cdotu_vec(int64_t n, const cfloat* x, int64_t incx, const cfloat* y, int64_t incy) {
  return dot_vec(false, n, x, incx, y, incy);
}
cdouble zdotu_vec(int64_t n, const cdouble* x, int64_t incx, const cdouble* y, int64_t incy) {
  return dot_vec(false, n, x, incx, y, incy);
}

}  // namespace ixo
