/*
 * Builds a brel_net::Network for two CPU inference libraries, then runs or times it. Both
 * constructors walk the layers in stored order, so a layer's inputs must come from earlier layers,
 * and both tie the caller's input pointer into what they build: new input is written to that same
 * buffer before run(). Weights and biases are handed over by pointer, so the Network and the input
 * buffer must outlive the object. A build failure is recorded in m_error, which has to be empty
 * before run() is called. XNNPACK gets one graph and one runtime, oneDNN a list of primitives
 * executed one after another.
 */
#include "NetworkPeers.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace brel_bench {

using brel_net::Layer;
using brel_net::LayerKind;
using brel_net::Network;

namespace {

// Ids 0 and 1 are the two external values reserved by the 2 passed to xnn_create_subgraph;
// xnn_setup_runtime later uses the same ids to attach the buffers.
constexpr uint32_t kInputId = 0;
constexpr uint32_t kOutputId = 1;

// The output clamp: Relu6 or none.
float lowerBound(const Layer& l) {
  // Infinite bounds tell XNNPACK not to clamp, so one call form serves layers with and without
  // Relu6.
  return l.relu6 ? 0.0f : -std::numeric_limits<float>::infinity();
}
float upperBound(const Layer& l) {
  return l.relu6 ? 6.0f : std::numeric_limits<float>::infinity();
}

}  // namespace

