#include "CPU/src/CpuOps/VynNode_TfReluMinMax.hpp"

namespace vyn {
namespace cpu {

VynNode_TfReluMinMax::VynNode_TfReluMinMax(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfReluMinMax>());
  registerParams({"min_value", "max_value"});
}

Vyn_ErrorCode_t VynNode_TfReluMinMax::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status = addCheckedTensors(opConfig, 1, "(opConfig->numOfInputs == 1)", 1,
                                             "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  static const ParamRuleOf<VynNode_TfReluMinMax> kRules[] = {
      {"min_value", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfReluMinMax& node, const OpParam& p) {
         node.m_params.minValue = getScalarValue<float>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
      {"max_value", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfReluMinMax& node, const OpParam& p) {
         node.m_params.maxValue = getScalarValue<float>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kRules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfReluMinMax)

}  // namespace cpu
}  // namespace vyn
