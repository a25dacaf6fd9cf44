#include "CPU/src/CpuOps/VynNode_TfMatMul.hpp"

namespace vyn {
namespace cpu {

VynNode_TfMatMul::VynNode_TfMatMul(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfMatMul>());
  m_params.transposeIn0 = false;
  m_params.transposeIn1 = false;
}

Vyn_ErrorCode_t VynNode_TfMatMul::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 2, "opConfig->numOfInputs == 2", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  using Node = VynNode_TfMatMul;
  static const ParamRuleOf<Node> kParams[] = {
      {"transpose_in0", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.transposeIn0 = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
      {"transpose_in1", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.transposeIn1 = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfMatMul)

}  // namespace cpu
}  // namespace vyn
