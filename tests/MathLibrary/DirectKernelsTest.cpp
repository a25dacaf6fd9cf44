// The tuned and direct kernels bit for bit against scalar models of their sums.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "MathLibrary/blas/Sgemv.hpp"
#include "MathLibrary/kernels/SmallKernels.hpp"
#include "MathLibrary/kernels/TunedKernels.hpp"
#include "MathLibrary/kernels/aarch64/TunedBodies.hpp"

namespace {

template <typename T>
std::vector<T> random_vector(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-2.0, 2.0);
  std::vector<T> v(n);
  for (T& x : v) x = static_cast<T>(d(rng));
  return v;
}

template <typename T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

// A fused tile: sums from zero in depth order, each step one fused multiply-add; then
// alpha x sum stored, or C + alpha x sum fused.
template <typename T>
void model_fused_tile(int MR, int NR, T alpha, int k, const T* a, const T* b, T* c, int64_t ldc,
                      bool overwrite) {
  for (int j = 0; j < NR; ++j) {
    for (int r = 0; r < MR; ++r) {
      T s = T(0);
      for (int p = 0; p < k; ++p) s = std::fma(a[p * MR + r], b[p * NR + j], s);
      T& cv = c[r + j * ldc];
      cv = overwrite ? alpha * s : std::fma(alpha, s, cv);
    }
  }
}

template <typename T, typename Tile>
void check_fused_tile(int MR, int NR, Tile tile, uint32_t seed, const char* name) {
  for (int k : {1, 2, 3, 4, 5, 9, 64}) {
    for (bool overwrite : {true, false}) {
      auto a = random_vector<T>(static_cast<size_t>(MR * k), seed + k);
      auto b = random_vector<T>(static_cast<size_t>(NR * k), seed + 100 + k);
      const int64_t ldc = MR + 3;
      auto c = random_vector<T>(static_cast<size_t>(ldc * NR), seed + 200);
      if (overwrite) c[0] = std::numeric_limits<T>::quiet_NaN();
      auto expected = c;
      const T alpha = T(0.75);
      tile(&alpha, k, a.data(), b.data(), c.data(), ldc, overwrite);
      model_fused_tile<T>(MR, NR, alpha, k, a.data(), b.data(), expected.data(), ldc, overwrite);
      EXPECT_TRUE(same_bits(c, expected))
          << name << " " << MR << "x" << NR << " k " << k << " ow " << overwrite;
    }
  }
}

template <typename K, typename T>
void check_fused_micro_kernel(const K& kern, uint32_t seed) {
  check_fused_tile<T>(
      kern.mr, kern.nr,
      [&kern](const T* alpha, int32_t k, const T* a, const T* b, T* c, int64_t ldc, bool ow) {
        kern.micro_kernel(alpha, k, a, b, c, ldc, ow);
      },
      seed, "class");
}

template <typename T>
using tile_body = void (*)(const T*, int32_t, const T*, const T*, T*, int64_t, bool);
template <typename T>
struct named_tile {
  const char* name;
  int mr, nr;
  tile_body<T> body;
};

TEST(TunedKernels, RealMicroKernelsAreFusedInDepthOrder) {
  check_fused_micro_kernel<ixo::kernels::kernel_aarch64_armv8a_A57<float, float>, float>(
      {1024, 64, 128}, 1);
  check_fused_micro_kernel<ixo::kernels::kernel_aarch64_armv8a_A57<double, double>, double>(
      {256, 32, 128}, 2);
  check_fused_micro_kernel<ixo::kernels::kernel_aarch64_armv8a_A53<float, float>, float>(
      {360, 60, 120}, 3);
  check_fused_micro_kernel<ixo::kernels::kernel_aarch64_armv8a_A53<double, double>, double>(
      {240, 60, 120}, 4);
  // The named bodies, the portable ones too where the classes run the vector ones.
  namespace kn = ixo::kernels;
  const named_tile<float> floats[] = {
      {"sgemm_8x8_fused_portable", 8, 8, kn::sgemm_8x8_fused_portable},
      {"sgemm_24x4_fused_portable", 24, 4, kn::sgemm_24x4_fused_portable},
#if defined(__aarch64__)
      {"sgemm_8x8_fused_neon", 8, 8, kn::sgemm_8x8_fused_neon},
      {"sgemm_24x4_fused_neon", 24, 4, kn::sgemm_24x4_fused_neon},
#endif
  };
  const named_tile<double> doubles[] = {
      {"dgemm_8x4_fused_portable", 8, 4, kn::dgemm_8x4_fused_portable},
      {"dgemm_12x4_fused_portable", 12, 4, kn::dgemm_12x4_fused_portable},
#if defined(__aarch64__)
      {"dgemm_8x4_fused_neon", 8, 4, kn::dgemm_8x4_fused_neon},
      {"dgemm_12x4_fused_neon", 12, 4, kn::dgemm_12x4_fused_neon},
#endif
  };
  for (const auto& t : floats) check_fused_tile<float>(t.mr, t.nr, t.body, 21, t.name);
  for (const auto& t : doubles) check_fused_tile<double>(t.mr, t.nr, t.body, 22, t.name);
}

