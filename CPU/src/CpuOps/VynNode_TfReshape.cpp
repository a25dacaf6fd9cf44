#include "CPU/src/CpuOps/VynNode_TfReshape.hpp"

#include <memory>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

namespace {
constexpr uint32_t kMaxReshapeDims = sizeof(TfLiteReshapeParams::shape) / sizeof(int);
}  // namespace

VynNode_TfReshape::VynNode_TfReshape(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfReshape>());
}

// Every record goes to the kernel; the new shape is output 0's at this point.
Vyn_ErrorCode_t VynNode_TfReshape::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  status = addOutputs(opConfig, 0, kAnyCount, kSilentCount);
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfOutputs < 1) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs >= 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const std::shared_ptr<CpuTensor> output = getTensor(opConfig->outputTensors[0]);
  if (!output || (output->getRank() > 0 && !output->getCurrentDimensions())) {
    VYN_LOG_CHECK_FAILED("outputTensor");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  if (output->getRank() > kMaxReshapeDims) {
    VYN_LOG_CHECK_FAILED("outputTensor->getRank() <= 8");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  m_params.num_dimensions = static_cast<int>(output->getRank());
  for (uint32_t i = 0; i < output->getRank(); ++i) {
    m_params.shape[i] = static_cast<int>(output->getCurrentDimensions()[i]);
  }
  return setBuiltinData(&m_params);
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfReshape)

}  // namespace cpu
}  // namespace vyn