// m_output gets its full size before the body runs, because its data pointer is bound to the
// runtime at the end and must not move afterwards.
XnnpackNetwork::XnnpackNetwork(const Network& net, const float* input, pthreadpool_t pool)
    : m_output(brel_net::elementCount(net, net.output)) {
  // XNNPACK has to be initialized before any of its other calls; repeating the call for a second
  // network is allowed.
  if (xnn_initialize(nullptr) != xnn_status_success) {
    m_error = "xnn_initialize";
    return;
  }
  xnn_subgraph_t sg = nullptr;
  if (xnn_create_subgraph(2, 0, &sg) != xnn_status_success) {
    m_error = "xnn_create_subgraph";
    return;
  }
  // Values of the activations, then per layer its static filter and bias.
  std::vector<uint32_t> ids(net.tensorShapes.size(), XNN_INVALID_VALUE_ID);
  // Defines one float value and stores its id. Null data makes an activation, non-null data a
  // static weight that XNNPACK reads through the pointer. With XNN_INVALID_VALUE_ID as external,
  // the library picks the id itself.
  auto define = [&](std::vector<size_t> dims, const void* data, uint32_t external, uint32_t flags,
                    uint32_t* id) {
    return xnn_define_tensor_value(sg, xnn_datatype_fp32, dims.size(), dims.data(), data, external,
                                   flags, id) == xnn_status_success;
  };
  bool ok = true;
  // Tensor 0 is the network's input and net.output its result; the other tensors stay internal, so
  // XNNPACK plans their memory.
  for (size_t t = 0; t < net.tensorShapes.size() && ok; ++t) {
    const std::vector<size_t> dims(net.tensorShapes[t].begin(), net.tensorShapes[t].end());
    if (t == 0) {
      ok = define(dims, nullptr, kInputId, XNN_VALUE_FLAG_EXTERNAL_INPUT, &ids[t]);
    } else if (static_cast<int>(t) == net.output) {
      ok = define(dims, nullptr, kOutputId, XNN_VALUE_FLAG_EXTERNAL_OUTPUT, &ids[t]);
    } else {
      ok = define(dims, nullptr, XNN_INVALID_VALUE_ID, 0, &ids[t]);
    }
  }
  for (const Layer& l : net.layers) {
    if (!ok) break;
    // Tensor indices of the model become XNNPACK value ids here; the two numberings need not
    // agree.
    const uint32_t in = ids[l.input], out = ids[l.output];
    const size_t kh = size_t(l.kh), kw = size_t(l.kw), inC = size_t(l.inC), outC = size_t(l.outC);
    uint32_t filter = XNN_INVALID_VALUE_ID, bias = XNN_INVALID_VALUE_ID;
    xnn_status status = xnn_status_success;
    switch (l.kind) {
      case LayerKind::Conv2d:
        // Filters are passed as output channels, height, width, input channels, the order they are
        // stored in, so nothing is copied. The three ones after the strides in the call are the
        // two dilations and a single group.
        ok = define({outC, kh, kw, inC}, l.weights.data(), XNN_INVALID_VALUE_ID, 0, &filter) &&
             define({outC}, l.bias.data(), XNN_INVALID_VALUE_ID, 0, &bias);
        if (ok)
          status = xnn_define_convolution_2d(
              sg, l.padTop, l.padRight, l.padBottom, l.padLeft, l.kh, l.kw, l.stride, l.stride, 1,
              1, 1, inC, outC, lowerBound(l), upperBound(l), in, filter, bias, out, 0);
        break;
      case LayerKind::DepthwiseConv2d:
        // One filter per input channel, with the channel as the last dimension; the third 1 after
        // the strides is the depth multiplier, so the output has inC channels as well.
        ok = define({1, kh, kw, inC}, l.weights.data(), XNN_INVALID_VALUE_ID, 0, &filter) &&
             define({inC}, l.bias.data(), XNN_INVALID_VALUE_ID, 0, &bias);
        if (ok)
          status = xnn_define_depthwise_convolution_2d(
              sg, l.padTop, l.padRight, l.padBottom, l.padLeft, l.kh, l.kw, l.stride, l.stride, 1,
              1, 1, inC, lowerBound(l), upperBound(l), in, filter, bias, out, 0);
        break;
      case LayerKind::Add:
        status = xnn_define_add2(sg, lowerBound(l), upperBound(l), in, ids[l.input2], out, 0);
        break;
      case LayerKind::GlobalAvgPool:
        // Averages over the whole height and width, so kh and kw are not needed here, unlike in
        // the oneDNN version.
        status = xnn_define_global_average_pooling_2d(sg, lowerBound(l), upperBound(l), in, out, 0);
        break;
      case LayerKind::FullyConnected:
        // The reshape flag lets the input keep more than two dimensions: a 1x1x1x1280 tensor is
        // read as 1x1280 when inC is 1280.
        ok = define({outC, inC}, l.weights.data(), XNN_INVALID_VALUE_ID, 0, &filter) &&
             define({outC}, l.bias.data(), XNN_INVALID_VALUE_ID, 0, &bias);
        if (ok)
          status = xnn_define_fully_connected(sg, lowerBound(l), upperBound(l), in, filter, bias,
                                              out, XNN_FLAG_TENSORFLOW_RESHAPE_2D);
        break;
      case LayerKind::Reshape: {
        const std::vector<size_t> shape(net.tensorShapes[l.output].begin(),
                                        net.tensorShapes[l.output].end());
        status = xnn_define_static_reshape(sg, shape.size(), shape.data(), in, out, 0);
        break;
      }
      case LayerKind::Softmax:
        status = xnn_define_softmax(sg, in, out, 0);
        break;
    }
    // Names the first layer that could not be defined; the test at the top of the loop then stops
    // the walk.
    if (!ok || status != xnn_status_success) {
      ok = false;
      m_error = "defining " + l.name;
    }
  }
  // Resetting m_runtime on failure lets the check below and the destructor rely on null meaning
  // that no runtime exists.
  if (ok && xnn_create_runtime_v2(sg, pool, 0, &m_runtime) != xnn_status_success) {
    m_error = "xnn_create_runtime_v2";
    m_runtime = nullptr;
  }
  // The runtime does not need the subgraph once it is created, so it is released here on success
  // and failure alike.
  xnn_delete_subgraph(sg);
  if (!m_runtime) {
    // An empty message at this point means that a tensor definition failed, since layer and
    // runtime failures have already set theirs.
    if (m_error.empty()) m_error = "defining values";
    return;
  }
  // The const_cast only satisfies the void* field; the graph reads this buffer as its input.
  // Binding happens once, so run() needs no arguments.
  const xnn_external_value io[2] = {{kInputId, const_cast<float*>(input)},
                                    {kOutputId, m_output.data()}};
  if (xnn_setup_runtime(m_runtime, 2, io) != xnn_status_success) m_error = "xnn_setup_runtime";
}

XnnpackNetwork::~XnnpackNetwork() {
  if (m_runtime) xnn_delete_runtime(m_runtime);
}

// Requires a successful build, as a failed one can leave m_runtime null.
bool XnnpackNetwork::run() { return xnn_invoke_runtime(m_runtime) == xnn_status_success; }

