// Transposed convolution with explicit padding, output padding and channel groups over float32
// and uint8 NHWC data. Inputs: the int32 output shape, the weights, the data, the bias.
#include "transpose_conv.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "conv_geometry.h"
#include "cpu_custom_op.h"
#include "external_context_users.h"
#include "tensorflow/lite/kernels/internal/optimized/transpose_conv.h"
#include "tensorflow/lite/kernels/internal/quantization_util.h"
#include "tensorflow/lite/kernels/internal/reference/transpose_conv.h"

namespace tflite {
namespace ops {
namespace custom {
namespace transpose_conv {

struct OpData {
  int32_t col2im_id = -1;
  int32_t transposed_weights_id = -1;
  int32_t scratch_tensor_id = -1;
  int32_t col2im_index = 0;
  int32_t transposed_weights_index = 0;
  int32_t scratch_tensor_index = 0;
  TfLitePaddingValues padding = {};
  int32_t output_multiplier = 0;
  int32_t output_shift = 0;
  int32_t output_activation_min = 0;
  int32_t output_activation_max = 0;
  bool has_col2im = false;
  bool weights_are_transposed = false;
};

enum KernelType { kReference, kGenericOptimized };

namespace {

constexpr int kOutputShape = 0, kWeights = 1, kInput = 2, kBias = 3;
TfLiteStatus ResizeTo(TfLiteContext* context, TfLiteTensor* tensor,
                      std::initializer_list<int64_t> dims) {
  TfLiteIntArray* shape = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
  TF_LITE_ENSURE(context, shape != nullptr);
  int i = 0;
  for (int64_t d : dims) shape->data[i++] = static_cast<int>(d);
  return context->ResizeTensor(context, tensor, shape);
}

bool IsConstant(const TfLiteTensor* tensor) { return tensor->allocation_type == kTfLiteMmapRo; }

void MakeDynamic(TfLiteTensor* tensor) { tensor->allocation_type = kTfLiteDynamic; }

bool HasBias(TfLiteNode* node) { return NumInputs(node) == 4 && node->inputs->data[kBias] != -1; }

}  // namespace

TfLiteStatus ResizeOutputShape(TfLiteContext* context, const TfLiteTensor* output_shape,
                               TfLiteTensor* tensor_to_resize) {
  if (output_shape->type != kTfLiteInt32) {
    context->ReportError(context, "Output shape is %d, not int32.", output_shape->type);
    return kTfLiteError;
  }
  const int count = NumElements(output_shape);
  TF_LITE_ENSURE(context, count >= 0 && (count == 0 || output_shape->data.raw != nullptr));
  TfLiteIntArray* shape = TfLiteIntArrayCreate(count);
  TF_LITE_ENSURE(context, shape != nullptr);
  for (int i = 0; i < count; ++i) shape->data[i] = GetTensorData<int32_t>(output_shape)[i];
  return context->ResizeTensor(context, tensor_to_resize, shape);
}

TfLiteStatus ResizeCol2ImTensor(TfLiteContext* context, const TfLiteTensor* output_shape,
                                const TfLiteTensor* weights, const TfLiteTensor* input,
                                TfLiteTensor* col2im) {
  if (output_shape->type != kTfLiteInt32) {
    context->ReportError(context, "col2im shape is %d, not int32.", output_shape->type);
    return kTfLiteError;
  }
  TF_LITE_ENSURE_EQ(context, NumElements(output_shape), 4);
  const int64_t rows = ExtentProduct(SizeOfDimension(input, 1), SizeOfDimension(input, 2));
  const int64_t cols = ExtentProduct(SizeOfDimension(weights, 0), SizeOfDimension(weights, 1),
                              SizeOfDimension(weights, 2));
  TF_LITE_ENSURE(context, rows >= 0 && cols >= 0 && ExtentProduct(rows, cols) >= 0);
  col2im->type = input->type;
  col2im->allocation_type = kTfLiteDynamic;
  return ResizeTo(context, col2im, {rows, cols});
}

TfLiteStatus ResizeAndTransposeWeights(TfLiteContext* context, const TfLiteTensor* weights,
                                       TfLiteTensor* transposed_weights) {
  transposed_weights->type = weights->type;
  transposed_weights->allocation_type = kTfLiteDynamic;
  const RuntimeShape in = GetTensorShape(weights);
  const RuntimeShape out({in.Dims(1), in.Dims(2), in.Dims(0), in.Dims(3)});
  TF_LITE_ENSURE_STATUS(
      ResizeTo(context, transposed_weights, {out.Dims(0), out.Dims(1), out.Dims(2), out.Dims(3)}));
  TF_LITE_ENSURE(context, NumElements(weights) == 0 ||
                              (weights->data.raw != nullptr &&
                               transposed_weights->data.raw != nullptr));
  const int perm[4] = {1, 2, 0, 3};
  optimized_ops::Transpose(perm, in, GetTensorData<float>(weights), out,
                           GetTensorData<float>(transposed_weights));
  return kTfLiteOk;
}

void* Init(TfLiteContext* context, const char*, size_t) {
  return InitOpDataWithContexts<OpData>(context, ExternalContexts::kEigenAndCpuBackend);
}

void Free(TfLiteContext* context, void* buffer) {
  FreeOpDataWithContexts<OpData>(context, buffer, ExternalContexts::kEigenAndCpuBackend);
}

template <KernelType kernel_type>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* params = static_cast<TfLiteCustomTransposeConvParams*>(node->builtin_data);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  TF_LITE_ENSURE(context, node->inputs != nullptr && node->outputs != nullptr);
  const bool has_bias = HasBias(node);
  TF_LITE_ENSURE(context, has_bias || NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* output_shape = GetInput(context, node, kOutputShape);
  const TfLiteTensor* weights = GetInput(context, node, kWeights);
  const TfLiteTensor* input = GetInput(context, node, kInput);
  const TfLiteTensor* bias = has_bias ? GetInput(context, node, kBias) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output_shape != nullptr && weights != nullptr && input != nullptr &&
                              output != nullptr && (!has_bias || bias != nullptr));
  TF_LITE_ENSURE(context, output_shape->dims && weights->dims && input->dims && output->dims);

