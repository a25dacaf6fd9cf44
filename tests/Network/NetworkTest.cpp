// MobileNetV1 through libBrelCpu.so, layer by layer against a plain double-precision
// reference, and the same network rerun, rebuilt and run from several threads.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "NetworkGraph.hpp"
#include "NetworkModel.hpp"
#include "support/Api.hpp"

using brel_net::Layer;
using brel_net::LayerKind;
using brel_net::Network;

namespace {

constexpr int kSize = BREL_EMULATED ? 32 : 64;

// A reference value and the float error allowed: the unit roundoff times the sum of the
// magnitudes of the terms, times a multiple of the square root of the reduction length (the
// growth of rounding errors that do not all go one way).
struct Expected {
  std::vector<double> value;
  std::vector<double> bound;
};

double allowed(double reduction, double magnitude) {
  return 4.0 * std::sqrt(reduction + 2.0) * FLT_EPSILON * magnitude;
}

double relu6(double v, bool on) { return on ? std::min(std::max(v, 0.0), 6.0) : v; }

Expected reference(const Network& net, const Layer& l, const std::vector<float>& in,
                   const std::vector<float>& in2) {
  const auto& is = net.tensorShapes[l.input];
  const auto& os = net.tensorShapes[l.output];
  const size_t n = brel_net::elementCount(net, l.output);
  Expected e{std::vector<double>(n), std::vector<double>(n)};
  switch (l.kind) {
    case LayerKind::Conv2d:
    case LayerKind::DepthwiseConv2d: {
      const bool dw = l.kind == LayerKind::DepthwiseConv2d;
      const int H = int(is[1]), W = int(is[2]), C = l.inC, OH = int(os[1]), OW = int(os[2]);
      const int K = dw ? l.kh * l.kw : l.kh * l.kw * C;
      for (int oy = 0; oy < OH; ++oy)
        for (int ox = 0; ox < OW; ++ox)
          for (int oc = 0; oc < l.outC; ++oc) {
            double sum = l.bias[size_t(oc)], mag = std::fabs(sum);
            for (int ky = 0; ky < l.kh; ++ky)
              for (int kx = 0; kx < l.kw; ++kx) {
                const int y = oy * l.stride - l.padTop + ky, x = ox * l.stride - l.padLeft + kx;
                if (y < 0 || y >= H || x < 0 || x >= W) continue;
                const float* px = &in[(size_t(y) * W + x) * C];
                if (dw) {
                  const double t = double(px[oc]) * l.weights[(size_t(ky) * l.kw + kx) * C + oc];
                  sum += t;
                  mag += std::fabs(t);
                  continue;
                }
                const float* w = &l.weights[((size_t(oc) * l.kh + ky) * l.kw + kx) * C];
                for (int ic = 0; ic < C; ++ic) {
                  const double t = double(px[ic]) * w[ic];
                  sum += t;
                  mag += std::fabs(t);
                }
              }
            const size_t o = (size_t(oy) * OW + ox) * l.outC + oc;
            e.value[o] = relu6(sum, l.relu6);
            e.bound[o] = allowed(K, mag);
          }
      break;
    }
    case LayerKind::GlobalAvgPool: {
      const size_t pixels = size_t(is[1]) * is[2];
      for (int c = 0; c < l.outC; ++c) {
        double sum = 0, mag = 0;
        for (size_t p = 0; p < pixels; ++p) {
          sum += in[p * l.outC + c];
          mag += std::fabs(in[p * l.outC + c]);
        }
        e.value[size_t(c)] = sum / double(pixels);
        e.bound[size_t(c)] = allowed(double(pixels), mag / double(pixels));
      }
      break;
    }
    case LayerKind::Add:
      for (size_t i = 0; i < n; ++i) {
        e.value[i] = double(in[i]) + in2[i];
        e.bound[i] = FLT_EPSILON * std::fabs(e.value[i]);
      }
      break;
    case LayerKind::FullyConnected:
      for (int o = 0; o < l.outC; ++o) {
        double sum = l.bias[size_t(o)], mag = std::fabs(sum);
        for (int i = 0; i < l.inC; ++i) {
          const double t = double(in[size_t(i)]) * l.weights[size_t(o) * l.inC + i];
          sum += t;
          mag += std::fabs(t);
        }
        e.value[size_t(o)] = relu6(sum, l.relu6);
        e.bound[size_t(o)] = allowed(l.inC, mag);
      }
      break;
    case LayerKind::Reshape:
      for (size_t i = 0; i < n; ++i) e.value[i] = in[i];
      break;
    case LayerKind::Softmax: {
      double top = in[0], sum = 0;
      for (float v : in) top = std::max(top, double(v));
      for (float v : in) sum += std::exp(double(v) - top);
      for (size_t i = 0; i < n; ++i) {
        e.value[i] = std::exp(double(in[i]) - top) / sum;
        e.bound[i] = 1e-5 * e.value[i] + 1e-9;
      }
      break;
    }
  }
  return e;
}

// Every tensor but the input is read back.
std::vector<int> everyLayerOutput(const Network& net) {
  std::vector<int> t;
  for (const Layer& l : net.layers) {
    if (l.output != net.output) t.push_back(l.output);
  }
  return t;
}

class Session {
 public:
  Session() { EXPECT_EQ(brel_test::api().contextCreate(nullptr, &m_context), VYN_SUCCESS); }
  ~Session() { brel_test::api().contextFree(m_context, 0); }
  Vyn_ContextHandle_t context() const { return m_context; }

