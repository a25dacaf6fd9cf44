#include "CPU/src/CpuOps/VynNode_TfCorrelation1D.hpp"

namespace vyn {
namespace cpu {

VynNode_TfCorrelation1D::VynNode_TfCorrelation1D(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfCorrelation1D>());
  registerParams({"displacement", "shift"});
}

Vyn_ErrorCode_t VynNode_TfCorrelation1D::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 2, 2, VYN_COUNT_TEXT("opConfig->numOfInputs == 2"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  const std::initializer_list<ParamRule> kParams = {
      scalarField<uint32_t>("displacement", m_params.displacement),
      scalarField<int32_t>("shift", m_params.shift),
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfCorrelation1D)

}  // namespace cpu
}  // namespace vyn
