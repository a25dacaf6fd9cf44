#include "Triangular.hpp"

#include "MathLibrary/blas/Conventions.hpp"
#include "MathLibrary/blas/GemmObject.hpp"
#include "MathLibrary/blas/RuntimeConfig.hpp"
#include "MathLibrary/kernels/SmallKernels.hpp"
#include "TriangularPacking.hpp"

namespace ixo {
namespace {

using kernels::kernel_object;

template <typename T>
void clear_matrix(int64_t m, int64_t n, T* b, int64_t ldb) {
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < m; ++i) b[i + j * ldb] = T(0);
  }
}

// Reference loops of the triangular multiply.
template <typename T>
int trmm_reference(char side, char uplo, char trans, char diag, int64_t m, int64_t n, T alpha,
                   const T* a, int64_t lda, T* b, int64_t ldb) {
  if (m <= 0 || n <= 0) return 0;
  if (is_zero(alpha)) {
    clear_matrix(m, n, b, ldb);
    return 0;
  }
  const bool upper = option_is(uplo, 'u');
  const bool notrans = option_is(trans, 'n');
  const bool conj = option_is(trans, 'c');
  const bool nounit = option_is(diag, 'n');
  auto A = [&](int64_t i, int64_t j) { return a[i + j * lda]; };
  auto Ab = [&](int64_t i, int64_t j) { return conj_if(conj, a[i + j * lda]); };
  auto B = [&](int64_t i, int64_t j) -> T& { return b[i + j * ldb]; };
  auto scale_column = [&](int64_t j, T t) {
    for (int64_t i = 0; i < m; ++i) B(i, j) = t * B(i, j);
  };
  auto add_column = [&](int64_t j, T t, int64_t k) {
    for (int64_t i = 0; i < m; ++i) B(i, j) += t * B(i, k);
  };
  if (option_is(side, 'l')) {
    for (int64_t j = 0; j < n; ++j) {
      if (notrans && upper) {
        for (int64_t k = 0; k < m; ++k) {
          if (is_zero(B(k, j))) continue;
          T t = alpha * B(k, j);
          for (int64_t i = 0; i < k; ++i) B(i, j) += t * A(i, k);
          if (nounit) t = t * A(k, k);
          B(k, j) = t;
        }
      } else if (notrans) {
        for (int64_t k = m - 1; k >= 0; --k) {
          if (is_zero(B(k, j))) continue;
          const T t = alpha * B(k, j);
          B(k, j) = nounit ? t * A(k, k) : t;
          for (int64_t i = k + 1; i < m; ++i) B(i, j) += t * A(i, k);
        }
      } else if (upper) {
        for (int64_t i = m - 1; i >= 0; --i) {
          T s = B(i, j);
          if (nounit) s = s * Ab(i, i);
          for (int64_t k = 0; k < i; ++k) s += Ab(k, i) * B(k, j);
          B(i, j) = alpha * s;
        }
      } else {
        for (int64_t i = 0; i < m; ++i) {
          T s = B(i, j);
          if (nounit) s = s * Ab(i, i);
          for (int64_t k = i + 1; k < m; ++k) s += Ab(k, i) * B(k, j);
          B(i, j) = alpha * s;
        }
      }
    }
    return 0;
  }
  if (notrans) {
    for (int64_t q = 0; q < n; ++q) {
      const int64_t j = upper ? n - 1 - q : q;
      scale_column(j, nounit ? alpha * A(j, j) : alpha);
      const int64_t k0 = upper ? 0 : j + 1;
      const int64_t k1 = upper ? j : n;
      for (int64_t k = k0; k < k1; ++k) {
        if (!is_zero(A(k, j))) add_column(j, alpha * A(k, j), k);
      }
    }
    return 0;
  }
  for (int64_t q = 0; q < n; ++q) {
    const int64_t k = upper ? q : n - 1 - q;
    const int64_t j0 = upper ? 0 : k + 1;
    const int64_t j1 = upper ? k : n;
    for (int64_t j = j0; j < j1; ++j) {
      if (!is_zero(A(j, k))) add_column(j, alpha * Ab(j, k), k);
    }
    const T t = nounit ? alpha * Ab(k, k) : alpha;
    if (!is_one(t)) scale_column(k, t);
  }
  return 0;
}

