#include "CPU/src/CpuOps/VynNode_TfInstanceNorm.hpp"

#include "CPU/src/CpuOps/ScaledInputs.hpp"

namespace vyn {
namespace cpu {

VynNode_TfInstanceNorm::VynNode_TfInstanceNorm(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfInstanceNorm>());
  m_params.epsilon = 1e-12f;
}

Vyn_ErrorCode_t VynNode_TfInstanceNorm::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addScaledInputsAndOutput(*this, opConfig, __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      scalarField<float>("epsilon", m_params.epsilon),
      // Accepted and not read.
      ignoredParam("mode"),
      ignoredParam("region"),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfInstanceNorm)

}  // namespace cpu
}  // namespace vyn
