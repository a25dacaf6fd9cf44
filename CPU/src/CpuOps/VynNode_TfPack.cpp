#include "CPU/src/CpuOps/VynNode_TfPack.hpp"

#include "CPU/src/CpuOps/ShapeNodeSupport.hpp"

namespace vyn {
namespace cpu {

VynNode_TfPack::VynNode_TfPack(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfPack>());
  registerParams({"axis"});
}

// Every input, exactly one output, the scalar "axis"; values_count is the input count.
Vyn_ErrorCode_t VynNode_TfPack::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  if (addAllInputs(*this, opConfig) != VYN_SUCCESS) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfOutputs != 1 || !opConfig->outputTensors) return VYN_GRAPH_ERROR_GENERAL;
  addOutput(getTensor(opConfig->outputTensors[0]));
  static const ParamRuleOf<VynNode_TfPack> rules[] = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfPack& node, const OpParam& param) {
         node.m_params.axis = static_cast<int>(getScalarValue<uint32_t>(param.scalarParam));
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  const Vyn_ErrorCode_t status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  m_params.values_count = static_cast<int>(opConfig->numOfInputs);
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfPack)

}  // namespace cpu
}  // namespace vyn
