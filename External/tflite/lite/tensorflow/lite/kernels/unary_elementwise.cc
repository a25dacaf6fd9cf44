// One-operand element-wise kernels: ABS, LOG, RSQRT, SIN, SQRT, EXP, FLOOR, CEIL, ROUND and NEG
// on numbers, LOGICAL_NOT on booleans. The output has the input's type and shape.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/internal/float_loops.h"
#include "tensorflow/lite/kernels/internal/reference/elementwise.h"
#include "tensorflow/lite/kernels/internal/tensor_ctypes.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace {

using reference_ops::UnaryApply;

using reference_ops::FloatUnaryLoops;

// Each op names itself, the element types it takes (float32, int32/int64, bool) and its
// element function, or for float its loop among the dispatched loops.
struct FloatOnly {
  static constexpr bool kFloat = true;
  static constexpr bool kInteger = false;
  static constexpr bool kBool = false;
};

struct AbsOp : FloatOnly {
  static constexpr const char* kName = "ABS";
  static constexpr auto kLoop = &FloatUnaryLoops::abs;
};
struct LogOp : FloatOnly {
  static constexpr const char* kName = "LOG";
  float operator()(float x) const { return std::log(x); }
};
struct RsqrtOp : FloatOnly {
  static constexpr const char* kName = "RSQRT";
  static constexpr auto kLoop = &FloatUnaryLoops::rsqrt;
};
struct SinOp : FloatOnly {
  static constexpr const char* kName = "SIN";
  float operator()(float x) const { return std::sin(x); }
};
struct SqrtOp : FloatOnly {
  static constexpr const char* kName = "SQRT";
  static constexpr auto kLoop = &FloatUnaryLoops::sqrt;
};
struct ExpOp : FloatOnly {
  static constexpr const char* kName = "EXP";
  float operator()(float x) const { return std::exp(x); }
};
struct FloorOp : FloatOnly {
  static constexpr const char* kName = "FLOOR";
  static constexpr auto kLoop = &FloatUnaryLoops::floor;
};
struct CeilOp : FloatOnly {
  static constexpr const char* kName = "CEIL";
  static constexpr auto kLoop = &FloatUnaryLoops::ceil;
};
// Nearest integer, halves to the even neighbour.
struct RoundOp : FloatOnly {
  static constexpr const char* kName = "ROUND";
  static constexpr auto kLoop = &FloatUnaryLoops::round;
};
struct NegOp {
  static constexpr const char* kName = "NEG";
  static constexpr bool kFloat = true;
  static constexpr bool kInteger = true;
  static constexpr bool kBool = false;
  static constexpr auto kLoop = &FloatUnaryLoops::neg;
  // The negation of the lowest value wraps to itself.
  int32_t operator()(int32_t x) const { return reference_ops::WrappingNeg(x); }
  int64_t operator()(int64_t x) const { return reference_ops::WrappingNeg(x); }
};
// Booleans are read as bytes, any non-zero byte being true.
struct LogicalNotOp {
  static constexpr const char* kName = "LOGICAL_NOT";
  static constexpr bool kFloat = false;
  static constexpr bool kInteger = false;
  static constexpr bool kBool = true;
  uint8_t operator()(uint8_t x) const { return x == 0 ? 1 : 0; }
};

template <typename Op>
bool Supports(TfLiteType type) {
  return (Op::kFloat && type == kTfLiteFloat32) ||
         (Op::kInteger && (type == kTfLiteInt32 || type == kTfLiteInt64)) ||
         (Op::kBool && type == kTfLiteBool);
}

template <typename Op>
TfLiteStatus UnaryPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && output != nullptr);
  if (!Supports<Op>(input->type)) {
    return ReportUnsupportedType(context, Op::kName, input->type);
  }
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  TfLiteIntArray* shape = TfLiteIntArrayCopy(input->dims);
  TF_LITE_ENSURE(context, shape != nullptr);
  return context->ResizeTensor(context, output, shape);
}

template <typename Op, typename = void>
struct HasLoop : std::false_type {};
template <typename Op>
struct HasLoop<Op, decltype(void(Op::kLoop))> : std::true_type {};

template <typename Op, typename T>
void Run(const TfLiteTensor* input, TfLiteTensor* output, int64_t count) {
  if constexpr (std::is_same<T, float>::value && HasLoop<Op>::value) {
    (reference_ops::FloatUnaryLoopsForCpu().*Op::kLoop)(count, GetTensorData<float>(input),
                                                         GetTensorData<float>(output));
  } else {
    UnaryApply(count, GetTensorData<T>(input), GetTensorData<T>(output), Op());
  }
}

template <typename Op>
TfLiteStatus UnaryEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && output != nullptr);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  const int64_t count = NumElements(input);
  TF_LITE_ENSURE(context, NumElements(output) == count);
  TF_LITE_ENSURE(context, HoldsElements(input, count) && HoldsElements(output, count));
  if constexpr (Op::kFloat) {
    if (input->type == kTfLiteFloat32) {
      Run<Op, float>(input, output, count);
      return kTfLiteOk;
    }
  }
  if constexpr (Op::kInteger) {
    if (input->type == kTfLiteInt32) {
      Run<Op, int32_t>(input, output, count);
      return kTfLiteOk;
    }
    if (input->type == kTfLiteInt64) {
      Run<Op, int64_t>(input, output, count);
      return kTfLiteOk;
    }
  }
  if constexpr (Op::kBool) {
    if (input->type == kTfLiteBool) {
      Run<Op, uint8_t>(input, output, count);
      return kTfLiteOk;
    }
  }
  return ReportUnsupportedType(context, Op::kName, input->type);
}

template <typename Op>
TfLiteRegistration* UnaryRegistration() {
  static TfLiteRegistration r =
      MakeRegistration(nullptr, nullptr, UnaryPrepare<Op>, UnaryEval<Op>);
  return &r;
}

}  // namespace

TfLiteRegistration* Register_ABS() { return UnaryRegistration<AbsOp>(); }
TfLiteRegistration* Register_LOG() { return UnaryRegistration<LogOp>(); }
TfLiteRegistration* Register_RSQRT() { return UnaryRegistration<RsqrtOp>(); }
TfLiteRegistration* Register_SIN() { return UnaryRegistration<SinOp>(); }
TfLiteRegistration* Register_SQRT() { return UnaryRegistration<SqrtOp>(); }
TfLiteRegistration* Register_EXP() { return UnaryRegistration<ExpOp>(); }
TfLiteRegistration* Register_FLOOR() { return UnaryRegistration<FloorOp>(); }
TfLiteRegistration* Register_CEIL() { return UnaryRegistration<CeilOp>(); }
TfLiteRegistration* Register_ROUND() { return UnaryRegistration<RoundOp>(); }
TfLiteRegistration* Register_NEG() { return UnaryRegistration<NegOp>(); }
TfLiteRegistration* Register_LOGICAL_NOT() { return UnaryRegistration<LogicalNotOp>(); }

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
