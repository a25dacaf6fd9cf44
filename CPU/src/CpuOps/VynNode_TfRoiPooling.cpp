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
  Vyn_ErrorCode_t status = addInputs(opConfig, 3, 3, VYN_COUNT_TEXT("opConfig->numOfInputs == 3"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      {"img_size_ratio", VYN_PARAMTYPE_TENSOR,
       [this](const OpParam& p) {
         std::vector<float> values;
         const Vyn_ErrorCode_t s = readTensorParam(p, 2, &values);
         if (s == VYN_SUCCESS) {
           m_params.heightRatio = values[0];
           m_params.widthRatio = values[1];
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
