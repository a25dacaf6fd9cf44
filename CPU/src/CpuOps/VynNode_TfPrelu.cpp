#include "CPU/src/CpuOps/VynNode_TfPrelu.hpp"

namespace vyn {
namespace cpu {

VynNode_TfPrelu::VynNode_TfPrelu(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfPrelu>());
}

Vyn_ErrorCode_t VynNode_TfPrelu::setup(const Vyn_OpConfig_t* opConfig) {
  const Vyn_ErrorCode_t status = addInputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 0, kAnyCount, kSilentCount);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfPrelu)

}  // namespace cpu
}  // namespace vyn
