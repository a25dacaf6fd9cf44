// The inputs of the nodes that take data, a required scale and an optional offset: the
// kernel always gets three, the third -1 when only two records are given.
#pragma once

#include "CPU/src/CpuOps/VynNode_Tflite.hpp"

namespace vyn {
namespace cpu {

// Failed count checks are logged with the caller's file and line.
inline Vyn_ErrorCode_t addScaledInputsAndOutput(VynNode_Tflite& node,
                                                const Vyn_OpConfig_t* opConfig,
                                                const char* file, int line) {
  Vyn_ErrorCode_t status = node.addInputs(
      opConfig, 2, 3,
      CountText{"(opConfig->numOfInputs == 2) || (opConfig->numOfInputs == 3)", file, line});
  if (status == VYN_SUCCESS && opConfig->numOfInputs == 2) status = node.addInput(nullptr, true);
  if (status != VYN_SUCCESS) return status;
  return node.addOutputs(opConfig, 1, 1, CountText{"opConfig->numOfOutputs == 1", file, line});
}

}  // namespace cpu
}  // namespace vyn
