#include "CPU/src/CpuOps/VynNode_TfBatchToSpace.hpp"

namespace vyn {
namespace cpu {

VynNode_TfBatchToSpace::VynNode_TfBatchToSpace(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfBatchToSpace>());
  registerParams({"block_size"});
}

Vyn_ErrorCode_t VynNode_TfBatchToSpace::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return addSpaceBatchTensors(*this, opConfig, "crops");
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfBatchToSpace)

}  // namespace cpu
}  // namespace vyn
