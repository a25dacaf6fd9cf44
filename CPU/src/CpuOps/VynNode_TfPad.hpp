// The pad node: the data, the paddings and, when given, the fill constant as a one-element
// tensor of its own, in this order whatever the configuration's; the scheme in the record.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfPad : public VynNode_Tflite {
 public:
  explicit VynNode_TfPad(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteCustomPadParams& params() const { return m_params; }

 private:
  std::shared_ptr<CpuTensor> m_padConstantTensor;
  TfLiteCustomPadParams m_params;
  // The client's "pad_amount" tensor, handed to the kernel after the parameters.
  std::shared_ptr<CpuTensor> m_paddingsTensor;
};

}  // namespace cpu
}  // namespace vyn
