#include "CPU/src/CpuOps/VynNode_TfTranspose.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTranspose::VynNode_TfTranspose(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfTranspose>());
}

// The data, then each "perm" tensor; the kernel refuses a node without one.
Vyn_ErrorCode_t VynNode_TfTranspose::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return readParams(opConfig, {tensorInput("perm")});
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTranspose)

}  // namespace cpu
}  // namespace vyn
