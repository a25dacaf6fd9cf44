// Reductions, concatenation and transpose through the kernel bench (prepared once, invoke
// timed, one thread) against oneDNN (one OpenMP thread) and XNNPACK (no thread pool), next to
// a plain copy loop over the same bytes. bytes_per_second counts the bytes read (reductions)
// or read and written (concatenation, transpose).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthreadpool.h>
#include <xnnpack.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Isolation.hpp"
#include "CopyLoop.hpp"
#include "TfLiteKernelHarness.hpp"
#include "dnnl.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"

namespace {

using Dims = std::vector<int>;

int64_t countOf(const Dims& dims) {
  int64_t n = 1;
  for (int d : dims) n *= d;
  return n;
}

std::vector<float> values(int64_t n) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[i] = std::sin(0.001f * static_cast<float>(i));
  return v;
}

void oneOpenMpThread() {
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

dnnl::memory::dims dnnlDims(const Dims& d) { return dnnl::memory::dims(d.begin(), d.end()); }

// Row-major strides of the dimensions.
dnnl::memory::dims denseStrides(const Dims& d) {
  dnnl::memory::dims s(d.size());
  int64_t stride = 1;
  for (size_t i = d.size(); i-- > 0;) {
    s[i] = stride;
    stride *= d[i];
  }
  return s;
}

dnnl::memory::desc dense(const Dims& d) {
  return dnnl::memory::desc(dnnlDims(d), dnnl::memory::data_type::f32, denseStrides(d));
}

void timeCopy(benchmark::State& state, int64_t count, int64_t bytes) {
  std::vector<float> in = values(count), out(static_cast<size_t>(count));
  for (auto _ : state) {
    brel_bench::copyLoop(in.data(), out.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The harness set up by build, prepared once, invoke timed.
using Build = std::function<void(brel_test::TfLiteKernelHarness&)>;

void timeKernel(benchmark::State& state, const Build& build, int64_t bytes) {
  brel_test::TfLiteKernelHarness h;
  build(h);
  h.init();
  if (h.prepare() != kTfLiteOk) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    if (h.invoke() != kTfLiteOk) {
      state.SkipWithError("invoke failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// One oneDNN engine for every memory and primitive.
const dnnl::engine& cpuEngine() {
  static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

// Runs a oneDNN set-up, turning its refusal into a skipped row.
template <typename Body>
void guarded(benchmark::State& state, Body body) {
  try {
    body();
  } catch (const dnnl::error& e) {
    state.SkipWithError(e.what());
  }
}

void timeDnnl(benchmark::State& state, dnnl::primitive primitive,
              std::unordered_map<int, dnnl::memory> args, int64_t bytes) {
  const dnnl::engine& engine = cpuEngine();
  dnnl::stream stream(engine);
  for (auto _ : state) {
    primitive.execute(stream, args);
    stream.wait();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

struct Reduction {
  const char* kernel;
  TfLiteRegistration* (*registration)();
  dnnl::algorithm algorithm;
  Dims dims;
  std::vector<int32_t> axes;
};

void registerReduction(const Reduction& r) {
  const std::string name = std::string(r.kernel) + "/" + [&] {
    std::string s;
    for (int d : r.dims) s += (s.empty() ? "" : "x") + std::to_string(d);
    return s;
  }();
  Dims outDims = r.dims;
  for (int32_t a : r.axes) outDims[a] = 1;
  const int64_t bytes = countOf(r.dims) * 4;
  benchmark::RegisterBenchmark((name + "/ours").c_str(), [r, outDims, bytes](benchmark::State& s) {
    auto params = std::make_shared<TfLiteReducerParams>(TfLiteReducerParams{true});
    timeKernel(
        s,
        [&](brel_test::TfLiteKernelHarness& h) {
          h.setRegistration(r.registration());
          h.addInput(kTfLiteFloat32, r.dims, values(countOf(r.dims)));
          h.addInput(kTfLiteInt32, {static_cast<int>(r.axes.size())}, r.axes);
          h.setBuiltinData(params.get());
          h.addOutput(kTfLiteFloat32, outDims);
        },
        bytes);
  });
  benchmark::RegisterBenchmark((name + "/onednn").c_str(), [=](benchmark::State& s) {
    guarded(s, [&] {
    const dnnl::engine& engine = cpuEngine();
    dnnl::memory src(dense(r.dims), engine), dst(dense(outDims), engine);
    std::vector<float> v = values(countOf(r.dims));
    std::memcpy(src.get_data_handle(), v.data(), v.size() * 4);
    dnnl::reduction::primitive_desc pd(
        dnnl::reduction::desc(r.algorithm, dense(r.dims), dense(outDims), 0.f, 0.f), engine);
    timeDnnl(s, dnnl::reduction(pd), {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}}, bytes);
    });
  });
  if (r.axes == std::vector<int32_t>{1, 2} && r.algorithm == dnnl::algorithm::reduction_mean) {
    benchmark::RegisterBenchmark((name + "/xnnpack").c_str(), [r, bytes](benchmark::State& s) {
      const size_t channels = static_cast<size_t>(r.dims[3]);
      const size_t width = static_cast<size_t>(r.dims[1]) * r.dims[2];
      std::vector<float> in = values(countOf(r.dims)), out(channels);
      xnn_operator_t op = nullptr;
      if (xnn_create_global_average_pooling_nwc_f32(channels, channels, channels, -INFINITY,
                                                    INFINITY, 0, &op) != xnn_status_success ||
          xnn_setup_global_average_pooling_nwc_f32(op, 1, width, in.data(), out.data(),
                                                   nullptr) != xnn_status_success) {
        s.SkipWithError("xnnpack setup failed");
        return;
      }
      for (auto _ : s) {
        xnn_run_operator(op, nullptr);
        benchmark::ClobberMemory();
      }
      xnn_delete_operator(op);
      s.SetBytesProcessed(s.iterations() * bytes);
    });
  }
  benchmark::RegisterBenchmark((name + "/copy").c_str(), [r, bytes](benchmark::State& s) {
    timeCopy(s, countOf(r.dims), bytes);
  });
}

void registerConcat(int count, const Dims& piece, int axis) {
  std::string name = "CONCATENATION/" + std::to_string(count) + "x";
  for (size_t i = 0; i < piece.size(); ++i) name += (i ? "x" : "") + std::to_string(piece[i]);
  Dims out = piece;
  out[axis] *= count;
  const int64_t bytes = 2 * countOf(out) * 4;
  benchmark::RegisterBenchmark((name + "/ours").c_str(), [=](benchmark::State& s) {
    auto params = std::make_shared<TfLiteConcatenationParams>(
        TfLiteConcatenationParams{axis, kTfLiteActNone});
    timeKernel(
        s,
        [&](brel_test::TfLiteKernelHarness& h) {
          h.setRegistration(tflite::ops::builtin::Register_CONCATENATION());
          for (int i = 0; i < count; ++i) h.addInput(kTfLiteFloat32, piece, values(countOf(piece)));
          h.setBuiltinData(params.get());
          h.addOutput(kTfLiteFloat32, out);
        },
        bytes);
  });
  benchmark::RegisterBenchmark((name + "/onednn").c_str(), [=](benchmark::State& s) {
    guarded(s, [&] {
    const dnnl::engine& engine = cpuEngine();
    std::vector<dnnl::memory::desc> mds(count, dense(piece));
    dnnl::concat::primitive_desc pd(dense(out), axis, mds, engine);
    std::unordered_map<int, dnnl::memory> args;
    for (int i = 0; i < count; ++i) args[DNNL_ARG_MULTIPLE_SRC + i] = dnnl::memory(mds[i], engine);
    args[DNNL_ARG_DST] = dnnl::memory(pd.dst_desc(), engine);
    timeDnnl(s, dnnl::concat(pd), args, bytes);
    });
  });
  benchmark::RegisterBenchmark((name + "/copy").c_str(),
                               [=](benchmark::State& s) { timeCopy(s, countOf(out), bytes); });
}

void registerTranspose(const Dims& dims, const std::vector<int32_t>& perm) {
  std::string name = "TRANSPOSE/";
  for (size_t i = 0; i < dims.size(); ++i) name += (i ? "x" : "") + std::to_string(dims[i]);
  name += "/perm";
  for (int32_t p : perm) name += std::to_string(p);
  Dims out(dims.size());
  for (size_t i = 0; i < perm.size(); ++i) out[i] = dims[perm[i]];
  const int64_t bytes = 2 * countOf(dims) * 4;
  benchmark::RegisterBenchmark((name + "/ours").c_str(), [=](benchmark::State& s) {
    timeKernel(
        s,
        [&](brel_test::TfLiteKernelHarness& h) {
          h.setRegistration(tflite::ops::custom::Register_TRANSPOSE());
          h.addInput(kTfLiteFloat32, dims, values(countOf(dims)));
          h.addInput(kTfLiteInt32, {static_cast<int>(perm.size())}, perm);
          h.addOutput(kTfLiteFloat32, out);
        },
        bytes);
  });
  benchmark::RegisterBenchmark((name + "/onednn").c_str(), [=](benchmark::State& s) {
    guarded(s, [&] {
    const dnnl::engine& engine = cpuEngine();
    // The source seen in output order: output axis i walks input axis perm[i].
    const dnnl::memory::dims inStrides = denseStrides(dims);
    dnnl::memory::dims strides(perm.size());
    for (size_t i = 0; i < perm.size(); ++i) strides[i] = inStrides[perm[i]];
    dnnl::memory src(dnnl::memory::desc(dnnlDims(out), dnnl::memory::data_type::f32, strides),
                     engine);
    dnnl::memory dst(dense(out), engine);
    timeDnnl(s, dnnl::reorder(src, dst), {{DNNL_ARG_FROM, src}, {DNNL_ARG_TO, dst}}, bytes);
    });
  });
  benchmark::RegisterBenchmark((name + "/copy").c_str(),
                               [=](benchmark::State& s) { timeCopy(s, countOf(dims), bytes); });
}

}  // namespace

int main(int argc, char** argv) {
  oneOpenMpThread();
  xnn_initialize(nullptr);
  namespace b = tflite::ops::builtin;
  using A = dnnl::algorithm;
  for (const Dims& d : {Dims{1, 7, 7, 1024}, Dims{1, 7, 7, 2048}, Dims{1, 56, 56, 256}}) {
    registerReduction({"MEAN", b::Register_MEAN, A::reduction_mean, d, {1, 2}});
  }
  for (const Dims& d : {Dims{1, 128, 768}, Dims{1, 128, 3072}}) {
    registerReduction({"SUM", b::Register_SUM, A::reduction_sum, d, {2}});
    registerReduction({"MEAN", b::Register_MEAN, A::reduction_mean, d, {2}});
  }
  registerReduction(
      {"REDUCE_MAX", b::Register_REDUCE_MAX, A::reduction_max, {1, 12, 128, 128}, {3}});
  registerConcat(4, {1, 56, 56, 64}, 3);
  registerConcat(2, {1, 28, 28, 256}, 3);
  registerConcat(2, {1, 12, 128, 64}, 2);
  registerTranspose({1, 56, 56, 64}, {0, 3, 1, 2});
  registerTranspose({1, 64, 56, 56}, {0, 2, 3, 1});
  registerTranspose({1, 128, 12, 64}, {0, 2, 1, 3});
  registerTranspose({768, 3072}, {1, 0});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  brel_bench::printCallingThreadNote();
  benchmark::Shutdown();
  return 0;
}
