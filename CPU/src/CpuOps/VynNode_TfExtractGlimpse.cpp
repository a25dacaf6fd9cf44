#include "CPU/src/CpuOps/VynNode_TfExtractGlimpse.hpp"

#include <vector>

namespace vyn {
namespace cpu {

VynNode_TfExtractGlimpse::VynNode_TfExtractGlimpse(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfExtractGlimpse>());
  registerParams({"size"});
  m_params.centered = true;
  m_params.normalized = true;
  m_params.noise = 0;
}

Vyn_ErrorCode_t VynNode_TfExtractGlimpse::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfInputs == 2"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      {"size", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) {
         std::vector<int32_t> values;
         const Vyn_ErrorCode_t s = readTensorParam(p, 2, &values);
         if (s == VYN_SUCCESS) {
           m_params.size[0] = values[0];
           m_params.size[1] = values[1];
         }
         return s;
       }},
      scalarField<bool>("centered", m_params.centered),
      scalarField<bool>("normalized", m_params.normalized),
      scalarField<int32_t>("noise", m_params.noise),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfExtractGlimpse)

}  // namespace cpu
}  // namespace vyn
