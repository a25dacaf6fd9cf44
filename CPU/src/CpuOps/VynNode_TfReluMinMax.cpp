#include "CPU/src/CpuOps/VynNode_TfReluMinMax.hpp"

namespace vyn {
namespace cpu {

VynNode_TfReluMinMax::VynNode_TfReluMinMax(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfReluMinMax>());
  registerParams({"min_value", "max_value"});
}

Vyn_ErrorCode_t VynNode_TfReluMinMax::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("(opConfig->numOfInputs == 1)"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kRules = {
      scalarField<float>("min_value", m_params.minValue),
      scalarField<float>("max_value", m_params.maxValue),
  };
  status = readParams(opConfig, kRules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfReluMinMax)

}  // namespace cpu
}  // namespace vyn
