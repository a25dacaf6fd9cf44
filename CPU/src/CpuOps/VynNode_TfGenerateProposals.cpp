#include "CPU/src/CpuOps/VynNode_TfGenerateProposals.hpp"

#include <vector>

#include "CPU/src/CpuOps/CountedOutputs.hpp"

namespace vyn {
namespace cpu {

VynNode_TfGenerateProposals::VynNode_TfGenerateProposals(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfGenerateProposals>());
  registerParams({"img_size_ratio", "iou_threshold"});
  m_params.preNmsTopN = -1;
  m_params.postNmsTopN = -1;
  m_params.minSize = 0.0f;
  m_params.useNchw = false;
  m_params.numOutputBoxes = 0;
}

VynNode_TfGenerateProposals::~VynNode_TfGenerateProposals() { releaseFromLast(&m_outputTensors); }

Vyn_ErrorCode_t VynNode_TfGenerateProposals::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 4, 4, VYN_COUNT_TEXT("opConfig->numOfInputs == 4"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 3, 3, VYN_COUNT_TEXT("opConfig->numOfOutputs == 3"));
  if (status != VYN_SUCCESS) return status;
  for (uint32_t i = 0; i < 3; ++i) m_outputTensors.push_back(getTensor(opConfig->outputTensors[i]));

  const std::initializer_list<ParamRule> rules = {
      {"img_size_ratio", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) {
         std::vector<float> v;
         const Vyn_ErrorCode_t s = readTensorParam(p, 2, &v);
         if (s == VYN_SUCCESS) {
           m_params.heightStride = v[0];
           m_params.widthStride = v[1];
         }
         return s;
       }},
      scalarField<float>("iou_threshold", m_params.iouThreshold),
      scalarField<float>("min_size", m_params.minSize),
      scalarField<int32_t>("pre_nms_limit", m_params.preNmsTopN),
      scalarField<int32_t>("post_nms_limit", m_params.postNmsTopN),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

Vyn_ErrorCode_t VynNode_TfGenerateProposals::execute() {
  const Vyn_ErrorCode_t status = VynNode_Tflite::execute();
  if (status != VYN_SUCCESS) return status;
  setFirstExtent(m_outputTensors, m_params.numOutputBoxes);
  return VYN_SUCCESS;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfGenerateProposals)

}  // namespace cpu
}  // namespace vyn
