#include "CPU/src/CpuOps/VynNode_TfGather.hpp"

namespace vyn {
namespace cpu {

VynNode_TfGather::VynNode_TfGather(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfGather>());
  registerParams({"axis"});
}

Vyn_ErrorCode_t VynNode_TfGather::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfInputs == 2"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("axis", m_params.axis),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfGather)

}  // namespace cpu
}  // namespace vyn
