// The binary arithmetic kernels (ADD, SUB, MUL, DIV, FLOOR_DIV, MAXIMUM, MINIMUM, POW) on the
// kernel test bench. A kernel test has this shape: a row type for the cases, one build step
// that sets a row's node up, a table of results and a table of refusals, both run by the shared
// runner (KernelCaseRunner.hpp), then the few tests a table row cannot express.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ElementwiseTestSupport.hpp"
#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "VectorLevelRuns.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/internal/float_loops.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace {

using brel_test::TfLiteKernelHarness;
namespace builtin = tflite::ops::builtin;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct BinaryCase {
  const char* label;
  TfLiteRegistration* (*registration)();
  TfLiteType type;
  std::vector<int> dims1;
  std::vector<double> input1;
  std::vector<int> dims2;
  std::vector<double> input2;
  std::vector<int> outDims;
  std::vector<double> expected;
  TfLiteFusedActivation activation = kTfLiteActNone;
  std::vector<brel_test::Quant> quant = {};  // input1, input2, output
  double tolerance = 0;
};

// The parameter record of the kernel's own type, for the kernels that read one.
struct ActivationRecords {
  TfLiteAddParams add;
  TfLiteSubParams sub;
  TfLiteMulParams mul;
  TfLiteDivParams div;

  void* select(TfLiteRegistration* (*registration)(), TfLiteFusedActivation activation) {
    add.activation = sub.activation = mul.activation = div.activation = activation;
    if (registration == builtin::Register_ADD) return &add;
    if (registration == builtin::Register_SUB) return &sub;
    if (registration == builtin::Register_MUL) return &mul;
    if (registration == builtin::Register_DIV) return &div;
    return nullptr;
  }
};

// Builds the node of a case: the kernel, its inputs, a graph output of outDims and the
// parameter record; returns the output with what it must hold.
brel_test::CaseOutput buildCase(TfLiteKernelHarness& h, ActivationRecords& records,
                                const BinaryCase& c) {
  h.setRegistration(c.registration());
  const int in1 = brel_test::addTypedInput(h, c.type, c.dims1, c.input1);
  const int in2 = brel_test::addTypedInput(h, c.type, c.dims2, c.input2);
  const int out = h.addOutput(c.type, c.outDims);
  if (c.quant.size() == 3) {
    h.setQuantization(in1, c.quant[0].scale, c.quant[0].zeroPoint);
    h.setQuantization(in2, c.quant[1].scale, c.quant[1].zeroPoint);
    h.setQuantization(out, c.quant[2].scale, c.quant[2].zeroPoint);
  }
  h.setBuiltinData(records.select(c.registration, c.activation));
  return {out, c.outDims, c.expected, c.tolerance};
}

const brel_test::Quant kU8a{0.5f, 10};
const brel_test::Quant kU8b{0.25f, 20};
const brel_test::Quant kU8out{0.5f, 5};

