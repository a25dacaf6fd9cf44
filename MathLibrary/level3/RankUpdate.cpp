#include "RankUpdate.hpp"

#include <cmath>

#include "MathLibrary/blas/Conventions.hpp"
#include "MathLibrary/blas/RuntimeConfig.hpp"

namespace ixo {
namespace {

using kernels::kernel_object;

// Real scaling; the identity for real types.
template <typename T>
T scaled(const T& s, const T& v) {
  return s * v;
}
template <typename R>
std::complex<R> scaled(R s, const std::complex<R>& v) {
  return std::complex<R>(s * v.real(), s * v.imag());
}
template <typename T>
T conj_of(const T& v) {
  return conj_if(true, v);
}

// Everything a rank update needs; b is null for syrk and herk. In Hermitian updates beta
// (and herk's alpha) are real and held with a zero imaginary part.
template <typename T>
struct rank_problem {
  bool hermitian;
  bool lower;
  bool notrans;
  int64_t n;
  int64_t k;
  T alpha;
  bool real_alpha;
  const T* a;
  int64_t lda;
  const T* b;
  int64_t ldb;
  T beta;
  T* c;
  int64_t ldc;

  T& C(int64_t i, int64_t j) const { return c[i + j * ldc]; }
  // beta times one element of C: a real beta scales both parts, the diagonal stays real.
  T beta_times(int64_t i, int64_t j) const {
    if (!hermitian) return beta * C(i, j);
    if (i == j) return level3::real_part(scale_real(beta, level3::real_part(C(i, j))));
    return scale_real(beta, C(i, j));
  }
  static T scale_real(const T& s, const T& v) {
    if constexpr (std::is_floating_point<T>::value) {
      return s * v;
    } else {
      return scaled(s.real(), v);
    }
  }
};

template <typename T>
rank_problem<T> make_problem(bool hermitian, char uplo, char trans, int64_t n, int64_t k,
                             const T* a, int64_t lda, const T* b, int64_t ldb, T alpha,
                             bool real_alpha, T beta, T* c, int64_t ldc) {
  return rank_problem<T>{hermitian, option_is(uplo, 'l'), option_is(trans, 'n'), n, k, alpha,
                         real_alpha, a, lda, b, ldb, beta, c, ldc};
}

// The early return and the alpha = 0 update of the driver and the serial kernel; true when
// nothing is left to do.
template <typename T>
bool rank_quick(const rank_problem<T>& p) {
  if (p.n <= 0) return true;
  if ((is_zero(p.alpha) || p.k <= 0) && is_one(p.beta)) return true;
  if (!is_zero(p.alpha)) return false;
  for (int64_t j = 0; j < p.n; ++j) {
    const int64_t lo = p.lower ? j : 0;
    const int64_t hi = p.lower ? p.n : j + 1;
    for (int64_t i = lo; i < hi; ++i) p.C(i, j) = is_zero(p.beta) ? T(0) : p.beta_times(i, j);
  }
  return true;
}

// Reference loops of the four updates.
template <typename T>
void rank_serial(const rank_problem<T>& p) {
  if (rank_quick(p)) return;
  const bool herm = p.hermitian;
  const bool two = p.b != nullptr;
  const bool beta_zero = is_zero(p.beta);
  const bool beta_one = is_one(p.beta);
  auto A = [&](int64_t i, int64_t l) { return p.a[i + l * p.lda]; };
  auto B = [&](int64_t i, int64_t l) { return p.b[i + l * p.ldb]; };
  auto times_alpha = [&](const T& v) {
    return p.real_alpha ? rank_problem<T>::scale_real(p.alpha, v) : p.alpha * v;
  };
  const T alpha_conj = conj_if(herm, p.alpha);
  for (int64_t j = 0; j < p.n; ++j) {
    const int64_t lo = p.lower ? j : 0;
    const int64_t hi = p.lower ? p.n : j + 1;
    if (p.notrans) {
      for (int64_t i = lo; i < hi; ++i) {
        if (beta_zero) {
          p.C(i, j) = T(0);
        } else if (!beta_one) {
          p.C(i, j) = p.beta_times(i, j);
        } else if (herm && i == j) {
          p.C(j, j) = level3::real_part(p.C(j, j));
        }
      }
      for (int64_t l = 0; l < p.k; ++l) {
        const T ajl = A(j, l);
        const T bjl = two ? B(j, l) : T(0);
        if (is_zero(ajl) && is_zero(bjl)) continue;
        T t1, t2;
        if (two) {
          t1 = herm ? p.alpha * conj_of(bjl) : p.alpha * bjl;
          t2 = herm ? conj_of(p.alpha * ajl) : p.alpha * ajl;
        } else {
          t1 = times_alpha(conj_if(herm, ajl));
          t2 = T(0);
        }
        for (int64_t i = lo; i < hi; ++i) {
          if (herm && i == j) {
            const T term = two ? A(j, l) * t1 + B(j, l) * t2 : t1 * A(j, l);
            p.C(j, j) = level3::real_part(level3::real_part(p.C(j, j)) + level3::real_part(term));
          } else if (!two) {
            p.C(i, j) = p.C(i, j) + t1 * A(i, l);
          } else if (herm) {
            p.C(i, j) = p.C(i, j) + A(i, l) * t1 + B(i, l) * t2;
          } else {
            p.C(i, j) = p.C(i, j) + (A(i, l) * t1 + B(i, l) * t2);
          }
        }
      }
      continue;
    }
    for (int64_t i = lo; i < hi; ++i) {
      T s1 = T(0), s2 = T(0);
      for (int64_t l = 0; l < p.k; ++l) {
        s1 += conj_if(herm, A(l, i)) * (two ? B(l, j) : A(l, j));
        if (two) s2 += conj_if(herm, B(l, i)) * A(l, j);
      }
      T v;
      if (two) {
        v = beta_zero ? p.alpha * s1 + alpha_conj * s2
                      : p.beta_times(i, j) + p.alpha * s1 + alpha_conj * s2;
        if (herm && i == j) {
          v = beta_zero ? level3::real_part(p.alpha * s1 + alpha_conj * s2)
                        : p.beta_times(j, j) + level3::real_part(p.alpha * s1 + alpha_conj * s2);
        }
      } else {
        v = times_alpha(s1);
        if (!beta_zero) v = v + p.beta_times(i, j);
      }
      p.C(i, j) = v;
    }
  }
}

// The task body: pre-pass, one or two blocked products through macro_kernel_tri, and the
// clean-up of the diagonal of a Hermitian result.
template <typename T>
void rank_run(const rank_problem<T>& p, const kernel_object<T, T>* kernel, void* ws,
              int64_t begin, int64_t end) {
  if (begin >= end) return;
  const int64_t n = p.n;
  const int64_t row_end = p.lower ? n : end;
  const int64_t col_end = p.lower ? end : n;
  const bool beta_zero = is_zero(p.beta);
  if ((!beta_zero && !is_one(p.beta)) || (beta_zero && p.k <= 0)) {
    for (int64_t j = begin; j < col_end; ++j) {
      const int64_t lo = p.lower ? j : begin;
      const int64_t hi = p.lower ? n : smaller_of(j, end - 1) + 1;
      for (int64_t i = lo; i < hi; ++i) p.C(i, j) = beta_zero ? T(0) : p.beta_times(i, j);
    }
  }
  T* left = level3::left_area(*kernel, ws);
  T* right = level3::right_area(*kernel, ws);
  T* scratch = level3::scratch_area(*kernel, ws);
  const int64_t mc = kernel->mc, nc = kernel->nc, kc = kernel->kc;
  const bool two = p.b != nullptr;
  for (int pass = 0; pass < (two ? 2 : 1); ++pass) {
    const T* L = pass == 0 ? p.a : p.b;
    const int64_t ldl = pass == 0 ? p.lda : p.ldb;
    const T* R = pass == 0 ? (two ? p.b : p.a) : p.a;
    const int64_t ldr = pass == 0 ? (two ? p.ldb : p.lda) : p.lda;
    const T scale = pass == 0 ? p.alpha : conj_if(p.hermitian, p.alpha);
    for (int64_t t = begin; t < row_end; t += mc) {
      const int32_t mb = static_cast<int32_t>(smaller_of(mc, row_end - t));
      for (int64_t q = 0; q < p.k; q += kc) {
        const int32_t kb = static_cast<int32_t>(smaller_of(kc, p.k - q));
        if (p.notrans) {
          kernels::pack_a_notrans<T>(kernel, L + t + q * ldl, ldl, left, mb, kb);
        } else if (p.hermitian) {
          kernels::pack_a_conjtrans<T>(kernel, L + q + t * ldl, ldl, left, kb, mb);
        } else {
          kernels::pack_a_trans<T>(kernel, L + q + t * ldl, ldl, left, kb, mb);
        }
        for (int64_t cb = begin; cb < col_end; cb += nc) {
          const int32_t nb = static_cast<int32_t>(smaller_of(nc, col_end - cb));
          if (!p.notrans) {
            kernels::pack_b_notrans<T>(kernel, R + q + cb * ldr, ldr, right, kb, nb);
          } else if (p.hermitian) {
            kernels::pack_b_conjtrans<T>(kernel, R + cb + q * ldr, ldr, right, nb, kb);
          } else {
            kernels::pack_b_trans<T>(kernel, R + cb + q * ldr, ldr, right, nb, kb);
          }
          const bool overwrite = pass == 0 && q == 0 && beta_zero;
          kernel->macro_kernel_tri(&scale, kb, left, right, t, cb, p.lower, &p.C(t, cb), p.ldc,
                                   scratch, mb, nb, overwrite);
        }
      }
    }
  }
  if (p.hermitian) {
    for (int64_t j = begin; j < end; ++j) p.C(j, j) = level3::real_part(p.C(j, j));
  }
}

template <typename T, typename Op>
int32_t rank_partition(const kernel_set<T>* ks, int64_t n, int64_t mr, const Op& op) {
  std::list<level3::task<T, Op>> tasks;
  int64_t index = 0;
  for (const auto& r : level3::area_partition(get_num_threads(), n, mr)) {
    tasks.push_back(level3::task<T, Op>{r.first, r.second, op, index, index + 1, ks->cluster[2]});
    ++index;
  }
  level3::run_list(tasks);
  return static_cast<int32_t>(tasks.size());
}

}  // namespace

namespace level3 {

std::vector<std::pair<int64_t, int64_t>> area_partition(int32_t threads, int64_t n, int64_t mr) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const int64_t T = threads < 1 ? 1 : threads;
  const int64_t MR = mr < 1 ? 1 : mr;
  int64_t begin = 0;
  for (int64_t i = 0; i < T; ++i) {
    // Double precision and a clamp keep every end within [begin, n] for any n.
    const double f = static_cast<double>(i + 1) / static_cast<double>(T);
    const double x = static_cast<double>(n) * (1.0 - std::sqrt(1.0 - f));
    int64_t b = static_cast<int64_t>(x);
    if (i == T - 1) b = n;
    const int64_t r = b % MR;
    int64_t end;
    if (r < MR / 2) {
      end = b == n ? n : b - r;
    } else {
      end = b + (MR - r) <= n ? b + (MR - r) : b;
    }
    end = end < begin ? begin : (end > n ? n : end);
    out.emplace_back(begin, end);
    begin = end;
  }
  return out;
}

}  // namespace level3

