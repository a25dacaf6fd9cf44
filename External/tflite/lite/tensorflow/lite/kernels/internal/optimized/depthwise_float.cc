#include "tensorflow/lite/kernels/internal/optimized/depthwise_float.h"

#include <algorithm>
#include <cstdint>

#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"

namespace tflite {
namespace depthwise_detail {
namespace {

#if defined(__x86_64__)
#define DW_NAMESPACE level4
#define VECTOR_LANES 16
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V4_FEATURES)))
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET

#define DW_NAMESPACE level3
#define VECTOR_LANES 8
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V3_FEATURES)))
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#endif

#define DW_NAMESPACE level0
#define VECTOR_LANES 4
#define VECTOR_TARGET
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET

}  // namespace

FloatRowsArgs MakeFloatRowsArgs(const DepthwiseParams& p, const DepthwiseDims& d,
                                const float* input, const float* filter, const float* bias,
                                float* output) {
  FloatRowsArgs a{};
  a.input = input;
  a.filter = filter;
  a.bias = bias;
  a.output = output;
  a.inH = d.inH;
  a.inW = d.inW;
  a.channels = d.outC;
  a.kH = d.kH;
  a.kW = d.kW;
  a.outH = d.outH;
  a.outW = d.outW;
  a.strideH = p.stride_height;
  a.strideW = p.stride_width;
  a.dilH = p.dilation_height_factor;
  a.dilW = p.dilation_width_factor;
  a.padH = p.padding_values.height;
  a.padW = p.padding_values.width;
  a.low = p.float_activation_min;
  a.high = p.float_activation_max;
  // The columns with every filter column inside form one run.
  a.interiorBegin = a.interiorEnd = 0;
  for (int ox = 0; ox < d.outW; ++ox) {
    int begin = 0, end = 0;
    TapRange(ox * a.strideW - a.padW, a.dilW, a.kW, a.inW, &begin, &end);
    if (begin != 0 || end != a.kW) continue;
    if (a.interiorEnd == 0) a.interiorBegin = ox;
    a.interiorEnd = ox + 1;
  }
  return a;
}

int FloatRowsLevel() {
#if defined(__x86_64__)
  static const int level = optimized_ops::VectorLevel();
  return level;
#else
  return 0;
#endif
}

void FloatRows(int level, const FloatRowsArgs& args, int rowBegin, int rowEnd) {
#if defined(__x86_64__)
  if (level >= 4) return level4::Rows(args, rowBegin, rowEnd);
  if (level >= 3) return level3::Rows(args, rowBegin, rowEnd);
#endif
  (void)level;
  level0::Rows(args, rowBegin, rowEnd);
}

}  // namespace depthwise_detail
}  // namespace tflite
