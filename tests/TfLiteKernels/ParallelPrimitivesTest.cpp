#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PoolCellsWide.hpp"
#include "PoolOracle.hpp"
#include "VectorLevelRuns.hpp"
#include "parallel_primitives.h"
#include "pool_vector_level.h"

namespace {

using brel_test::PoolKind;

uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

constexpr float kUntouched = 12345.0f;

TEST(Activate, ChunkBoundariesWriteEveryElementAndNoMore) {
  const ActivationFunction relu{1, 1.0f, 1.0f, 0.0f, 0.0f};
  for (unsigned long n : {0ul, 524288ul, 524289ul, 3ul * 524288ul + 17ul}) {
    SCOPED_TRACE(n);
    std::vector<float> in(n + 1);
    for (unsigned long i = 0; i < n + 1; ++i) in[i] = (i % 3 == 0) ? -1.0f * i : 1.0f * i;
    std::vector<float> out(n + 1, kUntouched);
    activate(in.data(), out.data(), n, relu);
    size_t wrong = 0;
    for (unsigned long i = 0; i < n; ++i) wrong += out[i] != (in[i] > 0 ? in[i] : 0.0f);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(out[n], kUntouched);
  }
}

TEST(Activate, KindsElementByElement) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {-0.0f, 0.0f, 10.0f, -10.0f, 0.5f, -2.0f, 7.0f, nan};
  struct Case {
    const char* label;
    ActivationFunction f;
    std::vector<float> expected;
  } cases[] = {
      {"relu", {1, 1, 1, 0, 0}, {0.0f, 0.0f, 10.0f, 0.0f, 0.5f, 0.0f, 7.0f, 0.0f}},
      {"clamp", {2, 1, 1, -1.0f, 6.0f}, {-0.0f, 0.0f, 6.0f, -1.0f, 0.5f, -1.0f, 6.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<float> out(in.size(), kUntouched);
    activate(in.data(), out.data(), in.size(), c.f);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(bitsOf(out[i]), bitsOf(c.expected[i])) << i;
  }
}

TEST(Activate, GeluInDoublePrecision) {
  const std::vector<float> in = {0.0f, 10.0f, -10.0f, 1.0f, -0.5f};
  std::vector<float> out(in.size());
  activate(in.data(), out.data(), in.size(), ActivationFunction{3, 1, 1, 0, 0});
  EXPECT_EQ(bitsOf(out[0]), bitsOf(0.0f));
  EXPECT_EQ(out[1], 10.0f);
  EXPECT_EQ(bitsOf(out[2]), bitsOf(-0.0f));
  for (size_t i = 3; i < in.size(); ++i) {
    const double x = in[i];
    const float expected = static_cast<float>(static_cast<double>(0.5f * in[i]) *
                                              (std::erf(x / 1.4142135623730951) + 1.0));
    EXPECT_EQ(bitsOf(out[i]), bitsOf(expected));
  }
}

TEST(Activate, OtherKindsLeaveTheOutputAlone) {
  const std::vector<float> in = {-1.0f, 2.0f};
  for (int kind : {0, 4, -1}) {
    std::vector<float> out(2, kUntouched);
    activate(in.data(), out.data(), 2, ActivationFunction{kind, 1, 1, 0, 0});
    EXPECT_EQ(out, std::vector<float>(2, kUntouched)) << kind;
  }
}

// The group loop gives activate's ReLU bits on every whole group of 8 and leaves the rest.
TEST(Activate, ReluOverWholeGroupsOfEight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pattern[] = {-0.0f, 0.0f, 10.0f, -10.0f, nan, -nan, 1e-45f, -1e-45f,
                           std::numeric_limits<float>::infinity(), -3.5f, 0.25f};
  const ActivationFunction relu{1, 1.0f, 1.0f, 0.0f, 0.0f};
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 23u, 64u}) {
    SCOPED_TRACE(n);
    std::vector<float> in(n + 1);
    for (size_t i = 0; i < in.size(); ++i) in[i] = pattern[i % (sizeof pattern / sizeof *pattern)];
    std::vector<float> expected(n + 1, kUntouched);
    activate(in.data(), expected.data(), n / 8 * 8, relu);
    std::vector<float> out(n + 1, kUntouched);
    reluGroupsOf8(in.data(), in.data() + n, out.data());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(bitsOf(out[i]), bitsOf(expected[i])) << i;
  }
  std::vector<float> out(8, kUntouched);
  reluGroupsOf8(pattern + 8, pattern, out.data());  // end before begin
  reluGroupsOf8(nullptr, pattern + 8, out.data());
  EXPECT_EQ(out, std::vector<float>(8, kUntouched));
}

