#include "CPU/src/CpuOps/VynNode_TfDepthwiseConv2D.hpp"

#include "CPU/src/CpuOps/PoolingNodeParams.hpp"

#include "CPU/src/CpuOps/VynNode_TfConv2D.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

namespace {

// Layout states: 1 for data, 2 for a filter as given, 3 for a filter with its second-last axis
// moved to the front.
constexpr uint32_t kDataLayout = 1;
constexpr uint32_t kFilterLayout = 2;
constexpr uint32_t kDepthwiseFilterLayout = 3;

// The channel count of a tensor by its layout state.
uint32_t channelsOf(const CpuTensor& tensor, bool isFilter) {
  const uint32_t rank = tensor.getRank();
  const uint32_t* dims = tensor.getCurrentDimensions();
  const uint32_t state = tensor.getLayoutState();
  if (isFilter) {
    if (state == 1) return 0;
    if (state == 2 || state == 3) return rank > 3 && dims ? dims[3] : 0;
    return 1;
  }
  if (state == 1) return rank > 0 && dims ? dims[rank - 1] : 0;
  if (state == 2) return rank > 1 && dims ? dims[rank - 2] : 0;
  return 1;
}

}  // namespace

VynNode_TfDepthwiseConv2D::VynNode_TfDepthwiseConv2D(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfDepthwiseConv2D>());
  registerParams({"stride", "pad_amount"});
  m_params.padding = kTfLitePaddingValid;
  m_params.depthMultiplier = 1;
  m_params.activation = kTfLiteActNone;
  m_params.dilation_width_factor = 1;
  m_params.dilation_height_factor = 1;
}

Vyn_ErrorCode_t VynNode_TfDepthwiseConv2D::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfInputs < 2 || opConfig->numOfInputs > 3 || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("(opConfig->numOfInputs > 1 && opConfig->numOfInputs < 4)");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const std::shared_ptr<CpuTensor> input = getTensor(opConfig->inputTensors[0]);
  if (input) input->setLayoutState(kDataLayout);
  Vyn_ErrorCode_t status = addInput(input);
  if (status != VYN_SUCCESS) return status;

  // A filter shared with another node, or set up before, is converted once.
  const std::shared_ptr<CpuTensor> filter = getTensor(opConfig->inputTensors[1]);
  if (filter && filter->getLayoutState() != kDepthwiseFilterLayout) {
    filter->setLayoutState(kFilterLayout);
    status = filter->convertLayout(kDepthwiseFilterLayout);
    if (status != VYN_SUCCESS) return status;
  }
  status = addInput(filter);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfInputs == 3) {
    status = addInput(getTensor(opConfig->inputTensors[2]));
    if (status != VYN_SUCCESS) return status;
  }
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      pairField("stride", m_params.stride_height, m_params.stride_width),
      pairField("dilation", m_params.dilation_height_factor, m_params.dilation_width_factor),
      padAmountField(*this, "pad_amount", m_params.padding, m_params.paddingValues),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;

  const uint32_t inputChannels = channelsOf(*input, false);
  m_params.depthMultiplier =
      static_cast<int32_t>(inputChannels == 0 ? 0u : channelsOf(*filter, true) / inputChannels);
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfDepthwiseConv2D)

}  // namespace cpu
}  // namespace vyn
