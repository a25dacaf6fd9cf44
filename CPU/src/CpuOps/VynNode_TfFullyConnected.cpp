#include "CPU/src/CpuOps/VynNode_TfFullyConnected.hpp"

#include "CPU/src/CpuTensor.hpp"
#include "Common/Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfFullyConnected::VynNode_TfFullyConnected(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfFullyConnected>());
  m_params.activation = kTfLiteActNone;
  m_params.weights_format = kTfLiteFullyConnectedWeightsFormatDefault;
  m_params.keep_num_dims = false;
}

// The configuration's parameters are not looked at.
Vyn_ErrorCode_t VynNode_TfFullyConnected::setup(const Vyn_OpConfig_t* opConfig) {
  // Without a bias the kernel's third input is absent.
  Vyn_ErrorCode_t status = addInputs(
      opConfig, 2, 3,
      VYN_COUNT_TEXT("(opConfig->numOfInputs == 2) || (opConfig->numOfInputs == 3)"));
  if (status == VYN_SUCCESS && opConfig->numOfInputs == 2) status = addInput(nullptr, true);
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> input = getTensor(opConfig->inputTensors[0]);
  if (opConfig->numOfOutputs != 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  status = addOutput(output);
  if (status != VYN_SUCCESS) return status;
  m_params.keep_num_dims = input && output && input->getRank() == output->getRank();
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfFullyConnected)

}  // namespace cpu
}  // namespace vyn
