#include "CPU/src/CpuOps/VynNode_TfLayerNorm.hpp"

#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfLayerNorm::VynNode_TfLayerNorm(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfLayerNorm>());
  registerParams({"axes"});
  m_params.epsilon = 0.001f;
}

// The parameters come first, so the axes tensor is the kernel's input 0.
Vyn_ErrorCode_t VynNode_TfLayerNorm::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  const std::initializer_list<ParamRule> kParams = {
      tensorInput("axes"),
      scalarField<float>("epsilon", m_params.epsilon),
  };
  // A scalar "axes" or a tensor "epsilon" is passed over.
  Vyn_ErrorCode_t status = readParams(opConfig, kParams, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  status = addInputs(opConfig, 1, 3,
                     VYN_COUNT_TEXT("opConfig->numOfInputs >= 1 && opConfig->numOfInputs <= 3"), 1);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfLayerNorm)

}  // namespace cpu
}  // namespace vyn
