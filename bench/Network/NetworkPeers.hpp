// The same network, with the same weights, in XNNPACK's subgraph runtime and in oneDNN (one
// primitive per layer). Both are built once; run() is one inference.
#pragma once

#include <pthreadpool.h>
#include <xnnpack.h>

#include <dnnl.hpp>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "NetworkModel.hpp"

namespace brel_bench {

class XnnpackNetwork {
 public:
  // A null thread pool runs on the calling thread.
  XnnpackNetwork(const brel_net::Network& net, const float* input, pthreadpool_t pool);
  ~XnnpackNetwork();
  XnnpackNetwork(const XnnpackNetwork&) = delete;
  XnnpackNetwork& operator=(const XnnpackNetwork&) = delete;
  const std::string& error() const { return m_error; }
  bool run();
  const std::vector<float>& output() const { return m_output; }

 private:
  std::vector<float> m_output;
  xnn_runtime_t m_runtime = nullptr;
  std::string m_error;
};

class OnednnNetwork {
 public:
  OnednnNetwork(const brel_net::Network& net, const float* input);
  const std::string& error() const { return m_error; }
  void run();
  const float* output() const { return m_output; }
  size_t outputSize() const { return m_outputSize; }
  // Milliseconds per layer name: the best over `runs` whole passes of each primitive's call.
  std::map<std::string, double> layerTimes(int runs);

 private:
  struct Step {
    std::string name;
    dnnl::primitive prim;
    std::unordered_map<int, dnnl::memory> args;
  };
  dnnl::engine m_engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream m_stream{m_engine};
  std::vector<std::vector<float>> m_buffers;  // per tensor, empty for reshaped aliases
  std::vector<float*> m_data;                 // per tensor
  std::vector<dnnl::memory> m_weights;        // reordered, kept alive
  std::vector<Step> m_steps;
  const float* m_output = nullptr;
  size_t m_outputSize = 0;
  std::string m_error;
};

}  // namespace brel_bench
