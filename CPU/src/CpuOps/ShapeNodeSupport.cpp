#include "CPU/src/CpuOps/ShapeNodeSupport.hpp"

#include "CPU/src/CpuOps/NodeTensors.hpp"

namespace vyn {
namespace cpu {

Vyn_ErrorCode_t addAllInputs(VynNode_Tflite& node, const Vyn_OpConfig_t* opConfig) {
  if (!opConfig || (opConfig->numOfInputs > 0 && !opConfig->inputTensors)) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  for (uint32_t i = 0; i < opConfig->numOfInputs; ++i) {
    const Vyn_ErrorCode_t status = node.addInput(node.getTensor(opConfig->inputTensors[i]), false);
    if (status != VYN_SUCCESS) return status;
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t addAllOutputs(VynNode_Tflite& node, const Vyn_OpConfig_t* opConfig) {
  if (!opConfig || (opConfig->numOfOutputs > 0 && !opConfig->outputTensors)) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  for (uint32_t i = 0; i < opConfig->numOfOutputs; ++i) {
    const Vyn_ErrorCode_t status = node.addOutput(node.getTensor(opConfig->outputTensors[i]));
    if (status != VYN_SUCCESS) return status;
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t makeInternalTensor(Vyn_DataType_t dataType, const void* values, uint32_t count,
                                   std::shared_ptr<CpuTensor>* tensor) {
  std::shared_ptr<CpuTensor> made;
  const Vyn_ErrorCode_t status = makeNodeTensor(dataType, values, count, &made);
  if (status != VYN_SUCCESS) return status;
  *tensor = std::move(made);
  return VYN_SUCCESS;
}

}  // namespace cpu
}  // namespace vyn
