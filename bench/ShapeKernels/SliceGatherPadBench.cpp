// Pad, strided slice, gather, depth-to-space and channel shuffle (float32, one thread) through
// the kernel harness: prepared once, invoke timed. Each row prints our GB/s (bytes read plus
// written), a plain copy loop's over the same bytes, the peers' where they have the op
// (XNNPACK with a null thread pool, oneDNN with one OpenMP thread), and our ratio to each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Isolation.hpp"
#include "CopyLoop.hpp"
#include "TfLiteKernelHarness.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"

#if BREL_BENCH_XNNPACK
#include <xnnpack.h>
#endif
#if BREL_BENCH_DNNL
#include <omp.h>

#include <oneapi/dnnl/dnnl.hpp>
#endif

namespace {

using brel_test::TfLiteKernelHarness;
namespace custom = tflite::ops::custom;
namespace builtin = tflite::ops::builtin;

// Seconds per call: the best of five runs of at least 50 ms each.
double timeIt(const std::function<void()>& f) {
  using Clock = std::chrono::steady_clock;
  f();
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    int64_t calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      f();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.05);
    best = std::min(best, elapsed / calls);
  }
  return best;
}

size_t count(const std::vector<int>& dims) {
  size_t n = 1;
  for (int d : dims) n *= static_cast<size_t>(d);
  return n;
}

std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

struct Peer {
  const char* name;
  std::function<void()> run;  // empty: the peer lacks the op
};

// Times the prepared harness against the copy loop and the peers; bytes = read + written.
void row(const std::string& label, TfLiteKernelHarness& h, size_t readBytes, size_t writtenBytes,
         const std::vector<Peer>& peers) {
  h.init();
  if (h.prepare() != kTfLiteOk) {
    std::printf("%-44s prepare failed: %s\n", label.c_str(),
                h.reports().empty() ? "" : h.reports()[0].c_str());
    return;
  }
  const double ours = timeIt([&] { benchmark::DoNotOptimize(h.invoke()); });
  brel_bench::CopyLoop copy(writtenBytes);
  const double copyTime = timeIt([&] {
    copy.run();
    benchmark::DoNotOptimize(copy.result());
  });
  const double bytes = static_cast<double>(readBytes + writtenBytes);
  const double copyBytes = 2.0 * static_cast<double>(writtenBytes);
  std::printf("%-44s ours %7.2f GB/s | copy %7.2f GB/s (ratio %.2f)", label.c_str(),
              bytes / ours * 1e-9, copyBytes / copyTime * 1e-9,
              (bytes / ours) / (copyBytes / copyTime));
  for (const Peer& p : peers) {
    if (!p.run) continue;
    const double t = timeIt(p.run);
    std::printf(" | %s %7.2f GB/s (ratio %.2f)", p.name, bytes / t * 1e-9, t / ours);
  }
  std::printf("\n");
}

#if BREL_BENCH_XNNPACK
struct XnnOp {
  xnn_operator_t op = nullptr;
  ~XnnOp() {
    if (op) xnn_delete_operator(op);
  }
};
#endif

void padRows() {
  struct Case {
    std::vector<int> dims;
    int by;
    uint32_t scheme;
  };
  const Case cases[] = {{{1, 112, 112, 32}, 1, 0}, {{1, 56, 56, 128}, 1, 0},
                        {{1, 28, 28, 256}, 1, 0},  {{1, 224, 224, 3}, 3, 0},
                        {{1, 56, 56, 64}, 1, 2},   {{1, 56, 56, 64}, 1, 3}};
  for (const Case& c : cases) {
    TfLiteCustomPadParams params{c.scheme};
    TfLiteKernelHarness h(custom::Register_PAD());
    h.setBuiltinData(&params);
    const std::vector<float> input = ramp(count(c.dims));
    h.addInput(kTfLiteFloat32, c.dims, input);
    h.addInput(kTfLiteInt32, {4, 2}, std::vector<int32_t>{0, 0, c.by, c.by, c.by, c.by, 0, 0});
    std::vector<int> out = c.dims;
    out[1] += 2 * c.by;
    out[2] += 2 * c.by;
    const int outIndex = h.addOutput(kTfLiteFloat32, out);
    std::vector<Peer> peers;
#if BREL_BENCH_XNNPACK
    auto xnn = std::make_shared<XnnOp>();
    std::vector<float> xout(count(out));
    const float zero = 0.0f;
    if (c.scheme == 0 && xnn_create_constant_pad_nd_x32(&zero, 0, &xnn->op) == xnn_status_success) {
      const size_t shape[4] = {1, size_t(c.dims[1]), size_t(c.dims[2]), size_t(c.dims[3])};
      const size_t pre[4] = {0, size_t(c.by), size_t(c.by), 0};
      xnn_setup_constant_pad_nd_x32(xnn->op, 4, shape, pre, pre, input.data(), xout.data(),
                                    nullptr);
      peers.push_back({"XNNPACK", [xnn] { xnn_run_operator(xnn->op, nullptr); }});
    }
#endif
    (void)outIndex;
    const char* scheme = c.scheme == 0 ? "constant" : c.scheme == 2 ? "reflect" : "edge";
    row("Pad " + std::string(scheme) + " [1," + std::to_string(c.dims[1]) + "," +
            std::to_string(c.dims[2]) + "," + std::to_string(c.dims[3]) + "] by " +
            std::to_string(c.by),
        h, count(c.dims) * 4, count(out) * 4, peers);
  }
}

