// Window parameters the convolution and pooling nodes share: two values in the order height,
// width ("stride", "filter_size", "dilation") and four pad amounts in the order top, bottom,
// left, right ("pad_amount").
#pragma once

#include <vector>

#include "CPU/src/CpuOps/VynNode_TfConv2D.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"

namespace vyn {
namespace cpu {

// The rule of "pad_amount": any non-zero amount makes the padding explicit (same); an all-zero
// amount leaves it as it is.
inline ParamRule padAmountField(const VynNode_Tflite& node, const char* name,
                                TfLitePadding& padding, TfLitePaddingValues& values) {
  const VynNode_Tflite* reader = &node;
  TfLitePadding* kind = &padding;
  TfLitePaddingValues* amounts = &values;
  return {name, VYN_PARAMTYPE_TENSOR, [reader, kind, amounts](const OpParam& param) {
            std::vector<int32_t> pad;
            const Vyn_ErrorCode_t status = reader->readTensorParam(param, 4, &pad);
            if (status == VYN_SUCCESS) setPadAmount(pad, kind, amounts);
            return status;
          }};
}

// The rules of "stride", "filter_size" and "pad_amount" for a pooling record, written in the
// class's setup.
#define VYN_POOL_WINDOW_RULES(params)                                     \
  pairField("stride", (params).stride_height, (params).stride_width),     \
      pairField("filter_size", (params).filter_height, (params).filter_width), \
      padAmountField(*this, "pad_amount", (params).padding, (params).paddingValues)

}  // namespace cpu
}  // namespace vyn