const std::vector<BinaryCase> kBinaryCases = {
    // Broadcasting forms.
    {"add same shape", builtin::Register_ADD, kTfLiteFloat32, {2, 2}, {1, 2, 3, 4}, {2, 2},
     {0.5, -2, 10, 0}, {2, 2}, {1.5, 0, 13, 4}},
    {"add row", builtin::Register_ADD, kTfLiteFloat32, {2, 3}, {1, 2, 3, 4, 5, 6}, {3},
     {10, 20, 30}, {2, 3}, {11, 22, 33, 14, 25, 36}},
    {"add column by row", builtin::Register_ADD, kTfLiteFloat32, {2, 1}, {1, 2}, {1, 3},
     {10, 20, 30}, {2, 3}, {11, 21, 31, 12, 22, 32}},
    {"add scalar first", builtin::Register_ADD, kTfLiteFloat32, {}, {100}, {2, 1, 2},
     {1, 2, 3, 4}, {2, 1, 2}, {101, 102, 103, 104}},
    {"add 4-D", builtin::Register_ADD, kTfLiteFloat32, {2, 1, 1, 2}, {1, 2, 3, 4}, {1, 2, 1, 1},
     {10, 20}, {2, 2, 1, 2}, {11, 12, 21, 22, 13, 14, 23, 24}},
    {"add empty", builtin::Register_ADD, kTfLiteFloat32, {0, 3}, {}, {1, 3}, {1, 2, 3}, {0, 3},
     {}},
    // Fused activations and the clamp to the type's range.
    {"add relu6", builtin::Register_ADD, kTfLiteFloat32, {4}, {-1, 3, 7, 6}, {1}, {0}, {4},
     {0, 3, 6, 6}, kTfLiteActRelu6},
    {"add relu1", builtin::Register_ADD, kTfLiteFloat32, {3}, {-3, 0.5, 3}, {3}, {0, 0, 0}, {3},
     {-1, 0.5, 1}, kTfLiteActRelu1},
    {"add saturates", builtin::Register_ADD, kTfLiteFloat32, {2}, {3e38, kNaN}, {2}, {3e38, 1},
     {2}, {FLT_MAX, kNaN}},
    {"add int32 wraps", builtin::Register_ADD, kTfLiteInt32, {3}, {INT32_MAX, -5, 7}, {3},
     {1, 3, -7}, {3}, {INT32_MIN, -2, 0}},
    {"sub", builtin::Register_SUB, kTfLiteFloat32, {2, 2}, {5, 1, 0, 2}, {2}, {1, 2}, {2, 2},
     {4, -1, -1, 0}},
    {"sub int32 relu", builtin::Register_SUB, kTfLiteInt32, {3}, {5, 1, 9}, {3}, {3, 4, -1},
     {3}, {2, 0, 10}, kTfLiteActRelu},
    {"mul", builtin::Register_MUL, kTfLiteFloat32, {3}, {1.5, -2, 4}, {3}, {2, 3, 0.25}, {3},
     {3, -6, 1}},
    {"mul int32", builtin::Register_MUL, kTfLiteInt32, {2, 2}, {1, -2, 3, 65536}, {1}, {65536},
     {2, 2}, {65536, -131072, 196608, 0}},
    {"div", builtin::Register_DIV, kTfLiteFloat32, {3}, {1, -3, 1}, {3}, {4, 2, 0}, {3},
     {0.25, -1.5, FLT_MAX}},
    {"div int32 truncates", builtin::Register_DIV, kTfLiteInt32, {5}, {7, -7, 7, -7, INT32_MIN},
     {5}, {2, 2, -2, -2, -1}, {5}, {3, -3, -3, 3, INT32_MIN}},
    {"floor div int32", builtin::Register_FLOOR_DIV, kTfLiteInt32, {6}, {7, -7, 7, -7, 6, 0},
     {6}, {2, 2, -2, -2, 3, -5}, {6}, {3, -4, -4, 3, 2, 0}},
    {"floor div float", builtin::Register_FLOOR_DIV, kTfLiteFloat32, {4}, {7, -7, 7.5, -0.5},
     {1, 4}, {2, 2, -2, 3}, {1, 4}, {3, -4, -4, -1}},
    {"maximum", builtin::Register_MAXIMUM, kTfLiteFloat32, {2, 2}, {1, 5, -3, 2}, {1}, {2},
     {2, 2}, {2, 5, 2, 2}},
    {"minimum int32", builtin::Register_MINIMUM, kTfLiteInt32, {3}, {1, -5, 9}, {3, 1}, {0, 3, 20},
     {3, 3}, {0, -5, 0, 1, -5, 3, 1, -5, 9}},
    {"maximum int64", builtin::Register_MAXIMUM, kTfLiteInt64, {2}, {1, -5000000000.0}, {2},
     {5000000000.0, -6000000000.0}, {2}, {5000000000.0, -5000000000.0}},
    {"maximum uint8", builtin::Register_MAXIMUM, kTfLiteUInt8, {2}, {1, 200}, {1}, {100}, {2},
     {100, 200}},
    {"minimum int8", builtin::Register_MINIMUM, kTfLiteInt8, {2}, {-100, 50}, {2}, {0, 0}, {2},
     {-100, 0}},
    {"pow", builtin::Register_POW, kTfLiteFloat32, {4}, {2, 9, 2, -8}, {4}, {3, 0.5, -1, 2}, {4},
     {8, 3, 0.5, 64}, kTfLiteActNone, {}, 1e-6},
    {"pow int32", builtin::Register_POW, kTfLiteInt32, {5}, {2, -3, 5, 0, 3}, {5},
     {10, 3, 0, 0, 20}, {5}, {1024, -27, 1, 1, 3486784401.0 - 4294967296.0}},  // 3^20 wraps
    // 8-bit requantization: uint8 x = 0.5 (q - 10), y = 0.25 (q - 20), out 0.5 (q - 5).
    {"add uint8", builtin::Register_ADD, kTfLiteUInt8, {6}, {10, 12, 30, 0, 255, 9}, {6},
     {20, 22, 21, 0, 255, 21}, {6}, {5, 8, 26, 0, 255, 4}, kTfLiteActNone, {kU8a, kU8b, kU8out}},
    {"add uint8 broadcast", builtin::Register_ADD, kTfLiteUInt8, {2, 2}, {10, 12, 14, 16}, {1},
     {24}, {2, 2}, {7, 9, 11, 13}, kTfLiteActNone, {kU8a, kU8b, kU8out}},
    {"add uint8 relu", builtin::Register_ADD, kTfLiteUInt8, {2}, {0, 20}, {2}, {20, 20}, {2},
     {5, 15}, kTfLiteActRelu, {kU8a, kU8b, kU8out}},
    {"sub uint8", builtin::Register_SUB, kTfLiteUInt8, {5}, {10, 12, 30, 0, 9}, {5},
     {20, 22, 21, 0, 21}, {5}, {5, 6, 25, 5, 3}, kTfLiteActNone, {kU8a, kU8b, kU8out}},
    {"add int8", builtin::Register_ADD, kTfLiteInt8, {4}, {-10, 0, 100, 127}, {4},
     {0, 8, -128, 127}, {4}, {0, 14, 46, 127}, kTfLiteActNone,
     {{0.5f, -10}, {0.25f, 0}, {0.5f, 0}}},
    // uint8 x = 0.5 (q - 2), y = 0.25 q, out 0.5 (q - 1): product / 4 rounded twice.
    {"mul uint8", builtin::Register_MUL, kTfLiteUInt8, {4}, {6, 7, 0, 255}, {4}, {3, 1, 1, 255},
     {4}, {4, 3, 0, 255}, kTfLiteActNone, {{0.5f, 2}, {0.25f, 0}, {0.5f, 1}}},
    {"mul int8 relu6", builtin::Register_MUL, kTfLiteInt8, {4}, {3, -4, 20, -128}, {4},
     {5, 6, 10, 2}, {4}, {15, 0, 24, 0}, kTfLiteActRelu6, {{0.5f, 0}, {0.5f, 0}, {0.25f, 0}}},
    {"mul int8", builtin::Register_MUL, kTfLiteInt8, {4}, {3, -4, 20, -128}, {4}, {5, 6, 10, 2},
     {4}, {15, -24, 127, -128}, kTfLiteActNone, {{0.5f, 0}, {0.5f, 0}, {0.25f, 0}}},
};

