#include "CPU/src/CpuOps/VynNode_TfChannelShuffle.hpp"

#include "CPU/src/CpuTensor.hpp"

namespace vyn {
namespace cpu {

VynNode_TfChannelShuffle::VynNode_TfChannelShuffle(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfChannelShuffle>());
  registerParams({"num_groups"});
}

Vyn_ErrorCode_t VynNode_TfChannelShuffle::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> input = getTensor(opConfig->inputTensors[0]);
  m_params.axis = static_cast<int32_t>(input->getRank()) - 1;
  status = addOutputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("num_groups", m_params.num_groups),
      scalarField<int32_t>("axis", m_params.axis),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfChannelShuffle)

}  // namespace cpu
}  // namespace vyn
