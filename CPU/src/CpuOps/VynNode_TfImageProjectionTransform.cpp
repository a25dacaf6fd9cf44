#include "CPU/src/CpuOps/VynNode_TfImageProjectionTransform.hpp"

namespace vyn {
namespace cpu {

VynNode_TfImageProjectionTransform::VynNode_TfImageProjectionTransform(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfImageProjectionTransform>());
  m_params.interpolationMode = 0;
}

Vyn_ErrorCode_t VynNode_TfImageProjectionTransform::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfImageProjectionTransform;
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 2, "opConfig->numOfInputs == 2", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  static const ParamRuleOf<Node> rules[] = {
      {"interpolation_mode", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.interpolationMode = getScalarValue<uint32_t>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfImageProjectionTransform)

}  // namespace cpu
}  // namespace vyn
