// ArgMax: the index of the largest value along one axis; the axis parameter becomes an
// internal one-element tensor, kernel input 1, owned by the node.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class CpuTensor;

class VynNode_TfArgMax : public VynNode_Tflite {
 public:
  explicit VynNode_TfArgMax(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteCustomArgMinMaxParams& params() const { return m_params; }

 private:
  template <typename Node>
  friend Vyn_ErrorCode_t readArgMinMaxParams(Node&, const Vyn_OpConfig_t*,
                                             const std::shared_ptr<CpuTensor>&);

  TfLiteCustomArgMinMaxParams m_params;
  std::shared_ptr<CpuTensor> m_axisTensor;
};

}  // namespace cpu
}  // namespace vyn
