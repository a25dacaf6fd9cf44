/*
 * Drives one network through the entry points of the first interface provider: the constructor
 * creates backend, context and graph in that order, and the destructor releases them in reverse.
 * The first failure is stored in m_error and makes every later execute() return false.
 * profileNodes repeats execute() with a profile handle and reduces the events to best times.
 */
#include "OurNetwork.hpp"

#include <algorithm>

namespace brel_bench {

OurNetwork::OurNetwork(const brel_net::Network& net) {
  const InterfaceProviderRecord* providers = nullptr;
  uint32_t count = 0;
  if (VynInterface_getProviders(&providers, &count) != VYN_SUCCESS || count == 0) {
    m_error = "VynInterface_getProviders";
    return;
  }
  m_api = &providers[0].entryPoints;
  m_api->backendCreate(nullptr);
  const Vyn_ErrorCode_t status = m_api->contextCreate(nullptr, &m_context);
  if (status != VYN_SUCCESS) {
    m_error = "VynContext_create: " + std::to_string(status);
    return;
  }
  // The graph object is kept even if build() fails, because fail() reads the failed entry and its
  // code from it.
  m_graph = std::make_unique<brel_net::NetworkGraph>(*m_api, net);
  if (!m_graph->build(m_context, net.name.c_str())) fail();
}

OurNetwork::~OurNetwork() {
  // The graph goes first, while the context and the entry table it was built with still exist.
  m_graph.reset();
  if (!m_api) return;
  if (m_context) m_api->contextFree(m_context, 0);
  m_api->backendFree();
}

void OurNetwork::fail() {
  m_error = m_graph->failure().entry + ": " + std::to_string(m_graph->failure().code);
}

bool OurNetwork::execute(const std::vector<float>& input, Vyn_ProfileHandle_t profile) {
  if (!m_error.empty()) return false;
  if (m_graph->execute(input, profile)) return true;
  fail();
  return false;
}

std::map<std::string, double> OurNetwork::profileNodes(const std::vector<float>& input, int runs,
                                                        std::string* error, double* graphUs) {
  std::map<std::string, double> us;
  *graphUs = 0;
  Vyn_ProfileHandle_t profile = 0;
  if (m_api->profileCreate(2, &profile) != VYN_SUCCESS) {
    *error = "VynProfile_create";
    return us;
  }
  // A run without the profile comes first, so one-time costs of a first execution stay out of the
  // figures.
  if (!execute(input)) {
    *error = m_error;
    m_api->profileFree(profile);
    return us;
  }
  for (int r = 0; r < runs && error->empty(); ++r) {
    if (!execute(input, profile)) {
      *error = m_error;
      break;
    }
    // The execute event, its node events below it.
    const Vyn_ProfileEventHandle_t* events = nullptr;
    uint32_t count = 0;
    const Vyn_ProfileEventHandle_t* nodes = nullptr;
    uint32_t numNodes = 0;
    if (m_api->profileGetEvents(profile, &events, &count) != VYN_SUCCESS || count == 0 ||
        m_api->profileGetSubEvents(events[count - 1], &nodes, &numNodes) != VYN_SUCCESS) {
      *error = "reading the profiling events";
      break;
    }
    VynProfile_EventData_t whole{};
    m_api->profileGetEventData(events[count - 1], &whole);
    // Starts at the whole execution and loses each node's time: 1000 with nodes of 600 and 350
    // leaves 50.
    double between = static_cast<double>(whole.value);
    for (uint32_t i = 0; i < numNodes; ++i) {
      VynProfile_EventData_t data{};
      if (m_api->profileGetEventData(nodes[i], &data) != VYN_SUCCESS || !data.identifier) continue;
      // Node events are named "_" and the node's name.
      std::string name = data.identifier;
      if (!name.empty() && name[0] == '_') name.erase(0, 1);
      const double t = static_cast<double>(data.value);
      between -= t;
      auto [it, added] = us.emplace(name, t);
      if (!added) it->second = std::min(it->second, t);
    }
    // The first run must be stored unconditionally, as the initial 0 would beat any positive time.
    if (r == 0 || between < *graphUs) *graphUs = between;
  }
  m_api->profileFree(profile);
  return us;
}

}  // namespace brel_bench
