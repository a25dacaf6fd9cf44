#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/blas/GemmDriver.hpp"
#include "MathLibrary/blas/GemvParts.hpp"
#include "MathLibrary/blas/GemvPath.hpp"
#include "MathLibrary/kernels/KernelSets.hpp"
#include "MathLibrary/kernels/SmallKernels.hpp"
#include "Level3Support.hpp"

#ifndef BREL_EMULATED
#define BREL_EMULATED 0
#endif

namespace {

using level3_test::cdouble;
using level3_test::cfloat;
using level3_test::conj_if;
using level3_test::kComplex;
using level3_test::make;
using level3_test::nan_value;
using level3_test::Wide;

template <typename T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

template <typename T>
void cblas_gemm_of(int32_t layout, int32_t ta, int32_t tb, int64_t m, int64_t n, int64_t k,
                   const T* alpha, const T* a, int64_t lda, const T* b, int64_t ldb,
                   const T* beta, T* c, int64_t ldc) {
  if constexpr (std::is_same<T, float>::value) {
    cblas_sgemm(layout, ta, tb, m, n, k, *alpha, a, lda, b, ldb, *beta, c, ldc);
  } else if constexpr (std::is_same<T, double>::value) {
    cblas_dgemm(layout, ta, tb, m, n, k, *alpha, a, lda, b, ldb, *beta, c, ldc);
  } else if constexpr (std::is_same<T, cfloat>::value) {
    cblas_cgemm(layout, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  } else {
    cblas_zgemm(layout, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  }
}

struct Shape {
  int64_t m, n, k;
};

// One product in the caller's layout with random operands, C surrounded by NaN guard bands
// (the padding of every leading dimension and one element past the end).
template <typename T>
class Product {
 public:
  Product(int32_t layout, int32_t ta, int32_t tb, Shape s, T alpha, T beta, int64_t pad,
          uint32_t seed)
      : m_layout(layout), m_ta(ta), m_tb(tb), m_s(s), m_alpha(alpha), m_beta(beta) {
    const bool rm = layout == CblasRowMajor;
    const int64_t ar = ta == CblasNoTrans ? s.m : s.k, ac = ta == CblasNoTrans ? s.k : s.m;
    const int64_t br = tb == CblasNoTrans ? s.k : s.n, bc = tb == CblasNoTrans ? s.n : s.k;
    m_lda = std::max<int64_t>(1, (rm ? ac : ar) + pad);
    m_ldb = std::max<int64_t>(1, (rm ? bc : br) + pad);
    m_ldc = std::max<int64_t>(1, (rm ? s.n : s.m) + pad);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    m_a.resize(static_cast<size_t>(m_lda * (rm ? ar : ac)) + 1);
    m_b.resize(static_cast<size_t>(m_ldb * (rm ? br : bc)) + 1);
    m_c.assign(static_cast<size_t>(m_ldc * (rm ? s.m : s.n)) + 1, nan_value<T>());
    for (T& v : m_a) v = make<T>(d(rng), d(rng));
    for (T& v : m_b) v = make<T>(d(rng), d(rng));
    // A zero beta must not read C: its result elements start as NaN too.
    for (int64_t i = 0; i < s.m; ++i) {
      for (int64_t j = 0; j < s.n; ++j) {
        c_at(i, j) = is_zero_beta() ? nan_value<T>() : make<T>(d(rng), d(rng));
      }
    }
  }

  void run_cblas() {
    cblas_gemm_of<T>(m_layout, m_ta, m_tb, m_s.m, m_s.n, m_s.k, &m_alpha, m_a.data(), m_lda,
                     m_b.data(), m_ldb, &m_beta, m_c.data(), m_ldc);
  }
  // The column-major problem the entry point hands to the driver.
  void run_with_kernel_set(const ixo::kernel_set<T>* ks) {
    ASSERT_EQ(m_layout, CblasColMajor);
    ixo::detail::gemm_with_kernel_set<T>(ks, 1, ixo::trans_char(m_ta), ixo::trans_char(m_tb),
                                         m_s.m, m_s.n, m_s.k, m_alpha, m_a.data(), m_lda,
                                         m_b.data(), m_ldb, m_beta, m_c.data(), m_ldc);
  }

  // Checks C against the wide reference from `before` and the guard bands bit for bit.
  void expect_matches(const std::vector<T>& before, const std::string& what) const {
    using W = typename Wide<T>::type;
    using R = typename Wide<T>::real;
    const bool rm = m_layout == CblasRowMajor;
    const W alpha = W(m_alpha), beta = W(m_beta);
    const double eps = std::numeric_limits<R>::epsilon();
    int bad = 0;
    for (int64_t i = 0; i < m_s.m && bad < 5; ++i) {
      for (int64_t j = 0; j < m_s.n && bad < 5; ++j) {
        W sum = W(0);
        double mag = 0;
        for (int64_t p = 0; p < m_s.k; ++p) {
          const W av = conj_if(m_ta == CblasConjTrans,
                               W(m_ta == CblasNoTrans ? m_a[at(rm, i, p, m_lda)]
                                                      : m_a[at(rm, p, i, m_lda)]));
          const W bv = conj_if(m_tb == CblasConjTrans,
                               W(m_tb == CblasNoTrans ? m_b[at(rm, p, j, m_ldb)]
                                                      : m_b[at(rm, j, p, m_ldb)]));
          sum += av * bv;
          mag += static_cast<double>(std::abs(av) * std::abs(bv));
        }
        const W old = W(before[static_cast<size_t>(at(rm, i, j, m_ldc))]);
        W want = alpha * sum;
        double scale = static_cast<double>(std::abs(alpha)) * mag;
        if (!is_zero_beta()) {
          want += beta * old;
          scale += static_cast<double>(std::abs(beta) * std::abs(old));
        }
        const T got = m_c[static_cast<size_t>(at(rm, i, j, m_ldc))];
        const double err = static_cast<double>(std::abs(W(got) - want));
        if (!(err <= 8 * eps * (static_cast<double>(m_s.k) + 4) * scale + 1e-300)) {
          ++bad;
          ADD_FAILURE() << what << " C(" << i << "," << j << ") off by " << err;
        }
      }
    }
    for (size_t idx = 0; idx < m_c.size(); ++idx) {
      const int64_t q = static_cast<int64_t>(idx);
      const int64_t i = rm ? q / m_ldc : q % m_ldc;
      const int64_t j = rm ? q % m_ldc : q / m_ldc;
      const bool inside = i < m_s.m && j < m_s.n && idx + 1 < m_c.size();
      if (!inside && std::memcmp(&m_c[idx], &before[idx], sizeof(T)) != 0) {
        ADD_FAILURE() << what << " wrote outside the result at " << idx;
        break;
      }
    }
  }

  const std::vector<T>& c() const { return m_c; }

 private:
  static int64_t at(bool rm, int64_t i, int64_t j, int64_t ld) {
    return rm ? i * ld + j : i + j * ld;
  }
  T& c_at(int64_t i, int64_t j) {
    return m_c[static_cast<size_t>(at(m_layout == CblasRowMajor, i, j, m_ldc))];
  }
  bool is_zero_beta() const { return m_beta == T(0); }

  int32_t m_layout, m_ta, m_tb;
  Shape m_s;
  T m_alpha, m_beta;
  int64_t m_lda = 1, m_ldb = 1, m_ldc = 1;
  std::vector<T> m_a, m_b, m_c;
};

std::string describe(int32_t layout, int32_t ta, int32_t tb, Shape s) {
  return std::string(layout == CblasRowMajor ? "row " : "col ") + std::to_string(ta) + "/" +
         std::to_string(tb) + " " + std::to_string(s.m) + "x" + std::to_string(s.n) + "x" +
         std::to_string(s.k);
}

const int32_t kTrans[3] = {CblasNoTrans, CblasTrans, CblasConjTrans};

template <typename T>
class GemmTypes : public ::testing::Test {};
using DczTypes = ::testing::Types<double, cfloat, cdouble>;
TYPED_TEST_SUITE(GemmTypes, DczTypes);

// Every rung of the ladder: small kernel, one task on the caller, parallel by size and by
// depth, both shortcuts, odd sizes; both layouts and all nine transpose pairs.
TYPED_TEST(GemmTypes, MatchesReferenceOverShapes) {
  using T = TypeParam;
  const Shape shapes[] = {{5, 7, 3},   {31, 31, 31}, {40, 33, 50}, {64, 40, 20}, {33, 35, 128},
                          {1, 37, 45}, {45, 1, 37},  {1, 1, 5},    {1, 70, 200}, {97, 3, 129}};
  const T alpha = kComplex<T> ? make<T>(0.75, -0.5) : make<T>(0.75, 0);
  const T beta = kComplex<T> ? make<T>(-0.5, 0.25) : make<T>(-0.5, 0);
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    if (BREL_EMULATED && s.m * s.n * s.k > 40000) continue;
    for (int32_t layout : {CblasColMajor, CblasRowMajor}) {
      for (int32_t ta : kTrans) {
        for (int32_t tb : kTrans) {
          for (const T be : {beta, T(0)}) {
            Product<T> p(layout, ta, tb, s, alpha, be, 2, seed++);
            const std::vector<T> before = p.c();
            p.run_cblas();
            p.expect_matches(before, describe(layout, ta, tb, s));
          }
        }
      }
    }
  }
}

// Past the row, column and depth blocks of the kernels.
TYPED_TEST(GemmTypes, MatchesReferencePastTheBlocks) {
  using T = TypeParam;
  const Shape s = BREL_EMULATED ? Shape{130, 20, 260} : Shape{520, 24, 260};
  for (int32_t layout : {CblasColMajor, CblasRowMajor}) {
    for (auto [ta, tb] : {std::pair<int32_t, int32_t>{CblasNoTrans, CblasNoTrans},
                          {CblasConjTrans, CblasTrans}}) {
      Product<T> p(layout, ta, tb, s, make<T>(1, 0.5), make<T>(0.5, 0), 1, 3);
      const std::vector<T> before = p.c();
      p.run_cblas();
      p.expect_matches(before, describe(layout, ta, tb, s));
    }
  }
}

// Scalars that change the work: an imaginary alpha computes; alpha 0 with beta 1 touches
// nothing; K = 0 scales or zeroes C on every path; A and B are never read then.
TYPED_TEST(GemmTypes, ScalarCases) {
  using T = TypeParam;
  if constexpr (kComplex<T>) {
    Product<T> p(CblasColMajor, CblasNoTrans, CblasNoTrans, {40, 40, 40}, make<T>(0, 1),
                 make<T>(1, 0), 0, 9);
    const std::vector<T> before = p.c();
    p.run_cblas();
    p.expect_matches(before, "alpha i");
  }
  for (Shape s : {Shape{5, 5, 0}, {40, 40, 0}, {100, 90, 0}, {1, 40, 0}, {40, 1, 0}}) {
    const int64_t ld = s.m + 1;
    std::vector<T> c(static_cast<size_t>(ld * s.n), nan_value<T>());
    const T zero = T(0), one = T(1);
    cblas_gemm_of<T>(CblasColMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, 7, &zero, nullptr, ld,
                     nullptr, 7, &one, c.data(), ld);
    EXPECT_TRUE(same_bits(c, std::vector<T>(c.size(), nan_value<T>())));
    std::vector<T> orig(c.size());
    for (size_t i = 0; i < c.size(); ++i) orig[i] = make<T>(double(i % 7) - 3, double(i % 5));
    const T beta = kComplex<T> ? make<T>(1, 1) : make<T>(2, 0);
    c = orig;
    cblas_gemm_of<T>(CblasColMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, 0, &one, nullptr, ld,
                     nullptr, 1, &beta, c.data(), ld);
    for (int64_t j = 0; j < s.n; ++j) {
      for (int64_t i = 0; i < ld; ++i) {
        const size_t q = static_cast<size_t>(i + j * ld);
        const T want = i < s.m ? beta * orig[q] : orig[q];
        EXPECT_EQ(c[q], want) << s.m << "x" << s.n << " at " << i << "," << j;
      }
    }
    std::fill(c.begin(), c.end(), nan_value<T>());
    cblas_gemm_of<T>(CblasColMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, 0, &one, nullptr, ld,
                     nullptr, 1, &zero, c.data(), ld);
    for (int64_t j = 0; j < s.n; ++j) {
      for (int64_t i = 0; i < s.m; ++i) {
        const T v = c[static_cast<size_t>(i + j * ld)];
        EXPECT_TRUE(v == T(0)) << s.m << "x" << s.n;
      }
    }
  }
  // Zero sizes touch no memory at all.
  const T one = T(1);
  cblas_gemm_of<T>(CblasRowMajor, CblasNoTrans, CblasNoTrans, 0, 5, 5, &one, nullptr, 5,
                   nullptr, 5, &one, nullptr, 5);
}

// Every kernel set of the selection table, injected, computes the blocked product.
TYPED_TEST(GemmTypes, EveryKernelSetComputesTheProduct) {
  using T = TypeParam;
  for (int row = 0; row <= 8; ++row) {
    ixo::kernel_set<T>* set = ixo::detail::make_kernel_set_for_row<T>(row);
    for (auto [ta, tb, s] : {std::tuple<int32_t, int32_t, Shape>{CblasNoTrans, CblasTrans,
                                                                 {70, 45, 130}},
                             {CblasConjTrans, CblasNoTrans, {50, 90, 133}},
                             {CblasTrans, CblasConjTrans, {40, 40, 40}}}) {
      Product<T> p(CblasColMajor, ta, tb, s, make<T>(1, -0.5), make<T>(0.5, 0.5), 1, 4);
      const std::vector<T> before = p.c();
      p.run_with_kernel_set(set);
      p.expect_matches(before, "row " + std::to_string(row) + " " +
                                   describe(CblasColMajor, ta, tb, s));
    }
    ixo::detail::free_kernel_set(set);
  }
}

// The ladder on a chip outside the table, and the matrix-vector thresholds.
TYPED_TEST(GemmTypes, Routes) {
  using T = TypeParam;
  using ixo::detail::gemm_route;
  ixo::system_info info{};
  const T one = T(1), zero = T(0);
  const T i_alpha = kComplex<T> ? make<T>(0, 1) : make<T>(0.5, 0);
  const T not_one = kComplex<T> ? make<T>(1, 0.5) : make<T>(0.5, 0);
  struct Case {
    char ta, tb;
    int64_t m, n, k;
    T alpha, beta;
    gemm_route route;
  } cases[] = {
      {'N', 'N', 0, 5, 5, one, zero, gemm_route::none},
      {'N', 'N', 5, 5, 0, one, one, gemm_route::none},
      {'N', 'N', 5, 5, 5, zero, one, gemm_route::none},
      {'N', 'N', 5, 5, 5, i_alpha, one, gemm_route::small},
      {'N', 'N', 5, 5, 5, zero, not_one, gemm_route::small},
      {'N', 'N', 40, 1, 0, one, not_one, gemm_route::small},
      {'C', 'N', 40, 1, 9, one, zero, gemm_route::small},
      {'C', 'N', 40, 1, 200, one, zero, gemm_route::parallel},
      {'N', 'N', 1, 1, 9, one, zero, gemm_route::gemv},
      {'N', 'T', 1, 200, 9, one, zero, gemm_route::gemv},
      {'N', 'c', 1, 200, 9, one, zero, gemm_route::parallel},
      {'N', 'N', 31, 31, 31, one, zero, gemm_route::small},
      {'N', 'N', 32, 31, 200, one, zero, gemm_route::parallel},
      {'N', 'N', 32, 31, 100, one, zero, gemm_route::small},
      {'N', 'N', 32, 32, 32, one, zero, gemm_route::caller},
      {'N', 'N', 63, 63, 127, one, zero, gemm_route::caller},
      {'N', 'N', 64, 32, 32, one, zero, gemm_route::parallel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ixo::detail::gemm_route_for<T>(c.ta, c.tb, c.m, c.n, c.k, c.alpha, c.beta, info),
              c.route)
        << c.ta << c.tb << " " << c.m << "x" << c.n << "x" << c.k;
  }
  using ixo::detail::gemv_route;
  EXPECT_EQ(ixo::detail::gemv_route_for<T>(99, 101, one, zero, info), gemv_route::serial);
  EXPECT_EQ(ixo::detail::gemv_route_for<T>(100, 100, one, zero, info), gemv_route::parallel);
  EXPECT_EQ(ixo::detail::gemv_route_for<T>(100, 100, zero, one, info), gemv_route::none);
  const int64_t big = int64_t{1} << 40;
  EXPECT_EQ(ixo::detail::gemv_route_for<T>(big, big, one, zero, info), gemv_route::parallel);
  info.chip_index = 4;
  EXPECT_EQ(ixo::detail::gemv_route_for<T>(27, 37, one, zero, info), gemv_route::serial);
  EXPECT_EQ(ixo::detail::gemv_route_for<T>(40, 25, one, zero, info), gemv_route::parallel);
  EXPECT_EQ(ixo::detail::gemm_route_for<T>('N', 'N', 32, 32, 32, one, zero, info),
            gemm_route::parallel);
}

// The checks of cblas_sgemm hold for every type; a missing complex scalar is parameter 7 or
// 12 in parameter order.
TYPED_TEST(GemmTypes, ArgumentChecks) {
  using T = TypeParam;
  const int64_t kBig = int64_t{1} << 32;
  struct Case {
    int32_t layout, ta, tb;
    int64_t m, n, k, lda, ldb, ldc;
    bool alpha, beta;
    int parameter;
  } cases[] = {
      {100, 114, 114, -1, -1, -1, 0, 0, 0, true, true, 1},
      {CblasRowMajor, 114, CblasNoTrans, 2, 2, 2, 2, 2, 2, true, true, 2},
      {CblasRowMajor, CblasNoTrans, 114, 2, 2, 2, 2, 2, 2, true, true, 3},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, -1, 2, 2, 2, 2, 2, true, true, 4},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, -1, 2, 2, 2, 2, true, true, 5},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, -1, 2, 2, 2, true, true, 6},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 0, 0, 0, 0, 1, 1, true, true, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 6, 3, 3, true, true, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 7, 3, 3, true, true, 0},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 4, 7, 5, true, true, 9},
      {CblasColMajor, CblasTrans, CblasNoTrans, 5, 3, 7, 6, 7, 5, true, true, 9},
      {CblasRowMajor, CblasTrans, CblasNoTrans, 5, 3, 7, 5, 3, 3, true, true, 0},
      {CblasRowMajor, CblasNoTrans, CblasTrans, 5, 3, 7, 7, 6, 3, true, true, 11},
      {CblasColMajor, CblasNoTrans, CblasTrans, 5, 3, 7, 5, 2, 5, true, true, 11},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 7, 3, 2, true, true, 14},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 5, 7, 4, true, true, 14},
      {CblasColMajor, CblasConjTrans, CblasConjTrans, 5, 3, 7, 7, 3, 5, true, true, 0},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 1, -kBig, 1, 1, 1, 1, true, true, 5},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, kBig, 0, 0, 1, 1, kBig, true, true, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 0, kBig, 0, 1, kBig, kBig - 1, true, true, 14},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 5, 7, 5, false, false, 7},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 4, 7, 5, false, true, 7},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, -1, 3, 7, 5, 7, 5, false, true, 4},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 5, 7, 5, true, false, 12},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 5, 6, 5, true, false, 11},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 0, 0, 0, 1, 1, 1, true, false, 12},
  };
  for (const Case& c : cases) {
    if (!kComplex<T> && !(c.alpha && c.beta)) continue;
    std::vector<T> a(64, T(1)), b(64, T(1)), out(64, make<T>(3, 1));
    const T one = T(1), zero = T(0);
    testing::internal::CaptureStderr();
    cblas_gemm_of<T>(c.layout, c.ta, c.tb, c.m, c.n, c.k, c.alpha ? &one : nullptr, a.data(),
                     c.lda, b.data(), c.ldb, c.beta ? &zero : nullptr, out.data(), c.ldc);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.parameter == 0) {
      EXPECT_EQ(err, "") << c.m << " " << c.lda;
      continue;
    }
    EXPECT_EQ(err, "** IXO Error!  On Entry to cblas_gemm  parameter number " +
                       std::to_string(c.parameter) + " had an illegal value!\n");
    EXPECT_TRUE(same_bits(out, std::vector<T>(64, make<T>(3, 1)))) << c.parameter;
  }
}

