// "TransposeConv2d": input, filter [kH, kW, inC, outC / group] and an optional bias. The kernel
// sees the output's shape as an int32 tensor first, then the filter as [outC / group, kH, kW,
// inC], the input and the bias. A static filter is rewritten in place; any other keeps the
// client's layout and the kernel reads a private copy refreshed before every execute.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfTransposeConv2D : public VynNode_Tflite {
 public:
  explicit VynNode_TfTransposeConv2D(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  Vyn_ErrorCode_t execute() override;
  const TfLiteCustomTransposeConvParams& params() const { return m_params; }

 private:
  Vyn_ErrorCode_t refreshRotatedFilter();

  TfLiteCustomTransposeConvParams m_params{};
  std::shared_ptr<CpuTensor> m_outputShape;
  // The client's non-static filter and its rotated copy; both empty for a static filter.
  std::shared_ptr<CpuTensor> m_clientFilter;
  std::shared_ptr<CpuTensor> m_rotatedFilter;
};

}  // namespace cpu
}  // namespace vyn
