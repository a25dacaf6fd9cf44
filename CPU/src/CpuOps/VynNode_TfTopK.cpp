#include "CPU/src/CpuOps/VynNode_TfTopK.hpp"

#include "CPU/src/CpuTensor.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTopK::VynNode_TfTopK(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  registerParams({"k"});
  setRegistration(builtinKernelOf<VynNode_TfTopK>());
}

Vyn_ErrorCode_t VynNode_TfTopK::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfOutputs == 2"));
  if (status != VYN_SUCCESS) return status;
  // A tensor "k" is passed over: the mandatory test then fails unless a scalar follows.
  const std::initializer_list<ParamRule> kRules = {
      {"k", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         // The kernel reads the first tensor's buffer: a repeated parameter is refused.
         if (m_kTensor) return Vyn_ErrorCode_t{VYN_GRAPH_ERROR_GENERAL};
         const uint32_t k = getScalarValue<uint32_t>(p.scalarParam);
         return addOwnedInput(VYN_DATATYPE_UINT_32, &k, 1, &m_kTensor);
       }},
  };
  return readParams(opConfig, kRules, OtherParam::Fail, OtherParam::Skip);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTopK)

}  // namespace cpu
}  // namespace vyn
