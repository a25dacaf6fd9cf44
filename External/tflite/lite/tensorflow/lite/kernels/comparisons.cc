// Comparison kernels with broadcasting: EQUAL, NOT_EQUAL, GREATER, GREATER_EQUAL, LESS and
// LESS_EQUAL. Both inputs share one element type; the output is boolean. 8-bit inputs are
// compared as real values: each is brought to a fixed-point scale of its own quantization.
#include <cstdint>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/internal/common.h"
#include "tensorflow/lite/kernels/internal/quantization_util.h"
#include "tensorflow/lite/kernels/internal/reference/elementwise.h"
#include "tensorflow/lite/kernels/internal/tensor_ctypes.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace {

using reference_ops::BroadcastApply;

enum class CmpOp { kEqual, kNotEqual, kGreater, kGreaterEqual, kLess, kLessEqual };

constexpr const char* Name(CmpOp op) {
  switch (op) {
    case CmpOp::kEqual:
      return "EQUAL";
    case CmpOp::kNotEqual:
      return "NOT_EQUAL";
    case CmpOp::kGreater:
      return "GREATER";
    case CmpOp::kGreaterEqual:
      return "GREATER_EQUAL";
    case CmpOp::kLess:
      return "LESS";
    case CmpOp::kLessEqual:
      return "LESS_EQUAL";
  }
  return "";
}

template <CmpOp op, typename T>
uint8_t Compare(T a, T b) {
  if constexpr (op == CmpOp::kEqual) return a == b;
  if constexpr (op == CmpOp::kNotEqual) return a != b;
  if constexpr (op == CmpOp::kGreater) return a > b;
  if constexpr (op == CmpOp::kGreaterEqual) return a >= b;
  if constexpr (op == CmpOp::kLess) return a < b;
  return a <= b;
}

bool Supports(CmpOp op, TfLiteType type) {
  switch (type) {
    case kTfLiteFloat32:
    case kTfLiteInt32:
    case kTfLiteInt64:
    case kTfLiteUInt8:
    case kTfLiteInt8:
      return true;
    case kTfLiteBool:
      return op == CmpOp::kEqual || op == CmpOp::kNotEqual;
    default:
      return false;
  }
}

// (q - zero_point) * 2^8, rescaled by the tensor's scale (which must lie in (0, 1)).
constexpr int kCompareLeftShift = 8;

struct ScaledInput {
  int32_t offset;
  int32_t multiplier;
  int shift;
};

TfLiteStatus GetScaledInput(TfLiteContext* context, const TfLiteTensor* input, ScaledInput* s) {
  TF_LITE_ENSURE(context, HasUsableQuantization(input));
  s->offset = -input->params.zero_point;
  TF_LITE_ENSURE(context,
                 QuantizeMultiplierSmallerThanOneExp(static_cast<double>(input->params.scale),
                                                     &s->multiplier, &s->shift) == kTfLiteOk);
  return kTfLiteOk;
}

// The scaled inputs of an 8-bit comparison, computed at prepare.
struct OpData {
  ScaledInput input1{};
  ScaledInput input2{};
};

template <CmpOp op, typename T>
void EvalQuantized(const OpData& data, const BroadcastPlan& plan, const TfLiteTensor* input1,
                   const TfLiteTensor* input2, TfLiteTensor* output) {
  const ScaledInput s1 = data.input1;
  const ScaledInput s2 = data.input2;
  BroadcastApply(plan, GetTensorData<T>(input1), GetTensorData<T>(input2),
                 GetTensorData<uint8_t>(output), [s1, s2](T x, T y) {
                   const int32_t a = MultiplyByQuantizedMultiplierSmallerThanOneExp(
                       (s1.offset + x) * (1 << kCompareLeftShift), s1.multiplier, s1.shift);
                   const int32_t b = MultiplyByQuantizedMultiplierSmallerThanOneExp(
                       (s2.offset + y) * (1 << kCompareLeftShift), s2.multiplier, s2.shift);
                   return Compare<op>(a, b);
                 });
}