TEST(BinaryKernels, ComputeTheTable) {
  ActivationRecords records;
  brel_test::runKernelCases(kBinaryCases, [&](TfLiteKernelHarness& h, const BinaryCase& c) {
    return buildCase(h, records, c);
  });
}

// Swapping the operands of an ordered op swaps the result.
TEST(BinaryKernels, OperandOrderCounts) {
  TfLiteKernelHarness h(builtin::Register_SUB());
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addInput<float>(kTfLiteFloat32, {2}, {5, 7});
  const int out = h.addOutput(kTfLiteFloat32, {2});
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  EXPECT_EQ(h.values<float>(out), (std::vector<float>{-4, -6}));
}

// Any rank broadcasts: out[i0..i4] = in1[i0, 0, i2, 0, i4] + in2[i1, 0, i3, 0].
TEST(BinaryKernels, BroadcastsBeyondFourDimensions) {
  std::vector<float> a(8);
  for (int i0 = 0; i0 < 2; ++i0)
    for (int i2 = 0; i2 < 2; ++i2)
      for (int i4 = 0; i4 < 2; ++i4) a[i0 * 4 + i2 * 2 + i4] = 100.0f * i0 + 10.0f * i2 + i4;
  const std::vector<float> b = {0, 1000, 2000, 3000};  // [i1][i3]
  TfLiteKernelHarness h(builtin::Register_ADD());
  h.addInput(kTfLiteFloat32, {2, 1, 2, 1, 2}, a);
  h.addInput(kTfLiteFloat32, {2, 1, 2, 1}, b);
  const int out = h.addTensor(kTfLiteFloat32, {}, kTfLiteArenaRw);
  h.addOutputIndex(out);
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  ASSERT_EQ(h.shape(out), (std::vector<int>{2, 2, 2, 2, 2}));
  const std::vector<float> got = h.values<float>(out);
  ASSERT_EQ(got.size(), 32u);
  int i = 0;
  for (int i0 = 0; i0 < 2; ++i0)
    for (int i1 = 0; i1 < 2; ++i1)
      for (int i2 = 0; i2 < 2; ++i2)
        for (int i3 = 0; i3 < 2; ++i3)
          for (int i4 = 0; i4 < 2; ++i4, ++i)
            EXPECT_EQ(got[i], a[i0 * 4 + i2 * 2 + i4] + b[i1 * 2 + i3]) << i;
}