namespace parallel {
namespace blas {

template <typename T>
void syrk_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                         int64_t row_begin, int64_t row_end, int64_t, int64_t) const {
  rank_run(make_problem<T>(false, uplo, trans, n, k, a, lda, nullptr, 0, alpha, false, beta, c,
                           ldc),
           kernel, workspace, row_begin, row_end);
}
template <typename T>
void herk_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                         int64_t row_begin, int64_t row_end, int64_t, int64_t) const {
  rank_run(make_problem<T>(true, uplo, trans, n, k, a, lda, nullptr, 0, alpha, true, T(beta, 0),
                           c, ldc),
           kernel, workspace, row_begin, row_end);
}
template <typename T>
void syr2k_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                          int64_t row_begin, int64_t row_end, int64_t, int64_t) const {
  rank_run(make_problem<T>(false, uplo, trans, n, k, a, lda, b, ldb, alpha, false, beta, c, ldc),
           kernel, workspace, row_begin, row_end);
}
template <typename T>
void her2k_object<T>::run(const kernels::kernel_object<T, T>* kernel, void* workspace,
                          int64_t row_begin, int64_t row_end, int64_t, int64_t) const {
  rank_run(make_problem<T>(true, uplo, trans, n, k, a, lda, b, ldb, alpha, false, T(beta, 0), c,
                           ldc),
           kernel, workspace, row_begin, row_end);
}

