#include "CPU/src/CpuOps/VynNode_TfExtractGlimpse.hpp"

#include <vector>

namespace vyn {
namespace cpu {

VynNode_TfExtractGlimpse::VynNode_TfExtractGlimpse(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfExtractGlimpse>());
  registerParams({"size"});
  m_params.centered = true;
  m_params.normalized = true;
  m_params.noise = 0;
}

Vyn_ErrorCode_t VynNode_TfExtractGlimpse::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfExtractGlimpse;
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 2, "opConfig->numOfInputs == 2", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  static const ParamRuleOf<Node> rules[] = {
      {"size", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) {
         std::vector<int32_t> values;
         const Vyn_ErrorCode_t s = n.readTensorParam(p, 2, &values);
         if (s == VYN_SUCCESS) {
           n.m_params.size[0] = values[0];
           n.m_params.size[1] = values[1];
         }
         return s;
       }},
      {"centered", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.centered = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"normalized", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.normalized = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"noise", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.noise = getScalarValue<int32_t>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfExtractGlimpse)

}  // namespace cpu
}  // namespace vyn