// Reference loops of the triangular solve; side R multiplies by the reciprocal.
template <typename T>
int trsm_reference(char side, char uplo, char trans, char diag, int64_t m, int64_t n, T alpha,
                   const T* a, int64_t lda, T* b, int64_t ldb) {
  if (m <= 0 || n <= 0) return 0;
  if (is_zero(alpha)) {
    clear_matrix(m, n, b, ldb);
    return 0;
  }
  const bool upper = option_is(uplo, 'u');
  const bool notrans = option_is(trans, 'n');
  const bool conj = option_is(trans, 'c');
  const bool nounit = option_is(diag, 'n');
  const bool scale = !is_one(alpha);
  auto A = [&](int64_t i, int64_t j) { return a[i + j * lda]; };
  auto Ab = [&](int64_t i, int64_t j) { return conj_if(conj, a[i + j * lda]); };
  auto B = [&](int64_t i, int64_t j) -> T& { return b[i + j * ldb]; };
  auto scale_column = [&](int64_t j, T t) {
    for (int64_t i = 0; i < m; ++i) B(i, j) = t * B(i, j);
  };
  auto sub_column = [&](int64_t j, T t, int64_t k) {
    for (int64_t i = 0; i < m; ++i) B(i, j) -= t * B(i, k);
  };
  if (option_is(side, 'l')) {
    for (int64_t j = 0; j < n; ++j) {
      if (notrans) {
        if (scale) scale_column(j, alpha);
        for (int64_t q = 0; q < m; ++q) {
          const int64_t k = upper ? m - 1 - q : q;
          if (is_zero(B(k, j))) continue;
          if (nounit) B(k, j) = B(k, j) / A(k, k);
          const int64_t i0 = upper ? 0 : k + 1;
          const int64_t i1 = upper ? k : m;
          for (int64_t i = i0; i < i1; ++i) B(i, j) -= B(k, j) * A(i, k);
        }
      } else {
        for (int64_t q = 0; q < m; ++q) {
          const int64_t i = upper ? q : m - 1 - q;
          T s = scale ? alpha * B(i, j) : B(i, j);
          const int64_t k0 = upper ? 0 : i + 1;
          const int64_t k1 = upper ? i : m;
          for (int64_t k = k0; k < k1; ++k) s -= Ab(k, i) * B(k, j);
          if (nounit) s = s / Ab(i, i);
          B(i, j) = s;
        }
      }
    }
    return 0;
  }
  if (notrans) {
    for (int64_t q = 0; q < n; ++q) {
      const int64_t j = upper ? q : n - 1 - q;
      if (scale) scale_column(j, alpha);
      const int64_t k0 = upper ? 0 : j + 1;
      const int64_t k1 = upper ? j : n;
      for (int64_t k = k0; k < k1; ++k) {
        if (!is_zero(A(k, j))) sub_column(j, A(k, j), k);
      }
      if (nounit) scale_column(j, T(1) / A(j, j));
    }
    return 0;
  }
  for (int64_t q = 0; q < n; ++q) {
    const int64_t k = upper ? n - 1 - q : q;
    if (nounit) scale_column(k, T(1) / Ab(k, k));
    const int64_t j0 = upper ? 0 : k + 1;
    const int64_t j1 = upper ? k : n;
    for (int64_t j = j0; j < j1; ++j) {
      if (!is_zero(A(j, k))) sub_column(j, Ab(j, k), k);
    }
    if (scale) scale_column(k, alpha);
  }
  return 0;
}

