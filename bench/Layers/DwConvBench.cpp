// "DepthWiseConv2d" and "TransposeConv2d" (one-node graphs, finalized once, executions timed)
// beside XNNPACK and oneDNN: the depthwise layers of MobileNetV1 and MobileNetV2 (3x3, padding
// 1, bias) and two decoder-style transposed layers; float32 NHWC, batch 1; one thread and all
// threads. Each row also reports GB/s moved (input, weights, bias and output once). Ends with
// our GFLOPS over the better peer's.
#include <omp.h>
#include <pthreadpool.h>
#include <xnnpack.h>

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

// Depthwise (transposed false): inC channels, multiplier 1, 3x3, padding 1. Transposed: k x k,
// stride 2, padding 1 on every side, output padding outPad.
struct Layer {
  const char* name;
  bool transposed;
  // A depthwise layer has to keep inC and outC equal: its filter and output sizes come from outC,
  // while the peers take their group count from inC.
  int inH, inW, inC, outC, k, stride, outPad;
  double goal1;
  int pad() const { return 1; }
  // The transposed size undoes a strided convolution: 14 rows with k 3, stride 2 and outPad 1 give
  // 2 * 13 + 3 - 2 + 1 = 28. The forward division rounds down, so 112 rows at stride 2 give 111 /
  // 2 + 1 = 56.
  int outH() const {
    return transposed ? stride * (inH - 1) + k - 2 * pad() + outPad
                      : (inH + 2 * pad() - k) / stride + 1;
  }
  int outW() const {
    return transposed ? stride * (inW - 1) + k - 2 * pad() + outPad
                      : (inW + 2 * pad() - k) / stride + 1;
  }
  // One k x k plane per channel for depthwise, 3 * 3 * 32 = 288 floats in the first layer, and one
  // per pair of input and output channels when transposed.
  size_t weightCount() const { return size_t(k) * k * (transposed ? size_t(inC) * outC : outC); }
  // Counts a multiply and an add for each use of a weight, without the bias and without allowing
  // for the borders. A transposed layer spreads each input position over k x k outputs, so input
  // positions are counted; a depthwise one counts output positions, 2 * 112 * 112 * 32 * 9 =
  // 7225344 for the first layer.
  double flops() const {
    return transposed ? 2.0 * inH * inW * inC * double(k) * k * outC
                      : 2.0 * outH() * outW() * outC * double(k) * k;
  }
  // Four bytes per float, outC being the bias length. The first layer moves 4 * (401408 + 288 + 32
  // + 401408) = 3212544 bytes, nearly all of it input and output.
  double bytes() const {
    return 4.0 * (double(inH) * inW * inC + weightCount() + outC + double(outH()) * outW() * outC);
  }
};

// Every layer is square, which BM_onednn relies on when it reuses the height's end padding for the
// width. layerGroups keeps a reference to this array, so it must outlive the groups.
const Layer kLayers[] = {
    {"mobilenetv1 dw 112x112x32", false, 112, 112, 32, 32, 3, 1, 0, 1.0},
    {"mobilenetv1 dw/2 112x112x64", false, 112, 112, 64, 64, 3, 2, 0, 1.0},
    {"mobilenetv1 dw 56x56x128", false, 56, 56, 128, 128, 3, 1, 0, 1.0},
    {"mobilenetv1 dw/2 56x56x128", false, 56, 56, 128, 128, 3, 2, 0, 1.0},
    {"mobilenetv1 dw 28x28x256", false, 28, 28, 256, 256, 3, 1, 0, 1.0},
    {"mobilenetv1 dw 14x14x512", false, 14, 14, 512, 512, 3, 1, 0, 1.0},
    {"mobilenetv1 dw 7x7x1024", false, 7, 7, 1024, 1024, 3, 1, 0, 1.0},
    {"mobilenetv2 dw/2 112x112x96", false, 112, 112, 96, 96, 3, 2, 0, 1.0},
    {"mobilenetv2 dw 56x56x144", false, 56, 56, 144, 144, 3, 1, 0, 1.0},
    {"mobilenetv2 dw 28x28x192", false, 28, 28, 192, 192, 3, 1, 0, 1.0},
    {"mobilenetv2 dw 14x14x576", false, 14, 14, 576, 576, 3, 1, 0, 1.0},
    {"mobilenetv2 dw 7x7x960", false, 7, 7, 960, 960, 3, 1, 0, 1.0},
    {"transposed 3x3/2 14x14x256>28x28x128", true, 14, 14, 256, 128, 3, 2, 1, 0.7},
    {"transposed 4x4/2 7x7x512>14x14x256", true, 7, 7, 512, 256, 4, 2, 0, 0.7},
};

