#include "tensorflow/lite/kernels/lstm_eval.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "MathLibrary/blas/Cblas.hpp"
#include "tensorflow/lite/kernels/internal/optimized/dot_product_support.h"
#include "tensorflow/lite/kernels/internal/tensor_ctypes.h"
#include "tensorflow/lite/kernels/internal/tensor_utils.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace lstm_eval {

namespace {

enum Gate { kInputGate = 0, kForgetGate = 1, kCellGate = 2, kOutputGate = 3 };

struct Sizes {
  int n_batch;
  int n_input;
  int n_cell;
  int n_output;
};

const TfLiteTensor* InputWeights(const LstmWeights& w, int gate) {
  const TfLiteTensor* all[4] = {w.input_to_input_weights, w.input_to_forget_weights,
                                w.input_to_cell_weights, w.input_to_output_weights};
  return all[gate];
}
const TfLiteTensor* RecurrentWeights(const LstmWeights& w, int gate) {
  const TfLiteTensor* all[4] = {w.recurrent_to_input_weights, w.recurrent_to_forget_weights,
                                w.recurrent_to_cell_weights, w.recurrent_to_output_weights};
  return all[gate];
}
const TfLiteTensor* GateBias(const LstmWeights& w, int gate) {
  const TfLiteTensor* all[4] = {w.input_gate_bias, w.forget_gate_bias, w.cell_bias,
                                w.output_gate_bias};
  return all[gate];
}
const TfLiteTensor* LayerNorm(const LstmWeights& w, int gate) {
  const TfLiteTensor* all[4] = {w.input_layer_norm_coefficients, w.forget_layer_norm_coefficients,
                                w.cell_layer_norm_coefficients, w.output_layer_norm_coefficients};
  return all[gate];
}
const TfLiteTensor* Peephole(const LstmWeights& w, int gate) {
  const TfLiteTensor* all[4] = {w.cell_to_input_weights, w.cell_to_forget_weights, nullptr,
                                w.cell_to_output_weights};
  return all[gate];
}

// result[n_batch, rows] += vectors[n_batch, cols] x matrix[rows, cols] transposed; rows of
// vectors lie ld_vectors apart and rows of result ld_result apart.
void AccumulateProduct(const float* matrix, int rows, int cols, const float* vectors,
                       int ld_vectors, int n_batch, float* result, int ld_result) {
  if (rows <= 0 || cols <= 0 || n_batch <= 0) return;
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n_batch, rows, cols, 1.0f, vectors,
              ld_vectors, matrix, cols, 1.0f, result, ld_result);
}

// The float products. The gates of a batch row lie side by side, so one product per operand
// fills all gates when the weights are packed.
class FloatProducts {
 public:
  FloatProducts(const LstmWeights& w, const Sizes& s) : m_w(w), m_s(s) {}
  static constexpr bool kRowsInterleaved = true;
  void beginStep(const float* input, const float* output_state) {
    m_input = input;
    m_output_state = output_state;
  }
  // All input products, then all recurrent products, into the gates from first_gate on; a
  // batch row of gates is ld floats long.
  void gates(float* const* gates, int first_gate, int ld) const {
    const int n_gates = kOutputGate - first_gate + 1;
    if (m_w.packed_input_weights != nullptr && m_w.packed_recurrent_weights != nullptr) {
      AccumulateProduct(m_w.packed_input_weights, n_gates * m_s.n_cell, m_s.n_input, m_input,
                        m_s.n_input, m_s.n_batch, gates[first_gate], ld);
      AccumulateProduct(m_w.packed_recurrent_weights, n_gates * m_s.n_cell, m_s.n_output,
                        m_output_state, m_s.n_output, m_s.n_batch, gates[first_gate], ld);
      return;
    }
    for (int g = first_gate; g <= kOutputGate; ++g) {
      AccumulateProduct(GetTensorData<float>(InputWeights(m_w, g)), m_s.n_cell, m_s.n_input,
                        m_input, m_s.n_input, m_s.n_batch, gates[g], ld);
    }
    for (int g = first_gate; g <= kOutputGate; ++g) {
      AccumulateProduct(GetTensorData<float>(RecurrentWeights(m_w, g)), m_s.n_cell, m_s.n_output,
                        m_output_state, m_s.n_output, m_s.n_batch, gates[g], ld);
    }
  }
  const float* peephole(int g) const { return GetTensorData<float>(Peephole(m_w, g)); }
  void project(const float* hidden, int ld_hidden, float* output) const {
    AccumulateProduct(GetTensorData<float>(m_w.projection_weights), m_s.n_output, m_s.n_cell,
                      hidden, ld_hidden, m_s.n_batch, output, m_s.n_output);
  }