// The direct solver of each type: float's small kernel, the reference loops otherwise.
template <typename T>
int direct_solve(char side, char uplo, char trans, char diag, int64_t m, int64_t n, T alpha,
                 const T* a, int64_t lda, T* b, int64_t ldb) {
  if constexpr (std::is_same<T, float>::value) {
    return small_strsm(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);
  } else {
    return trsm_reference<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);
  }
}

// The three areas of a task workspace, the left one sized for left_rows x kc.
template <typename T>
struct areas {
  T* left;
  T* right;
  T* scratch;
};
template <typename T>
areas<T> workspace_areas(const kernel_object<T, T>& k, void* ws, int64_t left_rows) {
  const int64_t page = static_cast<int64_t>(threading::kPageSize / sizeof(T));
  auto round_up = [](int64_t v, int64_t to) { return (v + to - 1) / to * to; };
  const int64_t left = round_up(left_rows, k.mr) * k.kc;
  const int64_t right_at = round_up(left, page);
  const int64_t scratch_at = round_up(right_at + round_up(k.nc, k.nr) * k.kc, page);
  T* base = static_cast<T*>(ws);
  return areas<T>{base, base + right_at, base + scratch_at};
}

// C += alpha op(X) op(Y) in chunks of row_chunk rows, kc depth and nc columns; C is only
// added to.
template <typename T>
void accumulate_product(const kernel_object<T, T>* kernel, void* ws, int64_t row_chunk, T alpha,
                        char tx, char ty, int64_t m, int64_t n, int64_t k, const T* x,
                        int64_t ldx, const T* y, int64_t ldy, T* c, int64_t ldc) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  const areas<T> w = workspace_areas(*kernel, ws, row_chunk);
  const int64_t kc = kernel->kc, nc = kernel->nc;
  for (int64_t i = 0; i < m; i += row_chunk) {
    const int32_t mb = static_cast<int32_t>(smaller_of(row_chunk, m - i));
    for (int64_t p = 0; p < k; p += kc) {
      const int32_t kb = static_cast<int32_t>(smaller_of(kc, k - p));
      if (option_is(tx, 'n')) {
        kernels::pack_a_notrans<T>(kernel, x + i + p * ldx, ldx, w.left, mb, kb);
      } else if (option_is(tx, 'c')) {
        kernels::pack_a_conjtrans<T>(kernel, x + p + i * ldx, ldx, w.left, kb, mb);
      } else {
        kernels::pack_a_trans<T>(kernel, x + p + i * ldx, ldx, w.left, kb, mb);
      }
      for (int64_t j = 0; j < n; j += nc) {
        const int32_t nb = static_cast<int32_t>(smaller_of(nc, n - j));
        if (option_is(ty, 'n')) {
          kernels::pack_b_notrans<T>(kernel, y + p + j * ldy, ldy, w.right, kb, nb);
        } else if (option_is(ty, 'c')) {
          kernels::pack_b_conjtrans<T>(kernel, y + j + p * ldy, ldy, w.right, nb, kb);
        } else {
          kernels::pack_b_trans<T>(kernel, y + j + p * ldy, ldy, w.right, nb, kb);
        }
        kernel->macro_kernel(&alpha, kb, w.left, w.right, c + i + j * ldc, ldc, w.scratch, mb,
                             nb, false);
      }
    }
  }
}

template <typename Op>
Op triangular_record(char side, char uplo, char trans, char diag, int64_t m, int64_t n,
                     typename std::remove_const<typename std::remove_pointer<decltype(Op::b)>::type>::type alpha,
                     decltype(Op::a) a, int64_t lda, decltype(Op::b) b, int64_t ldb) {
  Op op{};
  op.side = side;
  op.uplo = uplo;
  op.trans = trans;
  op.diag = diag;
  op.m = m;
  op.n = n;
  op.alpha = alpha;
  op.a = a;
  op.lda = lda;
  op.b = b;
  op.ldb = ldb;
  op.no_trans = option_is(trans, 'n');
  op.conj_trans = option_is(trans, 'c');
  op.left_side = option_is(side, 'l');
  op.upper = option_is(uplo, 'u');
  return op;
}

