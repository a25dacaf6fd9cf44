// 2-D convolution with groups, dilation and explicit padding. The registered kernel computes
// float32: per image a patch matrix, one matrix multiply by the filter (one per group), then the
// bias. Its prepare also accepts 8-bit and hybrid data for the kernel's other variants.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"
#include "MathLibrary/blas/Cblas.hpp"
#include "conv.h"
#include "conv_geometry.h"
#include "cpu_custom_op.h"
#include "external_context_users.h"
#include "parallel_primitives.h"
#include "tensorflow/lite/kernels/internal/optimized/conv.h"
#include "tensorflow/lite/kernels/internal/reference/conv.h"

namespace tflite {
namespace ops {
namespace custom {
namespace conv {

namespace {

// Floats in front of an aligned buffer's content at most, and the row multiple of the patches.
constexpr int64_t kAlignFloats = 16;
constexpr int64_t kPatchRowFloats = 32;

#define CONV_ENSURE_TEXT(context, condition, text)                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      (context)->ReportError((context), "%s:%d %s was not true.", __FILE__, __LINE__, text); \
      return kTfLiteError;                                                                  \
    }                                                                                       \
  } while (0)

int64_t RoundUp(int64_t value, int64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Floats from the buffer's start to its first 64-byte boundary after the start: 1 to 16.
int64_t AlignmentOffset(const TfLiteTensor* tensor) {
  const auto address = reinterpret_cast<uintptr_t>(tensor->data.raw);
  return kAlignFloats - static_cast<int64_t>((address / sizeof(float)) % kAlignFloats);
}

float* AlignedData(const TfLiteTensor* tensor, int64_t offset) {
  return tensor != nullptr && tensor->data.raw != nullptr ? tensor->data.f + offset : nullptr;
}

TfLiteStatus ResizeTemporary(TfLiteContext* context, TfLiteTensor* tensor, TfLiteType type,
                             TfLiteAllocationType allocation, std::initializer_list<int64_t> dims) {
  TF_LITE_ENSURE(context, tensor != nullptr);
  TfLiteIntArray* shape = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
  TF_LITE_ENSURE(context, shape != nullptr);
  int i = 0;
  for (int64_t d : dims) shape->data[i++] = static_cast<int>(d);
  tensor->type = type;
  tensor->allocation_type = allocation;
  return context->ResizeTensor(context, tensor, shape);
}

// Every tap of a grouped patch row: group g's channels of each input pixel inside the image go
// to run g of the row, the rest of the row is zero.
void FillGroupedPatchRow(const TfLiteCustomConvParams& params, const float* image, int64_t inH,
                         int64_t inW, int64_t inC, int64_t kH, int64_t kW, int64_t groups,
                         int64_t rowFloats, int64_t oy, int64_t outW, float* patch) {
  const int64_t inCg = inC / groups;
  const int64_t Kg = kH * kW * inCg;
  const int64_t dilH = params.dilation_height_factor;
  const int64_t dilW = params.dilation_width_factor;
  for (int64_t ox = 0; ox < outW; ++ox) {
    float* row = patch + (oy * outW + ox) * rowFloats;
    std::fill(row, row + rowFloats, 0.0f);
    const int64_t y0 = oy * params.stride_height - params.paddingValues.height;
    const int64_t x0 = ox * params.stride_width - params.paddingValues.width;
    // Taps inside the image: ceil(-y0 / dil) <= ky < ceil((inH - y0) / dil).
    const int64_t kyBegin = y0 < 0 ? (-y0 + dilH - 1) / dilH : 0;
    const int64_t kyEnd = std::min(kH, inH - y0 > 0 ? (inH - y0 + dilH - 1) / dilH : 0);
    const int64_t kxBegin = x0 < 0 ? (-x0 + dilW - 1) / dilW : 0;
    const int64_t kxEnd = std::min(kW, inW - x0 > 0 ? (inW - x0 + dilW - 1) / dilW : 0);
    for (int64_t ky = kyBegin; ky < kyEnd; ++ky) {
      for (int64_t kx = kxBegin; kx < kxEnd; ++kx) {
        const float* pixel = image + ((y0 + ky * dilH) * inW + (x0 + kx * dilW)) * inC;
        const int64_t tap = (ky * kW + kx) * inCg;
        for (int64_t g = 0; g < groups; ++g) {
          std::memcpy(row + g * Kg + tap, pixel + g * inCg,
                      static_cast<size_t>(inCg) * sizeof(float));
        }
      }
    }
  }
}

// C (m x n, ldc) = A (m x k, lda) B (k x n, ldb); with k = 0 the product is zero. The math
// library is not called for an empty product.
void MultiplyPatches(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b,
                     int64_t ldb, float* c, int64_t ldc) {
  if (m == 0 || n == 0) return;
  if (k == 0) {
    for (int64_t i = 0; i < m; ++i) std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
    return;
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c,
              ldc);
}

}  // namespace

void* Init(TfLiteContext* context, const char*, size_t) {
  return InitOpDataWithContexts<OpData>(context, ExternalContexts::kEigenAndCpuBackend);
}

void Free(TfLiteContext* context, void* buffer) {
  FreeOpDataWithContexts<OpData>(context, buffer, ExternalContexts::kEigenAndCpuBackend);
}

TfLiteStatus CopyWeightsAndBias(TfLiteContext* context, TfLiteNode* node,
                                const TfLiteCustomConvParams* params, OpData* data,
                                const TfLiteTensor* input, const TfLiteTensor* filter,
                                const TfLiteTensor* bias, TfLiteTensor* output) {
  TfLiteTensor* filterCopy = GetTemporary(context, node, data->filter_copy_index);
  TfLiteTensor* biasCopy = GetTemporary(context, node, data->bias_copy_index);
  float* filterDst = AlignedData(filterCopy, data->filter_copy_offset);
  float* biasDst = AlignedData(biasCopy, data->bias_copy_offset);
  TF_LITE_ENSURE(context, filterDst != nullptr && biasDst != nullptr);
  TF_LITE_ENSURE(context, filter->data.raw != nullptr && bias->data.raw != nullptr);
  const int64_t filterElements = NumElements(filter);
  const int64_t groups = static_cast<int32_t>(params->group);
  if (groups < 2) {
    std::memcpy(filterDst, filter->data.f, static_cast<size_t>(filterElements) * sizeof(float));
  } else {
    // Block g: the filter's columns of group g as a matrix of Kg rows and outC / G columns.
    const int64_t inCg = SizeOfDimension(input, 3) / groups;
    const int64_t outC = SizeOfDimension(output, 3);
    const int64_t outCg = outC / groups;
    const int64_t Kg = int64_t{SizeOfDimension(filter, 0)} * SizeOfDimension(filter, 1) * inCg;
    TF_LITE_ENSURE(context, Kg * outC == filterElements);
    for (int64_t g = 0; g < groups; ++g) {
      float* block = filterDst + g * Kg * outCg;
      for (int64_t row = 0; row < Kg; ++row) {
        std::memcpy(block + row * outCg, filter->data.f + row * outC + g * outCg,
                    static_cast<size_t>(outCg) * sizeof(float));
      }
    }
  }
  std::memcpy(biasDst, bias->data.f, static_cast<size_t>(NumElements(bias)) * sizeof(float));
  return kTfLiteOk;
}

namespace {

// The node's tensors as prepare checked them.
struct PrepareOperands {
  const TfLiteTensor* input = nullptr;
  const TfLiteTensor* filter = nullptr;
  const TfLiteTensor* bias = nullptr;
  TfLiteTensor* output = nullptr;