 private:
  const LstmWeights& m_w;
  const Sizes& m_s;
  const float* m_input = nullptr;
  const float* m_output_state = nullptr;
};

// Quantizes each of n_batch rows symmetrically; false (nothing written) for an all-zero batch.
bool QuantizeRows(const float* values, int n_batch, int row_size, int8_t* quantized,
                  float* scaling_factors) {
  if (tensor_utils::IsZeroVector(values, n_batch * row_size)) return false;
  for (int b = 0; b < n_batch; ++b) {
    const int64_t offset = static_cast<int64_t>(b) * row_size;
    float unused_min = 0.0f;
    float unused_max = 0.0f;
    tensor_utils::SymmetricQuantizeFloats(values + offset, row_size, quantized + offset,
                                          &unused_min, &unused_max, &scaling_factors[b]);
  }
  return true;
}

// 8-bit weights (uint8 is read as the int8 bit pattern) times int8 rows.
void AccumulateHybrid(const TfLiteTensor* weights, int rows, int cols, const int8_t* vectors,
                      const float* scaling_factors, int n_batch, float* product_scaling_factors,
                      float* result) {
  if (rows <= 0 || cols <= 0 || n_batch <= 0) return;
  for (int b = 0; b < n_batch; ++b) {
    product_scaling_factors[b] = scaling_factors[b] * weights->params.scale;
  }
  tensor_utils::HybridMatrixBatchVectorMultiplyAccumulate(
      reinterpret_cast<const int8_t*>(weights->data.raw_const), rows, cols, vectors,
      product_scaling_factors, n_batch, result, 1);
}

// The hybrid products: the input rows and then the output state rows are quantized into int8
// with one scale per row, and an all-zero batch adds nothing.
class HybridProducts {
 public:
  HybridProducts(const LstmWeights& w, const Sizes& s, float* scaling_factors,
                 float* product_scaling_factors, float* recovered_cell_weights,
                 int8_t* input_quantized, int8_t* output_state_quantized,
                 int8_t* cell_state_quantized)
      : m_w(w),
        m_s(s),
        m_scaling(scaling_factors),
        m_product_scaling(product_scaling_factors),
        m_recovered(recovered_cell_weights),
        m_input_q(input_quantized),
        m_output_state_q(output_state_quantized),
        m_hidden_q(cell_state_quantized) {}
  static constexpr bool kRowsInterleaved = false;
  void beginStep(const float* input, const float* output_state) {
    m_input = input;
    m_output_state = output_state;
  }
  // Each gate is one block of n_batch rows of n_cell.
  void gates(float* const* gates, int first_gate, int /*ld*/) {
    if (QuantizeRows(m_input, m_s.n_batch, m_s.n_input, m_input_q, m_scaling)) {
      for (int g = first_gate; g <= kOutputGate; ++g) {
        AccumulateHybrid(InputWeights(m_w, g), m_s.n_cell, m_s.n_input, m_input_q, m_scaling,
                         m_s.n_batch, m_product_scaling, gates[g]);
      }
    }
    if (QuantizeRows(m_output_state, m_s.n_batch, m_s.n_output, m_output_state_q, m_scaling)) {
      for (int g = first_gate; g <= kOutputGate; ++g) {
        AccumulateHybrid(RecurrentWeights(m_w, g), m_s.n_cell, m_s.n_output, m_output_state_q,
                         m_scaling, m_s.n_batch, m_product_scaling, gates[g]);
      }
    }
  }
  // The peephole weights dequantized into the one float buffer, used before the next call.
  const float* peephole(int g) {
    const TfLiteTensor* t = Peephole(m_w, g);
    tensor_utils::VectorScalarMultiply(reinterpret_cast<const int8_t*>(t->data.raw_const),
                                       m_s.n_cell, t->params.scale, m_recovered);
    return m_recovered;
  }
  void project(const float* hidden, int /*ld_hidden*/, float* output) {
    if (!QuantizeRows(hidden, m_s.n_batch, m_s.n_cell, m_hidden_q, m_scaling)) return;
    AccumulateHybrid(m_w.projection_weights, m_s.n_output, m_s.n_cell, m_hidden_q, m_scaling,
                     m_s.n_batch, m_product_scaling, output);
  }

