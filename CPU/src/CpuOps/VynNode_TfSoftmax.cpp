#include "CPU/src/CpuOps/VynNode_TfSoftmax.hpp"

#include <memory>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfSoftmax::VynNode_TfSoftmax(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfSoftmax>());
  m_params.beta = 1.0f;
}

Vyn_ErrorCode_t VynNode_TfSoftmax::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> input = getTensor(opConfig->inputTensors[0]);
  m_params.axis = static_cast<int32_t>(input->getRank()) - 1;

  // The axis arrives unsigned and is kept as the same 32 bits: -1 stays -1.
  const std::initializer_list<ParamRule> kRules = {
      scalarField<float>("beta", m_params.beta),
      scalarField<uint32_t>("axis", m_params.axis),
  };
  status = readParams(opConfig, kRules);
  if (status != VYN_SUCCESS) return status;
  status = setBuiltinData(&m_params);
  if (status != VYN_SUCCESS) return status;

  return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfSoftmax)

}  // namespace cpu
}  // namespace vyn