template <typename T>
parallel::blas::trmm_object<T> trmm_record(char side, char uplo, char trans, char diag,
                                           int64_t m, int64_t n, T alpha, const T* a,
                                           int64_t lda, T* b, int64_t ldb) {
  auto op = triangular_record<parallel::blas::trmm_object<T>>(side, uplo, trans, diag, m, n,
                                                              alpha, a, lda, b, ldb);
  op.unit_diag = option_is(diag, 'u');
  return op;
}
template <typename T>
parallel::blas::trsm_object<T> trsm_record(char side, char uplo, char trans, char diag,
                                           int64_t m, int64_t n, T alpha, const T* a,
                                           int64_t lda, T* b, int64_t ldb) {
  auto op = triangular_record<parallel::blas::trsm_object<T>>(side, uplo, trans, diag, m, n,
                                                              alpha, a, lda, b, ldb);
  op.minus_one = T(-1);
  return op;
}

// Tasks split the independent right-hand sides: columns of B for side L, rows for side R.
template <typename T, typename Op>
void triangular_tasks(const kernel_set<T>* ks, const Op& op) {
  level3::partition_by_side(level3::run_block_partition<T, Op>, ks, op.left_side != 0, op.m, op.n,
                            op);
}

}  // namespace

namespace parallel {
namespace blas {

template <typename T>
void trmm_object<T>::gemm_update(const kernels::kernel_object<T, T>* kernel, void* workspace,
                                 char tx, char ty, int64_t rows, int64_t cols, int64_t k,
                                 const T* x, int64_t ldx, const T* y, int64_t ldy, T* c,
                                 int64_t ldc) const {
  accumulate_product(kernel, workspace, kernel->mc, alpha, tx, ty, rows, cols, k, x, ldx, y, ldy,
                     c, ldc);
}

template <typename T>
void trmm_object<T>::multiply_diagonal_block(const kernels::kernel_object<T, T>* kernel,
                                             void* workspace, int64_t rows, int64_t cols,
                                             const T* a_dd, T* b_block) const {
  const areas<T> w = workspace_areas(*kernel, workspace, kernel->mc);
  const bool lower = !upper;
  const bool unit = unit_diag != 0;
  const int64_t mc = kernel->mc, nc = kernel->nc;
  if (left_side) {
    const int32_t kb = static_cast<int32_t>(rows);
    if (no_trans) {
      kernels::pack_tri_a_notrans<T>(kernel, a_dd, lda, w.left, kb, kb, 0, 0, lower, unit);
    } else if (conj_trans) {
      kernels::pack_tri_a_conjtrans<T>(kernel, a_dd, lda, w.left, kb, kb, 0, 0, lower, unit);
    } else {
      kernels::pack_tri_a_trans<T>(kernel, a_dd, lda, w.left, kb, kb, 0, 0, lower, unit);
    }
    for (int64_t c = 0; c < cols; c += nc) {
      const int32_t nb = static_cast<int32_t>(smaller_of(nc, cols - c));
      kernels::pack_b_notrans<T>(kernel, b_block + c * ldb, ldb, w.right, kb, nb);
      kernel->macro_kernel(&alpha, kb, w.left, w.right, b_block + c * ldb, ldb, w.scratch, kb, nb,
                           true);
    }
    return;
  }
  const int32_t kb = static_cast<int32_t>(cols);
  for (int64_t i = 0; i < rows; i += mc) {
    const int32_t mb = static_cast<int32_t>(smaller_of(mc, rows - i));
    kernels::pack_a_notrans<T>(kernel, b_block + i, ldb, w.left, mb, kb);
    for (int32_t c = 0; c < kb; c += static_cast<int32_t>(nc)) {
      const int32_t nb = static_cast<int32_t>(smaller_of(nc, kb - c));
      if (no_trans) {
        kernels::pack_tri_b_notrans<T>(kernel, a_dd + c * lda, lda, w.right, kb, nb, 0, c, lower,
                                       unit);
      } else if (conj_trans) {
        kernels::pack_tri_b_conjtrans<T>(kernel, a_dd + c, lda, w.right, nb, kb, 0, c, lower,
                                         unit);
      } else {
        kernels::pack_tri_b_trans<T>(kernel, a_dd + c, lda, w.right, nb, kb, 0, c, lower, unit);
      }
      kernel->macro_kernel(&alpha, kb, w.left, w.right, b_block + i + c * ldb, ldb, w.scratch,
                           mb, nb, true);
    }
  }
}

template <typename T>
void trmm_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                         int64_t r0, int64_t r1, int64_t c0, int64_t c1) const {
  const int64_t K = left_side ? m : n;
  if (K < 1) return;
  const int64_t bs = smaller_of(kernel->mc, kernel->kc);
  const int64_t rows = r1 - r0;
  const int64_t cols = c1 - c0;
  if ((left_side && cols <= 0) || (!left_side && rows <= 0)) return;
  T* bt = left_side ? b + c0 * ldb : b + r0;
  // Blocks in the order that reads only parts of B not yet overwritten.
  const bool forward = left_side ? (no_trans != 0) == (upper != 0) : (no_trans != 0) != (upper != 0);
  auto at = [&](int64_t i, int64_t j) { return a + i + j * lda; };
  for (int64_t k0 = 0; k0 < K; k0 += bs) {
    const int64_t kb = smaller_of(bs, K - k0);
    const int64_t d = forward ? k0 : K - k0 - kb;
    const int64_t k = K - k0 - kb;
    if (left_side) {
      multiply_diagonal_block(kernel, workspace, kb, cols, at(d, d), bt + d);
      if (k > 0) {
        const T* off = no_trans ? (forward ? at(d, d + kb) : at(d, 0))
                                : (forward ? at(d + kb, d) : at(0, d));
        const int64_t from = forward ? d + kb : 0;
        gemm_update(kernel, workspace, trans, 'N', kb, cols, k, off, lda, bt + from, ldb, bt + d,
                    ldb);
      }
    } else {
      multiply_diagonal_block(kernel, workspace, rows, kb, at(d, d), bt + d * ldb);
      if (k > 0) {
        const T* off = no_trans ? (forward ? at(d + kb, d) : at(0, d))
                                : (forward ? at(d, d + kb) : at(d, 0));
        const int64_t from = forward ? d + kb : 0;
        gemm_update(kernel, workspace, 'N', trans, rows, kb, k, bt + from * ldb, ldb, off, lda,
                    bt + d * ldb, ldb);
      }
    }
  }
}

template <typename T>
void trsm_object<T>::gemm_update(const kernels::kernel_object<T, T>* kernel, void* workspace,
                                 char tx, char ty, int64_t rows, int64_t cols, int64_t k,
                                 const T* x, int64_t ldx, const T* y, int64_t ldy, T* c,
                                 int64_t ldc) const {
  accumulate_product(kernel, workspace, left_side ? kernel->mc : kernel->kc, minus_one, tx, ty,
                     rows, cols, k, x, ldx, y, ldy, c, ldc);
}

template <typename T>
void trsm_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                         int64_t r0, int64_t r1, int64_t c0, int64_t c1) const {
  const int64_t rows = r1 - r0;
  const int64_t cols = c1 - c0;
  if (rows <= 0 || cols <= 0) return;
  if (!is_one(alpha)) {
    for (int64_t j = c0; j < c1; ++j) {
      for (int64_t i = r0; i < r1; ++i) b[i + j * ldb] = alpha * b[i + j * ldb];
    }
  }
  const int64_t K = left_side ? m : n;
  if (K < 1) return;
  const int64_t bs = 4 * int64_t{left_side ? kernel->nr : kernel->mr};
  T* bt = left_side ? b + c0 * ldb : b + r0;
  // The solve starts where op(A) has its single-element row or column.
  const bool forward =
      left_side ? (no_trans != 0) != (upper != 0) : (no_trans != 0) == (upper != 0);
  auto at = [&](int64_t i, int64_t j) { return a + i + j * lda; };
  for (int64_t k0 = 0; k0 < K; k0 += bs) {
    const int64_t kb = smaller_of(bs, K - k0);
    const int64_t d = forward ? k0 : K - k0 - kb;
    const int64_t r = K - k0 - kb;
    const int64_t to = forward ? d + kb : 0;
    if (left_side) {
      direct_solve<T>(side, uplo, trans, diag, kb, cols, T(1), at(d, d), lda, bt + d, ldb);
      if (r > 0) {
        const T* off = no_trans ? (forward ? at(d + kb, d) : at(0, d))
                                : (forward ? at(d, d + kb) : at(d, 0));
        gemm_update(kernel, workspace, trans, 'N', r, cols, kb, off, lda, bt + d, ldb, bt + to,
                    ldb);
      }
    } else {
      direct_solve<T>(side, uplo, trans, diag, rows, kb, T(1), at(d, d), lda, bt + d * ldb, ldb);
      if (r > 0) {
        const T* off = no_trans ? (forward ? at(d, d + kb) : at(d, 0))
                                : (forward ? at(d + kb, d) : at(0, d));
        gemm_update(kernel, workspace, 'N', trans, rows, r, kb, bt + d * ldb, ldb, off, lda,
                    bt + to * ldb, ldb);
      }
    }
  }
}