  TF_LITE_ENSURE_EQ(context, NumDimensions(output_shape), 1);
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 4);
  TF_LITE_ENSURE_EQ(context, NumDimensions(weights), 4);
  TF_LITE_ENSURE_EQ(context, NumDimensions(output), 4);
  const bool extentsNotNegative =
      std::all_of(input->dims->data, input->dims->data + 4, [](int d) { return d >= 0; }) &&
      std::all_of(weights->dims->data, weights->dims->data + 4, [](int d) { return d >= 0; }) &&
      std::all_of(output->dims->data, output->dims->data + 4, [](int d) { return d >= 0; });
  TF_LITE_ENSURE(context, extentsNotNegative);
  TF_LITE_ENSURE(context, input->type == kTfLiteFloat32 || input->type == kTfLiteUInt8);
  TF_LITE_ENSURE_EQ(context, weights->type, input->type);
  TF_LITE_ENSURE_EQ(context, output->type, input->type);
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(input, 3), SizeOfDimension(weights, 3));

  // A group of 0 is refused before any remainder.
  const uint32_t group = params->group;
  TF_LITE_ENSURE(context, group != 0 && SizeOfDimension(input, 3) % group == 0);
  TF_LITE_ENSURE(context, SizeOfDimension(output, 3) % group == 0);
  // Weights dimension 0 is each group's output channel count.
  TF_LITE_ENSURE(context,
                 int64_t{SizeOfDimension(weights, 0)} * group == SizeOfDimension(output, 3));
  TF_LITE_ENSURE(context, group == 1 || input->type == kTfLiteFloat32);

  // Temporaries: col2im, then the transposed weights (float) or the int32 scratch (uint8).
  const bool use_col2im = kernel_type == kGenericOptimized;
  const bool is_float = input->type == kTfLiteFloat32;
  int count = 0;
  if (use_col2im) {
    if (data->col2im_id == -1) {
      TF_LITE_ENSURE_OK(context, context->AddTensors(context, 1, &data->col2im_id));
    }
    data->col2im_index = count++;
    data->has_col2im = true;
  }
  if (is_float && use_col2im) {
    if (data->transposed_weights_id == -1)
      TF_LITE_ENSURE_OK(context, context->AddTensors(context, 1, &data->transposed_weights_id));
    data->transposed_weights_index = count++;
    data->weights_are_transposed = true;
  }
  if (!is_float) {
    if (data->scratch_tensor_id == -1)
      TF_LITE_ENSURE_OK(context, context->AddTensors(context, 1, &data->scratch_tensor_id));
    data->scratch_tensor_index = count++;
  }
  TfLiteIntArray* temporaries = TfLiteIntArrayCreate(count);
  TF_LITE_ENSURE(context, temporaries != nullptr);
  if (use_col2im) temporaries->data[data->col2im_index] = data->col2im_id;
  if (is_float && use_col2im) {
    temporaries->data[data->transposed_weights_index] = data->transposed_weights_id;
  }
  if (!is_float) temporaries->data[data->scratch_tensor_index] = data->scratch_tensor_id;
  TfLiteIntArrayFree(node->temporaries);
  node->temporaries = temporaries;
  // Adding tensors moves the table: fetch the operands again.
  output_shape = GetInput(context, node, kOutputShape);
  weights = GetInput(context, node, kWeights);
  input = GetInput(context, node, kInput);
  bias = has_bias ? GetInput(context, node, kBias) : nullptr;
  output = GetOutput(context, node, 0);

