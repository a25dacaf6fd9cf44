// Float depthwise rows with a multiplier of 1: the channels in vector blocks, several output
// pixels per pass so each filter tap is loaded once for all of them, taps summed in the
// reference order (filter row, then column, taps outside the image skipped), so every vector
// level gives the reference's bits. Filters 3 taps wide with unit dilation slide along the row
// instead: each input vector of a filter row is loaded once for all the pixels it reaches.
#ifndef TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_DEPTHWISE_FLOAT_H_
#define TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_DEPTHWISE_FLOAT_H_

#include "tensorflow/lite/kernels/internal/reference/depthwise_conv.h"
#include "tensorflow/lite/kernels/internal/types.h"

namespace tflite {
namespace depthwise_detail {

// Channels per 64-byte line: the filter is packed in blocks of this many channels.
constexpr int kFilterLine = 16;

struct FloatRowsArgs {
  const float* input;
  const float* filter;
  // Set by FloatRows: for each whole block of kFilterLine channels, its kH x kW taps one after
  // the other.
  const float* packedFilter;
  const float* bias;  // null: no bias
  float* output;
  int inH, inW, channels, kH, kW, outH, outW;
  // Floats from one input pixel to the next: channels, unless FloatRows lays the input out
  // with a wider stride.
  int64_t inPixel;
  int strideH, strideW, dilH, dilW, padH, padW;
  // The output columns whose filter columns all lie inside the image, and the rows whose filter
  // rows do.
  int interiorBegin, interiorEnd;
  int interiorRowBegin, interiorRowEnd;
  float low, high;
};

FloatRowsArgs MakeFloatRowsArgs(const DepthwiseParams& p, const DepthwiseDims& d,
                                const float* input, const float* filter, const float* bias,
                                float* output);

// The widest level this CPU runs: 4 (AVX-512), 3 (AVX2) or 0 (the portable body, NEON on
// AArch64).
int FloatRowsLevel();

// Output rows [rowBegin, rowEnd) of the batches x outH rows at the given level (one this CPU
// runs).
void FloatRows(int level, const FloatRowsArgs& args, int rowBegin, int rowEnd);

// One level's rows over the arguments FloatRows prepares (the filter packed, the input maybe
// widened).
using RowsBody = void (*)(const FloatRowsArgs& args, int rowBegin, int rowEnd);

// FloatRows with the given body in place of a level's: lets tests run a body this CPU does not
// pick.
void FloatRowsWith(RowsBody rows, const FloatRowsArgs& args, int rowBegin, int rowEnd);

}  // namespace depthwise_detail
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_DEPTHWISE_FLOAT_H_
