// Layer normalisation, batch normalisation and local response normalisation: ours through a
// one-node graph against oneDNN (and, for batch normalisation, a copy of the same bytes);
// quantization and dequantization with a given scale and offset against XNNPACK.
// Layer and batch normalisation and the conversions run on one thread on both sides; LRN with
// every thread.
#include <omp.h>
#include <xnnpack.h>

#include <cstring>
#include <dnnl.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "LayerBench.hpp"

namespace {

using brel_bench::NodeParam;
using brel_bench::StaticTensor;

// Quantize turns floats into bytes and Dequantize does the reverse; converts() singles these two
// out, as they take another path through our graph and another peer library.
enum class Kind { LayerNorm, BatchNorm, Lrn, Quantize, Dequantize };

// The pair given to both sides of the conversions: real = kScale * (q - kOffset).
constexpr float kScale = 1.0f / 128.0f;
// With this pair byte 0 stands for -1.0, 128 for 0.0 and 255 for 127/128, about 0.992, so the
// values made by filled() fit without saturating.
constexpr int32_t kOffset = 128;

// One shape serves as both input and output, since none of these operations changes it.
struct Case {
  const char* name;
  Kind kind;
  std::vector<uint32_t> dims;  // NHWC, or [batch, rows, features] for layer normalisation
  double goal;
};

const Case kCases[] = {
    {"LayerNorm 1x128x768", Kind::LayerNorm, {1, 128, 768}, 0.7},
    {"LayerNorm 1x384x768", Kind::LayerNorm, {1, 384, 768}, 0.7},
    {"LayerNorm 8x128x1024", Kind::LayerNorm, {8, 128, 1024}, 0.7},
    {"Batchnorm 1x112x112x32", Kind::BatchNorm, {1, 112, 112, 32}, 1.0},
    {"Batchnorm 1x56x56x144", Kind::BatchNorm, {1, 56, 56, 144}, 1.0},
    {"Batchnorm 1x14x14x576", Kind::BatchNorm, {1, 14, 14, 576}, 1.0},
    {"Lrn 1x55x55x96 r2", Kind::Lrn, {1, 55, 55, 96}, 0.0},
    {"Dequantize 1x224x224x3", Kind::Dequantize, {1, 224, 224, 3}, 0.8},
    {"Dequantize 1x112x112x32", Kind::Dequantize, {1, 112, 112, 32}, 0.8},
    {"Quantize 1x224x224x3", Kind::Quantize, {1, 224, 224, 3}, 0.5},
    {"Quantize 1x112x112x32", Kind::Quantize, {1, 112, 112, 32}, 0.5},
};

// Also passed to main's group() as a function pointer, to choose the cases XNNPACK runs.
bool converts(const Case& c) { return c.kind == Kind::Quantize || c.kind == Kind::Dequantize; }

// For 1x224x224x3 this is 150528.
size_t elements(const Case& c) {
  size_t n = 1;
  for (uint32_t d : c.dims) n *= d;
  return n;
}
// The last dimension is the channel count in NHWC and the feature count for layer normalisation;
// it is also the length of scale and shift.
uint32_t channels(const Case& c) { return c.dims.back(); }
// Every side takes its thread count from this rule, and key() builds the name suffix from it, so
// the two cannot drift apart.
int threadsOf(const Case& c) { return c.kind == Kind::Lrn ? brel_bench::allThreads() : 1; }

// Repeatable values from -0.9 to 0.9 that recur every 19 elements: seed 1 starts -0.8, -0.1, 0.6,
// -0.6. Using the same seeds on both sides (1 for input, 3 for scale, 5 for shift) gives them
// identical data.
std::vector<float> filled(size_t n, int seed) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 7 + seed) % 19) * 0.1f - 0.9f;
  return v;
}

// Runs through 0 to 250 in steps of 7 before repeating: index 35 gives 245 and index 36 wraps to
// 1.
std::vector<uint8_t> filledBytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7) % 251);
  return v;
}

// Copies the floats into the byte vector, 4 bytes each, so the result does not depend on v
// afterwards. The product of dims should equal v.size().
StaticTensor floats(std::vector<uint32_t> dims, const std::vector<float>& v) {
  StaticTensor t{VYN_DATATYPE_FLOAT_32, std::move(dims), std::vector<uint8_t>(v.size() * 4)};
  std::memcpy(t.bytes.data(), v.data(), t.bytes.size());
  return t;
}

