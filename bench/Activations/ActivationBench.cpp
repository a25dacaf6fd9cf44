// Our activation and softmax kernels, run as a node runs them (the kernel adapter over graph
// tensors), against XNNPACK and oneDNN on the same shapes, and a plain copy loop over the same
// bytes as the memory limit. Peers run on one thread, as our element loops do; the kernels that
// split large arrays over worker threads are also compared with the peers on all threads.
// Ends with a table: GB/s (bytes read and written) and ours over the best peer.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <pthreadpool.h>
#include <unistd.h>
#include <xnnpack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CPU/src/CpuOps/TfliteAdapter.hpp"
#include "Isolation.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"

namespace {

using vyn::cpu::CpuTensor;
using vyn::cpu::TfliteAdapter;

enum class Op { Relu, ReluMinMax, Relu6, Prelu, Sigmoid, Tanh, HardSwish, Elu, Gelu, Softmax, LogSoftmax };

struct Case {
  Op op;
  const char* name;
  std::vector<int64_t> dims;
  int axis;  // softmax only
  int64_t elements() const {
    int64_t n = 1;
    for (int64_t d : dims) n *= d;
    return n;
  }
  // Bytes read and written per run.
  double bytes() const { return 2.0 * 4.0 * static_cast<double>(elements()); }
  bool splits() const {
    return (op == Op::Relu || op == Op::ReluMinMax || op == Op::Gelu) && elements() > 524288;
  }
  std::string label() const {
    std::string s = std::string(name) + "/";
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
    if (op == Op::Softmax && axis != static_cast<int>(dims.size()) - 1) {
      s += "/axis" + std::to_string(axis);
    }
    return s;
  }
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const std::vector<std::vector<int64_t>> mobile = {
      {1, 112, 112, 96}, {1, 56, 56, 144}, {1, 14, 14, 576}};
  const std::pair<Op, const char*> elementwise[] = {
      {Op::Relu, "Relu"},       {Op::ReluMinMax, "ReluMinMax"}, {Op::Relu6, "Relu6"},
      {Op::Prelu, "Prelu"},     {Op::Sigmoid, "Sigmoid"},       {Op::Tanh, "Tanh"},
      {Op::HardSwish, "HardSwish"}, {Op::Elu, "Elu"}};
  for (const auto& [op, name] : elementwise) {
    for (const auto& d : mobile) all.push_back({op, name, d, 0});
  }
  for (const auto& d : std::vector<std::vector<int64_t>>{{1, 128, 3072}, {1, 384, 3072}}) {
    all.push_back({Op::Gelu, "Gelu", d, 0});
  }
  const std::vector<std::vector<int64_t>> rows = {
      {1, 1000}, {1, 12, 128, 128}, {1, 12, 384, 384}, {1, 1917, 91}};
  for (const auto& d : rows) all.push_back({Op::Softmax, "Softmax", d, static_cast<int>(d.size()) - 1});
  all.push_back({Op::Softmax, "Softmax", {1, 21, 19, 19}, 1});
  for (const auto& d : rows) {
    all.push_back({Op::LogSoftmax, "LogSoftmax", d, static_cast<int>(d.size()) - 1});
  }
  return all;
}

std::vector<float> inputValues(const Case& c) {
  std::vector<float> v(static_cast<size_t>(c.elements()));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-8.0f, 8.0f);
  for (float& x : v) x = d(rng);
  return v;
}

int64_t channels(const Case& c) { return c.dims.back(); }

// --- ours -------------------------------------------------------------------------------------

std::shared_ptr<CpuTensor> makeTensor(const std::vector<int64_t>& dims) {
  std::vector<uint32_t> extents(dims.begin(), dims.end());
  Vyn_TensorDesc_t desc{};
  desc.type = VYN_TENSOR_TYPE_NATIVE;
  desc.dataType = VYN_DATATYPE_FLOAT_32;
  desc.memType = VYN_TENSORMEMTYPE_RAW;
  desc.rank = static_cast<uint32_t>(extents.size());
  desc.maxDimensions = extents.data();
  desc.currentDimensions = extents.data();
  auto t = std::make_shared<CpuTensor>();
  return t->init(&desc, 0) == VYN_SUCCESS ? t : nullptr;
}

