#include "CPU/src/CpuOps/VynNode_TfL2Norm.hpp"

namespace vyn {
namespace cpu {

VynNode_TfL2Norm::VynNode_TfL2Norm(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfL2Norm>());
  registerParams({"axis"});
  m_params.epsilon = 1e-12f;
}

Vyn_ErrorCode_t VynNode_TfL2Norm::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("axis", m_params.axis),
      scalarField<float>("epsilon", m_params.epsilon),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfL2Norm)

}  // namespace cpu
}  // namespace vyn
