#include "CPU/src/CpuOps/VynNode_TfDetectionOutput.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "CPU/src/CpuTensor.hpp"

namespace vyn {
namespace cpu {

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
  Vyn_ErrorCode_t status = addInputs(opConfig, 3, 3, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 4, 4, kSilentCount);
  if (status != VYN_SUCCESS) return status;

  m_detectionLimit = -1;
  const std::initializer_list<ParamRule> rules = {
      {"delta_scaling_factors", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) {
         std::vector<float> v;
         const Vyn_ErrorCode_t s = readTensorParam(p, 4, &v);
         if (s == VYN_SUCCESS) {
           m_params.scaleYScalar = v[0];
           m_params.scaleXScalar = v[1];
           m_params.scaleHScalar = v[2];
           m_params.scaleWScalar = v[3];
         }
         return s;
       }},
      scalarField<float>("confidence_threshold", m_params.scoreThresholdScalar),
      scalarField<float>("iou_threshold", m_params.ioUThresholdScalar),
      scalarField<bool>("nms_type", m_params.useRegularNms),
      scalarField<int32_t>("detection_limit", m_detectionLimit),
      scalarField<uint32_t>("background_class_idx", m_params.backgroundClassIdx),
      scalarField<bool>("output_background", m_params.outputBackground),
      scalarField<bool>("share_location", m_params.shareLocation),
      scalarField<float>("nms_eta", m_params.nmsEta),
      scalarField<bool>("use_bg_in_nms", m_params.useBgInNms),
  };
  status = readParams(opConfig, rules);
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