 private:
  Vyn_ContextHandle_t m_context = 0;
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(brel_test::api().backendCreate(nullptr), VYN_SUCCESS); }
  void TearDown() override { brel_test::api().backendFree(); }

  const Network m_net = brel_net::makeMobileNetV1(0.25f, kSize);
  const std::vector<float> m_input = brel_net::makeInput(m_net);
};

std::string failureText(const brel_net::Failure& f) {
  return f.entry + " gave " + std::to_string(f.code);
}

TEST_F(NetworkTest, EveryLayerMatchesThePlainReference) {
  Session session;
  const std::vector<int> read = everyLayerOutput(m_net);
  brel_net::NetworkGraph graph(brel_test::api(), m_net, read);
  ASSERT_TRUE(graph.build(session.context(), "mobilenet")) << failureText(graph.failure());
  ASSERT_TRUE(graph.execute(m_input)) << failureText(graph.failure());
  // Library output of each tensor, by tensor index.
  std::vector<const std::vector<float>*> got(m_net.tensorShapes.size(), nullptr);
  got[0] = &m_input;
  got[size_t(m_net.output)] = &graph.outputs()[0];
  for (size_t k = 0; k < read.size(); ++k) got[size_t(read[k])] = &graph.outputs()[k + 1];

  for (const Layer& l : m_net.layers) {
    SCOPED_TRACE(l.name);
    const std::vector<float> none;
    const Expected e = reference(m_net, l, *got[size_t(l.input)],
                                 l.input2 >= 0 ? *got[size_t(l.input2)] : none);
    const std::vector<float>& out = *got[size_t(l.output)];
    ASSERT_EQ(out.size(), e.value.size());
    size_t bad = 0;
    double zeros = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (!(std::fabs(out[i] - e.value[i]) <= e.bound[i])) {
        if (++bad <= 3) {
          ADD_FAILURE() << "[" << i << "] " << out[i] << " vs " << e.value[i] << " bound "
                        << e.bound[i];
        }
      }
      if (out[i] == 0.0f) ++zeros;
    }
    EXPECT_EQ(bad, 0u);
    // The weights keep activations alive through the whole depth.
    EXPECT_LT(zeros / double(out.size()), 0.9);
  }
  // A distribution that still tells classes apart.
  const std::vector<float>& p = graph.outputs()[0];
  EXPECT_GT(*std::max_element(p.begin(), p.end()), 2.0f / float(p.size()));
}

TEST_F(NetworkTest, RerunRebuildAndOtherThreadsGiveTheSameBits) {
  const std::vector<int> read = everyLayerOutput(m_net);
  Session first;
  brel_net::NetworkGraph graph(brel_test::api(), m_net, read);
  ASSERT_TRUE(graph.build(first.context(), "mobilenet")) << failureText(graph.failure());
  ASSERT_TRUE(graph.execute(m_input)) << failureText(graph.failure());
  const std::vector<std::vector<float>> expected = graph.outputs();
  auto same = [&](const std::vector<std::vector<float>>& got) {
    if (got.size() != expected.size()) return false;
    for (size_t k = 0; k < got.size(); ++k) {
      if (got[k].size() != expected[k].size() ||
          std::memcmp(got[k].data(), expected[k].data(), got[k].size() * sizeof(float)) != 0) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(graph.execute(m_input)) << failureText(graph.failure());
  EXPECT_TRUE(same(graph.outputs())) << "second execute";

  {
    Session second;
    brel_net::NetworkGraph again(brel_test::api(), m_net, read);
    ASSERT_TRUE(again.build(second.context(), "mobilenet")) << failureText(again.failure());
    ASSERT_TRUE(again.execute(m_input)) << failureText(again.failure());
    EXPECT_TRUE(same(again.outputs())) << "second context";
  }

  constexpr int kThreads = 4;
  std::vector<std::string> outcome(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Session own;
      brel_net::NetworkGraph g(brel_test::api(), m_net, read);
      if (!g.build(own.context(), "mobilenet") || !g.execute(m_input) || !g.execute(m_input)) {
        outcome[size_t(t)] = failureText(g.failure());
      } else if (!same(g.outputs())) {
        outcome[size_t(t)] = "different outputs";
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(outcome[size_t(t)], "") << "thread " << t;
}

}  // namespace
