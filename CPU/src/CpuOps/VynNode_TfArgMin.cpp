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
  // Records 0 only, of at least one input and one output.
  Vyn_ErrorCode_t status = checkCount(opConfig->numOfInputs, opConfig->inputTensors, 1,
                                      kAnyCount, VYN_COUNT_TEXT("opConfig->numOfInputs >= 1"));
  if (status == VYN_SUCCESS) status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  status = checkCount(opConfig->numOfOutputs, opConfig->outputTensors, 1, kAnyCount,
                      VYN_COUNT_TEXT("opConfig->numOfOutputs >= 1"));
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  status = addOutput(output);
  if (status != VYN_SUCCESS) return status;
  return readArgMinMaxParams(*this, opConfig, output);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfArgMin)

}  // namespace cpu
}  // namespace vyn
