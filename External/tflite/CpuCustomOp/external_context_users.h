// Per-node data of the kernels that keep the shared Eigen and CPU back-end contexts alive:
// init makes the data and raises the contexts' usage counters, free lowers them and deletes
// the data, both under the one process-wide mutex (Eigen first).
#ifndef VYN_TFLITE_CPU_CUSTOM_OP_EXTERNAL_CONTEXT_USERS_H_
#define VYN_TFLITE_CPU_CUSTOM_OP_EXTERNAL_CONTEXT_USERS_H_

#include <mutex>
#include <new>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/cpu_backend_support.h"
#include "tensorflow/lite/kernels/eigen_support.h"
#include "tensorflow/lite/kernels/external_context_lock.h"

namespace tflite {
namespace ops {
namespace custom {

enum class ExternalContexts { kCpuBackend, kEigenAndCpuBackend };

// A new OpData with the contexts counted, or null (and nothing counted) without memory.
template <typename OpData>
OpData* InitOpDataWithContexts(TfLiteContext* context, ExternalContexts contexts) {
  OpData* data = new (std::nothrow) OpData();
  if (data == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(GetExternalContextMutex());
  if (contexts == ExternalContexts::kEigenAndCpuBackend) {
    eigen_support::IncrementUsageCounter(context);
  }
  cpu_backend_support::IncrementUsageCounter(context);
  return data;
}

// Undoes InitOpDataWithContexts; null data was never counted.
template <typename OpData>
void FreeOpDataWithContexts(TfLiteContext* context, void* buffer, ExternalContexts contexts) {
  if (buffer == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(GetExternalContextMutex());
    if (contexts == ExternalContexts::kEigenAndCpuBackend) {
      eigen_support::DecrementUsageCounter(context);
    }
    cpu_backend_support::DecrementUsageCounter(context);
  }
  delete static_cast<OpData*>(buffer);
}

}  // namespace custom
}  // namespace ops
}  // namespace tflite

#endif  // VYN_TFLITE_CPU_CUSTOM_OP_EXTERNAL_CONTEXT_USERS_H_