void sliceRows() {
  struct Case {
    const char* label;
    std::vector<int> dims;
    std::vector<int32_t> begin, end, strides;
    std::vector<int> out;
  };
  const Case cases[] = {
      {"StridedSlice [1,56,56,256] stride 2 in H, W", {1, 56, 56, 256}, {0, 0, 0, 0},
       {1, 56, 56, 256}, {1, 2, 2, 1}, {1, 28, 28, 256}},
      {"StridedSlice [1,38,38,512] to [1,36,36,512]", {1, 38, 38, 512}, {0, 1, 1, 0},
       {1, 37, 37, 512}, {1, 1, 1, 1}, {1, 36, 36, 512}},
      {"StridedSlice [8,128,768] to [8,64,768]", {8, 128, 768}, {0, 0, 0}, {8, 64, 768},
       {1, 1, 1}, {8, 64, 768}},
  };
  for (const Case& c : cases) {
    TfLiteCustomStridedSliceParams params{};
    TfLiteKernelHarness h(custom::Register_STRIDED_SLICE());
    h.setBuiltinData(&params);
    h.addInput(kTfLiteFloat32, c.dims, ramp(count(c.dims)));
    const int n = static_cast<int>(c.begin.size());
    h.addInput(kTfLiteInt32, {n}, c.begin);
    h.addInput(kTfLiteInt32, {n}, c.end);
    h.addInput(kTfLiteInt32, {n}, c.strides);
    h.addOutput(kTfLiteFloat32, c.out);
    row(c.label, h, count(c.out) * 4, count(c.out) * 4, {});
  }
}

void gatherRows() {
  struct Case {
    const char* label;
    std::vector<int> dims;
    int axis;
    int positions;
  };
  const Case cases[] = {{"Gather 128 rows of [30522,768]", {30522, 768}, 0, 128},
                        {"Gather 512 rows of [30522,768]", {30522, 768}, 0, 512},
                        {"Gather axis 1 of [64,1000,64] by 100", {64, 1000, 64}, 1, 100}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    TfLiteGatherParams params{c.axis};
    TfLiteKernelHarness h(builtin::Register_GATHER());
    h.setBuiltinData(&params);
    h.addInput(kTfLiteFloat32, c.dims, ramp(count(c.dims)));
    std::vector<int32_t> positions(c.positions);
    for (int32_t& p : positions) p = static_cast<int32_t>(random() % c.dims[c.axis]);
    h.addInput(kTfLiteInt32, {c.positions}, positions);
    std::vector<int> out = c.dims;
    out[c.axis] = c.positions;
    h.addOutput(kTfLiteFloat32, out);
    row(c.label, h, count(out) * 4, count(out) * 4, {});
  }
}

