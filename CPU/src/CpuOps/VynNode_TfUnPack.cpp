#include "CPU/src/CpuOps/VynNode_TfUnPack.hpp"

#include <memory>

#include "CPU/src/CpuOps/ShapeNodeSupport.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfUnPack::VynNode_TfUnPack(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfUnPack>());
  registerParams({"axis"});
}

// Exactly one input, every output; the scalar "axis" (negative: from the end) also gives num,
// the input's extent there.
Vyn_ErrorCode_t VynNode_TfUnPack::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  if (!opConfig || opConfig->numOfInputs != 1 || !opConfig->inputTensors) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  addInput(getTensor(opConfig->inputTensors[0]), false);
  if (addAllOutputs(*this, opConfig) != VYN_SUCCESS) return VYN_GRAPH_ERROR_GENERAL;
  m_input = opConfig->inputTensors[0];
  static const ParamRuleOf<VynNode_TfUnPack> rules[] = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [](VynNode_TfUnPack& node, const OpParam& param) {
         const int32_t axis = static_cast<int32_t>(getScalarValue<uint32_t>(param.scalarParam));
         const std::shared_ptr<CpuTensor> input = node.getTensor(node.m_input);
         const int64_t rank = input ? input->getRank() : 0;
         if (!input || axis < -rank || axis >= rank || !input->getCurrentDimensions()) {
           VYN_LOG_CHECK_FAILED("-rank <= axis && axis < rank");
           return Vyn_ErrorCode_t{VYN_GRAPH_ERROR_GENERAL};
         }
         node.m_params.axis = axis;
         node.m_params.num =
             static_cast<int>(input->getCurrentDimensions()[axis < 0 ? axis + rank : axis]);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  const Vyn_ErrorCode_t status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfUnPack)

}  // namespace cpu
}  // namespace vyn
