// "Conv2d" (a one-node graph, finalized once, executions timed) beside XNNPACK and oneDNN on
// the convolution layers of ResNet-50, MobileNetV1 and MobileNetV2; float32 NHWC, batch 1,
// bias; one thread and all threads. Ends with our GFLOPS over the better peer's.
#include <omp.h>
#include <pthreadpool.h>
#include <xnnpack.h>

#include <cmath>
#include <cstring>
#include <dnnl.hpp>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LayerBench.hpp"

namespace {

using brel_bench::NodeParam;
using brel_bench::StaticTensor;

// One square convolution: input size, channels, kernel side and stride, with the ratio goals for
// one thread and for all threads. Output size and operation count are derived, so a new row needs
// only these fields.
struct Layer {
  const char* name;
  int inH, inW, inC, outC, k, stride;
  double goal1, goalAll;
  // Half the kernel, rounded down: 0 for 1x1, 1 for 3x3 and 3 for 7x7, applied on all four sides.
  int pad() const { return k / 2; }
  // Integer division drops a last partial step: 224 with a 7x7 kernel and stride 2 gives (224 + 6
  // - 7) / 2 + 1 = 111 + 1 = 112.
  int outH() const { return (inH + 2 * pad() - k) / stride + 1; }
  int outW() const { return (inW + 2 * pad() - k) / stride + 1; }
  // Counts a multiply and an add per weight use and leaves out the bias. Starting with 2.0 keeps
  // the product in double; conv1 comes to 236,027,904.
  double flops() const { return 2.0 * outH() * outW() * outC * k * k * inC; }
};

// The 1 x 1 layers build the patch matrix all the same and add the bias in a pass of its own.
const Layer kLayers[] = {
    {"resnet50 conv1 7x7/2 224x224x3>64", 224, 224, 3, 64, 7, 2, 0.9, 0.8},
    {"resnet50 1x1 56x56x64>256", 56, 56, 64, 256, 1, 1, 0.75, 0.75},
    {"resnet50 3x3 56x56x64>64", 56, 56, 64, 64, 3, 1, 0.9, 0.8},
    {"resnet50 3x3/2 56x56x128>128", 56, 56, 128, 128, 3, 2, 0.9, 0.8},
    {"resnet50 1x1 14x14x1024>256", 14, 14, 1024, 256, 1, 1, 0.75, 0.75},
    {"resnet50 3x3 7x7x512>512", 7, 7, 512, 512, 3, 1, 0.9, 0.8},
    {"mobilenetv1 3x3/2 224x224x3>32", 224, 224, 3, 32, 3, 2, 0.9, 0.8},
    {"mobilenetv1 1x1 112x112x32>64", 112, 112, 32, 64, 1, 1, 0.75, 0.75},
    {"mobilenetv1 1x1 14x14x512>512", 14, 14, 512, 512, 1, 1, 0.75, 0.75},
    {"mobilenetv2 1x1 56x56x24>144", 56, 56, 24, 144, 1, 1, 0.75, 0.75},
    {"mobilenetv2 1x1 7x7x320>1280", 7, 7, 320, 1280, 1, 1, 0.75, 0.75},
};

// Input, weights and bias from a fixed seed, so each library works on the same numbers for a
// layer. The members are sized in the constructor and the output starts at zero.
struct Data {
  std::vector<float> input, weights, bias, output;  // weights [k, k, inC, outC]
  explicit Data(const Layer& l)
      : input(size_t(l.inH) * l.inW * l.inC), weights(size_t(l.k) * l.k * l.inC * l.outC),
        bias(size_t(l.outC)), output(size_t(l.outH()) * l.outW() * l.outC) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (auto* v : {&input, &weights, &bias})
      for (float& x : *v) x = d(rng);
  }
};

// Names a layer together with its thread setting, as in "mobilenetv1 1x1 14x14x512>512 /1". The
// ratio rows and the benchmark groups both rely on it.
std::string key(const Layer& l, int threads) {
  return std::string(l.name) + (threads == 1 ? " /1" : " /all");
}

