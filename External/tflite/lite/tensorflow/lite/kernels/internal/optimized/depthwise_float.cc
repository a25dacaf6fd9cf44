#include "tensorflow/lite/kernels/internal/optimized/depthwise_float.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"

namespace tflite {
namespace depthwise_detail {
namespace {

#if defined(__x86_64__)
#define DW_NAMESPACE level4
#define VECTOR_LANES 16
#define DW_PIXELS 8
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V4_FEATURES)))
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#undef DW_PIXELS

#define DW_NAMESPACE level3
#define VECTOR_LANES 8
#define DW_PIXELS 4
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V3_FEATURES)))
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#undef DW_PIXELS
#endif

#define DW_NAMESPACE level0
#define VECTOR_LANES 4
#if defined(__aarch64__)
#define DW_PIXELS 4
#else
#define DW_PIXELS 2
#endif
#define VECTOR_TARGET
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#undef DW_PIXELS

// The outputs along one axis whose taps all lie inside the image form one run [begin, end).
void InteriorRun(int pad, int stride, int dilation, int taps, int size, int outputs, int* begin,
                 int* end) {
  *begin = *end = 0;
  for (int o = 0; o < outputs; ++o) {
    int first = 0, last = 0;
    TapRange(o * stride - pad, dilation, taps, size, &first, &last);
    if (first != 0 || last != taps) continue;
    if (*end == 0) *begin = o;
    *end = o + 1;
  }
}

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
  a.inPixel = d.outC;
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
  InteriorRun(a.padW, a.strideW, a.dilW, a.kW, a.inW, d.outW, &a.interiorBegin,
              &a.interiorEnd);
  InteriorRun(a.padH, a.strideH, a.dilH, a.kH, a.inH, d.outH, &a.interiorRowBegin,
              &a.interiorRowEnd);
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

namespace {

void RowsAt(int level, const FloatRowsArgs& a, int rowBegin, int rowEnd) {
#if defined(__x86_64__)
  if (level >= 4) return level4::Rows(a, rowBegin, rowEnd);
  if (level >= 3) return level3::Rows(a, rowBegin, rowEnd);
#endif
  (void)level;
  level0::Rows(a, rowBegin, rowEnd);
}

// Whether the sliding rows read the input through a copy with one more line per pixel: with a
// channel stride of a multiple of 4 KiB every line of a pass that holds the same channels falls
// in one L1 set, more lines than its ways, so they evict each other within the pass, and each
// load shares its low 12 address bits with the stores of the same channels.
bool WidensInput(const FloatRowsArgs& a) { return a.channels % 1024 == 0 && level0::Slides(a); }

// FloatRows over rows(args, rowBegin, rowEnd), a level's body.
template <typename Rows>
void FloatRowsUsing(Rows rows, const FloatRowsArgs& args, int rowBegin, int rowEnd) {
  // Packed per call into a buffer the thread keeps: a channel stride of a multiple of 4 KiB puts
  // every tap of the unpacked filter in one cache set.
  thread_local std::vector<float> packed;
  const int blocks = args.channels / kFilterLine;
  const int taps = args.kH * args.kW;
  packed.resize(static_cast<size_t>(blocks) * taps * kFilterLine);
  for (int blk = 0; blk < blocks; ++blk) {
    for (int t = 0; t < taps; ++t) {
      std::copy_n(args.filter + int64_t{t} * args.channels + blk * kFilterLine, kFilterLine,
                  packed.data() + (int64_t{blk} * taps + t) * kFilterLine);
    }
  }
  FloatRowsArgs a = args;
  a.packedFilter = packed.data();
  if (rowBegin >= rowEnd || !WidensInput(a)) return rows(a, rowBegin, rowEnd);
  // One image at a time into a buffer the thread keeps; the floats past a pixel's channels are
  // never read.
  thread_local std::vector<float> widened;
  const int64_t pixels = int64_t{a.inH} * a.inW;
  a.inPixel = int64_t{a.channels} + kFilterLine;
  widened.resize(static_cast<size_t>(pixels * a.inPixel));
  const int64_t rowSize = int64_t{a.outW} * a.channels;
  for (int b = rowBegin / a.outH; b <= (rowEnd - 1) / a.outH; ++b) {
    const float* image = args.input + b * pixels * a.channels;
    for (int64_t p = 0; p < pixels; ++p) {
      std::copy_n(image + p * a.channels, a.channels, widened.data() + p * a.inPixel);
    }
    FloatRowsArgs one = a;
    one.input = widened.data();
    one.output = args.output + int64_t{b} * a.outH * rowSize;
    const int first = std::max(rowBegin - b * a.outH, 0);
    const int last = std::min(rowEnd - b * a.outH, a.outH);
    rows(one, first, last);
  }
}

}  // namespace

void FloatRows(int level, const FloatRowsArgs& args, int rowBegin, int rowEnd) {
  FloatRowsUsing(
      [level](const FloatRowsArgs& a, int begin, int end) { RowsAt(level, a, begin, end); },
      args, rowBegin, rowEnd);
}

void FloatRowsWith(RowsBody rows, const FloatRowsArgs& args, int rowBegin, int rowEnd) {
  FloatRowsUsing(rows, args, rowBegin, rowEnd);
}

}  // namespace depthwise_detail
}  // namespace tflite
