#include "CPU/src/CpuOps/VynNode_TfConv2D.hpp"

#include "CPU/src/CpuOps/PoolingNodeParams.hpp"

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

void setPadAmount(const std::vector<int32_t>& pad, TfLitePadding* padding,
                  TfLitePaddingValues* values) {
  values->height = pad[0];
  values->height_offset = static_cast<int32_t>(int64_t{pad[1]} - pad[0]);
  values->width = pad[2];
  values->width_offset = static_cast<int32_t>(int64_t{pad[3]} - pad[2]);
  if (pad[0] != 0 || pad[1] != 0 || pad[2] != 0 || pad[3] != 0) *padding = kTfLitePaddingSame;
}

TfLiteCustomConvParams defaultConvParams() {
  TfLiteCustomConvParams p{};
  p.padding = kTfLitePaddingValid;
  p.activation = kTfLiteActNone;
  p.dilation_width_factor = 1;
  p.dilation_height_factor = 1;
  p.group = 1;
  p.dynamicWeights = false;
  return p;
}

VynNode_TfConv2D::VynNode_TfConv2D(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfConv2D>());
  registerParams({"stride", "pad_amount"});
  m_params = defaultConvParams();
}

Vyn_ErrorCode_t VynNode_TfConv2D::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(
      opConfig, 2, 3, VYN_COUNT_TEXT("(opConfig->numOfInputs > 1 && opConfig->numOfInputs < 4)"));
  if (status != VYN_SUCCESS) return status;
  if (getTensor(opConfig->inputTensors[1])->getType() != VYN_TENSOR_TYPE_STATIC) {
    m_params.dynamicWeights = true;
  }
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("group", m_params.group),
      pairField("stride", m_params.stride_height, m_params.stride_width),
      pairField("dilation", m_params.dilation_height_factor, m_params.dilation_width_factor),
      padAmountField(*this, "pad_amount", m_params.padding, m_params.paddingValues),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfConv2D)

}  // namespace cpu
}  // namespace vyn
