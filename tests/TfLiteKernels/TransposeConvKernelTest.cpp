// The transposed convolution kernel: output shape checks, refusals, float results (one group
// and several) against a plain scatter, uint8 with bias against an integer scatter, and weights
// changed between invokes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ConvOracle.hpp"
#include "ElementwiseTestSupport.hpp"
#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"
#include "tensorflow/lite/kernels/internal/common.h"
#include "tensorflow/lite/kernels/internal/quantization_util.h"
#include "transpose_conv.h"

namespace {

using brel_test::TfLiteKernelHarness;
namespace custom = tflite::ops::custom;

// Input [N, H, W, inC], weights [outC / group, kH, kW, inC], output [N, outH, outW, outC].
struct Geometry {
  int n, h, w, inC, kH, kW, outC;
  int group = 1;
  int strideH = 1, strideW = 1;
  int top = 0, bottom = 0, left = 0, right = 0;
  int outPadH = 0, outPadW = 0;

  int outH() const { return strideH * (h - 1) + kH - top - bottom + outPadH; }
  int outW() const { return strideW * (w - 1) + kW - left - right + outPadW; }
  std::vector<int> inputDims() const { return {n, h, w, inC}; }
  std::vector<int> weightDims() const { return {outC / group, kH, kW, inC}; }
  std::vector<int> outputDims() const { return {n, outH(), outW(), outC}; }
};

TfLiteCustomTransposeConvParams recordOf(const Geometry& g) {
  TfLiteCustomTransposeConvParams p{};
  p.padding = kTfLitePaddingSame;
  p.strideHeight = g.strideH;
  p.strideWidth = g.strideW;
  p.paddingValues.height = g.top;
  p.paddingValues.height_offset = g.bottom - g.top;
  p.paddingValues.width = g.left;
  p.paddingValues.width_offset = g.right - g.left;
  p.group = static_cast<uint32_t>(g.group);
  p.outputPaddingHeight = g.outPadH;
  p.outputPaddingWidth = g.outPadW;
  return p;
}

size_t countOf(const std::vector<int>& dims) {
  size_t n = 1;
  for (int d : dims) n *= static_cast<size_t>(d);
  return n;
}

// Every input pixel's taps scattered onto the output: channel oc of group g sums the group's
// input channels times weights [oc - g * outG][fy][fx][ic]; start(oc) is the initial value.
template <typename Acc, typename In, typename W, typename Tap, typename Start>
std::vector<Acc> naiveScatter(const Geometry& g, const std::vector<int>& outDims,
                              const std::vector<In>& in, const std::vector<W>& w, Tap tap,
                              Start start) {
  const int outH = outDims[1], outW = outDims[2];
  const int inG = g.inC / g.group, outG = g.outC / g.group;
  std::vector<Acc> out(countOf(outDims));
  for (size_t i = 0; i < out.size(); ++i) out[i] = start(int(i % size_t(g.outC)));
  for (int b = 0; b < g.n; ++b)
    for (int iy = 0; iy < g.h; ++iy)
      for (int ix = 0; ix < g.w; ++ix)
        for (int fy = 0; fy < g.kH; ++fy)
          for (int fx = 0; fx < g.kW; ++fx) {
            const int oy = iy * g.strideH - g.top + fy, ox = ix * g.strideW - g.left + fx;
            if (oy < 0 || oy >= outH || ox < 0 || ox >= outW) continue;
            for (int oc = 0; oc < g.outC; ++oc) {
              const int grp = oc / outG;
              for (int ic = grp * inG; ic < (grp + 1) * inG; ++ic) {
                Acc& o = out[((size_t(b) * outH + oy) * outW + ox) * g.outC + oc];
                o = tap(o, in[((size_t(b) * g.h + iy) * g.w + ix) * g.inC + ic],
                        w[((size_t(oc - grp * outG) * g.kH + fy) * g.kW + fx) * g.inC + ic]);
              }
            }
          }
  return out;
}

struct Node {
  int shape, weights, input, bias = -1, output;
};

// A float node of the geometry with an output of outDims (the geometry's when empty).
Node addFloatNode(TfLiteKernelHarness& h, const Geometry& g, std::vector<int> outDims,
                  bool bias, std::vector<float>* in, std::vector<float>* w,
                  std::vector<float>* b) {
  if (outDims.empty()) outDims = g.outputDims();
  *in = brel_test::rampValues(countOf(g.inputDims()), 4, 1);
  *w = brel_test::rampValues(countOf(g.weightDims()), 3, 2);
  *b = brel_test::rampValues(size_t(g.outC), 5, 3);
  Node n;
  n.shape = h.addInput(kTfLiteInt32, {4}, outDims);
  n.weights = h.addInput(kTfLiteFloat32, g.weightDims(), *w);
  n.input = h.addInput(kTfLiteFloat32, g.inputDims(), *in);
  if (bias) n.bias = h.addInput(kTfLiteFloat32, {g.outC}, *b);
  n.output = h.addOutput(kTfLiteFloat32, outDims);
  return n;
}

struct FloatCase {
  const char* label;
  Geometry g;
  bool bias = true;
  std::vector<int> outDims = {};  // the geometry's when empty
};

const std::vector<FloatCase> kFloatCases = {
    {"2x2 input, 3x3, stride 2: 5x5", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2}},
    {"the same into 6x6", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2}, true, {1, 6, 6, 1}},
    {"padded 3x3", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1}},
    {"4x4 stride 2, pads 1, channels 3 to 5", {1, 3, 4, 3, 4, 4, 5, 1, 2, 2, 1, 1, 1, 1}},
    {"asymmetric pads, output padding", {2, 3, 3, 2, 3, 3, 4, 1, 2, 2, 1, 0, 0, 1, 1, 1}},
    {"stride 1x3, no bias", {1, 3, 2, 4, 2, 3, 2, 1, 1, 3}, false},
    {"group 2, 4 to 6 channels", {1, 3, 3, 4, 3, 3, 6, 2, 2, 2, 1, 1, 1, 1}},
    {"group 2, 3x2 filter, no bias", {1, 3, 3, 4, 3, 2, 6, 2, 1, 2}, false},
    {"group 3, two images, output padding", {2, 2, 3, 6, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 1, 1}},
};

