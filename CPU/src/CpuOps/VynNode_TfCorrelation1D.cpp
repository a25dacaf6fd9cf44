#include "CPU/src/CpuOps/VynNode_TfCorrelation1D.hpp"

namespace vyn {
namespace cpu {

VynNode_TfCorrelation1D::VynNode_TfCorrelation1D(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfCorrelation1D>());
  registerParams({"displacement", "shift"});
}

Vyn_ErrorCode_t VynNode_TfCorrelation1D::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 2, "opConfig->numOfInputs == 2", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  using Node = VynNode_TfCorrelation1D;
  static const ParamRuleOf<Node> kParams[] = {
      {"displacement", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.displacement = getScalarValue<uint32_t>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
      {"shift", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.shift = getScalarValue<int32_t>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfCorrelation1D)

}  // namespace cpu
}  // namespace vyn