TEST(GemmThreads, FourThreadsCallZgemmAtOnce) {
  const Shape s{96, 80, 70};
  std::vector<Product<cdouble>> products;
  for (uint32_t t = 0; t < 4; ++t) {
    products.emplace_back(CblasRowMajor, CblasNoTrans, CblasConjTrans, s, cdouble(1, 1),
                          cdouble(0.5, 0), 0, 20 + t);
  }
  std::vector<std::vector<cdouble>> before;
  for (const auto& p : products) before.push_back(p.c());
  std::vector<std::thread> threads;
  for (auto& p : products) threads.emplace_back([&p] { p.run_cblas(); });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < products.size(); ++t) {
    products[t].expect_matches(before[t], "thread " + std::to_string(t));
  }
}

// Scalar models of the serial routines, in their order of operations.
TEST(GemvParts, VectorRoutinesAgainstModels) {
  const cfloat i1(0, 1);
  EXPECT_EQ(ixo::cdotc_vec(1, &i1, 1, &i1, 1), cfloat(1, 0));
  EXPECT_EQ(ixo::cdotu_vec(1, &i1, 1, &i1, 1), cfloat(-1, 0));
  // Increment -1: element 0 is the one stored last.
  const cdouble x[3] = {{1, 2}, {0.5, -1}, {-3, 0.25}};
  const cdouble y[3] = {{2, 1}, {-1, 1}, {0.75, 4}};
  cdouble want_u = 0, want_c = 0;
  for (int i = 0; i < 3; ++i) {
    want_u += x[2 - i] * y[i];
    want_c += std::conj(x[2 - i]) * y[i];
  }
  EXPECT_EQ(ixo::zdotu_vec(3, x, -1, y, 1), want_u);
  EXPECT_EQ(ixo::zdotc_vec(3, x, -1, y, 1), want_c);
  cdouble acc[3] = {y[0], y[1], y[2]};
  const cdouble alpha(0.5, -2);
  ixo::zaxpy_vec(3, x, -1, acc, 1, alpha);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(acc[i], alpha * x[2 - i] + y[i]);
  // A non-positive increment leaves x alone.
  cfloat v[3] = {{1, 1}, {2, 2}, {3, 3}};
  for (int64_t inc : {0, -1}) {
    ixo::cscal_vec(3, v, inc, cfloat(0, 0));
    EXPECT_EQ(v[0], cfloat(1, 1));
    EXPECT_EQ(v[2], cfloat(3, 3));
  }
  ixo::cscal_vec(2, v, 2, cfloat(0, 0));
  EXPECT_EQ(v[0], cfloat(0, 0));
  EXPECT_EQ(v[1], cfloat(2, 2));
  EXPECT_EQ(v[2], cfloat(0, 0));
}

