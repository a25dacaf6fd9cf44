/*
 * Builds two complete network descriptions layer by layer, with pseudo-random but repeatable
 * weights, plus matching input data. The network functions drive a Builder, whose methods take
 * tensor indices, append one output tensor and one layer, and return the new index for the next
 * call. All weights of a network come from one generator, so adding, removing or reordering
 * convolutions changes the weights of every layer after that point. finish() must be the last
 * call, because it moves the network out of the builder.
 */
#include "NetworkModel.hpp"

#include <algorithm>
#include <cmath>

namespace brel_net {
namespace {

// xorshift64* : small, fixed, the same sequence on every platform.
class Random {
 public:
  // An all-zero xorshift state would stay zero forever, so seed 0 is replaced by 1 and yields the
  // same sequence as seed 1.
  explicit Random(uint64_t seed) : m_state(seed ? seed : 1) {}
  uint64_t next() {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [lo, hi).
  float uniform(float lo, float hi) {
    // The top 24 bits fit a float mantissa exactly, so dividing by 2^24 loses nothing and u stays
    // below 1.
    const float u = static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * u;
  }

 private:
  uint64_t m_state;
};

int samePadTotal(int in, int k, int stride) {
  const int out = (in + stride - 1) / stride;
  // With in 224, k 3, stride 2: out is 112 and the total is 111 * 2 + 3 - 224 = 1. With k 1 the
  // sum is -1, which the clamp turns into no padding.
  return std::max((out - 1) * stride + k - in, 0);
}

class Builder {
 public:
  Builder(const std::string& name, int size, uint64_t seed) : m_random(seed) {
    m_net.name = name;
    // Tensor 0 has to exist before any layer does, since the first conv reads its shape from it.
    m_net.tensorShapes.push_back({1, static_cast<uint32_t>(size), static_cast<uint32_t>(size), 3});
  }

  int conv(int in, int outC, int k, int stride, bool relu6, const std::string& name,
           float gain = 1.0f) {
    return convLike(LayerKind::Conv2d, in, outC, k, stride, relu6, name, gain);
  }
  int depthwise(int in, int k, int stride, bool relu6, const std::string& name) {
    return convLike(LayerKind::DepthwiseConv2d, in, channels(in), k, stride, relu6, name);
  }
  int add(int a, int b, const std::string& name) {
    Layer l;
    l.kind = LayerKind::Add;
    l.name = name;
    l.input = a;
    l.input2 = b;
    l.inC = l.outC = channels(a);
    // The result takes its shape from a alone, so b must have the same shape.
    l.output = newTensor(m_net.tensorShapes[a]);
    return push(std::move(l));
  }
  int globalPool(int in, const std::string& name) {
    const auto& s = m_net.tensorShapes[in];
    Layer l;
    l.kind = LayerKind::GlobalAvgPool;
    l.name = name;
    l.input = in;
    l.kh = static_cast<int>(s[1]);
    l.kw = static_cast<int>(s[2]);
    l.inC = l.outC = channels(in);
    // s refers into tensorShapes, which newTensor may reallocate; s[3] is copied into the argument
    // first, and s must not be used afterwards.
    l.output = newTensor({1, 1, 1, s[3]});
    return push(std::move(l));
  }
  int reshape(int in, const std::string& name) {
    Layer l;
    l.kind = LayerKind::Reshape;
    l.name = name;
    l.input = in;
    l.inC = l.outC = channels(in);
    l.output = newTensor({1, static_cast<uint32_t>(elementCount(m_net, in))});
    return push(std::move(l));
  }
  int softmax(int in, const std::string& name) {
    Layer l;
    l.kind = LayerKind::Softmax;
    l.name = name;
    l.input = in;
    l.inC = l.outC = channels(in);
    l.output = newTensor(m_net.tensorShapes[in]);
    return push(std::move(l));
  }
  // Channels are the last dimension, which holds for both NHWC and the [1, N] shape left by
  // reshape.
  int channels(int t) const { return static_cast<int>(m_net.tensorShapes[t].back()); }

