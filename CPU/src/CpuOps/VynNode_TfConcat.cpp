#include "CPU/src/CpuOps/VynNode_TfConcat.hpp"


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
  Vyn_ErrorCode_t status = addInputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> rules = {
      scalarField<uint32_t>("axis", m_params.axis),
  };
  status = readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfConcat)

}  // namespace cpu
}  // namespace vyn