template struct syrk_object<float>;
template struct syrk_object<double>;
template struct syrk_object<std::complex<float>>;
template struct syrk_object<std::complex<double>>;
template struct herk_object<std::complex<float>>;
template struct herk_object<std::complex<double>>;
template struct syr2k_object<float>;
template struct syr2k_object<double>;
template struct syr2k_object<std::complex<float>>;
template struct syr2k_object<std::complex<double>>;
template struct her2k_object<std::complex<float>>;
template struct her2k_object<std::complex<double>>;

}  // namespace blas
}  // namespace parallel

namespace {

using parallel::blas::her2k_object;
using parallel::blas::herk_object;
using parallel::blas::syr2k_object;
using parallel::blas::syrk_object;

// The record of each update from the column-major problem (scalars as the record holds them).
template <typename T>
syrk_object<T> syrk_record(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,
                           T* c, int64_t ldc, T alpha, T beta) {
  return syrk_object<T>{uplo, trans, n, k, alpha, a, lda, beta, c, ldc};
}
template <typename T>
herk_object<T> herk_record(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,
                           T* c, int64_t ldc, typename T::value_type alpha,
                           typename T::value_type beta) {
  return herk_object<T>{uplo, trans, n, k, T(alpha, 0), a, lda, beta, c, ldc};
}

// Driver steps 1 and 2, shared by the four updates; true when nothing is left to do.
template <typename T>
bool rank_driver_quick(bool hermitian, char uplo, char trans, int64_t n, int64_t k, const T* a,
                       int64_t lda, const T* b, int64_t ldb, T alpha, bool real_alpha, T beta,
                       T* c, int64_t ldc) {
  return rank_quick(make_problem<T>(hermitian, uplo, trans, n, k, a, lda, b, ldb, alpha,
                                    real_alpha, beta, c, ldc));
}

}  // namespace