// Without a parameter record no activation is applied.
TEST(BinaryKernels, NoRecordMeansNoActivation) {
  TfLiteKernelHarness h(builtin::Register_MUL());
  h.addInput<float>(kTfLiteFloat32, {2}, {-2, 3});
  h.addInput<float>(kTfLiteFloat32, {2}, {4, 5});
  const int out = h.addOutput(kTfLiteFloat32, {2});
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  EXPECT_EQ(h.values<float>(out), (std::vector<float>{-8, 15}));
}

struct BinaryRefusal {
  const char* label;
  BinaryCase node;
  std::string report;
  bool atInvoke = false;
};

TEST(BinaryKernels, RefusalsAreReported) {
  const std::vector<BinaryRefusal> cases = {
      {"shapes", {"", builtin::Register_ADD, kTfLiteFloat32, {2, 3}, {1, 2, 3, 4, 5, 6}, {2},
                  {1, 2}, {2, 3}, {}},
       "d1 == d2 || d1 == 1 || d2 == 1 was not true."},
      {"output shape", {"", builtin::Register_MAXIMUM, kTfLiteFloat32, {2, 3}, {1, 2, 3, 4, 5, 6},
                        {3}, {1, 2, 3}, {6}, {}},
       "status == kTfLiteOk was not true."},
      {"add int64", {"", builtin::Register_ADD, kTfLiteInt64, {1}, {1}, {1}, {1}, {1}, {}},
       "ADD does not support type INT64."},
      {"sub int16", {"", builtin::Register_SUB, kTfLiteInt16, {1}, {1}, {1}, {1}, {1}, {}},
       "SUB does not support type INT16."},
      {"div uint8", {"", builtin::Register_DIV, kTfLiteUInt8, {1}, {1}, {1}, {1}, {1}, {}},
       "DIV does not support type UINT8."},
      {"floor div int64", {"", builtin::Register_FLOOR_DIV, kTfLiteInt64, {1}, {1}, {1}, {1}, {1},
                           {}},
       "FLOOR_DIV does not support type INT64."},
      {"pow int8", {"", builtin::Register_POW, kTfLiteInt8, {1}, {1}, {1}, {1}, {1}, {}},
       "POW does not support type INT8."},
      {"minimum bool", {"", builtin::Register_MINIMUM, kTfLiteBool, {1}, {1}, {1}, {1}, {1}, {}},
       "MINIMUM does not support type BOOL."},
      {"no quantization", {"", builtin::Register_ADD, kTfLiteUInt8, {1}, {1}, {1}, {1}, {1}, {}},
       "HasUsableQuantization(input1) was not true."},
      {"zero point", {"", builtin::Register_MUL, kTfLiteUInt8, {1}, {1}, {1}, {1}, {1}, {},
                      kTfLiteActNone, {{0.5f, 0}, {0.5f, 0}, {0.5f, 256}}},
       "HasUsableQuantization(output) was not true."},
      {"tiny output scale", {"", builtin::Register_ADD, kTfLiteInt8, {1}, {1}, {1}, {1}, {1}, {},
                             kTfLiteActNone, {{0.5f, 0}, {0.5f, 0}, {1e-7f, 0}}},
       "QuantizeMultiplierSmallerThanOneExp(output_real, &q->output_multiplier, "
       "&q->output_shift) == kTfLiteOk was not true."},
      {"div by zero", {"", builtin::Register_DIV, kTfLiteInt32, {2}, {1, 2}, {2}, {1, 0}, {2}, {}},
       "Division by 0", true},
      {"floor div by zero", {"", builtin::Register_FLOOR_DIV, kTfLiteFloat32, {2}, {1, 2}, {1},
                             {0}, {2}, {}},
       "Division by 0", true},
      {"negative exponent", {"", builtin::Register_POW, kTfLiteInt32, {2}, {1, 2}, {2}, {1, -1},
                             {2}, {}},
       "POW does not take negative int32 exponents.", true},
  };
  ActivationRecords records;
  brel_test::runKernelRefusals(cases, [&](TfLiteKernelHarness& h, const BinaryRefusal& c) {
    buildCase(h, records, c.node);
  });
}

