#include "CPU/src/CpuOps/VynNode_TfTile.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTile::VynNode_TfTile(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfTile>());
  registerParams({"multiples"});
}

// Exactly one input and one output, then each "multiples" tensor; a scalar one is passed over.
Vyn_ErrorCode_t VynNode_TfTile::setup(const Vyn_OpConfig_t* opConfig) {
  initKernel();
  if (!opConfig || opConfig->numOfInputs != 1 || !opConfig->inputTensors) {
    return VYN_GRAPH_ERROR_GENERAL;
  }
  addInput(getTensor(opConfig->inputTensors[0]), false);
  if (opConfig->numOfOutputs != 1 || !opConfig->outputTensors) return VYN_GRAPH_ERROR_GENERAL;
  addOutput(getTensor(opConfig->outputTensors[0]));
  static const ParamRuleOf<VynNode_TfTile> rules[] = {
      {"multiples", VYN_PARAMTYPE_TENSOR,
       [](VynNode_TfTile& node, const OpParam& param) {
         node.addInput(node.getTensor(param.tensorParam), false);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  return readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTile)

}  // namespace cpu
}  // namespace vyn