struct Ours {
  TfliteAdapter adapter;
  std::shared_ptr<CpuTensor> in, slopes, out;
  TfLiteCustomSoftmaxParams softmax{};
  TfLiteCustomReluMinMaxParams bounds{-1.0f, 1.0f};
  TfLiteCustomEluParams elu{1.0f};
  bool ready = false;

  explicit Ours(const Case& c) {
    in = makeTensor(c.dims);
    out = makeTensor(c.dims);
    if (!in || !out) return;
    const std::vector<float> v = inputValues(c);
    in->copyDataFrom(v.data(), v.size() * sizeof(float));
    TfLiteRegistration* r = nullptr;
    switch (c.op) {
      case Op::Relu: r = tflite::ops::custom::Register_RELU(); break;
      case Op::ReluMinMax: r = tflite::ops::custom::Register_RELU_MIN_MAX(); break;
      case Op::Relu6: r = tflite::ops::builtin::Register_RELU6(); break;
      case Op::Prelu: r = tflite::ops::builtin::Register_PRELU(); break;
      case Op::Sigmoid: r = tflite::ops::builtin::Register_LOGISTIC(); break;
      case Op::Tanh: r = tflite::ops::builtin::Register_TANH(); break;
      case Op::HardSwish: r = tflite::ops::builtin::Register_HARD_SWISH(); break;
      case Op::Elu: r = tflite::ops::custom::Register_ELU(); break;
      case Op::Gelu: r = tflite::ops::custom::Register_GELU(); break;
      case Op::Softmax: r = tflite::ops::custom::Register_SOFTMAX(); break;
      case Op::LogSoftmax: r = tflite::ops::builtin::Register_LOG_SOFTMAX(); break;
    }
    adapter.setRegistration(r);
    if (adapter.addInputTensor(in) != 0) return;
    if (c.op == Op::Prelu) {
      slopes = makeTensor({channels(c)});
      std::vector<float> s(static_cast<size_t>(channels(c)), 0.25f);
      slopes->copyDataFrom(s.data(), s.size() * sizeof(float));
      if (adapter.addInputTensor(slopes) != 0) return;
    }
    if (adapter.addOutputTensor(out) != 0) return;
    softmax = {c.axis, 1.0f};
    if (c.op == Op::Softmax) adapter.setBuiltinData(&softmax);
    if (c.op == Op::ReluMinMax) adapter.setBuiltinData(&bounds);
    if (c.op == Op::Elu) adapter.setBuiltinData(&elu);
    adapter.initKernel();
    ready = adapter.prepareKernel() == kTfLiteOk;
  }
  bool run() { return adapter.invokeKernel() == kTfLiteOk; }
};

// --- XNNPACK ----------------------------------------------------------------------------------

struct Xnn {
  xnn_operator_t op = nullptr;
  pthreadpool_t pool = nullptr;
  std::vector<float> in, out, slopes;
  bool ready = false;

  Xnn(const Case& c, size_t threads) : in(inputValues(c)), out(in.size()) {
    static const bool initialized = xnn_initialize(nullptr) == xnn_status_success;
    if (!initialized) return;
    if (threads > 1) pool = pthreadpool_create(threads);
    const size_t ch = static_cast<size_t>(channels(c));
    const size_t batch = static_cast<size_t>(c.elements()) / ch;
    const float inf = std::numeric_limits<float>::infinity();
    xnn_status s = xnn_status_unsupported_parameter;
    switch (c.op) {
      case Op::Relu: s = xnn_create_clamp_nc_f32(ch, ch, ch, 0.0f, inf, 0, &op); break;
      case Op::ReluMinMax: s = xnn_create_clamp_nc_f32(ch, ch, ch, -1.0f, 1.0f, 0, &op); break;
      case Op::Relu6: s = xnn_create_clamp_nc_f32(ch, ch, ch, 0.0f, 6.0f, 0, &op); break;
      case Op::Prelu:
        slopes.assign(ch, 0.25f);
        s = xnn_create_prelu_nc_f32(ch, ch, ch, slopes.data(), 0, &op);
        break;
      case Op::Sigmoid: s = xnn_create_sigmoid_nc_f32(ch, ch, ch, 0, &op); break;
      case Op::HardSwish: s = xnn_create_hardswish_nc_f32(ch, ch, ch, 0, &op); break;
      case Op::Elu: s = xnn_create_elu_nc_f32(ch, ch, ch, 1.0f, 0, &op); break;
      case Op::Softmax:
        if (c.axis == static_cast<int>(c.dims.size()) - 1) {
          s = xnn_create_softmax_nc_f32(ch, ch, ch, 0, &op);
        }
        break;
      default: break;
    }
    if (s != xnn_status_success) return;
    switch (c.op) {
      case Op::Relu:
      case Op::ReluMinMax:
      case Op::Relu6: s = xnn_setup_clamp_nc_f32(op, batch, in.data(), out.data(), pool); break;
      case Op::Prelu: s = xnn_setup_prelu_nc_f32(op, batch, in.data(), out.data(), pool); break;
      case Op::Sigmoid: s = xnn_setup_sigmoid_nc_f32(op, batch, in.data(), out.data(), pool); break;
      case Op::HardSwish:
        s = xnn_setup_hardswish_nc_f32(op, batch, in.data(), out.data(), pool);
        break;
      case Op::Elu: s = xnn_setup_elu_nc_f32(op, batch, in.data(), out.data(), pool); break;
      case Op::Softmax: s = xnn_setup_softmax_nc_f32(op, batch, in.data(), out.data(), pool); break;
      default: break;
    }
    ready = s == xnn_status_success;
  }
  ~Xnn() {
    if (op) xnn_delete_operator(op);
    if (pool) pthreadpool_destroy(pool);
  }
  bool run() { return xnn_run_operator(op, pool) == xnn_status_success; }
};