void depthToSpaceRows() {
  const std::vector<int> cases[] = {{1, 56, 56, 64}, {1, 14, 14, 1024}};
  for (const std::vector<int>& dims : cases) {
    TfLiteCustomDepthToSpaceParams params{2};
    TfLiteKernelHarness h(custom::Register_DEPTH_TO_SPACE());
    h.setBuiltinData(&params);
    const std::vector<float> input = ramp(count(dims));
    h.addInput(kTfLiteFloat32, dims, input);
    h.addOutput(kTfLiteFloat32, {1, dims[1] * 2, dims[2] * 2, dims[3] / 4});
    std::vector<Peer> peers;
#if BREL_BENCH_XNNPACK
    auto xnn = std::make_shared<XnnOp>();
    std::vector<float> xout(count(dims));
    const size_t c = dims[3] / 4;
    if (xnn_create_depth_to_space_nhwc_x32(c, dims[3], c, 2, 0, &xnn->op) == xnn_status_success) {
      xnn_setup_depth_to_space_nhwc_x32(xnn->op, 1, dims[1], dims[2], input.data(), xout.data(),
                                        nullptr);
      peers.push_back({"XNNPACK", [xnn] { xnn_run_operator(xnn->op, nullptr); }});
    }
#endif
    row("DepthToSpace [1," + std::to_string(dims[1]) + "," + std::to_string(dims[2]) + "," +
            std::to_string(dims[3]) + "] block 2",
        h, count(dims) * 4, count(dims) * 4, peers);
  }
}

void channelShuffleRows() {
  struct Case {
    std::vector<int> dims;
    int groups;
  };
  const Case cases[] = {{{1, 28, 28, 232}, 2}, {{1, 14, 14, 464}, 2}, {{1, 28, 28, 240}, 3}};
  for (const Case& c : cases) {
    TfLiteCustomChannelShuffleParams params{c.groups, 3};
    TfLiteKernelHarness h(custom::Register_CHANNEL_SHUFFLE());
    h.setBuiltinData(&params);
    const std::vector<float> input = ramp(count(c.dims));
    h.addInput(kTfLiteFloat32, c.dims, input);
    h.addOutput(kTfLiteFloat32, c.dims);
    std::vector<Peer> peers;
    const size_t pixels = count(c.dims) / c.dims[3];
#if BREL_BENCH_XNNPACK
    auto xnn = std::make_shared<XnnOp>();
    auto xout = std::make_shared<std::vector<float>>(count(c.dims));
    const size_t channels = c.dims[3];
    if (xnn_create_channel_shuffle_nc_x32(c.groups, channels / c.groups, channels, channels, 0,
                                          &xnn->op) == xnn_status_success) {
      xnn_setup_channel_shuffle_nc_x32(xnn->op, pixels, input.data(), xout->data(), nullptr);
      peers.push_back({"XNNPACK", [xnn, xout] { xnn_run_operator(xnn->op, nullptr); }});
    }
#endif
#if BREL_BENCH_DNNL
    auto engine = std::make_shared<dnnl::engine>(dnnl::engine::kind::cpu, 0);
    auto stream = std::make_shared<dnnl::stream>(*engine);
    const dnnl::memory::desc md({c.dims[0], c.dims[1], c.dims[2], c.dims[3]},
                                dnnl::memory::data_type::f32, dnnl::memory::format_tag::abcd);
    auto src = std::make_shared<dnnl::memory>(md, *engine, const_cast<float*>(input.data()));
    auto dst = std::make_shared<dnnl::memory>(md, *engine);
    const dnnl::shuffle_forward::desc desc(dnnl::prop_kind::forward_inference, md, 3, c.groups);
    auto shuffle = std::make_shared<dnnl::shuffle_forward>(
        dnnl::shuffle_forward::primitive_desc(desc, *engine));
    peers.push_back({"oneDNN", [=] {
                       shuffle->execute(*stream, {{DNNL_ARG_SRC, *src}, {DNNL_ARG_DST, *dst}});
                       stream->wait();
                     }});
#endif
    (void)pixels;
    row("ChannelShuffle [1," + std::to_string(c.dims[1]) + "," + std::to_string(c.dims[2]) + "," +
            std::to_string(c.dims[3]) + "] G " + std::to_string(c.groups),
        h, count(c.dims) * 4, count(c.dims) * 4, peers);
  }
}

}  // namespace

int main() {
#if BREL_BENCH_XNNPACK
  if (xnn_initialize(nullptr) != xnn_status_success) std::printf("XNNPACK unavailable\n");
#endif
#if BREL_BENCH_DNNL
  omp_set_num_threads(1);
#endif
  padRows();
  sliceRows();
  gatherRows();
  depthToSpaceRows();
  channelShuffleRows();
  brel_bench::printCallingThreadNote();
  return 0;
}