struct Registration {
  const char* name;
  TfLiteRegistration* (*get)();
};
const Registration kRegistrations[] = {
    {"registered", custom::Register_TRANSPOSE_CONV},
    {"second getter", custom::Register_TRANSPOSECONV_GENERIC_OPT},
    {"plain loops", custom::Register_TRANSPOSE_CONV_REF},
};

TEST(TransposeConvKernel, FloatResultsEqualAPlainScatter) {
  for (const Registration& r : kRegistrations) {
    SCOPED_TRACE(r.name);
    std::vector<TfLiteCustomTransposeConvParams> records(kFloatCases.size());
    size_t next = 0;
    brel_test::runKernelCases(kFloatCases, [&](TfLiteKernelHarness& h, const FloatCase& row) {
      h.setRegistration(r.get());
      std::vector<float> in, w, b;
      const Node n = addFloatNode(h, row.g, row.outDims, row.bias, &in, &w, &b);
      records[next] = recordOf(row.g);
      h.setBuiltinData(&records[next++]);
      const std::vector<int> outDims = row.outDims.empty() ? row.g.outputDims() : row.outDims;
      const std::vector<double> expected = naiveScatter<double>(
          row.g, outDims, in, w, [](double o, float x, float f) { return o + double(x) * f; },
          [&](int oc) { return row.bias ? double(b[size_t(oc)]) : 0.0; });
      return brel_test::CaseOutput{n.output, outDims, expected};
    });
  }
}

