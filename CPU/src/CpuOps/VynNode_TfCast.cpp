#include "CPU/src/CpuOps/VynNode_TfCast.hpp"

namespace vyn {
namespace cpu {

VynNode_TfCast::VynNode_TfCast(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfCast>());
}

// Exactly one input and one output; parameters are not looked at.
Vyn_ErrorCode_t VynNode_TfCast::setup(const Vyn_OpConfig_t* opConfig) {
  const Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfCast)

}  // namespace cpu
}  // namespace vyn
