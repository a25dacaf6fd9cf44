#include "CPU/src/CpuOps/VynNode_TfRoiAlign.hpp"

#include <vector>

#include "CPU/src/CpuOps/ImageNodeSteps.hpp"

namespace vyn {
namespace cpu {

VynNode_TfRoiAlign::VynNode_TfRoiAlign(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfRoiAlign>());
  registerParams({"img_size_ratio"});
  // Zero sample counts: as many samples as the bin is wide (or high).
  m_params.numSamplesY = 0;
  m_params.numSamplesX = 0;
}

// The parameters and the record are set before the output count is checked.
Vyn_ErrorCode_t VynNode_TfRoiAlign::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 3, 3, VYN_COUNT_TEXT("opConfig->numOfInputs == 3"));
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
      scalarField<int32_t>("num_samples_y", m_params.numSamplesY),
      scalarField<int32_t>("num_samples_x", m_params.numSamplesX),
  };
  status = readParams(opConfig, rules);
  if (status == VYN_SUCCESS) status = setBuiltinData(&m_params);
  if (status == VYN_SUCCESS) {
    status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  }
  return status;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfRoiAlign)

}  // namespace cpu
}  // namespace vyn