// Values with many significant bits, so that another order of sums shows in the result.
std::vector<float> scrambled(size_t count, uint32_t seed) {
  std::vector<float> v(count);
  uint32_t state = seed;
  for (float& x : v) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / float(1 << 22);
  }
  return v;
}

// One group in float, in the product's order: each tap value is a dot product over the input
// channels from 0, the taps land on a zeroed output in input-pixel then filter order, and the
// bias comes last.
std::vector<double> orderedScatter(const Geometry& g, const std::vector<float>& in,
                                   const std::vector<float>& w, const std::vector<float>& b) {
  const int outH = g.outH(), outW = g.outW();
  std::vector<float> out(countOf(g.outputDims()), 0.0f);
  for (int iy = 0; iy < g.h; ++iy)
    for (int ix = 0; ix < g.w; ++ix)
      for (int fy = 0; fy < g.kH; ++fy)
        for (int fx = 0; fx < g.kW; ++fx) {
          const int oy = iy * g.strideH - g.top + fy, ox = ix * g.strideW - g.left + fx;
          if (oy < 0 || oy >= outH || ox < 0 || ox >= outW) continue;
          for (int oc = 0; oc < g.outC; ++oc) {
            float dot = 0.0f;
            for (int ic = 0; ic < g.inC; ++ic) {
              dot = dot + in[(size_t(iy) * g.w + ix) * g.inC + ic] *
                              w[((size_t(oc) * g.kH + fy) * g.kW + fx) * g.inC + ic];
            }
            float& o = out[(size_t(oy) * outW + ox) * g.outC + oc];
            o = o + dot;
          }
        }
  for (size_t i = 0; i < out.size(); ++i) out[i] = out[i] + b[i % size_t(g.outC)];
  return std::vector<double>(out.begin(), out.end());
}

// Blocks of the product cut at every edge: more input channels than one weight panel, taps
// times channels not a multiple of the column block, pixels not a multiple of the pixel block.
TEST(TransposeConvKernel, OneGroupKeepsTheProductsOrderOfSumsBitForBit) {
  struct Case {
    const char* label;
    Geometry g;
  };
  const std::vector<Case> cases = {
      {"130 channels to 7, 3x3 stride 2, pads 1", {1, 3, 5, 130, 3, 3, 7, 1, 2, 2, 1, 1, 1, 1}},
      {"20 channels to 9, 2x2 stride 1", {1, 2, 3, 20, 2, 2, 9, 1, 1, 1}},
      {"300 channels to 16, 4x4 stride 2, pads 1", {1, 4, 3, 300, 4, 4, 16, 1, 2, 2, 1, 1, 1, 1}},
      {"one channel to 1", {1, 5, 1, 1, 3, 3, 1, 1, 2, 2}},
  };
  std::vector<TfLiteCustomTransposeConvParams> records(cases.size());
  size_t next = 0;
  brel_test::runKernelCases(cases, [&](TfLiteKernelHarness& h, const Case& row) {
    h.setRegistration(custom::Register_TRANSPOSE_CONV());
    const Geometry& g = row.g;
    const std::vector<float> in = scrambled(countOf(g.inputDims()), 7);
    const std::vector<float> w = scrambled(countOf(g.weightDims()), 11);
    const std::vector<float> b = scrambled(size_t(g.outC), 13);
    h.addInput(kTfLiteInt32, {4}, g.outputDims());
    h.addInput(kTfLiteFloat32, g.weightDims(), w);
    h.addInput(kTfLiteFloat32, g.inputDims(), in);
    h.addInput(kTfLiteFloat32, {g.outC}, b);
    const int out = h.addOutput(kTfLiteFloat32, g.outputDims());
    records[next] = recordOf(g);
    h.setBuiltinData(&records[next++]);
    return brel_test::CaseOutput{out, g.outputDims(), orderedScatter(g, in, w, b)};
  });
}