// --- oneDNN -----------------------------------------------------------------------------------

struct Dnnl {
  dnnl::engine engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream{engine};
  std::vector<float> in, out;
  dnnl::primitive prim;
  dnnl::memory src, dst;
  bool ready = false;

  Dnnl(const Case& c, int threads) : in(inputValues(c)), out(in.size()) {
    omp_set_num_threads(threads);
    dnnl::memory::dims dims(c.dims.begin(), c.dims.end());
    dnnl::memory::dims strides(dims.size(), 1);
    for (int i = static_cast<int>(dims.size()) - 2; i >= 0; --i) strides[i] = strides[i + 1] * dims[i + 1];
    const dnnl::memory::desc md(dims, dnnl::memory::data_type::f32, strides);
    src = dnnl::memory(md, engine, in.data());
    dst = dnnl::memory(md, engine, out.data());
    const auto fwd = dnnl::prop_kind::forward_inference;
    using A = dnnl::algorithm;
    auto eltwise = [&](A a, float alpha, float beta) {
      dnnl::eltwise_forward::desc d(fwd, a, md, alpha, beta);
      prim = dnnl::eltwise_forward(dnnl::eltwise_forward::primitive_desc(d, engine));
      ready = true;
    };
    try {
      switch (c.op) {
        case Op::Relu: eltwise(A::eltwise_relu, 0.0f, 0.0f); break;
        case Op::ReluMinMax: eltwise(A::eltwise_clip, -1.0f, 1.0f); break;
        case Op::Relu6: eltwise(A::eltwise_clip, 0.0f, 6.0f); break;
        case Op::Sigmoid: eltwise(A::eltwise_logistic, 0.0f, 0.0f); break;
        case Op::Tanh: eltwise(A::eltwise_tanh, 0.0f, 0.0f); break;
        case Op::Elu: eltwise(A::eltwise_elu, 1.0f, 0.0f); break;
        case Op::Gelu: eltwise(A::eltwise_gelu_erf, 0.0f, 0.0f); break;
        case Op::HardSwish: eltwise(A::eltwise_hardswish, 0.0f, 0.0f); break;
        case Op::Softmax: {
          dnnl::softmax_forward::desc d(fwd, md, c.axis);
          prim = dnnl::softmax_forward(dnnl::softmax_forward::primitive_desc(d, engine));
          ready = true;
          break;
        }
        case Op::LogSoftmax: {
          dnnl::logsoftmax_forward::desc d(fwd, md, c.axis);
          prim = dnnl::logsoftmax_forward(dnnl::logsoftmax_forward::primitive_desc(d, engine));
          ready = true;
          break;
        }
        default: break;
      }
    } catch (const dnnl::error&) {
      ready = false;
    }
  }
  bool run() {
    prim.execute(stream, {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}});
    stream.wait();
    return true;
  }
};

// --- the memory limit -------------------------------------------------------------------------

struct Copy {
  std::vector<float> in, out;
  bool ready = true;
  explicit Copy(const Case& c) : in(inputValues(c)), out(in.size()) {}
  bool run() {
    const float* __restrict s = in.data();
    float* __restrict d = out.data();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    benchmark::DoNotOptimize(d);
    return true;
  }
};