TEST(TunedKernels, A57FloatTransposedKernel) {
  ixo::kernels::kernel_aarch64_armv8a_A57<float, float> kern(1024, 64, 128);
  const int k = 7;
  auto a = random_vector<float>(64 * k, 5), b = random_vector<float>(64 * k, 6);
  // The class's body, then the portable one.
  for (int body = 0; body < 2; ++body) {
    for (bool overwrite : {true, false}) {
      auto c = random_vector<float>(10 * 8, 7);
      auto expected = c;
      if (body == 0) {
        kern.micro_kernel_t(k, a.data(), b.data(), c.data(), 10, overwrite);
      } else {
        ixo::kernels::sgemm_t_8x8_fused_portable(k, a.data(), b.data(), c.data(), 10, overwrite);
      }
      for (int j = 0; j < 8; ++j) {
        for (int r = 0; r < 8; ++r) {
          float s = 0;
          for (int p = 0; p < k; ++p) s = std::fma(a[p * 8 + j], b[p * 8 + r], s);
          float& e = expected[r + j * 10];
          e = overwrite ? s : e + s;
        }
      }
      EXPECT_TRUE(same_bits(c, expected)) << "body " << body << " ow " << overwrite;
    }
  }
}

// Four fused real sums per element, combined, then alpha and the C update by the plain
// formulas.
template <typename R, int MR, int NR, typename Tile>
void check_plain_complex_tile(Tile tile, uint32_t seed, const char* name) {
  using C = std::complex<R>;
  const int k = 6;
  auto raw_a = random_vector<R>(2 * MR * k, seed), raw_b = random_vector<R>(2 * NR * k, seed + 1);
  std::vector<C> a(MR * k), b(NR * k);
  for (int i = 0; i < MR * k; ++i) a[i] = C(raw_a[2 * i], raw_a[2 * i + 1]);
  for (int i = 0; i < NR * k; ++i) b[i] = C(raw_b[2 * i], raw_b[2 * i + 1]);
  const C alpha(R(0.5), R(-1.25));
  std::vector<C> c(MR * NR, C(1, 2)), expected = c;
  tile(&alpha, k, a.data(), b.data(), c.data(), MR, false);
  for (int j = 0; j < NR; ++j) {
    for (int i = 0; i < MR; ++i) {
      R rr = 0, ir = 0, ri = 0, ii = 0;
      for (int p = 0; p < k; ++p) {
        const C av = a[p * MR + i], bv = b[p * NR + j];
        rr = std::fma(av.real(), bv.real(), rr);
        ir = std::fma(av.imag(), bv.real(), ir);
        ri = std::fma(av.real(), bv.imag(), ri);
        ii = std::fma(av.imag(), bv.imag(), ii);
      }
      const R pr = rr - ii, pi = ir + ri;
      C& e = expected[i + j * MR];
      e = C(e.real() + (alpha.real() * pr - alpha.imag() * pi),
            e.imag() + (alpha.real() * pi + alpha.imag() * pr));
    }
  }
  EXPECT_TRUE(same_bits(c, expected)) << name;
}