  TF_LITE_ENSURE(context, GeometryInRange(params->strideWidth, 1) &&
                              GeometryInRange(params->strideHeight, 1));
  const TfLitePaddingValues& pad = params->paddingValues;
  const int64_t padBottom = int64_t{pad.height} + pad.height_offset;
  const int64_t padRight = int64_t{pad.width} + pad.width_offset;
  TF_LITE_ENSURE(context, GeometryInRange(pad.width, 0) && GeometryInRange(padRight, 0) &&
                              GeometryInRange(pad.height, 0) && GeometryInRange(padBottom, 0));
  TF_LITE_ENSURE(context, params->outputPaddingHeight >= 0 && params->outputPaddingWidth >= 0);
  TF_LITE_ENSURE(context, params->outputPaddingHeight < params->strideHeight);
  TF_LITE_ENSURE(context, params->outputPaddingWidth < params->strideWidth);

  const int64_t pad_h = pad.height + padBottom;
  const int64_t pad_w = pad.width + padRight;
  const int64_t out_height = int64_t{params->strideHeight} * (SizeOfDimension(input, 1) - 1) +
                             SizeOfDimension(weights, 1) - pad_h + params->outputPaddingHeight;
  const int64_t out_width = int64_t{params->strideWidth} * (SizeOfDimension(input, 2) - 1) +
                            SizeOfDimension(weights, 2) - pad_w + params->outputPaddingWidth;
  if (pad_h != 0) {
    TF_LITE_ENSURE_EQ(context, out_height, output->dims->data[1]);
  } else {
    TF_LITE_ENSURE(context, out_height <= output->dims->data[1]);
  }
  if (pad_w != 0) {
    TF_LITE_ENSURE_EQ(context, out_width, output->dims->data[2]);
  } else {
    TF_LITE_ENSURE(context, out_width <= output->dims->data[2]);
  }

  if (has_bias) {
    if (input->type == kTfLiteUInt8) {
      TF_LITE_ENSURE_EQ(context, bias->type, kTfLiteInt32);
      TF_LITE_ENSURE_EQ(context, bias->params.zero_point, 0);
    } else {
      TF_LITE_ENSURE_EQ(context, bias->type, input->type);
    }
    TF_LITE_ENSURE_EQ(context, NumElements(bias), SizeOfDimension(output, 3));
  }

