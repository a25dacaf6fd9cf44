#include "CPU/src/CpuOps/VynNode_TfTile.hpp"

namespace vyn {
namespace cpu {

VynNode_TfTile::VynNode_TfTile(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfTile>());
  registerParams({"multiples"});
}

// Exactly one input and one output, then each "multiples" tensor; a scalar one is passed over.
Vyn_ErrorCode_t VynNode_TfTile::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  return readParams(opConfig, {tensorInput("multiples")}, OtherParam::Fail, OtherParam::Skip);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfTile)

}  // namespace cpu
}  // namespace vyn
