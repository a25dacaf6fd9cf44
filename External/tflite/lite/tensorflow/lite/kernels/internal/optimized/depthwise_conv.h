// Depthwise convolutions one output row at a time, in the tap order of the reference routines,
// so results equal theirs bit for bit: float with a multiplier of 1 through the vector rows of
// depthwise_float.h, the rest adding each tap's input pixel times its filter row to the row's
// accumulators, all channels at once. Rows are split into worker tasks by the back-end context's
// thread count; the tasks run one after another on the executing thread.
#ifndef TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_DEPTHWISE_CONV_H_
#define TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_DEPTHWISE_CONV_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef __aarch64__
#include <arm_neon.h>
#endif

#include "tensorflow/lite/kernels/cpu_backend_context.h"
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float.h"
#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"
#include "tensorflow/lite/kernels/internal/reference/depthwise_conv.h"

namespace tflite {
namespace depthwise_detail {

#ifndef __aarch64__
namespace {
TFLITE_VECTOR_VARIANTS(MultiplyAccumulateLoop,
                       (float* acc, const float* in, const float* w, int n),
                       for (int c = 0; c < n; ++c) acc[c] = acc[c] + in[c] * w[c])
}  // namespace
#endif

// acc[c] += in[c] * w[c] for c < n, multiply then add (no fused form).
inline void MultiplyAccumulate(float* acc, const float* in, const float* w, int n) {
#ifdef __aarch64__
  int c = 0;
  for (; c + 4 <= n; c += 4) {
    vst1q_f32(acc + c, vaddq_f32(vld1q_f32(acc + c), vmulq_f32(vld1q_f32(in + c),
                                                               vld1q_f32(w + c))));
  }
  for (; c < n; ++c) acc[c] = acc[c] + in[c] * w[c];
#else
  TFLITE_VECTOR_CALL(MultiplyAccumulateLoop, acc, in, w, n);
#endif
}

inline void AccumulatePixel(float* acc, const float* in, const float* w, int inC, int multiplier,
                            int32_t, int32_t) {
  if (multiplier == 1) {
    MultiplyAccumulate(acc, in, w, inC);
    return;
  }
  for (int ic = 0; ic < inC; ++ic) {
    const float v = in[ic];
    float* a = acc + ic * multiplier;
    const float* f = w + ic * multiplier;
    for (int m = 0; m < multiplier; ++m) a[m] = a[m] + v * f[m];
  }
}

template <typename In, typename Filter>
void AccumulatePixel(int32_t* acc, const In* in, const Filter* w, int inC, int multiplier,
                     int32_t inOff, int32_t wOff) {
  for (int ic = 0; ic < inC; ++ic) {
    const int32_t v = in[ic] + inOff;
    int32_t* a = acc + ic * multiplier;
    const Filter* f = w + ic * multiplier;
    for (int m = 0; m < multiplier; ++m) a[m] += (f[m] + wOff) * v;
  }
}

// The sums over the taps of output row oy of image b, outW x outC accumulators.
template <typename Acc, typename In, typename Filter>
void AccumulateRow(const DepthwiseParams& p, const DepthwiseDims& d, const In* input,
                   const Filter* filter, int b, int oy, int32_t inOff, int32_t wOff, Acc* acc) {
  std::fill(acc, acc + int64_t{d.outW} * d.outC, Acc(0));
  const int y0 = oy * p.stride_height - p.padding_values.height;
  int kyBegin = 0, kyEnd = 0;
  TapRange(y0, p.dilation_height_factor, d.kH, d.inH, &kyBegin, &kyEnd);
  for (int ox = 0; ox < d.outW; ++ox) {
    const int x0 = ox * p.stride_width - p.padding_values.width;
    int kxBegin = 0, kxEnd = 0;
    TapRange(x0, p.dilation_width_factor, d.kW, d.inW, &kxBegin, &kxEnd);
    Acc* a = acc + int64_t{ox} * d.outC;
    for (int ky = kyBegin; ky < kyEnd; ++ky) {
      const int y = y0 + ky * p.dilation_height_factor;
      for (int kx = kxBegin; kx < kxEnd; ++kx) {
        const int x = x0 + kx * p.dilation_width_factor;
        AccumulatePixel(a, input + ((int64_t{b} * d.inH + y) * d.inW + x) * d.inC,
                        filter + (int64_t{ky} * d.kW + kx) * d.outC, d.inC, d.multiplier, inOff,
                        wOff);
      }
    }
  }
}

// Runs task(rowBegin, rowEnd) over the batches x outH output rows, split into as many parts as
// the context allows threads.
template <typename MakeTask>
void RunRowTasks(const DepthwiseDims& d, CpuBackendContext* context, MakeTask makeTask) {
  const int64_t rows = int64_t{d.batches} * d.outH;
  if (rows == 0) return;
  const int64_t threads = context != nullptr ? context->max_num_threads() : 1;
  const int64_t parts = std::max<int64_t>(1, std::min(threads, rows));
  for (int64_t t = 0; t < parts; ++t) {
    auto task = makeTask(static_cast<int>(rows * t / parts),
                         static_cast<int>(rows * (t + 1) / parts));
    task.Run();
  }
}

}  // namespace depthwise_detail

namespace optimized_ops {

// Rows [row_begin, row_end) of the batches x outH output rows.
template <typename T, typename TS>
class DepthwiseConvWorkerTask {
 public:
  DepthwiseConvWorkerTask(const DepthwiseParams& params, const RuntimeShape& input_shape,
                          const T* input_data, const RuntimeShape& filter_shape,
                          const T* filter_data, const RuntimeShape& bias_shape,
                          const TS* bias_data, const RuntimeShape& output_shape, T* output_data,
                          int row_begin, int row_end)
      : params_(params),
        dims_(depthwise_detail::GetDepthwiseDims(params, input_shape, filter_shape, output_shape)),
        input_data_(input_data),
        filter_data_(filter_data),
        bias_data_(bias_data),
        output_data_(output_data),
        row_begin_(row_begin),
        row_end_(row_end) {
    (void)bias_shape;
  }

