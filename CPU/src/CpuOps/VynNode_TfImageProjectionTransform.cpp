#include "CPU/src/CpuOps/VynNode_TfImageProjectionTransform.hpp"

namespace vyn {
namespace cpu {

VynNode_TfImageProjectionTransform::VynNode_TfImageProjectionTransform(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfImageProjectionTransform>());
  m_params.interpolationMode = 0;
}

Vyn_ErrorCode_t VynNode_TfImageProjectionTransform::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfInputs == 2"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      scalarField<uint32_t>("interpolation_mode", m_params.interpolationMode),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfImageProjectionTransform)

}  // namespace cpu
}  // namespace vyn
