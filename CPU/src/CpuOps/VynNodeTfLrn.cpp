#include "CPU/src/CpuOps/VynNodeTfLrn.hpp"

namespace vyn {
namespace cpu {

VynNodeTfLrn::VynNodeTfLrn(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNodeTfLrn>());
  registerParams({"radius"});
  m_params.bias = 1.0f;
  m_params.alpha = 1.0f;
  m_params.beta = 0.5f;
  m_params.region = 0;
}

// Count failures return 6000 without a message.
Vyn_ErrorCode_t VynNodeTfLrn::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      scalarField<float>("alpha", m_params.alpha),
      scalarField<float>("beta", m_params.beta),
      scalarField<float>("bias", m_params.bias),
      scalarField<int32_t>("radius", m_params.radius),
      scalarField<uint32_t>("region", m_params.region),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNodeTfLrn)

}  // namespace cpu
}  // namespace vyn
