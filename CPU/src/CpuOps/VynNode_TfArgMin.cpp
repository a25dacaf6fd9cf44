#include "CPU/src/CpuOps/VynNode_TfArgMin.hpp"

#include "CPU/src/CpuOps/ArgMinMaxSetup.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfArgMin::VynNode_TfArgMin(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfArgMin>());
  registerParams({"axis"});
  m_params.output_type = kTfLiteNoType;
  m_params.keep_dims = false;
}

// The counts are the op validation's; only the first input and output records are taken, and
// they must be there.
Vyn_ErrorCode_t VynNode_TfArgMin::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfInputs < 1 || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs >= 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[0]), false);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs < 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs >= 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  status = addOutput(output);
  if (status != VYN_SUCCESS) return status;
  return readArgMinMaxParams(*this, opConfig, output);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfArgMin)

}  // namespace cpu
}  // namespace vyn
