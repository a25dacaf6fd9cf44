// Convolution and pooling nodes whose height and width differ in every window setting (size,
// stride, dilation, padding), through the provider table of libBrelCpu.so, against plain loops.
// A height/width mix-up changes the output shape or the values of every case. Some cases name
// their window parameters by the id of a static tensor alone, as a client may.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/ApiGraph.hpp"
#include "support/ConvOracle.hpp"

using brel_test::ApiGraph;
using brel_test::kF32;
using brel_test::OpBuilder;

namespace {

constexpr uint32_t kU32 = VYN_DATATYPE_UINT_32;

struct Window {
  int inH, inW, kH, kW;
  int sH, sW, dH, dW;
  int top, bottom, left, right;
  bool byIdOnly;  // parameter records carry the id and nothing else

  int outH() const { return (inH + top + bottom - (dH * (kH - 1) + 1)) / sH + 1; }
  int outW() const { return (inW + left + right - (dW * (kW - 1) + 1)) / sW + 1; }
};

std::ostream& operator<<(std::ostream& os, const Window& w) {
  return os << "in " << w.inH << "x" << w.inW << " k " << w.kH << "x" << w.kW << " s " << w.sH
            << "x" << w.sW << " d " << w.dH << "x" << w.dW << " pads " << w.top << "," << w.bottom
            << "," << w.left << "," << w.right << (w.byIdOnly ? " by id" : "");
}

std::vector<uint32_t> u32(std::initializer_list<int> dims) {
  std::vector<uint32_t> v;
  for (int d : dims) v.push_back(static_cast<uint32_t>(d));
  return v;
}

// A window parameter: a static tensor of words, named by its id alone or by its whole record.
void windowParam(ApiGraph& g, OpBuilder& op, const Window& w, const char* name, uint32_t id,
                 std::vector<uint32_t> dims, const std::vector<int32_t>& words) {
  if (w.byIdOnly) {
    g.staticTensor(id, std::move(dims), words, kU32);
  } else {
    g.constant(id, std::move(dims), words);
  }
  op.tensorParamId(name, id);
}
void strideAndPads(ApiGraph& g, OpBuilder& op, const Window& w) {
  windowParam(g, op, w, "stride", 20, {2}, {w.sH, w.sW});
  windowParam(g, op, w, "pad_amount", 21, {2, 2}, {w.top, w.bottom, w.left, w.right});
}
void dilation(ApiGraph& g, OpBuilder& op, const Window& w) {
  windowParam(g, op, w, "dilation", 22, {2}, {w.dH, w.dW});
}

void expectClose(const std::vector<float>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NEAR(actual[i], expected[i], 1e-4 * std::max(1.0, std::fabs(expected[i]))) << i;
  }
}