template struct trmm_object<float>;
template struct trmm_object<double>;
template struct trmm_object<std::complex<float>>;
template struct trmm_object<std::complex<double>>;
template struct trsm_object<float>;
template struct trsm_object<double>;
template struct trsm_object<std::complex<float>>;
template struct trsm_object<std::complex<double>>;

}  // namespace blas
}  // namespace parallel

namespace detail {

template <typename T>
void triangular_with_kernel_set(const kernel_set<T>* ks, bool solve, char side, char uplo,
                                char trans, char diag, int64_t m, int64_t n, T alpha, const T* a,
                                int64_t lda, T* b, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  if (is_zero(alpha)) {
    clear_matrix(m, n, b, ldb);
    return;
  }
  if (solve) {
    triangular_tasks<T>(ks, trsm_record<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb));
  } else {
    triangular_tasks<T>(ks, trmm_record<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb));
  }
}

#define IXO_TRIANGULAR_HOOK(T)                                                                 \
  template void triangular_with_kernel_set<T>(const kernel_set<T>*, bool, char, char, char,     \
                                              char, int64_t, int64_t, T, const T*, int64_t, T*, \
                                              int64_t);
IXO_TRIANGULAR_HOOK(float)
IXO_TRIANGULAR_HOOK(double)
IXO_TRIANGULAR_HOOK(std::complex<float>)
IXO_TRIANGULAR_HOOK(std::complex<double>)
#undef IXO_TRIANGULAR_HOOK

}  // namespace detail

