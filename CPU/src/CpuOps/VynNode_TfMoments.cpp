#include "CPU/src/CpuOps/VynNode_TfMoments.hpp"

#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfMoments::VynNode_TfMoments(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfMoments>());
  registerParams({"axes"});
  m_params.keep_dims = false;
}

// The data, then every output record; the axes tensor parameter becomes kernel input 1.
Vyn_ErrorCode_t VynNode_TfMoments::setup(const Vyn_OpConfig_t* opConfig) {
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfInputs < 1 || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs >= 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  Vyn_ErrorCode_t status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs > 0 && !opConfig->outputTensors) return VYN_GRAPH_ERROR_GENERAL;
  for (uint32_t i = 0; i < opConfig->numOfOutputs; ++i) {
    status = addOutput(getTensor(opConfig->outputTensors[i]));
    if (status != VYN_SUCCESS) return status;
  }
  const std::initializer_list<ParamRule> kParams = {
      {"axes", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) { return addInput(getTensor(p.tensorParam)); }},
      scalarField<bool>("keep_dims", m_params.keep_dims),
  };
  // A scalar "axes" or a tensor "keep_dims" is passed over.
  status = readParams(opConfig, kParams, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfMoments)

}  // namespace cpu
}  // namespace vyn