 private:
  const LstmWeights& m_w;
  const Sizes& m_s;
  float* m_scaling;
  float* m_product_scaling;
  float* m_recovered;
  int8_t* m_input_q;
  int8_t* m_output_state_q;
  int8_t* m_hidden_q;
  const float* m_input = nullptr;
  const float* m_output_state = nullptr;
};

// The gate arithmetic of one batch row: gate[g] holds the row's n_cell values of gate g, after
// the products; the row's cell state is updated and gate[kOutputGate] becomes its hidden state.
template <typename Products>
void GateRow(const LstmWeights& w, const TfLiteLSTMParams* params, int n_cell,
             Products& products, float* const* gate, float* cell_state) {
  const bool use_cifg = w.input_to_input_weights == nullptr;
  const bool use_peephole = w.cell_to_output_weights != nullptr;
  const bool use_layer_norm = w.forget_layer_norm_coefficients != nullptr;

  // Normalization, then the gate's coefficients and bias.
  auto normalize = [&](int g) {
    if (!use_layer_norm) return;
    tensor_utils::MeanStddevNormalization(gate[g], gate[g], n_cell, 1);
    tensor_utils::VectorVectorCwiseProduct(GetTensorData<float>(LayerNorm(w, g)), gate[g], n_cell,
                                           gate[g]);
    tensor_utils::VectorBatchVectorAdd(GetTensorData<float>(GateBias(w, g)), n_cell, 1, gate[g]);
  };

  if (!use_cifg) {
    if (use_peephole) {
      tensor_utils::VectorVectorCwiseProductAccumulate(products.peephole(kInputGate), cell_state,
                                                       n_cell, gate[kInputGate]);
    }
    normalize(kInputGate);
    tensor_utils::ApplySigmoidToVector(gate[kInputGate], n_cell, gate[kInputGate]);
  }
  if (use_peephole) {
    tensor_utils::VectorVectorCwiseProductAccumulate(products.peephole(kForgetGate), cell_state,
                                                     n_cell, gate[kForgetGate]);
  }
  normalize(kForgetGate);
  tensor_utils::ApplySigmoidToVector(gate[kForgetGate], n_cell, gate[kForgetGate]);

  normalize(kCellGate);
  tensor_utils::VectorVectorCwiseProduct(gate[kForgetGate], cell_state, n_cell, cell_state);
  tensor_utils::ApplyActivationToVector(gate[kCellGate], n_cell, params->activation,
                                        gate[kCellGate]);
  if (use_cifg) {
    tensor_utils::Sub1Vector(gate[kForgetGate], n_cell, gate[kForgetGate]);
    tensor_utils::VectorVectorCwiseProductAccumulate(gate[kCellGate], gate[kForgetGate], n_cell,
                                                     cell_state);
  } else {
    tensor_utils::VectorVectorCwiseProductAccumulate(gate[kCellGate], gate[kInputGate], n_cell,
                                                     cell_state);
  }
  if (params->cell_clip > 0.0f) {
    tensor_utils::ClipVector(cell_state, n_cell, params->cell_clip, cell_state);
  }

  if (use_peephole) {
    tensor_utils::VectorVectorCwiseProductAccumulate(products.peephole(kOutputGate), cell_state,
                                                     n_cell, gate[kOutputGate]);
  }
  normalize(kOutputGate);
  tensor_utils::ApplySigmoidToVector(gate[kOutputGate], n_cell, gate[kOutputGate]);
  // The cell gate's values now become activation(c); the output gate's the hidden state.
  tensor_utils::ApplyActivationToVector(cell_state, n_cell, params->activation, gate[kCellGate]);
  tensor_utils::VectorVectorCwiseProduct(gate[kOutputGate], gate[kCellGate], n_cell,
                                         gate[kOutputGate]);
}

