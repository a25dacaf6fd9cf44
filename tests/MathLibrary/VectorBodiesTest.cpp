#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "MathLibrary/blas/Sgemv.hpp"
#include "MathLibrary/kernels/VectorBodies.hpp"
#include "tests/MathLibrary/BodyLevels.hpp"

namespace {

using ixo::kernels::vector_bodies_s;

// Values whose fused and separately rounded sums differ, with infinities, NaN, signed zeros
// and subnormals sprinkled in.
std::vector<float> values(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (float& e : v) e = d(rng) * (1.0f + 1.0f / 3.0f);
  const float specials[] = {std::numeric_limits<float>::infinity(), -0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), 3.0e38f};
  for (size_t i = 0; i < 5 && 97 * (i + 1) < n; ++i) v[97 * (i + 1)] = specials[i];
  return v;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The library's levels (portable, AVX2, AVX-512, as far as the processor runs them), then the
// emulated AVX-512 bodies where the processor has only the 256-bit level.
class VectorBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    library_count_ = count_ = ixo::kernels::vector_body_levels(levels_);
#if defined(__x86_64__)
    const brel_test::LevelRun wide = brel_test::avx512_run(library_count_ == 3);
    if (wide == brel_test::LevelRun::emulated) {
      levels_[count_++] = ixo::kernels::emulated::vector_bodies_avx512();
    }
    brel_test::report_level("avx2", brel_test::native_if(library_count_ >= 2));
    brel_test::report_level("avx512", wide);
#endif
  }
  vector_bodies_s levels_[3];
  int library_count_ = 0;
  int count_ = 0;
};

// The processor's choice is one of the levels it offers, the last one.
TEST_F(VectorBodies, ChoiceIsTheWidestLevel) {
  ASSERT_GE(library_count_, 1);
  EXPECT_EQ(ixo::kernels::vector_bodies().dot_columns, levels_[library_count_ - 1].dot_columns);
  EXPECT_EQ(levels_[0].axpy, ixo::kernels::portable_vector_bodies().axpy);
}

TEST_F(VectorBodies, VectorRoutinesMatchPortable) {
  const vector_bodies_s& ref = levels_[0];
  for (int64_t n : {0, 1, 3, 4, 5, 8, 15, 16, 33, 100, 515}) {
    const auto x = values(static_cast<size_t>(n) + 1, 3), y0 = values(static_cast<size_t>(n) + 1, 4);
    for (int level = 1; level < count_; ++level) {
      const vector_bodies_s& b = levels_[level];
      const float want = ref.dot(n, x.data(), y0.data());
      const float got = b.dot(n, x.data(), y0.data());
      EXPECT_EQ(0, std::memcmp(&want, &got, sizeof(float))) << "dot level " << level << " n " << n;
      for (float alpha : {1.0f, -1.0f, 0.7f, 0.0f}) {
        auto yw = y0, yg = y0;
        ref.axpy(n, x.data(), yw.data(), alpha);
        b.axpy(n, x.data(), yg.data(), alpha);
        EXPECT_TRUE(same_bits(yw, yg)) << "axpy level " << level << " n " << n << " " << alpha;
      }
      const auto x2 = values(static_cast<size_t>(n) + 1, 5);
      const float* cols[4] = {x.data(), x2.data(), y0.data(), x.data() + (n > 0 ? 1 : 0)};
      const float scale[4] = {0.7f, -3.0f, 1.0e-3f, 2.5f};
      auto yw = x2, yg = x2;
      for (int q = 0; q < 4; ++q) ref.axpy(n, cols[q], yw.data(), scale[q]);
      b.axpy4(n, cols, scale, yg.data());
      EXPECT_TRUE(same_bits(yw, yg)) << "axpy4 level " << level << " n " << n;
    }
  }
}