  void Fetch(TfLiteContext* context, TfLiteNode* node) {
    input = GetInput(context, node, 0);
    filter = GetInput(context, node, 1);
    bias = GetInput(context, node, 2);
    output = GetOutput(context, node, 0);
  }
};

// Counts, ranks, channels, groups, types, the bias and the geometry, in the order of the
// kernel's messages.
TfLiteStatus CheckNode(TfLiteContext* context, TfLiteNode* node,
                       const TfLiteCustomConvParams* params, PrepareOperands* operands) {
  const bool has_bias = node->inputs->size == 3;
  TF_LITE_ENSURE(context, has_bias || node->inputs->size == 2);
  TF_LITE_ENSURE_EQ(context, node->outputs->size, 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && filter != nullptr && output != nullptr);
  TF_LITE_ENSURE(context, input->dims != nullptr && filter->dims != nullptr);
  TF_LITE_ENSURE_EQ(context, input->dims->size, 4);
  TF_LITE_ENSURE_EQ(context, filter->dims->size, 4);
  const bool extents_not_negative =
      std::all_of(input->dims->data, input->dims->data + 4, [](int d) { return d >= 0; }) &&
      std::all_of(filter->dims->data, filter->dims->data + 4, [](int d) { return d >= 0; });
  TF_LITE_ENSURE(context, extents_not_negative);

  // The group count is read as a signed value: -1 passes here and is refused at evaluation.
  const int32_t group = static_cast<int32_t>(params->group);
  if (group == 1) {
    TF_LITE_ENSURE_EQ(context, input->dims->data[3], filter->dims->data[2]);
  }
  CONV_ENSURE_TEXT(context, group != 0 && SizeOfDimension(input, 3) % group == 0,
                   "SizeOfDimension(input, 3) % params->group == 0");
  CONV_ENSURE_TEXT(context, SizeOfDimension(output, 3) % group == 0,
                   "SizeOfDimension(output, 3) % params->group == 0");
  if (group >= 2) {
    // Each group reads its own inC / group channels and writes outC / group channels.
    CONV_ENSURE_TEXT(context,
                     int64_t{filter->dims->data[2]} * group == input->dims->data[3],
                     "filter->dims->data[2] * params->group == input->dims->data[3]");
    CONV_ENSURE_TEXT(context, SizeOfDimension(filter, 3) % group == 0,
                     "SizeOfDimension(filter, 3) % params->group == 0");
  }

  const TfLiteType input_type = input->type;
  TF_LITE_ENSURE(context, input_type == kTfLiteFloat32 || input_type == kTfLiteUInt8 ||
                              input_type == kTfLiteInt8);
  TF_LITE_ENSURE_EQ(context, output->type, input_type);
  TF_LITE_ENSURE(context, has_bias);
  const TfLiteTensor* bias = GetInput(context, node, 2);
  TF_LITE_ENSURE(context, bias != nullptr);
  if (input_type == kTfLiteUInt8 || input_type == kTfLiteInt8) {
    TF_LITE_ENSURE_EQ(context, bias->type, kTfLiteInt32);
    TF_LITE_ENSURE_EQ(context, bias->params.zero_point, 0);
  } else {
    TF_LITE_ENSURE_EQ(context, bias->type, input_type);
  }
  TF_LITE_ENSURE_EQ(context, NumElements(bias), SizeOfDimension(filter, 3));

  TF_LITE_ENSURE(context, GeometryInRange(params->stride_width, 1) &&
                              GeometryInRange(params->stride_height, 1));
  TF_LITE_ENSURE(context, GeometryInRange(params->dilation_width_factor, 1) &&
                              GeometryInRange(params->dilation_height_factor, 1));
  const TfLitePaddingValues& pad = params->paddingValues;
  TF_LITE_ENSURE(context, GeometryInRange(pad.width, 0) &&
                              GeometryInRange(int64_t{pad.width} + pad.width_offset, 0) &&
                              GeometryInRange(pad.height, 0) &&
                              GeometryInRange(int64_t{pad.height} + pad.height_offset, 0));
  *operands = {input, filter, bias, output};
  return kTfLiteOk;
}

bool IsHybrid(const TfLiteTensor* input, const TfLiteTensor* filter) {
  return input->type == kTfLiteFloat32 &&
         (filter->type == kTfLiteUInt8 || filter->type == kTfLiteInt8);
}

// The route flags of the kernel variant.
template <KernelType kernel_type>
void ChooseRoute(const TfLiteContext* context, const TfLiteCustomConvParams* params,
                 const PrepareOperands& operands, OpData* data) {
  const bool is_hybrid = IsHybrid(operands.input, operands.filter);
  const bool unit_steps = params->stride_width == 1 && params->stride_height == 1 &&
                          params->dilation_width_factor == 1 &&
                          params->dilation_height_factor == 1;
  const bool pointwise =
      SizeOfDimension(operands.filter, 0) == 1 && SizeOfDimension(operands.filter, 1) == 1;
  data->use_ixo_buffers = kernel_type == kIxo;
  data->supports_multithreaded_kernel =
      kernel_type == kMultithreadOptimized && context->recommended_num_threads != 1 &&
      !is_hybrid && params->dilation_width_factor == 1 && params->dilation_height_factor == 1;
  data->need_hwcn_weights =
      operands.input->type == kTfLiteFloat32 && data->supports_multithreaded_kernel;
  data->need_im2col = !data->need_hwcn_weights && !(unit_steps && pointwise);
}

// Numbers the temporaries the route needs, adds a context tensor for each that has none and
// fetches the operands again (adding tensors moves the table).
TfLiteStatus AddTemporaries(TfLiteContext* context, TfLiteNode* node, OpData* data,
                            bool is_hybrid, PrepareOperands* operands) {
  int count = 0;
  struct Slot {
    bool present;
    int32_t* index;
    int32_t* id;
  };
  const Slot slots[] = {
      {data->need_im2col, &data->im2col_index, &data->im2col_tensor_id},
      {data->need_hwcn_weights, &data->hwcn_weights_index, &data->hwcn_tensor_id},
      {is_hybrid, &data->input_quantized_index, &data->quantized_input_tensor_id},
      {is_hybrid, &data->scaling_factors_index, &data->scaling_factors_tensor_id},
      {data->use_ixo_buffers, &data->filter_copy_index, &data->filter_copy_tensor_id},
      {data->use_ixo_buffers, &data->bias_copy_index, &data->bias_copy_tensor_id},
      {data->use_ixo_buffers, &data->patch_index, &data->patch_tensor_id},
  };
  for (const Slot& slot : slots) {
    if (!slot.present) continue;
    *slot.index = count++;
    if (*slot.id == -1) {
      TF_LITE_ENSURE_OK(context, context->AddTensors(context, 1, slot.id));
    }
  }
  TfLiteIntArray* temporaries = TfLiteIntArrayCreate(count);
  TF_LITE_ENSURE(context, temporaries != nullptr);
  for (const Slot& slot : slots) {
    if (slot.present) temporaries->data[*slot.index] = *slot.id;
  }
  TfLiteIntArrayFree(node->temporaries);
  node->temporaries = temporaries;
  operands->Fetch(context, node);
  return kTfLiteOk;
}

// Multipliers, shifts and the clamp of 8-bit data.
TfLiteStatus PrepareQuantization(TfLiteContext* context, const TfLiteCustomConvParams* params,
                                 const PrepareOperands& operands, OpData* data) {
  const TfLiteTensor* filter = operands.filter;
  const int outC = filter->dims->data[3];
  TF_LITE_ENSURE_EQ(context, filter->quantization.type, kTfLiteAffineQuantization);
  const auto* affine_quantization =
      static_cast<const TfLiteAffineQuantization*>(filter->quantization.params);
  TF_LITE_ENSURE(context, affine_quantization);
  TF_LITE_ENSURE(context, affine_quantization->scale);
  TF_LITE_ENSURE(context, affine_quantization->scale->size == 1 ||
                              affine_quantization->scale->size == outC);
  const int32_t quantized_dimension = affine_quantization->quantized_dimension;
  TF_LITE_ENSURE(context, quantized_dimension >= 0 && quantized_dimension < 4);
  // The routine writes one entry per extent of the quantized dimension; the kernels read
  // one per output channel.
  const size_t channels =
      static_cast<size_t>(std::max(outC, filter->dims->data[quantized_dimension]));
  try {
    data->per_channel_multipliers.assign(channels, 0);
    data->per_channel_shifts.assign(channels, 0);
  } catch (const std::bad_alloc&) {
    return kTfLiteError;
  }
  return PopulateConvolutionQuantizationParams(
      context, operands.input, filter, operands.bias, operands.output, params->activation,
      &data->output_multiplier, &data->output_shift, &data->output_activation_min,
      &data->output_activation_max, data->per_channel_multipliers.data(),
      data->per_channel_shifts.data());
}

// [batches, outH, outW, outC] from the padded input and the dilated filter.
TfLiteStatus ResizeOutput(TfLiteContext* context, const TfLiteCustomConvParams* params,
                          const PrepareOperands& operands, OpData* data, int64_t* outH,
                          int64_t* outW) {
  const TfLitePaddingValues& pad = params->paddingValues;
  const int64_t padRight = int64_t{pad.width} + pad.width_offset;
  const int64_t padBottom = int64_t{pad.height} + pad.height_offset;
  const TfLiteIntArray* in = operands.input->dims;
  const TfLiteIntArray* filter = operands.filter->dims;
  data->padding = pad;
  *outH = OutputExtent(in->data[1], pad.height, padBottom, params->stride_height,
                       params->dilation_height_factor, filter->data[0]);
  *outW = OutputExtent(in->data[2], pad.width, padRight, params->stride_width,
                       params->dilation_width_factor, filter->data[1]);
  TF_LITE_ENSURE(context, *outH >= 0 && *outW >= 0);
  TfLiteIntArray* output_size = TfLiteIntArrayCreate(4);
  TF_LITE_ENSURE(context, output_size != nullptr);
  output_size->data[0] = in->data[0];
  output_size->data[1] = static_cast<int>(*outH);
  output_size->data[2] = static_cast<int>(*outW);
  output_size->data[3] = filter->data[3];
  return context->ResizeTensor(context, operands.output, output_size);
}

// The aligned filter and bias copies (filled now for a constant float filter) and the patch
// matrix of one image.
TfLiteStatus ResizeAlignedBuffers(TfLiteContext* context, TfLiteNode* node,
                                  const TfLiteCustomConvParams* params,
                                  const PrepareOperands& operands, int64_t patchK,
                                  int64_t patchRows, OpData* data) {
  const TfLiteTensor* filter = operands.filter;
  const TfLiteTensor* bias = operands.bias;
  const int64_t filterFloats = NumElements(filter) + kAlignFloats;
  const int64_t biasFloats = NumElements(bias) + kAlignFloats;
  const int64_t patchFloats = ExtentProduct(RoundUp(patchK, kPatchRowFloats), patchRows);
  const int64_t limit = std::numeric_limits<int>::max() - kAlignFloats;
  TF_LITE_ENSURE(context, filterFloats <= limit && biasFloats <= limit && patchRows >= 0 &&
                              patchFloats >= 0 && patchFloats <= limit);
  TfLiteTensor* filterCopy = GetTemporary(context, node, data->filter_copy_index);
  TF_LITE_ENSURE_STATUS(ResizeTemporary(context, filterCopy, filter->type, kTfLiteArenaRw,
                                        {filterFloats}));
  data->filter_copy_offset = AlignmentOffset(filterCopy);
  TfLiteTensor* biasCopy = GetTemporary(context, node, data->bias_copy_index);
  TF_LITE_ENSURE_STATUS(
      ResizeTemporary(context, biasCopy, bias->type, kTfLiteArenaRw, {biasFloats}));
  data->bias_copy_offset = AlignmentOffset(biasCopy);
  // Only the float path reads the copies; an 8-bit copy holds too few bytes for them.
  if (!params->dynamicWeights && filter->type == kTfLiteFloat32 &&
      bias->type == kTfLiteFloat32) {
    TF_LITE_ENSURE_STATUS(CopyWeightsAndBias(context, node, params, data, operands.input, filter,
                                             bias, operands.output));
  }
  TfLiteTensor* patch = GetTemporary(context, node, data->patch_index);
  TF_LITE_ENSURE_STATUS(ResizeTemporary(context, patch, operands.input->type, kTfLiteArenaRw,
                                        {patchFloats + kAlignFloats}));
  data->patch_offset = AlignmentOffset(patch);
  return kTfLiteOk;
}

// The quantized input and its per-row scales of a float input with an 8-bit filter.
TfLiteStatus ResizeHybridBuffers(TfLiteContext* context, TfLiteNode* node,
                                 const PrepareOperands& operands, OpData* data) {
  const TfLiteTensor* input = operands.input;
  const TfLiteTensor* filter = operands.filter;
  TfLiteTensor* quantized = GetTemporary(context, node, data->input_quantized_index);
  TF_LITE_ENSURE(context, quantized != nullptr);
  quantized->type = kTfLiteInt8;
  quantized->allocation_type = kTfLiteArenaRw;
  if (!TfLiteIntArrayEqual(quantized->dims, input->dims)) {
    TF_LITE_ENSURE(context, context->ResizeTensor(context, quantized,
                                                  TfLiteIntArrayCopy(input->dims)) == kTfLiteOk);
  }
  // One scale per row of filter-dimension-2 input values.
  const int64_t rows = filter->dims->data[2] > 0 ? NumElements(input) / filter->dims->data[2] : 0;
  TF_LITE_ENSURE(context, rows <= std::numeric_limits<int>::max());
  TfLiteTensor* scaling = GetTemporary(context, node, data->scaling_factors_index);
  TF_LITE_ENSURE(context, scaling != nullptr);
  scaling->type = kTfLiteFloat32;
  scaling->allocation_type = kTfLiteArenaRw;
  if (NumDimensions(scaling) != 1 || scaling->dims->data[0] != rows) {
    TF_LITE_ENSURE(context, ResizeTemporary(context, scaling, kTfLiteFloat32, kTfLiteArenaRw,
                                            {rows}) == kTfLiteOk);
  }
  return kTfLiteOk;
}

// Every temporary the route uses, sized for the output prepare just computed.
TfLiteStatus ResizeTemporaries(TfLiteContext* context, TfLiteNode* node,
                               const TfLiteCustomConvParams* params,
                               const PrepareOperands& operands, int64_t outH, int64_t outW,
                               OpData* data) {
  const TfLiteTensor* input = operands.input;
  const TfLiteTensor* filter = operands.filter;
  const int64_t patchK =
      ExtentProduct(filter->dims->data[0], filter->dims->data[1], input->dims->data[3]);
  TF_LITE_ENSURE(context, patchK >= 0);
  if (data->use_ixo_buffers) {
    TF_LITE_ENSURE_STATUS(ResizeAlignedBuffers(context, node, params, operands, patchK,
                                               ExtentProduct(outH, outW), data));
  }
  const bool is_hybrid = IsHybrid(input, filter);
  if (data->need_im2col) {
    TF_LITE_ENSURE_STATUS(ResizeTemporary(context, GetTemporary(context, node, data->im2col_index),
                                          is_hybrid ? filter->type : input->type, kTfLiteArenaRw,
                                          {input->dims->data[0], outH, outW, patchK}));
  }
  if (data->need_hwcn_weights) {
    TF_LITE_ENSURE_STATUS(
        ResizeTemporary(context, GetTemporary(context, node, data->hwcn_weights_index),
                        filter->type, kTfLiteArenaRwPersistent, {patchK, filter->dims->data[3]}));
    data->have_weights_been_transposed = false;
  }
  if (is_hybrid) TF_LITE_ENSURE_STATUS(ResizeHybridBuffers(context, node, operands, data));
  return kTfLiteOk;
}

}  // namespace

template <KernelType kernel_type>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* params = static_cast<TfLiteCustomConvParams*>(node->builtin_data);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  TF_LITE_ENSURE(context, node->inputs != nullptr && node->outputs != nullptr);
  PrepareOperands operands;
  TF_LITE_ENSURE_STATUS(CheckNode(context, node, params, &operands));
  ChooseRoute<kernel_type>(context, params, operands, data);
  TF_LITE_ENSURE_STATUS(
      AddTemporaries(context, node, data, IsHybrid(operands.input, operands.filter), &operands));
  const TfLiteType input_type = operands.input->type;
  if (input_type == kTfLiteUInt8 || input_type == kTfLiteInt8) {
    TF_LITE_ENSURE_STATUS(PrepareQuantization(context, params, operands, data));
  }
  int64_t outH = 0, outW = 0;
  TF_LITE_ENSURE_STATUS(ResizeOutput(context, params, operands, data, &outH, &outW));
  return ResizeTemporaries(context, node, params, operands, outH, outW, data);
}

TfLiteStatus GroupConvFloat(const TfLiteCustomConvParams* params, OpData* data,
                            const TfLiteTensor* input, const TfLiteTensor* filter,
                            const TfLiteTensor* bias, TfLiteTensor* patch,
                            TfLiteTensor* filterCopy, TfLiteTensor* biasCopy,
                            TfLiteTensor* output) {
  (void)bias;
  const int64_t groups = static_cast<int32_t>(params->group);
  const int64_t batches = SizeOfDimension(output, 0);
  const int64_t outH = SizeOfDimension(output, 1);
  const int64_t outW = SizeOfDimension(output, 2);
  const int64_t outC = SizeOfDimension(output, 3);
  const int64_t inH = SizeOfDimension(input, 1);
  const int64_t inW = SizeOfDimension(input, 2);
  const int64_t inC = SizeOfDimension(input, 3);
  const int64_t kH = SizeOfDimension(filter, 0);
  const int64_t kW = SizeOfDimension(filter, 1);
  const int64_t inCg = inC / groups;
  const int64_t outCg = outC / groups;
  const int64_t Kg = kH * kW * inCg;
  const int64_t rowFloats = RoundUp(kH * kW * inC, kPatchRowFloats);
  const int64_t rows = outH * outW;
  float* patchData = AlignedData(patch, data->patch_offset);
  const float* weights = AlignedData(filterCopy, data->filter_copy_offset);
  const float* biasData = AlignedData(biasCopy, data->bias_copy_offset);
  for (int64_t b = 0; b < batches; ++b) {
    const float* image = input->data.f + b * inH * inW * inC;
    float* out = output->data.f + b * rows * outC;
    auto fillRow = [&](int32_t oy) {
      FillGroupedPatchRow(*params, image, inH, inW, inC, kH, kW, groups, rowFloats, oy, outW,
                          patchData);
    };
    if (outH == 1) {
      fillRow(0);
    } else if (outH > 1) {
      vyn::core::CpuPerfInfrastructure().parallelFor(0, static_cast<uint32_t>(outH), fillRow);
    }
    for (int64_t g = 0; g < groups; ++g) {
      MultiplyPatches(rows, outCg, Kg, patchData + g * Kg, rowFloats, weights + g * Kg * outCg,
                      outCg, out + g * outCg, outC);
    }
    add_bias(out, static_cast<unsigned long>(rows), static_cast<unsigned long>(outC), biasData);
  }
  return kTfLiteOk;
}

// The patch-matrix path: per image the patch matrix, one matrix multiply (one per group) and
// the bias, from the aligned copies.
TfLiteStatus EvalFloatIxo(TfLiteContext* context, TfLiteNode* node,
                          TfLiteCustomConvParams* params, OpData* data,
                          const TfLiteTensor* input, const TfLiteTensor* filter,
                          const TfLiteTensor* bias, TfLiteTensor* filterCopy,
                          TfLiteTensor* biasCopy, TfLiteTensor* patch, TfLiteTensor* output) {
  TF_LITE_ENSURE(context, data->use_ixo_buffers);
  TF_LITE_ENSURE(context, filterCopy != nullptr && biasCopy != nullptr && patch != nullptr);
  TF_LITE_ENSURE(context, input->data.raw != nullptr && output->data.raw != nullptr);
  if (params->dynamicWeights) {
    TF_LITE_ENSURE_STATUS(
        CopyWeightsAndBias(context, node, params, data, input, filter, bias, output));
  }
  const int16_t padW = static_cast<int16_t>(data->padding.width);
  const int16_t padH = static_cast<int16_t>(data->padding.height);
  const int16_t strideW = static_cast<int16_t>(params->stride_width);
  const int16_t strideH = static_cast<int16_t>(params->stride_height);
  const int16_t dilW = static_cast<int16_t>(params->dilation_width_factor);
  const int16_t dilH = static_cast<int16_t>(params->dilation_height_factor);

  const int32_t group = static_cast<int32_t>(params->group);
  if (group >= 2) {
    return GroupConvFloat(params, data, input, filter, bias, patch, filterCopy, biasCopy, output);
  }
  if (group <= 0) {
    context->ReportError(context,
                         "Incorrect group value %d. Group value should be greater than 0.",
                         group);
    return kTfLiteError;
  }
  const int batches = SizeOfDimension(output, 0);
  const int outH = SizeOfDimension(output, 1);
  const int outW = SizeOfDimension(output, 2);
  const int outC = SizeOfDimension(output, 3);
  const int inH = SizeOfDimension(input, 1);
  const int inW = SizeOfDimension(input, 2);
  const int inC = SizeOfDimension(input, 3);
  const int kH = SizeOfDimension(filter, 0);
  const int kW = SizeOfDimension(filter, 1);
  const int64_t K = int64_t{kH} * kW * inC;
  const int64_t M = int64_t{outH} * outW;
  float* patchData = AlignedData(patch, data->patch_offset);
  const float* weights = AlignedData(filterCopy, data->filter_copy_offset);
  const float* biasData = AlignedData(biasCopy, data->bias_copy_offset);
  for (int b = 0; b < batches; ++b) {
    const float* image = input->data.f + int64_t{b} * inH * inW * inC;
    float* out = output->data.f + int64_t{b} * M * outC;
    expandForConvolution(image, inH, inW, inC, padW, padH, strideW, strideH, kW, kH, dilW, dilH,
                         outH, outW, patchData, static_cast<int>(kPatchRowFloats));
    MultiplyPatches(M, outC, K, patchData, RoundUp(K, kPatchRowFloats), weights, outC, out, outC);
    add_bias(out, static_cast<unsigned long>(M), static_cast<unsigned long>(outC), biasData);
  }
  return kTfLiteOk;
}

// Reads the filter as a matrix of outC rows and K columns and writes its transpose.
void TransposeFloatTensor(const float* input, int64_t rows, int64_t cols, float* output) {
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) output[c * rows + r] = input[r * cols + c];
}

namespace {

ConvParams FloatConvParams(const TfLiteCustomConvParams* params, const OpData* data) {
  ConvParams op{};
  op.padding_type = params->padding == kTfLitePaddingSame    ? PaddingType::kSame
                    : params->padding == kTfLitePaddingValid ? PaddingType::kValid
                                                             : PaddingType::kNone;
  op.padding_values.width = static_cast<int16_t>(data->padding.width);
  op.padding_values.height = static_cast<int16_t>(data->padding.height);
  op.stride_width = static_cast<int16_t>(params->stride_width);
  op.stride_height = static_cast<int16_t>(params->stride_height);
  op.dilation_width_factor = static_cast<int16_t>(params->dilation_width_factor);
  op.dilation_height_factor = static_cast<int16_t>(params->dilation_height_factor);
  CalculateActivationRange(params->activation, &op.float_activation_min,
                           &op.float_activation_max);
  return op;
}

ConvParams QuantizedConvParams(const TfLiteCustomConvParams* params, const OpData* data,
                               const TfLiteTensor* input, const TfLiteTensor* filter,
                               const TfLiteTensor* output) {
  ConvParams op = FloatConvParams(params, data);
  op.input_offset = -input->params.zero_point;
  op.weights_offset = -filter->params.zero_point;
  op.output_offset = output->params.zero_point;
  op.output_multiplier = data->output_multiplier;
  op.output_shift = -data->output_shift;
  op.quantized_activation_min = data->output_activation_min;
  op.quantized_activation_max = data->output_activation_max;
  return op;
}

// The plain-loop and patch-matrix routines compute one group.
TfLiteStatus EnsureOneGroup(TfLiteContext* context, const TfLiteCustomConvParams* params) {
  if (params->group != 1) {
    context->ReportError(context, "Group value %d is not supported by this convolution kernel.",
                         static_cast<int32_t>(params->group));
    return kTfLiteError;
  }
  return kTfLiteOk;
}

template <typename T>
T* Im2colData(TfLiteTensor* im2col) {
  return im2col != nullptr && im2col->data.raw != nullptr ? reinterpret_cast<T*>(im2col->data.raw)
                                                          : nullptr;
}

}  // namespace

template <KernelType kernel_type>
TfLiteStatus EvalQuantizedPerChannel(TfLiteContext* context, TfLiteCustomConvParams* params,
                                     OpData* data, const TfLiteTensor* input,
                                     const TfLiteTensor* filter, const TfLiteTensor* bias,
                                     TfLiteTensor* output, TfLiteTensor* im2col) {
  TF_LITE_ENSURE_STATUS(EnsureOneGroup(context, params));
  TF_LITE_ENSURE(context, filter->type == kTfLiteInt8);
  const ConvParams op = QuantizedConvParams(params, data, input, filter, output);
  if (kernel_type == kReference) {
    reference_integer_ops::ConvPerChannel(
        op, data->per_channel_multipliers.data(), data->per_channel_shifts.data(),
        GetTensorShape(input), GetTensorData<int8_t>(input), GetTensorShape(filter),
        GetTensorData<int8_t>(filter), GetTensorShape(bias), GetTensorData<int32_t>(bias),
        GetTensorShape(output), GetTensorData<int8_t>(output));
  } else {
    optimized_integer_ops::ConvPerChannel(
        op, data->per_channel_multipliers.data(), data->per_channel_shifts.data(),
        GetTensorShape(input), GetTensorData<int8_t>(input), GetTensorShape(filter),
        GetTensorData<int8_t>(filter), GetTensorShape(bias), GetTensorData<int32_t>(bias),
        GetTensorShape(output), GetTensorData<int8_t>(output), GetTensorShape(im2col),
        Im2colData<int8_t>(im2col));
  }
  return kTfLiteOk;
}

template <KernelType kernel_type>
TfLiteStatus EvalQuantized(TfLiteContext* context, TfLiteCustomConvParams* params, OpData* data,
                           const TfLiteTensor* input, const TfLiteTensor* filter,
                           const TfLiteTensor* bias, TfLiteTensor* output,
                           TfLiteTensor* im2col) {
  TF_LITE_ENSURE_STATUS(EnsureOneGroup(context, params));
  TF_LITE_ENSURE(context, filter->type == kTfLiteUInt8);
  const ConvParams op = QuantizedConvParams(params, data, input, filter, output);
  if (kernel_type == kReference) {
    reference_ops::Conv(op, GetTensorShape(input), GetTensorData<uint8_t>(input),
                        GetTensorShape(filter), GetTensorData<uint8_t>(filter),
                        GetTensorShape(bias), GetTensorData<int32_t>(bias),
                        GetTensorShape(output), GetTensorData<uint8_t>(output));
  } else {
    optimized_ops::Conv(op, GetTensorShape(input), GetTensorData<uint8_t>(input),
                        GetTensorShape(filter), GetTensorData<uint8_t>(filter),
                        GetTensorShape(bias), GetTensorData<int32_t>(bias),
                        GetTensorShape(output), GetTensorData<uint8_t>(output),
                        GetTensorShape(im2col), Im2colData<uint8_t>(im2col));
  }
  return kTfLiteOk;
}

// Each image quantized to int8 with its own scale; the scales times the filter's scale.
template <KernelType kernel_type>
TfLiteStatus EvalHybrid(TfLiteContext* context, TfLiteNode* node,
                        TfLiteCustomConvParams* params, OpData* data, const TfLiteTensor* input,
                        const TfLiteTensor* filter, const TfLiteTensor* bias,
                        TfLiteTensor* im2col, TfLiteTensor* output) {
  TF_LITE_ENSURE_STATUS(EnsureOneGroup(context, params));
  TF_LITE_ENSURE(context, filter->type == kTfLiteInt8);
  TfLiteTensor* quantized = GetTemporary(context, node, data->input_quantized_index);
  TfLiteTensor* scaling = GetTemporary(context, node, data->scaling_factors_index);
  const int batches = SizeOfDimension(input, 0);
  TF_LITE_ENSURE(context, quantized != nullptr && quantized->data.raw != nullptr &&
                              scaling != nullptr && scaling->data.raw != nullptr &&
                              NumElements(scaling) >= batches);
  const int64_t input_size = batches > 0 ? NumElements(input) / batches : 0;
  int8_t* q = GetTensorData<int8_t>(quantized);
  float* scales = GetTensorData<float>(scaling);
  for (int b = 0; b < batches; ++b) {
    float unused_min = 0, unused_max = 0;
    tensor_utils::SymmetricQuantizeFloats(input->data.f + b * input_size,
                                          static_cast<int>(input_size), q + b * input_size,
                                          &unused_min, &unused_max, &scales[b]);
    scales[b] *= filter->params.scale;
  }
  optimized_ops::HybridConv(FloatConvParams(params, data), scales, GetTensorShape(input), q,
                            GetTensorShape(filter), GetTensorData<int8_t>(filter),
                            GetTensorShape(bias), GetTensorData<float>(bias),
                            GetTensorShape(output), GetTensorData<float>(output),
                            GetTensorShape(im2col), Im2colData<int8_t>(im2col));
  return kTfLiteOk;
}

template <KernelType kernel_type>
TfLiteStatus EvalFloat(TfLiteContext* context, TfLiteNode* node, TfLiteCustomConvParams* params,
                       OpData* data, const TfLiteTensor* input, const TfLiteTensor* filter,
                       const TfLiteTensor* bias, TfLiteTensor* im2col, TfLiteTensor* hwcn,
                       TfLiteTensor* filterCopy, TfLiteTensor* biasCopy, TfLiteTensor* patch,
                       TfLiteTensor* output) {
  (void)hwcn;
  if (kernel_type == kIxo ||
      (kernel_type == kMultithreadOptimized && data->supports_multithreaded_kernel &&
       data->use_ixo_buffers)) {
    return EvalFloatIxo(context, node, params, data, input, filter, bias, filterCopy, biasCopy,
                        patch, output);
  }
  TF_LITE_ENSURE_STATUS(EnsureOneGroup(context, params));
  const ConvParams op = FloatConvParams(params, data);
  const bool pointwiseWithPadding = data->padding.width >= 1 && data->padding.height >= 1 &&
                                    SizeOfDimension(filter, 0) == 1 &&
                                    SizeOfDimension(filter, 1) == 1;
  if (kernel_type == kReference || pointwiseWithPadding) {
    reference_ops::Conv(op, GetTensorShape(input), GetTensorData<float>(input),
                        GetTensorShape(filter), GetTensorData<float>(filter),
                        GetTensorShape(bias), GetTensorData<float>(bias), GetTensorShape(output),
                        GetTensorData<float>(output));
  } else {
    optimized_ops::Conv(op, GetTensorShape(input), GetTensorData<float>(input),
                        GetTensorShape(filter), GetTensorData<float>(filter),
                        GetTensorShape(bias), GetTensorData<float>(bias), GetTensorShape(output),
                        GetTensorData<float>(output), GetTensorShape(im2col),
                        Im2colData<float>(im2col));
  }
  return kTfLiteOk;
}

template <KernelType kernel_type>
TfLiteStatus EvalChecked(TfLiteContext* context, TfLiteNode* node) {
  auto* params = static_cast<TfLiteCustomConvParams*>(node->builtin_data);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  const TfLiteTensor* bias = GetInput(context, node, 2);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && filter != nullptr && bias != nullptr &&
                              output != nullptr);
  TF_LITE_ENSURE(context, input->data.raw != nullptr && filter->data.raw != nullptr &&
                              bias->data.raw != nullptr && output->data.raw != nullptr);
  TfLiteTensor* im2col =
      data->need_im2col ? GetTemporary(context, node, data->im2col_index) : nullptr;
  TfLiteTensor* hwcn =
      data->need_hwcn_weights ? GetTemporary(context, node, data->hwcn_weights_index) : nullptr;