TEST(BinaryKernels, TypesMustMatch) {
  TfLiteKernelHarness h(builtin::Register_ADD());
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addOutput(kTfLiteInt32, {1});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  EXPECT_TRUE(h.reported("output->type != input1->type (INT32 != FLOAT32)"));

  TfLiteKernelHarness mixed(builtin::Register_MUL());
  mixed.addInput<float>(kTfLiteFloat32, {1}, {1});
  mixed.addInput<int32_t>(kTfLiteInt32, {1}, {1});
  mixed.addOutput(kTfLiteFloat32, {1});
  EXPECT_EQ(mixed.prepare(), kTfLiteError);
  EXPECT_TRUE(mixed.reported("input1->type != input2->type (FLOAT32 != INT32)"));
}

TEST(BinaryKernels, PrepareChecksTheTensorCounts) {
  TfLiteKernelHarness h(builtin::Register_POW());
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addOutput(kTfLiteFloat32, {1});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  EXPECT_TRUE(h.reported("NumInputs(node) != 2 (1 != 2)"));
}

// A shape changed after prepare so that the output no longer fits is refused at invoke.
TEST(BinaryKernels, InvokeRechecksTheShapes) {
  TfLiteKernelHarness h(builtin::Register_ADD());
  const int in1 = h.addInput<float>(kTfLiteFloat32, {2}, {1, 2});
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addOutput(kTfLiteFloat32, {2});
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  h.tensor(in1)->dims->data[0] = 1;
  EXPECT_EQ(h.invoke(), kTfLiteError);
  EXPECT_TRUE(h.reported("NumElements(output) == plan->total was not true."));
}

// 8-bit ADD, SUB and MUL keep their requantization in an OpData from init to free; the other
// arithmetic kernels keep nothing.
TEST(BinaryKernels, OnlyTheRequantizingKernelsKeepNodeData) {
  for (auto* reg : {builtin::Register_ADD, builtin::Register_SUB, builtin::Register_MUL}) {
    EXPECT_NE(reg()->init, nullptr);
    EXPECT_NE(reg()->free, nullptr);
  }
  for (auto* reg : {builtin::Register_DIV, builtin::Register_FLOOR_DIV, builtin::Register_MAXIMUM,
                    builtin::Register_MINIMUM, builtin::Register_POW}) {
    EXPECT_EQ(reg()->init, nullptr);
    EXPECT_EQ(reg()->free, nullptr);
  }
}

// The multipliers are derived once, at prepare: invoke neither re-reads the quantization nor
// runs on requantization that prepare did not derive.
TEST(BinaryKernels, RequantizationIsDerivedAtPrepare) {
  TfLiteKernelHarness h(builtin::Register_ADD());
  const int in1 = h.addInput<uint8_t>(kTfLiteUInt8, {2}, {10, 20});
  const int in2 = h.addInput<uint8_t>(kTfLiteUInt8, {2}, {4, 6});
  const int out = h.addOutput(kTfLiteUInt8, {2});
  EXPECT_EQ(h.prepare(), kTfLiteError);  // no quantization yet
  for (int t : {in1, in2, out}) h.setQuantization(t, 0.5f, 0);
  EXPECT_EQ(h.invoke(), kTfLiteError);
  EXPECT_TRUE(h.reported("data != nullptr && data->quantized was not true."))
      << brel_test::firstReport(h);

  ASSERT_EQ(h.prepare(), kTfLiteOk);
  h.setQuantization(out, 1.0f, 0);  // after prepare: not seen by invoke
  ASSERT_EQ(h.invoke(), kTfLiteOk);
  EXPECT_EQ(h.values<uint8_t>(out), (std::vector<uint8_t>{14, 26}));
}