template <typename T>
StaticTensor staticOf(uint32_t type, std::vector<uint32_t> dims, const std::vector<T>& v) {
  // Sizes the byte buffer from the vector alone, so the dimensions passed in must multiply to the
  // same element count.
  StaticTensor t{type, std::move(dims), std::vector<uint8_t>(v.size() * sizeof(T))};
  std::memcpy(t.bytes.data(), v.data(), t.bytes.size());
  return t;
}

void BM_ours(benchmark::State& state, Layer l, int threads) {
  brel_bench::useThreads(threads);
  Data d(l);
  const uint32_t k = uint32_t(l.k), p = uint32_t(l.pad()), s = uint32_t(l.stride);
  std::vector<NodeParam> params(2);
  params[0].name = "stride";
  params[0].tensor = staticOf<uint32_t>(VYN_DATATYPE_UINT_32, {2}, {s, s});
  params[1].name = "pad_amount";
  // The four values form a 2 by 2 tensor; as all are equal, their order doesn't matter here.
  params[1].tensor = staticOf<uint32_t>(VYN_DATATYPE_UINT_32, {2, 2}, {p, p, p, p});
  // Graph building and finalizing happen here, outside the timed loop, as does each peer's setup
  // below.
  brel_bench::OneNodeGraph g(
      "Conv2d", {1, uint32_t(l.inH), uint32_t(l.inW), uint32_t(l.inC)},
      {staticOf(VYN_DATATYPE_FLOAT_32, {k, k, uint32_t(l.inC), uint32_t(l.outC)}, d.weights),
       staticOf(VYN_DATATYPE_FLOAT_32, {uint32_t(l.outC)}, d.bias)},
      std::move(params), {1, uint32_t(l.outH()), uint32_t(l.outW()), uint32_t(l.outC)});
  if (!g.ok()) {
    state.SkipWithError("graph not finalized");
    return;
  }
  for (auto _ : state) {
    if (g.execute(d.input.data(), d.input.size(), d.output.data(), d.output.size()) !=
        VYN_SUCCESS) {
      state.SkipWithError("execute failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  brel_bench::setGflops(state, l.flops());
  brel_bench::useThreads(brel_bench::allThreads());
}

void BM_xnnpack(benchmark::State& state, Layer l, int threads) {
  Data d(l);
  if (xnn_initialize(nullptr) != xnn_status_success) {
    state.SkipWithError("xnn_initialize");
    return;
  }
  // Kernel [outC, kH, kW, inC].
  std::vector<float> kernel(d.weights.size());
  // Number of weights that feed one output channel, and so the distance between two channels in
  // the new layout.
  const size_t K = size_t(l.k) * l.k * l.inC;
  // Moves the output channel from the innermost place to the outermost. For 3x3 64>64, K is 576,
  // and the weight with r = 5, oc = 2 goes from index 322 to 1157.
  for (size_t r = 0; r < K; ++r)
    for (int oc = 0; oc < l.outC; ++oc) kernel[oc * K + r] = d.weights[r * l.outC + oc];
  // With a null pool XNNPACK runs on the calling thread, so one thread needs no pool.
  pthreadpool_t pool = threads == 1 ? nullptr : pthreadpool_create(size_t(threads));
  xnn_operator_t op = nullptr;
  const uint32_t p = uint32_t(l.pad());
  // The infinite bounds switch off output clamping, leaving a plain convolution. Dilation is given
  // as 1 here, where oneDNN below takes 0 for the same thing.
  if (xnn_create_convolution2d_nhwc_f32(p, p, p, p, l.k, l.k, l.stride, l.stride, 1, 1, 1,
                                        l.inC, l.outC, l.inC, l.outC, kernel.data(),
                                        d.bias.data(), -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::infinity(), 0,
                                        &op) != xnn_status_success ||
      xnn_setup_convolution2d_nhwc_f32(op, 1, l.inH, l.inW, d.input.data(), d.output.data(),
                                       pool) != xnn_status_success) {
    state.SkipWithError("XNNPACK setup");
  } else {
    for (auto _ : state) {
      xnn_run_operator(op, pool);
      benchmark::ClobberMemory();
    }
    brel_bench::setGflops(state, l.flops());
  }
  // Reached after success and failure alike; a failed setup can still leave an operator to delete.
  if (op) xnn_delete_operator(op);
  if (pool) pthreadpool_destroy(pool);
}

void BM_onednn(benchmark::State& state, Layer l, int threads) {
  omp_set_num_threads(threads);
  Data d(l);
  using namespace dnnl;
  using tag = memory::format_tag;
  using dt = memory::data_type;
  engine eng(engine::kind::cpu, 0);
  stream strm(eng);
  const memory::dim p = l.pad();
  // oneDNN lists dimensions as batch, channels, height, width whatever the memory order; the nhwc
  // tag says how the buffer is really laid out.
  memory::desc src({1, l.inC, l.inH, l.inW}, dt::f32, tag::nhwc);
  memory::desc dst({1, l.outC, l.outH(), l.outW()}, dt::f32, tag::nhwc);
  memory::desc userWeights({l.outC, l.inC, l.k, l.k}, dt::f32, tag::hwio);
  // Leaves the weight layout open, so the primitive can pick the one its kernel prefers.
  memory::desc anyWeights({l.outC, l.inC, l.k, l.k}, dt::f32, tag::any);
  memory::desc bias({l.outC}, dt::f32, tag::x);
  convolution_forward::desc desc(prop_kind::forward_inference, algorithm::convolution_direct,
                                 src, anyWeights, bias, dst, {l.stride, l.stride}, {0, 0},
                                 {p, p}, {p, p});
  convolution_forward::primitive_desc pd(desc, eng);
  memory srcMem(src, eng, d.input.data()), dstMem(dst, eng, d.output.data()),
      biasMem(bias, eng, d.bias.data()), userMem(userWeights, eng, d.weights.data());
  // Starts as a handle to the user's weights, which are used directly if the chosen layout is the
  // same.
  memory weightsMem = userMem;
  if (pd.weights_desc() != userWeights) {
    weightsMem = memory(pd.weights_desc(), eng);
    // Done once before timing, so the loop measures the convolution without the layout change.
    reorder(userMem, weightsMem).execute(strm, userMem, weightsMem);
    strm.wait();
  }
  convolution_forward conv(pd);
  for (auto _ : state) {
    conv.execute(strm, {{DNNL_ARG_SRC, srcMem},
                        {DNNL_ARG_WEIGHTS, weightsMem},
                        {DNNL_ARG_BIAS, biasMem},
                        {DNNL_ARG_DST, dstMem}});
    // Execution may be asynchronous, so each iteration waits for the result before it ends.
    strm.wait();
    benchmark::ClobberMemory();
  }
  brel_bench::setGflops(state, l.flops());
  omp_set_num_threads(brel_bench::allThreads());
}

}  // namespace

int main(int argc, char** argv) {
  const int all = brel_bench::allThreads();
  std::vector<brel_bench::RatioRow> rows;
  for (int threads : {1, all})
    for (const Layer& l : kLayers) rows.push_back({key(l, threads), threads == 1 ? l.goal1 : l.goalAll});
  // The same key function goes to the groups and builds the rows above, so goals and measurements
  // meet under one name.
  const std::vector<brel_bench::Group> groups = brel_bench::layerGroups<Layer>(
      {{"ours", BM_ours}, {"XNNPACK", BM_xnnpack}, {"oneDNN", BM_onednn}}, kLayers, key);
  return brel_bench::runWithRatios(argc, argv, groups, "ours", {"XNNPACK", "oneDNN"}, rows);
}