TEST(TunedKernels, A57ComplexUsesPlainArithmetic) {
  using C = std::complex<float>;
  using Z = std::complex<double>;
  ixo::kernels::kernel_aarch64_armv8a_A57<C, C> kern(256, 32, 128);
  const ixo::kernels::kernel_aarch64_armv8a_A57<Z, Z> kern_z(128, 16, 128);
  check_plain_complex_tile<float, 4, 4>(
      [&kern](const C* al, int32_t k, const C* a, const C* b, C* c, int64_t ldc, bool ow) {
        kern.micro_kernel(al, k, a, b, c, ldc, ow);
      },
      8, "class 4x4");
  check_plain_complex_tile<float, 4, 4>(ixo::kernels::cgemm_4x4_fused_portable, 8,
                                        "cgemm_4x4_fused_portable");
  check_plain_complex_tile<double, 4, 2>(
      [&kern_z](const Z* al, int32_t k, const Z* a, const Z* b, Z* c, int64_t ldc, bool ow) {
        kern_z.micro_kernel(al, k, a, b, c, ldc, ow);
      },
      12, "class 4x2");
  check_plain_complex_tile<double, 4, 2>(ixo::kernels::zgemm_4x2_fused_portable, 12,
                                         "zgemm_4x2_fused_portable");
  // An infinite operand gives NaN here, where the generic kernel recovers infinity.
  const int k = 6;
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<C> ai(4 * k, C(0, 0)), bi(4 * k, C(0, 0));
  ai[0] = C(inf, inf);
  bi[0] = C(1, 0);
  const C one(1, 0);
  std::vector<C> out(16);
  kern.micro_kernel(&one, k, ai.data(), bi.data(), out.data(), 4, true);
  EXPECT_TRUE(std::isnan(out[0].real()));
}

TEST(TunedKernels, A57VectorSlots) {
  ixo::kernels::kernel_aarch64_armv8a_A57<float, float> kern(1024, 64, 128);
  auto x = random_vector<float>(21, 10), y = random_vector<float>(21, 11);
  const float alpha = 1.3f;
  auto expected = y;
  for (int i = 0; i < 20; ++i) expected[i] = std::fma(alpha, x[i], expected[i]);
  expected[20] = expected[20] + alpha * x[20];
  kern.axpy(21, &alpha, x.data(), y.data());
  EXPECT_TRUE(same_bits(y, expected));
  std::vector<float> inf(7, std::numeric_limits<float>::infinity());
  const float zero = 0.0f;
  kern.scal(7, &zero, inf.data());
  EXPECT_EQ(inf, std::vector<float>(7, 0.0f));
}

// Model of the direct kernel: fused sums, except the last row of an odd m, whose products
// are rounded before they are added; then the finishing rules for alpha and beta.
template <typename T>
void model_small(char ta, char tb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                 int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {
  const bool an = ta == 'N' || ta == 'n', bn = tb == 'N' || tb == 'n';
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < m; ++i) {
      T s = 0;
      for (int64_t p = 0; p < k; ++p) {
        const T av = an ? a[i + p * lda] : a[p + i * lda];
        const T bv = bn ? b[p + j * ldb] : b[j + p * ldb];
        s = (m % 2 == 1 && i == m - 1) ? s + av * bv : std::fma(av, bv, s);
      }
      if (alpha != T(1)) s = s * alpha;
      T& cv = c[i + j * ldc];
      if (beta == T(0)) {
        cv = s;
      } else {
        const T old = (beta == T(1) || beta == T(-1)) ? cv : cv * beta;
        cv = beta == T(-1) ? s - old : s + old;
      }
    }
  }
}

TEST(DirectKernels, SmallGemmBitExact) {
  int seed = 0;
  for (char ta : {'N', 't', 'C'}) {
    for (char tb : {'n', 'T'}) {
      for (int64_t m : {1, 2, 3, 5, 6, 7, 31}) {
        for (int64_t n : {1, 3, 4, 6}) {
          for (auto [alpha, beta] : {std::pair<float, float>{1, 0}, {0.5f, -1}, {-2, 1.5f},
                                     {1, 1}}) {
            const int64_t k = 9, lda = 40, ldb = 40, ldc = m + 2;
            auto a = random_vector<float>(40 * 40, ++seed), b = random_vector<float>(40 * 40, ++seed);
            auto c = random_vector<float>(static_cast<size_t>(ldc * n), ++seed);
            if (beta == 0) c[0] = std::numeric_limits<float>::quiet_NaN();
            auto expected = c;
            ixo::small_sgemm(ta, tb, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta, c.data(),
                             ldc);
            model_small<float>(ta, tb, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta,
                               expected.data(), ldc);
            ASSERT_TRUE(same_bits(c, expected))
                << ta << tb << " " << m << "x" << n << " alpha " << alpha << " beta " << beta;
          }
        }
      }
    }
  }
  auto a = random_vector<double>(64, 1), b = random_vector<double>(64, 2);
  auto c = random_vector<double>(64, 3), expected = c;
  ixo::small_dgemm('T', 'N', 7, 5, 6, 0.25, a.data(), 8, b.data(), 8, 2.0, c.data(), 8);
  model_small<double>('T', 'N', 7, 5, 6, 0.25, a.data(), 8, b.data(), 8, 2.0, expected.data(), 8);
  EXPECT_TRUE(same_bits(c, expected));
}

