#include "CPU/src/CpuOps/VynNode_TfRoiPooling.hpp"

#include <vector>

namespace vyn {
namespace cpu {

VynNode_TfRoiPooling::VynNode_TfRoiPooling(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfRoiPooling>());
  registerParams({"img_size_ratio"});
}

Vyn_ErrorCode_t VynNode_TfRoiPooling::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfRoiPooling;
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 3, "opConfig->numOfInputs == 3", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;

  static const ParamRuleOf<Node> rules[] = {
      {"img_size_ratio", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) {
         std::vector<float> values;
         const Vyn_ErrorCode_t s = n.readTensorParam(p, 2, &values);
         if (s == VYN_SUCCESS) {
           n.m_params.heightRatio = values[0];
           n.m_params.widthRatio = values[1];
         }
         return s;
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfRoiPooling)

}  // namespace cpu
}  // namespace vyn
