#include "CPU/src/CpuOps/VynNode_TfDepthToSpace.hpp"

#include "Check.hpp"

namespace vyn {
namespace cpu {

Vyn_ErrorCode_t VynNode_TfDepthToSpace::unequalBlockSides() {
  VYN_LOG_CHECK_FAILED("block_height == block_width");
  return VYN_COMMON_ERROR_NOT_SUPPORTED;
}

VynNode_TfDepthToSpace::VynNode_TfDepthToSpace(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfDepthToSpace>());
  registerParams({"block_size"});
}

Vyn_ErrorCode_t VynNode_TfDepthToSpace::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  status = readSquareBlock(*this, opConfig);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfDepthToSpace)

}  // namespace cpu
}  // namespace vyn