  if (kernel_type == kIxo) {
    switch (input->type) {
      case kTfLiteFloat32:
        if (filter->type == kTfLiteUInt8 || filter->type == kTfLiteInt8) {
          context->ReportError(context,
                               "Conv kernel using IXO is not supported for hybrid input data");
          return kTfLiteError;
        }
        return EvalFloat<kernel_type>(context, node, params, data, input, filter, bias, im2col,
                                      hwcn, GetTemporary(context, node, data->filter_copy_index),
                                      GetTemporary(context, node, data->bias_copy_index),
                                      GetTemporary(context, node, data->patch_index), output);
      case kTfLiteUInt8:
      case kTfLiteInt8:
        context->ReportError(context,
                             "Conv kernel using IXO is not supported for quantized input data");
        return kTfLiteError;
      default:
        context->ReportError(context, "Type %d not currently supported.", input->type);
        return kTfLiteError;
    }
  }

  if (data->need_hwcn_weights && !data->have_weights_been_transposed) {
    TF_LITE_ENSURE(context, hwcn != nullptr && hwcn->data.raw != nullptr &&
                                NumDimensions(hwcn) == 2 &&
                                NumElements(hwcn) == NumElements(filter));
    TransposeFloatTensor(filter->data.f, SizeOfDimension(hwcn, 1), SizeOfDimension(hwcn, 0),
                         hwcn->data.f);
    data->have_weights_been_transposed = true;
  }
  switch (input->type) {
    case kTfLiteInt8:
      return EvalQuantizedPerChannel<kernel_type>(context, params, data, input, filter, bias,
                                                  output, im2col);
    case kTfLiteUInt8:
      return EvalQuantized<kernel_type>(context, params, data, input, filter, bias, output,
                                        im2col);
    case kTfLiteFloat32:
      if (filter->type == kTfLiteUInt8 || filter->type == kTfLiteInt8) {
        return EvalHybrid<kernel_type>(context, node, params, data, input, filter, bias, im2col,
                                       output);
      }
      return EvalFloat<kernel_type>(context, node, params, data, input, filter, bias, im2col,
                                    hwcn, nullptr, nullptr, nullptr, output);
    default:
      context->ReportError(context, "Type %d not currently supported.", input->type);
      return kTfLiteError;
  }
}