// Gives each tensor but the input its own buffer, then turns each layer into a Step whose memory
// arguments already point at those buffers.
OnednnNetwork::OnednnNetwork(const Network& net, const float* input)
    : m_buffers(net.tensorShapes.size()), m_data(net.tensorShapes.size(), nullptr) {
  using namespace dnnl;
  using tag = memory::format_tag;
  const memory::data_type f32 = memory::data_type::f32;
  m_data[0] = const_cast<float*>(input);
  // Starts at 1 because tensor 0 uses the caller's buffer. The outer vector keeps its size from
  // here on, so the stored data pointers stay valid.
  for (size_t t = 1; t < net.tensorShapes.size(); ++t) {
    m_buffers[t].resize(brel_net::elementCount(net, static_cast<int>(t)));
    m_data[t] = m_buffers[t].data();
  }
  // Activations as NHWC (4-D) or NC (2-D).
  auto descOf = [&](int t) {
    const std::vector<uint32_t>& s = net.tensorShapes[t];
    // oneDNN lists dimensions as N, C, H, W whatever the storage order: a 1x112x112x32 tensor
    // becomes {1, 32, 112, 112}, and the nhwc tag says that channels lie last in memory.
    if (s.size() == 4)
      return memory::desc({s[0], s[3], s[1], s[2]}, f32, tag::nhwc);
    return memory::desc({s[0], s[1]}, f32, tag::nc);
  };
  auto memOf = [&](int t) { return memory(descOf(t), m_engine, m_data[t]); };
  // Weights in the layout the primitive asks for, reordered once here.
  auto weightsOf = [&](const memory::desc& user, const memory::desc& wanted, const float* data) {
    memory userMem(user, m_engine, const_cast<float*>(data));
    // When the layouts already match, the memory keeps pointing into the Network's own weights;
    // otherwise a reordered copy is allocated by oneDNN.
    if (wanted == user) {
      m_weights.push_back(userMem);
    } else {
      memory reordered(wanted, m_engine);
      reorder(userMem, reordered).execute(m_stream, userMem, reordered);
      // The reorder must be finished before a primitive can read the copy.
      m_stream.wait();
      m_weights.push_back(reordered);
    }
    return m_weights.back();
  };
  try {
    for (const Layer& l : net.layers) {
      Step step{l.name, primitive(), {}};
      const memory::dim kh = l.kh, kw = l.kw, inC = l.inC, outC = l.outC, s = l.stride;
      primitive_attr attr;
      // Relu6 is attached to the primitive as a clip to 0..6 instead of running as a step of its
      // own: 7.5 becomes 6 and -1 becomes 0.
      if (l.relu6) {
        post_ops ops;
        ops.append_eltwise(1.0f, algorithm::eltwise_clip, 0.0f, 6.0f);
        attr.set_post_ops(ops);
      }
      switch (l.kind) {
        case LayerKind::Conv2d:
        case LayerKind::DepthwiseConv2d: {
          const bool dw = l.kind == LayerKind::DepthwiseConv2d;
          // Depthwise is a convolution of C groups of one channel: [g][1][1][kh][kw] stored
          // [kh][kw][g].
          const memory::dims dims = dw ? memory::dims{inC, 1, 1, kh, kw}
                                       : memory::dims{outC, inC, kh, kw};
          // For depthwise, the 3-D tag dhwio puts the first dimension, here the groups, last in
          // memory; that matches the stored [kh][kw][g] because the other two dimensions are 1.
          const memory::desc user(dims, f32, dw ? tag::dhwio : tag::ohwi);
          // The any tag leaves the weight layout to oneDNN; pd.weights_desc() reports the choice
          // and weightsOf converts to it. Activations stay in fixed layouts, so steps can share
          // buffers without reorders.
          const memory::desc any(dims, f32, tag::any), bias({outC}, f32, tag::x);
          convolution_forward::desc d(prop_kind::forward_inference, algorithm::convolution_direct,
                                      descOf(l.input), any, bias, descOf(l.output), {s, s},
                                      {l.padTop, l.padLeft}, {l.padBottom, l.padRight});
          convolution_forward::primitive_desc pd(d, attr, m_engine);
          step.prim = convolution_forward(pd);
          step.args = {{DNNL_ARG_SRC, memOf(l.input)},
                       {DNNL_ARG_WEIGHTS, weightsOf(user, pd.weights_desc(), l.weights.data())},
                       {DNNL_ARG_BIAS, memory(bias, m_engine, const_cast<float*>(l.bias.data()))},
                       {DNNL_ARG_DST, memOf(l.output)}};
          break;
        }
        case LayerKind::Add: {
          binary::desc d(algorithm::binary_add, descOf(l.input), descOf(l.input2),
                         descOf(l.output));
          step.prim = binary(binary::primitive_desc(d, attr, m_engine));
          step.args = {{DNNL_ARG_SRC_0, memOf(l.input)},
                       {DNNL_ARG_SRC_1, memOf(l.input2)},
                       {DNNL_ARG_DST, memOf(l.output)}};
          break;
        }
        case LayerKind::GlobalAvgPool: {
          pooling_forward::desc d(prop_kind::forward_inference,
                                  algorithm::pooling_avg_exclude_padding, descOf(l.input),
                                  descOf(l.output), {1, 1}, {kh, kw}, {0, 0}, {0, 0});
          step.prim = pooling_forward(pooling_forward::primitive_desc(d, attr, m_engine));
          step.args = {{DNNL_ARG_SRC, memOf(l.input)}, {DNNL_ARG_DST, memOf(l.output)}};
          break;
        }
        case LayerKind::FullyConnected: {
          // The input is described as 1 x inC whatever shape its tensor has, so a 1x1x1xC
          // activation can be read directly; this fixes the batch at 1.
          const memory::desc src({1, inC}, f32, tag::nc), dst({1, outC}, f32, tag::nc);
          const memory::desc user({outC, inC}, f32, tag::oi), any({outC, inC}, f32, tag::any);
          const memory::desc bias({outC}, f32, tag::x);
          inner_product_forward::desc d(prop_kind::forward_inference, src, any, bias, dst);
          inner_product_forward::primitive_desc pd(d, attr, m_engine);
          step.prim = inner_product_forward(pd);
          step.args = {{DNNL_ARG_SRC, memory(src, m_engine, m_data[l.input])},
                       {DNNL_ARG_WEIGHTS, weightsOf(user, pd.weights_desc(), l.weights.data())},
                       {DNNL_ARG_BIAS, memory(bias, m_engine, const_cast<float*>(l.bias.data()))},
                       {DNNL_ARG_DST, memory(dst, m_engine, m_data[l.output])}};
          break;
        }
        case LayerKind::Reshape:
          // Same bytes under another shape.
          m_buffers[l.output].clear();
          // Later layers pick up the redirected pointer when their memories are created, which is
          // why this must happen before they are visited.
          m_data[l.output] = m_data[l.input];
          // Leaves the switch and the loop body, so no Step is stored and layerTimes has no entry
          // for a reshape.
          continue;
        case LayerKind::Softmax: {
          softmax_forward::desc d(prop_kind::forward_inference, descOf(l.input),
                                  static_cast<int>(net.tensorShapes[l.input].size()) - 1);
          step.prim = softmax_forward(softmax_forward::primitive_desc(d, m_engine));
          step.args = {{DNNL_ARG_SRC, memOf(l.input)}, {DNNL_ARG_DST, memOf(l.output)}};
          break;
        }
      }
      m_steps.push_back(std::move(step));
    }
  } catch (const dnnl::error& e) {
    m_error = e.what();
    // Drops the steps built so far, so a partly built network is never executed.
    m_steps.clear();
  }
  // Read after the loop because a reshape may have pointed the output tensor at another buffer.
  m_output = m_data[net.output];
  m_outputSize = brel_net::elementCount(net, net.output);
}

void OnednnNetwork::run() {
  for (Step& s : m_steps) s.prim.execute(m_stream, s.args);
  m_stream.wait();
}

std::map<std::string, double> OnednnNetwork::layerTimes(int runs) {
  // Whole passes, each primitive timed where it runs in the network, so that what the layers
  // before it left in the caches is what ours find too.
  std::map<std::string, double> best;
  for (int r = 0; r < runs; ++r) {
    std::map<std::string, double> pass;
    for (Step& s : m_steps) {
      const auto t0 = std::chrono::steady_clock::now();
      s.prim.execute(m_stream, s.args);
      // Waiting inside the timed span makes it cover the work itself and not just its submission.
      m_stream.wait();
      pass[s.name] +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
              .count();
    }
    for (const auto& [name, ms] : pass) {
      auto it = best.emplace(name, ms).first;
      it->second = std::min(it->second, ms);
    }
  }
  return best;
}

}  // namespace brel_bench