TEST(GemvParts, MatrixVectorAgainstModels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t m = 5, n = 4, lda = 6;
  std::vector<double> a(static_cast<size_t>(lda * n));
  for (size_t i = 0; i < a.size(); ++i) a[i] = 0.25 * double(i % 9) - 1;
  // 'N': a zero element of x skips its column, NaN and all.
  for (int64_t i = 0; i < m; ++i) a[static_cast<size_t>(i + 2 * lda)] = nan;
  const double x[4] = {1.5, -0.5, 0.0, 2.0};
  std::vector<double> y(static_cast<size_t>(2 * m), 7.0);
  ixo::dgemv_part('N', m, n, a.data(), lda, 0.5, x, 1, 0.0, y.data(), 2);
  for (int64_t i = 0; i < m; ++i) {
    double want = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      if (x[j] == 0.0) continue;
      want = want + (x[j] * 0.5) * a[static_cast<size_t>(i + j * lda)];
    }
    EXPECT_EQ(y[static_cast<size_t>(2 * i)], want);
    EXPECT_EQ(y[static_cast<size_t>(2 * i + 1)], 7.0);
  }
  // 'C' on a real matrix sums the products of 'T' with its own ordered loop.
  for (int64_t i = 0; i < m; ++i) a[static_cast<size_t>(i + 2 * lda)] = 0.125 * double(i);
  const double xt[5] = {1, -2, 0.5, 0.25, 3};
  double yt[4] = {1, 2, 3, 4}, yc[4] = {1, 2, 3, 4};
  ixo::dgemv_part('T', m, n, a.data(), lda, 1.5, xt, 1, 1.0, yt, 1);
  ixo::dgemv_part('C', m, n, a.data(), lda, 1.5, xt, 1, 1.0, yc, 1);
  for (int64_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int64_t i = 0; i < m; ++i) s += a[static_cast<size_t>(i + j * lda)] * xt[i];
    EXPECT_EQ(yc[j], (double(j) + 1) + s * 1.5);
    EXPECT_EQ(yt[j], yc[j]);
  }
  // Complex 'N' skips zero elements; 'C' conjugates the matrix.
  std::vector<cfloat> ca(static_cast<size_t>(lda * n));
  for (size_t i = 0; i < ca.size(); ++i) ca[i] = cfloat(0.5f * float(i % 5) - 1, float(i % 3));
  const cfloat cx[5] = {{1, -1}, {0, 0}, {0.5f, 2}, {-1, 0.25f}, {2, 1}};
  cfloat cy[5] = {{1, 0}, {0, 1}, {2, 2}, {-1, 1}, {3, 0}};
  const cfloat calpha(0.5f, 1), cbeta(2, -1);
  cfloat want[4];
  for (int64_t j = 0; j < n; ++j) {
    cfloat d = 0;
    for (int64_t i = 0; i < m; ++i) d += std::conj(ca[static_cast<size_t>(i + j * lda)]) * cx[i];
    want[j] = calpha * d + cy[j] * cbeta;
  }
  ixo::cgemv_part('C', m, n, ca.data(), lda, calpha, cx, 1, cbeta, cy, 1);
  for (int64_t j = 0; j < n; ++j) EXPECT_EQ(cy[j], want[j]) << j;
}