TEST(TransposeConvKernel, GroupsMixOnlyTheirOwnChannelsAlsoOnASecondExecution) {
  // Group 2, 4 input and 6 output channels: output channel 4 reads input channels 2 and 3.
  const Geometry g{1, 1, 1, 4, 1, 1, 6, 2};
  TfLiteKernelHarness h(custom::Register_TRANSPOSE_CONV());
  h.addInput(kTfLiteInt32, {4}, g.outputDims());
  std::vector<float> w(countOf(g.weightDims()), 0.0f);
  for (int ic = 0; ic < 4; ++ic) w[size_t(1 * 4 + ic)] = 1.0f;  // o = 1: channels 1 and 4
  h.addInput(kTfLiteFloat32, g.weightDims(), w);
  h.addInput(kTfLiteFloat32, g.inputDims(), std::vector<float>{1, 10, 100, 1000});
  const int out = h.addOutput(kTfLiteFloat32, g.outputDims());
  TfLiteCustomTransposeConvParams record = recordOf(g);
  h.setBuiltinData(&record);
  h.init();
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << brel_test::firstReport(h);
  const std::vector<float> expected = {0, 11, 0, 0, 1100, 0};
  EXPECT_EQ(h.values<float>(out), expected);
  ASSERT_EQ(h.invoke(), kTfLiteOk);
  EXPECT_EQ(h.values<float>(out), expected);
}

TEST(TransposeConvKernel, WeightsChangedBetweenInvokesAreSeen) {
  const Geometry g{1, 2, 2, 2, 3, 3, 3, 1, 2, 2, 1, 1, 1, 1};
  TfLiteKernelHarness h(custom::Register_TRANSPOSE_CONV());
  std::vector<float> in, w, b;
  const Node n = addFloatNode(h, g, {}, true, &in, &w, &b);
  TfLiteCustomTransposeConvParams record = recordOf(g);
  h.setBuiltinData(&record);
  h.init();
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << brel_test::firstReport(h);
  for (float& v : w) v = -2.0f * v + 1.0f;
  h.setValues(n.weights, w);
  ASSERT_EQ(h.invoke(), kTfLiteOk);
  const std::vector<double> expected = naiveScatter<double>(
      g, g.outputDims(), in, w, [](double o, float x, float f) { return o + double(x) * f; },
      [&](int oc) { return double(b[size_t(oc)]); });
  brel_test::expectValues(brel_test::typedValues(h, n.output), expected, 0, "new weights");
}

struct RefusalCase {
  const char* label;
  Geometry g;
  std::string report;
  std::vector<int> outDims = {};
  TfLiteType type = kTfLiteFloat32;
  int weightsDim0 = -1;  // -1: outC / group
  bool atInvoke = false;
};

const std::vector<RefusalCase> kRefusals = {
    {"5x5 result into 4x4", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2}, "out_height <= output->dims->data[1]",
     {1, 4, 4, 1}},
    {"padded 3x3 into 4x4", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1},
     "out_height != output->dims->data[1]", {1, 4, 4, 1}},
    {"output padding equal to the stride", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2, 0, 0, 0, 0, 2, 0},
     "params->outputPaddingHeight < params->strideHeight", {1, 7, 5, 1}},
    {"negative output padding", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2, 0, 0, 0, 0, -1, 0},
     "params->outputPaddingHeight >= 0", {1, 5, 5, 1}},
    {"int8 input", {1, 2, 2, 1, 3, 3, 1, 1, 2, 2},
     "input->type == kTfLiteFloat32 || input->type == kTfLiteUInt8", {}, kTfLiteInt8},
    {"group 0", {1, 2, 2, 2, 3, 3, 2, 0, 2, 2}, "group != 0", {1, 5, 5, 2}, kTfLiteFloat32, 2},
    {"group 2 of 3 input channels", {1, 2, 2, 3, 3, 3, 4, 2, 2, 2},
     "SizeOfDimension(input, 3) % group == 0"},
    {"group 1, weights of fewer output channels than the output", {1, 2, 2, 2, 3, 3, 4, 1, 2, 2},
     "* group == SizeOfDimension(output, 3)", {}, kTfLiteFloat32,
     3},
    {"stride 0", {1, 2, 2, 1, 3, 3, 1, 1, 0, 2}, "InRange(params->strideWidth, 1)",
     {1, 5, 5, 1}},
};