  if (use_col2im) {
    TfLiteTensor* col2im = GetTemporary(context, node, data->col2im_index);
    TF_LITE_ENSURE(context, col2im != nullptr);
    if (IsConstant(output_shape)) {
      TF_LITE_ENSURE_STATUS(ResizeOutputShape(context, output_shape, output));
      TF_LITE_ENSURE_STATUS(ResizeCol2ImTensor(context, output_shape, weights, input, col2im));
    } else {
      MakeDynamic(output);
      MakeDynamic(col2im);
    }
  } else if (IsConstant(output_shape)) {
    TF_LITE_ENSURE_STATUS(ResizeOutputShape(context, output_shape, output));
  }
  if (is_float && use_col2im) {
    // Every graph tensor looks constant: the weights are transposed again at every invoke.
    MakeDynamic(GetTemporary(context, node, data->transposed_weights_index));
  }
  if (!is_float) {
    TfLiteTensor* scratch = GetTemporary(context, node, data->scratch_tensor_index);
    TF_LITE_ENSURE(context, scratch != nullptr);
    scratch->type = kTfLiteInt32;
    scratch->allocation_type = kTfLiteDynamic;
    if (IsConstant(output_shape)) {
      TF_LITE_ENSURE_STATUS(ResizeOutputShape(context, output_shape, scratch));
    }
    double real_multiplier = 0.0;
    TF_LITE_ENSURE_STATUS(
        GetQuantizedConvolutionMultipler(context, input, weights, output, &real_multiplier));
    int exponent = 0;
    TF_LITE_ENSURE_STATUS(QuantizeMultiplier(real_multiplier, &data->output_multiplier, &exponent));
    data->output_shift = -exponent;
    CalculateActivationRangeUint8(kTfLiteActNone, output, &data->output_activation_min,
                                  &data->output_activation_max);
  }
  return kTfLiteOk;
}

void GroupTransposeConvFloat(const ConvParams& params, int group, const RuntimeShape& input_shape,
                             const float* input, const RuntimeShape& weights_shape,
                             const float* weights, const float* bias,
                             const RuntimeShape& output_shape, float* output) {
  const int batches = input_shape.Dims(0), inH = input_shape.Dims(1), inW = input_shape.Dims(2);
  const int inC = input_shape.Dims(3);
  const int kH = weights_shape.Dims(1), kW = weights_shape.Dims(2);
  const int outH = output_shape.Dims(1), outW = output_shape.Dims(2), outC = output_shape.Dims(3);
  const int inG = inC / group, outG = outC / group;
  for (int b = 0; b < batches; ++b) {
    float* image = output + int64_t{b} * outH * outW * outC;
    for (int64_t p = 0; p < int64_t{outH} * outW; ++p)
      for (int oc = 0; oc < outC; ++oc) image[p * outC + oc] = bias != nullptr ? bias[oc] : 0.0f;
    for (int iy = 0; iy < inH; ++iy)
      for (int ix = 0; ix < inW; ++ix) {
        const float* x = input + ((int64_t{b} * inH + iy) * inW + ix) * inC;
        const int oy0 = iy * params.stride_height - params.padding_values.height;
        const int ox0 = ix * params.stride_width - params.padding_values.width;
        for (int oy = std::max(oy0, 0); oy < outH && oy < oy0 + kH; ++oy)
          for (int ox = std::max(ox0, 0); ox < outW && ox < ox0 + kW; ++ox) {
            float* o = image + (int64_t{oy} * outW + ox) * outC;
            const int fy = oy - oy0, fx = ox - ox0;
            for (int oc = 0; oc < outC; ++oc) {
              const int g = oc / outG;
              const float* w =
                  weights + ((int64_t{oc - g * outG} * kH + fy) * kW + fx) * inC;
              float acc = o[oc];
              for (int ic = g * inG; ic < g * inG + inG; ++ic) acc = acc + w[ic] * x[ic];
              o[oc] = acc;
            }
          }
      }
  }
}

namespace {

// Bias value oc added to channel oc of every output pixel.
void AddBias(const float* bias, int channels, int64_t pixels, float* output) {
  for (int64_t p = 0; p < pixels; ++p)
    for (int oc = 0; oc < channels; ++oc) output[p * channels + oc] += bias[oc];
}

bool HoldsData(const TfLiteTensor* t) {
  return t != nullptr && (NumElements(t) == 0 || t->data.raw != nullptr);
}

}  // namespace

template <KernelType kernel_type>
TfLiteStatus EvalChecked(TfLiteContext* context, TfLiteNode* node) {
  auto* params = static_cast<TfLiteCustomTransposeConvParams*>(node->builtin_data);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  const bool has_bias = HasBias(node);
  const TfLiteTensor* output_shape = GetInput(context, node, kOutputShape);
  const TfLiteTensor* weights = GetInput(context, node, kWeights);
  const TfLiteTensor* input = GetInput(context, node, kInput);
  const TfLiteTensor* bias = has_bias ? GetInput(context, node, kBias) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output_shape && weights && input && output && (!has_bias || bias));
  TfLiteTensor* col2im =
      data->has_col2im ? GetTemporary(context, node, data->col2im_index) : nullptr;
  TfLiteTensor* transposed =
      data->weights_are_transposed ? GetTemporary(context, node, data->transposed_weights_index)
                                   : nullptr;
  if (IsDynamicTensor(output)) {
    TF_LITE_ENSURE_OK(context, ResizeOutputShape(context, output_shape, output));
  }
  if (col2im != nullptr && IsDynamicTensor(col2im) && col2im->data.raw == nullptr) {
    TF_LITE_ENSURE_OK(context, ResizeCol2ImTensor(context, output_shape, weights, input, col2im));
  }
  data->padding = params->paddingValues;
  TF_LITE_ENSURE(context, HoldsData(input) && HoldsData(weights) && HoldsData(output) &&
                              (bias == nullptr || HoldsData(bias)));

  ConvParams op{};
  op.padding_type = PaddingType::kSame;
  op.padding_values.width = static_cast<int16_t>(data->padding.width);
  op.padding_values.height = static_cast<int16_t>(data->padding.height);
  op.stride_width = static_cast<int16_t>(params->strideWidth);
  op.stride_height = static_cast<int16_t>(params->strideHeight);
  const int64_t pixels = int64_t{SizeOfDimension(output, 0)} * SizeOfDimension(output, 1) *
                         SizeOfDimension(output, 2);

