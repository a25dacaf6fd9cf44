#include "CpuGraph.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

#include "Check.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"
#include "CpuContext.hpp"
#include "CpuRegistries.hpp"
#include "Logger.hpp"
#include "Profiling/VynProfile.hpp"

namespace vyn {
namespace cpu {
namespace {

constexpr int32_t kVoteBeforeNodes = 1;
constexpr uint32_t kVoteBeforeNodesValue = 20000;
constexpr int32_t kVoteAfterNodes = 0;
constexpr uint32_t kVoteAfterNodesValue = 0;

std::atomic<PerfInfrastructureFactory> g_perfFactory{nullptr};

std::unique_ptr<core::IPerfInfrastructure> makePerfInfrastructure() {
  PerfInfrastructureFactory factory = g_perfFactory.load();
  if (factory) return factory();
  return std::unique_ptr<core::IPerfInfrastructure>(new core::CpuPerfInfrastructure());
}

bool containsId(const std::vector<std::shared_ptr<CpuTensor>>& list, uint32_t id) {
  return std::any_of(list.begin(), list.end(),
                     [id](const std::shared_ptr<CpuTensor>& t) { return t->getId() == id; });
}

std::shared_ptr<CpuTensor> findById(const std::vector<std::shared_ptr<CpuTensor>>& list,
                                    uint32_t id) {
  for (const auto& t : list)
    if (t->getId() == id) return t;
  return {};
}

// Rewrites a record with the registered tensor's values. A parameter record naming its tensor
// by id alone (no buffer, size 0) also gets the tensor's byte size with its data.
void bindRecord(Vyn_TensorDesc_t& record, const CpuTensor& tensor, bool withStaticData,
                bool sizeIdOnly = false) {
  record.type = tensor.getType();
  record.dataType = tensor.getDataType();
  record.rank = tensor.getRank();
  record.maxDimensions = tensor.getMaxDimensions();
  record.currentDimensions = tensor.getCurrentDimensions();
  if (withStaticData && tensor.getType() == VYN_TENSOR_TYPE_STATIC) {
    if (sizeIdOnly && !record.clientBuf.data && record.clientBuf.dataSize == 0) {
      const uint64_t bytes = tensor.getByteSize();
      record.clientBuf.dataSize = static_cast<uint32_t>(
          std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
    }
    record.clientBuf.data = tensor.getData();
  }
}

}  // namespace

void setPerfInfrastructureFactory(PerfInfrastructureFactory factory) { g_perfFactory.store(factory); }

CpuGraph::CpuGraph() : m_nodeFactory(std::make_shared<NodeFactory>()) {
  m_produced.max_load_factor(1.0f);
  m_tensors.max_load_factor(1.0f);
}

Vyn_ErrorCode_t CpuGraph::init(const std::string& name, const void* config,
                               Vyn_ContextHandle_t context,
                               const std::shared_ptr<CpuContext>& contextObject) {
  m_name = name;
  m_config = config;
  m_context = context;
  m_contextObject = contextObject;
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::registerTensor(uint32_t id, std::shared_ptr<CpuTensor> tensor) {
  if (!m_tensors.emplace(id, std::move(tensor)).second) return VYN_TENSOR_ERROR_MISCONFIGURED;
  return VYN_SUCCESS;
}

std::shared_ptr<CpuTensor> CpuGraph::getTensor(uint32_t id) const {
  if (std::shared_ptr<const CpuContext> context = m_contextObject.lock()) {
    if (std::shared_ptr<CpuTensor> tensor = context->getTensor(id)) return tensor;
  }
  auto it = m_tensors.find(id);
  return it == m_tensors.end() ? std::shared_ptr<CpuTensor>() : it->second;
}

Vyn_ErrorCode_t CpuGraph::addInputTensor(const std::shared_ptr<CpuTensor>& tensor) {
  if (!containsId(m_inputs, tensor->getId())) m_inputs.push_back(tensor);
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::addOutputTensor(const std::shared_ptr<CpuTensor>& tensor) {
  if (containsId(m_outputs, tensor->getId())) {
    VYN_LOG_ERROR("Duplicate output tensor configured for multiple nodes, tensor ID: %u",
                  tensor->getId());
    return VYN_GRAPH_ERROR_INVALID_TENSOR;
  }
  m_outputs.push_back(tensor);
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::addNode(Vyn_OpConfig_t opConfig, Vyn_GraphHandle_t graph) {
  VYN_RETURN_IF_ERROR(bindNodeRecords(opConfig), "status == VYN_GRAPH_NO_ERROR");
  NodePlacement placement;
  VYN_RETURN_IF_ERROR(checkNodeTensors(opConfig, &placement), "status == VYN_GRAPH_NO_ERROR");
  util::Return<std::shared_ptr<IVynNode>> node =
      m_nodeFactory->getNode(opConfig, graphHandleToPointer(graph));
  if (!node.ok()) return node.code();
  if (!node.value()) return VYN_GRAPH_ERROR_GENERAL;

  m_nodes.reserve(m_nodes.size() + 1);
  m_inputs.reserve(m_inputs.size() + placement.inputs.size());
  m_outputs.reserve(m_outputs.size() + placement.outputs.size());
  for (auto& tensor : placement.produced) m_produced.emplace(tensor->getId(), tensor);
  for (auto& tensor : placement.inputs) m_inputs.push_back(tensor);
  for (auto& tensor : placement.outputs) m_outputs.push_back(tensor);
  m_nodes.push_back(std::move(node.value()));
  m_finalized = false;
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::bindNodeRecords(Vyn_OpConfig_t& opConfig) {
  if (!opConfig.name || !opConfig.packageName || !opConfig.typeName) {
    VYN_LOG_ERROR("opConfig name, packageName or typeName is NULL");
    return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
  }
  const char* node = opConfig.name;
  if ((opConfig.numOfInputs != 0 && !opConfig.inputTensors) ||
      (opConfig.numOfOutputs != 0 && !opConfig.outputTensors)) {
    VYN_LOG_ERROR("Null tensor array passed, configured for Node: %s", node);
    return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
  }
  const uint64_t numRecords = uint64_t{opConfig.numOfInputs} + opConfig.numOfOutputs;
  for (uint64_t i = 0; i < numRecords; ++i) {
    const bool isInput = i < opConfig.numOfInputs;
    Vyn_TensorDesc_t& record =
        isInput ? opConfig.inputTensors[i] : opConfig.outputTensors[i - opConfig.numOfInputs];
    std::shared_ptr<CpuTensor> tensor = resolveForNode(record.id, node);
    if (!tensor) return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    bindRecord(record, *tensor, isInput);
  }
  for (uint32_t k = 0; k < opConfig.numOfParams; ++k) {
    if (!opConfig.params) {
      VYN_LOG_ERROR("Null param passed at index: %u, configured for Node: %s", k, node);
      return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    }
    OpParam& param = opConfig.params[k];
    if (!param.name) {
      VYN_LOG_ERROR("Null param name passed at index: %u, configured for Node: %s", k, node);
      return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    }
    if (param.paramType != VYN_PARAMTYPE_TENSOR) continue;
    std::shared_ptr<CpuTensor> tensor = resolveForNode(param.tensorParam.id, node);
    if (!tensor) return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    if (tensor->getType() != VYN_TENSOR_TYPE_STATIC) {
      VYN_LOG_ERROR(
          "Param cannot be of any type other than STATIC. Param index: %u, configured for Node: %s",
          k, node);
      return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    }
    bindRecord(param.tensorParam, *tensor, true, true);
  }
  return VYN_SUCCESS;
}

std::shared_ptr<CpuTensor> CpuGraph::resolveForNode(uint32_t id, const char* node) const {
  std::shared_ptr<CpuTensor> tensor = getTensor(id);
  if (!tensor) {
    VYN_LOG_ERROR("Tensor not registered with ID: %u, configured for Node: %s", id, node);
  }
  return tensor;
}

bool CpuGraph::isProduced(uint32_t id, const NodePlacement& placement) const {
  return m_produced.count(id) != 0 || containsId(placement.produced, id);
}

bool CpuGraph::isOutput(uint32_t id, const NodePlacement& placement) const {
  return containsId(m_outputs, id) || containsId(placement.outputs, id);
}

Vyn_ErrorCode_t CpuGraph::checkNodeTensors(const Vyn_OpConfig_t& opConfig,
                                           NodePlacement* placement) const {
  const char* node = opConfig.name;
  for (uint32_t i = 0; i < opConfig.numOfInputs; ++i) {
    const uint32_t id = opConfig.inputTensors[i].id;
    std::shared_ptr<CpuTensor> tensor = resolveForNode(id, node);
    if (!tensor) return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    switch (tensor->getType()) {
      case VYN_TENSOR_TYPE_APP_WRITE:
      case VYN_TENSOR_TYPE_APP_READWRITE:
        if (!containsId(m_inputs, id) && !containsId(placement->inputs, id)) {
          placement->inputs.push_back(tensor);
        }
        break;
      case VYN_TENSOR_TYPE_NATIVE:
        if (m_produced.count(id) == 0) {
          VYN_LOG_ERROR("Input tensor with ID: %u, configured for Node: %s doesn't have any producers",
                        id, node);
          return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
        }
        break;
      default:
        break;
    }
  }
  for (uint32_t i = 0; i < opConfig.numOfOutputs; ++i) {
    const uint32_t id = opConfig.outputTensors[i].id;
    std::shared_ptr<CpuTensor> tensor = resolveForNode(id, node);
    if (!tensor) return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
    switch (tensor->getType()) {
      case VYN_TENSOR_TYPE_APP_WRITE:
      case VYN_TENSOR_TYPE_STATIC:
        return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
      case VYN_TENSOR_TYPE_APP_READ:
      case VYN_TENSOR_TYPE_APP_READWRITE:
        if (isOutput(id, *placement)) {
          VYN_LOG_ERROR("Duplicate output tensor configured for multiple nodes, tensor ID: %u", id);
          VYN_LOG_CHECK_FAILED("status == VYN_GRAPH_NO_ERROR");
          return VYN_GRAPH_ERROR_INVALID_TENSOR;
        }
        placement->outputs.push_back(tensor);
        break;
      case VYN_TENSOR_TYPE_NATIVE:
        if (isProduced(id, *placement)) {
          VYN_LOG_ERROR("Output tensor with ID: %u, configured for Node: %s is already in use", id,
                        node);
          return VYN_GRAPH_ERROR_INVALID_OP_CONFIG;
        }
        placement->produced.push_back(tensor);
        break;
      default:
        break;
    }
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::finalize(Vyn_ProfileHandle_t profile) {
  VYN_LOG_INFO("CpuGraph::%s", "finalize");
  m_finalized = false;
  auto metrics = vyn_profile::ScopedMetrics::create(profile, 1, "GRAPH_FINALIZE",
                                                    vyn_profile::kEventGraphFinalize,
                                                    vyn_profile::kUnitMicroseconds);
  if (m_nodes.empty()) {
    VYN_LOG_ERROR("Graph cannot contain zero nodes");
    return VYN_GRAPH_ERROR_EMPTY_GRAPH;
  }
  for (const auto& node : m_nodes) {
    const std::string name = node->getName();
    VYN_LOG_VERBOSE("CpuGraph::%s Node-Type : %s", "finalize", name.c_str());
    auto child = vyn_profile::ScopedMetrics::createChild(metrics, profile, 2, "", name.c_str(),
                                                         vyn_profile::kEventNode,
                                                         vyn_profile::kUnitMicroseconds);
    Vyn_ErrorCode_t status = node->finalize();
    if (status != VYN_SUCCESS) return status;
  }
  m_finalized = true;
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::execute(Vyn_ProfileHandle_t profile) {
  VYN_LOG_INFO("CpuGraph::%s", "execute");
  auto metrics = vyn_profile::ScopedMetrics::create(profile, 1, "GRAPH_EXECUTE",
                                                    vyn_profile::kEventGraphExecute,
                                                    vyn_profile::kUnitMicroseconds);
  std::unique_ptr<core::IPerfInfrastructure> perf = makePerfInfrastructure();
  const uint32_t before = kVoteBeforeNodesValue;
  perf->vote(kVoteBeforeNodes, &before);
  Vyn_ErrorCode_t status = VYN_SUCCESS;
  for (const auto& node : m_nodes) {
    const std::string name = node->getName();
    VYN_LOG_VERBOSE("CpuGraph::%s Node-Type : %s", "execute", name.c_str());
    auto child = vyn_profile::ScopedMetrics::createChild(metrics, profile, 2, "", name.c_str(),
                                                         vyn_profile::kEventNode,
                                                         vyn_profile::kUnitMicroseconds);
    status = node->execute();
    if (status != VYN_SUCCESS) break;
  }
  const uint32_t after = kVoteAfterNodesValue;
  perf->vote(kVoteAfterNodes, &after);
  return status;
}

Vyn_ErrorCode_t CpuGraph::setInputs(uint32_t count, const Vyn_TensorDesc_t* inputs) {
  if (count != m_inputs.size()) {
    VYN_LOG_ERROR("Expected number of inputs for Graph is %d instead %d provided",
                  static_cast<int>(m_inputs.size()), static_cast<int>(count));
    return VYN_GRAPH_ERROR_GENERAL;
  }
  std::unordered_set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const Vyn_TensorDesc_t& record = inputs[i];
    if (record.type == VYN_TENSOR_TYPE_STATIC || record.type == VYN_TENSOR_TYPE_NULL) {
      return VYN_GRAPH_ERROR_GENERAL;
    }
    if (!record.clientBuf.data) return VYN_GRAPH_ERROR_INVALID_TENSOR;
    std::shared_ptr<CpuTensor> tensor = findById(m_inputs, record.id);
    if (!tensor) {
      VYN_LOG_ERROR("Input Tensor with ID %u not registered with the Backend", record.id);
      return VYN_GRAPH_ERROR_INVALID_TENSOR;
    }
    if (!seen.insert(record.id).second) {
      VYN_LOG_ERROR("Input Tensor with ID %u given more than once", record.id);
      return VYN_GRAPH_ERROR_INVALID_TENSOR;
    }
    if (record.clientBuf.dataSize < tensor->getByteSize()) {
      VYN_LOG_ERROR("Input Tensor with ID %u: client buffer of %u bytes is smaller than %llu bytes",
                    record.id, record.clientBuf.dataSize,
                    static_cast<unsigned long long>(tensor->getByteSize()));
      return VYN_GRAPH_ERROR_INVALID_TENSOR;
    }
    VYN_RETURN_IF_ERROR(tensor->copyDataFrom(record.clientBuf.data, record.clientBuf.dataSize),
                        "status == VYN_GRAPH_NO_ERROR");
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::getOutputs(uint32_t count, Vyn_TensorDesc_t* outputs) {
  if (count != m_outputs.size()) {
    VYN_LOG_ERROR("Expected number of outputs for Graph is %d instead %d provided",
                  static_cast<int>(m_outputs.size()), static_cast<int>(count));
    return VYN_GRAPH_ERROR_GENERAL;
  }
  std::unordered_set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    Vyn_TensorDesc_t& record = outputs[i];
    std::shared_ptr<CpuTensor> tensor = findById(m_outputs, record.id);
    if (!tensor) {
      VYN_LOG_ERROR("Output Tensor with ID %u not registered", record.id);
      return VYN_GRAPH_ERROR_INVALID_TENSOR;
    }
    if (!seen.insert(record.id).second) {
      VYN_LOG_ERROR("Output Tensor with ID %u given more than once", record.id);
      return VYN_GRAPH_ERROR_INVALID_TENSOR;
    }
    if (record.clientBuf.data && record.clientBuf.dataSize < tensor->getByteSize()) {
      VYN_LOG_ERROR("Output Tensor with ID %u: client buffer of %u bytes is smaller than %llu bytes",
                    record.id, record.clientBuf.dataSize,
                    static_cast<unsigned long long>(tensor->getByteSize()));
      return VYN_TENSOR_ERROR_MISCONFIGURED;
    }
    VYN_RETURN_IF_ERROR(tensor->copyDataTo(record.clientBuf.data, record.clientBuf.dataSize),
                        "status == VYN_GRAPH_NO_ERROR");
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuGraph::free() {
  Vyn_ErrorCode_t status = VYN_SUCCESS;
  for (const auto& node : m_nodes) {
    status = node->release();
    if (status != VYN_SUCCESS) break;
  }
  for (auto& entry : m_tensors) entry.second->freeBuffers();
  m_tensors.clear();
  m_finalized = false;
  return status;
}

}  // namespace cpu
}  // namespace vyn
