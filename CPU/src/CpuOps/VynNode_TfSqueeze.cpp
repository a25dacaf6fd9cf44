#include "CPU/src/CpuOps/VynNode_TfSqueeze.hpp"

namespace vyn {
namespace cpu {

VynNode_TfSqueeze::VynNode_TfSqueeze(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfSqueeze>());
  m_params.num_squeeze_dims = 0;
}

// No dimension listed: the kernel drops every dimension of extent 1.
Vyn_ErrorCode_t VynNode_TfSqueeze::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfSqueeze)

}  // namespace cpu
}  // namespace vyn