template <CmpOp op, typename T>
void EvalPlain(const BroadcastPlan& plan, const TfLiteTensor* input1, const TfLiteTensor* input2,
               TfLiteTensor* output) {
  BroadcastApply(plan, GetTensorData<T>(input1), GetTensorData<T>(input2),
                 GetTensorData<uint8_t>(output), [](T x, T y) { return Compare<op>(x, y); });
}

template <CmpOp op>
TfLiteStatus ComparePrepare(TfLiteContext* context, TfLiteNode* node) {
  BinaryOperands operands;
  TF_LITE_ENSURE_OK(context, GetBinaryOperands(context, node, &operands));
  auto [input1, input2, output] = operands;
  if (!Supports(op, input1->type)) {
    return ReportUnsupportedType(context, Name(op), input1->type);
  }
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteBool);
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, data != nullptr);
  if (Is8Bit(input1->type)) {
    OpData scaled;
    TF_LITE_ENSURE_OK(context, GetScaledInput(context, input1, &scaled.input1));
    TF_LITE_ENSURE_OK(context, GetScaledInput(context, input2, &scaled.input2));
    *data = scaled;
  }
  return ResizeBroadcastOutput(context, input1, input2, output);
}

template <CmpOp op>
TfLiteStatus CompareEval(TfLiteContext* context, TfLiteNode* node) {
  BinaryOperands operands;
  BroadcastPlan plan;
  TF_LITE_ENSURE_OK(context, PlanBinaryOperands(context, node, &operands, &plan));
  auto [input1, input2, output] = operands;
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteBool);
  const auto* data = static_cast<const OpData*>(node->user_data);
  TF_LITE_ENSURE(context, data != nullptr);
  switch (input1->type) {
    case kTfLiteFloat32:
      EvalPlain<op, float>(plan, input1, input2, output);
      return kTfLiteOk;
    case kTfLiteInt32:
      EvalPlain<op, int32_t>(plan, input1, input2, output);
      return kTfLiteOk;
    case kTfLiteInt64:
      EvalPlain<op, int64_t>(plan, input1, input2, output);
      return kTfLiteOk;
    case kTfLiteUInt8:
      EvalQuantized<op, uint8_t>(*data, plan, input1, input2, output);
      return kTfLiteOk;
    case kTfLiteInt8:
      EvalQuantized<op, int8_t>(*data, plan, input1, input2, output);
      return kTfLiteOk;
    case kTfLiteBool:
      if constexpr (op == CmpOp::kEqual || op == CmpOp::kNotEqual) {
        // Booleans are read as bytes, any non-zero byte being true.
        BroadcastApply(plan, GetTensorData<uint8_t>(input1), GetTensorData<uint8_t>(input2),
                       GetTensorData<uint8_t>(output), [](uint8_t x, uint8_t y) {
                         return Compare<op>(x != 0, y != 0);
                       });
        return kTfLiteOk;
      }
      break;
    default:
      break;
  }
  return ReportUnsupportedType(context, Name(op), input1->type);
}

template <CmpOp op>
TfLiteRegistration* CompareRegistration() {
  static TfLiteRegistration r = MakeRegistration(InitOpData<OpData>, FreeOpData<OpData>,
                                                 ComparePrepare<op>, CompareEval<op>);
  return &r;
}

}  // namespace

TfLiteRegistration* Register_EQUAL() { return CompareRegistration<CmpOp::kEqual>(); }
TfLiteRegistration* Register_NOT_EQUAL() { return CompareRegistration<CmpOp::kNotEqual>(); }
TfLiteRegistration* Register_GREATER() { return CompareRegistration<CmpOp::kGreater>(); }
TfLiteRegistration* Register_GREATER_EQUAL() {
  return CompareRegistration<CmpOp::kGreaterEqual>();
}
TfLiteRegistration* Register_LESS() { return CompareRegistration<CmpOp::kLess>(); }
TfLiteRegistration* Register_LESS_EQUAL() { return CompareRegistration<CmpOp::kLessEqual>(); }

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
