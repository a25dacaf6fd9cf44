// Graphs built through a provider's entry table: GraphBuilder keeps the records and data it
// hands to the back end alive; NetworkGraph builds a whole Network with it (static weight
// tensors, one node per layer, Relu6 as a node of its own after a convolution that has one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "NetworkModel.hpp"
#include "VynInterface.h"

namespace brel_net {

// The entry that failed and its result code.
struct Failure {
  std::string entry;
  Vyn_ErrorCode_t code = VYN_SUCCESS;
};

struct NodeInfo {
  std::string name;
  std::string opType;
};

// A client buffer bound to a tensor id for one execute.
struct Binding {
  uint32_t id;
  float* data;
  size_t count;
};

class GraphBuilder {
 public:
  explicit GraphBuilder(const VynInterface_EntryTable_t& api) : m_api(api) {}
  GraphBuilder(const GraphBuilder&) = delete;
  GraphBuilder& operator=(const GraphBuilder&) = delete;

  bool create(Vyn_ContextHandle_t context, const char* graphName);
  // Float tensors: context tensors the client writes or reads, graph tensors otherwise.
  bool tensor(uint32_t id, uint32_t type, std::vector<uint32_t> dims);
  bool staticFloats(uint32_t id, std::vector<uint32_t> dims, std::vector<float> values);
  // A static tensor of 32-bit words under a fresh id, as a tensor parameter carries it.
  OpParam wordsParam(const char* name, std::vector<uint32_t> dims, std::vector<uint32_t> values);
  bool node(const std::string& name, const char* type, const std::vector<uint32_t>& ins,
            const std::vector<uint32_t>& outs, std::vector<OpParam> params = {});
  bool finalize(Vyn_ProfileHandle_t profile = 0);
  bool execute(const std::vector<Binding>& inputs, const std::vector<Binding>& outputs,
               Vyn_ProfileHandle_t profile = 0);

  // Ids from here on are free for the builder's own tensors.
  void reserveIds(uint32_t below) { m_nextId = std::max(m_nextId, below); }
  uint32_t freshId() { return m_nextId++; }
  const std::vector<NodeInfo>& nodes() const { return m_nodes; }
  const Failure& failure() const { return m_failure; }

 private:
  struct Record {
    std::vector<uint32_t> dims;
    Vyn_TensorDesc_t desc;
  };
  Vyn_TensorDesc_t& record(uint32_t id, uint32_t type, std::vector<uint32_t> dims,
                           uint32_t dataType);
  bool create(Vyn_TensorDesc_t& desc);
  bool check(Vyn_ErrorCode_t status, const char* entry);

  const VynInterface_EntryTable_t& m_api;
  Vyn_ContextHandle_t m_context = 0;
  Vyn_GraphHandle_t m_graph = 0;
  uint32_t m_nextId = 1;
  bool m_paramFailed = false;
  std::deque<Record> m_records;
  std::deque<std::vector<float>> m_floats;
  std::deque<std::vector<uint32_t>> m_words;
  std::vector<NodeInfo> m_nodes;
  Failure m_failure;
};

class NetworkGraph {
 public:
  // Tensors listed in readable become outputs the client reads besides the network output.
  NetworkGraph(const VynInterface_EntryTable_t& api, const Network& net,
               std::vector<int> readable = {});

  // Creates the tensors and nodes in a new graph of the context and finalizes it.
  bool build(Vyn_ContextHandle_t context, const char* graphName, Vyn_ProfileHandle_t profile = 0);
  // Runs the graph on input; outputs()[0] is the network output, then the readable tensors.
  bool execute(const std::vector<float>& input, Vyn_ProfileHandle_t profile = 0);

  const std::vector<std::vector<float>>& outputs() const { return m_outputs; }
  const std::vector<NodeInfo>& nodes() const { return m_graph.nodes(); }
  const Failure& failure() const { return m_graph.failure(); }

 private:
  bool addLayer(const Layer& layer);
  static uint32_t tensorId(int tensor) { return static_cast<uint32_t>(tensor) + 1; }

  const Network& m_net;
  std::vector<int> m_readable;
  GraphBuilder m_graph;
  std::vector<std::vector<float>> m_outputs;
};

}  // namespace brel_net