// The complex direct kernel: conjugation where the codes ask for it, the zero test on the
// stored element, a zero beta never reading C.
TEST(GemvParts, SmallComplexGemmAgainstModel) {
  const int64_t m = 3, n = 4, k = 5, ld = 6;
  std::vector<cfloat> a(static_cast<size_t>(ld * 6)), b(static_cast<size_t>(ld * 6));
  for (size_t i = 0; i < a.size(); ++i) a[i] = cfloat(0.25f * float(i % 7) - 0.5f, float(i % 3));
  for (size_t i = 0; i < b.size(); ++i) b[i] = cfloat(float(i % 4) - 1, 0.5f * float(i % 5));
  b[1] = cfloat(0, 0);
  const cfloat alpha(1, -0.5f);
  for (char ta : {'N', 'T', 'C'}) {
    for (char tb : {'N', 'T', 'C'}) {
      for (cfloat beta : {cfloat(0, 0), cfloat(0.5f, 1)}) {
        std::vector<cfloat> c(static_cast<size_t>(ld * n), cfloat(1, 2));
        if (beta == cfloat(0, 0)) c[0] = cfloat(NAN, NAN);
        std::vector<cfloat> want = c;
        auto A = [&](int64_t i, int64_t l) {
          return ta == 'N' ? a[static_cast<size_t>(i + l * ld)]
                           : (ta == 'C' ? std::conj(a[static_cast<size_t>(l + i * ld)])
                                        : a[static_cast<size_t>(l + i * ld)]);
        };
        auto Bs = [&](int64_t l, int64_t j) {
          return tb == 'N' ? b[static_cast<size_t>(l + j * ld)]
                           : b[static_cast<size_t>(j + l * ld)];
        };
        for (int64_t j = 0; j < n; ++j) {
          cfloat* cj = want.data() + j * ld;
          if (ta == 'N') {
            for (int64_t i = 0; i < m; ++i) {
              cj[i] = beta == cfloat(0, 0) ? cfloat(0, 0) : beta * cj[i];
            }
            for (int64_t l = 0; l < k; ++l) {
              const cfloat bv = Bs(l, j);
              if (bv == cfloat(0, 0)) continue;
              const cfloat t = alpha * (tb == 'C' ? std::conj(bv) : bv);
              for (int64_t i = 0; i < m; ++i) cj[i] = t * A(i, l) + cj[i];
            }
          } else {
            for (int64_t i = 0; i < m; ++i) {
              cfloat s = 0;
              for (int64_t l = 0; l < k; ++l) {
                s += A(i, l) * (tb == 'C' ? std::conj(Bs(l, j)) : Bs(l, j));
              }
              cj[i] = beta == cfloat(0, 0) ? alpha * s : alpha * s + beta * cj[i];
            }
          }
        }
        ixo::small_cgemm(ta, tb, m, n, k, alpha, a.data(), ld, b.data(), ld, beta, c.data(), ld);
        EXPECT_TRUE(same_bits(c, want)) << ta << tb << " beta " << beta;
      }
    }
  }
}

