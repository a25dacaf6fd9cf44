#include "CPU/src/CpuOps/VynNode_TfUnPack.hpp"

#include <memory>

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
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  m_input = opConfig->inputTensors[0];
  const std::initializer_list<ParamRule> rules = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& param) {
         const int32_t axis = static_cast<int32_t>(getScalarValue<uint32_t>(param.scalarParam));
         const std::shared_ptr<CpuTensor> input = getTensor(m_input);
         const int64_t rank = input ? input->getRank() : 0;
         if (!input || axis < -rank || axis >= rank || !input->getCurrentDimensions()) {
           VYN_LOG_CHECK_FAILED("-rank <= axis && axis < rank");
           return Vyn_ErrorCode_t{VYN_GRAPH_ERROR_GENERAL};
         }
         m_params.axis = axis;
         m_params.num =
             static_cast<int>(input->getCurrentDimensions()[axis < 0 ? axis + rank : axis]);
         return Vyn_ErrorCode_t{VYN_SUCCESS};
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfUnPack)

}  // namespace cpu
}  // namespace vyn
