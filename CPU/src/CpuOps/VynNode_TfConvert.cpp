#include "CPU/src/CpuOps/VynNode_TfConvert.hpp"


namespace vyn {
namespace cpu {

VynNode_TfConvert::VynNode_TfConvert(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfConvert>());
}

// Every record, unchecked (the kernel takes one of each); the empty record as builtin data.
Vyn_ErrorCode_t VynNode_TfConvert::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfConvert)

}  // namespace cpu
}  // namespace vyn
