#include "CPU/src/CpuOps/VynNode_TfRoiCropResize.hpp"

namespace vyn {
namespace cpu {

VynNode_TfRoiCropResize::VynNode_TfRoiCropResize(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfRoiCropResize>());
  registerParams({"resize_dims"});
  m_params.interpolationMode = 0;
  m_params.extrapolationValue = 0.0f;
}

// By name first: a known name of the wrong kind is skipped (so a scalar "resize_dims" stays
// unmarked), an unknown name fails.
Vyn_ErrorCode_t VynNode_TfRoiCropResize::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfRoiCropResize;
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 3, "opConfig->numOfInputs == 3", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  static const ParamRuleOf<Node> rules[] = {
      {"resize_dims", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) { return n.addInput(n.getTensor(p.tensorParam), false); }},
      {"interpolation_mode", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.interpolationMode = getScalarValue<uint32_t>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"extrapolation_value", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.extrapolationValue = getScalarValue<float>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfRoiCropResize)

}  // namespace cpu
}  // namespace vyn
