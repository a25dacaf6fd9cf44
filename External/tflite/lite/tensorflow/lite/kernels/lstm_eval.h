// One LSTM layer over a time-major input: the float step and the hybrid step (8-bit weights,
// float activations quantized per batch row). Absent optional tensors are null.
#ifndef TENSORFLOW_LITE_KERNELS_LSTM_EVAL_H_
#define TENSORFLOW_LITE_KERNELS_LSTM_EVAL_H_

#include <cstdint>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace lstm_eval {

// The weights and biases of one layer, in the kernel's order.
struct LstmWeights {
  const TfLiteTensor* input_to_input_weights;
  const TfLiteTensor* input_to_forget_weights;
  const TfLiteTensor* input_to_cell_weights;
  const TfLiteTensor* input_to_output_weights;
  const TfLiteTensor* recurrent_to_input_weights;
  const TfLiteTensor* recurrent_to_forget_weights;
  const TfLiteTensor* recurrent_to_cell_weights;
  const TfLiteTensor* recurrent_to_output_weights;
  const TfLiteTensor* cell_to_input_weights;
  const TfLiteTensor* cell_to_forget_weights;
  const TfLiteTensor* cell_to_output_weights;
  const TfLiteTensor* input_layer_norm_coefficients;
  const TfLiteTensor* forget_layer_norm_coefficients;
  const TfLiteTensor* cell_layer_norm_coefficients;
  const TfLiteTensor* output_layer_norm_coefficients;
  const TfLiteTensor* input_gate_bias;
  const TfLiteTensor* forget_gate_bias;
  const TfLiteTensor* cell_bias;
  const TfLiteTensor* output_gate_bias;
  const TfLiteTensor* projection_weights;
  const TfLiteTensor* projection_bias;
  // Float weights only, optional: the gates' input weights as one [gates x n_cell, n_input]
  // matrix and their recurrent weights as one [gates x n_cell, n_output] matrix, gates in the
  // order input (absent under CIFG), forget, cell, output. Null: one product per gate.
  const float* packed_input_weights;
  const float* packed_recurrent_weights;
};

// The number of floats of each packed matrix (input, recurrent) for these float weights.
void PackedGateWeightsSizes(const LstmWeights& w, int64_t* input_size, int64_t* recurrent_size);
// Writes the packed matrices of these float weights.
void PackGateWeights(const LstmWeights& w, float* packed_input, float* packed_recurrent);

// A rank-2 input is one step of [n_batch, n_input]; a rank-3 input is [time, n_batch,
// n_input]. The output state and cell state are read and overwritten with the new state; each
// step's output goes to output at output_offset within its row.
TfLiteStatus EvalFloat(const TfLiteTensor* input, const LstmWeights& w,
                       const TfLiteLSTMParams* params, bool forward_sequence, bool time_major,
                       int output_offset, TfLiteTensor* scratch_buffer,
                       TfLiteTensor* activation_state, TfLiteTensor* cell_state,
                       TfLiteTensor* output);

// The same with int8 (or uint8, read as int8) weights scaled by each tensor's params.scale.
TfLiteStatus EvalHybrid(const TfLiteTensor* input, const LstmWeights& w,
                        const TfLiteLSTMParams* params, bool forward_sequence, bool time_major,
                        int output_offset, TfLiteTensor* scratch_buffer,
                        TfLiteTensor* scaling_factors, TfLiteTensor* prod_scaling_factors,
                        TfLiteTensor* recovered_cell_weights, TfLiteTensor* input_quantized,
                        TfLiteTensor* output_state_quantized, TfLiteTensor* cell_state_quantized,
                        TfLiteTensor* activation_state, TfLiteTensor* cell_state,
                        TfLiteTensor* output);

}  // namespace lstm_eval
}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_LSTM_EVAL_H_