struct Data {
  std::vector<float> input, weights, bias, output;
  explicit Data(const Layer& l)
      : input(size_t(l.inH) * l.inW * l.inC), weights(l.weightCount()), bias(size_t(l.outC)),
        output(size_t(l.outH()) * l.outW() * l.outC) {
    // The fixed seed gives every library the same floats in the same order. The peers' operators
    // keep pointers into these vectors, so a Data has to outlive them.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (auto* v : {&input, &weights, &bias})
      for (float& x : *v) x = d(rng);
  }
};

std::string key(const Layer& l, int threads) {
  return std::string(l.name) + (threads == 1 ? " /1" : " /all");
}

template <typename T>
StaticTensor staticOf(uint32_t type, std::vector<uint32_t> dims, const std::vector<T>& v) {
  StaticTensor t{type, std::move(dims), std::vector<uint8_t>(v.size() * sizeof(T))};
  std::memcpy(t.bytes.data(), v.data(), t.bytes.size());
  return t;
}

// Both amounts are per call: an iteration-invariant rate is multiplied by the iteration count and
// divided by the time. 7225344 operations at 0.1 ms a call show as about 72 GFLOPS.
void setRates(benchmark::State& state, const Layer& l) {
  brel_bench::setGflops(state, l.flops());
  state.counters["GB/s"] =
      benchmark::Counter(l.bytes() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The graph is built and finalized ahead of the loop, so the rates cover execute alone. The thread
// count comes first so that building and execution both run under it.
void BM_ours(benchmark::State& state, Layer l, int threads) {
  brel_bench::useThreads(threads);
  Data d(l);
  const uint32_t k = uint32_t(l.k), p = uint32_t(l.pad()), s = uint32_t(l.stride);
  std::vector<NodeParam> params(2);
  params[0].name = "stride";
  params[0].tensor = staticOf<uint32_t>(VYN_DATATYPE_UINT_32, {2}, {s, s});
  params[1].name = "pad_amount";
  params[1].tensor = staticOf<uint32_t>(VYN_DATATYPE_UINT_32, {2, 2}, {p, p, p, p});
  std::vector<uint32_t> filterDims = {k, k, 1, uint32_t(l.outC)};
  if (l.transposed) {
    NodeParam& outPad = params.emplace_back();
    outPad.name = "output_padding";
    outPad.tensor = staticOf<uint32_t>(VYN_DATATYPE_UINT_32, {2},
                                       {uint32_t(l.outPad), uint32_t(l.outPad)});
    filterDims = {k, k, uint32_t(l.inC), uint32_t(l.outC)};
  }
  brel_bench::OneNodeGraph g(
      l.transposed ? "TransposeConv2d" : "DepthWiseConv2d",
      {1, uint32_t(l.inH), uint32_t(l.inW), uint32_t(l.inC)},
      {staticOf(VYN_DATATYPE_FLOAT_32, filterDims, d.weights),
       staticOf(VYN_DATATYPE_FLOAT_32, {uint32_t(l.outC)}, d.bias)},
      std::move(params), {1, uint32_t(l.outH()), uint32_t(l.outW()), uint32_t(l.outC)});
  if (!g.ok()) {
    state.SkipWithError("graph not finalized");
    return;
  }
  for (auto _ : state) {
    if (g.execute(d.input.data(), d.input.size(), d.output.data(), d.output.size()) !=
        VYN_SUCCESS) {
      // A range-for over the state does not end by itself after SkipWithError, hence the break.
      state.SkipWithError("execute failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  setRates(state, l);
  brel_bench::useThreads(brel_bench::allThreads());
}

void BM_xnnpack(benchmark::State& state, Layer l, int threads) {
  Data d(l);
  if (xnn_initialize(nullptr) != xnn_status_success) {
    state.SkipWithError("xnn_initialize");
    return;
  }
  // With a null pool XNNPACK runs on the calling thread, so one-thread rows need no pool.
  pthreadpool_t pool = threads == 1 ? nullptr : pthreadpool_create(size_t(threads));
  xnn_operator_t op = nullptr;
  const uint32_t p = uint32_t(l.pad()), k = uint32_t(l.k), s = uint32_t(l.stride);
  const float lo = -std::numeric_limits<float>::infinity();
  const float hi = std::numeric_limits<float>::infinity();
  bool ready = false;
  // Creation packs the weights and setup binds sizes and buffers, both before timing; the && skips
  // setup when there is no operator to bind. The transposed kernel reads the same random floats in
  // another axis order than ours, which changes the output values but not the amount of work.
  if (l.transposed) {
    // Kernel [outC, kH, kW, inC].
    ready = xnn_create_deconvolution2d_nhwc_f32(p, p, p, p, k, k, s, s, 1, 1, 1, l.inC, l.outC,
                                                l.inC, l.outC, d.weights.data(), d.bias.data(),
                                                lo, hi, 0, &op) == xnn_status_success &&
            xnn_setup_deconvolution2d_nhwc_f32(op, 1, l.inH, l.inW, l.outPad, l.outPad,
                                               d.input.data(), d.output.data(),
                                               pool) == xnn_status_success;
  } else {
    // Kernel [1, kH, kW, C].
    ready = xnn_create_convolution2d_nhwc_f32(p, p, p, p, k, k, s, s, 1, 1, l.inC, 1, 1, l.inC,
                                              l.outC, d.weights.data(), d.bias.data(), lo, hi,
                                              XNN_FLAG_DEPTHWISE_CONVOLUTION,
                                              &op) == xnn_status_success &&
            xnn_setup_convolution2d_nhwc_f32(op, 1, l.inH, l.inW, d.input.data(),
                                             d.output.data(), pool) == xnn_status_success;
  }
  if (!ready) {
    state.SkipWithError("XNNPACK setup");
  } else {
    for (auto _ : state) {
      xnn_run_operator(op, pool);
      benchmark::ClobberMemory();
    }
    setRates(state, l);
  }
  // op is still null if creation failed. The pool goes last because op was set up with it.
  if (op) xnn_delete_operator(op);
  if (pool) pthreadpool_destroy(pool);
}

void BM_onednn(benchmark::State& state, Layer l, int threads) {
  // Set before the primitive descriptor is created, since oneDNN plans how to split the work from
  // OpenMP's thread count.
  omp_set_num_threads(threads);
  Data d(l);
  using namespace dnnl;
  using tag = memory::format_tag;
  using dt = memory::data_type;
  engine eng(engine::kind::cpu, 0);
  stream strm(eng);
  const memory::dim p = l.pad();
  // Dimensions are given as N, C, H, W whatever the layout; the nhwc tag describes the real memory
  // order.
  memory::desc src({1, l.inC, l.inH, l.inW}, dt::f32, tag::nhwc);
  memory::desc dst({1, l.outC, l.outH(), l.outW()}, dt::f32, tag::nhwc);
  memory::desc bias({l.outC}, dt::f32, tag::x);
  memory srcMem(src, eng, d.input.data()), dstMem(dst, eng, d.output.data()),
      biasMem(bias, eng, d.bias.data());
  primitive prim;
  memory weightsMem;
  // Wraps the weights in their plain layout and, if the primitive wants another, reorders them
  // into a buffer oneDNN allocates. The wait finishes the reorder before userMem goes out of
  // scope.
  auto prepareWeights = [&](const memory::desc& user, const memory::desc& wanted) {
    memory userMem(user, eng, d.weights.data());
    weightsMem = userMem;
    if (wanted != user) {
      weightsMem = memory(wanted, eng);
      reorder(userMem, weightsMem).execute(strm, userMem, weightsMem);
      strm.wait();
    }
  };
  if (l.transposed) {
    const memory::dims wdims = {l.outC, l.inC, l.k, l.k};
    // End padding that makes oneDNN arrive at outH(): 2 * 13 + 3 - 1 - 28 = 0 for the 3x3 layer,
    // where outPad takes one off, and 2 * 6 + 4 - 1 - 14 = 1 for the 4x4 one.
    const memory::dim padR = memory::dim(l.stride) * (l.inH - 1) + l.k - p - l.outH();
    // The any tag leaves the weight layout to oneDNN. Dilation 0 means a dense kernel here, where
    // XNNPACK writes 1.
    deconvolution_forward::desc desc(prop_kind::forward_inference,
                                     algorithm::deconvolution_direct, src,
                                     memory::desc(wdims, dt::f32, tag::any), bias, dst,
                                     {l.stride, l.stride}, {0, 0}, {p, p}, {padR, padR});
    deconvolution_forward::primitive_desc pd(desc, eng);
    prepareWeights(memory::desc(wdims, dt::f32, tag::hwio), pd.weights_desc());
    prim = deconvolution_forward(pd);
  } else {
    const memory::dims wdims = {l.inC, 1, 1, l.k, l.k};  // groups, M, 1, kH, kW
    convolution_forward::desc desc(prop_kind::forward_inference, algorithm::convolution_direct,
                                   src, memory::desc(wdims, dt::f32, tag::any), bias, dst,
                                   {l.stride, l.stride}, {0, 0}, {p, p}, {p, p});
    convolution_forward::primitive_desc pd(desc, eng);
    // The grouped weights have five axes, so the 3-D tag dhwio is borrowed: on groups, M, 1, kH,
    // kW it gives the memory order 1, kH, kW, M, groups, the same bytes our graph receives.
    prepareWeights(memory::desc(wdims, dt::f32, tag::dhwio), pd.weights_desc());
    prim = convolution_forward(pd);
  }
  for (auto _ : state) {
    prim.execute(strm, {{DNNL_ARG_SRC, srcMem},
                        {DNNL_ARG_WEIGHTS, weightsMem},
                        {DNNL_ARG_BIAS, biasMem},
                        {DNNL_ARG_DST, dstMem}});
    // execute may return before the work is done; the wait keeps all of it inside the timing.
    strm.wait();
    benchmark::ClobberMemory();
  }
  setRates(state, l);
  omp_set_num_threads(brel_bench::allThreads());
}

}  // namespace

int main(int argc, char** argv) {
  const int all = brel_bench::allThreads();
  // With all threads the work stays on the executing thread: those rows are reported, with no
  // goal over the peers.
  std::vector<brel_bench::RatioRow> rows;
  for (int threads : {1, all})
    for (const Layer& l : kLayers) rows.push_back({key(l, threads), threads == 1 ? l.goal1 : 0.0});
  // The library names must match the ones passed to runWithRatios, which tells ours from the peers
  // by them.
  const std::vector<brel_bench::Group> groups = brel_bench::layerGroups<Layer>(
      {{"ours", BM_ours}, {"XNNPACK", BM_xnnpack}, {"oneDNN", BM_onednn}}, kLayers, key);
  return brel_bench::runWithRatios(argc, argv, groups, "ours", {"XNNPACK", "oneDNN"}, rows);
}
