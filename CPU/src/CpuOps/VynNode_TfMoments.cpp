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
  // Input record 0 only.
  Vyn_ErrorCode_t status = checkCount(opConfig->numOfInputs, opConfig->inputTensors, 1, kAnyCount,
                                      VYN_COUNT_TEXT("opConfig->numOfInputs >= 1"));
  if (status == VYN_SUCCESS) status = addInput(getTensor(opConfig->inputTensors[0]));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      tensorInput("axes"),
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
