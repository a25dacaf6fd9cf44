#include "CPU/src/CpuOps/VynNode_TfDetectionOutput.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "CPU/src/CpuTensor.hpp"

namespace vyn {
namespace cpu {

namespace {
constexpr Vyn_ErrorCode_t kOk = VYN_SUCCESS;
}  // namespace

VynNode_TfDetectionOutput::VynNode_TfDetectionOutput(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfDetectionOutput>());
  registerParams({"delta_scaling_factors", "confidence_threshold", "iou_threshold"});
  m_params.maxClassesPerDetection = -1;
  m_params.maxNumDetectionsPerClass = -1;
  m_params.outputBackground = true;
  m_params.backgroundClassIdx = 0;
  m_params.useRegularNms = false;
  m_params.shareLocation = true;
  m_params.nmsEta = 1.0f;
  m_params.useBgInNms = false;
}

// Count failures are not logged.
Vyn_ErrorCode_t VynNode_TfDetectionOutput::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfDetectionOutput;
  initKernel();
  if (!opConfig || opConfig->numOfInputs != 3 || !opConfig->inputTensors) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    const Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[i]), false);
    if (status != VYN_SUCCESS) return status;
  }
  if (opConfig->numOfOutputs != 4 || !opConfig->outputTensors) return VYN_GRAPH_ERROR_GENERAL;
  for (uint32_t i = 0; i < 4; ++i) {
    const Vyn_ErrorCode_t status = addOutput(getTensor(opConfig->outputTensors[i]));
    if (status != VYN_SUCCESS) return status;
  }

  m_detectionLimit = -1;
  static const ParamRuleOf<Node> rules[] = {
      {"delta_scaling_factors", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) {
         std::vector<float> v;
         const Vyn_ErrorCode_t s = n.readTensorParam(p, 4, &v);
         if (s == VYN_SUCCESS) {
           n.m_params.scaleYScalar = v[0];
           n.m_params.scaleXScalar = v[1];
           n.m_params.scaleHScalar = v[2];
           n.m_params.scaleWScalar = v[3];
         }
         return s;
       }},
      {"confidence_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.scoreThresholdScalar = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"iou_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.ioUThresholdScalar = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"nms_type", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.useRegularNms = getScalarValue<bool>(p.scalarParam);
         return kOk;
       }},
      {"detection_limit", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_detectionLimit = getScalarValue<int32_t>(p.scalarParam);
         return kOk;
       }},
      {"background_class_idx", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.backgroundClassIdx = getScalarValue<uint32_t>(p.scalarParam);
         return kOk;
       }},
      {"output_background", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.outputBackground = getScalarValue<bool>(p.scalarParam);
         return kOk;
       }},
      {"share_location", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.shareLocation = getScalarValue<bool>(p.scalarParam);
         return kOk;
       }},
      {"nms_eta", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.nmsEta = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"use_bg_in_nms", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.useBgInNms = getScalarValue<bool>(p.scalarParam);
         return kOk;
       }},
  };
  Vyn_ErrorCode_t status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;

  // The limit's meaning depends on the final "nms_type".
  if (m_params.useRegularNms) {
    m_params.maxNumDetectionsPerClass = m_detectionLimit;
  } else {
    m_params.maxClassesPerDetection = m_detectionLimit;
  }
  std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  if (!output || output->getRank() < 1 || !output->getMaxDimensions()) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const uint32_t last = output->getMaxDimensions()[output->getRank() - 1];
  if (m_params.useRegularNms) {
    m_params.maxNumDetections = static_cast<int32_t>(last);
  } else {
    const uint32_t limit = static_cast<uint32_t>(m_detectionLimit);
    m_params.maxNumDetections = limit == 0 ? 0 : static_cast<int32_t>(last / limit);
  }
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfDetectionOutput)

}  // namespace cpu
}  // namespace vyn
