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
  using Node = VynNode_TfBboxTransform;
  initKernel();
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  const char* inputCondition = "opConfig->numOfInputs == 3 || opConfig->numOfInputs == 4";
  if (opConfig->numOfInputs != 3 && opConfig->numOfInputs != 4) {
    VYN_LOG_CHECK_FAILED(inputCondition);
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, opConfig->numOfInputs, inputCondition, 2,
                        "opConfig->numOfOutputs == 2", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  static const ParamRuleOf<Node> rules[] = {
      {"weights", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) {
         std::vector<float> values;
         const Vyn_ErrorCode_t s = n.readTensorParam(p, 4, &values);
         if (s == VYN_SUCCESS) {
           for (int i = 0; i < 4; ++i) n.m_params.weights[i] = values[i];
         }
         return s;
       }},
      {"angle_bounds", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) {
         std::vector<int32_t> values;
         const Vyn_ErrorCode_t s = n.readTensorParam(p, 2, &values);
         if (s == VYN_SUCCESS) {
           n.m_params.angleBoundOn = true;
           n.m_params.angleBoundLo = values[0];
           n.m_params.angleBoundHi = values[1];
         }
         return s;
       }},
      {"apply_scale", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.applyScale = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"angle_clip_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.angleClipThreshold = getScalarValue<float>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfBboxTransform)

}  // namespace cpu
}  // namespace vyn
