#include "CPU/src/CpuOps/VynNode_TfTranspose.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTranspose::VynNode_TfTranspose(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfTranspose>());
}

// The data, then each "perm" tensor; the kernel refuses a node without one.
Vyn_ErrorCode_t VynNode_TfTranspose::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  const Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  static const ParamRuleOf<VynNode_TfTranspose> rules[] = {
      {"perm", VYN_PARAMTYPE_TENSOR,
       [](VynNode_TfTranspose& node, const OpParam& param) {
         node.addInput(node.getTensor(param.tensorParam), false);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  return readParams(opConfig, rules);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTranspose)

}  // namespace cpu
}  // namespace vyn
