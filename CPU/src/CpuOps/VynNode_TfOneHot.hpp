// The one-hot node: the indices, then depth, on value and off value as one-element tensors of
// its own; the axis in the kernel's record.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfOneHot : public VynNode_Tflite {
 public:
  explicit VynNode_TfOneHot(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteOneHotParams& params() const { return m_params; }

 private:
  TfLiteOneHotParams m_params;
  std::shared_ptr<CpuTensor> m_depthTensor;
  std::shared_ptr<CpuTensor> m_onValueTensor;
  std::shared_ptr<CpuTensor> m_offValueTensor;
};

}  // namespace cpu
}  // namespace vyn
