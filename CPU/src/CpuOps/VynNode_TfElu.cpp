#include "CPU/src/CpuOps/VynNode_TfElu.hpp"

namespace vyn {
namespace cpu {

VynNode_TfElu::VynNode_TfElu(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfElu>());
  m_params.alpha = 1.0f;
}

Vyn_ErrorCode_t VynNode_TfElu::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kRules = {
      scalarField<float>("alpha", m_params.alpha),
  };
  status = readParams(opConfig, kRules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfElu)

}  // namespace cpu
}  // namespace vyn
