// The kernel registrations the op table names, declared from the table itself: for each row,
//   TfLiteRegistration* tflite::ops::KernelSet::Register_KERNEL();
// (KernelSet builtin or custom), each returning the address of one static record, the same at
// every call. The kernels' own sources define them.
#pragma once

#include "tensorflow/lite/c/common.h"

#define VYN_KERNEL_OF_builtin_IN_builtin(KERNEL) TfLiteRegistration* Register_##KERNEL();
#define VYN_KERNEL_OF_custom_IN_builtin(KERNEL)
#define VYN_KERNEL_OF_builtin_IN_custom(KERNEL)
#define VYN_KERNEL_OF_custom_IN_custom(KERNEL) TfLiteRegistration* Register_##KERNEL();

namespace tflite {
namespace ops {
namespace builtin {
#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL) VYN_KERNEL_OF_##KernelSet##_IN_builtin(KERNEL)
#include "CPU/src/CpuOps/BuiltinOps.def"
}  // namespace builtin
namespace custom {
#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL) VYN_KERNEL_OF_##KernelSet##_IN_custom(KERNEL)
#include "CPU/src/CpuOps/BuiltinOps.def"
}  // namespace custom
}  // namespace ops
}  // namespace tflite

#undef VYN_KERNEL_OF_builtin_IN_builtin
#undef VYN_KERNEL_OF_custom_IN_builtin
#undef VYN_KERNEL_OF_builtin_IN_custom
#undef VYN_KERNEL_OF_custom_IN_custom
