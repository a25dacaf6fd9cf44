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

Vyn_ErrorCode_t VynNode_TfResizeBilinear::makeSizeTensor(const std::shared_ptr<CpuTensor>& output) {
  return makeResizeSizeTensor(*this, output, &m_sizeTensor);
}

// Input record 0 and output record 0 are used, whatever the counts; the size tensor made from
// the output follows as kernel input 1 (a failure to make it is left to the kernel's prepare).
Vyn_ErrorCode_t VynNode_TfResizeBilinear::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig || opConfig->numOfInputs < 1 || !opConfig->inputTensors ||
      opConfig->numOfOutputs < 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs >= 1 && opConfig->numOfOutputs >= 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  status = addOutput(getTensor(opConfig->outputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  (void)makeSizeTensor(getTensor(opConfig->outputTensors[0]));

  const std::initializer_list<ParamRule> rules = {
      scalarField<bool>("align_corners", m_params.align_corners),
      scalarField<bool>("half_pixel_centers", m_params.half_pixel_centers),
  };
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfResizeBilinear)

}  // namespace cpu
}  // namespace vyn
