#include "CPU/src/CpuOps/VynNode_TfElu.hpp"

namespace vyn {
namespace cpu {

VynNode_TfElu::VynNode_TfElu(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfElu>());
  m_params.alpha = 1.0f;
}

Vyn_ErrorCode_t VynNode_TfElu::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status = addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 1,
                                             "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  static const ParamRuleOf<VynNode_TfElu> kRules[] = {
      {"alpha", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfElu& node, const OpParam& p) {
         node.m_params.alpha = getScalarValue<float>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kRules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfElu)

}  // namespace cpu
}  // namespace vyn
