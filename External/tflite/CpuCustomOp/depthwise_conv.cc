// Depthwise convolution with a depth multiplier, dilation and explicit padding over float32,
// uint8 and int8 (per-channel) NHWC data. The filter is [1, kH, kW, inC * multiplier].
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "conv_geometry.h"
#include "cpu_custom_op.h"
#include "depthwise_conv.h"
#include "external_context_users.h"
#include "tensorflow/lite/kernels/internal/optimized/depthwise_conv.h"
#include "tensorflow/lite/kernels/internal/optimized/integer_ops/depthwise_conv.h"
#include "tensorflow/lite/kernels/internal/reference/depthwise_conv.h"
#include "tensorflow/lite/kernels/internal/reference/integer_ops/depthwise_conv.h"

namespace tflite {
namespace ops {
namespace custom {
namespace depthwise_conv {

struct OpData {
  TfLitePaddingValues padding = {};
  int32_t output_multiplier = 0;
  int32_t output_shift = 0;
  int32_t output_activation_min = 0;
  int32_t output_activation_max = 0;
  std::vector<int32_t> per_channel_output_multiplier;
  std::vector<int32_t> per_channel_output_shift;
};

enum KernelType { kReference, kOptimized };

void* Init(TfLiteContext* context, const char*, size_t) {
  return InitOpDataWithContexts<OpData>(context, ExternalContexts::kCpuBackend);
}

void Free(TfLiteContext* context, void* buffer) {
  FreeOpDataWithContexts<OpData>(context, buffer, ExternalContexts::kCpuBackend);
}

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* params = static_cast<TfLiteCustomDepthwiseConvParams*>(node->builtin_data);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  TF_LITE_ENSURE(context, node->inputs != nullptr && node->outputs != nullptr);

  const bool hasBias = NumInputs(node) == 3 && node->inputs->data[2] != -1;
  TF_LITE_ENSURE(context, hasBias || NumInputs(node) == 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  const TfLiteTensor* bias = hasBias ? GetInput(context, node, 2) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && filter != nullptr && output != nullptr);
  TF_LITE_ENSURE(context, !hasBias || bias != nullptr);
  TF_LITE_ENSURE(context, input->dims != nullptr && filter->dims != nullptr);

  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 4);
  TF_LITE_ENSURE_EQ(context, NumDimensions(filter), 4);
  const bool extentsNotNegative =
      std::all_of(input->dims->data, input->dims->data + 4, [](int d) { return d >= 0; }) &&
      std::all_of(filter->dims->data, filter->dims->data + 4, [](int d) { return d >= 0; });
  TF_LITE_ENSURE(context, extentsNotNegative);
  // The routines read kH x kW x outC filter values.
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(filter, 0), 1);
  TF_LITE_ENSURE(context, GeometryInRange(params->depthMultiplier, 0));
  TF_LITE_ENSURE_EQ(context, params->depthMultiplier * SizeOfDimension(input, 3),
                    SizeOfDimension(filter, 3));
  const int outC = SizeOfDimension(filter, 3);

  const TfLiteType data_type = input->type;
  TF_LITE_ENSURE(context, data_type == kTfLiteFloat32 || data_type == kTfLiteUInt8 ||
                              data_type == kTfLiteInt8);
  TF_LITE_ENSURE_EQ(context, output->type, data_type);
  TF_LITE_ENSURE_EQ(context, filter->type, data_type);
  if (hasBias) {
    if (data_type == kTfLiteUInt8 || data_type == kTfLiteInt8) {
      TF_LITE_ENSURE_EQ(context, bias->type, kTfLiteInt32);
      TF_LITE_ENSURE_EQ(context, bias->params.zero_point, 0);
    } else {
      TF_LITE_ENSURE_EQ(context, bias->type, data_type);
    }
    TF_LITE_ENSURE_EQ(context, NumDimensions(bias), 1);
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(filter, 3), SizeOfDimension(bias, 0));
  }

