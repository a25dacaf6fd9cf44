#include "CPU/src/CpuOps/VynNode_TfOneHot.hpp"

#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfOneHot::VynNode_TfOneHot(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfOneHot>());
  registerParams({"depth"});
  m_params.axis = -1;
}

Vyn_ErrorCode_t VynNode_TfOneHot::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  // Input record 0 only; depth and values come from the parameters.
  Vyn_ErrorCode_t status =
      checkCount(opConfig->numOfInputs, opConfig->inputTensors, 1, 5,
                 VYN_COUNT_TEXT("opConfig->numOfInputs >= 1 && opConfig->numOfInputs <= 5"));
  if (status == VYN_SUCCESS) status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("axis", m_params.axis),
      {"depth", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         const uint32_t depth = getScalarValue<uint32_t>(p.scalarParam);
         return ownTensor(VYN_DATATYPE_UINT_32, &depth, 1, &m_depthTensor);
       }},
      {"on_value", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         const float value = getScalarValue<float>(p.scalarParam);
         return ownTensor(VYN_DATATYPE_FLOAT_32, &value, 1, &m_onValueTensor);
       }},
      {"off_value", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         const float value = getScalarValue<float>(p.scalarParam);
         return ownTensor(VYN_DATATYPE_FLOAT_32, &value, 1, &m_offValueTensor);
       }},
  };
  // A tensor under one of these names is passed over.
  status = readParams(opConfig, kParams, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  for (const std::shared_ptr<CpuTensor>* t :
       {&m_depthTensor, &m_onValueTensor, &m_offValueTensor}) {
    if (!*t) continue;
    status = addInput(*t, false);
    if (status != VYN_SUCCESS) return status;
  }
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfOneHot)

}  // namespace cpu
}  // namespace vyn
