#include "CPU/src/CpuOps/VynNode_TfHeatMapMaxKeypoint.hpp"

namespace vyn {
namespace cpu {

VynNode_TfHeatMapMaxKeypoint::VynNode_TfHeatMapMaxKeypoint(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfHeatMapMaxKeypoint>());
}

// Parameters, under any names, are not read.
Vyn_ErrorCode_t VynNode_TfHeatMapMaxKeypoint::setup(const Vyn_OpConfig_t* opConfig) {
  const Vyn_ErrorCode_t status = addInputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfInputs == 2"));
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfOutputs == 2"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfHeatMapMaxKeypoint)

}  // namespace cpu
}  // namespace vyn