  void Run();

 private:
  const DepthwiseParams& params_;
  depthwise_detail::DepthwiseDims dims_;
  const T* input_data_;
  const T* filter_data_;
  const TS* bias_data_;
  T* output_data_;
  int row_begin_, row_end_;
};

template <>
inline void DepthwiseConvWorkerTask<float, float>::Run() {
  const auto& d = dims_;
  if (d.multiplier == 1) {
    depthwise_detail::FloatRows(
        depthwise_detail::FloatRowsLevel(),
        depthwise_detail::MakeFloatRowsArgs(params_, d, input_data_, filter_data_, bias_data_,
                                            output_data_),
        row_begin_, row_end_);
    return;
  }
  const int64_t rowSize = int64_t{d.outW} * d.outC;
  for (int row = row_begin_; row < row_end_; ++row) {
    float* out = output_data_ + row * rowSize;
    depthwise_detail::AccumulateRow(params_, d, input_data_, filter_data_, row / d.outH,
                                    row % d.outH, 0, 0, out);
    for (int ox = 0; ox < d.outW; ++ox) {
      float* o = out + int64_t{ox} * d.outC;
      for (int oc = 0; oc < d.outC; ++oc) {
        const float bias = bias_data_ != nullptr ? bias_data_[oc] : 0.0f;
        o[oc] = std::min(std::max(o[oc] + bias, params_.float_activation_min),
                         params_.float_activation_max);
      }
    }
  }
}

template <>
inline void DepthwiseConvWorkerTask<uint8_t, int32_t>::Run() {
  const auto& d = dims_;
  const int64_t rowSize = int64_t{d.outW} * d.outC;
  std::vector<int32_t> acc(static_cast<size_t>(rowSize));
  for (int row = row_begin_; row < row_end_; ++row) {
    depthwise_detail::AccumulateRow(params_, d, input_data_, filter_data_, row / d.outH,
                                    row % d.outH, params_.input_offset, params_.weights_offset,
                                    acc.data());
    uint8_t* out = output_data_ + row * rowSize;
    for (int64_t i = 0; i < rowSize; ++i) {
      out[i] = static_cast<uint8_t>(depthwise_detail::Requantize(
          acc[i], bias_data_, static_cast<int>(i % d.outC), params_.output_multiplier,
          params_.output_shift, params_.output_offset, params_.quantized_activation_min,
          params_.quantized_activation_max));
    }
  }
}

template <typename T, typename TS>
void DepthwiseConvImpl(const DepthwiseParams& params, const RuntimeShape& input_shape,
                       const T* input_data, const RuntimeShape& filter_shape, const T* filter_data,
                       const RuntimeShape& bias_shape, const TS* bias_data,
                       const RuntimeShape& output_shape, T* output_data,
                       CpuBackendContext* context) {
  const auto d =
      depthwise_detail::GetDepthwiseDims(params, input_shape, filter_shape, output_shape);
  depthwise_detail::RunRowTasks(d, context, [&](int begin, int end) {
    return DepthwiseConvWorkerTask<T, TS>(params, input_shape, input_data, filter_shape,
                                          filter_data, bias_shape, bias_data, output_shape,
                                          output_data, begin, end);
  });
}

inline void DepthwiseConv(const DepthwiseParams& params, const RuntimeShape& input_shape,
                          const float* input_data, const RuntimeShape& filter_shape,
                          const float* filter_data, const RuntimeShape& bias_shape,
                          const float* bias_data, const RuntimeShape& output_shape,
                          float* output_data, CpuBackendContext* context) {
  DepthwiseConvImpl(params, input_shape, input_data, filter_shape, filter_data, bias_shape,
                    bias_data, output_shape, output_data, context);
}

inline void DepthwiseConv(const DepthwiseParams& params, const RuntimeShape& input_shape,
                          const uint8_t* input_data, const RuntimeShape& filter_shape,
                          const uint8_t* filter_data, const RuntimeShape& bias_shape,
                          const int32_t* bias_data, const RuntimeShape& output_shape,
                          uint8_t* output_data, CpuBackendContext* context) {
  DepthwiseConvImpl(params, input_shape, input_data, filter_shape, filter_data, bias_shape,
                    bias_data, output_shape, output_data, context);
}

}  // namespace optimized_ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_DEPTHWISE_CONV_H_