namespace detail {

template <typename T>
void rank_update_with_kernel_set(const kernel_set<T>* ks, bool hermitian, char uplo, char trans,
                                 int64_t n, int64_t k, const T* a, int64_t lda, const T* b,
                                 int64_t ldb, T alpha, T beta, T* c, int64_t ldc) {
  if (rank_driver_quick(hermitian, uplo, trans, n, k, a, lda, b, ldb, alpha, hermitian && !b,
                        beta, c, ldc)) {
    return;
  }
  const int64_t mr = ks->cluster[2]->mr;
  if constexpr (std::is_floating_point<T>::value) {
    if (b == nullptr) {
      rank_partition<T>(ks, n, mr, syrk_object<T>{uplo, trans, n, k, alpha, a, lda, beta, c, ldc});
    } else {
      rank_partition<T>(ks, n, mr,
                        syr2k_object<T>{uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc});
    }
  } else {
    if (b == nullptr && hermitian) {
      rank_partition<T>(ks, n, mr,
                        herk_object<T>{uplo, trans, n, k, alpha, a, lda, beta.real(), c, ldc});
    } else if (b == nullptr) {
      rank_partition<T>(ks, n, mr, syrk_object<T>{uplo, trans, n, k, alpha, a, lda, beta, c, ldc});
    } else if (hermitian) {
      rank_partition<T>(ks, n, mr, her2k_object<T>{uplo, trans, n, k, alpha, a, lda, b, ldb,
                                                   beta.real(), c, ldc});
    } else {
      rank_partition<T>(ks, n, mr,
                        syr2k_object<T>{uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc});
    }
  }
}

template void rank_update_with_kernel_set<float>(const kernel_set<float>*, bool, char, char,
                                                 int64_t, int64_t, const float*, int64_t,
                                                 const float*, int64_t, float, float, float*,
                                                 int64_t);
template void rank_update_with_kernel_set<double>(const kernel_set<double>*, bool, char, char,
                                                  int64_t, int64_t, const double*, int64_t,
                                                  const double*, int64_t, double, double,
                                                  double*, int64_t);
template void rank_update_with_kernel_set<std::complex<float>>(
    const kernel_set<std::complex<float>>*, bool, char, char, int64_t, int64_t,
    const std::complex<float>*, int64_t, const std::complex<float>*, int64_t,
    std::complex<float>, std::complex<float>, std::complex<float>*, int64_t);
template void rank_update_with_kernel_set<std::complex<double>>(
    const kernel_set<std::complex<double>>*, bool, char, char, int64_t, int64_t,
    const std::complex<double>*, int64_t, const std::complex<double>*, int64_t,
    std::complex<double>, std::complex<double>, std::complex<double>*, int64_t);

}  // namespace detail

