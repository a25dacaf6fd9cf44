// The instruction-set bodies of the direct real products bit for bit against the portable body,
// at every level this processor runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MathLibrary/kernels/SmallBodies.hpp"
#include "MathLibrary/kernels/SmallKernels.hpp"

namespace {

using ixo::kernels::small_bodies_s;

constexpr int64_t kLd = 40;  // every operand's leading dimension: above any m, n or k here

// Values whose fused and separately rounded sums differ, with an infinity, NaN, a signed zero,
// a subnormal and a huge value sprinkled in when `specials` is set.
template <typename T>
std::vector<T> values(size_t n, unsigned seed, bool specials) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-2.0, 2.0);
  std::vector<T> v(n);
  for (T& e : v) e = static_cast<T>(d(rng) * (1.0 + 1.0 / 3.0));
  if (specials) {
    const T s[] = {std::numeric_limits<T>::infinity(), T(-0.0),
                   std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::denorm_min(),
                   std::numeric_limits<T>::max() / T(4)};
    for (size_t i = 0; i < 5 && 263 * (i + 1) < n; ++i) v[263 * (i + 1) + seed % 7] = s[i];
  }
  return v;
}

template <typename T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

struct Shape {
  bool a_n, b_n;
  int64_t m, n, k;
};

std::string describe(const Shape& s, double alpha, double beta) {
  return std::string(s.a_n ? "N" : "T") + (s.b_n ? "N " : "T ") + std::to_string(s.m) + "x" +
         std::to_string(s.n) + "x" + std::to_string(s.k) + " alpha " + std::to_string(alpha) +
         " beta " + std::to_string(beta);
}

// Runs `body` and the portable body on the same operands; C holds NaN where beta 0 must
// keep it from being read.
template <typename T>
::testing::AssertionResult matches_portable(ixo::kernels::small_gemm_body<T> body,
                                            ixo::kernels::small_gemm_body<T> portable,
                                            const Shape& s, T alpha, T beta, unsigned seed,
                                            bool specials) {
  const auto a = values<T>(kLd * kLd, seed, specials);
  const auto b = values<T>(kLd * kLd, seed + 1, specials);
  const int64_t ldc = s.m + 3;
  auto c = values<T>(static_cast<size_t>(ldc * s.n), seed + 2, false);
  if (beta == T(0)) c[static_cast<size_t>(s.m - 1)] = std::numeric_limits<T>::quiet_NaN();
  auto want = c;
  portable(s.a_n, s.b_n, s.m, s.n, s.k, alpha, a.data(), kLd, b.data(), kLd, beta, want.data(),
           ldc);
  body(s.a_n, s.b_n, s.m, s.n, s.k, alpha, a.data(), kLd, b.data(), kLd, beta, c.data(), ldc);
  if (same_bits(c, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(s, double(alpha), double(beta));
}

class SmallBodies : public ::testing::Test {
 protected:
  void SetUp() override { count_ = ixo::kernels::small_body_levels(levels_); }
  small_bodies_s levels_[2];
  int count_ = 0;
};

TEST_F(SmallBodies, ChoiceIsTheWidestLevel) {
  ASSERT_GE(count_, 1);
  EXPECT_EQ(levels_[0].sgemm, ixo::kernels::portable_small_bodies().sgemm);
  EXPECT_EQ(ixo::kernels::small_bodies().sgemm, levels_[count_ - 1].sgemm);
  EXPECT_EQ(ixo::kernels::small_bodies().dgemm, levels_[count_ - 1].dgemm);
}

// Row counts around each register width and tile height (odd ones leave the unfused row),
// column counts around the column block, every depth below 32, all four transpose pairs.
TEST_F(SmallBodies, FloatShapesMatchPortable) {
  unsigned seed = 0;
  for (int level = 1; level < count_; ++level) {
    for (bool a_n : {true, false}) {
      for (bool b_n : {true, false}) {
        for (int64_t m : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 33}) {
          for (int64_t n : {1, 2, 5, 6, 7, 13}) {
            for (int64_t k = 1; k <= 31; ++k) {
              const Shape s{a_n, b_n, m, n, k};
              ++seed;
              ASSERT_TRUE(matches_portable<float>(levels_[level].sgemm, levels_[0].sgemm, s,
                                                  -0.75f, 1.25f, seed, seed % 3 == 0))
                  << "level " << level;
            }
          }
        }
      }
    }
  }
}

// The finishing rules: alpha 1 leaves the sum unscaled, beta 0 never reads C, beta 1 and -1
// add or subtract C unscaled; depth 0 leaves alpha 0 beta C.
TEST_F(SmallBodies, FinishMatchesPortable) {
  const Shape shapes[] = {{true, true, 16, 6, 27},  {true, false, 7, 5, 9},
                          {false, true, 33, 13, 31}, {false, false, 2, 1, 1},
                          {true, true, 24, 7, 24},  {false, true, 5, 3, 0}};
  unsigned seed = 100;
  for (int level = 1; level < count_; ++level) {
    for (const Shape& s : shapes) {
      for (float alpha : {1.0f, -1.0f, 0.5f, 3.0f}) {
        for (float beta : {0.0f, 1.0f, -1.0f, 0.75f, -2.0f}) {
          EXPECT_TRUE(matches_portable<float>(levels_[level].sgemm, levels_[0].sgemm, s, alpha,
                                              beta, ++seed, true))
              << "level " << level;
        }
      }
    }
  }
}

TEST_F(SmallBodies, DoubleMatchesPortable) {
  unsigned seed = 500;
  for (int level = 1; level < count_; ++level) {
    for (bool a_n : {true, false}) {
      for (bool b_n : {true, false}) {
        for (int64_t m : {1, 2, 3, 4, 5, 8, 9, 17, 31}) {
          for (int64_t n : {1, 6, 7}) {
            for (int64_t k : {1, 5, 31}) {
              for (auto [alpha, beta] : {std::pair<double, double>{1, 0}, {-0.75, 1.25}, {2, -1}}) {
                ++seed;
                EXPECT_TRUE(matches_portable<double>(levels_[level].dgemm, levels_[0].dgemm,
                                                     Shape{a_n, b_n, m, n, k}, alpha, beta,
                                                     seed, seed % 2 == 0))
                    << "level " << level;
              }
            }
          }
        }
      }
    }
  }
}

// The entry point runs the chosen body: bits of the portable body through small_sgemm.
TEST(SmallGemmEntry, ChosenBodyBehindTheEntry) {
  const auto a = values<float>(kLd * kLd, 7, true), b = values<float>(kLd * kLd, 8, true);
  auto c = values<float>(kLd * 6, 9, false), want = c;
  ixo::small_sgemm('n', 'T', 32, 6, 27, 1.0f, a.data(), kLd, b.data(), kLd, 0.0f, c.data(),
                   kLd);
  ixo::kernels::portable_small_bodies().sgemm(true, false, 32, 6, 27, 1.0f, a.data(), kLd,
                                              b.data(), kLd, 0.0f, want.data(), kLd);
  EXPECT_TRUE(same_bits(c, want));
}

}  // namespace