  TF_LITE_ENSURE(context, GeometryInRange(params->stride_width, 1) &&
                              GeometryInRange(params->stride_height, 1));
  TF_LITE_ENSURE(context, GeometryInRange(params->dilation_width_factor, 1) &&
                              GeometryInRange(params->dilation_height_factor, 1));
  const TfLitePaddingValues& pad = params->paddingValues;
  const int64_t padRight = int64_t{pad.width} + pad.width_offset;
  const int64_t padBottom = int64_t{pad.height} + pad.height_offset;
  TF_LITE_ENSURE(context, GeometryInRange(pad.width, 0) && GeometryInRange(padRight, 0) &&
                              GeometryInRange(pad.height, 0) && GeometryInRange(padBottom, 0));
  data->padding = pad;

  if (data_type == kTfLiteUInt8 || data_type == kTfLiteInt8) {
    TF_LITE_ENSURE_EQ(context, filter->quantization.type, kTfLiteAffineQuantization);
    const auto* affine_quantization =
        static_cast<const TfLiteAffineQuantization*>(filter->quantization.params);
    TF_LITE_ENSURE(context, affine_quantization);
    TF_LITE_ENSURE(context, affine_quantization->scale);
    const int scales = affine_quantization->scale->size;
    TF_LITE_ENSURE(context, scales == 1 || scales == outC);
    const int32_t quantized_dimension = affine_quantization->quantized_dimension;
    TF_LITE_ENSURE(context, quantized_dimension >= 0 && quantized_dimension < 4);
    // One entry per output channel for the routines; the population writes one per extent of
    // the quantized dimension.
    const size_t channels =
        static_cast<size_t>(std::max(outC, filter->dims->data[quantized_dimension]));
    try {
      data->per_channel_output_multiplier.assign(channels, 0);
      data->per_channel_output_shift.assign(channels, 0);
    } catch (const std::bad_alloc&) {
      return kTfLiteError;
    }
    static_assert(sizeof(int) == sizeof(int32_t), "shift lists hold int");
    TF_LITE_ENSURE_STATUS(PopulateConvolutionQuantizationParams(
        context, input, filter, bias, output, params->activation, &data->output_multiplier,
        &data->output_shift, &data->output_activation_min, &data->output_activation_max,
        data->per_channel_output_multiplier.data(),
        reinterpret_cast<int*>(data->per_channel_output_shift.data())));
    // A single scale applies to every channel.
    if (filter->dims->data[quantized_dimension] < outC) {
      std::fill(data->per_channel_output_multiplier.begin() + 1,
                data->per_channel_output_multiplier.end(),
                data->per_channel_output_multiplier[0]);
      std::fill(data->per_channel_output_shift.begin() + 1, data->per_channel_output_shift.end(),
                data->per_channel_output_shift[0]);
    }
  }

  const int64_t outH = OutputExtent(SizeOfDimension(input, 1), pad.height, padBottom,
                                    params->stride_height, params->dilation_height_factor,
                                    SizeOfDimension(filter, 1));
  const int64_t outW = OutputExtent(SizeOfDimension(input, 2), pad.width, padRight,
                                    params->stride_width, params->dilation_width_factor,
                                    SizeOfDimension(filter, 2));
  TF_LITE_ENSURE(context, outH >= 0 && outW >= 0);
  TfLiteIntArray* outputSize = TfLiteIntArrayCreate(4);
  TF_LITE_ENSURE(context, outputSize != nullptr);
  outputSize->data[0] = SizeOfDimension(input, 0);
  outputSize->data[1] = static_cast<int>(outH);
  outputSize->data[2] = static_cast<int>(outW);
  outputSize->data[3] = outC;
  return context->ResizeTensor(context, output, outputSize);
}

