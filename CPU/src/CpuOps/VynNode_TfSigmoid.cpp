#include "CPU/src/CpuOps/VynNode_TfSigmoid.hpp"

namespace vyn {
namespace cpu {

VynNode_TfSigmoid::VynNode_TfSigmoid(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfSigmoid>());
}

Vyn_ErrorCode_t VynNode_TfSigmoid::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig || opConfig->numOfInputs != 1 || !opConfig->inputTensors) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[0]), false);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs != 1 || !opConfig->outputTensors) return VYN_GRAPH_ERROR_GENERAL;
  return addOutput(getTensor(opConfig->outputTensors[0]));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfSigmoid)

}  // namespace cpu
}  // namespace vyn