// Every column form over row counts around each group size and column counts around each
// group of columns in flight, with a padded leading dimension.
TEST_F(VectorBodies, ColumnFormsMatchPortable) {
  using Fn = void (*)(int64_t, const float*, int64_t, const float*, int64_t, float*);
  for (int64_t m : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 31, 100, 257}) {
    for (int64_t cols : {1, 3, 4, 5, 8, 11, 12, 13, 25, 64}) {
      const int64_t lda = m + 3;
      const auto a = values(static_cast<size_t>(lda * cols), static_cast<unsigned>(m * 131 + cols));
      const auto x = values(static_cast<size_t>(m), static_cast<unsigned>(m + 7));
      for (int level = 1; level < count_; ++level) {
        const vector_bodies_s& b = levels_[level];
        const struct {
          Fn want, got;
          const char* what;
        } forms[] = {{levels_[0].dot_columns, b.dot_columns, "dot"},
                     {levels_[0].dot4_columns, b.dot4_columns, "dot4"},
                     {levels_[0].dot8_columns, b.dot8_columns, "dot8"}};
        for (const auto& f : forms) {
          std::vector<float> want(static_cast<size_t>(cols) + 1, -5.0f), got = want;
          f.want(m, a.data(), lda, x.data(), cols, want.data());
          f.got(m, a.data(), lda, x.data(), cols, got.data());
          EXPECT_TRUE(same_bits(want, got))
              << f.what << " level " << level << " m " << m << " cols " << cols;
        }
      }
    }
  }
}

TEST_F(VectorBodies, FusedColumnUpdateMatchesPortable) {
  for (int64_t rows : {0, 1, 4, 7, 8, 17, 64, 179}) {
    for (int64_t cols : {1, 2, 3}) {
      const int64_t lda = rows + 1;
      const auto a = values(static_cast<size_t>(lda * cols + 1), static_cast<unsigned>(rows));
      const auto x = values(3, 9), y0 = values(static_cast<size_t>(rows) + 1, 10);
      for (int level = 1; level < count_; ++level) {
        auto yw = y0, yg = y0;
        levels_[0].gemv_n_fused(rows, cols, a.data(), lda, x.data(), -1.25f, yw.data());
        levels_[level].gemv_n_fused(rows, cols, a.data(), lda, x.data(), -1.25f, yg.data());
        EXPECT_TRUE(same_bits(yw, yg)) << "level " << level << " rows " << rows << " cols " << cols;
      }
    }
  }
}

// The matrix-vector part on the processor's bodies against column-by-column portable updates
// and dot products: zero, unit and negated-unit scales between ordinary ones.
TEST(MatrixVectorBodies, PartMatchesPortableColumns) {
  const vector_bodies_s& ref = ixo::kernels::portable_vector_bodies();
  for (int64_t m : {5, 64, 203}) {
    const int64_t n = 70, lda = m + 2;
    const auto a = values(static_cast<size_t>(lda * n), 21);
    auto x = values(static_cast<size_t>(m > n ? m : n), 22);
    for (int64_t j = 0; j < n; j += 5) x[static_cast<size_t>(j)] = j % 3 == 0 ? 0.0f : (j % 3 == 1 ? 1.0f : -1.0f);
    const auto y0 = values(static_cast<size_t>(m > n ? m : n), 23);
    auto want = y0, got = y0;
    for (int64_t j = 0; j < n; ++j) {
      const float t = x[static_cast<size_t>(j)];
      if (t != 0.0f) ref.axpy(m, a.data() + j * lda, want.data(), t);
    }
    ixo::sgemv_part('N', m, n, a.data(), lda, 1.0f, x.data(), 1, 1.0f, got.data(), 1);
    EXPECT_TRUE(same_bits(want, got)) << "notrans m " << m;
    want = got = y0;
    for (int64_t j = 0; j < n; ++j) {
      float& w = want[static_cast<size_t>(j)];
      w = w + ref.dot(m, a.data() + j * lda, x.data()) * 0.5f;
    }
    ixo::sgemv_part('T', m, n, a.data(), lda, 0.5f, x.data(), 1, 1.0f, got.data(), 1);
    EXPECT_TRUE(same_bits(want, got)) << "trans m " << m;
  }
}

}  // namespace