// A task of the matrix-vector grid gathers x and its slice of y into the workspace exactly
// when both increments differ from 1 and the copies fit in 4 MiB.
TEST(GemvParts, TaskGathersBelowTheWorkspaceBound) {
  // 16 (m + 2) + 4096 < 4 MiB holds up to m = 261885.
  for (int64_t m : {int64_t{261885}, int64_t{261886}}) {
    const int64_t n = 2, incx = 2, incy = 3;
    std::vector<cdouble> a(static_cast<size_t>(m * n), cdouble(0.5, 0.25));
    std::vector<cdouble> x(static_cast<size_t>(m * incx), cdouble(1, -1));
    std::vector<cdouble> y(static_cast<size_t>(n * incy), cdouble(2, 0));
    std::vector<unsigned char> ws(ixo::threading::kWorkspaceBytes, 0xA5);
    const ixo::parallel::blas::gemv_object<cdouble, cdouble> op{
        'T', m, n, cdouble(1, 0), a.data(), m, x.data(), incx, cdouble(1, 0), y.data(), incy};
    op.run(nullptr, ws.data(), 0, m, 0, n);
    const bool touched = ws[0] != 0xA5 || ws[1] != 0xA5;
    EXPECT_EQ(touched, m == 261885) << m;
    const cdouble want = cdouble(2, 0) + double(m) * (cdouble(0.5, 0.25) * cdouble(1, -1));
    EXPECT_NEAR(y[0].real(), want.real(), 1e-6 * double(m));
    EXPECT_NEAR(y[3].imag(), want.imag(), 1e-6 * double(m));
    EXPECT_EQ(y[1], cdouble(2, 0));
  }
}

}  // namespace