TEST(DirectKernels, SmallGemmSpecialScalars) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> a(16, nan), b(16, nan), c(16, nan);
  ixo::small_sgemm('N', 'N', 4, 4, 4, 0.0f, a.data(), 4, b.data(), 4, 0.0f, c.data(), 4);
  EXPECT_EQ(c, std::vector<float>(16, 0.0f));  // alpha 0: A and B are not read
  std::vector<float> keep(16, 3.0f);
  ixo::small_sgemm('N', 'N', 4, 4, 0, 2.0f, a.data(), 4, b.data(), 4, 1.0f, keep.data(), 4);
  EXPECT_EQ(keep, std::vector<float>(16, 3.0f));
  ixo::small_sgemm('N', 'N', 4, 4, 0, 2.0f, a.data(), 4, b.data(), 4, 0.5f, keep.data(), 4);
  EXPECT_EQ(keep, std::vector<float>(16, 1.5f));
}

TEST(DirectKernels, VectorRoutines) {
  auto x = random_vector<float>(11, 20), y = random_vector<float>(11, 21);
  for (int64_t n : {0, -2, 3, 4, 11}) {
    float expected = 0;
    if (n >= 4) {
      float lane[4] = {0, 0, 0, 0};
      for (int64_t i = 0; i < n / 4 * 4; ++i) lane[i % 4] = std::fma(x[i], y[i], lane[i % 4]);
      expected = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
    for (int64_t i = n < 0 ? 0 : n / 4 * 4; i < n; ++i) expected = expected + x[i] * y[i];
    float got = ixo::sdot_kernel(n, x.data(), y.data());
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0) << n;
  }
  for (float alpha : {1.0f, -1.0f, 0.3f}) {
    auto yy = y, expected = y;
    for (int i = 0; i < 11; ++i) {
      expected[i] = alpha == 1.0f    ? expected[i] + x[i]
                    : alpha == -1.0f ? expected[i] - x[i]
                    : i < 8          ? std::fma(alpha, x[i], expected[i])
                                     : expected[i] + alpha * x[i];
    }
    ixo::saxpy_kernel(11, x.data(), yy.data(), alpha);
    EXPECT_TRUE(same_bits(yy, expected)) << alpha;
  }
}

TEST(MatrixVector, KernelsAgainstModels) {
  for (int64_t m : {3, 8, 13, 21}) {
    for (int64_t n : {1, 4, 6, 9}) {
      const int64_t lda = m + 1;
      auto a = random_vector<float>(static_cast<size_t>(lda * n), 30);
      auto xt = random_vector<float>(static_cast<size_t>(m), 31);
      auto yt = random_vector<float>(static_cast<size_t>(n), 32);
      // Transposed: pairwise-reduced fused lanes, the tail added as its own sum.
      for (int variant = 0; variant < 2; ++variant) {
        auto y = yt, expected = yt;
        const float alpha = 1.5f, beta = 0.5f;
        for (int64_t j = 0; j < n; ++j) {
          const float* col = a.data() + j * lda;
          float s;
          int64_t done;
          if (variant == 1 && j < n / 4 * 4) {
            float first[4] = {0, 0, 0, 0}, second[4] = {0, 0, 0, 0};
            const int64_t m8 = m / 8 * 8;
            for (int64_t i = 0; i < m8; i += 8) {
              for (int l = 0; l < 4; ++l) {
                first[l] = std::fma(col[i + l], xt[i + l], first[l]);
                second[l] = std::fma(col[i + 4 + l], xt[i + 4 + l], second[l]);
              }
            }
            for (int l = 0; l < 4; ++l) first[l] += second[l];
            done = m8;
            if (m % 8 >= 4) {
              for (int l = 0; l < 4; ++l) first[l] = std::fma(col[m8 + l], xt[m8 + l], first[l]);
              done += 4;
            }
            s = (first[0] + first[1]) + (first[2] + first[3]);
          } else {
            float lane[4] = {0, 0, 0, 0};
            done = m / 4 * 4;
            for (int64_t i = 0; i < done; ++i) lane[i % 4] = std::fma(col[i], xt[i], lane[i % 4]);
            s = (lane[0] + lane[1]) + (lane[2] + lane[3]);
          }
          if (done < m) {
            float t = col[done] * xt[done];
            for (int64_t i = done + 1; i < m; ++i) t = t + col[i] * xt[i];
            s = s + t;
          }
          expected[j] = alpha * s + beta * expected[j];
        }
        if (variant == 0) {
          ixo::sgemv_kernel('T', m, n, a.data(), lda, alpha, xt.data(), 1, beta, y.data(), 1);
        } else {
          ixo::sgemv_trans_kernel('T', m, n, a.data(), lda, alpha, xt.data(), 1, beta, y.data(), 1);
        }
        EXPECT_TRUE(same_bits(y, expected)) << "variant " << variant << " " << m << "x" << n;
      }
    }
  }
}

