/*
 * Switches a process between one pinned CPU and all CPUs, builds and executes one-node graphs
 * through the provider's entry table, and times or rates the work. useThreads changes three things
 * together, the caller's affinity, the math library's thread count and the cluster manager, and
 * the first call saves the original CPU mask for later restoring. A OneNodeGraph does all its
 * setup in the constructor, so callers check ok() before executing. Benchmarks record their rate
 * with setGflops, and runWithRatios later reads that same counter from the isolated results to
 * print the table.
 */
#include "LayerBench.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Core/PerfInfrastructure/ClusterMgr/src/ClusterMgr.hpp"
#include "MathLibrary/blas/Threads.hpp"

namespace brel_bench {

int allThreads() {
  if (const char* env = std::getenv("BENCH_THREADS")) {
    // atoi gives 0 for text that is not a number, so such a value, like 0 or a negative one, falls
    // through to the CPU count.
    const int n = std::atoi(env);
    if (n >= 1) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// The calling thread's CPUs before its first one-thread run.
const cpu_set_t& originalCpus() {
  // Filled once, on the first call. That call has to come before any pinning, or the saved mask
  // would hold just the pinned CPU.
  static const cpu_set_t set = [] {
    cpu_set_t s;
    CPU_ZERO(&s);
    // An empty set marks a failed query; useThreads then leaves the affinity as it is.
    if (sched_getaffinity(0, sizeof s, &s) != 0) CPU_ZERO(&s);
    return s;
  }();
  return set;
}

}  // namespace

void useThreads(int threads) {
  using vyn::core::ClusterMgr;
  if (threads == 1) {
    (void)originalCpus();
    std::vector<vyn::core::Cluster> topology(1);
    const int32_t cpu = ixo::current_cpu();
    // One thread is one CPU: the caller stays on its one worker's CPU, so what the two hand each
    // other stays in that core's caches instead of crossing to another core at every loop.
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    // If the current CPU is unknown the thread is not pinned, and the topology names CPU 0.
    topology[0].m_cores = {cpu >= 0 ? cpu : 0};
    topology[0].m_cpuMaster = static_cast<uint32_t>(topology[0].m_cores[0]);
    topology[0].m_coreType = vyn::core::kCoreTypeAll;
    ixo::set_num_threads(1);
    ClusterMgr::setInstance(std::make_shared<ClusterMgr>(std::move(topology)));
  } else {
    // The mask is restored before the thread count is raised, because on Linux a new thread
    // inherits its creator's affinity and would otherwise share the one pinned CPU.
    if (CPU_COUNT(&originalCpus()) > 0) sched_setaffinity(0, sizeof(cpu_set_t), &originalCpus());
    ixo::set_num_threads(threads);
    ClusterMgr::resetInstance();
  }
}

namespace {

const VynInterface_EntryTable_t& api() {
  static const VynInterface_EntryTable_t* table = [] {
    const InterfaceProviderRecord* list = nullptr;
    uint32_t count = 0;
    // Without a provider nothing can be measured, so the process aborts. Otherwise the first one
    // listed is used.
    if (VynInterface_getProviders(&list, &count) != VYN_SUCCESS || count == 0 || !list) {
      std::abort();
    }
    return &list[0].entryPoints;
  }();
  return *table;
}

Vyn_TensorDesc_t record(uint32_t id, uint32_t type, uint32_t dataType,
                        std::vector<uint32_t>& dims) {
  Vyn_TensorDesc_t d{};
  d.id = id;
  d.type = type;
  d.dataType = dataType;
  d.memType = VYN_TENSORMEMTYPE_RAW;
  d.rank = static_cast<uint32_t>(dims.size());
  // The descriptor only borrows dims, so the vector must stay alive and unresized while the
  // descriptor is in use.
  d.maxDimensions = dims.data();
  d.currentDimensions = dims.data();
  return d;
}

Vyn_TensorDesc_t record(uint32_t id, uint32_t type, const ClientType& client,
                        std::vector<uint32_t>& dims) {
  Vyn_TensorDesc_t d = record(id, type, client.dataType, dims);
  if (client.dataType != VYN_DATATYPE_FLOAT_32) {
    d.quantizeParams.definition = VYN_DEFINITION_DEFINED;
    d.quantizeParams.scaleOffsetEncoding = {client.scale, client.offset};
  }
  return d;
}

}  // namespace

OneNodeGraph::OneNodeGraph(const char* opType, std::vector<uint32_t> inputDims,
                           std::vector<StaticTensor> statics, std::vector<NodeParam> params,
                           std::vector<uint32_t> outputDims, ClientType inputType,
                           ClientType outputType)
    : m_keep(std::move(statics)) {
  api().backendCreate(nullptr);
  // Each failing step returns with m_ok still false, which is how ok() reports it.
  if (api().contextCreate(nullptr, &m_context) != VYN_SUCCESS) return;
  if (api().graphCreate(m_context, "bench", nullptr, &m_graph) != VYN_SUCCESS) return;
  Vyn_TensorDesc_t in = record(1, VYN_TENSOR_TYPE_APP_WRITE, inputType, inputDims);
  Vyn_TensorDesc_t out = record(2, VYN_TENSOR_TYPE_APP_READ, outputType, outputDims);
  if (api().tensorCreateContextTensor(m_context, &in) != VYN_SUCCESS ||
      api().tensorCreateContextTensor(m_context, &out) != VYN_SUCCESS) {
    return;
  }
  // Ids 1 and 2 are the client's input and output, and executeBytes depends on them. Static
  // tensors count on from 3: for the depthwise layer filter 3, bias 4, stride 5, pad_amount 6.
  uint32_t id = 3;
  auto addStatic = [&](StaticTensor& t, Vyn_TensorDesc_t* desc) {
    *desc = record(id++, VYN_TENSOR_TYPE_STATIC, t.dataType, t.dims);
    desc->clientBuf = {t.bytes.data(), static_cast<uint32_t>(t.bytes.size())};
    return api().tensorCreateGraphTensor(m_graph, desc) == VYN_SUCCESS;
  };
  std::vector<Vyn_TensorDesc_t> ins{in};
  for (StaticTensor& t : m_keep) {
    Vyn_TensorDesc_t d;
    if (!addStatic(t, &d)) return;
    ins.push_back(d);
  }
  std::vector<OpParam> ops(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    // Points into params, which must not be resized before the node is added.
    ops[i].name = params[i].name.c_str();
    if (params[i].isTensor) {
      ops[i].paramType = VYN_PARAMTYPE_TENSOR;
      if (!addStatic(params[i].tensor, &ops[i].tensorParam)) return;
    } else {
      ops[i].paramType = VYN_PARAMTYPE_SCALAR;
      ops[i].scalarParam = params[i].scalar;
    }
  }
  Vyn_OpConfig_t op{"node", "zra.plon", opType, static_cast<uint32_t>(ops.size()), ops.data(),
                    static_cast<uint32_t>(ins.size()), ins.data(), 1, &out};
  if (api().graphAddNode(m_graph, op) != VYN_SUCCESS) return;
  m_ok = api().graphFinalize(m_graph, 0) == VYN_SUCCESS;
}

OneNodeGraph::~OneNodeGraph() {
  if (m_context) api().contextFree(m_context, 0);
  api().backendFree();
}

Vyn_ErrorCode_t OneNodeGraph::executeBytes(const void* input, size_t inputBytes, void* output,
                                           size_t outputBytes) {
  Vyn_TensorDesc_t in{};
  in.id = 1;
  // Sizes are narrowed to 32 bits, so a buffer has to be smaller than 4 GiB.
  in.clientBuf = {const_cast<void*>(input), static_cast<uint32_t>(inputBytes)};
  Vyn_TensorDesc_t out{};
  out.id = 2;
  out.clientBuf = {output, static_cast<uint32_t>(outputBytes)};
  return api().graphExecute(m_graph, &in, 1, &out, 1, 0);
}

double copyBandwidth() {
  const size_t n = size_t{64} << 20;
  std::vector<char> a(n, 1), b(n);
  double best = 0;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), n);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(b.data());
    // Each byte is read once and written once, hence the factor 2: a copy taking 10 ms gives
    // 134217728 / 0.01, about 13.4 GB/s.
    if (s > 0 && 2.0 * n / s > best) best = 2.0 * n / s;
  }
  return best * 1e-9;
}

void setGflops(benchmark::State& state, double flops) {
  state.counters["GFLOPS"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

int runWithRatios(int argc, char** argv, const std::vector<Group>& groups, const std::string& ours,
                  const std::vector<std::string>& peers, const std::vector<RatioRow>& rows) {
  const std::vector<Result> results = runIsolated(&argc, argv, groups);
  std::printf("\ncopy bandwidth %.1f GB/s\n", copyBandwidth());
  printRatios(results, "GFLOPS", "layer", ours, peers, rows);
  benchmark::Shutdown();
  return 0;
}

double bestMs(const std::function<void()>& run) {
  run();
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 5; ++round) {
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    // A round ends after the first call that reaches 50 ms, so it holds at least one. With 12 ms
    // calls, four make 48 ms and a fifth 60, and the round gives 60 / 5 = 12.
    do {
      run();
      ++calls;
      elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
    } while (elapsed < 50.0);
    best = std::min(best, elapsed / calls);
  }
  return best;
}

}  // namespace brel_bench
