#include "CPU/src/CpuOps/VynNode_TfOneHot.hpp"

#include "CPU/src/CpuOps/NodeTensors.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfOneHot::VynNode_TfOneHot(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfOneHot>());
  registerParams({"depth"});
  m_params.axis = -1;
}

VynNode_TfOneHot::~VynNode_TfOneHot() {
  releaseNodeTensors({&m_depthTensor, &m_onValueTensor, &m_offValueTensor});
}

Vyn_ErrorCode_t VynNode_TfOneHot::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfInputs < 1 || opConfig->numOfInputs > 5 || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs >= 1 && opConfig->numOfInputs <= 5");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[0]), false);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs != 1 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  status = addOutput(getTensor(opConfig->outputTensors[0]));
  if (status != VYN_SUCCESS) return status;

  using Self = VynNode_TfOneHot;
  static const ParamRuleOf<Self> kParams[] = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         n.m_params.axis = static_cast<int32_t>(getScalarValue<uint32_t>(p.scalarParam));
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
      {"depth", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         const uint32_t depth = getScalarValue<uint32_t>(p.scalarParam);
         return makeNodeTensor(VYN_DATATYPE_UINT_32, &depth, 1, &n.m_depthTensor);
       }},
      {"on_value", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         const float value = getScalarValue<float>(p.scalarParam);
         return makeNodeTensor(VYN_DATATYPE_FLOAT_32, &value, 1, &n.m_onValueTensor);
       }},
      {"off_value", VYN_PARAMTYPE_SCALAR,
       [](Self& n, const OpParam& p) {
         const float value = getScalarValue<float>(p.scalarParam);
         return makeNodeTensor(VYN_DATATYPE_FLOAT_32, &value, 1, &n.m_offValueTensor);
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
