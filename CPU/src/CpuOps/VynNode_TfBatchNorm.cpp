#include "CPU/src/CpuOps/VynNode_TfBatchNorm.hpp"

#include "CPU/src/CpuOps/ScaledInputs.hpp"

namespace vyn {
namespace cpu {

VynNode_TfBatchNorm::VynNode_TfBatchNorm(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfBatchNorm>());
}

// No parameter is read; the kernel gets no builtin data.
Vyn_ErrorCode_t VynNode_TfBatchNorm::setup(const Vyn_OpConfig_t* opConfig) {
  return addScaledInputsAndOutput(*this, opConfig, __FILE__, __LINE__);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfBatchNorm)

}  // namespace cpu
}  // namespace vyn