namespace {

DepthwiseParams GeometryOf(const TfLiteCustomDepthwiseConvParams* params, const OpData* data) {
  DepthwiseParams op{};
  op.padding_type = PaddingType::kSame;
  op.padding_values.width = static_cast<int16_t>(data->padding.width);
  op.padding_values.height = static_cast<int16_t>(data->padding.height);
  op.stride_width = static_cast<int16_t>(params->stride_width);
  op.stride_height = static_cast<int16_t>(params->stride_height);
  op.dilation_width_factor = static_cast<int16_t>(params->dilation_width_factor);
  op.dilation_height_factor = static_cast<int16_t>(params->dilation_height_factor);
  op.depth_multiplier = static_cast<int16_t>(params->depthMultiplier);
  return op;
}

template <KernelType kernel_type>
void EvalFloat(TfLiteContext* context, const TfLiteCustomDepthwiseConvParams* params,
               const OpData* data, const TfLiteTensor* input, const TfLiteTensor* filter,
               const TfLiteTensor* bias, TfLiteTensor* output) {
  DepthwiseParams op = GeometryOf(params, data);
  CalculateActivationRange(params->activation, &op.float_activation_min,
                           &op.float_activation_max);
  if (kernel_type == kReference) {
    reference_ops::DepthwiseConv(op, GetTensorShape(input), GetTensorData<float>(input),
                                 GetTensorShape(filter), GetTensorData<float>(filter),
                                 GetTensorShape(bias), GetTensorData<float>(bias),
                                 GetTensorShape(output), GetTensorData<float>(output));
  } else {
    optimized_ops::DepthwiseConv(op, GetTensorShape(input), GetTensorData<float>(input),
                                 GetTensorShape(filter), GetTensorData<float>(filter),
                                 GetTensorShape(bias), GetTensorData<float>(bias),
                                 GetTensorShape(output), GetTensorData<float>(output),
                                 cpu_backend_support::GetFromContext(context));
  }
}

template <KernelType kernel_type>
void EvalQuantized(TfLiteContext* context, const TfLiteCustomDepthwiseConvParams* params,
                   const OpData* data, const TfLiteTensor* input, const TfLiteTensor* filter,
                   const TfLiteTensor* bias, TfLiteTensor* output) {
  DepthwiseParams op = GeometryOf(params, data);
  op.input_offset = -input->params.zero_point;
  op.weights_offset = -filter->params.zero_point;
  op.output_offset = output->params.zero_point;
  op.output_multiplier = data->output_multiplier;
  op.output_shift = -data->output_shift;
  op.quantized_activation_min = data->output_activation_min;
  op.quantized_activation_max = data->output_activation_max;
  if (kernel_type == kReference) {
    reference_ops::DepthwiseConv(op, GetTensorShape(input), GetTensorData<uint8_t>(input),
                                 GetTensorShape(filter), GetTensorData<uint8_t>(filter),
                                 GetTensorShape(bias), GetTensorData<int32_t>(bias),
                                 GetTensorShape(output), GetTensorData<uint8_t>(output));
  } else {
    optimized_ops::DepthwiseConv(op, GetTensorShape(input), GetTensorData<uint8_t>(input),
                                 GetTensorShape(filter), GetTensorData<uint8_t>(filter),
                                 GetTensorShape(bias), GetTensorData<int32_t>(bias),
                                 GetTensorShape(output), GetTensorData<uint8_t>(output),
                                 cpu_backend_support::GetFromContext(context));
  }
}

template <KernelType kernel_type>
void EvalQuantizedPerChannel(TfLiteContext* context,
                             const TfLiteCustomDepthwiseConvParams* params, const OpData* data,
                             const TfLiteTensor* input, const TfLiteTensor* filter,
                             const TfLiteTensor* bias, TfLiteTensor* output) {
  DepthwiseParams op = GeometryOf(params, data);
  op.input_offset = -input->params.zero_point;
  op.weights_offset = 0;
  op.output_offset = output->params.zero_point;
  op.quantized_activation_min = std::numeric_limits<int8_t>::min();
  op.quantized_activation_max = std::numeric_limits<int8_t>::max();
  const int32_t* multipliers = data->per_channel_output_multiplier.data();
  const int32_t* shifts = data->per_channel_output_shift.data();
  if (kernel_type == kReference) {
    reference_integer_ops::DepthwiseConvPerChannel(
        op, multipliers, shifts, GetTensorShape(input), GetTensorData<int8_t>(input),
        GetTensorShape(filter), GetTensorData<int8_t>(filter), GetTensorShape(bias),
        GetTensorData<int32_t>(bias), GetTensorShape(output), GetTensorData<int8_t>(output));
  } else {
    optimized_integer_ops::DepthwiseConvPerChannel(
        op, multipliers, shifts, GetTensorShape(input), GetTensorData<int8_t>(input),
        GetTensorShape(filter), GetTensorData<int8_t>(filter), GetTensorShape(bias),
        GetTensorData<int32_t>(bias), GetTensorShape(output), GetTensorData<int8_t>(output),
        cpu_backend_support::GetFromContext(context));
  }
}

}  // namespace

