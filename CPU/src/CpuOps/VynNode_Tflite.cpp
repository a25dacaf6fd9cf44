#include "CPU/src/CpuOps/VynNode_Tflite.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "CPU/src/CpuOps/NodeValidation.hpp"
#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "CPU/src/CpuRegistries.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"
#include "Logger.hpp"
#include "ScalarValue.hpp"

namespace vyn {
namespace cpu {
namespace {

using util::ScalarValue;

// Node parameters: an unknown data type code is warned about and its bits read as a float.
ScalarValue readScalar(const Vyn_Scalar_t& scalar) {
  const ScalarValue value = util::decodeScalar(scalar.dataType, scalar.uint32Value);
  if (value.kind == ScalarValue::Kind::Unknown) {
    VYN_LOG_WARN("Unsupported scalar param data type %d. Typecasting to float\n",
                 static_cast<int>(scalar.dataType));
  }
  return value;
}

bool isFloat(const ScalarValue& value) { return value.kind != ScalarValue::Kind::Integer; }

template <typename T>
T saturatingFromFloat(float value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(static_cast<double>(value));
  if (truncated <= static_cast<double>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  if (truncated >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(truncated);
}

bool isThirtyTwoBitType(uint32_t dataType) { return VynDataType_elementSize(dataType) == 4u; }

}  // namespace

template <>
uint32_t VynNode_Tflite::getScalarValue<uint32_t>(const Vyn_Scalar_t& scalar) {
  const ScalarValue r = readScalar(scalar);
  return isFloat(r) ? saturatingFromFloat<uint32_t>(r.real) : static_cast<uint32_t>(r.integer);
}

template <>
int32_t VynNode_Tflite::getScalarValue<int32_t>(const Vyn_Scalar_t& scalar) {
  const ScalarValue r = readScalar(scalar);
  return isFloat(r) ? saturatingFromFloat<int32_t>(r.real)
                    : static_cast<int32_t>(static_cast<uint32_t>(r.integer));
}

template <>
float VynNode_Tflite::getScalarValue<float>(const Vyn_Scalar_t& scalar) {
  const ScalarValue r = readScalar(scalar);
  return isFloat(r) ? r.real : static_cast<float>(r.integer);
}

template <>
bool VynNode_Tflite::getScalarValue<bool>(const Vyn_Scalar_t& scalar) {
  const ScalarValue r = readScalar(scalar);
  return isFloat(r) ? r.real != 0.0f : r.integer != 0;
}

VynNode_Tflite::VynNode_Tflite(const char* nodeName)
    : m_adapter(new TfliteAdapter()), m_name(nodeName ? nodeName : "") {}

VynNode_Tflite::~VynNode_Tflite() {
  for (const std::shared_ptr<CpuTensor>& tensor : m_ownedTensors) tensor->freeBuffers();
  while (!m_ownedTensors.empty()) m_ownedTensors.pop_back();
}

void VynNode_Tflite::registerParams(const std::vector<std::string>& names) {
  for (const std::string& name : names) m_expectedParams[name] = false;
}

Vyn_ErrorCode_t VynNode_Tflite::markParamSet(const std::string& name) {
  auto it = m_expectedParams.find(name);
  if (it == m_expectedParams.end()) return VYN_GRAPH_ERROR_GENERAL;
  it->second = true;
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_Tflite::checkAllParamsSet() const {
  for (const auto& entry : m_expectedParams) {
    if (!entry.second) return VYN_GRAPH_ERROR_GENERAL;
  }
  return VYN_SUCCESS;
}

void VynNode_Tflite::initKernel() { m_adapter->initKernel(); }

Vyn_ErrorCode_t VynNode_Tflite::addInput(const std::shared_ptr<CpuTensor>& tensor, bool optional) {
  if (m_adapter->addInputTensor(tensor, optional) != 0) {
    VYN_LOG_CHECK_FAILED("addInputTensor(tensor, optional) == 0");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_Tflite::addOutput(const std::shared_ptr<CpuTensor>& tensor) {
  if (m_adapter->addOutputTensor(tensor) != 0) {
    VYN_LOG_CHECK_FAILED("addOutputTensor(tensor) == 0");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_Tflite::setBuiltinData(void* data) {
  m_adapter->setBuiltinData(data);
  return VYN_SUCCESS;
}

std::shared_ptr<CpuTensor> VynNode_Tflite::getTensor(const Vyn_TensorDesc_t& record) const {
  return getGraphTensor(static_cast<const void*>(m_graphHandle), record.id);
}

template <typename T>
Vyn_ErrorCode_t VynNode_Tflite::readTensorParam(const OpParam& param, size_t count,
                                                std::vector<T>* values) const {
  static_assert(sizeof(T) == 4, "tensor parameters hold 32-bit values");
  if (param.paramType != VYN_PARAMTYPE_TENSOR || !values) return VYN_GRAPH_ERROR_GENERAL;
  std::shared_ptr<CpuTensor> tensor = getTensor(param.tensorParam);
  if (!tensor || !tensor->getData()) {
    VYN_LOG_CHECK_FAILED("paramTensor");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  if (!isThirtyTwoBitType(tensor->getDataType()) || tensor->getNumElements() < count ||
      tensor->getByteSize() / sizeof(T) < count) {
    VYN_LOG_CHECK_FAILED("paramTensor->getNumElements() >= count");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  values->resize(count);
  if (count > 0) std::memcpy(values->data(), tensor->getData(), count * sizeof(T));
  return VYN_SUCCESS;
}

template Vyn_ErrorCode_t VynNode_Tflite::readTensorParam<int32_t>(const OpParam&, size_t,
                                                                  std::vector<int32_t>*) const;
template Vyn_ErrorCode_t VynNode_Tflite::readTensorParam<float>(const OpParam&, size_t,
                                                                std::vector<float>*) const;

Vyn_ErrorCode_t VynNode_Tflite::validate(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_COMMON_ERROR_NULL_ARGUMENT;
  return validateBuiltinOpConfig(*opConfig);
}

Vyn_ErrorCode_t VynNode_Tflite::setup(const Vyn_OpConfig_t*) { return VYN_SUCCESS; }

Vyn_ErrorCode_t VynNode_Tflite::readParams(const Vyn_OpConfig_t* opConfig,
                                           std::initializer_list<ParamRule> rules,
                                           OtherParam unknownName, OtherParam otherType) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfParams > 0 && !opConfig->params) return VYN_GRAPH_ERROR_GENERAL;
  for (uint32_t i = 0; i < opConfig->numOfParams; ++i) {
    const OpParam& param = opConfig->params[i];
    const ParamRule* rule = nullptr;
    bool known = false;
    for (const ParamRule& candidate : rules) {
      if (param.name && std::strcmp(candidate.name, param.name) == 0) {
        known = true;
        if (candidate.paramType == param.paramType) {
          rule = &candidate;
          break;
        }
      }
    }
    if (!rule) {
      if ((known ? otherType : unknownName) == OtherParam::Skip) continue;
      return VYN_GRAPH_ERROR_GENERAL;
    }
    const Vyn_ErrorCode_t status = rule->read(param);
    if (status != VYN_SUCCESS) return status;
    if (m_expectedParams.count(rule->name)) markParamSet(rule->name);
  }
  return VYN_SUCCESS;
}

ParamRule VynNode_Tflite::tensorField(const char* name, std::shared_ptr<CpuTensor>& tensor) const {
  std::shared_ptr<CpuTensor>* target = &tensor;
  return {name, VYN_PARAMTYPE_TENSOR, [this, target](const OpParam& param) {
            *target = getTensor(param.tensorParam);
            return Vyn_ErrorCode_t{VYN_SUCCESS};
          }};
}

ParamRule VynNode_Tflite::tensorInput(const char* name) {
  return {name, VYN_PARAMTYPE_TENSOR,
          [this](const OpParam& param) { return addInput(getTensor(param.tensorParam), false); }};
}

ParamRule VynNode_Tflite::ignoredParam(const char* name, uint32_t paramType) {
  return {name, paramType, [](const OpParam&) { return Vyn_ErrorCode_t{VYN_SUCCESS}; }};
}

Vyn_ErrorCode_t VynNode_Tflite::checkCount(uint32_t count, const void* records, uint32_t min,
                                           uint32_t max, const CountText& text) {
  if (count < min || count > max || (count > 0 && !records)) {
    if (text.condition) util::logCheckFailed(text.file, text.line, text.condition);
    return VYN_GRAPH_ERROR_GENERAL;
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_Tflite::addInputs(const Vyn_OpConfig_t* opConfig, uint32_t min,
                                          uint32_t max, const CountText& text,
                                          uint32_t optionalFrom) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  Vyn_ErrorCode_t status =
      checkCount(opConfig->numOfInputs, opConfig->inputTensors, min, max, text);
  for (uint32_t i = 0; status == VYN_SUCCESS && i < opConfig->numOfInputs; ++i) {
    status = addInput(getTensor(opConfig->inputTensors[i]), i >= optionalFrom);
  }
  return status;
}

Vyn_ErrorCode_t VynNode_Tflite::addOutputs(const Vyn_OpConfig_t* opConfig, uint32_t min,
                                           uint32_t max, const CountText& text) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  Vyn_ErrorCode_t status =
      checkCount(opConfig->numOfOutputs, opConfig->outputTensors, min, max, text);
  for (uint32_t i = 0; status == VYN_SUCCESS && i < opConfig->numOfOutputs; ++i) {
    status = addOutput(getTensor(opConfig->outputTensors[i]));
  }
  return status;
}

Vyn_ErrorCode_t VynNode_Tflite::ownTensor(uint32_t dataType, const std::vector<uint32_t>& dims,
                                          const void* values, std::shared_ptr<CpuTensor>* tensor) {
  if (!tensor) return VYN_COMMON_ERROR_NULL_ARGUMENT;
  auto made = std::make_shared<CpuTensor>();
  std::vector<uint32_t> extents = dims;
  Vyn_TensorDesc_t desc{};
  desc.type = VYN_TENSOR_TYPE_NATIVE;
  desc.dataType = dataType;
  desc.quantizeParams.definition = VYN_DEFINITION_UNDEFINED;
  desc.quantizeParams.encoding = VYN_DEFINITION_UNDEFINED;
  desc.rank = static_cast<uint32_t>(extents.size());
  desc.maxDimensions = extents.data();
  desc.currentDimensions = extents.data();
  m_ownedTensors.reserve(m_ownedTensors.size() + 1);
  Vyn_ErrorCode_t status = made->init(&desc, 0);
  if (status == VYN_SUCCESS && values) status = made->copyDataFrom(values, made->getByteSize());
  if (status != VYN_SUCCESS) {
    made->freeBuffers();
    return status;
  }
  m_ownedTensors.push_back(made);
  *tensor = std::move(made);
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_Tflite::addOwnedInput(uint32_t dataType, const void* values, uint32_t n,
                                              std::shared_ptr<CpuTensor>* tensor) {
  const Vyn_ErrorCode_t status = ownTensor(dataType, values, n, tensor);
  if (status != VYN_SUCCESS) return status;
  return addInput(*tensor, false);
}

Vyn_ErrorCode_t VynNode_Tflite::finalize() {
  m_prepared = false;
  try {
    const TfLiteStatus status = m_adapter->prepareKernel();
    if (!getRegistration() || status != kTfLiteOk) return VYN_GRAPH_ERROR_GENERAL;
  } catch (...) {
    return VYN_COMMON_ERROR_GENERAL;
  }
  m_prepared = true;
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_Tflite::execute() {
  TfLiteRegistration* registration = getRegistration();
  if (!m_prepared || !registration || !registration->invoke) {
    VYN_LOG_CHECK_FAILED("kernelPrepared");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  try {
    if (m_adapter->invokeKernel() != kTfLiteOk) return VYN_GRAPH_ERROR_GENERAL;
  } catch (...) {
    return VYN_COMMON_ERROR_GENERAL;
  }
  return VYN_SUCCESS;
}

void logMandatoryParamFailure(const char* nodeName) {
  VYN_LOG_ERROR("Validate Mandatory Param failed for node: %s\n", nodeName ? nodeName : "");
}

}  // namespace cpu
}  // namespace vyn
