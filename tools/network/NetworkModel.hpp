// Descriptions of whole networks with deterministic weights, independent of any back end.
//
// Tensors are float32 NHWC with batch 1; tensor 0 is the network input. Layers are listed in
// execution order and name their tensors by index into Network::tensorShapes.
//
// Weight layouts:
//   Conv2d          [outC][kh][kw][inC], bias [outC]
//   DepthwiseConv2d [kh][kw][C] (channel multiplier 1), bias [C]
//   FullyConnected  [outC][inC], bias [outC]
// Other kinds carry no weights. Batch normalisation is folded into the weights and biases of
// the convolution before it (w * gamma / sqrt(var + eps), beta - mean * gamma / sqrt(var + eps)).
// relu6 marks a Relu6 activation fused after the layer.
//
// Padding is SAME: total = max((ceil(in / stride) - 1) * stride + k - in, 0), the smaller half
// on top/left. GlobalAvgPool has kh/kw set to the spatial size it averages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brel_net {

enum class LayerKind {
  Conv2d,
  DepthwiseConv2d,
  Add,
  GlobalAvgPool,
  FullyConnected,
  Reshape,
  Softmax
};

struct Layer {
  LayerKind kind = LayerKind::Conv2d;
  std::string name;
  int input = 0;
  int input2 = -1;  // second operand of Add, -1 otherwise
  int output = 0;
  int kh = 0, kw = 0, stride = 1;
  int padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
  int inC = 0, outC = 0;
  bool relu6 = false;
  std::vector<float> weights;
  std::vector<float> bias;
};

struct Network {
  std::string name;
  std::vector<std::vector<uint32_t>> tensorShapes;  // NHWC (or [1, N] after Reshape)
  std::vector<Layer> layers;                        // in execution order
  int output = 0;
};

// MobileNetV1: 3x3/2 conv, 13 depthwise + pointwise pairs (Relu6), global average pool,
// 1x1 conv to 1001 classes, reshape to [1, 1001], softmax. Channels are
// max(8, int(c * width)).
Network makeMobileNetV1(float width, int size);

// MobileNetV2: 3x3/2 conv, 17 inverted residual blocks (1x1 expand by 6 + Relu6, 3x3 depthwise
// + Relu6, 1x1 linear projection, Add where stride is 1 and channels match; the first block
// has no expansion), 1x1 conv to 1280 (scaled when width > 1) + Relu6, global average pool,
// 1x1 conv to 1001, reshape, softmax. Channels are c * width rounded to a multiple of 8 (at
// least 8, never more than 10% below c * width).
Network makeMobileNetV2(float width, int size);

// Deterministic input in [-1, 1] for tensor 0.
std::vector<float> makeInput(const Network& net);

// count values uniform in [-range, range) from a fixed generator seeded with seed.
std::vector<float> uniformValues(size_t count, float range, uint64_t seed);

// Number of elements of a tensor.
size_t elementCount(const Network& net, int tensor);

}  // namespace brel_net