// At every vector level the CPU runs: depths in unrolled blocks, single blocks and tails, and
// inputs holding NaN, infinities, -0 and the lowest float.
TEST(PoolPrimitives, AgreeWithThePerChannelOracleAtEveryVectorLevel) {
  struct Case {
    const char* label;
    int inH, inW, depth, filterW, filterH, strideW, strideH, padW, padH, outH, outW;
  } cases[] = {
      {"depth 64, vector blocks", 5, 5, 64, 3, 3, 2, 2, 1, 1, 3, 3},
      {"depth 48, blocks of 16", 4, 6, 48, 2, 3, 1, 2, 0, 1, 2, 5},
      {"depth 3, single channels", 5, 4, 3, 3, 2, 1, 1, 1, 0, 4, 4},
      {"depth 75: unrolled blocks, a block and a tail", 4, 5, 75, 3, 3, 2, 2, 1, 1, 2, 3},
      {"global window over 96 channels", 4, 4, 96, 4, 4, 1, 1, 0, 0, 1, 1},
      {"window wholly in padding", 2, 2, 16, 1, 1, 3, 3, 2, 2, 2, 2},
      {"asymmetric: more padding after", 3, 3, 5, 2, 2, 2, 2, 0, 0, 2, 2},
  };
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.0f,
                            std::numeric_limits<float>::lowest()};
  const int widest = poolVectorLevel();
  const auto runs =
      brel_test::vectorLevelRuns("pooling cells", widest, brel_test::WideBody::Emulated);
  for (const brel_test::LevelRun& run : runs) {
    const int level = run.level;
    setPoolVectorLevel(level);
#if defined(__x86_64__)
    if (run.emulated) pool_detail::setPoolCellRoutines(&brel_test::poolCells16LanesUnderAvx2());
#endif
    for (const Case& c : cases) {
      std::vector<float> in(static_cast<size_t>(c.inH) * c.inW * c.depth);
      for (size_t i = 0; i < in.size(); ++i) {
        in[i] = i % 31 == 7 ? specials[(i / 31) % 5]
                            : static_cast<float>((i * 37) % 101) / 7.0f - 6.0f;
      }
      for (PoolKind kind : {PoolKind::Max, PoolKind::Avg, PoolKind::L2}) {
        for (bool countPadding : {false, true}) {
          if (kind == PoolKind::Max && countPadding) continue;
          SCOPED_TRACE(std::string(c.label) + " kind " + std::to_string(static_cast<int>(kind)) +
                       (countPadding ? " counting padding" : "") + " level " +
                       std::to_string(level));
          std::vector<float> out(static_cast<size_t>(c.outH) * c.outW * c.depth, kUntouched);
          if (kind == PoolKind::Max) {
            pool(in.data(), c.inH, c.inW, c.depth, c.filterW, c.filterH, c.strideW, c.strideH,
                 c.padW, c.padH, out.data(), c.outH, c.outW);
          } else {
            auto fn = kind == PoolKind::Avg ? poolAvg : poolL2;
            fn(in.data(), c.inH, c.inW, c.depth, c.filterW, c.filterH, c.strideW, c.strideH,
               c.padW, c.padH, out.data(), c.outH, c.outW, countPadding);
          }
          const std::vector<float> expected = brel_test::poolOracle(
              kind, in, c.inH, c.inW, c.depth, c.filterW, c.filterH, c.strideW, c.strideH, c.padW,
              c.padH, c.outH, c.outW, countPadding);
          size_t wrong = 0;
          for (size_t i = 0; i < out.size(); ++i) wrong += bitsOf(out[i]) != bitsOf(expected[i]);
          EXPECT_EQ(wrong, 0u);
        }
      }
    }
    pool_detail::setPoolCellRoutines(nullptr);
  }
  setPoolVectorLevel(widest);
}

