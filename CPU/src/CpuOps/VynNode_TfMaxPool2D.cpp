#include "CPU/src/CpuOps/VynNode_TfMaxPool2D.hpp"

#include "CPU/src/CpuOps/PoolingNodeParams.hpp"

namespace vyn {
namespace cpu {

VynNode_TfMaxPool2D::VynNode_TfMaxPool2D(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfMaxPool2D>());
  registerParams({"stride", "filter_size", "pad_amount"});
  m_params.padding = kTfLitePaddingValid;
  m_params.activation = kTfLiteActNone;
}

Vyn_ErrorCode_t VynNode_TfMaxPool2D::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      VYN_POOL_WINDOW_RULES(m_params),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfMaxPool2D)

}  // namespace cpu
}  // namespace vyn