TEST(WindowGeometryApiTest, Convolution) {
  const struct {
    Window w;
    int inC, outC, group;
  } cases[] = {
      {{7, 5, 3, 2, 2, 1, 1, 2, 1, 0, 0, 2, true}, 2, 3, 1},
      {{5, 8, 1, 3, 1, 3, 2, 1, 0, 2, 1, 1, false}, 3, 2, 1},
      {{6, 9, 2, 3, 3, 2, 2, 1, 2, 1, 0, 1, true}, 4, 4, 2},
      {{6, 5, 1, 1, 2, 1, 1, 1, 0, 0, 0, 0, true}, 3, 4, 1},   // pointwise, strided rows only
      {{4, 7, 1, 1, 1, 2, 1, 1, 1, 0, 0, 0, false}, 2, 3, 1},  // pointwise, strided columns
      {{8, 6, 3, 3, 1, 2, 1, 1, 1, 1, 0, 0, false}, 16, 8, 1},
  };
  for (const auto& c : cases) {
    const Window& w = c.w;
    SCOPED_TRACE(::testing::Message() << w);
    const brel_test::ConvGeometry geo{1,   w.inH, w.inW, c.inC,   w.kH,     w.kW,
                                      c.outC, c.group, w.sH, w.sW, w.dH,   w.dW,
                                      w.top, w.bottom, w.left, w.right};
    ASSERT_EQ(geo.outH(), w.outH());
    ASSERT_EQ(geo.outW(), w.outW());
    const std::vector<float> input = brel_test::rampValues(size_t(w.inH) * w.inW * c.inC, 4, 1);
    const std::vector<float> filter =
        brel_test::rampValues(size_t(w.kH) * w.kW * (c.inC / c.group) * c.outC, 3, 2);
    const std::vector<float> bias = brel_test::rampValues(size_t(c.outC), 5, 3);

    ApiGraph g;
    g.input(1, u32({1, w.inH, w.inW, c.inC}));
    g.staticTensor(2, u32({w.kH, w.kW, c.inC / c.group, c.outC}), filter, kF32);
    g.staticTensor(3, u32({c.outC}), bias, kF32);
    g.output(4, u32({1, w.outH(), w.outW(), c.outC}));
    OpBuilder& op = g.op("Conv2d");
    op.inId(1).inId(2).inId(3).outId(4);
    strideAndPads(g, op, w);
    dilation(g, op, w);
    if (c.group != 1) op.scalarU("group", uint32_t(c.group));
    ASSERT_EQ(g.build(), VYN_SUCCESS);
    g.feed(1, input);
    const std::vector<double> expected =
        brel_test::naiveConv<float>(geo, input, filter, std::vector<double>(bias.begin(), bias.end()));
    g.expectOutput(4, expected.size() * sizeof(float));
    ASSERT_EQ(g.execute(), VYN_SUCCESS);
    expectClose(g.result<float>(0), expected);
  }
}

TEST(WindowGeometryApiTest, DepthwiseConvolution) {
  const struct {
    Window w;
    int channels, multiplier;
  } cases[] = {
      {{7, 6, 3, 2, 2, 1, 1, 2, 1, 0, 2, 1, true}, 3, 2},
      {{6, 9, 3, 3, 1, 2, 1, 1, 1, 1, 0, 1, false}, 8, 1},
      {{9, 5, 3, 3, 2, 1, 1, 1, 0, 1, 1, 1, true}, 4, 1},
      {{5, 7, 2, 3, 1, 3, 2, 1, 0, 2, 1, 0, false}, 2, 3},
      {{6, 8, 1, 2, 3, 1, 1, 3, 2, 0, 0, 1, true}, 16, 1},
  };
  for (const auto& c : cases) {
    const Window& w = c.w;
    SCOPED_TRACE(::testing::Message() << w);
    const int C = c.channels, OC = C * c.multiplier, outH = w.outH(), outW = w.outW();
    const std::vector<float> input = brel_test::rampValues(size_t(w.inH) * w.inW * C, 4, 1);
    const std::vector<float> filter = brel_test::rampValues(size_t(w.kH) * w.kW * OC, 3, 2);
    const std::vector<float> bias = brel_test::rampValues(size_t(OC), 5, 3);

    ApiGraph g;
    g.input(1, u32({1, w.inH, w.inW, C}));
    g.staticTensor(2, u32({w.kH, w.kW, 1, OC}), filter, kF32);
    g.staticTensor(3, u32({OC}), bias, kF32);
    g.output(4, u32({1, outH, outW, OC}));
    OpBuilder& op = g.op("DepthWiseConv2d");
    op.inId(1).inId(2).inId(3).outId(4);
    strideAndPads(g, op, w);
    dilation(g, op, w);
    ASSERT_EQ(g.build(), VYN_SUCCESS);

    std::vector<double> expected;
    for (int oy = 0; oy < outH; ++oy)
      for (int ox = 0; ox < outW; ++ox)
        for (int oc = 0; oc < OC; ++oc) {
          double acc = bias[size_t(oc)];
          for (int ky = 0; ky < w.kH; ++ky)
            for (int kx = 0; kx < w.kW; ++kx) {
              const int y = oy * w.sH - w.top + ky * w.dH, x = ox * w.sW - w.left + kx * w.dW;
              if (y < 0 || y >= w.inH || x < 0 || x >= w.inW) continue;
              acc += double(input[(size_t(y) * w.inW + x) * C + oc / c.multiplier]) *
                     filter[(size_t(ky) * w.kW + kx) * OC + oc];
            }
          expected.push_back(acc);
        }
    g.feed(1, input);
    g.expectOutput(4, expected.size() * sizeof(float));
    ASSERT_EQ(g.execute(), VYN_SUCCESS);
    expectClose(g.result<float>(0), expected);
  }
}

