// The "ExpandDims" node: the input with a dimension of extent 1 inserted at the scalar "axis",
// handed to the kernel as a tensor the node owns.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfExpandDims : public VynNode_Tflite {
 public:
  explicit VynNode_TfExpandDims(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;

 private:
  std::shared_ptr<CpuTensor> m_axisTensor;
};

}  // namespace cpu
}  // namespace vyn