// syrk: serial kernel for small problems, the single task without the switch, else tasks.
#define IXO_SYRK(x, T)                                                                         \
  void x##syrk_driver(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,    \
                      T* c, int64_t ldc, T alpha, T beta) {                                    \
    if (rank_driver_quick<T>(false, uplo, trans, n, k, a, lda, nullptr, 0, alpha, false, beta, \
                             c, ldc)) {                                                        \
      return;                                                                                  \
    }                                                                                          \
    if (n <= 32 && k <= 32) {                                                                  \
      x##syrk_serial(uplo, trans, n, k, a, lda, c, ldc, alpha, beta);                          \
      return;                                                                                  \
    }                                                                                          \
    const kernel_set<T>* ks = select_kernel_set<T>();                                          \
    const syrk_object<T> record = syrk_record<T>(uplo, trans, n, k, a, lda, c, ldc, alpha, beta); \
    if (!parallel_enabled_##x(0.0f, 0.0f, 0.0f)) {                                             \
      run_##x##syrk_on_caller(ks, n, k, record);                                               \
      return;                                                                                  \
    }                                                                                          \
    x##syrk_partition(ks, n, ks->cluster[2]->mr, record);                                      \
  }                                                                                            \
  int x##syrk_serial(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda, T* c, \
                     int64_t ldc, T alpha, T beta) {                                           \
    rank_serial(make_problem<T>(false, uplo, trans, n, k, a, lda, nullptr, 0, alpha, false,    \
                                beta, c, ldc));                                                \
    return 0;                                                                                  \
  }                                                                                            \
  void run_##x##syrk_on_caller(const kernel_set<T>* ks, int64_t n, int64_t k,                  \
                               const syrk_object<T>& record) {                                 \
    level3::run_on_caller(ks, n, k, record);                                                   \
  }
#define IXO_SYR2K(x, T)                                                                        \
  void x##syr2k_driver(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,   \
                       const T* b, int64_t ldb, T alpha, T beta, T* c, int64_t ldc) {          \
    if (rank_driver_quick<T>(false, uplo, trans, n, k, a, lda, b, ldb, alpha, false, beta, c,  \
                             ldc)) {                                                           \
      return;                                                                                  \
    }                                                                                          \
    if (n <= 32 && k <= 32) {                                                                  \
      x##syr2k_serial(uplo, trans, n, k, a, lda, b, ldb, alpha, beta, c, ldc);                 \
      return;                                                                                  \
    }                                                                                          \
    const kernel_set<T>* ks = select_kernel_set<T>();                                          \
    const syr2k_object<T> record{uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc};      \
    if (!parallel_enabled_##x(0.0f, 0.0f, 0.0f)) {                                             \
      run_##x##syr2k_on_caller(ks, n, k, record);                                              \
      return;                                                                                  \
    }                                                                                          \
    x##syr2k_partition(ks, n, ks->cluster[2]->mr, record);                                     \
  }                                                                                            \
  int x##syr2k_serial(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,    \
                      const T* b, int64_t ldb, T alpha, T beta, T* c, int64_t ldc) {           \
    rank_serial(make_problem<T>(false, uplo, trans, n, k, a, lda, b, ldb, alpha, false, beta,  \
                                c, ldc));                                                      \
    return 0;                                                                                  \
  }                                                                                            \
  void run_##x##syr2k_on_caller(const kernel_set<T>* ks, int64_t n, int64_t k,                 \
                                const syr2k_object<T>& record) {                               \
    level3::run_on_caller(ks, n, k, record);                                                   \
  }
