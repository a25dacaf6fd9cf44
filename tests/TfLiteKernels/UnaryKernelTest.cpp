#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ElementwiseTestSupport.hpp"
#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "VectorLevelRuns.hpp"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/internal/float_loops.h"

namespace {

using brel_test::TfLiteKernelHarness;
namespace builtin = tflite::ops::builtin;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct UnaryCase {
  const char* label;
  TfLiteRegistration* (*registration)();
  TfLiteType type;
  std::vector<double> input;
  std::vector<double> expected;
  double tolerance;  // 0: exact
};

const std::vector<UnaryCase> kUnaryCases = {
    {"abs", builtin::Register_ABS, kTfLiteFloat32, {-2.5, 0, 3, -kInf}, {2.5, 0, 3, kInf}, 0},
    {"log", builtin::Register_LOG, kTfLiteFloat32, {1, std::exp(2.0), 0, -1},
     {0, 2, -kInf, kNaN}, 1e-6},
    {"rsqrt", builtin::Register_RSQRT, kTfLiteFloat32, {4, 0.25, 0, 100}, {0.5, 2, kInf, 0.1},
     1e-6},
    {"sin", builtin::Register_SIN, kTfLiteFloat32, {0, M_PI / 2, -M_PI / 6, M_PI},
     {0, 1, -0.5, 0}, 1e-6},
    {"sqrt", builtin::Register_SQRT, kTfLiteFloat32, {4, 2, 0, -1}, {2, M_SQRT2, 0, kNaN}, 1e-6},
    {"exp", builtin::Register_EXP, kTfLiteFloat32, {0, 1, -1, -kInf}, {1, M_E, 1 / M_E, 0},
     1e-6},
    {"floor", builtin::Register_FLOOR, kTfLiteFloat32, {1.5, -1.5, -0.0, 7}, {1, -2, 0, 7}, 0},
    {"ceil", builtin::Register_CEIL, kTfLiteFloat32, {1.5, -1.5, 0.1, 7}, {2, -1, 1, 7}, 0},
    // Halves go to the even neighbour.
    {"round", builtin::Register_ROUND, kTfLiteFloat32,
     {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 2.4999, 2.6, 16777216, kInf},
     {0, 2, 2, 0, -2, -2, 2, 3, 16777216, kInf}, 0},
    {"neg float", builtin::Register_NEG, kTfLiteFloat32, {1.5, -2, 0}, {-1.5, 2, 0}, 0},
    {"neg int32", builtin::Register_NEG, kTfLiteInt32, {5, -7, 0, INT32_MAX, INT32_MIN},
     {-5, 7, 0, -INT32_MAX, INT32_MIN}, 0},
    {"neg int64", builtin::Register_NEG, kTfLiteInt64,
     {5, -7, -4294967296.0, -9223372036854775808.0},
     {-5, 7, 4294967296.0, -9223372036854775808.0}, 0},
    {"logical not", builtin::Register_LOGICAL_NOT, kTfLiteBool, {1, 0, 0, 1}, {0, 1, 1, 0}, 0},
};

TEST(UnaryKernels, ComputeTheTable) {
  brel_test::runKernelCases(kUnaryCases, [](TfLiteKernelHarness& h, const UnaryCase& c) {
    h.setRegistration(c.registration());
    const int n = static_cast<int>(c.input.size());
    const std::vector<int> dims = n % 2 == 0 ? std::vector<int>{2, n / 2} : std::vector<int>{n};
    brel_test::addTypedInput(h, c.type, dims, c.input);
    return brel_test::CaseOutput{h.addOutput(c.type, dims), dims, c.expected, c.tolerance};
  });
}

// A boolean byte other than 0 and 1 counts as true.
TEST(UnaryKernels, LogicalNotReadsAnyNonZeroByteAsTrue) {
  TfLiteKernelHarness h(builtin::Register_LOGICAL_NOT());
  h.addInput<uint8_t>(kTfLiteBool, {3}, {2, 255, 0});
  const int out = h.addOutput(kTfLiteBool, {3});
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  EXPECT_EQ(h.values<uint8_t>(out), (std::vector<uint8_t>{0, 0, 1}));
}

TEST(UnaryKernels, KernelOwnedOutputTakesTheInputShape) {
  TfLiteKernelHarness h(builtin::Register_SQRT());
  h.addInput<float>(kTfLiteFloat32, {1, 3, 1}, {1, 9, 16});
  const int out = h.addTensor(kTfLiteFloat32, {}, kTfLiteArenaRw);
  h.addOutputIndex(out);
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  EXPECT_EQ(h.shape(out), (std::vector<int>{1, 3, 1}));
  EXPECT_EQ(h.values<float>(out), (std::vector<float>{1, 3, 4}));
}

struct RefusalCase {
  const char* label;
  TfLiteRegistration* (*registration)();
  TfLiteType input;
  TfLiteType output;
  std::vector<int> outputDims;
  std::string report;
};

TEST(UnaryKernels, PrepareRefusesTypesAndShapes) {
  const std::vector<RefusalCase> cases = {
      {"abs int32", builtin::Register_ABS, kTfLiteInt32, kTfLiteInt32, {2},
       "ABS does not support type INT32."},
      {"exp uint8", builtin::Register_EXP, kTfLiteUInt8, kTfLiteUInt8, {2},
       "EXP does not support type UINT8."},
      {"round int32", builtin::Register_ROUND, kTfLiteInt32, kTfLiteInt32, {2},
       "ROUND does not support type INT32."},
      {"neg bool", builtin::Register_NEG, kTfLiteBool, kTfLiteBool, {2},
       "NEG does not support type BOOL."},
      {"neg int8", builtin::Register_NEG, kTfLiteInt8, kTfLiteInt8, {2},
       "NEG does not support type INT8."},
      {"not float", builtin::Register_LOGICAL_NOT, kTfLiteFloat32, kTfLiteFloat32, {2},
       "LOGICAL_NOT does not support type FLOAT32."},
      {"output type", builtin::Register_FLOOR, kTfLiteFloat32, kTfLiteInt32, {2},
       "output->type != input->type (INT32 != FLOAT32)"},
      {"output shape", builtin::Register_CEIL, kTfLiteFloat32, kTfLiteFloat32, {1, 2},
       "status == kTfLiteOk was not true."},
  };
  brel_test::runKernelRefusals(cases, [](TfLiteKernelHarness& h, const RefusalCase& c) {
    h.setRegistration(c.registration());
    brel_test::addTypedInput(h, c.input, {2}, {0, 1});
    h.addOutput(c.output, c.outputDims);
  });
}

TEST(UnaryKernels, PrepareChecksTheTensorCounts) {
  TfLiteKernelHarness h(builtin::Register_ABS());
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addOutput(kTfLiteFloat32, {1});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  EXPECT_TRUE(h.reported("NumInputs(node) != 1 (2 != 1)"));

  TfLiteKernelHarness none(builtin::Register_EXP());
  none.addInput<float>(kTfLiteFloat32, {1}, {1});
  EXPECT_EQ(none.prepare(), kTfLiteError);
  EXPECT_TRUE(none.reported("NumOutputs(node) != 1 (0 != 1)"));
}

// An output whose buffer is smaller than its shape says is refused at invoke.
TEST(UnaryKernels, InvokeRefusesAShortOutputBuffer) {
  TfLiteKernelHarness h(builtin::Register_NEG());
  h.addInput<int32_t>(kTfLiteInt32, {4}, {1, 2, 3, 4});
  const int out = h.addOutput(kTfLiteInt32, {4});
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  h.tensor(out)->bytes = 8;
  EXPECT_EQ(h.invoke(), kTfLiteError);
  EXPECT_TRUE(h.reported("was not true."));
}

// Every dispatched level of the float loops gives the scalar function's bits, at every length
// around the vector widths and on the values where roundings and signs differ.
TEST(UnaryKernels, EveryLoopLevelMatchesTheScalarFunction) {
  using tflite::reference_ops::FloatUnaryLoops;
  FloatUnaryLoops levels[3];
  const int count = tflite::reference_ops::FloatUnaryLoopLevels(levels);
  ASSERT_GE(count, 1);
  brel_test::vectorLevelRuns("unary float loops", brel_test::widestOfLoopLevels(count),
                             brel_test::WideBody::Level3Source);
  // A NaN, signalling or quiet, passes unchanged through the roundings.
  const struct {
    const char* name;
    tflite::reference_ops::FloatUnaryLoop FloatUnaryLoops::*loop;
    float (*scalar)(float);
  } ops[] = {
      {"abs", &FloatUnaryLoops::abs, [](float x) { return std::fabs(x); }},
      {"neg", &FloatUnaryLoops::neg, [](float x) { return -x; }},
      {"sqrt", &FloatUnaryLoops::sqrt, [](float x) { return std::sqrt(x); }},
      {"rsqrt", &FloatUnaryLoops::rsqrt, [](float x) { return 1.0f / std::sqrt(x); }},
      {"floor", &FloatUnaryLoops::floor, [](float x) { return std::isnan(x) ? x : std::floor(x); }},
      {"ceil", &FloatUnaryLoops::ceil, [](float x) { return std::isnan(x) ? x : std::ceil(x); }},
      {"round", &FloatUnaryLoops::round,
       [](float x) {
         const float below = std::isnan(x) ? x : std::floor(x);
         const float fraction = x - below;
         const bool odd = std::fmod(below, 2.0f) != 0.0f;
         return fraction > 0.5f || (fraction == 0.5f && odd) ? below + 1 : below;
       }},
  };
  const float specials[] = {INFINITY, -INFINITY, NAN,  -NAN, -0.0f, 0.0f, FLT_TRUE_MIN, -FLT_MIN,
                            FLT_MAX,  0.5f,      -0.5f, 1.5f, 2.5f,  -2.5f, 8388607.5f,  8388609.0f,
                            -16777215.0f, 1e-30f, std::numeric_limits<float>::signaling_NaN()};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-40.0f, 40.0f);
  std::vector<float> in(101);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = i % 3 == 0 ? std::round(d(rng) * 2) / 2 : d(rng);  // halves too
  }
  for (size_t i = 0; i < sizeof(specials) / sizeof(specials[0]); ++i) in[i * 5 + 1] = specials[i];
  for (const auto& op : ops) {
    for (int64_t n : {1, 7, 8, 15, 16, 17, 33, 101}) {
      std::vector<float> want(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) want[i] = op.scalar(in[i]);
      for (int level = 0; level < count; ++level) {
        std::vector<float> got(static_cast<size_t>(n) + 1, 3.25f);
        (levels[level].*op.loop)(n, in.data(), got.data());
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), n * sizeof(float)))
            << op.name << " level " << level << " length " << n;
        EXPECT_EQ(got[n], 3.25f) << op.name << " wrote past the end";
      }
    }
  }
}

}  // namespace
