// The size input of the resize node classes.
#pragma once

#include <cstdint>
#include <memory>

#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

// The resize nodes' size input: an int32 [2] tensor holding the output's dimensions 1 and 2
// (height and width), added as the next kernel input. 6000 for an output of rank below 3.
inline Vyn_ErrorCode_t makeResizeSizeTensor(VynNode_Tflite& node,
                                            const std::shared_ptr<CpuTensor>& output,
                                            std::shared_ptr<CpuTensor>* sizeTensor) {
  if (!output || output->getRank() < 3 || !output->getCurrentDimensions()) {
    VYN_LOG_CHECK_FAILED("outTensor->getTensorRank() >= 3");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const uint32_t* dims = output->getCurrentDimensions();
  const int32_t size[2] = {static_cast<int32_t>(dims[1]), static_cast<int32_t>(dims[2])};
  return node.addOwnedInput(VYN_DATATYPE_INT_32, size, 2, sizeTensor);
}

}  // namespace cpu
}  // namespace vyn
