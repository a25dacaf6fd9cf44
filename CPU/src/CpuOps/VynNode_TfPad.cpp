#include "CPU/src/CpuOps/VynNode_TfPad.hpp"


namespace vyn {
namespace cpu {

VynNode_TfPad::VynNode_TfPad(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfPad>());
  registerParams({"scheme", "pad_amount"});
}

Vyn_ErrorCode_t VynNode_TfPad::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  // The kernel takes data, paddings, constant, whatever the parameters' order: both are
  // handed over once all parameters are read.
  const std::initializer_list<ParamRule> kParams = {
      tensorField("pad_amount", m_paddingsTensor),
      {"pad_constant_value", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         const float value = getScalarValue<float>(p.scalarParam);
         return ownTensor(VYN_DATATYPE_FLOAT_32, &value, 1, &m_padConstantTensor);
       }},
      scalarField<uint32_t>("scheme", m_params.scheme),
  };
  status = readParams(opConfig, kParams, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  for (const std::shared_ptr<CpuTensor>* t : {&m_paddingsTensor, &m_padConstantTensor}) {
    if (!*t) continue;
    status = addInput(*t, false);
    if (status != VYN_SUCCESS) return status;
  }
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfPad)

}  // namespace cpu
}  // namespace vyn
