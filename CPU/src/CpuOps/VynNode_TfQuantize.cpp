#include "CPU/src/CpuOps/VynNode_TfQuantize.hpp"

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

VynNode_TfQuantize::VynNode_TfQuantize(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfQuantize>());
}

Vyn_ErrorCode_t VynNode_TfQuantize::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
  if (status != VYN_SUCCESS) return status;
  m_output = getTensor(opConfig->outputTensors[0]);
  if (m_output->getQuantEncoding() != 0) return VYN_COMMON_ERROR_NOT_SUPPORTED;
  // A client-defined pair is used as given; any other definition is derived from the data.
  m_params = TfLiteCustomQuantizeParams{false, 0, 0.0f};
  if (m_output->getQuantDefinition() == 1) {
    m_params.hasScaleOffset = true;
    m_params.offset = m_output->getQuantOffset();
    m_params.scale = m_output->getQuantScale();
  }
  return setBuiltinData(&m_params);
}

// The kernel's derived pair goes into the output tensor after each successful run.
Vyn_ErrorCode_t VynNode_TfQuantize::execute() {
  const Vyn_ErrorCode_t status = VynNode_Tflite::execute();
  if (status != VYN_SUCCESS) return status;
  if (!m_params.hasScaleOffset && m_output) {
    m_output->setQuantScaleOffset(m_params.scale, m_params.offset);
  }
  return VYN_SUCCESS;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfQuantize)

}  // namespace cpu
}  // namespace vyn
