#include "CPU/src/CpuOps/VynNode_TfArgbToRgb.hpp"

#include "CPU/src/CpuOps/ImageNodeSteps.hpp"

namespace vyn {
namespace cpu {

VynNode_TfArgbToRgb::VynNode_TfArgbToRgb(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfArgbToRgb>());
  registerParams({"reverse_output"});
  // Without "input_order" the alpha channel comes first, as the op's name says.
  m_params.inputOrder = 0;
  m_params.reverseOutput = false;
}

// Kind first: any parameter that is not a scalar fails.
Vyn_ErrorCode_t VynNode_TfArgbToRgb::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      scalarField<uint32_t>("input_order", m_params.inputOrder),
      scalarField<bool>("reverse_output", m_params.reverseOutput),
  };
  status = readParams(opConfig, rules);
  if (status == VYN_SUCCESS) status = setBuiltinData(&m_params);
  if (status == VYN_SUCCESS) {
    status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  }
  return status;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfArgbToRgb)

}  // namespace cpu
}  // namespace vyn