// A node whose kernel init never ran has no OpData; prepare refuses it.
TEST(BinaryKernels, PrepareRefusesAMissingOpData) {
  TfLiteRegistration withoutInit = *builtin::Register_MUL();
  withoutInit.init = nullptr;
  withoutInit.free = nullptr;
  TfLiteKernelHarness h(&withoutInit);
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addInput<float>(kTfLiteFloat32, {1}, {2});
  h.addOutput(kTfLiteFloat32, {1});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  EXPECT_TRUE(h.reported("data != nullptr was not true."));
}

// Every instruction-set level of the float loops gives the baseline loops' bytes: same shapes,
// a scalar on either side, a broadcast inner run and a stretched inner dimension, with
// infinities, NaN, signed zeros and subnormals, unclamped and clamped to [0, 6].
TEST(FloatLoops, EveryLevelMatchesBaseline) {
  using tflite::reference_ops::FloatBinaryLoops;
  FloatBinaryLoops levels[3];
  const int count = tflite::reference_ops::FloatBinaryLoopLevels(levels);
  ASSERT_GE(count, 1);
  brel_test::vectorLevelRuns("binary float loops", brel_test::widestOfLoopLevels(count),
                             brel_test::WideBody::Level3Source);
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> d(-8.0f, 8.0f);
  const float specials[] = {INFINITY, -INFINITY, NAN, -0.0f, 0.0f, FLT_TRUE_MIN, 6.0f, FLT_MAX};
  const struct {
    std::vector<int> s1, s2;
  } shapes[] = {{{3, 37}, {3, 37}}, {{1}, {2, 45}}, {{2, 45}, {1}}, {{4, 1, 19}, {4, 7, 19}},
                {{5, 33}, {5, 1}}, {{1, 70}, {9, 70}}};
  for (const auto& sh : shapes) {
    TfLiteIntArray* d1 = TfLiteIntArrayCreate(static_cast<int>(sh.s1.size()));
    TfLiteIntArray* d2 = TfLiteIntArrayCreate(static_cast<int>(sh.s2.size()));
    int64_t n1 = 1, n2 = 1;
    for (size_t i = 0; i < sh.s1.size(); ++i) n1 *= (d1->data[i] = sh.s1[i]);
    for (size_t i = 0; i < sh.s2.size(); ++i) n2 *= (d2->data[i] = sh.s2[i]);
    tflite::BroadcastPlan plan;
    const bool made = tflite::MakeBroadcastPlan(d1, d2, &plan);
    TfLiteIntArrayFree(d1);
    TfLiteIntArrayFree(d2);
    ASSERT_TRUE(made);
    std::vector<float> a(static_cast<size_t>(n1)), b(static_cast<size_t>(n2));
    for (float& v : a) v = d(rng);
    for (float& v : b) v = d(rng);
    for (size_t i = 0; i < 8; ++i) {
      a[(i * 7) % a.size()] = specials[i];
      b[(i * 5 + 3) % b.size()] = specials[(i + 3) % 8];
    }
    const size_t total = static_cast<size_t>(plan.total);
    for (int level = 1; level < count; ++level) {
      const FloatBinaryLoops& base = levels[0];
      const FloatBinaryLoops& fast = levels[level];
      const tflite::reference_ops::ClampedFloatLoop clamped[4][2] = {
          {base.add, fast.add}, {base.sub, fast.sub}, {base.mul, fast.mul}, {base.div, fast.div}};
      for (const auto& f : clamped) {
        for (const auto& range : {std::pair<float, float>{-INFINITY, INFINITY}, {0.0f, 6.0f}}) {
          std::vector<float> want(total, 1.5f), got(total, 2.5f);
          f[0](plan, a.data(), b.data(), want.data(), range.first, range.second);
          f[1](plan, a.data(), b.data(), got.data(), range.first, range.second);
          EXPECT_EQ(0, std::memcmp(want.data(), got.data(), total * sizeof(float)))
              << "level " << level << " op " << (&f - clamped) << " total " << total;
        }
      }
      const tflite::reference_ops::FloatLoop plain[2][2] = {{base.maximum, fast.maximum},
                                                            {base.minimum, fast.minimum}};
      for (const auto& f : plain) {
        std::vector<float> want(total, 1.5f), got(total, 2.5f);
        f[0](plan, a.data(), b.data(), want.data());
        f[1](plan, a.data(), b.data(), got.data());
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), total * sizeof(float)))
            << "level " << level << " min/max " << (&f - plain);
      }
    }
  }
}

}  // namespace