// herk and her2k: no size test and no single task; the serial kernel without the switch.
#define IXO_HERK(x, T, R)                                                                      \
  void x##herk_driver(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,    \
                      T* c, int64_t ldc, R alpha, R beta) {                                    \
    if (rank_driver_quick<T>(true, uplo, trans, n, k, a, lda, nullptr, 0, T(alpha, 0), true,   \
                             T(beta, 0), c, ldc)) {                                            \
      return;                                                                                  \
    }                                                                                          \
    if (!parallel_enabled_##x(0.0f, 0.0f, 0.0f)) {                                             \
      x##herk_serial(uplo, trans, n, k, a, lda, c, ldc, alpha, beta);                          \
      return;                                                                                  \
    }                                                                                          \
    const kernel_set<T>* ks = select_kernel_set<T>();                                          \
    x##herk_partition(ks, n, ks->cluster[2]->mr,                                               \
                      herk_record<T>(uplo, trans, n, k, a, lda, c, ldc, alpha, beta));         \
  }                                                                                            \
  int x##herk_serial(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda, T* c, \
                     int64_t ldc, R alpha, R beta) {                                           \
    rank_serial(make_problem<T>(true, uplo, trans, n, k, a, lda, nullptr, 0, T(alpha, 0), true, \
                                T(beta, 0), c, ldc));                                          \
    return 0;                                                                                  \
  }
#define IXO_HER2K(x, T, R)                                                                     \
  void x##her2k_driver(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,   \
                       const T* b, int64_t ldb, T alpha, R beta, T* c, int64_t ldc) {          \
    if (rank_driver_quick<T>(true, uplo, trans, n, k, a, lda, b, ldb, alpha, false,            \
                             T(beta, 0), c, ldc)) {                                            \
      return;                                                                                  \
    }                                                                                          \
    if (!parallel_enabled_##x(0.0f, 0.0f, 0.0f)) {                                             \
      x##her2k_serial(uplo, trans, n, k, a, lda, b, ldb, alpha, beta, c, ldc);                 \
      return;                                                                                  \
    }                                                                                          \
    const kernel_set<T>* ks = select_kernel_set<T>();                                          \
    x##her2k_partition(ks, n, ks->cluster[2]->mr,                                              \
                       her2k_object<T>{uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc}); \
  }                                                                                            \
  int x##her2k_serial(char uplo, char trans, int64_t n, int64_t k, const T* a, int64_t lda,    \
                      const T* b, int64_t ldb, T alpha, R beta, T* c, int64_t ldc) {           \
    rank_serial(make_problem<T>(true, uplo, trans, n, k, a, lda, b, ldb, alpha, false,         \
                                T(beta, 0), c, ldc));                                          \
    return 0;                                                                                  \
  }
#define IXO_RANK_PARTITION(x, op, T)                                                           \
  int32_t x##op##_partition(const kernel_set<T>* ks, int64_t n, int64_t mr,                    \
                            const parallel::blas::op##_object<T>& record) {                    \
    return rank_partition<T>(ks, n, mr, record);                                               \
  }                                                                                            \
  void x##op##_run_list(const std::list<op##_task<T>>& tasks) { level3::run_list(tasks); }

IXO_SYRK(s, float)
IXO_SYRK(d, double)
IXO_SYRK(c, std::complex<float>)
IXO_SYRK(z, std::complex<double>)
IXO_SYR2K(s, float)
IXO_SYR2K(d, double)
IXO_SYR2K(c, std::complex<float>)
IXO_SYR2K(z, std::complex<double>)
IXO_HERK(c, std::complex<float>, float)
IXO_HERK(z, std::complex<double>, double)
IXO_HER2K(c, std::complex<float>, float)
IXO_HER2K(z, std::complex<double>, double)
IXO_RANK_PARTITION(s, syrk, float)
IXO_RANK_PARTITION(d, syrk, double)
IXO_RANK_PARTITION(c, syrk, std::complex<float>)
IXO_RANK_PARTITION(z, syrk, std::complex<double>)
IXO_RANK_PARTITION(c, herk, std::complex<float>)
IXO_RANK_PARTITION(z, herk, std::complex<double>)
IXO_RANK_PARTITION(s, syr2k, float)
IXO_RANK_PARTITION(d, syr2k, double)
IXO_RANK_PARTITION(c, syr2k, std::complex<float>)
IXO_RANK_PARTITION(z, syr2k, std::complex<double>)
IXO_RANK_PARTITION(c, her2k, std::complex<float>)
IXO_RANK_PARTITION(z, her2k, std::complex<double>)
#undef IXO_SYRK
#undef IXO_SYR2K
#undef IXO_HERK
#undef IXO_HER2K
#undef IXO_RANK_PARTITION

}  // namespace ixo
