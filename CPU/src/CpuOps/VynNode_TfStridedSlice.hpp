// The strided-slice node: the data, then begin, end and strides made from the (begin, end,
// stride) rows of "ranges"; the five masks in the kernel's record.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfStridedSlice : public VynNode_Tflite {
 public:
  explicit VynNode_TfStridedSlice(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteCustomStridedSliceParams& params() const { return m_params; }

 private:
  Vyn_ErrorCode_t makeRangeTensors(const std::shared_ptr<CpuTensor>& ranges);

  TfLiteCustomStridedSliceParams m_params;
  std::shared_ptr<CpuTensor> m_beginTensor;
  std::shared_ptr<CpuTensor> m_endTensor;
  std::shared_ptr<CpuTensor> m_stridesTensor;
};

}  // namespace cpu
}  // namespace vyn
