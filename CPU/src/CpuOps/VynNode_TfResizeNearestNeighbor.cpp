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

VynNode_TfResizeNearestNeighbor::~VynNode_TfResizeNearestNeighbor() {
  releaseNodeTensors({&m_sizeTensor});
}

Vyn_ErrorCode_t VynNode_TfResizeNearestNeighbor::makeSizeTensor(
    const std::shared_ptr<CpuTensor>& output) {
  return makeResizeSizeTensor(*this, output, &m_sizeTensor);
}

// The size tensor is made from output record 0, and the parameters read, before the output
// count is checked.
Vyn_ErrorCode_t VynNode_TfResizeNearestNeighbor::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfResizeNearestNeighbor;
  initKernel();
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  Vyn_ErrorCode_t status = checkRecordCount(opConfig->numOfInputs, opConfig->inputTensors, 1,
                                            "opConfig->numOfInputs == 1", __FILE__, __LINE__);
  if (status == VYN_SUCCESS) status = addInputRecords(*this, *opConfig, 1);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs < 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  (void)makeSizeTensor(getTensor(opConfig->outputTensors[0]));

  static const ParamRuleOf<Node> rules[] = {
      {"align_corners", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.align_corners = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"half_pixel_centers", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.half_pixel_centers = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status == VYN_SUCCESS) {
    status = checkRecordCount(opConfig->numOfOutputs, opConfig->outputTensors, 1,
                              "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  }
  if (status == VYN_SUCCESS) status = addOutputRecords(*this, *opConfig, 1);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfResizeNearestNeighbor)

}  // namespace cpu
}  // namespace vyn
