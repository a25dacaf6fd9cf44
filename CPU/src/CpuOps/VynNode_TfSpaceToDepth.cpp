#include "CPU/src/CpuOps/VynNode_TfSpaceToDepth.hpp"

namespace vyn {
namespace cpu {

// Unequal sides: refused without a message.
Vyn_ErrorCode_t VynNode_TfSpaceToDepth::unequalBlockSides() { return VYN_GRAPH_ERROR_GENERAL; }

VynNode_TfSpaceToDepth::VynNode_TfSpaceToDepth(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfSpaceToDepth>());
  registerParams({"block_size"});
}

Vyn_ErrorCode_t VynNode_TfSpaceToDepth::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  status = readSquareBlock(*this, opConfig);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfSpaceToDepth)

}  // namespace cpu
}  // namespace vyn