// No exception leaves the kernel: a routine that runs out of memory fails the evaluation.
template <KernelType kernel_type>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  try {
    return EvalChecked<kernel_type>(context, node);
  } catch (...) {
    context->ReportError(context, "Convolution failed: out of memory.");
    return kTfLiteError;
  }
}

void conv2dIxo(const float* input, int inH, int inW, int inC, const float* filter, int outC,
               int kW, int kH, int padW, int padH, int strideW, int strideH, int dilW, int dilH,
               float* output, int outH, int outW, float* patch, int rowAlignment) {
  expandForConvolution(input, inH, inW, inC, padW, padH, strideW, strideH, kW, kH, dilW, dilH,
                       outH, outW, patch, rowAlignment);
  const int64_t K = int64_t{kW} * inC * kH;
  MultiplyPatches(int64_t{outH} * outW, outC, K, patch, RoundUp(K, kPatchRowFloats), filter,
                  outC, output, outC);
}

}  // namespace conv

namespace {

template <conv::KernelType kernel_type>
TfLiteRegistration* VariantRegistration() {
  static TfLiteRegistration r = MakeRegistration(conv::Init, conv::Free,
                                                 conv::Prepare<kernel_type>,
                                                 conv::Eval<kernel_type>);
  return &r;
}

}  // namespace

TfLiteRegistration* Register_CONVOLUTION_REF() { return VariantRegistration<conv::kReference>(); }
TfLiteRegistration* Register_CONVOLUTION_GENERIC_OPT() {
  return VariantRegistration<conv::kGenericOptimized>();
}
TfLiteRegistration* Register_CONVOLUTION_MULTITHREADED_OPT() {
  return VariantRegistration<conv::kMultithreadOptimized>();
}
TfLiteRegistration* Register_CONVOLUTION_CBLAS_OPT() {
  return VariantRegistration<conv::kCblasOptimized>();
}
TfLiteRegistration* Register_CONVOLUTION_IXO() { return VariantRegistration<conv::kIxo>(); }

TfLiteRegistration* Register_CONV_2D() { return Register_CONVOLUTION_IXO(); }

}  // namespace custom
}  // namespace ops
}  // namespace tflite
