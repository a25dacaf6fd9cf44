// Problems for the level-3 routine tests: operands in either layout with NaN in everything a
// routine must not read, a wide reference and the check that nothing else was written.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/kernels/KernelSets.hpp"

namespace level3_test {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

template <typename T>
struct Wide;
template <>
struct Wide<float> {
  using type = double;
  using real = float;
};
// Under the emulator long double is software arithmetic and far too slow for the
// references: double precision there, whose own error the tolerances also cover.
#if defined(BREL_EMULATED) && BREL_EMULATED
using wide_double = double;
#else
using wide_double = long double;
#endif

template <>
struct Wide<double> {
  using type = wide_double;
  using real = double;
};
template <>
struct Wide<cfloat> {
  using type = std::complex<double>;
  using real = float;
};
template <>
struct Wide<cdouble> {
  using type = std::complex<wide_double>;
  using real = double;
};

template <typename T>
constexpr bool kComplex = !std::is_floating_point<T>::value;

template <typename T>
T make(double re, double im) {
  if constexpr (kComplex<T>) {
    using R = typename T::value_type;
    return T(static_cast<R>(re), static_cast<R>(im));
  } else {
    return static_cast<T>(re);
  }
}

template <typename W>
W conj_if(bool conj, const W& v) {
  if constexpr (std::is_floating_point<W>::value) {
    return v;
  } else {
    return conj ? std::conj(v) : v;
  }
}
template <typename W>
W real_of(const W& v) {
  if constexpr (std::is_floating_point<W>::value) {
    return v;
  } else {
    return W(v.real(), 0);
  }
}
template <typename W>
double magnitude(const W& v) {
  return static_cast<double>(std::abs(v));
}

template <typename T>
T nan_value() {
  const double q = std::numeric_limits<double>::quiet_NaN();
  return make<T>(q, q);
}

enum class Family { symm, hemm, syrk, herk, syr2k, her2k, trmm, trsm };

inline const char* family_name(Family f) {
  switch (f) {
    case Family::symm: return "symm";
    case Family::hemm: return "hemm";
    case Family::syrk: return "syrk";
    case Family::herk: return "herk";
    case Family::syr2k: return "syr2k";
    case Family::her2k: return "her2k";
    case Family::trmm: return "trmm";
    case Family::trsm: return "trsm";
  }
  return "?";
}

inline bool has_side(Family f) {
  return f == Family::symm || f == Family::hemm || f == Family::trmm || f == Family::trsm;
}
inline bool is_rank(Family f) { return !has_side(f); }
inline bool is_triangular(Family f) { return f == Family::trmm || f == Family::trsm; }
inline bool is_two(Family f) { return f == Family::syr2k || f == Family::her2k; }
inline bool is_hermitian(Family f) {
  return f == Family::hemm || f == Family::herk || f == Family::her2k;
}

// One call: for the rank updates n is the order of C and k the inner size; otherwise m x n.
struct Call {
  Family family;
  int32_t layout;
  int32_t side;
  int32_t uplo;
  int32_t trans;
  int32_t diag;
  int64_t m;
  int64_t n;
  int64_t k;
  double alpha_re, alpha_im, beta_re, beta_im;

  std::string describe() const {
    return std::string(family_name(family)) + (layout == CblasRowMajor ? " row" : " col") +
           " side " + std::to_string(side) + " uplo " + std::to_string(uplo) + " trans " +
           std::to_string(trans) + " diag " + std::to_string(diag) + " m " + std::to_string(m) +
           " n " + std::to_string(n) + " k " + std::to_string(k) + " alpha " +
           std::to_string(alpha_re) + "," + std::to_string(alpha_im) + " beta " +
           std::to_string(beta_re) + "," + std::to_string(beta_im);
  }
};

template <typename T>
class Problem {
 public:
  using W = typename Wide<T>::type;

