// Shared by the layer benchmarks: thread counts, a one-node graph of ours through the API, a
// memory bandwidth loop, and the closing table of our GFLOPS over the better peer's, every
// library and thread count timed in a child process of its own.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Isolation.hpp"
#include "VynInterface.h"

namespace brel_bench {

// Every online CPU, or BENCH_THREADS when set.
int allThreads();

// Single thread for our side: the math library at one thread and the calling thread's cluster
// manager on a one-CPU topology; all threads: both back to every CPU.
void useThreads(int threads);

// A static tensor of the graph: its data and its dimensions.
struct StaticTensor {
  uint32_t dataType;
  std::vector<uint32_t> dims;
  std::vector<uint8_t> bytes;
};

// A scalar or tensor parameter of the node.
struct NodeParam {
  std::string name;
  bool isTensor = true;
  StaticTensor tensor;
  Vyn_Scalar_t scalar{};
};

// The data type of a client tensor; an 8-bit one carries the given scale and offset.
struct ClientType {
  uint32_t dataType = VYN_DATATYPE_FLOAT_32;
  float scale = 0.0f;
  int32_t offset = 0;
};

// A graph of one node built through the provider table: input (written by the client), the
// static tensors in order, the output (read by the client); finalized once, then executed.
class OneNodeGraph {
 public:
  OneNodeGraph(const char* opType, std::vector<uint32_t> inputDims,
               std::vector<StaticTensor> statics, std::vector<NodeParam> params,
               std::vector<uint32_t> outputDims, ClientType inputType = {},
               ClientType outputType = {});
  ~OneNodeGraph();
  bool ok() const { return m_ok; }
  Vyn_ErrorCode_t execute(const float* input, size_t inputFloats, float* output,
                          size_t outputFloats) {
    return executeBytes(input, inputFloats * sizeof(float), output, outputFloats * sizeof(float));
  }
  Vyn_ErrorCode_t executeBytes(const void* input, size_t inputBytes, void* output,
                               size_t outputBytes);

 private:
  Vyn_ContextHandle_t m_context = 0;
  Vyn_GraphHandle_t m_graph = 0;
  std::vector<StaticTensor> m_keep;
  bool m_ok = false;
};

// GB/s of a plain copy of 64 MiB, printed once per run beside the table.
double copyBandwidth();

void setGflops(benchmark::State& state, double flops);

// A layer benchmark of one library: the state, the layer and the thread count.
template <typename Layer>
struct LayerLibrary {
  const char* name;
  void (*run)(benchmark::State&, Layer, int);
};

// One isolated group per library and thread count, registering "library/key" over the layers,
// in milliseconds of real time.
template <typename Layer, size_t N>
std::vector<Group> layerGroups(const std::vector<LayerLibrary<Layer>>& libraries,
                               const Layer (&layers)[N], std::string (*key)(const Layer&, int)) {
  std::vector<Group> groups;
  for (const LayerLibrary<Layer>& lib : libraries)
    for (int threads : {1, allThreads()})
      groups.push_back({std::string(lib.name) + (threads == 1 ? " /1" : " /all"), [=, &layers] {
                          for (const Layer& l : layers)
                            benchmark::RegisterBenchmark(
                                (std::string(lib.name) + "/" + key(l, threads)).c_str(), lib.run,
                                l, threads)
                                ->Unit(benchmark::kMillisecond)
                                ->UseRealTime();
                        }});
  return groups;
}

// Runs the groups isolated and prints the ratio table of their results; main's return value.
int runWithRatios(int argc, char** argv, const std::vector<Group>& groups, const std::string& ours,
                  const std::vector<std::string>& peers, const std::vector<RatioRow>& rows);

// Best of five timed rounds of at least 50 ms each, in milliseconds per call (one call first,
// untimed).
double bestMs(const std::function<void()>& run);

}  // namespace brel_bench