TEST(MatrixVector, PathThresholdsAndSkips) {
  // On a chip outside the table 9999 elements stay serial, 10000 go to the task grid.
  std::vector<float> a(10000, 1.0f), x(10000, 1.0f), y(10000, 0.0f);
  EXPECT_EQ(ixo::sgemv_path(1, 'T', 99, 101, 1.0f, a.data(), 99, x.data(), 1, 0.0f, y.data(), 1), 0);
  EXPECT_GE(ixo::sgemv_path(1, 'T', 100, 100, 1.0f, a.data(), 100, x.data(), 1, 0.0f, y.data(), 1),
            1);
  for (int j = 0; j < 100; ++j) ASSERT_EQ(y[j], 100.0f);
  // A zero element of x skips its column: the NaN there never reaches y.
  std::vector<float> am(200 * 70, 1.0f), xm(70, 1.0f), ym(200, 0.0f);
  for (int i = 0; i < 200; ++i) am[i + 3 * 200] = std::numeric_limits<float>::quiet_NaN();
  xm[3] = 0.0f;
  ixo::sgemv_part('N', 200, 70, am.data(), 200, 1.0f, xm.data(), 1, 0.0f, ym.data(), 1);
  for (float v : ym) ASSERT_EQ(v, 69.0f);
  // Alpha 0 and beta 0 clears y without reading A or x.
  std::vector<float> yn(5, std::numeric_limits<float>::quiet_NaN());
  ixo::sgemv_part('T', 4, 5, nullptr, 4, 0.0f, nullptr, 1, 0.0f, yn.data(), 1);
  EXPECT_EQ(yn, std::vector<float>(5, 0.0f));
}

TEST(MatrixVector, StridedTaskWorksOnCopies) {
  const int64_t m = 300, n = 40;
  auto a = random_vector<float>(m * n, 40);
  for (auto [incx, incy] : {std::pair<int64_t, int64_t>{3, 2}, {1, 2}, {-2, -3}}) {
    std::vector<float> x(static_cast<size_t>(m * std::abs(incx))), y(static_cast<size_t>(n * std::abs(incy)));
    x = random_vector<float>(x.size(), 41);
    y = random_vector<float>(y.size(), 42);
    auto expected = y;
    if (incx == 1 || incy == 1) {
      ixo::sgemv_part('T', m, n, a.data(), m, 1.0f, x.data(), incx, 2.0f, expected.data(), incy);
    } else {
      // Both strided: the task gathers x and its slice of y, computes with unit increments
      // and scatters the slice back.
      auto pos = [](int64_t i, int64_t len, int64_t inc) { return (inc > 0 ? 0 : (1 - len) * inc) + i * inc; };
      std::vector<float> xc(m), yc(n);
      for (int64_t i = 0; i < m; ++i) xc[i] = x[pos(i, m, incx)];
      for (int64_t j = 0; j < n; ++j) yc[j] = y[pos(j, n, incy)];
      ixo::sgemv_part('T', m, 16, a.data(), m, 1.0f, xc.data(), 1, 2.0f, yc.data(), 1);
      ixo::sgemv_part('T', m, n - 16, a.data() + 16 * m, m, 1.0f, xc.data(), 1, 2.0f,
                      yc.data() + 16, 1);
      for (int64_t j = 0; j < n; ++j) expected[pos(j, n, incy)] = yc[j];
    }
    ixo::parallel::blas::gemv_object<float, float> op{'T', m, n, 1.0f, a.data(), m,
                                                      x.data(), incx, 2.0f, y.data(), incy};
    void* ws = ixo::threading::workspace_start(ixo::threading::get_ixo_tls());
    op.run(nullptr, ws, 0, m, 0, 16);
    op.run(nullptr, ws, 0, m, 16, n);
    EXPECT_TRUE(same_bits(y, expected)) << incx << " " << incy;
  }
}

}  // namespace

