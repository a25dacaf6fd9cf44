#include "CPU/src/CpuOps/VynNode_TfTanh.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTanh::VynNode_TfTanh(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfTanh>());
}

Vyn_ErrorCode_t VynNode_TfTanh::setup(const Vyn_OpConfig_t* opConfig) {
  const Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTanh)

}  // namespace cpu
}  // namespace vyn