// The conversions through a one-node graph whose 8-bit client tensor carries the given pair.
void BM_oursConvert(benchmark::State& state, Case c) {
  brel_bench::useThreads(1);
  // The default ClientType serves the float side. This local hides the helper function floats()
  // inside this benchmark.
  const brel_bench::ClientType floats, bytes{VYN_DATATYPE_UFIXED_POINT_8, kScale, kOffset};
  const bool quantize = c.kind == Kind::Quantize;
  const std::vector<float> real = filled(elements(c), 1);
  const std::vector<uint8_t> quantized = filledBytes(elements(c));
  std::vector<float> realOut(elements(c));
  std::vector<uint8_t> quantizedOut(elements(c));
  brel_bench::OneNodeGraph g(quantize ? "Quantize" : "Dequantize", c.dims, {}, {}, c.dims,
                             quantize ? floats : bytes, quantize ? bytes : floats);
  if (!g.ok()) {
    state.SkipWithError("graph not finalized");
    return;
  }
  const size_t n = elements(c);
  for (auto _ : state) {
    // Sizes are in bytes: n * 4 on the float side and n on the 8-bit side.
    const Vyn_ErrorCode_t status =
        quantize ? g.executeBytes(real.data(), n * 4, quantizedOut.data(), n)
                 : g.executeBytes(quantized.data(), n, realOut.data(), n * 4);
    if (status != VYN_SUCCESS) {
      state.SkipWithError("execute failed");
      break;
    }
    // Makes the compiler assume that memory is read here, so writes to the output are not
    // optimized away.
    benchmark::ClobberMemory();
  }
  // The figure passed is the element count, not a count of arithmetic operations; the peer
  // benchmarks pass the same number, so the rates of one case are comparable.
  brel_bench::setGflops(state, static_cast<double>(n));
  // Puts the thread setting back for the benchmarks that run after this one.
  brel_bench::useThreads(brel_bench::allThreads());
}

