// The LSTM kernel's per-node data, visible to the kernel tests.
#ifndef VYN_TFLITE_CPU_CUSTOM_OP_LSTM_H_
#define VYN_TFLITE_CPU_CUSTOM_OP_LSTM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tensorflow/lite/c/common.h"

namespace tflite {
namespace ops {
namespace custom {
namespace lstm {

// Kernel types: 0 full kernel, 1 basic cell.
struct OpData {
  int32_t kernel_type;
  bool is_layer_norm_lstm;
  int32_t activation_state_tensor_index;
  int32_t cell_state_tensor_index;
  // The first of the seven tensors added at init.
  int32_t scratch_tensor_index;
  // Float gate weights that cannot change, packed at prepare: all gates' input weights, then
  // all gates' recurrent weights. Empty otherwise.
  std::vector<float> packed_input_weights;
  std::vector<float> packed_recurrent_weights;
};

// The full kernel's init without the use of the CPU back-end context.
void* InitWithoutBackend(TfLiteContext* context, const char* buffer, size_t length);
// The basic cell's init: kernel type 1, no tensors added.
void* InitBasic(TfLiteContext* context, const char* buffer, size_t length);

}  // namespace lstm
}  // namespace custom
}  // namespace ops
}  // namespace tflite

#endif  // VYN_TFLITE_CPU_CUSTOM_OP_LSTM_H_
