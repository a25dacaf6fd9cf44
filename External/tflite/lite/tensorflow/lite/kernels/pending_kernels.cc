// Stand-in registrations for kernels not written yet. Each is a weak definition, so a kernel's
// own Register_NAME replaces it at link time. Its prepare and invoke report
// "NAME not implemented" and fail.
#include "CPU/src/CpuOps/BuiltinKernels.hpp"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace {

TfLiteStatus ReportPending(TfLiteContext* context, const char* name) {
  if (context != nullptr && context->ReportError != nullptr) {
    context->ReportError(context, "%s not implemented", name);
  }
  return kTfLiteError;
}

}  // namespace

#define TFLITE_PENDING_REGISTRATION(name)                                           \
  namespace {                                                                       \
  TfLiteStatus Pending_##name(TfLiteContext* context, TfLiteNode*) {                \
    return ReportPending(context, #name);                                           \
  }                                                                                 \
  }                                                                                 \
  __attribute__((weak)) TfLiteRegistration* Register_##name() {                     \
    static TfLiteRegistration r =                                                   \
        MakeRegistration(nullptr, nullptr, Pending_##name, Pending_##name);         \
    return &r;                                                                      \
  }

// One for each row of the op table, in its kernel set's namespace.
#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL) \
  namespace KernelSet {                         \
  TFLITE_PENDING_REGISTRATION(KERNEL)           \
  }
#include "CPU/src/CpuOps/BuiltinOps.def"

#undef TFLITE_PENDING_REGISTRATION

}  // namespace ops
}  // namespace tflite
