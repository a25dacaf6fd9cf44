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
  Vyn_ErrorCode_t status = addInputs(opConfig, 3, 3, VYN_COUNT_TEXT("opConfig->numOfInputs == 3"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      {"resize_dims", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) { return addInput(getTensor(p.tensorParam), false); }},
      scalarField<uint32_t>("interpolation_mode", m_params.interpolationMode),
      scalarField<float>("extrapolation_value", m_params.extrapolationValue),
  };
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfRoiCropResize)

}  // namespace cpu
}  // namespace vyn
