// Float transposed convolution as one matrix product and a scatter: col2im [H x W, kH x kW x
// outC] = input [H x W, inC] times the [kH, kW, outC, inC] weights, then every column block is
// added onto the output pixel its tap reaches, padding cropped. Runs on the executing thread.
#ifndef TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_TRANSPOSE_CONV_H_
#define TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_TRANSPOSE_CONV_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tensorflow/lite/kernels/cpu_backend_context.h"
#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"
#include "tensorflow/lite/kernels/internal/types.h"

namespace tflite {
namespace optimized_ops {

// Rank-4 permutation: output dimension i is input dimension perm[i].
template <typename T>
void Transpose(const int perm[4], const RuntimeShape& input_shape, const T* input_data,
               const RuntimeShape& output_shape, T* output_data) {
  int inStride[4];
  inStride[3] = 1;
  for (int i = 2; i >= 0; --i) inStride[i] = inStride[i + 1] * input_shape.Dims(i + 1);
  const int d0 = output_shape.Dims(0), d1 = output_shape.Dims(1), d2 = output_shape.Dims(2),
            d3 = output_shape.Dims(3);
  const int64_t s0 = inStride[perm[0]], s1 = inStride[perm[1]], s2 = inStride[perm[2]],
                s3 = inStride[perm[3]];
  T* out = output_data;
  for (int i0 = 0; i0 < d0; ++i0)
    for (int i1 = 0; i1 < d1; ++i1)
      for (int i2 = 0; i2 < d2; ++i2) {
        const T* in = input_data + i0 * s0 + i1 * s1 + i2 * s2;
        if (s3 == 1) {
          // The last dimension stays last: one contiguous run.
          out = std::copy_n(in, d3, out);
        } else {
          for (int i3 = 0; i3 < d3; ++i3) *out++ = in[i3 * s3];
        }
      }
}

namespace transpose_conv_detail {

constexpr int64_t kCols = 16;    // col2im columns of a block
constexpr int64_t kPixels = 4;   // input pixels of a block
constexpr int64_t kDepth = 128;  // input channels of a packed weight panel

// Eight lanes; the compiler maps it onto the registers the body is built for.
typedef float Lanes8 __attribute__((vector_size(32)));

// c[p][t] = the dot product of input pixel p (depth values) with weight row t, for pixels
// rows of cols columns. Each sum starts from 0 and adds one product at a time in channel order
// (as a plain loop does); sums over a panel's channels wait in c between panels.
inline __attribute__((always_inline)) void DotRows(const float* x, int64_t pixels, int64_t depth,
                                                   const float* w, int64_t cols, float* c) {
  static_assert(kCols == 16, "two groups of eight lanes per pixel");
  if (depth == 0) {
    std::fill(c, c + pixels * cols, 0.0f);
    return;
  }
  alignas(64) float panel[kDepth * kCols];
  alignas(64) float edge[kPixels][kCols];
  for (int64_t t0 = 0; t0 < cols; t0 += kCols) {
    const int64_t nt = std::min(kCols, cols - t0);
    for (int64_t d0 = 0; d0 < depth; d0 += kDepth) {
      const int64_t nd = std::min(kDepth, depth - d0);
      // panel[d][t]: channel d0 + d of weight row t0 + t; absent rows read as zeros.
      for (int64_t t = 0; t < kCols; ++t) {
        if (t < nt) {
          const float* row = w + (t0 + t) * depth + d0;
          for (int64_t d = 0; d < nd; ++d) panel[d * kCols + t] = row[d];
        } else {
          for (int64_t d = 0; d < nd; ++d) panel[d * kCols + t] = 0.0f;
        }
      }
      for (int64_t p0 = 0; p0 < pixels; p0 += kPixels) {
        const int64_t np = std::min(kPixels, pixels - p0);
        const bool full = np == kPixels && nt == kCols;
        // Missing pixels of the last block repeat its last one; only real ones are stored.
        const float* xs[kPixels];
        float* sums[kPixels];
        for (int64_t p = 0; p < kPixels; ++p) {
          xs[p] = x + (p0 + std::min(p, np - 1)) * depth + d0;
          sums[p] = full ? c + (p0 + p) * cols + t0 : edge[p];
        }
        if (!full) {
          for (int64_t p = 0; p < kPixels; ++p)
            for (int64_t t = 0; t < kCols; ++t)
              edge[p][t] = d0 == 0 || p >= np || t >= nt ? 0.0f : c[(p0 + p) * cols + t0 + t];
        }
        Lanes8 acc[kPixels][2];
        for (int64_t p = 0; p < kPixels; ++p) {
          acc[p][0] = Lanes8{};
          acc[p][1] = Lanes8{};
          if (d0 > 0) std::memcpy(acc[p], sums[p], sizeof(acc[p]));
        }
        for (int64_t d = 0; d < nd; ++d) {
          Lanes8 w0, w1;
          std::memcpy(&w0, panel + d * kCols, sizeof(w0));
          std::memcpy(&w1, panel + d * kCols + 8, sizeof(w1));
          for (int64_t p = 0; p < kPixels; ++p) {
            const float v = xs[p][d];
            const Lanes8 xv = {v, v, v, v, v, v, v, v};
            acc[p][0] = acc[p][0] + xv * w0;
            acc[p][1] = acc[p][1] + xv * w1;
          }
        }
        for (int64_t p = 0; p < kPixels; ++p) {
          std::memcpy(sums[p], acc[p], sizeof(acc[p]));
        }
        if (!full) {
          for (int64_t p = 0; p < np; ++p)
            for (int64_t t = 0; t < nt; ++t) c[(p0 + p) * cols + t0 + t] = edge[p][t];
        }
      }
    }
  }
}

// o[i] += c[i] for i < n.
inline __attribute__((always_inline)) void AddRun(float* __restrict o, const float* __restrict c,
                                                  int64_t n) {
  for (int64_t i = 0; i < n; ++i) o[i] = o[i] + c[i];
}

// Each column block of col2im row (iy, ix) onto the output pixel its tap reaches, padding
// cropped; taps in filter order, pixels in row order.
inline __attribute__((always_inline)) void ScatterRows(const float* col2im, int inH, int inW,
                                                       int kH, int kW, int strideH, int strideW,
                                                       int padH, int padW, int outH, int outW,
                                                       int outC, float* out) {
  const int64_t cols = int64_t{kH} * kW * outC;
  for (int iy = 0; iy < inH; ++iy)
    for (int ix = 0; ix < inW; ++ix) {
      const float* row = col2im + (int64_t{iy} * inW + ix) * cols;
      const int oy0 = iy * strideH - padH;
      const int ox0 = ix * strideW - padW;
      for (int fy = std::max(0, -oy0); fy < kH && oy0 + fy < outH; ++fy)
        for (int fx = std::max(0, -ox0); fx < kW && ox0 + fx < outW; ++fx) {
          AddRun(out + (int64_t{oy0 + fy} * outW + (ox0 + fx)) * outC,
                 row + (int64_t{fy} * kW + fx) * outC, outC);
        }
    }
}

namespace {
TFLITE_VECTOR_VARIANTS(DotRowsLoop,
                       (const float* x, int64_t pixels, int64_t depth, const float* w,
                        int64_t cols, float* c),
                       DotRows(x, pixels, depth, w, cols, c))
TFLITE_VECTOR_VARIANTS(ScatterRowsLoop,
                       (const float* col2im, int inH, int inW, int kH, int kW, int strideH,
                        int strideW, int padH, int padW, int outH, int outW, int outC,
                        float* out),
                       ScatterRows(col2im, inH, inW, kH, kW, strideH, strideW, padH, padW, outH,
                                   outW, outC, out))
}  // namespace

}  // namespace transpose_conv_detail

// hwoi_weights: [kH, kW, outC, inC]; col2im holds H x W x kH x kW x outC floats.
inline void TransposeConvV2(const ConvParams& params, const RuntimeShape& input_shape,
                            const float* input_data, const RuntimeShape& hwoi_shape,
                            const float* hwoi_weights, const RuntimeShape& output_shape,
                            float* output_data, const RuntimeShape& col2im_shape,
                            float* col2im_data, CpuBackendContext* context) {
  (void)col2im_shape;
  (void)context;
  using namespace transpose_conv_detail;
  const int batches = input_shape.Dims(0), inH = input_shape.Dims(1), inW = input_shape.Dims(2);
  const int inC = input_shape.Dims(3);
  const int kH = hwoi_shape.Dims(0), kW = hwoi_shape.Dims(1);
  const int outH = output_shape.Dims(1), outW = output_shape.Dims(2), outC = output_shape.Dims(3);
  const int64_t cols = int64_t{kH} * kW * outC;
  const int64_t pixels = int64_t{inH} * inW;
  std::fill(output_data, output_data + output_shape.FlatSize(), 0.0f);
  if (pixels == 0 || cols == 0) return;
  for (int b = 0; b < batches; ++b) {
    const float* image = input_data + b * pixels * inC;
    // col2im row p, column t: dot of input pixel p with weight row t.
    TFLITE_VECTOR_CALL(DotRowsLoop, image, pixels, int64_t{inC}, hwoi_weights, cols, col2im_data);
    TFLITE_VECTOR_CALL(ScatterRowsLoop, col2im_data, inH, inW, kH, kW, params.stride_height,
                       params.stride_width, params.padding_values.height,
                       params.padding_values.width, outH, outW, outC,
                       output_data + int64_t{b} * outH * outW * outC);
  }
}

}  // namespace optimized_ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_INTERNAL_OPTIMIZED_TRANSPOSE_CONV_H_
