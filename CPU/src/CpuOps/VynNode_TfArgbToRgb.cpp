#include "CPU/src/CpuOps/VynNode_TfArgbToRgb.hpp"

#include "CPU/src/CpuOps/ImageNodeSteps.hpp"

namespace vyn {
namespace cpu {

VynNode_TfArgbToRgb::VynNode_TfArgbToRgb(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfArgbToRgb>());
  registerParams({"reverse_output"});
  // Without "input_order" the alpha channel comes first, as the op's name says.
  m_params.inputOrder = 0;
  m_params.reverseOutput = false;
}

// Kind first: any parameter that is not a scalar fails.
Vyn_ErrorCode_t VynNode_TfArgbToRgb::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfArgbToRgb;
  initKernel();
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  Vyn_ErrorCode_t status = checkRecordCount(opConfig->numOfInputs, opConfig->inputTensors, 1,
                                            "opConfig->numOfInputs == 1", __FILE__, __LINE__);
  if (status == VYN_SUCCESS) status = addInputRecords(*this, *opConfig, 1);
  if (status != VYN_SUCCESS) return status;

  static const ParamRuleOf<Node> rules[] = {
      {"input_order", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.inputOrder = getScalarValue<uint32_t>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"reverse_output", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.reverseOutput = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules);
  if (status == VYN_SUCCESS) status = setBuiltinData(&m_params);
  if (status == VYN_SUCCESS) {
    status = checkRecordCount(opConfig->numOfOutputs, opConfig->outputTensors, 1,
                              "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  }
  if (status == VYN_SUCCESS) status = addOutputRecords(*this, *opConfig, 1);
  return status;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfArgbToRgb)

}  // namespace cpu
}  // namespace vyn
