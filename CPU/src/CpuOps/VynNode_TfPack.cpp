#include "CPU/src/CpuOps/VynNode_TfPack.hpp"


namespace vyn {
namespace cpu {

VynNode_TfPack::VynNode_TfPack(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfPack>());
  registerParams({"axis"});
}

// Every input, exactly one output, the scalar "axis"; values_count is the input count.
Vyn_ErrorCode_t VynNode_TfPack::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> rules = {
      scalarField<uint32_t>("axis", m_params.axis),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  m_params.values_count = static_cast<int>(opConfig->numOfInputs);
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfPack)

}  // namespace cpu
}  // namespace vyn
