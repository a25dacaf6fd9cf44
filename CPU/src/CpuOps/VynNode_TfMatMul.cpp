#include "CPU/src/CpuOps/VynNode_TfMatMul.hpp"

namespace vyn {
namespace cpu {

VynNode_TfMatMul::VynNode_TfMatMul(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfMatMul>());
  m_params.transposeIn0 = false;
  m_params.transposeIn1 = false;
}

Vyn_ErrorCode_t VynNode_TfMatMul::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfInputs == 2"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      scalarField<bool>("transpose_in0", m_params.transposeIn0),
      scalarField<bool>("transpose_in1", m_params.transposeIn1),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfMatMul)

}  // namespace cpu
}  // namespace vyn
