#include "CPU/src/CpuOps/VynNode_TfSplit.hpp"

#include <limits>
#include <vector>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfSplit::VynNode_TfSplit(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfSplit>());
  registerParams({"axis", "split_index"});
}

Vyn_ErrorCode_t VynNode_TfSplit::makeSplitTensor(const std::shared_ptr<CpuTensor>& data,
                                                 const OpParam& splitPoints, int32_t axis) {
  const std::shared_ptr<CpuTensor> points = getTensor(splitPoints.tensorParam);
  std::vector<int32_t> values;
  const Vyn_ErrorCode_t status =
      readTensorParam(splitPoints, points ? points->getNumElements() : 0, &values);
  if (status != VYN_SUCCESS) return status;
  const int64_t rank = data ? data->getRank() : 0;
  if (!data || axis < -rank || axis >= rank || !data->getCurrentDimensions()) {
    VYN_LOG_CHECK_FAILED("-rank <= axis && axis < rank");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const int64_t extent = data->getCurrentDimensions()[axis < 0 ? axis + rank : axis];
  std::vector<int32_t> sizes;
  int64_t previous = 0;
  for (int32_t point : values) {
    if (point == 0) continue;
    sizes.push_back(0);
    const int64_t size = static_cast<int64_t>(point) - previous;
    if (size < std::numeric_limits<int32_t>::min() || size > std::numeric_limits<int32_t>::max()) {
      VYN_LOG_CHECK_FAILED("splitSize fits int32");
      return VYN_GRAPH_ERROR_GENERAL;
    }
    sizes.back() = static_cast<int32_t>(size);
    previous = point;
  }
  const int64_t last = extent - previous;
  if (last < std::numeric_limits<int32_t>::min() || last > std::numeric_limits<int32_t>::max()) {
    VYN_LOG_CHECK_FAILED("splitSize fits int32");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  sizes.push_back(static_cast<int32_t>(last));
  m_params.num_splits = static_cast<int>(sizes.size());
  return ownTensor(VYN_DATATYPE_UINT_32, sizes.data(),
                            static_cast<uint32_t>(sizes.size()), &m_splitSizesTensor);
}

// The data, then the sizes of the pieces and the axis; every output, one per piece.
Vyn_ErrorCode_t VynNode_TfSplit::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> data = getTensor(opConfig->inputTensors[0]);
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  m_axis = 0;
  m_splitPoints = nullptr;
  const std::initializer_list<ParamRule> rules = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& param) {
         const uint32_t axis = getScalarValue<uint32_t>(param.scalarParam);
         m_axis = static_cast<int32_t>(axis);
         m_hasAxis = true;
         return ownTensor(VYN_DATATYPE_UINT_32, &axis, 1, &m_axisTensor);
       }},
      {"split_index", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& param) {
         m_splitPoints = &param;
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  m_hasAxis = false;
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  // Without both the creator's mandatory check rejects the node.
  if (!m_hasAxis || !m_splitPoints) return VYN_SUCCESS;
  status = makeSplitTensor(data, *m_splitPoints, m_axis);
  if (status != VYN_SUCCESS) return status;
  status = addInput(m_splitSizesTensor);
  if (status == VYN_SUCCESS) status = addInput(m_axisTensor);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfSplit)

}  // namespace cpu
}  // namespace vyn