TEST(WindowGeometryApiTest, TransposedConvolution) {
  // No dilation here; outPadH/outPadW extend the bottom and right edges.
  const struct {
    Window w;
    int inC, outC, outPadH, outPadW;
  } cases[] = {
      {{3, 4, 3, 2, 2, 1, 1, 1, 1, 0, 0, 1, true}, 2, 3, 0, 0},
      {{4, 3, 2, 3, 1, 3, 1, 1, 0, 1, 1, 1, false}, 3, 2, 0, 2},
      {{3, 5, 4, 3, 3, 2, 1, 1, 2, 1, 1, 0, true}, 2, 2, 1, 0},
  };
  for (const auto& c : cases) {
    const Window& w = c.w;
    SCOPED_TRACE(::testing::Message() << w);
    const int fullH = (w.inH - 1) * w.sH + w.kH + c.outPadH;
    const int fullW = (w.inW - 1) * w.sW + w.kW + c.outPadW;
    const int outH = fullH - w.top - w.bottom, outW = fullW - w.left - w.right;
    const std::vector<float> input = brel_test::rampValues(size_t(w.inH) * w.inW * c.inC, 4, 1);
    // [kH, kW, inC, outC]
    const std::vector<float> filter =
        brel_test::rampValues(size_t(w.kH) * w.kW * c.inC * c.outC, 3, 2);
    const std::vector<float> bias = brel_test::rampValues(size_t(c.outC), 5, 3);

    ApiGraph g;
    g.input(1, u32({1, w.inH, w.inW, c.inC}));
    g.staticTensor(2, u32({w.kH, w.kW, c.inC, c.outC}), filter, kF32);
    g.staticTensor(3, u32({c.outC}), bias, kF32);
    g.output(4, u32({1, outH, outW, c.outC}));
    OpBuilder& op = g.op("TransposeConv2d");
    op.inId(1).inId(2).inId(3).outId(4);
    strideAndPads(g, op, w);
    if (c.outPadH != 0 || c.outPadW != 0) {
      windowParam(g, op, w, "output_padding", 23, {2}, {c.outPadH, c.outPadW});
    }
    ASSERT_EQ(g.build(), VYN_SUCCESS);

    std::vector<double> expected(size_t(outH) * outW * c.outC);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = bias[i % size_t(c.outC)];
    for (int iy = 0; iy < w.inH; ++iy)
      for (int ix = 0; ix < w.inW; ++ix)
        for (int fy = 0; fy < w.kH; ++fy)
          for (int fx = 0; fx < w.kW; ++fx) {
            const int oy = iy * w.sH - w.top + fy, ox = ix * w.sW - w.left + fx;
            if (oy < 0 || oy >= outH || ox < 0 || ox >= outW) continue;
            for (int oc = 0; oc < c.outC; ++oc)
              for (int ic = 0; ic < c.inC; ++ic)
                expected[(size_t(oy) * outW + ox) * c.outC + size_t(oc)] +=
                    double(input[(size_t(iy) * w.inW + ix) * c.inC + ic]) *
                    filter[((size_t(fy) * w.kW + fx) * c.inC + ic) * c.outC + oc];
          }
    g.feed(1, input);
    g.expectOutput(4, expected.size() * sizeof(float));
    ASSERT_EQ(g.execute(), VYN_SUCCESS);
    expectClose(g.result<float>(0), expected);
  }
}

