// "Conv2d": input, filter [kH, kW, inC / group, outC] as given, and an optional bias; strides,
// dilations, pad amounts and the group count go to the kernel's record.
#pragma once

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfConv2D : public VynNode_Tflite {
 public:
  explicit VynNode_TfConv2D(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteCustomConvParams& params() const { return m_params; }

 private:
  TfLiteCustomConvParams m_params;
};

// The record before any parameter: valid padding, no activation, dilations 1, one group.
TfLiteCustomConvParams defaultConvParams();

// Stores "pad_amount" [top, bottom, left, right] and sets the padding kind to same when any
// amount is non-zero.
void setPadAmount(const std::vector<int32_t>& pad, TfLitePadding* padding,
                  TfLitePaddingValues* values);

}  // namespace cpu
}  // namespace vyn
