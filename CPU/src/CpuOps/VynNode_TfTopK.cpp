#include "CPU/src/CpuOps/VynNode_TfTopK.hpp"

#include "CPU/src/CpuOps/NodeSetupSteps.hpp"
#include "CPU/src/CpuTensor.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTopK::VynNode_TfTopK(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  registerParams({"k"});
  setRegistration(builtinKernelOf<VynNode_TfTopK>());
}

VynNode_TfTopK::~VynNode_TfTopK() { releaseInternalTensor(&m_kTensor); }

Vyn_ErrorCode_t VynNode_TfTopK::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  const Vyn_ErrorCode_t status = addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 2,
                                                   "opConfig->numOfOutputs == 2", __FILE__,
                                                   __LINE__);
  if (status != VYN_SUCCESS) return status;
  // A tensor "k" is passed over: the mandatory test then fails unless a scalar follows.
  static const ParamRuleOf<VynNode_TfTopK> kRules[] = {
      {"k", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfTopK& node, const OpParam& p) {
         return addScalarInputTensor(node, VYN_DATATYPE_UINT_32,
                                     getScalarValue<uint32_t>(p.scalarParam), &node.m_kTensor);
       }},
  };
  return readParams(opConfig, kRules, OtherParam::Fail, OtherParam::Skip);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTopK)

}  // namespace cpu
}  // namespace vyn
