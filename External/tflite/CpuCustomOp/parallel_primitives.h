// Float primitives shared by the own kernels. Each splits its work into independent items and
// runs them on the calling thread's worker threads (and the calling thread), returning when
// every item is done. Images are NHWC, one batch element per call; padding is the rows above
// and the columns left of the image.
#ifndef VYN_TFLITE_CPU_CUSTOM_OP_PARALLEL_PRIMITIVES_H_
#define VYN_TFLITE_CPU_CUSTOM_OP_PARALLEL_PRIMITIVES_H_

#include <cstdint>

// What activate computes: kind 1 ReLU, 2 clamp to [low, high], 3 GELU; any other kind writes
// nothing. The two fields after kind are set to 1.0 by every caller and not read.
struct ActivationFunction {
  int32_t kind;
  float reserved0;
  float reserved1;
  float low;
  float high;
};

// out[i] = f(in[i]) for i < n, in chunks of 524288 elements; one chunk runs on the caller.
void activate(float const* in, float* out, unsigned long n, ActivationFunction const& function);

// ReLU over the whole groups of 8 floats from begin towards end, on the calling thread: out[i]
// is in[i] when above 0, else +0. The (end - begin) mod 8 floats after the last group are not
// written.
void reluGroupsOf8(float const* begin, float const* end, float* out);

// Maximum pooling; a window with no cell inside the image gives 0.
void pool(float const* in, int inH, int inW, int depth, int filterW, int filterH, int strideW,
          int strideH, int padW, int padH, float* out, int outH, int outW);
// Average pooling. countPadding: the divisor counts the window up to the padded far edge.
void poolAvg(float const* in, int inH, int inW, int depth, int filterW, int filterH, int strideW,
             int strideH, int padW, int padH, float* out, int outH, int outW, bool countPadding);
// Square root of the mean of the squares, with the divisor of poolAvg.
void poolL2(float const* in, int inH, int inW, int depth, int filterW, int filterH, int strideW,
            int strideH, int padW, int padH, float* out, int outH, int outW, bool countPadding);

// Normalisation across channels: out[k] = x[k] / (alpha * (sum of squares over the size
// channels centred on k) + bias)^beta. scratch holds maxThreads rows of channels + size floats
// rounded up to 64.
void cmrn(float const* in, int pixels, int channels, float* out, int size, float bias, float alpha,
          float beta, float* scratch, int maxThreads);

// The patch matrix of a convolution: one row per output pixel (row r, column c at float
// (outW * r + c) * S), S = filterH * filterW * channels rounded up to 32 floats; within a row
// filter row, filter column, channel, with 0 where the tap lies outside the image. The S - K
// floats at a row's end are not written. rowAlignment is 32 in every call.
void expandForConvolution(float const* in, int inH, int inW, int channels, int padW, int padH,
                          int strideW, int strideH, int filterW, int filterH, int dilW, int dilH,
                          int outH, int outW, float* out, int rowAlignment);

// data[i * cols + j] += bias[j] for every row i.
void add_bias(float* data, unsigned long rows, unsigned long cols, float const* bias);

#endif  // VYN_TFLITE_CPU_CUSTOM_OP_PARALLEL_PRIMITIVES_H_
