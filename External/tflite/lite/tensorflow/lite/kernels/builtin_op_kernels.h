// The registrations of the builtin kernels, tflite::ops::builtin::Register_NAME(), one for each
// row of the op table whose kernel set is builtin; declared from that table.
#ifndef TENSORFLOW_LITE_KERNELS_BUILTIN_OP_KERNELS_H_
#define TENSORFLOW_LITE_KERNELS_BUILTIN_OP_KERNELS_H_

#include "CPU/src/CpuOps/BuiltinKernels.hpp"

#endif  // TENSORFLOW_LITE_KERNELS_BUILTIN_OP_KERNELS_H_
