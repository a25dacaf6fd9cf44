#include "CPU/src/CpuOps/VynNode_TfNv21ToRgb.hpp"

#include "CPU/src/CpuOps/ImageNodeSteps.hpp"

namespace vyn {
namespace cpu {

VynNode_TfNv21ToRgb::VynNode_TfNv21ToRgb(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfNv21ToRgb>());
  registerParams({"output_order"});
}

// The frame's height and width are the output's dimensions 1 and 2, taken once here.
Vyn_ErrorCode_t VynNode_TfNv21ToRgb::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      scalarField<uint32_t>("output_order", m_params.outputOrder),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  const std::shared_ptr<CpuTensor> outTensor = getTensor(opConfig->outputTensors[0]);
  if (!outTensor || outTensor->getRank() != 4 || !outTensor->getCurrentDimensions()) {
    VYN_LOG_CHECK_FAILED("outTensor->getTensorRank() == 4");
    return VYN_GRAPH_ERROR_INVALID_TENSOR;
  }
  m_params.outputHeight = static_cast<int32_t>(outTensor->getCurrentDimensions()[1]);
  m_params.outputWidth = static_cast<int32_t>(outTensor->getCurrentDimensions()[2]);
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfNv21ToRgb)

}  // namespace cpu
}  // namespace vyn
