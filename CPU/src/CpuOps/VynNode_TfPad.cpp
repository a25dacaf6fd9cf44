#include "CPU/src/CpuOps/VynNode_TfPad.hpp"

#include "CPU/src/CpuOps/NodeTensors.hpp"

namespace vyn {
namespace cpu {

VynNode_TfPad::VynNode_TfPad(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params{} {
  setRegistration(builtinKernelOf<VynNode_TfPad>());
  registerParams({"scheme", "pad_amount"});
}

VynNode_TfPad::~VynNode_TfPad() { releaseNodeTensors({&m_padConstantTensor}); }

Vyn_ErrorCode_t VynNode_TfPad::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  // The kernel takes data, paddings, constant, whatever the parameters' order: both are
  // handed over once all parameters are read.
  using Self = VynNode_TfPad;
  static const ParamRuleOf<Self> kParams[] = {
      {"pad_amount", VYN_PARAMTYPE_TENSOR,
       [](Self& n, const OpParam& p) {
         n.m_paddingsTensor = n.getTensor(p.tensorParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
      {"pad_constant_value", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         const float value = getScalarValue<float>(p.scalarParam);
         return makeNodeTensor(VYN_DATATYPE_FLOAT_32, &value, 1, &n.m_padConstantTensor);
       }},
      {"scheme", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         n.m_params.scheme = getScalarValue<uint32_t>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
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
