#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ElementwiseTestSupport.hpp"
#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"

namespace {

using brel_test::TfLiteKernelHarness;
namespace builtin = tflite::ops::builtin;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CompareCase {
  const char* label;
  TfLiteRegistration* (*registration)();
  TfLiteType type;
  std::vector<int> dims1;
  std::vector<double> input1;
  std::vector<int> dims2;
  std::vector<double> input2;
  std::vector<int> outDims;
  std::vector<double> expected;  // 0 or 1
  std::vector<brel_test::Quant> quant = {};  // input1, input2
};

brel_test::CaseOutput buildCase(TfLiteKernelHarness& h, const CompareCase& c) {
  h.setRegistration(c.registration());
  const int in1 = brel_test::addTypedInput(h, c.type, c.dims1, c.input1);
  const int in2 = brel_test::addTypedInput(h, c.type, c.dims2, c.input2);
  if (c.quant.size() == 2) {
    h.setQuantization(in1, c.quant[0].scale, c.quant[0].zeroPoint);
    h.setQuantization(in2, c.quant[1].scale, c.quant[1].zeroPoint);
  }
  return {h.addOutput(kTfLiteBool, c.outDims), c.outDims, c.expected};
}

// uint8 x = 0.5 q and y = 0.25 (q - 10): x is {0.5, 1, 1.5, 0}, y is {1, 1, 1, 0}.
const std::vector<double> kU8x = {1, 2, 3, 0};
const std::vector<double> kU8y = {14, 14, 14, 10};
const std::vector<brel_test::Quant> kU8q = {{0.5f, 0}, {0.25f, 10}};
// int8 x = 0.5 (q + 10) and y = 0.5 (q - 10): x is {0, 5, -5, 0}, y is {0, 5, -5, -0.5}.
const std::vector<double> kI8x = {-10, 0, -20, -10};
const std::vector<double> kI8y = {10, 20, 0, 9};
const std::vector<brel_test::Quant> kI8q = {{0.5f, -10}, {0.5f, 10}};

const std::vector<CompareCase> kCompareCases = {
    {"equal float row", builtin::Register_EQUAL, kTfLiteFloat32, {2, 2}, {1, 2, 3, kNaN}, {2},
     {1, kNaN}, {2, 2}, {1, 0, 0, 0}},
    {"not equal float row", builtin::Register_NOT_EQUAL, kTfLiteFloat32, {2, 2}, {1, 2, 3, kNaN},
     {2}, {1, kNaN}, {2, 2}, {0, 1, 1, 1}},
    {"greater", builtin::Register_GREATER, kTfLiteFloat32, {3}, {1, 2, 3}, {3}, {2, 2, 2}, {3},
     {0, 0, 1}},
    {"greater equal", builtin::Register_GREATER_EQUAL, kTfLiteFloat32, {3}, {1, 2, 3}, {3},
     {2, 2, 2}, {3}, {0, 1, 1}},
    {"less", builtin::Register_LESS, kTfLiteFloat32, {3}, {1, 2, 3}, {3}, {2, 2, 2}, {3},
     {1, 0, 0}},
    {"less equal", builtin::Register_LESS_EQUAL, kTfLiteFloat32, {3}, {1, 2, 3}, {}, {2}, {3},
     {1, 1, 0}},
    {"less int32 column by row", builtin::Register_LESS, kTfLiteInt32, {2, 1}, {1, 5}, {1, 3},
     {0, 3, 6}, {2, 3}, {0, 1, 1, 0, 0, 1}},
    {"greater int64", builtin::Register_GREATER, kTfLiteInt64, {2}, {5000000000.0, -1}, {2},
     {4999999999.0, 0}, {2}, {1, 0}},
    {"equal bool", builtin::Register_EQUAL, kTfLiteBool, {5}, {1, 0, 1, 0, 2}, {5},
     {1, 1, 0, 0, 1}, {5}, {1, 0, 0, 1, 1}},
    {"not equal bool", builtin::Register_NOT_EQUAL, kTfLiteBool, {2}, {1, 0}, {1}, {1}, {2},
     {0, 1}},
    {"greater uint8", builtin::Register_GREATER, kTfLiteUInt8, {4}, kU8x, {4}, kU8y, {4},
     {0, 0, 1, 0}, kU8q},
    {"equal uint8", builtin::Register_EQUAL, kTfLiteUInt8, {4}, kU8x, {4}, kU8y, {4},
     {0, 1, 0, 1}, kU8q},
    {"less uint8", builtin::Register_LESS, kTfLiteUInt8, {4}, kU8x, {4}, kU8y, {4}, {1, 0, 0, 0},
     kU8q},
    {"less equal uint8", builtin::Register_LESS_EQUAL, kTfLiteUInt8, {4}, kU8x, {4}, kU8y, {4},
     {1, 1, 0, 1}, kU8q},
    {"equal int8", builtin::Register_EQUAL, kTfLiteInt8, {4}, kI8x, {4}, kI8y, {4}, {1, 1, 1, 0},
     kI8q},
    {"greater int8", builtin::Register_GREATER, kTfLiteInt8, {4}, kI8x, {4}, kI8y, {4},
     {0, 0, 0, 1}, kI8q},
};

TEST(ComparisonKernels, ComputeTheTable) {
  brel_test::runKernelCases(kCompareCases, buildCase);
}

// Swapping the operands of an ordering comparison mirrors it.
TEST(ComparisonKernels, OperandOrderCounts) {
  TfLiteKernelHarness h(builtin::Register_GREATER());
  h.addInput<float>(kTfLiteFloat32, {3}, {2, 2, 2});
  h.addInput<float>(kTfLiteFloat32, {3}, {1, 2, 3});
  const int out = h.addOutput(kTfLiteBool, {3});
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  EXPECT_EQ(h.values<uint8_t>(out), (std::vector<uint8_t>{1, 0, 0}));
}

struct CompareRefusal {
  const char* label;
  CompareCase node;
  TfLiteType outputType;
  std::string report;
};

TEST(ComparisonKernels, PrepareRefusals) {
  const std::vector<CompareRefusal> cases = {
      {"greater bool", {"", builtin::Register_GREATER, kTfLiteBool, {1}, {1}, {1}, {0}, {1}, {}},
       kTfLiteBool, "GREATER does not support type BOOL."},
      {"equal int16", {"", builtin::Register_EQUAL, kTfLiteInt16, {1}, {1}, {1}, {0}, {1}, {}},
       kTfLiteBool, "EQUAL does not support type INT16."},
      {"float output", {"", builtin::Register_LESS, kTfLiteFloat32, {1}, {1}, {1}, {0}, {1}, {}},
       kTfLiteFloat32, "output->type != kTfLiteBool (FLOAT32 != BOOL)"},
      {"shapes", {"", builtin::Register_NOT_EQUAL, kTfLiteInt32, {3}, {1, 2, 3}, {2}, {1, 2}, {3},
                  {}},
       kTfLiteBool, "d1 == d2 || d1 == 1 || d2 == 1 was not true."},
      {"no quantization", {"", builtin::Register_EQUAL, kTfLiteUInt8, {1}, {1}, {1}, {1}, {1}, {}},
       kTfLiteBool, "HasUsableQuantization(input) was not true."},
      {"scale of one", {"", builtin::Register_LESS, kTfLiteInt8, {1}, {1}, {1}, {1}, {1}, {},
                        {{0.5f, 0}, {1.0f, 0}}},
       kTfLiteBool,
       "QuantizeMultiplierSmallerThanOneExp(static_cast<double>(input->params.scale), "
       "&s->multiplier, &s->shift) == kTfLiteOk was not true."},
  };
  brel_test::runKernelRefusals(cases, [](TfLiteKernelHarness& h, const CompareRefusal& c) {
    h.tensor(buildCase(h, c.node).index)->type = c.outputType;
  });
}

TEST(ComparisonKernels, InputTypesMustMatch) {
  TfLiteKernelHarness h(builtin::Register_EQUAL());
  h.addInput<int32_t>(kTfLiteInt32, {1}, {1});
  h.addInput<float>(kTfLiteFloat32, {1}, {1});
  h.addOutput(kTfLiteBool, {1});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  EXPECT_TRUE(h.reported("input1->type != input2->type (INT32 != FLOAT32)"));
}

// The scaled inputs of an 8-bit comparison are fixed at prepare: a later change of the
// tensors' quantization, even to one prepare would refuse, does not reach invoke.
TEST(ComparisonKernels, QuantizationIsTakenAtPrepare) {
  TfLiteKernelHarness h(builtin::Register_GREATER());
  const int in1 = brel_test::addTypedInput(h, kTfLiteUInt8, {4}, kU8x);
  const int in2 = brel_test::addTypedInput(h, kTfLiteUInt8, {4}, kU8y);
  h.setQuantization(in1, kU8q[0].scale, kU8q[0].zeroPoint);
  h.setQuantization(in2, kU8q[1].scale, kU8q[1].zeroPoint);
  const int out = h.addOutput(kTfLiteBool, {4});
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  h.tensor(in1)->params = {1.0f, 0};
  h.tensor(in2)->params = {0.01f, 200};
  ASSERT_EQ(h.invoke(), kTfLiteOk);
  EXPECT_EQ(h.values<uint8_t>(out), (std::vector<uint8_t>{0, 0, 1, 0}));
  EXPECT_FALSE(h.reported("was not true"));
}

}  // namespace
