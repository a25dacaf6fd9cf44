#include "Symm.hpp"

#include "MathLibrary/blas/Conventions.hpp"
#include "MathLibrary/blas/RuntimeConfig.hpp"

namespace ixo {
namespace {

using kernels::kernel_object;

// Reference loops; conj selects the Hermitian form.
template <typename T>
int symmetric_serial(bool conj, char side, char uplo, int64_t m, int64_t n, T alpha, const T* a,
                     int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {
  if (m <= 0 || n <= 0 || (is_zero(alpha) && is_one(beta))) return 0;
  if (is_zero(alpha)) {
    level3::scale_block(c, ldc, m, n, beta);
    return 0;
  }
  const bool upper = option_is(uplo, 'u');
  const bool beta_zero = is_zero(beta);
  auto A = [&](int64_t i, int64_t j) { return a[i + j * lda]; };
  auto diag = [&](int64_t i) { return conj ? level3::real_part(A(i, i)) : A(i, i); };
  if (option_is(side, 'l')) {
    for (int64_t j = 0; j < n; ++j) {
      auto column = [&](int64_t i) {
        const T t1 = alpha * b[i + j * ldb];
        T t2 = T(0);
        const int64_t k0 = upper ? 0 : i + 1;
        const int64_t k1 = upper ? i : m;
        for (int64_t k = k0; k < k1; ++k) {
          c[k + j * ldc] += t1 * A(k, i);
          t2 += b[k + j * ldb] * conj_if(conj, A(k, i));
        }
        c[i + j * ldc] = beta_zero ? alpha * t2 + t1 * diag(i)
                                   : alpha * t2 + (beta * c[i + j * ldc] + t1 * diag(i));
      };
      if (upper) {
        for (int64_t i = 0; i < m; ++i) column(i);
      } else {
        for (int64_t i = m - 1; i >= 0; --i) column(i);
      }
    }
    return 0;
  }
  // S[k, j] from the stored triangle.
  auto S = [&](int64_t k, int64_t j) {
    const bool stored = upper ? k <= j : k >= j;
    return stored ? A(k, j) : conj_if(conj, A(j, k));
  };
  for (int64_t j = 0; j < n; ++j) {
    const T t1 = alpha * diag(j);
    T* cj = c + j * ldc;
    const T* bj = b + j * ldb;
    for (int64_t i = 0; i < m; ++i) cj[i] = beta_zero ? t1 * bj[i] : beta * cj[i] + t1 * bj[i];
    for (int64_t k = 0; k < n; ++k) {
      if (k == j) continue;
      const T t = alpha * S(k, j);
      const T* bk = b + k * ldb;
      for (int64_t i = 0; i < m; ++i) cj[i] += t * bk[i];
    }
  }
  return 0;
}

// The task body shared by symm and hemm.
template <typename T, typename Op>
void symmetric_run(const Op& op, bool hermitian, const kernel_object<T, T>* kernel, void* ws,
                   int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
  using K = kernel_object<T, T>;
  const int64_t rows_all = r1 - r0;
  const int64_t cols_all = c1 - c0;
  if (rows_all <= 0 || cols_all <= 0) return;
  T* cblock = op.c + r0 + c0 * op.ldc;
  if (is_zero(op.alpha)) {
    level3::scale_block(cblock, op.ldc, rows_all, cols_all, op.beta);
    return;
  }
  T* left = level3::left_area(*kernel, ws);
  T* right = level3::right_area(*kernel, ws);
  T* scratch = level3::scratch_area(*kernel, ws);
  const bool beta_zero = is_zero(op.beta);
  if (!beta_zero && !is_one(op.beta)) {
    level3::scale_block(cblock, op.ldc, rows_all, cols_all, op.beta);
  }
  const int64_t mc = kernel->mc;
  const int64_t nc = kernel->nc;
  const int64_t kc = kernel->kc;
  const int64_t depth_all = op.left_side ? op.m : op.n;
  const bool lower = !op.upper;
  for (int64_t rb = r0; rb < r1; rb += mc) {
    const int64_t rows = smaller_of(mc, r1 - rb);
    for (int64_t kb = 0; kb < depth_all; kb += kc) {
      const int64_t depth = smaller_of(kc, depth_all - kb);
      const bool overwrite = kb == 0 && beta_zero;
      if (op.left_side) {
        kernel->pack_block_symmetric(
            &K::pack_a, hermitian ? &K::pack_a_conj_trans : &K::pack_a_trans,
            op.a + rb + kb * op.lda, op.lda, left, static_cast<int32_t>(rows),
            static_cast<int32_t>(depth), rb, kb, lower, true, hermitian);
      } else {
        kernels::pack_a_notrans<T>(kernel, op.b + rb + kb * op.ldb, op.ldb, left,
                                   static_cast<int32_t>(rows), static_cast<int32_t>(depth));
      }
      for (int64_t cb = c0; cb < c1; cb += nc) {
        const int64_t cols = smaller_of(nc, c1 - cb);
        if (op.left_side) {
          kernels::pack_b_notrans<T>(kernel, op.b + kb + cb * op.ldb, op.ldb, right,
                                     static_cast<int32_t>(depth), static_cast<int32_t>(cols));
        } else {
          kernel->pack_block_symmetric(
              hermitian ? &K::pack_b_conj_trans : &K::pack_b_trans, &K::pack_b,
              op.a + kb + cb * op.lda, op.lda, right, static_cast<int32_t>(depth),
              static_cast<int32_t>(cols), kb, cb, lower, false, hermitian);
        }
        kernel->macro_kernel(&op.alpha, static_cast<int32_t>(depth), left, right,
                             op.c + rb + cb * op.ldc, op.ldc, scratch,
                             static_cast<int32_t>(rows), static_cast<int32_t>(cols), overwrite);
      }
    }
  }
}

template <typename Op, typename T>
Op symmetric_record(char side, char uplo, int64_t m, int64_t n, T alpha, const T* a,
                    int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {
  return Op{side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc, option_is(side, 'l'),
            option_is(uplo, 'u')};
}

// Frame steps after the switch: record, blocks, partition.
template <typename T, typename Op>
void symmetric_tasks(const kernel_set<T>* ks, char side, char uplo, int64_t m, int64_t n,
                     T alpha, const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c,
                     int64_t ldc) {
  const Op op = symmetric_record<Op>(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);
  level3::partition_by_side(level3::run_block_partition<T, Op>, ks, op.left_side, m, n, op);
}

}  // namespace

namespace parallel {
namespace blas {

template <typename T>
void symm_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                         int64_t row_begin, int64_t row_end, int64_t col_begin,
                         int64_t col_end) const {
  symmetric_run<T>(*this, false, kernel, workspace, row_begin, row_end, col_begin, col_end);
}

template <typename T>
void hemm_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                         int64_t row_begin, int64_t row_end, int64_t col_begin,
                         int64_t col_end) const {
  symmetric_run<T>(*this, true, kernel, workspace, row_begin, row_end, col_begin, col_end);
}

template struct symm_object<float>;
template struct symm_object<double>;
template struct symm_object<std::complex<float>>;
template struct symm_object<std::complex<double>>;
template struct hemm_object<std::complex<float>>;
template struct hemm_object<std::complex<double>>;

}  // namespace blas
}  // namespace parallel

namespace detail {

template <typename T>
void symm_with_kernel_set(const kernel_set<T>* ks, bool hermitian, char side, char uplo,
                          int64_t m, int64_t n, T alpha, const T* a, int64_t lda, const T* b,
                          int64_t ldb, T beta, T* c, int64_t ldc) {
  if (m <= 0 || n <= 0 || (is_zero(alpha) && is_one(beta))) return;
  if (hermitian) {
    symmetric_tasks<T, parallel::blas::hemm_object<T>>(ks, side, uplo, m, n, alpha, a, lda, b,
                                                       ldb, beta, c, ldc);
  } else {
    symmetric_tasks<T, parallel::blas::symm_object<T>>(ks, side, uplo, m, n, alpha, a, lda, b,
                                                       ldb, beta, c, ldc);
  }
}

template void symm_with_kernel_set<float>(const kernel_set<float>*, bool, char, char, int64_t,
                                          int64_t, float, const float*, int64_t, const float*,
                                          int64_t, float, float*, int64_t);
template void symm_with_kernel_set<double>(const kernel_set<double>*, bool, char, char, int64_t,
                                           int64_t, double, const double*, int64_t,
                                           const double*, int64_t, double, double*, int64_t);
template void symm_with_kernel_set<std::complex<float>>(
    const kernel_set<std::complex<float>>*, bool, char, char, int64_t, int64_t,
    std::complex<float>, const std::complex<float>*, int64_t, const std::complex<float>*,
    int64_t, std::complex<float>, std::complex<float>*, int64_t);
template void symm_with_kernel_set<std::complex<double>>(
    const kernel_set<std::complex<double>>*, bool, char, char, int64_t, int64_t,
    std::complex<double>, const std::complex<double>*, int64_t, const std::complex<double>*,
    int64_t, std::complex<double>, std::complex<double>*, int64_t);

}  // namespace detail

#define IXO_SYMM_MEMBERS(x, op, T, hermitian)                                                  \
  void x##op##_driver(char side, char uplo, int64_t m, int64_t n, T alpha, const T* a,         \
                      int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {       \
    if (m <= 0 || n <= 0 || (is_zero(alpha) && is_one(beta))) return;                          \
    if (!parallel_enabled_##x(0.0f, 0.0f, 0.0f)) {                                             \
      x##op##_serial(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);                   \
      return;                                                                                  \
    }                                                                                          \
    detail::symm_with_kernel_set<T>(select_kernel_set<T>(), hermitian, side, uplo, m, n,       \
                                    alpha, a, lda, b, ldb, beta, c, ldc);                      \
  }                                                                                            \
  int x##op##_serial(char side, char uplo, int64_t m, int64_t n, T alpha, const T* a,          \
                     int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {        \
    return symmetric_serial<T>(hermitian, side, uplo, m, n, alpha, a, lda, b, ldb, beta, c,    \
                               ldc);                                                           \
  }                                                                                            \
  int32_t x##op##_partition(bool flag, const kernel_set<T>* ks, int64_t m, int64_t mb,         \
                            int64_t n, int64_t nb, const parallel::blas::op##_object<T>& record) { \
    return level3::run_block_partition<T>(flag, ks, m, mb, n, nb, record);                             \
  }                                                                                            \
  void x##op##_run_list(const std::list<op##_task<T>>& tasks) { level3::run_list(tasks); }
IXO_SYMM_MEMBERS(s, symm, float, false)
IXO_SYMM_MEMBERS(d, symm, double, false)
IXO_SYMM_MEMBERS(c, symm, std::complex<float>, false)
IXO_SYMM_MEMBERS(z, symm, std::complex<double>, false)
IXO_SYMM_MEMBERS(c, hemm, std::complex<float>, true)
IXO_SYMM_MEMBERS(z, hemm, std::complex<double>, true)
#undef IXO_SYMM_MEMBERS

}  // namespace ixo