TEST(PoolPrimitives, CornerDivisorAndL2Mean) {
  // 3 x 3 window at the top-left corner over one row and column of padding: 4
  // cells inside.
  const std::vector<float> ones(3 * 3, 1.0f);
  float out = 0;
  poolAvg(ones.data(), 3, 3, 1, 3, 3, 1, 1, 1, 1, &out, 1, 1, true);
  EXPECT_EQ(out, 4.0f / 9.0f);
  poolAvg(ones.data(), 3, 3, 1, 3, 3, 1, 1, 1, 1, &out, 1, 1, false);
  EXPECT_EQ(out, 1.0f);

  const std::vector<float> values = {3.0f, 4.0f};
  poolL2(values.data(), 1, 2, 1, 2, 1, 1, 1, 0, 0, &out, 1, 1, false);
  EXPECT_EQ(out, std::sqrt(12.5f));
}

// Sum of squares over channels k - size/2 .. k + size - size/2 - 1, as the
// kernel defines it.
std::vector<float> cmrnOracle(const std::vector<float>& x, int pixels, int channels, int size,
                              float bias, float alpha, float beta) {
  std::vector<float> out(x.size());
  const int half = size / 2;
  for (int p = 0; p < pixels; ++p) {
    const float* v = &x[static_cast<size_t>(p) * channels];
    for (int k = 0; k < channels; ++k) {
      double sum = 0;
      for (int j = k - half; j < k + size - half; ++j) {
        if (j >= 0 && j < channels) sum += static_cast<double>(v[j]) * v[j];
      }
      out[static_cast<size_t>(p) * channels + k] =
          static_cast<float>(v[k] / std::pow(sum * alpha + bias, static_cast<double>(beta)));
    }
  }
  return out;
}

TEST(Cmrn, WindowsAcrossChannels) {
  struct Case {
    int pixels, channels, size;
    bool warns;
  } cases[] = {{4, 3, 5, true}, {20, 6, 5, true}, {33, 8, 3, false}, {9, 4, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, size " + std::to_string(c.size));
    std::vector<float> in(static_cast<size_t>(c.pixels) * c.channels);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 7) - 2.5f;
    const int maxThreads = 4;
    std::vector<float> scratch(maxThreads * ((c.channels + c.size + 63) / 64 * 64), -1.0f);
    std::vector<float> out(in.size(), kUntouched);
    testing::internal::CaptureStdout();
    cmrn(in.data(), c.pixels, c.channels, out.data(), c.size, 1.0f, 0.5f, 0.75f, scratch.data(),
         maxThreads);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("numChannels is not divisible by 4\n") != std::string::npos, c.warns);
    const std::vector<float> expected =
        cmrnOracle(in, c.pixels, c.channels, c.size, 1.0f, 0.5f, 0.75f);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;
  }
}

TEST(Cmrn, SizeBelowOneWritesNothing) {
  const std::vector<float> in(8, 1.0f);
  std::vector<float> scratch(64, 0.0f);
  std::vector<float> out(8, kUntouched);
  cmrn(in.data(), 2, 4, out.data(), 0, 1.0f, 1.0f, 1.0f, scratch.data(), 1);
  EXPECT_EQ(out, std::vector<float>(8, kUntouched));
}

}  // namespace