  Network finish(int output) {
    m_net.output = output;
    return std::move(m_net);
  }

 private:
  int newTensor(std::vector<uint32_t> shape) {
    m_net.tensorShapes.push_back(std::move(shape));
    return static_cast<int>(m_net.tensorShapes.size()) - 1;
  }
  int push(Layer l) {
    const int out = l.output;
    m_net.layers.push_back(std::move(l));
    return out;
  }

  // Shared by conv and depthwise. The generator is drawn from in a fixed order: all weights first,
  // then gamma, beta, mean and var for each output channel.
  int convLike(LayerKind kind, int in, int outC, int k, int stride, bool relu6,
               const std::string& name, float gain = 1.0f) {
    const auto& s = m_net.tensorShapes[in];
    const int h = static_cast<int>(s[1]), w = static_cast<int>(s[2]);
    Layer l;
    l.kind = kind;
    l.name = name;
    l.input = in;
    l.kh = l.kw = k;
    l.stride = stride;
    const int padH = samePadTotal(h, k, stride), padW = samePadTotal(w, k, stride);
    // An odd total puts the extra row or column at the bottom or right: a total of 1 gives 0 on
    // top and 1 below.
    l.padTop = padH / 2;
    l.padBottom = padH - padH / 2;
    l.padLeft = padW / 2;
    l.padRight = padW - padW / 2;
    l.inC = channels(in);
    l.outC = outC;
    l.relu6 = relu6;
    const bool dw = kind == LayerKind::DepthwiseConv2d;
    // A uniform value in [-r, r) has variance r * r / 3, so the range below gives 2 / fanIn with
    // relu6 and 1 / fanIn without, before gain. A depthwise output sees only its own channel,
    // hence no inC factor.
    const int fanIn = dw ? k * k : k * k * l.inC;
    const size_t perOut = dw ? 1 : static_cast<size_t>(k) * k * l.inC;
    // He-style range for layers followed by an activation, unit gain for linear ones.
    const float range = gain * std::sqrt((relu6 ? 6.0f : 3.0f) / static_cast<float>(fanIn));
    l.weights.resize(static_cast<size_t>(k) * k * l.inC * (dw ? 1 : outC));
    for (float& v : l.weights) v = m_random.uniform(-range, range);
    l.bias.resize(outC);
    constexpr float kEps = 1e-3f;
    for (int o = 0; o < outC; ++o) {
      const float gamma = m_random.uniform(0.8f, 1.2f);
      const float beta = m_random.uniform(-0.1f, 0.1f);
      const float mean = m_random.uniform(-0.1f, 0.1f);
      const float var = m_random.uniform(0.6f, 1.4f);
      const float scale = gamma / std::sqrt(var + kEps);
      // Depthwise weights keep the channel last, so one channel's taps lie outC apart; Conv2d
      // weights for one output are a contiguous run of perOut values.
      if (dw) {
        for (int t = 0; t < k * k; ++t) l.weights[static_cast<size_t>(t) * outC + o] *= scale;
      } else {
        for (size_t i = 0; i < perOut; ++i) l.weights[o * perOut + i] *= scale;
      }
      l.bias[o] = beta - mean * scale;
    }
    const int outH = (h + stride - 1) / stride, outW = (w + stride - 1) / stride;
    l.output = newTensor({1, static_cast<uint32_t>(outH), static_cast<uint32_t>(outW),
                          static_cast<uint32_t>(outC)});
    return push(std::move(l));
  }

