#include "CPU/src/CpuOps/VynNode_TfGather.hpp"

namespace vyn {
namespace cpu {

VynNode_TfGather::VynNode_TfGather(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfGather>());
  registerParams({"axis"});
}

Vyn_ErrorCode_t VynNode_TfGather::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 2, "opConfig->numOfInputs == 2", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  using Self = VynNode_TfGather;
  static const ParamRuleOf<Self> kParams[] = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         n.m_params.axis = static_cast<int32_t>(getScalarValue<uint32_t>(p.scalarParam));
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfGather)

}  // namespace cpu
}  // namespace vyn
