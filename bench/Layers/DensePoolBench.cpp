// Fully connected and pooling layers: ours through a one-node graph (finalized once, execute
// timed) against XNNPACK and oneDNN, with a copy of the operand's bytes as the bandwidth limit.
// Prints two tables: every library on one thread (in a child process pinned to one CPU), then
// with all threads.
#include <pthreadpool.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xnnpack.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dnnl.hpp>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CPU/src/VynEntries.hpp"
#include "MathLibrary/blas/Threads.hpp"
#include "bench/Layers/LayerBench.hpp"

namespace {

std::vector<float> filled(size_t n) {
  std::vector<float> v(n);
  // Repeats every 13 values, from -0.75 up to 0.75 in steps of 0.125.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 13) * 0.125f - 0.75f;
  return v;
}

double copyMs(size_t floats) {
  // Both buffers are allocated and filled before timing starts, so page faults from first use
  // don't fall into the copy.
  std::vector<float> a = filled(floats), b(floats);
  return brel_bench::bestMs([&] { std::memcpy(b.data(), a.data(), floats * sizeof(float)); });
}

// One node of the built-in package over context tensors (1: input, 2: output) and static
// graph tensors (weights and tensor parameters).
class OneNode {
 public:
  // Opens the backend, then a context, then a graph in it. Callers go on with io, then constant
  // for each static tensor, then add once, and only then execute.
  OneNode() {
    VynBackend_create(nullptr);
    VynContext_create(nullptr, &m_context);
    VynGraph_create(m_context, "bench", nullptr, &m_graph);
  }
  ~OneNode() {
    // Releases in reverse order, the context before the backend it was created under.
    VynContext_free(m_context, 0);
    VynBackend_free();
  }
  // Builds a descriptor whose dimension pointers refer to storage kept in this object, so both
  // stay valid until it is destroyed. Float is only the default data type; constant overwrites it.
  Vyn_TensorDesc_t& record(uint32_t id, uint32_t type, std::vector<uint32_t> dims) {
    m_dims.push_back(std::move(dims));
    Vyn_TensorDesc_t& d = m_records.emplace_back();
    // Zeroes the whole record first, so that fields not set here start from a known value.
    std::memset(&d, 0, sizeof(d));
    d.id = id;
    d.type = type;
    d.dataType = VYN_DATATYPE_FLOAT_32;
    d.memType = VYN_TENSORMEMTYPE_RAW;
    d.rank = static_cast<uint32_t>(m_dims.back().size());
    d.maxDimensions = m_dims.back().data();
    d.currentDimensions = m_dims.back().data();
    return d;
  }
  void io(std::vector<uint32_t> in, std::vector<uint32_t> out) {
    // Ids 1 and 2 are fixed by convention: execute binds its buffers to them and add always writes
    // to 2. Static tensors must use other ids.
    VynTensor_createContextTensor(m_context, &record(1, VYN_TENSOR_TYPE_APP_WRITE, in));
    VynTensor_createContextTensor(m_context, &record(2, VYN_TENSOR_TYPE_APP_READ, out));
  }
  Vyn_TensorDesc_t& constant(uint32_t id, std::vector<uint32_t> dims, const void* data,
                             size_t bytes, uint32_t dataType) {
    Vyn_TensorDesc_t& d = record(id, VYN_TENSOR_TYPE_STATIC, std::move(dims));
    d.dataType = dataType;
    // Points at the caller's memory without copying it, so callers keep their vectors alive for as
    // long as the graph runs. The size is in bytes and is narrowed to 32 bits.
    d.clientBuf = {const_cast<void*>(data), static_cast<uint32_t>(bytes)};
    VynTensor_createGraphTensor(m_graph, &d);
    return d;
  }
  bool add(const char* type, std::vector<uint32_t> inputs, std::vector<OpParam> params) {
    std::vector<Vyn_TensorDesc_t> ins, outs(1);
    for (uint32_t id : inputs) {
      // Inputs are given by id alone, with the other fields zero; the tensors themselves were
      // created earlier by io or constant.
      Vyn_TensorDesc_t r{};
      r.id = id;
      ins.push_back(r);
    }
    outs[0].id = 2;
    Vyn_OpConfig_t op{type,
                      "zra.plon",
                      type,
                      static_cast<uint32_t>(params.size()),
                      params.empty() ? nullptr : params.data(),
                      static_cast<uint32_t>(ins.size()),
                      ins.data(),
                      1,
                      outs.data()};
    // Finalizes only if the node was accepted, and in the same call, so an object holds exactly
    // one node. False means either step failed.
    return VynGraph_addNode(m_graph, op) == VYN_SUCCESS &&
           VynGraph_finalize(m_graph, 0) == VYN_SUCCESS;
  }
  bool execute(float* in, size_t inFloats, float* out, size_t outFloats) {
    // Binds the buffers for this one call by id, with their sizes converted from floats to bytes.
    Vyn_TensorDesc_t i{}, o{};
    i.id = 1;
    i.clientBuf = {in, static_cast<uint32_t>(inFloats * sizeof(float))};
    o.id = 2;
    o.clientBuf = {out, static_cast<uint32_t>(outFloats * sizeof(float))};
    return VynGraph_execute(m_graph, &i, 1, &o, 1, 0) == VYN_SUCCESS;
  }

