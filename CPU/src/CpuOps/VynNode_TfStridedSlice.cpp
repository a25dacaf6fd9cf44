#include "CPU/src/CpuOps/VynNode_TfStridedSlice.hpp"

#include <vector>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

namespace {

constexpr Vyn_ErrorCode_t kOk = VYN_SUCCESS;

bool isThirtyTwoBitInteger(uint32_t dataType) {
  return dataType == VYN_DATATYPE_INT_32 || dataType == VYN_DATATYPE_UINT_32;
}

}  // namespace

VynNode_TfStridedSlice::VynNode_TfStridedSlice(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfStridedSlice>());
  registerParams({"ranges"});
}

// "ranges" must be [n][3] of 32-bit integers with n >= 1, its buffer holding every row.
Vyn_ErrorCode_t VynNode_TfStridedSlice::makeRangeTensors(const std::shared_ptr<CpuTensor>& ranges) {
  if (!ranges || !ranges->getData() || ranges->getRank() != 2 ||
      !isThirtyTwoBitInteger(ranges->getDataType())) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const uint32_t n = ranges->getCurrentDimensions()[0];
  if (n == 0 || ranges->getCurrentDimensions()[1] != 3 ||
      ranges->getByteSize() < static_cast<uint64_t>(n) * 3 * sizeof(int32_t)) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = ownTensor(VYN_DATATYPE_INT_32, nullptr, n, &m_beginTensor);
  if (status == kOk) status = ownTensor(VYN_DATATYPE_INT_32, nullptr, n, &m_endTensor);
  if (status == kOk) status = ownTensor(VYN_DATATYPE_INT_32, nullptr, n, &m_stridesTensor);
  if (status != kOk) return status;

  const int32_t* rows = static_cast<const int32_t*>(ranges->getData());
  std::vector<int32_t> columns[3];
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) columns[k].push_back(rows[i * 3 + k]);
  }
  const std::shared_ptr<CpuTensor>* targets[3] = {&m_beginTensor, &m_endTensor, &m_stridesTensor};
  for (int k = 0; k < 3; ++k) {
    status = (*targets[k])->copyDataFrom(columns[k].data(), columns[k].size() * sizeof(int32_t));
    if (status != kOk) return status;
    status = addInput(*targets[k], false);
    if (status != kOk) return status;
  }
  return kOk;
}

Vyn_ErrorCode_t VynNode_TfStridedSlice::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      {"ranges", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) { return makeRangeTensors(getTensor(p.tensorParam)); }},
      scalarField<uint32_t>("begin_mask", m_params.begin_mask),
      scalarField<uint32_t>("end_mask", m_params.end_mask),
      scalarField<uint32_t>("ellipsis_mask", m_params.ellipsis_mask),
      scalarField<uint32_t>("new_axes_mask", m_params.new_axis_mask),
      scalarField<uint32_t>("shrink_axes", m_params.shrink_axis_mask),
  };
  status = readParams(opConfig, kParams);
  if (status != kOk) return status;
  setBuiltinData(&m_params);

  return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfStridedSlice)

}  // namespace cpu
}  // namespace vyn
