#include "CPU/src/CpuOps/VynNode_TfBboxTransform.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfBboxTransform::VynNode_TfBboxTransform(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfBboxTransform>());
  registerParams({"weights"});
  m_params.applyScale = true;
  m_params.angleBoundOn = false;
  m_params.angleBoundLo = std::numeric_limits<int32_t>::min();
  m_params.angleBoundHi = std::numeric_limits<int32_t>::max();
  m_params.angleClipThreshold = -1.0f;
}

Vyn_ErrorCode_t VynNode_TfBboxTransform::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(
      opConfig, 3, 4, VYN_COUNT_TEXT("opConfig->numOfInputs == 3 || opConfig->numOfInputs == 4"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfOutputs == 2"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      {"weights", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) {
         std::vector<float> values;
         const Vyn_ErrorCode_t s = readTensorParam(p, 4, &values);
         if (s == VYN_SUCCESS) {
           for (int i = 0; i < 4; ++i) m_params.weights[i] = values[i];
         }
         return s;
       }},
      {"angle_bounds", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) {
         std::vector<int32_t> values;
         const Vyn_ErrorCode_t s = readTensorParam(p, 2, &values);
         if (s == VYN_SUCCESS) {
           m_params.angleBoundOn = true;
           m_params.angleBoundLo = values[0];
           m_params.angleBoundHi = values[1];
         }
         return s;
       }},
      scalarField<bool>("apply_scale", m_params.applyScale),
      scalarField<float>("angle_clip_threshold", m_params.angleClipThreshold),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfBboxTransform)

}  // namespace cpu
}  // namespace vyn
