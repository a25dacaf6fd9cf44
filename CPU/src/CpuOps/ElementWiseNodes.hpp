// The element-wise node classes: one-operand, two-operand (arithmetic, extrema, power,
// comparisons, logic) and select. Each hands its configuration's tensors to its kernel in order;
// the arithmetic ones also hand a fixed record without fused activation.
#pragma once

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"

namespace vyn {
namespace cpu {

#define VYN_DECLARE_ELEMENTWISE_NODE(ClassName)                          \
  class ClassName : public VynNode_Tflite {                              \
   public:                                                               \
    explicit ClassName(Vyn_OpConfig_t opConfig);                         \
    Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;      \
  };

#define VYN_DECLARE_ARITHMETIC_NODE(ClassName, ParamsType)               \
  class ClassName : public VynNode_Tflite {                              \
   public:                                                               \
    explicit ClassName(Vyn_OpConfig_t opConfig);                         \
    Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;      \
    const ParamsType& params() const { return m_params; }                \
                                                                         \
   private:                                                              \
    ParamsType m_params;                                                 \
  };

VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseAbs)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseLog)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseRsqrt)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseSin)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseSquareRoot)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseNot)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseExp)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseFloor)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseNeg)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseCeil)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseRound)

VYN_DECLARE_ARITHMETIC_NODE(VynNode_TfElementWiseAdd, TfLiteAddParams)
VYN_DECLARE_ARITHMETIC_NODE(VynNodeTfElementwiseMul, TfLiteMulParams)
VYN_DECLARE_ARITHMETIC_NODE(VynNode_TfElementWiseSubtract, TfLiteSubParams)
VYN_DECLARE_ARITHMETIC_NODE(VynNode_TfElementWiseDivide, TfLiteDivParams)
VYN_DECLARE_ARITHMETIC_NODE(VynNode_TfElementWiseFloorDiv, TfLiteFloorDivParams)

VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseMaximum)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseMinimum)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWisePower)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseEqual)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseNotEqual)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseGreater)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseGreaterEqual)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseLess)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseLessEqual)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseAnd)
VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseOr)

VYN_DECLARE_ELEMENTWISE_NODE(VynNode_TfElementWiseSelect)

#undef VYN_DECLARE_ELEMENTWISE_NODE
#undef VYN_DECLARE_ARITHMETIC_NODE

// Definitions, one per class source file. The count checks name that file.
#define VYN_ELEMENTWISE_COUNT_TEXT(n) "opConfig->numOfInputs == " #n

// Inputs, all mandatory, then exactly one output; the kernel's init has run. The kernel and the
// creator are the op table's.
#define VYN_DEFINE_ELEMENTWISE_NODE(ClassName, NumInputs)                                     \
  ClassName::ClassName(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {             \
    setRegistration(builtinKernelOf<ClassName>());                                            \
  }                                                                                           \
  Vyn_ErrorCode_t ClassName::setup(const Vyn_OpConfig_t* opConfig) {                          \
    const Vyn_ErrorCode_t status = addInputs(opConfig, NumInputs, NumInputs,                  \
                                             VYN_COUNT_TEXT(VYN_ELEMENTWISE_COUNT_TEXT(NumInputs))); \
    if (status != VYN_SUCCESS) return status;                                                 \
    return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));         \
  }                                                                                           \
  VYN_DEFINE_NODE_CREATOR(ClassName)

// Two inputs and one output, and the record (activation none) as builtin data.
#define VYN_DEFINE_ARITHMETIC_NODE(ClassName)                                                 \
  ClassName::ClassName(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name), m_params() {  \
    setRegistration(builtinKernelOf<ClassName>());                                            \
    m_params.activation = kTfLiteActNone;                                                     \
  }                                                                                           \
  Vyn_ErrorCode_t ClassName::setup(const Vyn_OpConfig_t* opConfig) {                          \
    Vyn_ErrorCode_t status =                                                                  \
        addInputs(opConfig, 2, 2, VYN_COUNT_TEXT(VYN_ELEMENTWISE_COUNT_TEXT(2)));             \
    if (status != VYN_SUCCESS) return status;                                                 \
    status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));       \
    if (status != VYN_SUCCESS) return status;                                                 \
    return setBuiltinData(&m_params);                                                         \
  }                                                                                           \
  VYN_DEFINE_NODE_CREATOR(ClassName)

}  // namespace cpu
}  // namespace vyn