  Problem(const Call& call, uint32_t seed, int64_t pad = 1) : m_call(call) {
    const Call& c = call;
    m_rm = c.layout == CblasRowMajor;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    auto rnd = [&] { return make<T>(d(rng), d(rng)); };
    if (is_rank(c.family)) {
      const bool tn = c.trans == CblasNoTrans;
      m_ar = tn ? c.n : c.k;
      m_ac = tn ? c.k : c.n;
      m_br = m_ar;
      m_bc = m_ac;
      m_cr = m_cc = c.n;
    } else {
      m_ar = m_ac = c.side == CblasLeft ? c.m : c.n;
      m_br = m_cr = c.m;
      m_bc = m_cc = c.n;
    }
    m_lda = std::max<int64_t>(1, (m_rm ? m_ac : m_ar) + pad);
    m_ldb = std::max<int64_t>(1, (m_rm ? m_bc : m_br) + pad);
    m_ldc = std::max<int64_t>(1, (m_rm ? m_cc : m_cr) + pad);
    m_a.assign(static_cast<size_t>(m_lda * (m_rm ? m_ar : m_ac)) + 1, nan_value<T>());
    m_b.assign(static_cast<size_t>(m_ldb * (m_rm ? m_br : m_bc)) + 1, nan_value<T>());
    m_c.assign(static_cast<size_t>(m_ldc * (m_rm ? m_cr : m_cc)) + 1, nan_value<T>());
    const bool upper = c.uplo == CblasUpper;
    const bool square_a = !is_rank(c.family);
    const double off = c.family == Family::trsm ? 0.5 / static_cast<double>(m_ar + 1) : 1.0;
    for (int64_t i = 0; i < m_ar; ++i) {
      for (int64_t j = 0; j < m_ac; ++j) {
        if (square_a && (upper ? i > j : i < j)) continue;  // unnamed triangle stays NaN
        if (is_triangular(c.family) && i == j && c.diag == CblasUnit) continue;
        T v = rnd();
        if (is_triangular(c.family) && i == j) v = make<T>(2.0 + d(rng), d(rng));
        if (i != j && c.family == Family::trsm) v = v * make<T>(off, 0);
        at(m_a, m_lda, i, j) = v;
      }
    }
    if (has_side(c.family) || is_two(c.family)) {
      for (int64_t i = 0; i < m_br; ++i) {
        for (int64_t j = 0; j < m_bc; ++j) at(m_b, m_ldb, i, j) = rnd();
      }
    }
    if (!is_triangular(c.family)) {
      for (int64_t i = 0; i < m_cr; ++i) {
        for (int64_t j = 0; j < m_cc; ++j) {
          // A zero beta must not read C; the other triangle of a rank update stays as it is.
          const bool named = !is_rank(c.family) || (upper ? i <= j : i >= j);
          at(m_c, m_ldc, i, j) = named && beta_zero() ? nan_value<T>() : rnd();
        }
      }
    }
    // herk takes a real alpha and beta, her2k a real beta.
    const bool real_alpha = c.family == Family::herk;
    const bool real_beta = c.family == Family::herk || c.family == Family::her2k;
    m_alpha = make<T>(c.alpha_re, kComplex<T> && !real_alpha ? c.alpha_im : 0);
    m_beta = make<T>(c.beta_re, kComplex<T> && !real_beta ? c.beta_im : 0);
    m_before = output();
    m_b0 = m_b;
  }

  bool beta_zero() const {
    return m_call.beta_re == 0 && (m_call.beta_im == 0 || !kComplex<T> ||
                                   m_call.family == Family::herk ||
                                   m_call.family == Family::her2k);
  }

  const Call& call() const { return m_call; }
  T* a() { return m_a.data(); }
  std::vector<T>& a_storage() { return m_a; }
  std::vector<T>& b_storage() { return m_b; }
  T* b() { return m_b.data(); }
  T* c() { return m_c.data(); }
  int64_t lda() const { return m_lda; }
  int64_t ldb() const { return m_ldb; }
  int64_t ldc() const { return m_ldc; }
  const T& alpha() const { return m_alpha; }
  auto real_alpha() const { return std::real(m_alpha); }
  auto real_beta() const { return std::real(m_beta); }
  const T& beta() const { return m_beta; }
  std::vector<T>& output() { return is_triangular(m_call.family) ? m_b : m_c; }