enum class Pool { Max, Avg, AvgCountingPads, L2 };

TEST(WindowGeometryApiTest, Pooling) {
  const Window windows[] = {
      {7, 5, 3, 2, 2, 1, 1, 1, 1, 0, 0, 1, true},
      {5, 9, 2, 4, 1, 3, 1, 1, 0, 1, 2, 1, false},
      {8, 6, 1, 3, 3, 2, 1, 1, 2, 1, 1, 0, true},
  };
  const struct {
    const char* op;
    Pool kind;
    int channels;
  } pools[] = {
      {"PoolMax2d", Pool::Max, 1},          {"PoolMax2d", Pool::Max, 16},
      {"PoolAvg2d", Pool::Avg, 3},          {"PoolAvg2d", Pool::AvgCountingPads, 2},
      {"PoolAvg2d", Pool::Avg, 16},         {"L2Pool2d", Pool::L2, 2},
      {"L2Pool2d", Pool::L2, 32},
  };
  for (const Window& w : windows)
    for (const auto& p : pools) {
      SCOPED_TRACE(::testing::Message() << p.op << " channels " << p.channels << " " << w);
      const int C = p.channels, outH = w.outH(), outW = w.outW();
      const std::vector<float> input = brel_test::rampValues(size_t(w.inH) * w.inW * C, 9, 1);
      ApiGraph g;
      g.input(1, u32({1, w.inH, w.inW, C}));
      g.output(2, u32({1, outH, outW, C}));
      OpBuilder& op = g.op(p.op);
      op.inId(1).outId(2);
      windowParam(g, op, w, "filter_size", 23, {2}, {w.kH, w.kW});
      strideAndPads(g, op, w);
      if (p.kind == Pool::AvgCountingPads) op.scalar("count_pad_for_edges", VYN_DATATYPE_BOOL_8, 1);
      ASSERT_EQ(g.build(), VYN_SUCCESS);

      std::vector<double> expected;
      for (int oy = 0; oy < outH; ++oy)
        for (int ox = 0; ox < outW; ++ox)
          for (int ch = 0; ch < C; ++ch) {
            const int y0 = oy * w.sH - w.top, x0 = ox * w.sW - w.left;
            double best = -3.4028235e38, sum = 0;
            int inside = 0;
            for (int y = std::max(0, y0); y < std::min(w.inH, y0 + w.kH); ++y)
              for (int x = std::max(0, x0); x < std::min(w.inW, x0 + w.kW); ++x) {
                const double v = input[(size_t(y) * w.inW + x) * C + ch];
                best = std::max(best, v);
                sum += p.kind == Pool::L2 ? v * v : v;
                ++inside;
              }
            // Counting pads: the window up to the far edge of the image plus the padding
            // before it.
            const int counted = p.kind == Pool::AvgCountingPads
                                    ? (std::min(w.inH + w.top, y0 + w.kH) - y0) *
                                          (std::min(w.inW + w.left, x0 + w.kW) - x0)
                                    : inside;
            if (p.kind == Pool::Max) {
              expected.push_back(inside == 0 ? 0 : best);
            } else if (inside == 0 || counted == 0) {
              expected.push_back(0);
            } else if (p.kind == Pool::L2) {
              expected.push_back(std::sqrt(sum / counted));
            } else {
              expected.push_back(sum / counted);
            }
          }
      g.feed(1, input);
      g.expectOutput(2, expected.size() * sizeof(float));
      ASSERT_EQ(g.execute(), VYN_SUCCESS);
      expectClose(g.result<float>(0), expected);
    }
}

}  // namespace