template <KernelType kernel_type>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  auto* params = static_cast<TfLiteCustomDepthwiseConvParams*>(node->builtin_data);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  const bool hasBias = NumInputs(node) == 3 && node->inputs->data[2] != -1;
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  const TfLiteTensor* bias = hasBias ? GetInput(context, node, 2) : nullptr;
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && filter != nullptr && output != nullptr);
  TF_LITE_ENSURE(context, (NumElements(input) == 0 || input->data.raw != nullptr) &&
                              (NumElements(filter) == 0 || filter->data.raw != nullptr) &&
                              (NumElements(output) == 0 || output->data.raw != nullptr) &&
                              (bias == nullptr || NumElements(bias) == 0 ||
                               bias->data.raw != nullptr));
  try {
    switch (input->type) {
      case kTfLiteFloat32:
        EvalFloat<kernel_type>(context, params, data, input, filter, bias, output);
        break;
      case kTfLiteUInt8:
        EvalQuantized<kernel_type>(context, params, data, input, filter, bias, output);
        break;
      case kTfLiteInt8:
        EvalQuantizedPerChannel<kernel_type>(context, params, data, input, filter, bias, output);
        break;
      default:
        context->ReportError(context, "Type %d not currently supported.", input->type);
        return kTfLiteError;
    }
  } catch (...) {
    context->ReportError(context, "Depthwise convolution failed: out of memory.");
    return kTfLiteError;
  }
  return kTfLiteOk;
}

}  // namespace depthwise_conv

namespace {

template <depthwise_conv::KernelType kernel_type>
TfLiteRegistration* DepthwiseRegistration() {
  static TfLiteRegistration r = MakeRegistration(depthwise_conv::Init, depthwise_conv::Free,
                                                 depthwise_conv::Prepare,
                                                 depthwise_conv::Eval<kernel_type>);
  return &r;
}

}  // namespace

TfLiteRegistration* Register_DEPTHWISE_CONV_2D() {
  return DepthwiseRegistration<depthwise_conv::kOptimized>();
}
TfLiteRegistration* Register_DEPTHWISE_CONVOLUTION_REF() {
  return DepthwiseRegistration<depthwise_conv::kReference>();
}
// The registered routines under a record of its own.
TfLiteRegistration* Register_DEPTHWISE_CONVOLUTION_GENERIC_OPT() {
  static TfLiteRegistration r =
      MakeRegistration(depthwise_conv::Init, depthwise_conv::Free, depthwise_conv::Prepare,
                       depthwise_conv::Eval<depthwise_conv::kOptimized>);
  return &r;
}
TfLiteRegistration* Register_DEPTHWISE_CONVOLUTION_OPT() { return Register_DEPTHWISE_CONV_2D(); }

}  // namespace custom
}  // namespace ops
}  // namespace tflite