  // Compares the written result with the wide reference; everything outside it keeps its bits.
  void expect_matches(const std::string& what) {
    const Call& c = m_call;
    const bool upper = c.uplo == CblasUpper;
    const std::vector<T>& out = output();
    const int64_t ld = is_triangular(c.family) ? m_ldb : m_ldc;
    const int64_t rows = m_cr, cols = m_cc;
    using R = typename Wide<T>::real;
    const double eps = std::numeric_limits<R>::epsilon();
    std::vector<bool> written(out.size(), false);
    int bad = 0;
    for (int64_t i = 0; i < rows; ++i) {
      for (int64_t j = 0; j < cols; ++j) {
        if (is_rank(c.family) && (upper ? i > j : i < j)) continue;
        const size_t idx = static_cast<size_t>(index(ld, i, j));
        written[idx] = true;
        double scale = 0;
        const W want = reference(i, j, &scale);
        const W got = W(out[idx]);
        const double inner = static_cast<double>(is_rank(c.family) ? c.k : m_ar);
        const double err = magnitude(got - want);
        bool ok = err <= 16 * eps * (inner + 4) * scale + 1e-300;
        if (is_hermitian(c.family) && is_rank(c.family) && i == j) {
          if constexpr (kComplex<T>) ok = ok && out[idx].imag() == 0;
        }
        if (!ok && bad++ < 4) {
          ADD_FAILURE() << what << " " << c.describe() << " at (" << i << "," << j
                        << ") got " << got << " want " << want;
        }
      }
    }
    for (size_t idx = 0; idx + 1 < out.size() + 1 && idx < out.size(); ++idx) {
      if (!written[idx] && std::memcmp(&out[idx], &m_before[idx], sizeof(T)) != 0) {
        ADD_FAILURE() << what << " " << c.describe() << " wrote outside the result at " << idx;
        break;
      }
    }
  }

 private:
  int64_t index(int64_t ld, int64_t i, int64_t j) const { return m_rm ? i * ld + j : i + j * ld; }
  T& at(std::vector<T>& v, int64_t ld, int64_t i, int64_t j) {
    return v[static_cast<size_t>(index(ld, i, j))];
  }
  W A(int64_t i, int64_t j) const { return W(m_a[static_cast<size_t>(index(m_lda, i, j))]); }
  W B(int64_t i, int64_t j) const { return W(m_b0[static_cast<size_t>(index(m_ldb, i, j))]); }
  W C0(int64_t i, int64_t j) const {
    return W(m_before[static_cast<size_t>(index(is_triangular(m_call.family) ? m_ldb : m_ldc,
                                                 i, j))]);
  }
  // The full symmetric, Hermitian or triangular operand from the named triangle.
  W full_a(int64_t i, int64_t j) const {
    const Call& c = m_call;
    const bool upper = c.uplo == CblasUpper;
    const bool stored = upper ? i <= j : i >= j;
    if (is_triangular(c.family)) {
      if (!stored) return W(0);
      if (i == j && c.diag == CblasUnit) return W(1);
      return A(i, j);
    }
    const bool herm = c.family == Family::hemm;
    if (i == j) return herm ? real_of(A(i, i)) : A(i, i);
    return stored ? A(i, j) : conj_if(herm, A(j, i));
  }
  // op(A) of a triangular call.
  W op_a(int64_t i, int64_t j) const {
    const int32_t t = m_call.trans;
    return t == CblasNoTrans ? full_a(i, j) : conj_if(t == CblasConjTrans, full_a(j, i));
  }
  // Rows of op(A) and op(B) of a rank update.
  W X(int64_t i, int64_t p) const {
    const bool tn = m_call.trans == CblasNoTrans;
    return tn ? A(i, p) : conj_if(is_hermitian(m_call.family), A(p, i));
  }
  W Y(int64_t i, int64_t p) const {
    const bool tn = m_call.trans == CblasNoTrans;
    return tn ? B(i, p) : conj_if(is_hermitian(m_call.family), B(p, i));
  }