  switch (input->type) {
    case kTfLiteFloat32: {
      const int32_t group = static_cast<int32_t>(params->group);
      if (group <= 0) {
        context->ReportError(context,
                             "Incorrect group value %d. Group value should be greater than 0.",
                             group);
        return kTfLiteError;
      }
      const float* biasData = bias != nullptr ? GetTensorData<float>(bias) : nullptr;
      if (group >= 2) {
        GroupTransposeConvFloat(op, group, GetTensorShape(input), GetTensorData<float>(input),
                                GetTensorShape(weights), GetTensorData<float>(weights), biasData,
                                GetTensorShape(output), GetTensorData<float>(output));
        return kTfLiteOk;
      }
      if (kernel_type == kGenericOptimized) {
        TF_LITE_ENSURE(context, transposed != nullptr && col2im != nullptr);
        TF_LITE_ENSURE_OK(context, ResizeAndTransposeWeights(context, weights, transposed));
        TF_LITE_ENSURE(context, HoldsData(col2im));
        optimized_ops::TransposeConvV2(op, GetTensorShape(input), GetTensorData<float>(input),
                                       GetTensorShape(transposed),
                                       GetTensorData<float>(transposed), GetTensorShape(output),
                                       GetTensorData<float>(output), GetTensorShape(col2im),
                                       GetTensorData<float>(col2im),
                                       cpu_backend_support::GetFromContext(context));
      } else {
        reference_ops::TransposeConv(op, GetTensorShape(input), GetTensorData<float>(input),
                                     GetTensorShape(weights), GetTensorData<float>(weights),
                                     GetTensorShape(output), GetTensorData<float>(output),
                                     RuntimeShape(), nullptr);
      }
      if (biasData != nullptr) {
        AddBias(biasData, SizeOfDimension(weights, 0), pixels, GetTensorData<float>(output));
      }
      return kTfLiteOk;
    }
    case kTfLiteUInt8: {
      TfLiteTensor* scratch = GetTemporary(context, node, data->scratch_tensor_index);
      TF_LITE_ENSURE(context, scratch != nullptr);
      if (IsDynamicTensor(scratch) && scratch->data.raw == nullptr) {
        TF_LITE_ENSURE_OK(context, ResizeOutputShape(context, output_shape, scratch));
      }
      TF_LITE_ENSURE(context, HoldsData(scratch) && NumElements(scratch) == NumElements(output));
      op.input_offset = -input->params.zero_point;
      op.weights_offset = -weights->params.zero_point;
      op.output_offset = output->params.zero_point;
      op.output_multiplier = data->output_multiplier;
      op.output_shift = -data->output_shift;
      op.quantized_activation_min = data->output_activation_min;
      op.quantized_activation_max = data->output_activation_max;
      reference_ops::TransposeConv(
          op, GetTensorShape(input), GetTensorData<uint8_t>(input), GetTensorShape(weights),
          GetTensorData<uint8_t>(weights),
          bias != nullptr ? GetTensorData<int32_t>(bias) : nullptr, GetTensorShape(output),
          GetTensorData<uint8_t>(output), GetTensorShape(col2im),
          col2im != nullptr ? GetTensorData<uint8_t>(col2im) : nullptr,
          GetTensorData<int32_t>(scratch));
      return kTfLiteOk;
    }
    default:
      context->ReportError(context, "Type '%s' is not currently supported.",
                           TfLiteTypeGetName(input->type));
      return kTfLiteError;
  }
}

template <KernelType kernel_type>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  try {
    return EvalChecked<kernel_type>(context, node);
  } catch (...) {
    context->ReportError(context, "Transposed convolution failed: out of memory.");
    return kTfLiteError;
  }
}

}  // namespace transpose_conv

namespace {

template <transpose_conv::KernelType kernel_type>
TfLiteRegistration* TransposeRegistration() {
  static TfLiteRegistration r =
      MakeRegistration(transpose_conv::Init, transpose_conv::Free,
                       transpose_conv::Prepare<kernel_type>, transpose_conv::Eval<kernel_type>);
  return &r;
}

}  // namespace

TfLiteRegistration* Register_TRANSPOSE_CONV() {
  return TransposeRegistration<transpose_conv::kGenericOptimized>();
}
TfLiteRegistration* Register_TRANSPOSECONV_GENERIC_OPT() { return Register_TRANSPOSE_CONV(); }
TfLiteRegistration* Register_TRANSPOSE_CONV_REF() {
  return TransposeRegistration<transpose_conv::kReference>();
}

}  // namespace custom
}  // namespace ops
}  // namespace tflite