template <typename Runner, typename... Args>
void BM_run(benchmark::State& state, Case c, Args... args) {
  Runner r(c, args...);
  if (!r.ready) {
    state.SkipWithError("not available");
    return;
  }
  for (auto _ : state) {
    if (!r.run()) {
      state.SkipWithError("run failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.counters["GB/s"] = benchmark::Counter(c.bytes() * 1e-9,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Each benchmark's best GB/s from the children's results.
class RateTable {
 public:
  void add(const std::vector<brel_bench::Result>& results) {
    for (const brel_bench::Result& r : results) {
      auto it = r.counters.find("GB/s");
      if (it == r.counters.end()) continue;
      std::string name = r.name;
      const std::string suffix = "/real_time";
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
      }
      double& best = m_rate[name];
      best = std::max(best, it->second);
    }
  }
  void printTable(const std::vector<Case>& all, int threads) const {
    std::printf("\nGB/s (bytes read + written); peers on 1 thread, and on %d where ours splits\n%s\n",
                threads, brel_bench::kIsolationNote);
    std::printf("%-34s %8s %8s %8s %8s %9s %9s\n", "case", "ours", "XNNPACK", "oneDNN", "copy",
                "ours/peer", "ours/copy");
    for (const Case& c : all) {
      const std::string key = c.label();
      const double ours = value("ours/" + key);
      double xnn = value("XNNPACK/" + key + "/1"), dnnl = value("oneDNN/" + key + "/1");
      if (c.splits()) {
        xnn = std::max(xnn, value("XNNPACK/" + key + "/all"));
        dnnl = std::max(dnnl, value("oneDNN/" + key + "/all"));
      }
      const double copy = value("copy/" + key);
      const double peer = std::max(xnn, dnnl);
      std::printf("%-34s %8.2f %8.2f %8.2f %8.2f %9.2f %9.2f\n", key.c_str(), ours, xnn, dnnl,
                  copy, peer > 0 ? ours / peer : 0.0, copy > 0 ? ours / copy : 0.0);
    }
  }

 private:
  double value(const std::string& name) const {
    auto it = m_rate.find(name);
    return it == m_rate.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_rate;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> all = cases();
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // One group per library and thread count; the peers' all-thread runs only where ours splits.
  auto group = [&](const std::string& name, auto registerCase) {
    return brel_bench::Group{name, [&all, registerCase] {
                               for (const Case& c : all) registerCase(c, c.label());
                             }};
  };
  const std::vector<brel_bench::Group> groups = {
      group("ours",
            [](const Case& c, const std::string& key) {
              benchmark::RegisterBenchmark(("ours/" + key).c_str(), BM_run<Ours>, c)
                  ->UseRealTime();
            }),
      group("XNNPACK /1",
            [](const Case& c, const std::string& key) {
              benchmark::RegisterBenchmark(("XNNPACK/" + key + "/1").c_str(), BM_run<Xnn, size_t>,
                                           c, size_t{1})
                  ->UseRealTime();
            }),
      group("oneDNN /1",
            [](const Case& c, const std::string& key) {
              benchmark::RegisterBenchmark(("oneDNN/" + key + "/1").c_str(), BM_run<Dnnl, int>, c,
                                           1)
                  ->UseRealTime();
            }),
      group("XNNPACK /all",
            [threads](const Case& c, const std::string& key) {
              if (c.splits())
                benchmark::RegisterBenchmark(("XNNPACK/" + key + "/all").c_str(),
                                             BM_run<Xnn, size_t>, c, static_cast<size_t>(threads))
                    ->UseRealTime();
            }),
      group("oneDNN /all",
            [threads](const Case& c, const std::string& key) {
              if (c.splits())
                benchmark::RegisterBenchmark(("oneDNN/" + key + "/all").c_str(), BM_run<Dnnl, int>,
                                             c, threads)
                    ->UseRealTime();
            }),
      group("copy", [](const Case& c, const std::string& key) {
        benchmark::RegisterBenchmark(("copy/" + key).c_str(), BM_run<Copy>, c)->UseRealTime();
      })};
  RateTable table;
  table.add(brel_bench::runIsolated(&argc, argv, groups));
  table.printTable(all, threads);
  benchmark::Shutdown();
  return 0;
}
