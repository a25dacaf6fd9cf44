#include "CPU/src/CpuOps/VynNode_TfRelu6.hpp"

namespace vyn {
namespace cpu {

VynNode_TfRelu6::VynNode_TfRelu6(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfRelu6>());
}

Vyn_ErrorCode_t VynNode_TfRelu6::setup(const Vyn_OpConfig_t* opConfig) {
  const Vyn_ErrorCode_t status = addInputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 0, kAnyCount, kSilentCount);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfRelu6)

}  // namespace cpu
}  // namespace vyn