void BM_ours(benchmark::State& state, Case c) {
  if (converts(c)) {
    BM_oursConvert(state, c);
    return;
  }
  brel_bench::useThreads(threadsOf(c));
  const std::vector<float> input = filled(elements(c), 1);
  std::vector<float> output(elements(c));
  const std::vector<float> scale = filled(channels(c), 3), shift = filled(channels(c), 5);
  std::vector<StaticTensor> statics;
  std::vector<NodeParam> params;
  // Batchnorm is the default; the branches below replace the type for the other two kinds.
  const char* type = "Batchnorm";
  if (c.kind == Kind::LayerNorm) {
    type = "LayerNorm";
    NodeParam axes;
    axes.name = "axes";
    // Normalises over the last axis only, index 2 for [batch, rows, features]. The index travels
    // as the raw bytes of a one-element uint32 tensor.
    const uint32_t last = static_cast<uint32_t>(c.dims.size() - 1);
    axes.tensor = StaticTensor{VYN_DATATYPE_UINT_32, {1}, std::vector<uint8_t>(4)};
    std::memcpy(axes.tensor.bytes.data(), &last, 4);
    params.push_back(axes);
  }
  if (c.kind == Kind::Lrn) {
    type = "Lrn";
    NodeParam radius;
    radius.name = "radius";
    radius.isTensor = false;
    radius.scalar.dataType = VYN_DATATYPE_INT_32;
    // A radius of 2 covers two neighbours on each side plus the channel itself, 5 in all, which is
    // the window size given to oneDNN.
    radius.scalar.int32Value = 2;
    params.push_back(radius);
  } else {
    // Scale comes before shift, one value per channel each. Lrn has no static tensors and takes
    // the other branch.
    statics.push_back(floats({channels(c)}, scale));
    statics.push_back(floats({channels(c)}, shift));
  }
  brel_bench::OneNodeGraph g(type, c.dims, std::move(statics), std::move(params), c.dims);
  if (!g.ok()) {
    state.SkipWithError("graph not finalized");
    return;
  }
  for (auto _ : state) {
    if (g.execute(input.data(), input.size(), output.data(), output.size()) != VYN_SUCCESS) {
      state.SkipWithError("execute failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  brel_bench::setGflops(state, static_cast<double>(elements(c)));
  brel_bench::useThreads(brel_bench::allThreads());
}

void BM_onednn(benchmark::State& state, Case c) {
  omp_set_num_threads(threadsOf(c));
  using namespace dnnl;
  using tag = memory::format_tag;
  using dt = memory::data_type;
  engine eng(engine::kind::cpu, 0);
  stream strm(eng);
  std::vector<float> input = filled(elements(c), 1), output(elements(c));
  std::vector<float> scale = filled(channels(c), 3), shift = filled(channels(c), 5);
  // Only batch normalisation passes these two vectors on. It needs one value per channel, and the
  // sum is at least that: 12544 + 32 for 1x112x112x32.
  std::vector<float> mean(elements(c) / channels(c) + channels(c), 0.0f);
  std::vector<float> variance(mean.size(), 1.0f);
  memory::dims dims(c.dims.begin(), c.dims.end());
  const memory::dim C = channels(c);
  primitive prim;
  std::unordered_map<int, memory> args;
  if (c.kind == Kind::LayerNorm) {
    memory::desc data(dims, dt::f32, tag::abc);
    // Without use_global_stats the mean and variance are computed from the data on each call, so
    // they are part of the measured work.
    layer_normalization_forward::desc d(
        prop_kind::forward_inference, data, 1e-3f,
        normalization_flags::use_scale | normalization_flags::use_shift);
    layer_normalization_forward::primitive_desc pd(d, eng);
    prim = layer_normalization_forward(pd);
    memory::desc vec({C}, dt::f32, tag::a);
    args = {{DNNL_ARG_SRC, memory(data, eng, input.data())},
            {DNNL_ARG_DST, memory(data, eng, output.data())},
            {DNNL_ARG_SCALE, memory(vec, eng, scale.data())},
            {DNNL_ARG_SHIFT, memory(vec, eng, shift.data())}};
  } else {
    // Reorders the dimensions to the N, C, H, W that oneDNN expects; the nhwc tag keeps the bytes
    // channels-last, so the input needs no conversion.
    memory::desc data({dims[0], dims[3], dims[1], dims[2]}, dt::f32, tag::nhwc);
    memory::desc vec({C}, dt::f32, tag::a);
    if (c.kind == Kind::BatchNorm) {
      // use_global_stats takes mean and variance as inputs. With mean 0, variance 1 and epsilon
      // 1e-3, each value is multiplied by about 0.9995, then by its channel's scale, and the shift
      // is added.
      batch_normalization_forward::desc d(
          prop_kind::forward_inference, data, 1e-3f,
          normalization_flags::use_global_stats | normalization_flags::use_scale |
              normalization_flags::use_shift);
      batch_normalization_forward::primitive_desc pd(d, eng);
      prim = batch_normalization_forward(pd);
      args = {{DNNL_ARG_SRC, memory(data, eng, input.data())},
              {DNNL_ARG_DST, memory(data, eng, output.data())},
              {DNNL_ARG_SCALE, memory(vec, eng, scale.data())},
              {DNNL_ARG_SHIFT, memory(vec, eng, shift.data())},
              {DNNL_ARG_MEAN, memory(vec, eng, mean.data())},
              {DNNL_ARG_VARIANCE, memory(vec, eng, variance.data())}};
    } else {
      lrn_forward::desc d(prop_kind::forward_inference, algorithm::lrn_across_channels, data, 5,
                          1.0f, 0.5f, 1.0f);
      lrn_forward::primitive_desc pd(d, eng);
      prim = lrn_forward(pd);
      args = {{DNNL_ARG_SRC, memory(data, eng, input.data())},
              {DNNL_ARG_DST, memory(data, eng, output.data())}};
    }
  }
  for (auto _ : state) {
    prim.execute(strm, args);
    // Part of the timed loop, so an iteration ends when the results are complete.
    strm.wait();
    benchmark::ClobberMemory();
  }
  brel_bench::setGflops(state, static_cast<double>(elements(c)));
  omp_set_num_threads(brel_bench::allThreads());
}

// The conversions on one thread (no thread pool).
void BM_xnnpack(benchmark::State& state, Case c) {
  if (xnn_initialize(nullptr) != xnn_status_success) {
    state.SkipWithError("xnn_initialize");
    return;
  }
  const size_t n = elements(c), C = channels(c);
  const std::vector<float> real = filled(n, 1);
  const std::vector<uint8_t> quantized = filledBytes(n);
  std::vector<float> realOut(n);
  std::vector<uint8_t> quantizedOut(n);
  xnn_operator_t op = nullptr;
  // Creation and setup are chained with &&, so setup never sees an operator that was not created.
  // The data is treated as n / C rows of C channels with strides of C, meaning no gaps:
  // 1x224x224x3 gives 50176 rows of 3. The range 0 to 255 leaves the quantized output
  // unrestricted.
  const bool ready =
      c.kind == Kind::Quantize
          ? xnn_create_convert_nc_f32_qu8(C, C, C, kScale, static_cast<uint8_t>(kOffset), 0, 255,
                                          0, &op) == xnn_status_success &&
                xnn_setup_convert_nc_f32_qu8(op, n / C, real.data(), quantizedOut.data(),
                                             nullptr) == xnn_status_success
          : xnn_create_convert_nc_qu8_f32(C, C, C, kScale, static_cast<uint8_t>(kOffset), 0,
                                          &op) == xnn_status_success &&
                xnn_setup_convert_nc_qu8_f32(op, n / C, quantized.data(), realOut.data(),
                                             nullptr) == xnn_status_success;
  if (ready) {
    for (auto _ : state) {
      // The null thread pool keeps the work on the calling thread, matching the single thread used
      // on our side.
      xnn_run_operator(op, nullptr);
      benchmark::ClobberMemory();
    }
    brel_bench::setGflops(state, static_cast<double>(n));
  } else {
    state.SkipWithError("XNNPACK setup");
  }
  // Outside the branch above because the operator can exist even though its setup failed.
  if (op) xnn_delete_operator(op);
}

// Batch normalisation only: the bytes it reads and writes, copied.
void BM_copy(benchmark::State& state, Case c) {
  const std::vector<float> input = filled(elements(c), 1);
  std::vector<float> output(elements(c));
  for (auto _ : state) {
    for (size_t i = 0; i < input.size(); ++i) output[i] = input[i];
    benchmark::ClobberMemory();
  }
  brel_bench::setGflops(state, static_cast<double>(elements(c)));
}

// Gives for example "LayerNorm 1x128x768 /1". The ratio rows and the registered benchmarks must
// both use this string, or results could not be matched to their row. An Lrn case also ends in /1
// when allThreads() is 1.
std::string key(const Case& c) { return std::string(c.name) + (threadsOf(c) == 1 ? " /1" : " /all"); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<brel_bench::RatioRow> rows;
  for (const Case& c : kCases) rows.push_back({key(c), c.goal});
  // Which cases each library runs.
  auto group = [](const char* library, void (*run)(benchmark::State&, Case),
                  bool (*runs)(const Case&)) {
    // Registration is deferred to a callback that outlives this call, so library, run and runs are
    // captured by value.
    return brel_bench::Group{library, [=] {
                               // The case is passed on by value. UseRealTime reports wall time,
                               // which also accounts for work done on other threads.
                               for (const Case& c : kCases)
                                 if (runs(c))
                                   benchmark::RegisterBenchmark(
                                       (std::string(library) + "/" + key(c)).c_str(), run, c)
                                       ->UseRealTime();
                             }};
  };
  // Each case runs on our side and on one peer library: conversions on XNNPACK, the rest on
  // oneDNN. Batch normalisation has the copy as a further reference.
  const std::vector<brel_bench::Group> groups = {
      group("ours", BM_ours, [](const Case&) { return true; }),
      group("XNNPACK", BM_xnnpack, converts),
      group("oneDNN", BM_onednn, [](const Case& c) { return !converts(c); }),
      group("copy", BM_copy, [](const Case& c) { return c.kind == Kind::BatchNorm; })};
  // The names given here repeat those of the groups above, so renaming a group means changing both
  // places.
  return brel_bench::runWithRatios(argc, argv, groups, "ours", {"oneDNN", "copy", "XNNPACK"},
                                   rows);
}
