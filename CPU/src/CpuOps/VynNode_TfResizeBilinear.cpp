#include "CPU/src/CpuOps/VynNode_TfResizeBilinear.hpp"

#include "CPU/src/CpuOps/ImageNodeSteps.hpp"

namespace vyn {
namespace cpu {

VynNode_TfResizeBilinear::VynNode_TfResizeBilinear(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfResizeBilinear>());
  m_params.align_corners = false;
  m_params.half_pixel_centers = false;
}

VynNode_TfResizeBilinear::~VynNode_TfResizeBilinear() { releaseNodeTensors({&m_sizeTensor}); }

Vyn_ErrorCode_t VynNode_TfResizeBilinear::makeSizeTensor(const std::shared_ptr<CpuTensor>& output) {
  return makeResizeSizeTensor(*this, output, &m_sizeTensor);
}

// Input record 0 and output record 0 are used, whatever the counts; the size tensor made from
// the output follows as kernel input 1 (a failure to make it is left to the kernel's prepare).
Vyn_ErrorCode_t VynNode_TfResizeBilinear::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfResizeBilinear;
  initKernel();
  if (!opConfig || opConfig->numOfInputs < 1 || !opConfig->inputTensors ||
      opConfig->numOfOutputs < 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs >= 1 && opConfig->numOfOutputs >= 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = addInputRecords(*this, *opConfig, 1);
  if (status == VYN_SUCCESS) status = addOutputRecords(*this, *opConfig, 1);
  if (status != VYN_SUCCESS) return status;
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
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfResizeBilinear)

}  // namespace cpu
}  // namespace vyn
