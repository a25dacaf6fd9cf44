#include "CPU/src/CpuOps/VynNode_TfL2Norm.hpp"

namespace vyn {
namespace cpu {

VynNode_TfL2Norm::VynNode_TfL2Norm(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfL2Norm>());
  registerParams({"axis"});
  m_params.epsilon = 1e-12f;
}

Vyn_ErrorCode_t VynNode_TfL2Norm::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  using Node = VynNode_TfL2Norm;
  static const ParamRuleOf<Node> kParams[] = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.axis = static_cast<int32_t>(getScalarValue<uint32_t>(p.scalarParam));
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
      {"epsilon", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.epsilon = getScalarValue<float>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfL2Norm)

}  // namespace cpu
}  // namespace vyn
