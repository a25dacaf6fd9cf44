#include "CPU/src/CpuOps/VynNode_TfBoxWithNmsLimit.hpp"

#include "CPU/src/CpuOps/CountedOutputs.hpp"

namespace vyn {
namespace cpu {

VynNode_TfBoxWithNmsLimit::VynNode_TfBoxWithNmsLimit(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfBoxWithNmsLimit>());
  registerParams({"nms_kernel_method", "nms_score_threshold", "iou_threshold", "sigma"});
  m_params.scoreThreshold = 0.0f;
  m_params.preNmsLimit = -1;
  m_params.numOutputBoxes = 0;
}

VynNode_TfBoxWithNmsLimit::~VynNode_TfBoxWithNmsLimit() { releaseFromLast(&m_outputTensors); }

// Every parameter is a scalar.
Vyn_ErrorCode_t VynNode_TfBoxWithNmsLimit::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 3, 3, VYN_COUNT_TEXT("opConfig->numOfInputs == 3"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 4, 4, VYN_COUNT_TEXT("opConfig->numOfOutputs == 4"));
  if (status != VYN_SUCCESS) return status;
  for (uint32_t i = 0; i < 4; ++i) m_outputTensors.push_back(getTensor(opConfig->outputTensors[i]));

  const std::initializer_list<ParamRule> rules = {
      scalarField<int32_t>("nms_kernel_method", m_params.nmsKernelMethod),
      scalarField<float>("nms_score_threshold", m_params.nmsScoreThreshold),
      scalarField<float>("score_threshold", m_params.scoreThreshold),
      scalarField<int32_t>("pre_nms_limit", m_params.preNmsLimit),
      scalarField<float>("iou_threshold", m_params.iouThreshold),
      scalarField<float>("sigma", m_params.sigma),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

Vyn_ErrorCode_t VynNode_TfBoxWithNmsLimit::execute() {
  const Vyn_ErrorCode_t status = VynNode_Tflite::execute();
  if (status != VYN_SUCCESS) return status;
  setFirstExtent(m_outputTensors, m_params.numOutputBoxes);
  return VYN_SUCCESS;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfBoxWithNmsLimit)

}  // namespace cpu
}  // namespace vyn