#define IXO_TRIANGULAR_COMMON(x, op, T)                                                        \
  void run_##x##op##_on_caller(const kernel_set<T>* ks, int64_t m, int64_t n,                  \
                               const parallel::blas::op##_object<T>& record) {                 \
    level3::run_on_caller(ks, m, n, record);                                                   \
  }                                                                                            \
  int32_t x##op##_partition(bool flag, const kernel_set<T>* ks, int64_t m, int64_t mb,         \
                            int64_t n, int64_t nb, const parallel::blas::op##_object<T>& record) { \
    return level3::run_block_partition<T>(flag, ks, m, mb, n, nb, record);                            \
  }                                                                                            \
  void x##op##_run_list(const std::list<op##_task<T>>& tasks) { level3::run_list(tasks); }

// trmm: B cleared for alpha 0, the direct kernel up to 30 x 30, else one task or tasks.
#define IXO_TRMM(x, T)                                                                         \
  void x##trmm_driver(char side, char uplo, char trans, char diag, int64_t m, int64_t n,       \
                      T alpha, const T* a, int64_t lda, T* b, int64_t ldb) {                   \
    if (m <= 0 || n <= 0) return;                                                              \
    if (is_zero(alpha)) {                                                                      \
      clear_matrix(m, n, b, ldb);                                                              \
      return;                                                                                  \
    }                                                                                          \
    if (m <= 30 && n <= 30) {                                                                  \
      x##trmm_serial(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);                    \
      return;                                                                                  \
    }                                                                                          \
    const bool parallel = parallel_enabled_##x(0.0f, 0.0f, 0.0f);                              \
    const kernel_set<T>* ks = select_kernel_set<T>();                                          \
    const auto record = trmm_record<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);  \
    if (!parallel) {                                                                           \
      run_##x##trmm_on_caller(ks, m, n, record);                                               \
      return;                                                                                  \
    }                                                                                          \
    level3::partition_by_side(x##trmm_partition, ks, record.left_side != 0, m, n, record);    \
  }                                                                                            \
  int x##trmm_serial(char side, char uplo, char trans, char diag, int64_t m, int64_t n, T alpha, \
                     const T* a, int64_t lda, T* b, int64_t ldb) {                             \
    return trmm_reference<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);            \
  }                                                                                            \
  IXO_TRIANGULAR_COMMON(x, trmm, T)

