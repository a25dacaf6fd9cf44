#include "CPU/src/CpuOps/VynNode_TfL2Pool2D.hpp"

#include "CPU/src/CpuOps/PoolingNodeParams.hpp"
#include "Common/Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfL2Pool2D::VynNode_TfL2Pool2D(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfL2Pool2D>());
  registerParams({"stride", "filter_size", "pad_amount"});
  m_params.padding = kTfLitePaddingValid;
  m_params.activation = kTfLiteActNone;
}

// The parameters are read before the output is looked at.
Vyn_ErrorCode_t VynNode_TfL2Pool2D::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfInputs != 1 || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      VYN_POOL_WINDOW_RULES(m_params),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  status = setBuiltinData(&m_params);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs != 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  return addOutput(getTensor(opConfig->outputTensors[0]));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfL2Pool2D)

}  // namespace cpu
}  // namespace vyn