namespace {

// op(A) X = alpha B or X op(A) = alpha B, checked through the residual in double.
TEST(DirectKernels, SmallTriangularSolve) {
  for (char side : {'L', 'r'}) {
    for (char uplo : {'L', 'u'}) {
      for (char trans : {'N', 'T', 'c'}) {
        for (char diag : {'N', 'U'}) {
          for (int64_t dim : {1, 4, 5, 9}) {
            const bool left = side == 'L';
            const int64_t m = left ? dim : 3, n = left ? 2 : dim;
            const int64_t lda = dim + 1, ldb = m + 2;
            std::vector<float> a(static_cast<size_t>(lda * dim), 0.0f);
            std::mt19937 rng(static_cast<uint32_t>(dim * 7 + side + uplo + trans + diag));
            std::uniform_real_distribution<float> d(-0.5f, 0.5f);
            const bool lower = uplo == 'L';
            for (int64_t j = 0; j < dim; ++j) {
              for (int64_t i = 0; i < dim; ++i) {
                if (i == j) {
                  a[i + j * lda] = diag == 'U' ? std::numeric_limits<float>::quiet_NaN()
                                               : 2.0f + d(rng);
                } else if ((i > j) == lower) {
                  a[i + j * lda] = d(rng);
                } else {
                  a[i + j * lda] = 1e30f;  // never read: outside the triangle
                }
              }
            }
            auto op = [&](int64_t i, int64_t j) -> double {
              const int64_t r = trans == 'N' ? i : j, c = trans == 'N' ? j : i;
              if (r == c) return diag == 'U' ? 1.0 : a[r + c * lda];
              if ((r > c) != lower) return 0.0;
              return a[r + c * lda];
            };
            std::vector<float> b(static_cast<size_t>(ldb * n));
            for (float& v : b) v = d(rng);
            const std::vector<float> original = b;
            const float alpha = 1.5f;
            ixo::small_strsm(side, uplo, trans, diag, m, n, alpha, a.data(), lda, b.data(), ldb);
            for (int64_t j = 0; j < n; ++j) {
              for (int64_t i = 0; i < m; ++i) {
                double lhs = 0;
                if (left) {
                  for (int64_t k = 0; k < m; ++k) lhs += op(i, k) * b[k + j * ldb];
                } else {
                  for (int64_t k = 0; k < n; ++k) lhs += b[i + k * ldb] * op(k, j);
                }
                ASSERT_NEAR(lhs, alpha * original[i + j * ldb], 1e-4)
                    << side << uplo << trans << diag << " dim " << dim << " at " << i << "," << j;
              }
            }
          }
        }
      }
    }
  }
  std::vector<float> nan_a(16, std::numeric_limits<float>::quiet_NaN()), bz(16, 5.0f);
  ixo::small_strsm('L', 'L', 'N', 'N', 4, 4, 0.0f, nan_a.data(), 4, bz.data(), 4);
  EXPECT_EQ(bz, std::vector<float>(16, 0.0f));
}

TEST(DirectKernels, UnblockedSolveSkipsZeros) {
  // Left, lower, not transposed: B(0, 0) = 0 skips the elimination with column 0 of A.
  const float inf = std::numeric_limits<float>::infinity();
  const float a[4] = {1.0f, inf, 0.0f, 2.0f};
  float b[2] = {0.0f, 4.0f};
  ixo::strsm_unblocked('L', 'L', 'N', 'N', 2, 1, 1.0f, a, 2, b, 2);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[1], 2.0f);
}

}  // namespace