// trsm: the direct solver up to 80 x 80, else one task or tasks; float keeps its small
// kernel for one small dimension when the switch is off.
#define IXO_TRSM(x, T)                                                                         \
  void x##trsm_driver(char side, char uplo, char trans, char diag, int64_t m, int64_t n,       \
                      T alpha, const T* a, int64_t lda, T* b, int64_t ldb) {                   \
    if (m <= 0 || n <= 0) return;                                                              \
    if (is_zero(alpha)) {                                                                      \
      clear_matrix(m, n, b, ldb);                                                              \
      return;                                                                                  \
    }                                                                                          \
    if (m <= 80 && n <= 80) {                                                                  \
      direct_solve<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);                   \
      return;                                                                                  \
    }                                                                                          \
    const bool parallel = parallel_enabled_##x(0.0f, 0.0f, 0.0f);                              \
    if (!parallel && std::is_same<T, float>::value && (m <= 80 || n <= 80)) {                  \
      direct_solve<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);                   \
      return;                                                                                  \
    }                                                                                          \
    const kernel_set<T>* ks = select_kernel_set<T>();                                          \
    const auto record = trsm_record<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);  \
    if (!parallel) {                                                                           \
      run_##x##trsm_on_caller(ks, m, n, record);                                               \
      return;                                                                                  \
    }                                                                                          \
    level3::partition_by_side(x##trsm_partition, ks, record.left_side != 0, m, n, record);    \
  }                                                                                            \
  IXO_TRIANGULAR_COMMON(x, trsm, T)

IXO_TRMM(s, float)
IXO_TRMM(d, double)
IXO_TRMM(c, std::complex<float>)
IXO_TRMM(z, std::complex<double>)
IXO_TRSM(s, float)
IXO_TRSM(d, double)
IXO_TRSM(c, std::complex<float>)
IXO_TRSM(z, std::complex<double>)
#undef IXO_TRMM
#undef IXO_TRSM
#undef IXO_TRIANGULAR_COMMON

#define IXO_TRSM_SERIAL(x, T)                                                                  \
  int x##trsm_serial(char side, char uplo, char trans, char diag, int64_t m, int64_t n, T alpha, \
                     const T* a, int64_t lda, T* b, int64_t ldb) {                             \
    return trsm_reference<T>(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);            \
  }
IXO_TRSM_SERIAL(d, double)
IXO_TRSM_SERIAL(c, std::complex<float>)
IXO_TRSM_SERIAL(z, std::complex<double>)
#undef IXO_TRSM_SERIAL

}  // namespace ixo
