#include "CPU/src/CpuOps/VynNode_TfArgMax.hpp"

#include "CPU/src/CpuOps/ArgMinMaxSetup.hpp"

namespace vyn {
namespace cpu {

VynNode_TfArgMax::VynNode_TfArgMax(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfArgMax>());
  registerParams({"axis"});
  m_params.output_type = kTfLiteNoType;
  m_params.keep_dims = false;
}

Vyn_ErrorCode_t VynNode_TfArgMax::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  return readArgMinMaxParams(*this, opConfig, getTensor(opConfig->outputTensors[0]));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfArgMax)

}  // namespace cpu
}  // namespace vyn
