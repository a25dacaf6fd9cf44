// Image kernels, single thread, peers in the same run:
//   1. the reference bilinear resize against XNNPACK's resize (no thread pool) and OpenCV's
//      cv::resize INTER_LINEAR (half-pixel, one thread), per mode and shape;
//   2. RoiAlign at Mask R-CNN sizes against a plain copy loop;
//   3. NV21 and ARGB to RGB on 1080p frames against the same copy loop.
// Ends with the ratios: peer time over ours for 1, our byte rate over the copy's for 2 and 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef BREL_BENCH_XNNPACK
#include <xnnpack.h>
#endif
#ifdef BREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "Isolation.hpp"
#include "cpu_custom_op.h"
#include "roi_ops_util.h"
#include "tensorflow/lite/kernels/internal/reference/resize.h"

namespace {

namespace custom = tflite::ops::custom;

// CPU time by full benchmark name, filled by Recorder during the run and read by printRatios
// afterwards. A second run under the same name replaces the first.
std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}
// Bytes per second under the same names; a benchmark that sets no byte count, such as the resizes,
// has no entry here.
std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

// A fixed seed yields the same values on every call, so each resize library reads an identical
// image for a given shape.
std::vector<float> randomValues(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 255.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

// ---- 1. Resize ----

struct Shape {
  int inH, inW, c, outH, outW;
};
// Benchmarks pick a shape by its index here, and that index becomes part of their name. Adding or
// reordering shapes therefore also affects the loop bound in resizeArgs and OpenCV's own argument
// list.
const Shape kShapes[] = {{1080, 1920, 3, 224, 224},
                         {1080, 1920, 3, 512, 512},
                         {270, 480, 3, 1080, 1920},
                         {64, 64, 256, 128, 128}};
// Modes: 0 neither flag (legacy), 1 align corners, 2 half-pixel centres.
tflite::ResizeBilinearParams paramsOf(int mode) { return {mode == 1, mode == 2}; }

void ours_resize(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  const std::vector<float> in = randomValues(size_t(s.inH) * s.inW * s.c, 1);
  std::vector<float> out(size_t(s.outH) * s.outW * s.c);
  // Output size in the order the kernel takes it, height first; its own shape, [2], is passed
  // beside it.
  const int32_t size[2] = {s.outH, s.outW};
  const tflite::RuntimeShape inShape({1, s.inH, s.inW, s.c}), outShape({1, s.outH, s.outW, s.c});
  for (auto _ : state) {
    tflite::reference_ops::ResizeBilinear(paramsOf(state.range(1)), inShape, in.data(),
                                          tflite::RuntimeShape({2}), size, outShape, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

#ifdef BREL_BENCH_XNNPACK
void xnnpack_resize(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  const int mode = static_cast<int>(state.range(1));
  const std::vector<float> in = randomValues(size_t(s.inH) * s.inW * s.c, 1);
  std::vector<float> out(size_t(s.outH) * s.outW * s.c), ours(out.size());
  // XNNPACK has no flag for half-pixel centres: they are its default, so mode 2 passes 0.
  const uint32_t flags = mode == 0   ? XNN_FLAG_TENSORFLOW_LEGACY_MODE
                         : mode == 1 ? XNN_FLAG_ALIGN_CORNERS
                                     : 0;
  xnn_operator_t op = nullptr;
  // The chain stops at the first failure, so setup never sees an operator that wasn't created. The
  // null thread pool keeps the work on the calling thread.
  if (xnn_initialize(nullptr) != xnn_status_success ||
      xnn_create_resize_bilinear2d_nhwc_f32(s.c, s.c, s.c, flags, &op) != xnn_status_success ||
      xnn_setup_resize_bilinear2d_nhwc_f32(op, 1, s.inH, s.inW, s.outH, s.outW, in.data(),
                                           out.data(), nullptr) != xnn_status_success) {
    state.SkipWithError("XNNPACK setup failed");
    return;
  }
  // Outputs agree first.
  xnn_run_operator(op, nullptr);
  // Runs our kernel once on the same input, outside the timed loop, only to compare results.
  const int32_t size[2] = {s.outH, s.outW};
  tflite::reference_ops::ResizeBilinear(
      paramsOf(mode), tflite::RuntimeShape({1, s.inH, s.inW, s.c}), in.data(),
      tflite::RuntimeShape({2}), size, tflite::RuntimeShape({1, s.outH, s.outW, s.c}), ours.data());
  double worst = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // The difference is relative for values above 1 and absolute below, which keeps near-zero
    // pixels from blowing it up: 200 against 200.02 counts as 0.0001, 0.5 against 0.51 as 0.01.
    worst = std::max(
        worst, std::fabs(double(out[i]) - ours[i]) / std::max(1.0, std::fabs(double(ours[i]))));
  }
  // The disagreement is reported beside the timing and doesn't stop the run.
  state.counters["maxRelDiff"] = worst;
  for (auto _ : state) {
    xnn_run_operator(op, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  xnn_delete_operator(op);
}
#endif

#ifdef BREL_BENCH_OPENCV
void opencv_resize(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  std::vector<float> in = randomValues(size_t(s.inH) * s.inW * s.c, 1);
  // The matrix wraps the vector's memory without copying it, so the vector must outlive it. The
  // type is fixed at three channels, which rules out the 256-channel shape.
  cv::Mat src(s.inH, s.inW, CV_32FC3, in.data()), dst;
  for (auto _ : state) {
    // The destination is allocated on the first call and reused afterwards, since its size and
    // type stay the same.
    cv::resize(src, dst, cv::Size(s.outW, s.outH), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
}
#endif

void resizeArgs(benchmark::internal::Benchmark* b) {
  // Registers 4 shapes by 3 modes, 12 runs for each library; shape 1 with mode 2 is named with the
  // suffix "/1/2".
  for (int shape = 0; shape < 4; ++shape)
    for (int mode = 0; mode < 3; ++mode) b->Args({shape, mode});
}
BENCHMARK(ours_resize)->Apply(resizeArgs)->Unit(benchmark::kMillisecond);
#ifdef BREL_BENCH_XNNPACK
BENCHMARK(xnnpack_resize)->Apply(resizeArgs)->Unit(benchmark::kMillisecond);
#endif
#ifdef BREL_BENCH_OPENCV
// Only half-pixel mode and the three-channel shapes 0 to 2. The argument order must match
// resizeArgs, because printRatios pairs peers by that suffix.
BENCHMARK(opencv_resize)->Args({0, 2})->Args({1, 2})->Args({2, 2})->Unit(benchmark::kMillisecond);
#endif

// ---- Tensors for the kernels, outside any graph ----

struct Tensors {
  // Owns the dimension arrays but not the data, which stays with the caller's vectors and must
  // live as long as the tensors are used.
  std::vector<TfLiteTensor> t;
  ~Tensors() {
    for (TfLiteTensor& x : t) TfLiteIntArrayFree(x.dims);
  }
  // The returned pointer points into the vector, so a later add that makes it grow would leave it
  // dangling. Callers reserve room for all their tensors first.
  TfLiteTensor* add(TfLiteType type, std::vector<int> dims, void* data, size_t bytes) {
    TfLiteTensor x{};
    x.type = type;
    x.dims = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
    for (size_t i = 0; i < dims.size(); ++i) x.dims->data[i] = dims[i];
    x.data.raw = static_cast<char*>(data);
    x.bytes = bytes;
    // Marks the data as memory the runtime doesn't own, so nothing here is expected to allocate or
    // release it.
    x.allocation_type = kTfLiteMmapRo;
    t.push_back(x);
    return &t.back();
  }
};

// Gives kernels a callable error hook that discards the message; the benchmarks report failures
// through the returned status instead.
void report(TfLiteContext*, const char*, ...) {}

// A copy loop over n bytes; rate: bytes read + written per second.
void copyLoop(benchmark::State& state, size_t bytes, const char* name) {
  std::vector<char> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  // Each pass reads and writes the buffer once, hence twice its size: a 100-byte copy counts as
  // 200.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * bytes));
  (void)name;
}

// ---- 2. RoiAlign ----

void roiAlign(benchmark::State& state) {
  const int rois = static_cast<int>(state.range(0)), side = static_cast<int>(state.range(1));
  const int H = 200, W = 272, C = 256;
  std::vector<float> map = randomValues(size_t(H) * W * C, 2);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> extent(16.0f, 400.0f), pos(0.0f, 1.0f);
  std::vector<float> boxes;
  for (int r = 0; r < rois; ++r) {
    const float w = extent(rng), h = extent(rng);
    // The image is taken as four times the map, 1088 by 800. Sides are below or at 400, so the
    // offsets can't be negative and each box stays inside the image up to rounding.
    const float x1 = pos(rng) * (W * 4 - w), y1 = pos(rng) * (H * 4 - h);
    boxes.insert(boxes.end(), {x1, y1, x1 + w, y1 + h});
  }
  // One batch index per box, all 0, as the map holds a single image.
  std::vector<int32_t> batches(rois, 0);
  std::vector<float> out(size_t(rois) * side * side * C);
  Tensors t;
  // Must cover all four adds below, or the earlier pointers would be invalidated.
  t.t.reserve(4);
  TfLiteTensor* input = t.add(kTfLiteFloat32, {1, H, W, C}, map.data(), map.size() * 4);
  TfLiteTensor* roi = t.add(kTfLiteFloat32, {rois, 4}, boxes.data(), boxes.size() * 4);
  TfLiteTensor* split = t.add(kTfLiteInt32, {rois}, batches.data(), batches.size() * 4);
  TfLiteTensor* output = t.add(kTfLiteFloat32, {rois, side, side, C}, out.data(), out.size() * 4);
  TfLiteContext context{};
  context.ReportError = report;
  for (auto _ : state) {
    // The closing 4.0f arguments match the factor of four between the map and the coordinates the
    // boxes were drawn in.
    if (custom::roiAlignFloat32(input, roi, split, output, 2, 2, &context, 4.0f, 4.0f) !=
        kTfLiteOk) {
      state.SkipWithError("RoiAlign failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 4));
}
BENCHMARK(roiAlign)->Args({1000, 7})->Args({100, 14})->Unit(benchmark::kMillisecond);
// Copies a block as large as the feature map, 55,705,600 bytes, whatever the number of boxes; both
// roiAlign cases are compared with this one run.
void copy_roiAlign(benchmark::State& state) { copyLoop(state, 200u * 272 * 256 * 4, "map"); }
BENCHMARK(copy_roiAlign)->Unit(benchmark::kMillisecond);

// ---- 3. Colour conversion ----

void colour(benchmark::State& state, TfLiteRegistration* reg, void* params, TfLiteTensor* in,
            TfLiteTensor* out, size_t bytes) {
  TfLiteContext context{};
  context.ReportError = report;
  // Copies the tensor structs, while their data and dimension pointers still refer to the
  // caller's. This function therefore frees only the two index arrays it creates.
  std::vector<TfLiteTensor> table = {*in, *out};
  context.tensors = table.data();
  context.tensors_size = 2;
  TfLiteIntArray* inputs = TfLiteIntArrayCreate(1);
  TfLiteIntArray* outputs = TfLiteIntArrayCreate(1);
  // The node names its tensors by position in the table: 0 is the input, 1 the output.
  inputs->data[0] = 0;
  outputs->data[0] = 1;
  TfLiteNode node{};
  node.inputs = inputs;
  node.outputs = outputs;
  node.builtin_data = params;
  for (auto _ : state) {
    // Only invoke is called, with no prepare step before it, so the caller must have given the
    // output its final shape and buffer.
    if (reg->invoke(&context, &node) != kTfLiteOk) {
      state.SkipWithError("conversion failed");
      // Leaves the loop instead of returning, so the index arrays are still freed below.
      break;
    }
    benchmark::DoNotOptimize(table[1].data.raw);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  TfLiteIntArrayFree(inputs);
  TfLiteIntArrayFree(outputs);
}

void nv21(benchmark::State& state) {
  const int h = 1080, w = 1920, d = h * w;
  std::vector<float> frame = randomValues(size_t(d) + d / 2, 4), rgb(size_t(d) * 3);
  Tensors t;
  t.t.reserve(2);
  // A full-size plane plus half as much again, stored as floats: 2,073,600 + 1,036,800 = 3,110,400
  // values for a 1080p frame.
  TfLiteTensor* in = t.add(kTfLiteFloat32, {1, d + d / 2}, frame.data(), frame.size() * 4);
  TfLiteTensor* out = t.add(kTfLiteFloat32, {1, h, w, 3}, rgb.data(), rgb.size() * 4);
  TfLiteCustomNv21ToRgbParams p{0, h, w};
  // The byte count covers what is read and what is written, the same way copyLoop counts:
  // (3,110,400 + 6,220,800) * 4 = 37,324,800 per frame.
  colour(state, custom::Register_NV21_TO_RGB(), &p, in, out, (frame.size() + rgb.size()) * 4);
}
void argb(benchmark::State& state) {
  const int h = 1080, w = 1920;
  std::vector<float> frame = randomValues(size_t(h) * w * 4, 5), rgb(size_t(h) * w * 3);
  Tensors t;
  t.t.reserve(2);
  TfLiteTensor* in = t.add(kTfLiteFloat32, {1, h, w, 4}, frame.data(), frame.size() * 4);
  TfLiteTensor* out = t.add(kTfLiteFloat32, {1, h, w, 3}, rgb.data(), rgb.size() * 4);
  TfLiteCustomArgbToRgbParams p{0, false};
  // Four channels in and three out, so (8,294,400 + 6,220,800) * 4 = 58,060,800 bytes per frame.
  colour(state, custom::Register_ARGB_TO_RGB(), &p, in, out, (frame.size() + rgb.size()) * 4);
}
BENCHMARK(nv21)->Unit(benchmark::kMillisecond);
BENCHMARK(argb)->Unit(benchmark::kMillisecond);
// The copied block has the size of the input frame, 12,441,600 bytes here and 33,177,600 for ARGB.
// The ratio compares rates, so it needn't match the conversion's total.
void copy_nv21(benchmark::State& state) { copyLoop(state, 1080u * 1920 * 3 / 2 * 4, "nv21"); }
void copy_argb(benchmark::State& state) { copyLoop(state, 1080u * 1920 * 4 * 4, "argb"); }
BENCHMARK(copy_nv21)->Unit(benchmark::kMillisecond);
BENCHMARK(copy_argb)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time and byte rate by name.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The time is in the benchmark's own unit. All resizes are registered in milliseconds, so
      // their quotients need no conversion.
      times()[r.benchmark_name()] = r.GetAdjustedCPUTime();
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates()[r.benchmark_name()] = it->second;
    }
    // Passes the runs on, so the usual console table still appears.
    ConsoleReporter::ReportRuns(runs);
  }
};

void printRatios() {
  std::printf("\n1. resize: peer time / our time (above 1: we are faster)\n");
  for (const auto& [name, ours] : times()) {
    if (name.rfind("ours_resize", 0) != 0 || ours <= 0) continue;
    // What remains is the argument suffix, such as "/0/2", which appended to a peer's name finds
    // the run with the same shape and mode.
    const std::string args = name.substr(std::string("ours_resize").size());
    for (const char* peer : {"xnnpack_resize", "opencv_resize"}) {
      // A peer that wasn't built in, was filtered out or doesn't cover this case simply gets no
      // line. With 10 ms for ours and 25 ms for the peer, the line shows 2.50x.
      auto it = times().find(peer + args);
      if (it != times().end())
        std::printf("  %-16s%-8s %.2fx\n", peer, args.c_str(), it->second / ours);
    }
  }
  std::printf("\n2, 3. our bytes per second / the copy loop's (read + written)\n");
  auto ratio = [](const std::string& ours, const std::string& copy, double goal) {
    // Looks both up without inserting; if either run is absent, no ratio is printed.
    auto a = rates().find(ours), b = rates().find(copy);
    if (a != rates().end() && b != rates().end() && b->second > 0) {
      std::printf("  %-22s %.2f (goal %.2f)\n", ours.c_str(), a->second / b->second, goal);
    }
  };
  ratio("roiAlign/1000/7", "copy_roiAlign", 1.0 / 3);
  ratio("roiAlign/100/14", "copy_roiAlign", 1.0 / 3);
  ratio("nv21", "copy_nv21", 0.7);
  ratio("argb", "copy_argb", 0.7);
}

}  // namespace

int main(int argc, char** argv) {
  brel_bench::restartWithOneThreadBlas(argv);
#ifdef BREL_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  // Passing the recorder is what fills the two maps, so this has to come before printRatios.
  benchmark::RunSpecifiedBenchmarks(&recorder);
  printRatios();
  brel_bench::printCallingThreadNote();
  benchmark::Shutdown();
  return 0;
}
