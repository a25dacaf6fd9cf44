#include "CPU/src/CpuOps/VynNode_TfTransposeConv2D.hpp"

#include "CPU/src/CpuOps/PoolingNodeParams.hpp"

#include <cstring>

#include "CPU/src/CpuOps/VynNode_TfConv2D.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

namespace {

// Layout states of a filter: 2 as given, 1 with its last axis moved to the front.
constexpr uint32_t kFilterLayout = 2;
constexpr uint32_t kLastAxisFirst = 1;

}  // namespace

VynNode_TfTransposeConv2D::VynNode_TfTransposeConv2D(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfTransposeConv2D>());
  registerParams({"stride", "pad_amount"});
  m_params.padding = kTfLitePaddingValid;
  m_params.group = 1;
}

Vyn_ErrorCode_t VynNode_TfTransposeConv2D::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfOutputs < 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  if (!output || output->getRank() != 4 || !output->getCurrentDimensions()) {
    VYN_LOG_CHECK_FAILED("output->getRank() == 4");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status =
      ownTensor(VYN_DATATYPE_UINT_32, output->getCurrentDimensions(), 4, &m_outputShape);
  if (status != VYN_SUCCESS) return status;
  status = addInput(m_outputShape);
  if (status != VYN_SUCCESS) return status;

  if (opConfig->numOfInputs < 2 || opConfig->numOfInputs > 3 || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("(opConfig->numOfInputs > 1 && opConfig->numOfInputs < 4)");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  std::shared_ptr<CpuTensor> filter = getTensor(opConfig->inputTensors[1]);
  if (filter && filter->getType() != VYN_TENSOR_TYPE_STATIC) {
    // A rank-4 copy with the last axis first, filled at each run.
    const uint32_t* d = filter->getCurrentDimensions();
    if (filter->getRank() != 4 || !d) return VYN_TENSOR_ERROR_MISCONFIGURED;
    status = ownTensor(filter->getDataType(), {d[3], d[0], d[1], d[2]}, nullptr, &m_rotatedFilter);
    if (status != VYN_SUCCESS) return status;
    m_clientFilter = filter;
    filter = m_rotatedFilter;
  } else if (filter && filter->getLayoutState() != kLastAxisFirst) {
    // A filter shared with another node, or set up before, is converted once.
    filter->setLayoutState(kFilterLayout);
    status = filter->convertLayout(kLastAxisFirst);
    if (status != VYN_SUCCESS) return status;
  }
  status = addInput(filter);
  if (status != VYN_SUCCESS) return status;
  status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfInputs == 3) {
    status = addInput(getTensor(opConfig->inputTensors[2]));
    if (status != VYN_SUCCESS) return status;
  }
  if (opConfig->numOfOutputs != 1) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  status = addOutput(output);
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("group", m_params.group),
      pairField("stride", m_params.strideHeight, m_params.strideWidth),
      pairField("output_padding", m_params.outputPaddingHeight, m_params.outputPaddingWidth),
      padAmountField(*this, "pad_amount", m_params.padding, m_params.paddingValues),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

// [kH, kW, inC, outG] from the client's filter into [outG, kH, kW, inC].
Vyn_ErrorCode_t VynNode_TfTransposeConv2D::refreshRotatedFilter() {
  if (!m_clientFilter || !m_rotatedFilter) return VYN_SUCCESS;
  const uint32_t* d = m_clientFilter->getCurrentDimensions();
  const uint64_t elementSize = VynDataType_elementSize(m_clientFilter->getDataType());
  const uint64_t outer = uint64_t{d[0]} * d[1] * d[2];
  const uint64_t channels = d[3];
  const uint64_t bytes = outer * channels * elementSize;
  if (bytes == 0) return VYN_SUCCESS;
  const auto* src = static_cast<const unsigned char*>(m_clientFilter->getData());
  auto* dst = static_cast<unsigned char*>(m_rotatedFilter->getData());
  if (!src || !dst || m_clientFilter->getByteSize() < bytes ||
      m_rotatedFilter->getByteSize() < bytes) {
    VYN_LOG_CHECK_FAILED("filter data present");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  for (uint64_t r = 0; r < outer; ++r)
    for (uint64_t c = 0; c < channels; ++c)
      std::memcpy(dst + (c * outer + r) * elementSize, src + (r * channels + c) * elementSize,
                  static_cast<size_t>(elementSize));
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t VynNode_TfTransposeConv2D::execute() {
  const Vyn_ErrorCode_t status = refreshRotatedFilter();
  if (status != VYN_SUCCESS) return status;
  return VynNode_Tflite::execute();
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTransposeConv2D)

}  // namespace cpu
}  // namespace vyn
