#include "CPU/src/CpuOps/VynNode_TfReduceMean.hpp"

#include "CPU/src/CpuOps/ReductionNodeSetup.hpp"

namespace vyn {
namespace cpu {

VYN_DEFINE_REDUCTION_CONSTRUCTOR(VynNode_ReduceMean)

// Input record 0 and every output record; no count is checked beyond there being the data.
Vyn_ErrorCode_t VynNode_ReduceMean::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  Vyn_ErrorCode_t status = checkCount(opConfig->numOfInputs, opConfig->inputTensors, 1, kAnyCount,
                                      VYN_COUNT_TEXT("opConfig->numOfInputs >= 1"));
  if (status != VYN_SUCCESS) return status;
  status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  VYN_REDUCTION_PARAM_RULES(VynNode_ReduceMean)
}

VYN_DEFINE_NODE_CREATOR(VynNode_ReduceMean)

}  // namespace cpu
}  // namespace vyn
