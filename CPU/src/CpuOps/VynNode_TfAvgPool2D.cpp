#include "CPU/src/CpuOps/VynNode_TfAvgPool2D.hpp"

#include "CPU/src/CpuOps/PoolingNodeParams.hpp"

namespace vyn {
namespace cpu {

VynNode_TfAvgPool2D::VynNode_TfAvgPool2D(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfAvgPool2D>());
  registerParams({"stride", "filter_size", "pad_amount"});
  m_params.padding = kTfLitePaddingValid;
  m_params.activation = kTfLiteActNone;
  m_params.countPadForEdges = false;
}

Vyn_ErrorCode_t VynNode_TfAvgPool2D::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  Vyn_ErrorCode_t status =
      addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 1,
                        "opConfig->numOfOutputs == 1", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  using Node = VynNode_TfAvgPool2D;
  static const ParamRuleOf<Node> kParams[] = {
      VYN_POOL_WINDOW_RULES(Node),
      {"count_pad_for_edges", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.countPadForEdges = getScalarValue<bool>(p.scalarParam);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, kParams);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfAvgPool2D)

}  // namespace cpu
}  // namespace vyn
