#include "CPU/src/CpuOps/VynNode_TfConcat.hpp"

#include "CPU/src/CpuOps/ShapeNodeSupport.hpp"

namespace vyn {
namespace cpu {

VynNode_TfConcat::VynNode_TfConcat(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfConcat>());
  m_params.axis = 3;
  m_params.activation = kTfLiteActNone;
}

// Every record; a scalar "axis" keeps its 32 bits (so -1 stays -1), a tensor one is passed over.
Vyn_ErrorCode_t VynNode_TfConcat::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  if (addAllInputs(*this, opConfig) != VYN_SUCCESS) return VYN_GRAPH_ERROR_GENERAL;
  if (addAllOutputs(*this, opConfig) != VYN_SUCCESS) return VYN_GRAPH_ERROR_GENERAL;
  static const ParamRuleOf<VynNode_TfConcat> rules[] = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfConcat& node, const OpParam& param) {
         node.m_params.axis = static_cast<int>(getScalarValue<uint32_t>(param.scalarParam));
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  const Vyn_ErrorCode_t status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfConcat)

}  // namespace cpu
}  // namespace vyn