// One step over n_batch rows: the gates, the new cell state and the output. The scratch holds
// either each batch row's gates side by side ([n_batch, gates x n_cell]) or each gate's rows
// together ([gates, n_batch, n_cell]), as the products want.
template <typename Products>
void LstmStep(const LstmWeights& w, const TfLiteLSTMParams* params, const Sizes& s,
              Products& products, const float* input, float* scratch, float* output_state,
              float* cell_state, float* output, int output_stride) {
  const bool use_cifg = w.input_to_input_weights == nullptr;
  const bool use_layer_norm = w.forget_layer_norm_coefficients != nullptr;
  const int n_batch = s.n_batch;
  const int n_cell = s.n_cell;
  const int first_gate = use_cifg ? kForgetGate : kInputGate;
  const int n_gates = kOutputGate - first_gate + 1;
  const int64_t gate_offset =
      Products::kRowsInterleaved ? n_cell : static_cast<int64_t>(n_batch) * n_cell;
  const int ld = Products::kRowsInterleaved ? n_gates * n_cell : n_cell;

  float* gates[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int g = first_gate; g <= kOutputGate; ++g) {
    gates[g] = scratch + (g - first_gate) * gate_offset;
  }
  for (int b = 0; b < n_batch; ++b) {
    for (int g = first_gate; g <= kOutputGate; ++g) {
      float* row = gates[g] + static_cast<int64_t>(b) * ld;
      if (use_layer_norm) {
        tensor_utils::ZeroVector(row, n_cell);
      } else {
        std::copy_n(GetTensorData<float>(GateBias(w, g)), n_cell, row);
      }
    }
  }
  products.beginStep(input, output_state);
  products.gates(gates, first_gate, ld);

  for (int b = 0; b < n_batch; ++b) {
    float* row[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int g = first_gate; g <= kOutputGate; ++g) row[g] = gates[g] + static_cast<int64_t>(b) * ld;
    GateRow(w, params, n_cell, products, row, cell_state + static_cast<int64_t>(b) * n_cell);
  }

  const int n_output = s.n_output;
  const int outputs = n_batch * n_output;
  if (w.projection_weights != nullptr) {
    if (w.projection_bias != nullptr) {
      tensor_utils::VectorBatchVectorAssign(GetTensorData<float>(w.projection_bias), n_output,
                                            n_batch, output_state);
    } else {
      tensor_utils::ZeroVector(output_state, outputs);
    }
    products.project(gates[kOutputGate], ld, output_state);
    if (params->proj_clip > 0.0f) {
      tensor_utils::ClipVector(output_state, outputs, params->proj_clip, output_state);
    }
  } else {
    for (int b = 0; b < n_batch; ++b) {
      std::copy_n(gates[kOutputGate] + static_cast<int64_t>(b) * ld, n_output,
                  output_state + static_cast<int64_t>(b) * n_output);
    }
  }
  for (int b = 0; b < n_batch; ++b) {
    std::copy_n(output_state + static_cast<int64_t>(b) * n_output, n_output,
                output + static_cast<int64_t>(b) * output_stride);
  }
}

Sizes SizesOf(const TfLiteTensor* input, const LstmWeights& w, bool time_major, int* max_time) {
  Sizes s{};
  const bool sequence = input->dims->size > 2;
  *max_time = sequence ? (time_major ? input->dims->data[0] : input->dims->data[1]) : 1;
  s.n_batch = sequence ? (time_major ? input->dims->data[1] : input->dims->data[0])
                       : input->dims->data[0];
  s.n_input = input->dims->data[input->dims->size - 1];
  s.n_cell = w.input_to_output_weights->dims->data[0];
  s.n_output = w.recurrent_to_output_weights->dims->data[1];
  return s;
}

