// Our side of the network benchmark: the network as one graph of one context, built through the
// provider table and finalized once.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "NetworkGraph.hpp"
#include "NetworkModel.hpp"

namespace brel_bench {

class OurNetwork {
 public:
  explicit OurNetwork(const brel_net::Network& net);
  ~OurNetwork();
  OurNetwork(const OurNetwork&) = delete;
  OurNetwork& operator=(const OurNetwork&) = delete;
  // Empty once the graph is finalized; otherwise the entry that failed and its code.
  const std::string& error() const { return m_error; }
  bool execute(const std::vector<float>& input, Vyn_ProfileHandle_t profile = 0);
  const std::vector<float>& output() const { return m_graph->outputs()[0]; }
  // Best microseconds per node over `runs` profiled executions after an unprofiled one, by node
  // name; `graphUs` gets the best of the execute event's time beyond its nodes.
  std::map<std::string, double> profileNodes(const std::vector<float>& input, int runs,
                                             std::string* error, double* graphUs);

 private:
  void fail();
  const VynInterface_EntryTable_t* m_api = nullptr;
  Vyn_ContextHandle_t m_context = 0;
  std::unique_ptr<brel_net::NetworkGraph> m_graph;
  std::string m_error;
};

}  // namespace brel_bench