  Network m_net;
  Random m_random;
};

// Pooled features are small; the classifier spreads its logits so that classes stand apart.
constexpr float kLogitGain = 6.0f;

int divisibleBy8(float c) {
  // Rounds to the nearest multiple of 8, then steps up if that lost more than 10%: 12 becomes 16,
  // while 11 first becomes 8, which is below 9.9, and so ends as 16.
  int v = std::max(8, (static_cast<int>(c + 4.0f) / 8) * 8);
  if (static_cast<float>(v) < 0.9f * c) v += 8;
  return v;
}

}  // namespace

size_t elementCount(const Network& net, int tensor) {
  size_t n = 1;
  for (uint32_t d : net.tensorShapes[tensor]) n *= d;
  return n;
}

Network makeMobileNetV1(float width, int size) {
  // Truncates without rounding to a multiple of 8, unlike divisibleBy8.
  auto ch = [width](int c) { return std::max(8, static_cast<int>(static_cast<float>(c) * width)); };
  Builder b("mobilenet_v1", size, 0x6d6f62696c653176ull);
  int t = b.conv(0, ch(32), 3, 2, true, "conv0");
  struct Pair { int c, stride; };
  const Pair pairs[13] = {{64, 1},  {128, 2}, {128, 1}, {256, 2},  {256, 1},  {512, 2}, {512, 1},
                          {512, 1}, {512, 1}, {512, 1}, {512, 1}, {1024, 2}, {1024, 1}};
  for (int i = 0; i < 13; ++i) {
    const std::string n = std::to_string(i + 1);
    t = b.depthwise(t, 3, pairs[i].stride, true, "dw" + n);
    t = b.conv(t, ch(pairs[i].c), 1, 1, true, "pw" + n);
  }
  t = b.globalPool(t, "pool");
  t = b.conv(t, 1001, 1, 1, false, "logits", kLogitGain);
  t = b.reshape(t, "reshape");
  t = b.softmax(t, "softmax");
  return b.finish(t);
}

Network makeMobileNetV2(float width, int size) {
  Builder b("mobilenet_v2", size, 0x6d6f62696c653276ull);
  int t = b.conv(0, divisibleBy8(32.0f * width), 3, 2, true, "conv0");
  struct Stage { int expand, c, repeat, stride; };
  const Stage stages[7] = {{1, 16, 1, 1},  {6, 24, 2, 2},  {6, 32, 3, 2}, {6, 64, 4, 2},
                           {6, 96, 3, 1},  {6, 160, 3, 2}, {6, 320, 1, 1}};
  int block = 0;
  for (const Stage& s : stages) {
    const int outC = divisibleBy8(static_cast<float>(s.c) * width);
    for (int r = 0; r < s.repeat; ++r) {
      const std::string n = std::to_string(block++);
      // Only the first block of a stage downsamples; the repeats keep the resolution and channel
      // count, so they qualify for the Add below.
      const int stride = r == 0 ? s.stride : 1;
      const int inC = b.channels(t);
      int x = t;
      if (s.expand != 1) x = b.conv(x, inC * s.expand, 1, 1, true, "expand" + n);
      x = b.depthwise(x, 3, stride, true, "dw" + n);
      x = b.conv(x, outC, 1, 1, false, "project" + n);
      // Tests the scaled channel counts, so width can change the layer list. At width 1 block 0
      // goes from 32 to 16 channels and gets no Add; at width 0.25 both round to 8 and it does.
      if (stride == 1 && inC == outC) x = b.add(t, x, "add" + n);
      t = x;
    }
  }
  // Widths below 1 leave this layer at 1280 channels.
  const int last = width > 1.0f ? divisibleBy8(1280.0f * width) : 1280;
  t = b.conv(t, last, 1, 1, true, "conv_last");
  t = b.globalPool(t, "pool");
  t = b.conv(t, 1001, 1, 1, false, "logits", kLogitGain);
  t = b.reshape(t, "reshape");
  t = b.softmax(t, "softmax");
  return b.finish(t);
}

std::vector<float> uniformValues(size_t count, float range, uint64_t seed) {
  // A private generator per call keeps the values independent of any network being built; for
  // equal range and seed, a shorter request is a prefix of a longer one.
  Random random(seed);
  std::vector<float> values(count);
  for (float& v : values) v = random.uniform(-range, range);
  return values;
}

std::vector<float> makeInput(const Network& net) {
  return uniformValues(elementCount(net, 0), 1.0f, 0x696e707574ull);
}

}  // namespace brel_net
