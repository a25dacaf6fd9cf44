#include "CPU/src/CpuOps/VynNode_TfSpaceToBatch.hpp"

namespace vyn {
namespace cpu {

VynNode_TfSpaceToBatch::VynNode_TfSpaceToBatch(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfSpaceToBatch>());
  registerParams({"block_size"});
}

Vyn_ErrorCode_t VynNode_TfSpaceToBatch::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return addSpaceBatchTensors(*this, opConfig, "pad_amount");
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfSpaceToBatch)

}  // namespace cpu
}  // namespace vyn
