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
  using Node = VynNode_TfRoiAlign;
  initKernel();
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  Vyn_ErrorCode_t status = checkRecordCount(opConfig->numOfInputs, opConfig->inputTensors, 3,
                                            "opConfig->numOfInputs == 3", __FILE__, __LINE__);
  if (status == VYN_SUCCESS) status = addInputRecords(*this, *opConfig, 3);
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
      {"num_samples_y", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.numSamplesY = getScalarValue<int32_t>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
      {"num_samples_x", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.numSamplesX = getScalarValue<int32_t>(p.scalarParam);
         return Vyn_ErrorCode_t(VYN_SUCCESS);
       }},
  };
  status = readParams(opConfig, rules);
  if (status == VYN_SUCCESS) status = setBuiltinData(&m_params);
  if (status == VYN_SUCCESS) {
    status = checkRecordCount(opConfig->numOfOutputs, opConfig->outputTensors, 1,
                              "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  }
  if (status == VYN_SUCCESS) status = addOutputRecords(*this, *opConfig, 1);
  return status;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfRoiAlign)

}  // namespace cpu
}  // namespace vyn
