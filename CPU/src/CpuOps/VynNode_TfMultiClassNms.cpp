#include "CPU/src/CpuOps/VynNode_TfMultiClassNms.hpp"

#include <cstdint>
#include <memory>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"
#include "Logger.hpp"

namespace vyn {
namespace cpu {

namespace {
constexpr Vyn_ErrorCode_t kOk = VYN_SUCCESS;
}  // namespace

VynNode_TfMultiClassNms::VynNode_TfMultiClassNms(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfMultiClassNms>());
  registerParams({"iou_threshold"});
  m_params.scoreThreshold = 0.0f;
  m_params.softNmsSigma = 0.0f;
}

Vyn_ErrorCode_t VynNode_TfMultiClassNms::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status =
      addInputs(opConfig, 2, kAnyCount, VYN_COUNT_TEXT("opConfig->numOfInputs >= 2"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 4, kAnyCount, VYN_COUNT_TEXT("opConfig->numOfOutputs >= 4"));
  if (status != VYN_SUCCESS) return status;

  m_typeName = opConfig->typeName ? opConfig->typeName : "";
  const std::initializer_list<ParamRule> rules = {
      scalarField<float>("iou_threshold", m_params.iouThreshold),
      scalarField<float>("score_threshold", m_params.scoreThreshold),
      {"soft_nms_sigma", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         m_params.softNmsSigma = getScalarValue<float>(p.scalarParam);
         VYN_LOG_ERROR("soft_nms_sigma is not currently supported in %s\n", m_typeName);
         return kOk;
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;

  std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  if (!output || output->getRank() < 2 || !output->getMaxDimensions()) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  m_params.maxNumBoxes = static_cast<int32_t>(output->getMaxDimensions()[1]);
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfMultiClassNms)

}  // namespace cpu
}  // namespace vyn
