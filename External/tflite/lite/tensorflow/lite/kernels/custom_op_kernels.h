// The registrations of the system's own kernels, tflite::ops::custom::Register_NAME(), one for
// each row of the op table whose kernel set is custom; declared from that table. Their records'
// profiling_string, builtin_code, custom_name and version are zero.
#ifndef TENSORFLOW_LITE_KERNELS_CUSTOM_OP_KERNELS_H_
#define TENSORFLOW_LITE_KERNELS_CUSTOM_OP_KERNELS_H_

#include "CPU/src/CpuOps/BuiltinKernels.hpp"

#endif  // TENSORFLOW_LITE_KERNELS_CUSTOM_OP_KERNELS_H_