 private:
  Vyn_ContextHandle_t m_context = 0;
  Vyn_GraphHandle_t m_graph = 0;
  // Deques, because adding at the end doesn't move existing elements: the references record
  // returns and the dimension pointers inside them stay valid. A vector would break both when it
  // grows.
  std::deque<std::vector<uint32_t>> m_dims;
  std::deque<Vyn_TensorDesc_t> m_records;
};

// Milliseconds per call for each library, and for the bandwidth copy. Entries start at 0 and are
// filled in as the measurements succeed.
struct Row {
  std::string name;
  double ours, xnnpack, onednn, copy;
};

void printRow(const Row& r) {
  // Compares with the faster peer: 2 ms for ours against 3 and 2.5 gives 2.5 / 2 = 1.25.
  const double best = std::min(r.xnnpack, r.onednn);
  std::printf("%-34s %9.4f %9.4f %9.4f %9.4f %8.2f %8.2f\n", r.name.c_str(), r.ours, r.xnnpack,
              r.onednn, r.copy, best / r.ours, r.copy / r.ours);
}

// Stays null in the one-thread child, which makes XNNPACK work on the calling thread.
pthreadpool_t g_pool = nullptr;
dnnl::engine& engine() {
  // Created on first use, which comes after the fork, so parent and child each build their own.
  static dnnl::engine e(dnnl::engine::kind::cpu, 0);
  return e;
}

// Measures one dense layer in turn with our graph, XNNPACK and oneDNN, all on the same input,
// weights and bias.
Row fullyConnected(const char* model, int batch, int in, int out) {
  const std::vector<float> w = filled(static_cast<size_t>(out) * in), bias = filled(out);
  std::vector<float> x = filled(static_cast<size_t>(batch) * in),
                     y(static_cast<size_t>(batch) * out);
  Row r{std::string("FC ") + model + " " + std::to_string(in) + "->" + std::to_string(out) + " b" +
            std::to_string(batch),
        0, 0, 0, copyMs(w.size())};

  OneNode g;
  g.io({static_cast<uint32_t>(batch), static_cast<uint32_t>(in)},
       {static_cast<uint32_t>(batch), static_cast<uint32_t>(out)});
  // Weights are [out, in]. XNNPACK takes the same order, so the one array serves both without a
  // transpose.
  g.constant(3, {static_cast<uint32_t>(out), static_cast<uint32_t>(in)}, w.data(), w.size() * 4,
             VYN_DATATYPE_FLOAT_32);
  g.constant(4, {static_cast<uint32_t>(out)}, bias.data(), bias.size() * 4, VYN_DATATYPE_FLOAT_32);
  // The input list names the activations, weights and bias by id. If the graph can't be built,
  // ours keeps its 0.
  if (g.add("FullyConnected", {1, 3, 4}, {})) {
    r.ours = brel_bench::bestMs([&] { g.execute(x.data(), x.size(), y.data(), y.size()); });
  }

  xnn_operator_t op = nullptr;
  xnn_create_fully_connected_nc_f32(in, out, in, out, w.data(), bias.data(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::infinity(), 0, &op);
  xnn_setup_fully_connected_nc_f32(op, batch, x.data(), y.data(), g_pool);
  r.xnnpack = brel_bench::bestMs([&] { xnn_run_operator(op, g_pool); });
  xnn_delete_operator(op);

  using namespace dnnl;
  using tag = memory::format_tag;
  const memory::data_type f32 = memory::data_type::f32;
  memory::desc src({batch, in}, f32, tag::nc), dst({batch, out}, f32, tag::nc);
  // The open format lets oneDNN choose its own weight layout; the reorder below converts to it
  // once, outside the timing.
  memory::desc wAny({out, in}, f32, tag::any), b({out}, f32, tag::x);
  inner_product_forward::primitive_desc pd(
      inner_product_forward::desc(prop_kind::forward_inference, src, wAny, b, dst), engine());
  stream s(engine());
  memory userW({{out, in}, f32, tag::oi}, engine(), const_cast<float*>(w.data()));
  memory wm(pd.weights_desc(), engine());
  reorder(userW, wm).execute(s, userW, wm);
  memory sm(src, engine(), x.data()), bm(b, engine(), const_cast<float*>(bias.data())),
      dm(dst, engine(), y.data());
  inner_product_forward ip(pd);
  r.onednn = brel_bench::bestMs([&] {
    ip.execute(
        s, {{DNNL_ARG_SRC, sm}, {DNNL_ARG_WEIGHTS, wm}, {DNNL_ARG_BIAS, bm}, {DNNL_ARG_DST, dm}});
    // The wait belongs inside the timed call, since execute may return before the work is done.
    s.wait();
  });
  return r;
}

enum class Pool { Max, Avg, L2 };

Row pooling(const char* name, Pool kind, int h, int w, int c, int k, int stride, int pad) {
  // With 112, kernel 3, stride 2 and pad 1 this is 111 / 2 + 1 = 56; a 7x7 kernel over a 7x7 map
  // gives 1, which makes the pooling global.
  const int oh = (h + 2 * pad - k) / stride + 1, ow = (w + 2 * pad - k) / stride + 1;
  std::vector<float> x = filled(static_cast<size_t>(h) * w * c),
                     y(static_cast<size_t>(oh) * ow * c);
  Row r{name, 0, 0, 0, copyMs(x.size())};

  OneNode g;
  const uint32_t u = 1;
  g.io({u, static_cast<uint32_t>(h), static_cast<uint32_t>(w), static_cast<uint32_t>(c)},
       {u, static_cast<uint32_t>(oh), static_cast<uint32_t>(ow), static_cast<uint32_t>(c)});
  // The graph's tensors point into these three vectors, so they have to stay in scope until the
  // last execute.
  const std::vector<uint32_t> size = {static_cast<uint32_t>(k), static_cast<uint32_t>(k)},
                              steps = {static_cast<uint32_t>(stride),
                                       static_cast<uint32_t>(stride)},
                              pads(4, static_cast<uint32_t>(pad));
  std::vector<OpParam> params(3);
  const char* names[3] = {"filter_size", "stride", "pad_amount"};
  // Keeping addresses is sound because later calls to constant don't move earlier records. The
  // sizes are bytes: 8 for two 32-bit values, 16 for four.
  const Vyn_TensorDesc_t* records[3] = {
      &g.constant(10, {2}, size.data(), 8, VYN_DATATYPE_UINT_32),
      &g.constant(11, {2}, steps.data(), 8, VYN_DATATYPE_UINT_32),
      &g.constant(12, {2, 2}, pads.data(), 16, VYN_DATATYPE_UINT_32)};
  for (int i = 0; i < 3; ++i) {
    params[i].paramType = VYN_PARAMTYPE_TENSOR;
    params[i].name = names[i];
    // Copies the descriptor into the parameter; the copy still points to the same dimensions and
    // data.
    params[i].tensorParam = *records[i];
  }
  const char* type = kind == Pool::Max ? "PoolMax2d" : kind == Pool::Avg ? "PoolAvg2d" : "L2Pool2d";
  if (g.add(type, {1}, params)) {
    r.ours = brel_bench::bestMs([&] { g.execute(x.data(), x.size(), y.data(), y.size()); });
  }
  if (kind == Pool::L2) {
    // No peer is measured for L2, and infinity stands for that: it prints as inf in the peer
    // columns and in their ratio, while our time and the copy remain meaningful.
    r.xnnpack = r.onednn = std::numeric_limits<double>::infinity();
    return r;
  }

  const float inf = std::numeric_limits<float>::infinity();
  xnn_operator_t op = nullptr;
  // Max pooling takes a dilation pair, here 1 and 1, which average pooling doesn't have. Both use
  // infinite bounds, so nothing is clamped.
  if (kind == Pool::Max) {
    xnn_create_max_pooling2d_nhwc_f32(pad, pad, pad, pad, k, k, stride, stride, 1, 1, c, c, c, -inf,
                                      inf, 0, &op);
    xnn_setup_max_pooling2d_nhwc_f32(op, 1, h, w, x.data(), y.data(), g_pool);
  } else {
    xnn_create_average_pooling2d_nhwc_f32(pad, pad, pad, pad, k, k, stride, stride, c, c, c, -inf,
                                          inf, 0, &op);
    xnn_setup_average_pooling2d_nhwc_f32(op, 1, h, w, x.data(), y.data(), g_pool);
  }
  r.xnnpack = brel_bench::bestMs([&] { xnn_run_operator(op, g_pool); });
  xnn_delete_operator(op);

  using namespace dnnl;
  const memory::data_type f32 = memory::data_type::f32;
  memory::desc src({1, c, h, w}, f32, memory::format_tag::nhwc),
      dst({1, c, oh, ow}, f32, memory::format_tag::nhwc);
  pooling_forward::primitive_desc pd(
      pooling_forward::desc(
          prop_kind::forward_inference,
          kind == Pool::Max ? algorithm::pooling_max : algorithm::pooling_avg_exclude_padding, src,
          dst, {stride, stride}, {k, k}, {pad, pad}, {pad, pad}),
      engine());
  stream s(engine());
  memory sm(src, engine(), x.data()), dm(dst, engine(), y.data());
  pooling_forward p(pd);
  r.onednn = brel_bench::bestMs([&] {
    p.execute(s, {{DNNL_ARG_SRC, sm}, {DNNL_ARG_DST, dm}});
    s.wait();
  });
  return r;
}

}  // namespace

int main() {
  // The one-thread table comes from a child pinned to the CPU it starts on, before any library
  // has started a thread.
  std::fflush(stdout);
  const pid_t child = fork();
  // If the fork fails, the result is negative, so this is false and the process goes on to print
  // only the all-threads table.
  const bool single = child == 0;
  if (single) {
    cpu_set_t one;
    CPU_ZERO(&one);
    // sched_getcpu returns -1 on failure; the maximum turns that into CPU 0, a valid index for the
    // set.
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof(one), &one);
    setenv("OMP_NUM_THREADS", "1", 1);
  } else if (child > 0) {
    int status = 0;
    // The parent waits for the child to end, so the tables come out in order and the two runs
    // don't compete for the processor.
    waitpid(child, &status, 0);
  }
  // Parent and child both continue from here, each initialising XNNPACK for itself after the fork.
  if (xnn_initialize(nullptr) != xnn_status_success) {
    std::fprintf(stderr, "XNNPACK does not initialise\n");
    return 1;
  }
  // A count of 0 asks for one thread per processor.
  if (!single) g_pool = pthreadpool_create(0);
  if (single) brel_bench::useThreads(1);
  std::printf("dense and pooling layers, %s (ms per call; ratios > 1: ours faster)\n",
              single ? "one thread" : "all threads");
  std::printf("%-34s %9s %9s %9s %9s %8s %8s\n", "case", "ours", "xnnpack", "onednn", "copy",
              "peer/us", "copy/us");
  // Batch 8 multiplies input and output by eight while the weights stay the same size.
  for (int batch : {1, 8}) {
    printRow(fullyConnected("MobileNetV1", batch, 1024, 1000));
    printRow(fullyConnected("MobileNetV2", batch, 1280, 1000));
    printRow(fullyConnected("ResNet-50", batch, 2048, 1000));
  }
  printRow(pooling("max 3x3/2 pad 1 112x112x64", Pool::Max, 112, 112, 64, 3, 2, 1));
  printRow(pooling("global avg 7x7x1024", Pool::Avg, 7, 7, 1024, 7, 1, 0));
  printRow(pooling("global avg 7x7x1280", Pool::Avg, 7, 7, 1280, 7, 1, 0));
  printRow(pooling("global avg 7x7x2048", Pool::Avg, 7, 7, 2048, 7, 1, 0));
  printRow(pooling("L2 3x3/2 pad 1 112x112x64", Pool::L2, 112, 112, 64, 3, 2, 1));
  // The child never created a pool, so there is nothing for it to destroy.
  if (g_pool) pthreadpool_destroy(g_pool);
  xnn_deinitialize();
  return 0;
}
