// The convolution kernel and its primitives: patch rows and bias rows against plain loops, the
// registered kernel's refusals, output shapes and float results against a plain convolution,
// its weight copies and aligned temporaries.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ConvOracle.hpp"
#include "ConvTestSupport.hpp"
#include "ElementwiseTestSupport.hpp"
#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "conv.h"
#include "parallel_primitives.h"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"

namespace {

using brel_test::ConvGeometry;
using brel_test::countOf;
using brel_test::recordOf;
using brel_test::TfLiteKernelHarness;
namespace custom = tflite::ops::custom;

constexpr float kUnwritten = 1234.5f;

// The patch row of output pixel (r, c) as the primitive documents it.
std::vector<float> naivePatch(const ConvGeometry& g, const std::vector<float>& image) {
  const int K = g.kH * g.kW * g.inC;
  const int S = (K + 31) / 32 * 32;
  std::vector<float> patch(static_cast<size_t>(g.outH()) * g.outW() * S, kUnwritten);
  for (int r = 0; r < g.outH(); ++r)
    for (int c = 0; c < g.outW(); ++c)
      for (int ky = 0; ky < g.kH; ++ky)
        for (int kx = 0; kx < g.kW; ++kx)
          for (int ch = 0; ch < g.inC; ++ch) {
            const int y = g.strideH * r - g.padTop + ky * g.dilH;
            const int x = g.strideW * c - g.padLeft + kx * g.dilW;
            const bool inside = y >= 0 && y < g.inH && x >= 0 && x < g.inW;
            patch[(static_cast<size_t>(r) * g.outW() + c) * S + (ky * g.kW + kx) * g.inC + ch] =
                inside ? image[(static_cast<size_t>(y) * g.inW + x) * g.inC + ch] : 0.0f;
          }
  return patch;
}

struct PatchCase {
  const char* label;
  ConvGeometry g;
};

TEST(ConvPrimitives, PatchRowsHoldTheWindowsTapsAndZerosOutsideTheImage) {
  const std::vector<PatchCase> cases = {
      {"no padding, one copy per filter row", {1, 5, 6, 3, 2, 3, 1}},
      {"no padding, dilation 2 (one copy per pixel)", {1, 7, 7, 2, 3, 3, 1, 1, 1, 1, 2, 2}},
      {"padding 1 on every side, stride 2", {1, 5, 5, 2, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1}},
      {"dilation 2, bottom and right padding only",
       {1, 4, 4, 1, 2, 2, 1, 1, 2, 2, 2, 2, 0, 1, 0, 1}},
      {"more than 32 values per row", {1, 4, 4, 5, 3, 3, 1}},
      {"one output row", {1, 3, 9, 1, 3, 3, 1}},
      {"1 x 1 over 32 channels, unit steps: the image as one block", {1, 4, 5, 32, 1, 1, 1}},
      {"1 x 1 over 64 channels, stride 2: one block per output row",
       {1, 5, 6, 64, 1, 1, 1, 1, 2, 2}},
      {"1 x 1 over 32 channels, cropped by 1: one block per output row",
       {1, 5, 6, 32, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1}},
      {"1 x 1 over 24 channels: one run per pixel, tails unwritten", {1, 3, 4, 24, 1, 1, 1}},
      {"1 x 1 over 5 channels with padding 1", {1, 3, 3, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"3 x 3 over 3 channels, padding 1, stride 2: runs of 9, 6 and 3",
       {1, 6, 7, 3, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1}},
      {"3 x 3 over 7 channels, padding 1: runs of 21 and 14",
       {1, 4, 5, 7, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"3 x 3 over 32 channels, padding 2 below and right: runs of 96, 64 and 32",
       {1, 4, 4, 32, 3, 3, 1, 1, 1, 1, 1, 1, 0, 2, 0, 2}},
      {"2 x 2 over 1 channel, padding 1: runs of 2 and 1",
       {1, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"1 x 1 over 8 channels, stride 2: one run of 8 per pixel",
       {1, 5, 6, 8, 1, 1, 1, 1, 2, 2}},
      {"3 x 3 over 1 channel, cropped by 1, stride 2: runs of 3",
       {1, 9, 9, 1, 3, 3, 1, 1, 2, 2, 1, 1, -1, -1, -1, -1}},
      {"3 x 3 over 2 channels, padding 1, dilation 2 in height: inside runs of 6",
       {1, 7, 8, 2, 3, 3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1}},
      {"3 x 3 over 4 channels, stride 2, padding 3 left and 2 right: inside runs of 12",
       {1, 5, 11, 4, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 3, 2}},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ConvGeometry& g = c.g;
    const std::vector<float> image =
        brel_test::rampValues(static_cast<size_t>(g.inH) * g.inW * g.inC, 9, 1);
    const std::vector<float> expected = naivePatch(g, image);
    std::vector<float> patch(expected.size(), kUnwritten);
    expandForConvolution(image.data(), g.inH, g.inW, g.inC, g.padLeft, g.padTop, g.strideW,
                         g.strideH, g.kW, g.kH, g.dilW, g.dilH, g.outH(), g.outW(), patch.data(),
                         32);
    EXPECT_EQ(patch, expected);
  }
}

TEST(ConvPrimitives, AddBiasAddsTheRowToEveryRow) {
  // 1000 rows: the workers' tasks hold many rows each.
  const struct {
    unsigned long rows, cols;
  } cases[] = {{3, 0}, {3, 8}, {3, 9}, {1000, 9}, {1000, 64}};
  for (const auto& c : cases) {
    const unsigned long rows = c.rows, cols = c.cols;
    SCOPED_TRACE(testing::Message() << rows << " x " << cols);
    std::vector<float> data = brel_test::rampValues(rows * cols, 5, 2);
    const std::vector<float> bias = brel_test::rampValues(cols, 4, 3);
    std::vector<float> expected = data;
    for (unsigned long i = 0; i < rows; ++i)
      for (unsigned long j = 0; j < cols; ++j) expected[i * cols + j] += bias[j];
    add_bias(data.data(), rows, cols, bias.data());
    EXPECT_EQ(data, expected);
  }
}

// A float convolution node of the geometry: input, filter, bias and output of the right shape.
struct FloatConv {
  int input, filter, bias, output;
  std::vector<float> inputValues, filterValues, biasValues;
};

FloatConv addFloatConv(TfLiteKernelHarness& h, const ConvGeometry& g) {
  FloatConv c;
  c.inputValues = brel_test::rampValues(countOf(g.inputDims()), 3, 1);
  c.filterValues = brel_test::rampValues(countOf(g.filterDims()), 2, 2);
  c.biasValues = brel_test::rampValues(static_cast<size_t>(g.outC), 5, 3);
  c.input = h.addInput(kTfLiteFloat32, g.inputDims(), c.inputValues);
  c.filter = h.addInput(kTfLiteFloat32, g.filterDims(), c.filterValues);
  c.bias = h.addInput(kTfLiteFloat32, {g.outC}, c.biasValues);
  c.output = h.addOutput(kTfLiteFloat32, g.outputDims());
  return c;
}

std::vector<double> expectedOf(const ConvGeometry& g, const FloatConv& c) {
  return brel_test::naiveConv<float>(g, c.inputValues, c.filterValues,
                                     std::vector<double>(c.biasValues.begin(),
                                                         c.biasValues.end()));
}

struct ResultCase {
  const char* label;
  ConvGeometry g;
  std::vector<int> outDims;  // the shape the kernel must give
};

const std::vector<ResultCase> kResultCases = {
    {"3x3, padding 1: same size", {1, 5, 4, 3, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 5, 4, 2}},
    {"3x3, pad 1 above, 0 below", {1, 5, 5, 1, 3, 3, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0}, {1, 4, 3, 2}},
    {"dilation 2, no padding", {1, 7, 8, 2, 3, 3, 3, 1, 1, 1, 2, 2}, {1, 3, 4, 3}},
    {"stride 2x3, asymmetric pads", {1, 7, 9, 2, 3, 2, 4, 1, 2, 3, 1, 1, 0, 2, 1, 0}, {1, 4, 3, 4}},
    {"dilation 2 and padding", {1, 6, 6, 3, 2, 2, 2, 1, 1, 1, 2, 2, 1, 1, 1, 1}, {1, 6, 6, 2}},
    {"1x1, stride 1", {1, 3, 3, 4, 1, 1, 5}, {1, 3, 3, 5}},
    {"two images", {2, 4, 4, 3, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {2, 4, 4, 2}},
    {"group 2, inC 6, outC 4", {1, 4, 4, 6, 3, 3, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 4, 4, 4}},
    {"group 4, dilation 2, stride 2, two images",
     {2, 7, 6, 8, 3, 2, 8, 4, 2, 2, 2, 2, 1, 0, 0, 1}, {2, 2, 3, 8}},
    {"group 2 with more than 32 values per row", {1, 3, 3, 10, 3, 3, 4, 2}, {1, 1, 1, 4}},
    {"no input channels: the bias", {1, 2, 2, 0, 1, 1, 3}, {1, 2, 2, 3}},
};

TEST(ConvKernel, FloatResultsEqualAPlainConvolution) {
  std::vector<TfLiteCustomConvParams> records(kResultCases.size());
  size_t next = 0;
  brel_test::runKernelCases(kResultCases, [&](TfLiteKernelHarness& h, const ResultCase& row) {
    h.setRegistration(custom::Register_CONV_2D());
    const FloatConv c = addFloatConv(h, row.g);
    TfLiteCustomConvParams& record = records[next++];
    record = recordOf(row.g);
    h.setBuiltinData(&record);
    return brel_test::CaseOutput{c.output, row.outDims, expectedOf(row.g, c)};
  });
}

constexpr int32_t kGeometryGroup = 1000;

struct RefusalCase {
  const char* label;
  ConvGeometry g;
  std::string report;
  bool atInvoke = false;
  TfLiteType inputType = kTfLiteFloat32;
  TfLiteType filterType = kTfLiteFloat32;
  TfLiteType biasType = kTfLiteFloat32;
  TfLiteType outputType = kTfLiteFloat32;
  int inputs = 3;
  int filterDim2 = -1;  // -1: inC / group
  int biasCount = -1;   // -1: outC
  int filterScales = 1;
  int32_t group = kGeometryGroup;
  int strideW = -1;   // -1: the geometry's
  int padLeft = 0;    // added to the geometry's
};

const ConvGeometry k3x3{1, 5, 5, 4, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const ConvGeometry kGroup2{1, 5, 5, 6, 3, 3, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr TfLiteType kF32 = kTfLiteFloat32;
constexpr TfLiteType kU8 = kTfLiteUInt8;
constexpr TfLiteType kI32 = kTfLiteInt32;

const std::vector<RefusalCase> kRefusals = {
    {"two inputs", k3x3, "has_bias was not true", false, kF32, kF32, kF32, kF32, 2},
    {"four inputs", k3x3, "has_bias || node->inputs->size == 2", false, kF32, kF32, kF32, kF32,
     4},
    {"channel mismatch", k3x3, "input->dims->data[3] != filter->dims->data[2]", false, kF32,
     kF32, kF32, kF32, 3, 3},
    {"group 0", k3x3, "SizeOfDimension(input, 3) % params->group == 0", false, kF32, kF32, kF32,
     kF32, 3, 4, -1, 1, 0},
    {"group 4 of 6 channels", kGroup2, "SizeOfDimension(input, 3) % params->group == 0", false,
     kF32, kF32, kF32, kF32, 3, 3, -1, 1, 4},
    {"group 2, filter of all channels", kGroup2,
     "filter->dims->data[2] * params->group == input->dims->data[3]", false, kF32, kF32, kF32,
     kF32, 3, 6},
    {"group 3 of 4 output channels", {1, 5, 5, 6, 3, 3, 4, 3},
     "SizeOfDimension(output, 3) % params->group == 0"},
    {"stride 0", k3x3, "GeometryInRange(params->stride_width, 1)", false, kF32, kF32, kF32, kF32,
     3, -1, -1, 1, kGeometryGroup, 0},
    {"negative padding", k3x3, "GeometryInRange(pad.width, 0)", false, kF32, kF32, kF32, kF32, 3,
     -1, -1, 1, kGeometryGroup, -1, -2},
    {"padding above 16 bits", k3x3, "GeometryInRange(pad.width, 0)", false, kF32, kF32, kF32,
     kF32, 3, -1, -1, 1, kGeometryGroup, -1, 40000},
    {"int32 input", k3x3, "input_type == kTfLiteFloat32 || input_type == kTfLiteUInt8", false,
     kI32, kI32, kI32, kI32},
    {"output of another type", k3x3, "output->type != input_type", false, kF32, kF32, kF32, kU8},
    {"int32 bias for float", k3x3, "bias->type != input_type", false, kF32, kF32, kI32},
    {"bias count", k3x3, "NumElements(bias) != SizeOfDimension(filter, 3)", false, kF32, kF32,
     kF32, kF32, 3, -1, 3},
    {"uint8 bias not int32", k3x3, "bias->type != kTfLiteInt32", false, kU8, kU8, kU8, kU8},
    {"three filter scales for two channels", k3x3, "affine_quantization->scale->size == 1 ||",
     false, kU8, kU8, kI32, kU8, 3, -1, -1, 3},
    {"uint8 passes prepare, refused at evaluation", k3x3,
     "Conv kernel using IXO is not supported for quantized input data", true, kU8, kU8, kI32,
     kU8},
    {"hybrid refused at evaluation", k3x3,
     "Conv kernel using IXO is not supported for hybrid input data", true, kF32, kU8, kF32, kF32},
    {"group -1 passes prepare, refused at evaluation", k3x3,
     "Incorrect group value -1. Group value should be greater than 0.", true, kF32, kF32, kF32,
     kF32, 3, -1, -1, 1, -1},
};

TEST(ConvKernel, RefusesWithItsTexts) {
  std::vector<TfLiteCustomConvParams> records(kRefusals.size());
  size_t next = 0;
  brel_test::runKernelRefusals(kRefusals, [&](TfLiteKernelHarness& h, const RefusalCase& row) {
    h.setRegistration(custom::Register_CONV_2D());
    ConvGeometry g = row.g;
    TfLiteCustomConvParams& record = records[next++];
    record = recordOf(g);
    if (row.group != kGeometryGroup) record.group = static_cast<uint32_t>(row.group);
    if (row.strideW >= 0) record.stride_width = row.strideW;
    record.paddingValues.width += row.padLeft;
    std::vector<int> filterDims = g.filterDims();
    if (row.filterDim2 >= 0) filterDims[2] = row.filterDim2;
    const int input = h.addTensor(row.inputType, g.inputDims());
    const int filter = h.addTensor(row.filterType, filterDims);
    const int bias = h.addTensor(row.biasType, {row.biasCount >= 0 ? row.biasCount : g.outC});
    const int output = h.addTensor(row.outputType, g.outputDims());
    h.addInputIndex(input);
    h.addInputIndex(filter);
    if (row.inputs >= 3) h.addInputIndex(bias);
    if (row.inputs >= 4) h.addInputIndex(bias);
    h.addOutputIndex(output);
    if (row.filterType == kU8) {
      h.setQuantization(filter, 0.5f, 128);
      h.setAffineQuantization(filter, std::vector<float>(row.filterScales, 0.5f),
                              std::vector<int>(row.filterScales, 128), 3);
    }
    if (row.inputType == kU8) {
      h.setAffineQuantization(input, {0.25f}, {120}, 0);
      h.setAffineQuantization(output, {1.0f}, {100}, 0);
      h.setAffineQuantization(bias, {0.125f}, {0}, 0);
    }
    h.setBuiltinData(&record);
  });
}

// A constant filter is copied at prepare: a later change is seen only with dynamicWeights.
TEST(ConvKernel, FilterChangesAfterPrepareAreSeenOnlyWithDynamicWeights) {
  for (bool dynamicWeights : {false, true}) {
    for (int group : {1, 2}) {
      SCOPED_TRACE(std::to_string(dynamicWeights) + " group " + std::to_string(group));
      ConvGeometry g{1, 4, 4, 4, 3, 3, 2, group, 1, 1, 1, 1, 1, 1, 1, 1};
      TfLiteKernelHarness h(custom::Register_CONV_2D());
      FloatConv c = addFloatConv(h, g);
      TfLiteCustomConvParams record = recordOf(g);
      record.dynamicWeights = dynamicWeights;
      h.setBuiltinData(&record);
      ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
      const std::vector<double> before = expectedOf(g, c);
      for (float& w : c.filterValues) w = -w;
      h.setValues(c.filter, c.filterValues);
      ASSERT_EQ(h.invoke(), kTfLiteOk) << brel_test::firstReport(h);
      brel_test::expectValues(brel_test::typedValues(h, c.output),
                              dynamicWeights ? expectedOf(g, c) : before, 0, "after change");
    }
  }
}

TEST(ConvKernel, CopiesAndPatchMatrixStartOn64ByteBoundaries) {
  ConvGeometry g{1, 6, 5, 3, 3, 3, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  TfLiteKernelHarness h(custom::Register_CONV_2D());
  addFloatConv(h, g);
  TfLiteCustomConvParams record = recordOf(g);
  h.setBuiltinData(&record);
  ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
  const auto* data = static_cast<const custom::conv::OpData*>(h.node()->user_data);
  ASSERT_NE(data, nullptr);
  // im2col buffer, then filter copy, bias copy and patch matrix.
  ASSERT_EQ(h.node()->temporaries->size, 4);
  EXPECT_EQ(data->filter_copy_index, 1);
  EXPECT_EQ(data->patch_index, 3);
  const struct {
    int index;
    int64_t offset;
    int64_t content;
  } buffers[] = {{data->filter_copy_index, data->filter_copy_offset, 3 * 3 * 3 * 5},
                 {data->bias_copy_index, data->bias_copy_offset, 5},
                 {data->patch_index, data->patch_offset, 32 * 6 * 5}};
  for (const auto& b : buffers) {
    SCOPED_TRACE(b.index);
    const TfLiteTensor* t = h.tensor(h.node()->temporaries->data[b.index]);
    ASSERT_NE(t, nullptr);
    EXPECT_GE(b.offset, 1);
    EXPECT_LE(b.offset, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->data.f + b.offset) % 64, 0u);
    EXPECT_EQ(t->bytes, static_cast<size_t>(b.content + 16) * sizeof(float));
  }
}

}  // namespace