TEST(TransposeConvKernel, RefusesBadConfigurationsAtPrepare) {
  std::vector<TfLiteCustomTransposeConvParams> records(kRefusals.size());
  size_t next = 0;
  brel_test::runKernelRefusals(kRefusals, [&](TfLiteKernelHarness& h, const RefusalCase& row) {
    h.setRegistration(custom::Register_TRANSPOSE_CONV());
    const Geometry& g = row.g;
    const std::vector<int> outDims = row.outDims.empty() ? g.outputDims() : row.outDims;
    std::vector<int> wDims = {
        row.weightsDim0 >= 0 ? row.weightsDim0 : g.outC / std::max(g.group, 1),
                              g.kH, g.kW, g.inC};
    h.addInput(kTfLiteInt32, {4}, outDims);
    h.addInputIndex(h.addTensor(row.type, wDims));
    h.addInputIndex(h.addTensor(row.type, g.inputDims()));
    h.addOutput(row.type, outDims);
    records[next] = recordOf(g);
    h.setBuiltinData(&records[next++]);
  });
}

TEST(TransposeConvKernel, Uint8WithBiasEqualsAnIntegerScatter) {
  const Geometry g{1, 3, 3, 3, 3, 3, 4, 1, 2, 2, 1, 1, 1, 1, 1, 1};
  const int inZero = 118, wZero = 131, outZero = 100;
  const float inScale = 0.05f, wScale = 0.03f, outScale = 0.2f;
  std::vector<uint8_t> in(countOf(g.inputDims())), w(countOf(g.weightDims()));
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(inZero + int(i * 7 % 61) - 30);
  for (size_t i = 0; i < w.size(); ++i) w[i] = uint8_t(wZero + int(i * 5 % 41) - 20);
  const std::vector<int32_t> bias = {-900, 250, 0, 1700};
  for (const Registration& r : kRegistrations) {
    SCOPED_TRACE(r.name);
    TfLiteKernelHarness h(r.get());
    h.addInput(kTfLiteInt32, {4}, g.outputDims());
    const int wi = h.addInput(kTfLiteUInt8, g.weightDims(), w);
    const int ii = h.addInput(kTfLiteUInt8, g.inputDims(), in);
    const int bi = h.addInput(kTfLiteInt32, {g.outC}, bias);
    const int out = h.addOutput(kTfLiteUInt8, g.outputDims());
    h.setQuantization(ii, inScale, inZero);
    h.setQuantization(wi, wScale, wZero);
    h.setQuantization(bi, inScale * wScale, 0);
    h.setQuantization(out, outScale, outZero);
    TfLiteCustomTransposeConvParams record = recordOf(g);
    h.setBuiltinData(&record);
    h.init();
    ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << brel_test::firstReport(h);

    int32_t multiplier = 0;
    int shift = 0;
    tflite::QuantizeMultiplier(double(inScale) * wScale / outScale, &multiplier, &shift);
    const std::vector<int32_t> sums = naiveScatter<int32_t>(
        g, g.outputDims(), in, w,
        [&](int32_t o, uint8_t x, uint8_t f) {
          return o + (int32_t(x) - inZero) * (int32_t(f) - wZero);
        },
        [&](int oc) { return bias[size_t(oc)]; });
    std::vector<double> expected;
    for (int32_t s : sums) {
      const int32_t v = tflite::MultiplyByQuantizedMultiplier(s, multiplier, shift) + outZero;
      expected.push_back(std::min(std::max(v, 0), 255));
    }
    EXPECT_EQ(brel_test::typedValues(h, out), expected);
  }
}

}  // namespace