  W reference(int64_t i, int64_t j, double* scale) const {
    const Call& c = m_call;
    const W alpha = W(m_alpha), beta = W(m_beta);
    if (alpha == W(0)) {
      // alpha 0 reads neither A nor B.
      *scale = 0;
      if (is_triangular(c.family) || beta_zero()) return W(0);
      *scale = magnitude(beta) * magnitude(C0(i, j));
      const W want = beta * C0(i, j);
      return is_hermitian(c.family) && is_rank(c.family) && i == j ? real_of(want) : want;
    }
    W sum = W(0);
    double mag = 0;
    auto add = [&](const W& x, const W& y) {
      sum += x * y;
      mag += magnitude(x) * magnitude(y);
    };
    switch (c.family) {
      case Family::symm:
      case Family::hemm:
        for (int64_t p = 0; p < m_ar; ++p) {
          if (c.side == CblasLeft) {
            add(full_a(i, p), B(p, j));
          } else {
            add(B(i, p), full_a(p, j));
          }
        }
        break;
      case Family::syrk:
      case Family::herk:
        for (int64_t p = 0; p < c.k; ++p) add(X(i, p), conj_if(is_hermitian(c.family), X(j, p)));
        break;
      case Family::syr2k:
      case Family::her2k: {
        const bool h = is_hermitian(c.family);
        W second = W(0);
        for (int64_t p = 0; p < c.k; ++p) {
          add(X(i, p), conj_if(h, Y(j, p)));
          second += Y(i, p) * conj_if(h, X(j, p));
          mag += magnitude(Y(i, p)) * magnitude(X(j, p));
        }
        sum = alpha * sum + conj_if(h, alpha) * second;
        *scale = magnitude(alpha) * mag;
        W want = sum;
        if (!beta_zero()) {
          want += beta * C0(i, j);
          *scale += magnitude(beta) * magnitude(C0(i, j));
        }
        return h && i == j ? real_of(want) : want;
      }
      case Family::trmm:
        for (int64_t p = 0; p < m_ar; ++p) {
          if (c.side == CblasLeft) {
            add(op_a(i, p), B(p, j));
          } else {
            add(B(i, p), op_a(p, j));
          }
        }
        *scale = magnitude(alpha) * mag;
        return alpha * sum;
      case Family::trsm:
        return solve(i, j, scale);
    }
    W want = alpha * sum;
    *scale = magnitude(alpha) * mag;
    if (!beta_zero()) {
      want += beta * C0(i, j);
      *scale += magnitude(beta) * magnitude(C0(i, j));
    }
    if (is_hermitian(c.family) && is_rank(c.family) && i == j) want = real_of(want);
    return want;
  }

  // Element (i, j) of the solution of op(A) X = alpha B or X op(A) = alpha B.
  W solve(int64_t i, int64_t j, double* scale) const {
    if (m_solution.empty()) solve_all();
    *scale = m_solution_scale[static_cast<size_t>(i + j * m_cr)];
    return m_solution[static_cast<size_t>(i + j * m_cr)];
  }
  void solve_all() const {
    const Call& c = m_call;
    const int64_t M = m_cr, N = m_cc, K = m_ar;
    const W alpha = W(m_alpha);
    m_solution.assign(static_cast<size_t>(M * N), W(0));
    m_solution_scale.assign(static_cast<size_t>(M * N), 0.0);
    auto x = [&](int64_t i, int64_t j) -> W& { return m_solution[static_cast<size_t>(i + j * M)]; };
    auto s = [&](int64_t i, int64_t j) -> double& {
      return m_solution_scale[static_cast<size_t>(i + j * M)];
    };
    const bool lower_op = (c.uplo == CblasLower) == (c.trans == CblasNoTrans);
    if (c.side == CblasLeft) {
      for (int64_t j = 0; j < N; ++j) {
        for (int64_t q = 0; q < K; ++q) {
          const int64_t i = lower_op ? q : K - 1 - q;
          W v = alpha * B(i, j);
          double mag = magnitude(v);
          for (int64_t p = 0; p < K; ++p) {
            if (p == i || (lower_op ? p > i : p < i)) continue;
            v -= op_a(i, p) * x(p, j);
            mag += magnitude(op_a(i, p)) * magnitude(x(p, j));
          }
          x(i, j) = v / op_a(i, i);
          s(i, j) = (mag + magnitude(v)) / magnitude(op_a(i, i)) + magnitude(x(i, j));
        }
      }
    } else {
      for (int64_t i = 0; i < M; ++i) {
        for (int64_t q = 0; q < K; ++q) {
          const int64_t j = lower_op ? K - 1 - q : q;
          W v = alpha * B(i, j);
          double mag = magnitude(v);
          for (int64_t p = 0; p < K; ++p) {
            if (p == j || (lower_op ? p < j : p > j)) continue;
            v -= x(i, p) * op_a(p, j);
            mag += magnitude(x(i, p)) * magnitude(op_a(p, j));
          }
          x(i, j) = v / op_a(j, j);
          s(i, j) = (mag + magnitude(v)) / magnitude(op_a(j, j)) + magnitude(x(i, j));
        }
      }
    }
  }

  Call m_call;
  bool m_rm = false;
  int64_t m_ar = 0, m_ac = 0, m_br = 0, m_bc = 0, m_cr = 0, m_cc = 0;
  int64_t m_lda = 1, m_ldb = 1, m_ldc = 1;
  std::vector<T> m_a, m_b, m_c, m_before, m_b0;
  T m_alpha{}, m_beta{};
  mutable std::vector<W> m_solution;
  mutable std::vector<double> m_solution_scale;
};

}  // namespace level3_test
