#include "CPU/src/CpuOps/VynNode_TfDequantize.hpp"

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfDequantize::VynNode_TfDequantize(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfDequantize>());
}

// The input's pair is copied once, here.
Vyn_ErrorCode_t VynNode_TfDequantize::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> input = getTensor(opConfig->inputTensors[0]);
  // Without a client-defined pair there is nothing to apply.
  if (input->getQuantEncoding() != 0 || input->getQuantDefinition() != 1) {
    return VYN_COMMON_ERROR_NOT_SUPPORTED;
  }
  m_params.scale = input->getQuantScale();
  m_params.offset = input->getQuantOffset();
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfDequantize)

}  // namespace cpu
}  // namespace vyn
