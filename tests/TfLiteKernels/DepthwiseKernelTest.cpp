// The depthwise convolution kernel: its refusals, output shapes, float results against a plain
// depthwise convolution, 8-bit results against an integer one, its three registrations and its
// usage counts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/ConvOracle.hpp"
#include "DepthwiseRowsWide.hpp"
#include "ElementwiseTestSupport.hpp"
#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "VectorLevelRuns.hpp"
#include "depthwise_conv.h"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"
#include "tensorflow/lite/kernels/internal/common.h"
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/internal/quantization_util.h"

namespace {

using brel_test::TfLiteKernelHarness;
namespace custom = tflite::ops::custom;

// Input [N, H, W, C], filter [1, kH, kW, C * M].
struct Geometry {
  int n, h, w, c, kH, kW, m;
  int strideH = 1, strideW = 1, dilH = 1, dilW = 1;
  int top = 0, bottom = 0, left = 0, right = 0;
  int activation = kTfLiteActNone;

  int outC() const { return c * m; }
  int outH() const { return (h + top + bottom - dilH * (kH - 1) - 1) / strideH + 1; }
  int outW() const { return (w + left + right - dilW * (kW - 1) - 1) / strideW + 1; }
  std::vector<int> inputDims() const { return {n, h, w, c}; }
  std::vector<int> filterDims() const { return {1, kH, kW, outC()}; }
  std::vector<int> outputDims() const { return {n, outH(), outW(), outC()}; }
};

TfLiteCustomDepthwiseConvParams recordOf(const Geometry& g) {
  TfLiteCustomDepthwiseConvParams p{};
  p.padding = kTfLitePaddingSame;
  p.stride_height = g.strideH;
  p.stride_width = g.strideW;
  p.depthMultiplier = g.m;
  p.activation = static_cast<TfLiteFusedActivation>(g.activation);
  p.dilation_height_factor = g.dilH;
  p.dilation_width_factor = g.dilW;
  p.paddingValues.height = g.top;
  p.paddingValues.height_offset = g.bottom - g.top;
  p.paddingValues.width = g.left;
  p.paddingValues.width_offset = g.right - g.left;
  return p;
}

size_t countOf(const std::vector<int>& dims) {
  size_t n = 1;
  for (int d : dims) n *= static_cast<size_t>(d);
  return n;
}

// Every output element as the sum over its taps inside the image, tap(acc, in, w), in filter
// row then column order; finish(oc, sum) gives the stored value.
template <typename Acc, typename In, typename W, typename Tap, typename Finish>
std::vector<double> naiveDepthwise(const Geometry& g, const std::vector<In>& in,
                                   const std::vector<W>& filter, Tap tap, Finish finish) {
  std::vector<double> out;
  for (int b = 0; b < g.n; ++b)
    for (int oy = 0; oy < g.outH(); ++oy)
      for (int ox = 0; ox < g.outW(); ++ox)
        for (int oc = 0; oc < g.outC(); ++oc) {
          const int ic = oc / g.m;
          Acc acc = 0;
          for (int ky = 0; ky < g.kH; ++ky)
            for (int kx = 0; kx < g.kW; ++kx) {
              const int y = oy * g.strideH - g.top + ky * g.dilH;
              const int x = ox * g.strideW - g.left + kx * g.dilW;
              if (y < 0 || y >= g.h || x < 0 || x >= g.w) continue;
              acc = tap(acc, in[((size_t(b) * g.h + y) * g.w + x) * g.c + ic],
                        filter[(size_t(ky) * g.kW + kx) * g.outC() + oc]);
            }
          out.push_back(finish(oc, acc));
        }
  return out;
}

float clampFor(int activation, float v) {
  switch (activation) {
    case kTfLiteActRelu: return std::max(v, 0.0f);
    case kTfLiteActRelu1: return std::min(std::max(v, -1.0f), 1.0f);
    case kTfLiteActRelu6: return std::min(std::max(v, 0.0f), 6.0f);
    default: return v;
  }
}

struct FloatCase {
  const char* label;
  Geometry g;
  bool bias = true;
  int threads = 1;
};

const std::vector<FloatCase> kFloatCases = {
    {"3x3, multiplier 1, padding 1", {1, 6, 5, 5, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"multiplier 2, stride 2", {1, 7, 7, 3, 3, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1}},
    {"dilation 2, asymmetric pads", {1, 8, 9, 4, 3, 2, 1, 1, 1, 2, 2, 2, 0, 1, 3}},
    {"stride 2x1, dilation 1x2, multiplier 3", {2, 6, 7, 2, 2, 3, 3, 2, 1, 1, 2, 0, 1, 2, 0}},
    {"relu, no bias", {1, 5, 5, 6, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, kTfLiteActRelu}, false},
    {"relu6 on wide channels", {1, 4, 4, 19, 3, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, kTfLiteActRelu6}},
    {"three threads over five rows", {1, 5, 6, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true, 3},
    {"no channels", {1, 3, 3, 0, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
};

struct Registration {
  const char* name;
  TfLiteRegistration* (*get)();
};
const Registration kRegistrations[] = {
    {"registered", custom::Register_DEPTHWISE_CONV_2D},
    {"reference", custom::Register_DEPTHWISE_CONVOLUTION_REF},
    {"generic", custom::Register_DEPTHWISE_CONVOLUTION_GENERIC_OPT},
    {"third getter", custom::Register_DEPTHWISE_CONVOLUTION_OPT},
};

TEST(DepthwiseKernel, FloatResultsEqualAPlainDepthwiseConvolutionBitForBit) {
  for (const Registration& r : kRegistrations) {
    SCOPED_TRACE(r.name);
    std::vector<TfLiteCustomDepthwiseConvParams> records(kFloatCases.size());
    size_t next = 0;
    brel_test::runKernelCases(kFloatCases, [&](TfLiteKernelHarness& h, const FloatCase& row) {
      const Geometry& g = row.g;
      h.setRegistration(r.get());
      h.setRecommendedThreads(row.threads);
      const std::vector<float> in = brel_test::rampValues(countOf(g.inputDims()), 7, 1);
      const std::vector<float> w = brel_test::rampValues(countOf(g.filterDims()), 5, 2);
      const std::vector<float> bias = brel_test::rampValues(size_t(g.outC()), 3, 3);
      h.addInput(kTfLiteFloat32, g.inputDims(), in);
      h.addInput(kTfLiteFloat32, g.filterDims(), w);
      if (row.bias) h.addInput(kTfLiteFloat32, {g.outC()}, bias);
      const int out = h.addOutput(kTfLiteFloat32, g.outputDims());
      records[next] = recordOf(g);
      h.setBuiltinData(&records[next++]);
      return brel_test::CaseOutput{
          out, g.outputDims(),
          naiveDepthwise<float>(
              g, in, w, [](float acc, float x, float f) { return acc + x * f; },
              [&](int oc, float acc) {
                return double(clampFor(g.activation, acc + (row.bias ? bias[oc] : 0.0f)));
              })};
    });
  }
}

// The vector rows at every level this CPU runs against the reference routine, bit for bit:
// channel counts around the vector widths, images large enough for every group of pixels along
// a row and down a band of rows, edges with partial filter columns, and inputs holding -0,
// infinities, NaN and subnormals.
TEST(DepthwiseKernel, FloatRowsAtEveryVectorLevelGiveTheReferenceBits) {
  struct RowsCase {
    const char* label;
    Geometry g;
    bool bias;
  };
  const RowsCase cases[] = {
      {"3x3 pad 1, 32 channels, 23 wide", {1, 13, 23, 32, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"3x3/2 pad 1, 64 channels", {1, 21, 20, 64, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1}, true},
      {"7x7 image, 1024 channels", {1, 7, 7, 1024, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"three images of 1024 channels, stride 2, rows split inside an image",
       {3, 5, 6, 1024, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1, kTfLiteActRelu6}, false},
      {"7 channels", {1, 4, 15, 7, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"one channel", {1, 4, 17, 1, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"8 channels, 24 wide: sliding passes of 8 pixels, the last one at the edge",
       {1, 5, 24, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"8 channels, 8 wide: one sliding pass with padding on both sides",
       {1, 3, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"8 channels, 11 wide: sliding passes of 8, 2 and 1 pixels",
       {1, 4, 11, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"12 channels 3x3/2, 45 wide: sliding passes of 8, 6 and 1 pixels",
       {1, 7, 45, 12, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1, kTfLiteActRelu6}, false},
      {"19 channels relu6, no bias",
       {2, 4, 13, 19, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, kTfLiteActRelu6}, false},
      {"33 channels 5x5 dilation 2, asymmetric pads",
       {1, 16, 21, 33, 5, 5, 1, 1, 2, 2, 2, 3, 1, 0, 4, kTfLiteActRelu1}, true},
      {"3x3 pad 1, 27 channels, 12 wide", {1, 6, 12, 27, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"3x3/2 pad 1, 27 channels, partial right and bottom taps",
       {1, 13, 17, 27, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1, kTfLiteActRelu6}, false},
      {"8 wide, padding on both sides of one pass, 20 channels",
       {1, 5, 8, 20, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"2x1 stride 3x2 no padding, 48 channels", {1, 8, 30, 48, 2, 1, 1, 3, 2}, true},
      {"window wider than the padded row", {1, 3, 2, 16, 3, 5, 1, 1, 1, 1, 1, 1, 1, 2, 2}, true},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  const float specials[] = {-0.0f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 1e-39f, -3e-41f};
  auto fill = [&](size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 97 == 5 ? specials[(i / 97) % 6] : value(rng);
    return v;
  };
  const auto runs = brel_test::vectorLevelRuns("depthwise float rows",
                                               tflite::depthwise_detail::FloatRowsLevel(),
                                               brel_test::WideBody::Emulated);
  for (const RowsCase& row : cases) {
    SCOPED_TRACE(row.label);
    const Geometry& g = row.g;
    const std::vector<float> in = fill(countOf(g.inputDims())), w = fill(countOf(g.filterDims()));
    const std::vector<float> bias = fill(size_t(g.outC()));
    tflite::DepthwiseParams p{};
    p.padding_values.width = static_cast<int16_t>(g.left);
    p.padding_values.height = static_cast<int16_t>(g.top);
    p.stride_width = static_cast<int16_t>(g.strideW);
    p.stride_height = static_cast<int16_t>(g.strideH);
    p.dilation_width_factor = static_cast<int16_t>(g.dilW);
    p.dilation_height_factor = static_cast<int16_t>(g.dilH);
    p.depth_multiplier = 1;
    tflite::CalculateActivationRange(static_cast<TfLiteFusedActivation>(g.activation),
                                     &p.float_activation_min, &p.float_activation_max);
    const tflite::RuntimeShape inShape(4, g.inputDims().data()),
        wShape(4, g.filterDims().data()), outShape(4, g.outputDims().data()),
        biasShape({g.outC()});
    const float* biasData = row.bias ? bias.data() : nullptr;
    std::vector<float> expected(countOf(g.outputDims()));
    tflite::reference_ops::DepthwiseConv(p, inShape, in.data(), wShape, w.data(), biasShape,
                                         biasData, outShape, expected.data());
    const auto d = tflite::depthwise_detail::GetDepthwiseDims(p, inShape, wShape, outShape);
    const auto args = tflite::depthwise_detail::MakeFloatRowsArgs(p, d, in.data(), w.data(),
                                                                  biasData, nullptr);
    for (const brel_test::LevelRun& run : runs) {
      SCOPED_TRACE(run.level);
      std::vector<float> got(expected.size(), 7.0f);
      auto at = args;
      at.output = got.data();
      // Two calls over a split of the rows.
      const int rows = g.n * g.outH();
      for (const auto& [begin, end] : {std::pair{0, rows / 2}, std::pair{rows / 2, rows}}) {
#if defined(__x86_64__)
        if (run.emulated) {
          tflite::depthwise_detail::FloatRowsWith(brel_test::depthwiseRows16LanesUnderAvx2(), at,
                                                  begin, end);
          continue;
        }
#endif
        tflite::depthwise_detail::FloatRows(run.level, at, begin, end);
      }
      EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
    }
  }
}

TEST(DepthwiseKernel, OutputShapes) {
  struct ShapeCase {
    const char* label;
    Geometry g;
    std::vector<int> out;
  };
  const std::vector<ShapeCase> cases = {
      {"5x5, 3x3, multiplier 2", {1, 5, 5, 2, 3, 3, 2}, {1, 3, 3, 4}},
      {"the same with dilation 2", {1, 5, 5, 2, 3, 3, 2, 1, 1, 2, 2}, {1, 1, 1, 4}},
      {"padding 1, stride 2", {1, 5, 5, 2, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1}, {1, 3, 3, 2}},
      {"bottom and right padding only, stride 3", {2, 7, 8, 1, 2, 2, 1, 3, 3, 1, 1, 0, 2, 0, 1},
       {2, 3, 3, 1}},
  };
  std::vector<TfLiteCustomDepthwiseConvParams> records(cases.size());
  size_t next = 0;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TfLiteKernelHarness h(custom::Register_DEPTHWISE_CONV_2D());
    h.addInput(kTfLiteFloat32, c.g.inputDims(),
               std::vector<float>(countOf(c.g.inputDims()), 1.0f));
    h.addInput(kTfLiteFloat32, c.g.filterDims(),
               std::vector<float>(countOf(c.g.filterDims()), 1.0f));
    const int out = h.addOutput(kTfLiteFloat32, c.out);
    records[next] = recordOf(c.g);
    h.setBuiltinData(&records[next++]);
    h.init();
    ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << brel_test::firstReport(h);
    EXPECT_EQ(h.shape(out), c.out);
  }
}

struct RefusalCase {
  const char* label;
  std::string report;
  TfLiteType inputType = kTfLiteFloat32;
  TfLiteType biasType = kTfLiteFloat32;
  int multiplier = 2;
  int biasZero = 0;
  std::vector<int> filterDims = {1, 3, 3, 4};
  std::vector<int> inputDims = {1, 5, 5, 2};
  int strideW = 1, dilW = 1, padLeft = 0;
  int biasCount = 4;
  int scales = 1;
};

const std::vector<RefusalCase> kRefusals = {
    {"multiplier 1, filter of 3 channels, 2 input channels",
     "params->depthMultiplier * SizeOfDimension(input, 3) != SizeOfDimension(filter, 3)",
     kTfLiteFloat32, kTfLiteFloat32, 1, 0, {1, 3, 3, 3}, {1, 5, 5, 2}, 1, 1, 0, 3},
    {"int32 input",
     "data_type == kTfLiteFloat32 || data_type == kTfLiteUInt8 || data_type == kTfLiteInt8",
     kTfLiteInt32, kTfLiteInt32},
    {"uint8 with a float bias", "bias->type != kTfLiteInt32", kTfLiteUInt8, kTfLiteFloat32},
    {"bias zero point 1", "bias->params.zero_point != 0", kTfLiteUInt8, kTfLiteInt32, 2, 1},
    {"int8 with 3 filter scales", "scales == 1 || scales == outC", kTfLiteInt8, kTfLiteInt32, 2,
     0, {1, 3, 3, 4}, {1, 5, 5, 2}, 1, 1, 0, 4, 3},
    {"rank 3 input", "NumDimensions(input) != 4", kTfLiteFloat32, kTfLiteFloat32, 2, 0,
     {1, 3, 3, 4}, {5, 5, 2}},
    {"bias of 3 values", "SizeOfDimension(filter, 3) != SizeOfDimension(bias, 0)",
     kTfLiteFloat32, kTfLiteFloat32, 2, 0, {1, 3, 3, 4}, {1, 5, 5, 2}, 1, 1, 0, 3},
    {"stride 0", "InRange(params->stride_width, 1)", kTfLiteFloat32, kTfLiteFloat32, 2, 0,
     {1, 3, 3, 4}, {1, 5, 5, 2}, 0},
    {"dilation 0", "InRange(params->dilation_width_factor, 1)", kTfLiteFloat32, kTfLiteFloat32,
     2, 0, {1, 3, 3, 4}, {1, 5, 5, 2}, 1, 0},
    {"padding above 16 bits", "InRange(pad.width, 0)", kTfLiteFloat32, kTfLiteFloat32, 2, 0,
     {1, 3, 3, 4}, {1, 5, 5, 2}, 1, 1, 40000},
    {"filter dimension 0 is 0", "SizeOfDimension(filter, 0) != 1", kTfLiteFloat32,
     kTfLiteFloat32, 2, 0, {0, 3, 3, 4}},
    {"filter larger than the padded input", "outH >= 0 && outW >= 0", kTfLiteFloat32,
     kTfLiteFloat32, 2, 0, {1, 7, 7, 4}},
};

TEST(DepthwiseKernel, RefusesBadConfigurationsAtPrepare) {
  std::vector<TfLiteCustomDepthwiseConvParams> records(kRefusals.size());
  size_t next = 0;
  brel_test::runKernelRefusals(kRefusals, [&](TfLiteKernelHarness& h, const RefusalCase& row) {
    h.setRegistration(custom::Register_DEPTHWISE_CONV_2D());
    const int in = h.addTensor(row.inputType, row.inputDims);
    h.addInputIndex(in);
    const int w = h.addTensor(row.inputType, row.filterDims);
    h.addInputIndex(w);
    const int b = h.addTensor(row.biasType, {row.biasCount});
    h.addInputIndex(b);
    const int out = h.addOutput(row.inputType, {1, 1, 1, 1});
    if (row.inputType == kTfLiteUInt8 || row.inputType == kTfLiteInt8) {
      h.setAffineQuantization(in, {0.5f}, {0}, 0);
      h.setAffineQuantization(out, {1.0f}, {0}, 0);
      h.setAffineQuantization(w, std::vector<float>(size_t(row.scales), 0.25f),
                              std::vector<int>(size_t(row.scales), 0), 3);
      h.setQuantization(b, 0.125f, row.biasZero);
    }
    TfLiteCustomDepthwiseConvParams& p = records[next++];
    p = recordOf({1, 5, 5, 2, 3, 3, row.multiplier});
    p.stride_width = row.strideW;
    p.dilation_width_factor = row.dilW;
    p.paddingValues.width = row.padLeft;
    p.paddingValues.width_offset = -row.padLeft;
    h.setBuiltinData(&p);
  });
}

// 8-bit results: uint8 with one scale and zero points, int8 with a scale per channel.
template <typename T>
void expectQuantizedResults(TfLiteType type, const Registration& r) {
  SCOPED_TRACE(r.name);
  const Geometry g{1, 6, 5, 3, 3, 3, 2, 2, 1, 1, 2, 1, 1, 2, 0};
  const bool perChannel = type == kTfLiteInt8;
  const int inZero = perChannel ? -3 : 120, filterZero = perChannel ? 0 : 131;
  const int outZero = perChannel ? 5 : 128;
  const float inScale = 0.05f, outScale = 0.4f;
  std::vector<float> filterScales(perChannel ? size_t(g.outC()) : 1);
  for (size_t i = 0; i < filterScales.size(); ++i) filterScales[i] = 0.02f + 0.01f * float(i);
  std::vector<T> in(countOf(g.inputDims())), w(countOf(g.filterDims()));
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<T>(inZero + int(i * 7 % 61) - 30);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<T>(filterZero + int(i * 5 % 41) - 20);
  std::vector<int32_t> bias(size_t(g.outC()));
  for (int oc = 0; oc < g.outC(); ++oc) bias[size_t(oc)] = 37 * oc - 90;

  TfLiteKernelHarness h(r.get());
  const int ii = h.addInput(type, g.inputDims(), in);
  const int wi = h.addInput(type, g.filterDims(), w);
  const int bi = h.addInput(kTfLiteInt32, {g.outC()}, bias);
  const int out = h.addOutput(type, g.outputDims());
  h.setAffineQuantization(ii, {inScale}, {inZero}, 0);
  h.setAffineQuantization(out, {outScale}, {outZero}, 0);
  h.setAffineQuantization(wi, filterScales, std::vector<int>(filterScales.size(), filterZero), 3);
  h.setQuantization(bi, inScale * filterScales[0], 0);
  TfLiteCustomDepthwiseConvParams record = recordOf(g);
  h.setBuiltinData(&record);
  h.init();
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << brel_test::firstReport(h);

  const int32_t low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();
  const std::vector<double> expected = naiveDepthwise<int32_t>(
      g, in, w,
      [&](int32_t acc, T x, T f) {
        return acc + (int32_t(f) - filterZero) * (int32_t(x) - inZero);
      },
      [&](int oc, int32_t acc) {
        const double real = double(inScale) * filterScales[perChannel ? size_t(oc) : 0] / outScale;
        int32_t multiplier = 0;
        int shift = 0;
        tflite::QuantizeMultiplier(real, &multiplier, &shift);
        const int32_t v =
            tflite::MultiplyByQuantizedMultiplier(acc + bias[size_t(oc)], multiplier, shift) +
            outZero;
        return double(std::min(std::max(v, low), high));
      });
  EXPECT_EQ(h.shape(out), g.outputDims());
  EXPECT_EQ(brel_test::typedValues(h, out), expected);
}

TEST(DepthwiseKernel, Uint8AndInt8ResultsEqualAnIntegerDepthwiseConvolution) {
  for (const Registration& r : kRegistrations) {
    expectQuantizedResults<uint8_t>(kTfLiteUInt8, r);
    expectQuantizedResults<int8_t>(kTfLiteInt8, r);
  }
}

TEST(DepthwiseKernel, UnsupportedTypeAtInvoke) {
  TfLiteKernelHarness h(custom::Register_DEPTHWISE_CONV_2D());
  const Geometry g{1, 3, 3, 1, 1, 1, 1};
  h.addInput(kTfLiteFloat32, g.inputDims(), std::vector<float>(9, 1.0f));
  h.addInput(kTfLiteFloat32, g.filterDims(), std::vector<float>(1, 1.0f));
  h.addOutput(kTfLiteFloat32, g.outputDims());
  TfLiteCustomDepthwiseConvParams record = recordOf(g);
  h.setBuiltinData(&record);
  h.init();
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  h.tensor(0)->type = kTfLiteInt16;
  EXPECT_EQ(h.invoke(), kTfLiteError);
  EXPECT_TRUE(h.reported("Type 7 not currently supported.")) << brel_test::firstReport(h);
}

TEST(DepthwiseKernel, UsageCountsBalanceOverNodesOnTwoThreads) {
  ASSERT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
  auto work = [] {
    for (int i = 0; i < 50; ++i) {
      TfLiteKernelHarness h(custom::Register_DEPTHWISE_CONV_2D());
      h.init();
      h.free();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
}

}  // namespace
