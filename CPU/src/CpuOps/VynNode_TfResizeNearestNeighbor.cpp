#include "CPU/src/CpuOps/VynNode_TfResizeNearestNeighbor.hpp"

#include "CPU/src/CpuOps/ImageNodeSteps.hpp"

namespace vyn {
namespace cpu {

VynNode_TfResizeNearestNeighbor::VynNode_TfResizeNearestNeighbor(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfResizeNearestNeighbor>());
  m_params.align_corners = false;
  m_params.half_pixel_centers = false;
}

Vyn_ErrorCode_t VynNode_TfResizeNearestNeighbor::makeSizeTensor(
    const std::shared_ptr<CpuTensor>& output) {
  return makeResizeSizeTensor(*this, output, &m_sizeTensor);
}

// The size tensor is made from output record 0, and the parameters read, before the output
// count is checked.
Vyn_ErrorCode_t VynNode_TfResizeNearestNeighbor::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs < 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  (void)makeSizeTensor(getTensor(opConfig->outputTensors[0]));

  const std::initializer_list<ParamRule> rules = {
      scalarField<bool>("align_corners", m_params.align_corners),
      scalarField<bool>("half_pixel_centers", m_params.half_pixel_centers),
  };
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status == VYN_SUCCESS) {
    status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  }
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfResizeNearestNeighbor)

}  // namespace cpu
}  // namespace vyn