// Runs every time step in the sequence's direction; the output row holds n_output values at
// output_offset of a row of the output's last dimension.
template <typename Products>
TfLiteStatus RunSequence(const TfLiteTensor* input, const LstmWeights& w,
                         const TfLiteLSTMParams* params, bool forward_sequence, bool time_major,
                         int output_offset, const Sizes& s, int max_time, Products& products,
                         TfLiteTensor* scratch_buffer, TfLiteTensor* activation_state,
                         TfLiteTensor* cell_state, TfLiteTensor* output) {
  if (!time_major && max_time > 1) return kTfLiteError;
  const int output_stride = output->dims->data[output->dims->size - 1];
  const int64_t input_step = static_cast<int64_t>(s.n_batch) * s.n_input;
  const int64_t output_step = static_cast<int64_t>(s.n_batch) * output_stride;
  for (int t = 0; t < max_time; ++t) {
    const int step = forward_sequence ? t : max_time - t - 1;
    LstmStep(w, params, s, products, GetTensorData<float>(input) + step * input_step,
             GetTensorData<float>(scratch_buffer), GetTensorData<float>(activation_state),
             GetTensorData<float>(cell_state),
             GetTensorData<float>(output) + step * output_step + output_offset, output_stride);
  }
  return kTfLiteOk;
}

}  // namespace

void PackedGateWeightsSizes(const LstmWeights& w, int64_t* input_size,
                            int64_t* recurrent_size) {
  const int n_gates = w.input_to_input_weights == nullptr ? 3 : 4;
  *input_size = n_gates * NumElements(w.input_to_output_weights);
  *recurrent_size = n_gates * NumElements(w.recurrent_to_output_weights);
}

void PackGateWeights(const LstmWeights& w, float* packed_input, float* packed_recurrent) {
  const int first_gate = w.input_to_input_weights == nullptr ? kForgetGate : kInputGate;
  for (int g = first_gate; g <= kOutputGate; ++g) {
    const TfLiteTensor* input_weights = InputWeights(w, g);
    const TfLiteTensor* recurrent_weights = RecurrentWeights(w, g);
    packed_input = std::copy_n(GetTensorData<float>(input_weights),
                               NumElements(input_weights), packed_input);
    packed_recurrent = std::copy_n(GetTensorData<float>(recurrent_weights),
                                   NumElements(recurrent_weights), packed_recurrent);
  }
}

TfLiteStatus EvalFloat(const TfLiteTensor* input, const LstmWeights& w,
                       const TfLiteLSTMParams* params, bool forward_sequence, bool time_major,
                       int output_offset, TfLiteTensor* scratch_buffer,
                       TfLiteTensor* activation_state, TfLiteTensor* cell_state,
                       TfLiteTensor* output) {
  int max_time = 0;
  const Sizes s = SizesOf(input, w, time_major, &max_time);
  FloatProducts products(w, s);
  return RunSequence(input, w, params, forward_sequence, time_major, output_offset, s, max_time,
                     products, scratch_buffer, activation_state, cell_state, output);
}

TfLiteStatus EvalHybrid(const TfLiteTensor* input, const LstmWeights& w,
                        const TfLiteLSTMParams* params, bool forward_sequence, bool time_major,
                        int output_offset, TfLiteTensor* scratch_buffer,
                        TfLiteTensor* scaling_factors, TfLiteTensor* prod_scaling_factors,
                        TfLiteTensor* recovered_cell_weights, TfLiteTensor* input_quantized,
                        TfLiteTensor* output_state_quantized, TfLiteTensor* cell_state_quantized,
                        TfLiteTensor* activation_state, TfLiteTensor* cell_state,
                        TfLiteTensor* output) {
  int max_time = 0;
  const Sizes s = SizesOf(input, w, time_major, &max_time);
  HybridProducts products(w, s, GetTensorData<float>(scaling_factors),
                          GetTensorData<float>(prod_scaling_factors),
                          GetTensorData<float>(recovered_cell_weights),
                          reinterpret_cast<int8_t*>(input_quantized->data.raw),
                          reinterpret_cast<int8_t*>(output_state_quantized->data.raw),
                          reinterpret_cast<int8_t*>(cell_state_quantized->data.raw));
  return RunSequence(input, w, params, forward_sequence, time_major, output_offset, s, max_time,
                     products, scratch_buffer, activation_state, cell_state, output);
}

}  // namespace lstm_eval
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
