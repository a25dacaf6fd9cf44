#include "CPU/src/CpuOps/VynNode_TfAxisAlignedBboxTransform.hpp"

namespace vyn {
namespace cpu {

VynNode_TfAxisAlignedBboxTransform::VynNode_TfAxisAlignedBboxTransform(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfAxisAlignedBboxTransform>());
}

// Parameters, under any names, are not read.
Vyn_ErrorCode_t VynNode_TfAxisAlignedBboxTransform::setup(const Vyn_OpConfig_t* opConfig) {
  const Vyn_ErrorCode_t status = addInputs(opConfig, 4, 4, VYN_COUNT_TEXT("opConfig->numOfInputs == 4"));
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfAxisAlignedBboxTransform)

}  // namespace cpu
}  // namespace vyn
