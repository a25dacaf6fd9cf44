// One LSTM step over float activations, with float weights or 8-bit weights (the hybrid path),
// and the basic cell over float or quantized operands.
// The kernel checks and sizes the tensors; the step itself is the layer's LSTM evaluation.
#include "lstm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "cpu_custom_op.h"
#include "external_context_users.h"
#include "tensorflow/lite/kernels/internal/common.h"
#include "tensorflow/lite/kernels/internal/quantization_util.h"
#include "tensorflow/lite/kernels/internal/tensor_utils.h"
#include "tensorflow/lite/kernels/lstm_eval.h"

namespace tflite {
namespace ops {
namespace custom {
namespace lstm {

namespace {

// The positions are the order of the node's operands, so they have to match the order the model
// was built with. Positions 0 to 19 exist in both accepted layouts. Positions 20 to 23 exist only
// in the 24-input one and are read only once FullPrepare has seen that count. An optional operand
// that is left out still holds its position, so the ones after it do not shift.
constexpr int kInputTensor = 0;
constexpr int kInputToInputWeightsTensor = 1;
constexpr int kInputToForgetWeightsTensor = 2;
constexpr int kInputToCellWeightsTensor = 3;
constexpr int kInputToOutputWeightsTensor = 4;
constexpr int kRecurrentToInputWeightsTensor = 5;
constexpr int kRecurrentToForgetWeightsTensor = 6;
constexpr int kRecurrentToCellWeightsTensor = 7;
constexpr int kRecurrentToOutputWeightsTensor = 8;
constexpr int kCellToInputWeightsTensor = 9;
constexpr int kCellToForgetWeightsTensor = 10;
constexpr int kCellToOutputWeightsTensor = 11;
constexpr int kInputGateBiasTensor = 12;
constexpr int kForgetGateBiasTensor = 13;
constexpr int kCellGateBiasTensor = 14;
constexpr int kOutputGateBiasTensor = 15;
constexpr int kProjectionWeightsTensor = 16;
constexpr int kProjectionBiasTensor = 17;
constexpr int kInputActivationStateTensor = 18;
constexpr int kInputCellStateTensor = 19;
constexpr int kInputLayerNormCoefficientsTensor = 20;
constexpr int kForgetLayerNormCoefficientsTensor = 21;
constexpr int kCellLayerNormCoefficientsTensor = 22;
constexpr int kOutputLayerNormCoefficientsTensor = 23;

constexpr int kOutputTensor = 0;
// Has to equal the number of Temporary entries (last value 6, plus 1). AddScratchTensors reserves
// this many tensors for a node, and FullEval demands exactly this many before it takes the hybrid
// path.
constexpr int kTemporaryCount = 7;

// Each value is both a position in node->temporaries and an offset from scratch_tensor_index.
// kScratchBuffer has to stay first, because a float node lists one temporary only. FullPrepare
// walks the others as two runs, kInputQuantized to kCellStateQuantized and kScalingFactors to
// kRecoveredCellWeights, and matches their shapes by position, so reordering an entry means
// reordering those tables too.
enum Temporary {
  kScratchBuffer = 0,
  kInputQuantized = 1,
  kOutputStateQuantized = 2,
  kCellStateQuantized = 3,
  kScalingFactors = 4,
  kProductScalingFactors = 5,
  kRecoveredCellWeights = 6,
};

// A tensor that must be absent, reported in the equality form.
#define LSTM_ENSURE_ABSENT(context, a)                                                        \
  do {                                                                                        \
    if ((a) != nullptr) {                                                                     \
      (context)->ReportError((context), "%s:%d %s != %s (%d != %d)", __FILE__, __LINE__, #a, \
                             "nullptr", 1, 0);                                                \
      return kTfLiteError;                                                                    \
    }                                                                                         \
  } while (0)

// Rank, extents and type of a weight matrix or a vector, each reported in its own terms.
#define LSTM_ENSURE_MATRIX(context, t, rows, cols, type_)  \
  do {                                                     \
    TF_LITE_ENSURE_EQ(context, t->dims->size, 2);          \
    TF_LITE_ENSURE_EQ(context, t->dims->data[0], rows);    \
    TF_LITE_ENSURE_EQ(context, t->dims->data[1], cols);    \
    TF_LITE_ENSURE_EQ(context, t->type, type_);            \
  } while (0)
// Like the matrix form, this returns from the enclosing function at the first mismatch and
// dereferences t at once, so an optional tensor has to be tested for null before it is used here.
#define LSTM_ENSURE_VECTOR(context, t, n, type_)        \
  do {                                                  \
    TF_LITE_ENSURE_EQ(context, t->dims->size, 1);       \
    TF_LITE_ENSURE_EQ(context, t->dims->data[0], n);    \
    TF_LITE_ENSURE_EQ(context, t->type, type_);         \
  } while (0)

// A null result is how the rest of the kernel learns the variant of the cell: no input gate, no
// peepholes, no projection or no layer normalization.
const TfLiteTensor* Optional(TfLiteContext* context, TfLiteNode* node, int index) {
  return GetOptionalInputTensor(context, node, index);
}

// Checks the operands against the sizes FullPrepare took from the input and the two output-gate
// matrices, and stops at the first mismatch. With n_input 8, n_cell 32 and n_output 16, input
// weights must be 32 x 8, recurrent weights 32 x 16 and projection weights 16 x 32. The
// output-gate matrices get only a type check here, since their shapes are where the sizes came
// from.
TfLiteStatus CheckInputTensorDimensions(TfLiteContext* context, TfLiteNode* node, int64_t n_input,
                                        int64_t n_output, int64_t n_cell,
                                        bool is_layer_norm_lstm) {
  const auto* custom = static_cast<const TfLiteCustomLstmParams*>(node->builtin_data);
  // Filled by position, so the values have to follow the field order of TfLiteLSTMParams. FullEval
  // builds the same copy for the step.
  const TfLiteLSTMParams params_copy = {custom->activation, custom->cell_clip, custom->proj_clip,
                                        custom->kernel_type};
  const TfLiteLSTMParams* params = &params_copy;
  // Zero is a valid clip and stands for no clipping; a negative bound or a NaN fails the
  // comparison and rejects the node.
  TF_LITE_ENSURE(context, params->cell_clip >= 0);
  TF_LITE_ENSURE(context, params->proj_clip >= 0);

  // The forget gate has weights in every variant, CIFG included, so this matrix can serve as the
  // reference: the other weight matrices and the peephole vectors must have its type.
  const TfLiteTensor* input_to_forget_weights = GetInput(context, node, kInputToForgetWeightsTensor);
  TF_LITE_ENSURE(context, input_to_forget_weights != nullptr);
  TF_LITE_ENSURE_EQ(context, input_to_forget_weights->dims->size, 2);
  TF_LITE_ENSURE_EQ(context, input_to_forget_weights->dims->data[0], n_cell);
  TF_LITE_ENSURE_EQ(context, input_to_forget_weights->dims->data[1], n_input);
  // The two 8-bit types lead to the hybrid path. Biases and layer-norm coefficients stay float in
  // both paths, which is why they are compared with kTfLiteFloat32 further down and not with this
  // type.
  TF_LITE_ENSURE(context, (input_to_forget_weights->type == kTfLiteFloat32) ||
                              (input_to_forget_weights->type == kTfLiteUInt8) ||
                              (input_to_forget_weights->type == kTfLiteInt8));

  const TfLiteTensor* input_to_input_weights =
      Optional(context, node, kInputToInputWeightsTensor);
  // CIFG couples the input gate to the forget gate (input = 1 - forget), so that gate has no
  // weights of its own. Its missing matrix is the only sign of the variant, and the checks on the
  // input-gate bias and layer-norm coefficients below depend on it.
  const bool use_cifg = (input_to_input_weights == nullptr);
  if (!use_cifg) {
    LSTM_ENSURE_MATRIX(context, input_to_input_weights, n_cell, n_input, input_to_forget_weights->type);
  }

  const TfLiteTensor* input_to_cell_weights = GetInput(context, node, kInputToCellWeightsTensor);
  TF_LITE_ENSURE(context, input_to_cell_weights != nullptr);
  LSTM_ENSURE_MATRIX(context, input_to_cell_weights, n_cell, n_input, input_to_forget_weights->type);

  // Eval picks float or hybrid by this tensor's type: it must agree with the others.
  const TfLiteTensor* input_to_output_weights =
      GetInput(context, node, kInputToOutputWeightsTensor);
  // FullPrepare has already tested this tensor for null and derived n_cell from it, so only the
  // type is left to check. The same holds for the recurrent output weights below.
  TF_LITE_ENSURE_EQ(context, input_to_output_weights->type, input_to_forget_weights->type);

  const TfLiteTensor* projection_weights = Optional(context, node, kProjectionWeightsTensor);
  if (projection_weights != nullptr) {
    LSTM_ENSURE_MATRIX(context, projection_weights, n_output, n_cell, input_to_forget_weights->type);
  } else {
    // Without a projection the cell's output becomes the activation unchanged, so both must have
    // the same width. With one, an n_output x n_cell matrix maps, for example, 32 cells to 16
    // outputs.
    TF_LITE_ENSURE_EQ(context, n_output, n_cell);
  }

  const TfLiteTensor* recurrent_to_input_weights =
      Optional(context, node, kRecurrentToInputWeightsTensor);
  // Looks at the shape only; whether this matrix may be present at all is settled by the
  // all-or-none test below, which ties it to the input-to-input weights.
  if (recurrent_to_input_weights != nullptr) {
    LSTM_ENSURE_MATRIX(context, recurrent_to_input_weights, n_cell, n_output, input_to_forget_weights->type);
  }

  const TfLiteTensor* recurrent_to_forget_weights =
      GetInput(context, node, kRecurrentToForgetWeightsTensor);
  TF_LITE_ENSURE(context, recurrent_to_forget_weights != nullptr);
  LSTM_ENSURE_MATRIX(context, recurrent_to_forget_weights, n_cell, n_output, input_to_forget_weights->type);

  const TfLiteTensor* recurrent_to_cell_weights =
      GetInput(context, node, kRecurrentToCellWeightsTensor);
  TF_LITE_ENSURE(context, recurrent_to_cell_weights != nullptr);
  LSTM_ENSURE_MATRIX(context, recurrent_to_cell_weights, n_cell, n_output, input_to_forget_weights->type);

  const TfLiteTensor* recurrent_to_output_weights =
      GetInput(context, node, kRecurrentToOutputWeightsTensor);
  TF_LITE_ENSURE_EQ(context, recurrent_to_output_weights->type, input_to_forget_weights->type);

  // Either both the input weights and the recurrent input weights are given (no CIFG) or neither.
  const bool cifg_weights_all_or_none =
      ((input_to_input_weights != nullptr) && (recurrent_to_input_weights != nullptr)) ||
      ((input_to_input_weights == nullptr) && (recurrent_to_input_weights == nullptr));
  TF_LITE_ENSURE(context, cifg_weights_all_or_none == true);

  const TfLiteTensor* cell_to_input_weights = Optional(context, node, kCellToInputWeightsTensor);
  // A peephole weight acts on its own cell only, so each gate has a vector of n_cell values and
  // not an n_cell x n_cell matrix. The vectors share the matrices' type and are therefore 8-bit in
  // a hybrid node.
  if (cell_to_input_weights != nullptr) {
    LSTM_ENSURE_VECTOR(context, cell_to_input_weights, n_cell, input_to_forget_weights->type);
  }
  const TfLiteTensor* cell_to_forget_weights = Optional(context, node, kCellToForgetWeightsTensor);
  if (cell_to_forget_weights != nullptr) {
    LSTM_ENSURE_VECTOR(context, cell_to_forget_weights, n_cell, input_to_forget_weights->type);
  }
  const TfLiteTensor* cell_to_output_weights = Optional(context, node, kCellToOutputWeightsTensor);
  if (cell_to_output_weights != nullptr) {
    LSTM_ENSURE_VECTOR(context, cell_to_output_weights, n_cell, input_to_forget_weights->type);
  }

  // The peephole weights are all given or none is; under CIFG there is no input peephole.
  const bool peephole_weights_all_or_none =
      ((cell_to_input_weights != nullptr || use_cifg) && (cell_to_forget_weights != nullptr) &&
       (cell_to_output_weights != nullptr)) ||
      ((cell_to_input_weights == nullptr) && (cell_to_forget_weights == nullptr) &&
       (cell_to_output_weights == nullptr));
  // A forget peephole without an output peephole, or the reverse, fails here even when the one
  // that is given has the right shape.
  TF_LITE_ENSURE(context, peephole_weights_all_or_none == true);

  const TfLiteTensor* input_gate_bias = Optional(context, node, kInputGateBiasTensor);
  // A bias for a gate that does not exist is an error and is not ignored. Without CIFG the same
  // bias becomes mandatory.
  if (use_cifg) {
    LSTM_ENSURE_ABSENT(context, input_gate_bias);
  } else {
    TF_LITE_ENSURE(context, input_gate_bias != nullptr);
    LSTM_ENSURE_VECTOR(context, input_gate_bias, n_cell, kTfLiteFloat32);
  }

  const TfLiteTensor* forget_gate_bias = GetInput(context, node, kForgetGateBiasTensor);
  TF_LITE_ENSURE(context, forget_gate_bias != nullptr);
  LSTM_ENSURE_VECTOR(context, forget_gate_bias, n_cell, kTfLiteFloat32);

  const TfLiteTensor* cell_bias = GetInput(context, node, kCellGateBiasTensor);
  TF_LITE_ENSURE(context, cell_bias != nullptr);
  LSTM_ENSURE_VECTOR(context, cell_bias, n_cell, kTfLiteFloat32);

  const TfLiteTensor* output_gate_bias = GetInput(context, node, kOutputGateBiasTensor);
  TF_LITE_ENSURE(context, output_gate_bias != nullptr);
  LSTM_ENSURE_VECTOR(context, output_gate_bias, n_cell, kTfLiteFloat32);

  const TfLiteTensor* projection_bias = Optional(context, node, kProjectionBiasTensor);
  // The bias is added after the projection, so its length is n_output and not n_cell like the gate
  // biases.
  if (projection_bias != nullptr) {
    LSTM_ENSURE_VECTOR(context, projection_bias, n_output, kTfLiteFloat32);
  }
  // A projection bias needs projection weights.
  const bool projection_tensors_consistent =
      ((projection_weights != nullptr) || (projection_bias == nullptr));
  TF_LITE_ENSURE(context, projection_tensors_consistent == true);

  // FullPrepare sets this flag from the forget coefficients alone, so this is where the set is
  // checked as a whole. A node that gives the forget vector but lacks the cell or output one is
  // rejected. The input vector follows CIFG as the input-gate bias does: absent with it, mandatory
  // without it.
  if (is_layer_norm_lstm) {
    const TfLiteTensor* input_layer_norm_coefficients =
        Optional(context, node, kInputLayerNormCoefficientsTensor);
    if (use_cifg) {
      LSTM_ENSURE_ABSENT(context, input_layer_norm_coefficients);
    } else {
      TF_LITE_ENSURE(context, input_layer_norm_coefficients != nullptr);
      LSTM_ENSURE_VECTOR(context, input_layer_norm_coefficients, n_cell, kTfLiteFloat32);
    }
    const TfLiteTensor* forget_layer_norm_coefficients =
        Optional(context, node, kForgetLayerNormCoefficientsTensor);
    TF_LITE_ENSURE(context, forget_layer_norm_coefficients != nullptr);
    LSTM_ENSURE_VECTOR(context, forget_layer_norm_coefficients, n_cell, kTfLiteFloat32);

    const TfLiteTensor* cell_layer_norm_coefficients =
        Optional(context, node, kCellLayerNormCoefficientsTensor);
    TF_LITE_ENSURE(context, cell_layer_norm_coefficients != nullptr);
    LSTM_ENSURE_VECTOR(context, cell_layer_norm_coefficients, n_cell, kTfLiteFloat32);

    const TfLiteTensor* output_layer_norm_coefficients =
        Optional(context, node, kOutputLayerNormCoefficientsTensor);
    TF_LITE_ENSURE(context, output_layer_norm_coefficients != nullptr);
    LSTM_ENSURE_VECTOR(context, output_layer_norm_coefficients, n_cell, kTfLiteFloat32);
  }
  return kTfLiteOk;
}

// Sets a temporary's type and arena allocation and gives it the shape when it has another one.
TfLiteStatus ShapeTemporary(TfLiteContext* context, TfLiteTensor* tensor, TfLiteType type,
                            const TfLiteIntArray* shape) {
  // Type and allocation are set ahead of any resize, because ResizeTensor works out the byte size
  // from the type and accepts only allocation kinds that can be resized.
  tensor->type = type;
  tensor->allocation_type = kTfLiteArenaRw;
  if (tensor->dims != nullptr && TfLiteIntArrayEqual(tensor->dims, shape)) return kTfLiteOk;
  // ResizeTensor takes over the array it is given, whereas the shape passed in may be the dims of
  // another tensor, such as the input. Handing that one over would leave two tensors owning the
  // same array.
  TfLiteIntArray* copy = TfLiteIntArrayCopy(shape);
  if (copy == nullptr) return kTfLiteError;
  return context->ResizeTensor(context, tensor, copy);
}

// One-dimensional form. The shape built here is only a template: the other overload hands a copy
// to the tensor, so this one is freed whatever the status.
TfLiteStatus ShapeTemporary(TfLiteContext* context, TfLiteTensor* tensor, TfLiteType type,
                            int extent) {
  TfLiteIntArray* shape = TfLiteIntArrayCreate(1);
  if (shape == nullptr) return kTfLiteError;
  shape->data[0] = extent;
  const TfLiteStatus status = ShapeTemporary(context, tensor, type, shape);
  TfLiteIntArrayFree(shape);
  return status;
}

// The node's weights and biases; absent ones are null, the layer-norm coefficients only for a
// layer-norm node, and the packed gate weights when prepare made them.
builtin::lstm_eval::LstmWeights GatherWeights(TfLiteContext* context, TfLiteNode* node,
                                              const OpData* op_data) {
  // The empty braces null every pointer. The layer-norm and packed fields are assigned only under
  // conditions below, and null is what marks them as not available.
  builtin::lstm_eval::LstmWeights w{};
  w.input_to_input_weights = Optional(context, node, kInputToInputWeightsTensor);
  w.input_to_forget_weights = GetInput(context, node, kInputToForgetWeightsTensor);
  w.input_to_cell_weights = GetInput(context, node, kInputToCellWeightsTensor);
  w.input_to_output_weights = GetInput(context, node, kInputToOutputWeightsTensor);
  w.recurrent_to_input_weights = Optional(context, node, kRecurrentToInputWeightsTensor);
  w.recurrent_to_forget_weights = GetInput(context, node, kRecurrentToForgetWeightsTensor);
  w.recurrent_to_cell_weights = GetInput(context, node, kRecurrentToCellWeightsTensor);
  w.recurrent_to_output_weights = GetInput(context, node, kRecurrentToOutputWeightsTensor);
  w.cell_to_input_weights = Optional(context, node, kCellToInputWeightsTensor);
  w.cell_to_forget_weights = Optional(context, node, kCellToForgetWeightsTensor);
  w.cell_to_output_weights = Optional(context, node, kCellToOutputWeightsTensor);
  // In a 20-input node these four positions lie past the end of the input list, so they must not
  // be looked up unless the flag is set.
  if (op_data->is_layer_norm_lstm) {
    w.input_layer_norm_coefficients = Optional(context, node, kInputLayerNormCoefficientsTensor);
    w.forget_layer_norm_coefficients = Optional(context, node, kForgetLayerNormCoefficientsTensor);
    w.cell_layer_norm_coefficients = Optional(context, node, kCellLayerNormCoefficientsTensor);
    w.output_layer_norm_coefficients = Optional(context, node, kOutputLayerNormCoefficientsTensor);
  }
  w.input_gate_bias = Optional(context, node, kInputGateBiasTensor);
  w.forget_gate_bias = GetInput(context, node, kForgetGateBiasTensor);
  w.cell_bias = GetInput(context, node, kCellGateBiasTensor);
  w.output_gate_bias = GetInput(context, node, kOutputGateBiasTensor);
  w.projection_weights = Optional(context, node, kProjectionWeightsTensor);
  w.projection_bias = Optional(context, node, kProjectionBiasTensor);

  // PackWeights fills both buffers or leaves both empty, so testing one is enough. The pointers go
  // into vectors owned by op_data and hold only until the next prepare clears or resizes them, so
  // the result should not be kept beyond the current call.
  if (!op_data->packed_input_weights.empty()) {
    w.packed_input_weights = op_data->packed_input_weights.data();
    w.packed_recurrent_weights = op_data->packed_recurrent_weights.data();
  }
  return w;
}

// Float gate weights that cannot change are packed so that a step makes one product per
// operand; otherwise, or without the memory, the step reads them where they are.
void PackWeights(TfLiteContext* context, TfLiteNode* node, OpData* op_data) {
  // Clearing comes first for two reasons. Every early return below then leaves the node in the
  // unpacked state, and a repeated prepare cannot go on using packs of earlier weights. It also
  // keeps the GatherWeights call below from picking up pointers into buffers that are about to be
  // resized.
  op_data->packed_input_weights.clear();
  op_data->packed_recurrent_weights.clear();
  const auto* custom = static_cast<const TfLiteCustomLstmParams*>(node->builtin_data);
  const builtin::lstm_eval::LstmWeights w = GatherWeights(context, node, op_data);
  // A pack is a copy taken at prepare time, so weights that may change between steps would leave
  // it stale. The 8-bit weights of the hybrid path are not packed either.
  if (custom->dynamicWeights || w.input_to_output_weights->type != kTfLiteFloat32) return;
  const TfLiteTensor* gate_weights[8] = {
      w.input_to_input_weights,     w.input_to_forget_weights,     w.input_to_cell_weights,
      w.input_to_output_weights,    w.recurrent_to_input_weights,  w.recurrent_to_forget_weights,
      w.recurrent_to_cell_weights,  w.recurrent_to_output_weights};
  // Absent matrices are skipped, as the input gate's are under CIFG. One matrix that is present
  // but not constant, or has no data yet, rules out packing for all eight, because the step takes
  // both packed operands together.
  for (const TfLiteTensor* t : gate_weights) {
    if (t != nullptr && (!IsConstantTensor(t) || t->data.raw == nullptr)) return;
  }
  int64_t input_size = 0;
  int64_t recurrent_size = 0;
  builtin::lstm_eval::PackedGateWeightsSizes(w, &input_size, &recurrent_size);
  // Running out of memory here is not an error of the node: the step can still read the weights
  // from their tensors. The second resize may fail after the first has succeeded, so the handler
  // clears both to keep the pair consistent.
  try {
    op_data->packed_input_weights.resize(static_cast<size_t>(input_size));
    op_data->packed_recurrent_weights.resize(static_cast<size_t>(recurrent_size));
  } catch (const std::bad_alloc&) {
    op_data->packed_input_weights.clear();
    op_data->packed_recurrent_weights.clear();
    return;
  }
  builtin::lstm_eval::PackGateWeights(w, op_data->packed_input_weights.data(),
                                      op_data->packed_recurrent_weights.data());
}

// Settles the layout first, then the sizes: n_batch and n_input from the input, n_cell and
// n_output from the output-gate weights. The other operands are checked against those before any
// tensor is resized. For an input of 2 x 8, input weights of 32 x 8 and recurrent weights of 32 x
// 16, the output becomes 2 x 16 and the scratch buffer 2 x 128, or 2 x 96 under CIFG.
TfLiteStatus FullPrepare(TfLiteContext* context, TfLiteNode* node, OpData* op_data) {
  TF_LITE_ENSURE_EQ(context, node->outputs->size, 1);
  if (node->inputs->size == 20) {
    op_data->is_layer_norm_lstm = false;
  } else if (node->inputs->size == 24) {
    // A 24-input node whose forget coefficients are left out runs as a plain LSTM, and whatever
    // stands in the other three layer-norm positions is then not read.
    op_data->is_layer_norm_lstm =
        Optional(context, node, kForgetLayerNormCoefficientsTensor) != nullptr;
  } else {
    context->ReportError(context, "The LSTM Full kernel expects 20 or 24 inputs. Got %d inputs",
                         node->inputs->size);
    return kTfLiteError;
  }
  op_data->activation_state_tensor_index = node->inputs->data[kInputActivationStateTensor];
  op_data->cell_state_tensor_index = node->inputs->data[kInputCellStateTensor];

  const TfLiteTensor* input = GetInput(context, node, kInputTensor);
  TF_LITE_ENSURE(context, input != nullptr);
  TF_LITE_ENSURE_EQ(context, input->type, kTfLiteFloat32);
  TF_LITE_ENSURE(context, input->dims->size > 1);
  // One time step: a sequence would write more rows than the output and the states hold.
  TF_LITE_ENSURE_EQ(context, input->dims->size, 2);
  // The sizes are held in 64 bits so that products such as n_batch * n_output, compared with the
  // state sizes below, are not formed in int.
  const int64_t n_batch = input->dims->data[0];
  const int64_t n_input = input->dims->data[1];

  const TfLiteTensor* input_to_output_weights =
      GetInput(context, node, kInputToOutputWeightsTensor);
  TF_LITE_ENSURE(context, input_to_output_weights != nullptr);
  TF_LITE_ENSURE_EQ(context, input_to_output_weights->dims->size, 2);
  TF_LITE_ENSURE_EQ(context, input_to_output_weights->dims->data[1], n_input);
  // Rows are cells and columns are inputs, so the cell count comes from the first extent; the
  // recurrent matrix gives the output width as its second.
  const int64_t n_cell = input_to_output_weights->dims->data[0];

  const TfLiteTensor* recurrent_to_output_weights =
      GetInput(context, node, kRecurrentToOutputWeightsTensor);
  TF_LITE_ENSURE(context, recurrent_to_output_weights != nullptr);
  TF_LITE_ENSURE_EQ(context, recurrent_to_output_weights->dims->size, 2);
  TF_LITE_ENSURE_EQ(context, recurrent_to_output_weights->dims->data[0], n_cell);
  const int64_t n_output = recurrent_to_output_weights->dims->data[1];

  TF_LITE_ENSURE_OK(context, CheckInputTensorDimensions(context, node, n_input, n_output, n_cell,
                                                        op_data->is_layer_norm_lstm));

  const TfLiteTensor* activation_state = GetInput(context, node, kInputActivationStateTensor);
  const TfLiteTensor* cell_state = GetInput(context, node, kInputCellStateTensor);
  TF_LITE_ENSURE(context, activation_state != nullptr && cell_state != nullptr);
  // Only the number of elements is compared, not the shape: for 2 batches of 16 outputs, a state
  // of [2, 16] passes and so does one of [32].
  TF_LITE_ENSURE_EQ(context, NumElements(activation_state), n_batch * n_output);
  TF_LITE_ENSURE_EQ(context, NumElements(cell_state), n_batch * n_cell);

  TfLiteTensor* output = GetOutput(context, node, kOutputTensor);
  TF_LITE_ENSURE(context, output != nullptr);
  // Not freed here, since ResizeTensor takes the array over. The same goes for scratch_shape
  // below.
  TfLiteIntArray* output_size = TfLiteIntArrayCreate(2);
  TF_LITE_ENSURE(context, output_size != nullptr);
  output_size->data[0] = static_cast<int>(n_batch);
  output_size->data[1] = static_cast<int>(n_output);
  TF_LITE_ENSURE_OK(context, context->ResizeTensor(context, output, output_size));

  const bool is_hybrid = input->type == kTfLiteFloat32 &&
                         (input_to_output_weights->type == kTfLiteUInt8 ||
                          input_to_output_weights->type == kTfLiteInt8);
  // The new list is allocated before the old one is freed, so a failed allocation leaves the node
  // with the list it had. A float step needs the scratch buffer alone, hence the length of 1.
  TfLiteIntArray* temporaries = TfLiteIntArrayCreate(is_hybrid ? kTemporaryCount : 1);
  TF_LITE_ENSURE(context, temporaries != nullptr);
  TfLiteIntArrayFree(node->temporaries);
  node->temporaries = temporaries;
  for (int i = 0; i < temporaries->size; ++i) {
    // AddScratchTensors reserved one run of consecutive tensors. If it starts at 40, a hybrid node
    // lists 40 to 46 and a float node only 40. GetTemporary looks tensors up through this list, so
    // it has to be filled before the calls below.
    temporaries->data[i] = op_data->scratch_tensor_index + i;
  }

  const bool use_cifg = Optional(context, node, kInputToInputWeightsTensor) == nullptr;
  TfLiteTensor* scratch_buffer = GetTemporary(context, node, kScratchBuffer);
  TF_LITE_ENSURE(context, scratch_buffer != nullptr);
  TfLiteIntArray* scratch_shape = TfLiteIntArrayCreate(2);
  TF_LITE_ENSURE(context, scratch_shape != nullptr);
  scratch_shape->data[0] = static_cast<int>(n_batch);
  // One slice of n_cell values per batch row for each of the input gate, forget gate, cell update
  // and output gate. CIFG has no separate input gate and needs three, so 32 cells take 96 columns
  // instead of 128.
  scratch_shape->data[1] = static_cast<int>(n_cell * (use_cifg ? 3 : 4));
  scratch_buffer->type = input->type;
  scratch_buffer->allocation_type = kTfLiteArenaRw;
  TF_LITE_ENSURE_OK(context, context->ResizeTensor(context, scratch_buffer, scratch_shape));

  if (is_hybrid) {
    const TfLiteType weight_type = input_to_output_weights->type;
    TfLiteTensor* t = nullptr;
    // Listed in the order kInputQuantized, kOutputStateQuantized, kCellStateQuantized. Each
    // temporary is an 8-bit counterpart of one of these float tensors, with its shape and the
    // weights' type.
    const TfLiteTensor* shapes[3] = {input, activation_state, cell_state};
    for (int i = kInputQuantized; i <= kCellStateQuantized; ++i) {
      t = GetTemporary(context, node, i);
      TF_LITE_ENSURE(context, t != nullptr);
      TF_LITE_ENSURE_OK(context,
                        ShapeTemporary(context, t, weight_type, shapes[i - kInputQuantized]->dims));
    }
    // Listed in the order kScalingFactors, kProductScalingFactors, kRecoveredCellWeights. The two
    // sets of factors have one value per batch row, while the recovered weights have one per cell,
    // like a peephole vector.
    const int extents[3] = {static_cast<int>(n_batch), static_cast<int>(n_batch),
                            static_cast<int>(n_cell)};
    for (int i = kScalingFactors; i <= kRecoveredCellWeights; ++i) {
      t = GetTemporary(context, node, i);
      TF_LITE_ENSURE(context, t != nullptr);
      TF_LITE_ENSURE_OK(context,
                        ShapeTemporary(context, t, kTfLiteFloat32, extents[i - kScalingFactors]));
    }
  }
  // Comes last because it relies on the shapes checked above and on is_layer_norm_lstm being set.
  // It reports no status: a node that cannot be packed is still ready to run.
  PackWeights(context, node, op_data);
  return kTfLiteOk;
}

// Collects the operands again for every step and passes them to the float or the hybrid
// evaluation. op_data is const here: what carries over from one step to the next lives in the two
// state tensors, which are handed over as writable.
TfLiteStatus FullEval(TfLiteContext* context, TfLiteNode* node, const OpData* op_data) {
  const auto* custom = static_cast<const TfLiteCustomLstmParams*>(node->builtin_data);
  const TfLiteLSTMParams params = {custom->activation, custom->cell_clip, custom->proj_clip,
                                   custom->kernel_type};
  const bool forward_sequence = custom->forwardSequence;

  const TfLiteTensor* input = GetInput(context, node, kInputTensor);
  const builtin::lstm_eval::LstmWeights w = GatherWeights(context, node, op_data);

  TfLiteTensor* scratch_buffer = GetTemporary(context, node, kScratchBuffer);
  // GetVariableInput gives null for a tensor that is not marked as variable, so the test below
  // also stops a node whose states are ordinary inputs.
  TfLiteTensor* activation_state = GetVariableInput(context, node, kInputActivationStateTensor);
  TfLiteTensor* cell_state = GetVariableInput(context, node, kInputCellStateTensor);
  TfLiteTensor* output = GetOutput(context, node, kOutputTensor);
  TF_LITE_ENSURE(context, input != nullptr && scratch_buffer != nullptr &&
                              activation_state != nullptr && cell_state != nullptr &&
                              output != nullptr);

  // This one tensor can decide for all, because prepare has required the other weights to have the
  // same type.
  switch (w.input_to_output_weights->type) {
    case kTfLiteFloat32:
      return builtin::lstm_eval::EvalFloat(input, w, &params, forward_sequence,
                                           /*time_major=*/true, /*output_offset=*/0,
                                           scratch_buffer, activation_state, cell_state, output);
    case kTfLiteUInt8:
    case kTfLiteInt8: {
      // A node prepared for float weights lists a single temporary, and the lookups below would
      // then run past the end of the list.
      TF_LITE_ENSURE_EQ(context, node->temporaries->size, kTemporaryCount);
      return builtin::lstm_eval::EvalHybrid(
          input, w, &params, forward_sequence, /*time_major=*/true, /*output_offset=*/0,
          scratch_buffer, GetTemporary(context, node, kScalingFactors),
          GetTemporary(context, node, kProductScalingFactors),
          GetTemporary(context, node, kRecoveredCellWeights),
          GetTemporary(context, node, kInputQuantized),
          GetTemporary(context, node, kOutputStateQuantized),
          GetTemporary(context, node, kCellStateQuantized), activation_state, cell_state, output);
    }
    default:
      // Prepare lets only the three types above through, so this is reached only when the weights'
      // type has changed since then.
      context->ReportError(context, "Type %d is not currently supported.",
                           w.input_to_output_weights->type);
      return kTfLiteError;
  }
}


// The basic cell: inputs, previous activation, weights [4 x depth, input + depth], biases and
// the previous state; outputs activation, state and the two temporaries.
namespace basic {

// The basic cell has fixed counts and no optional operands. Its two work buffers are declared as
// outputs of the node, so it uses none of the temporaries that the full kernel reserves.
constexpr int kInputData = 0;
constexpr int kInputPrevActivation = 1;
constexpr int kInputWeights = 2;
constexpr int kInputBiases = 3;
constexpr int kInputPrevState = 4;
constexpr int kInputNum = 5;
constexpr int kOutputActivation = 0;
constexpr int kOutputState = 1;
constexpr int kOutputConcatTemp = 2;
constexpr int kOutputActivationTemp = 3;
constexpr int kOutputNum = 4;

// The shape is not freed here because ResizeTensor takes it over.
TfLiteStatus ResizeTo(TfLiteContext* context, TfLiteTensor* tensor, int d0, int d1) {
  TfLiteIntArray* shape = TfLiteIntArrayCreate(2);
  TF_LITE_ENSURE(context, shape != nullptr);
  shape->data[0] = d0;
  shape->data[1] = d1;
  return context->ResizeTensor(context, tensor, shape);
}

// Takes the batch count and input depth from the input and the cell depth from the previous
// activation, then holds all other shapes to them. For 1 batch, input depth 3 and activation depth
// 4, the weights must be 16 x 7, the biases 16 long and the state 1 x 4; the concatenation becomes
// 1 x 7 and the activation buffer 1 x 16. Types are not looked at here, since basic::Eval chooses
// the arithmetic by them.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE(context, node->inputs->size == kInputNum);
  TF_LITE_ENSURE(context, node->outputs->size == kOutputNum);
  const TfLiteTensor* input = GetInput(context, node, kInputData);
  const TfLiteTensor* prev_activation = GetInput(context, node, kInputPrevActivation);
  const TfLiteTensor* weights = GetInput(context, node, kInputWeights);
  const TfLiteTensor* bias = GetInput(context, node, kInputBiases);
  const TfLiteTensor* prev_state = GetInput(context, node, kInputPrevState);
  TF_LITE_ENSURE(context, input != nullptr && prev_activation != nullptr && weights != nullptr &&
                              bias != nullptr && prev_state != nullptr);
  TF_LITE_ENSURE_EQ(context, input->dims->size, 2);
  const int num_batches = input->dims->data[0];
  const int input_depth = input->dims->data[1];
  TF_LITE_ENSURE_EQ(context, prev_activation->dims->size, 2);
  TF_LITE_ENSURE_EQ(context, prev_activation->dims->data[0], num_batches);
  const int activation_depth = prev_activation->dims->data[1];
  // Added in 64 bits so that the limit below tests the true sum. The second limit keeps 4 *
  // activation_depth, used in int from here on, within range.
  const int64_t total_depth = static_cast<int64_t>(input_depth) + activation_depth;
  TF_LITE_ENSURE(context, total_depth <= INT32_MAX && activation_depth <= INT32_MAX / 4);
  TF_LITE_ENSURE_EQ(context, weights->dims->size, 2);
  TF_LITE_ENSURE_EQ(context, weights->dims->data[0], 4 * activation_depth);
  TF_LITE_ENSURE_EQ(context, weights->dims->data[1], total_depth);
  TF_LITE_ENSURE_EQ(context, bias->dims->size, 1);
  TF_LITE_ENSURE_EQ(context, bias->dims->data[0], 4 * activation_depth);
  TF_LITE_ENSURE_EQ(context, prev_state->dims->size, 2);
  TF_LITE_ENSURE_EQ(context, prev_state->dims->data[0], num_batches);
  TF_LITE_ENSURE_EQ(context, prev_state->dims->data[1], activation_depth);

  TfLiteTensor* activation_out = GetOutput(context, node, kOutputActivation);
  TfLiteTensor* state_out = GetOutput(context, node, kOutputState);
  TfLiteTensor* concat_temp = GetOutput(context, node, kOutputConcatTemp);
  TfLiteTensor* activation_temp = GetOutput(context, node, kOutputActivationTemp);
  TF_LITE_ENSURE(context, activation_out != nullptr && state_out != nullptr &&
                              concat_temp != nullptr && activation_temp != nullptr);
  // The tensor takes over the array it is resized with, so it gets a copy and the state input
  // keeps its own dims. Equal shapes are also what the copy back at the end of basic::Eval relies
  // on.
  TF_LITE_ENSURE_OK(context, context->ResizeTensor(context, activation_out,
                                                   TfLiteIntArrayCopy(prev_activation->dims)));
  TF_LITE_ENSURE_OK(context, context->ResizeTensor(context, state_out,
                                                   TfLiteIntArrayCopy(prev_state->dims)));
  TF_LITE_ENSURE_OK(context, ResizeTo(context, concat_temp, num_batches,
                                      static_cast<int>(total_depth)));
  TF_LITE_ENSURE_OK(context,
                    ResizeTo(context, activation_temp, num_batches, 4 * activation_depth));
  // The state inputs are written back after each step.
  const_cast<TfLiteTensor*>(prev_activation)->allocation_type = kTfLiteArenaRwPersistent;
  const_cast<TfLiteTensor*>(prev_state)->allocation_type = kTfLiteArenaRwPersistent;
  return kTfLiteOk;
}

// One float cell step: [input, activation] x weights + bias, then the gates in the order input,
// new input, forget, output.
void FloatCell(const float* input, const float* prev_activation, const float* weights,
               const float* bias, const float* prev_state, int batches, int input_depth,
               int depth, float* concat, float* activ, float* activation_out, float* state_out) {
  const int total = input_depth + depth;
  for (int b = 0; b < batches; ++b) {
    // Each row is the input followed by the previous activation, the order in which the weight
    // columns are laid out. With depths 3 and 4, columns 0 to 2 belong to the input and 3 to 6 to
    // the activation.
    std::copy_n(input + static_cast<int64_t>(b) * input_depth, input_depth,
                concat + static_cast<int64_t>(b) * total);
    std::copy_n(prev_activation + static_cast<int64_t>(b) * depth, depth,
                concat + static_cast<int64_t>(b) * total + input_depth);
    // The product below adds to what activ already holds, so each row has to start as the bias.
    // Otherwise the values left from an earlier step would be summed in.
    tensor_utils::VectorBatchVectorAssign(bias, 4 * depth, 1,
                                          activ + static_cast<int64_t>(b) * 4 * depth);
  }
  tensor_utils::MatrixBatchVectorMultiplyAccumulate(weights, 4 * depth, total, concat, batches,
                                                    activ, 1);
  for (int b = 0; b < batches; ++b) {
    // The row holds four blocks of depth values. With depth 4, a[0..3] is the input gate, a[4..7]
    // the new input, a[8..11] the forget gate and a[12..15] the output gate, all still before
    // their sigmoid or tanh.
    const float* a = activ + static_cast<int64_t>(b) * 4 * depth;
    for (int d = 0; d < depth; ++d) {
      const int64_t at = static_cast<int64_t>(b) * depth + d;
      const float input_gate = 1.0f / (1.0f + std::exp(-a[d]));
      const float new_input = std::tanh(a[depth + d]);
      const float forget_gate = 1.0f / (1.0f + std::exp(-a[2 * depth + d]));
      const float output_gate = 1.0f / (1.0f + std::exp(-a[3 * depth + d]));
      // The activation is taken from the new state, not the previous one. With input gate 0.5, new
      // input 0.8, forget gate 0.5 and previous state 1.0, the state is 0.4 + 0.5 = 0.9, and an
      // output gate of 1 gives tanh(0.9), about 0.716.
      const float state = input_gate * new_input + forget_gate * prev_state[at];
      state_out[at] = state;
      activation_out[at] = output_gate * std::tanh(state);
    }
  }
}

// The quantized cell: uint8 operands with zero point 128, an int32 accumulator rescaled to int16
// with 3 integer bits, the gate functions in 16-bit fixed point and a state with StateIntegerBits
// integer bits. The activation leaves as uint8 with zero point 128 and scale 1/128.
template <int StateIntegerBits>
void QuantizedCell(const uint8_t* input, const uint8_t* prev_activation, const uint8_t* weights,
                   int32_t weights_zero_point, const int32_t* bias, int32_t accum_multiplier,
                   int accum_shift, const int16_t* prev_state, int batches, int input_depth,
                   int depth, uint8_t* concat, int16_t* activ, uint8_t* activation_out,
                   int16_t* state_out) {
  using F0 = gemmlowp::FixedPoint<int16_t, 0>;
  using F3 = gemmlowp::FixedPoint<int16_t, 3>;
  using FS = gemmlowp::FixedPoint<int16_t, StateIntegerBits>;
  const int total = input_depth + depth;
  const int rows = 4 * depth;
  // Joins the 8-bit codes without conversion. That is possible because input and activation share
  // the zero point 128, which the accumulation below subtracts from both parts alike.
  for (int b = 0; b < batches; ++b) {
    std::copy_n(input + static_cast<int64_t>(b) * input_depth, input_depth,
                concat + static_cast<int64_t>(b) * total);
    std::copy_n(prev_activation + static_cast<int64_t>(b) * depth, depth,
                concat + static_cast<int64_t>(b) * total + input_depth);
  }
  for (int b = 0; b < batches; ++b) {
    const uint8_t* x = concat + static_cast<int64_t>(b) * total;
    for (int r = 0; r < rows; ++r) {
      const uint8_t* w = weights + static_cast<int64_t>(r) * total;
      // Two's complement wrap-around instead of an overflow.
      uint32_t accum = static_cast<uint32_t>(bias[r]);
      for (int d = 0; d < total; ++d) {
        // Centring maps codes 0 to 255 onto -128 to 127. With a weight zero point between 0 and
        // 255 the other factor lies within -255 to 255, so a single product is at most 32640 in
        // size and fits int32. Only the running sum can leave that range, which is why it is kept
        // unsigned.
        const int32_t input_val = static_cast<int32_t>(x[d]) - 128;
        const int32_t weights_val = static_cast<int32_t>(w[d]) - weights_zero_point;
        accum += static_cast<uint32_t>(input_val * weights_val);
      }
      // The sum is in units of the bias scale, and the multiplier brings it to the 12 fractional
      // bits of F3. With a bias scale of 1/8192 the factor is 4096/8192 = 0.5, so a sum of 8192
      // (real 1.0) becomes 4096, which is 1.0 in F3.
      int32_t scaled = MultiplyByQuantizedMultiplier(static_cast<int32_t>(accum),
                                                     accum_multiplier, accum_shift);
      // F3 reaches from -8 to just below 8. Without the clamp, the cast to int16 could turn a
      // large positive sum into a negative one and flip the gate from open to closed.
      scaled = std::max<int32_t>(-32768, std::min<int32_t>(32767, scaled));
      activ[static_cast<int64_t>(b) * rows + r] = static_cast<int16_t>(scaled);
    }
  }
  for (int b = 0; b < batches; ++b) {
    const int16_t* a = activ + static_cast<int64_t>(b) * rows;
    for (int c = 0; c < depth; ++c) {
      const int64_t at = static_cast<int64_t>(b) * depth + c;
      // The four blocks have the same order as in FloatCell. Sigmoid and tanh results lie between
      // -1 and 1, so they need no integer bits and use the whole int16 range as fraction.
      const F0 input_gate = gemmlowp::logistic(F3::FromRaw(a[c]));
      const F0 new_input = gemmlowp::tanh(F3::FromRaw(a[depth + c]));
      const F0 forget_gate = gemmlowp::logistic(F3::FromRaw(a[2 * depth + c]));
      const F0 output_gate = gemmlowp::logistic(F3::FromRaw(a[3 * depth + c]));
      // Multiplying fixed-point values adds their integer bits, 0 + StateIntegerBits, so the
      // product is already in the state's format and needs no rescale.
      const FS kept = forget_gate * FS::FromRaw(prev_state[at]);
      // The gated input has no integer bits and must be brought to the state's format before the
      // sum. With 4 integer bits, raw 16384 (0.5) becomes 1024, since 1.0 is 2048 there. The
      // saturating add holds a state at the end of its range, where a plain sum would wrap to the
      // opposite sign.
      const FS new_state =
          gemmlowp::SaturatingAdd(gemmlowp::Rescale<StateIntegerBits>(input_gate * new_input), kept);
      // The output's tanh takes the state clamped to 3 integer bits.
      const F0 output = output_gate * gemmlowp::tanh(gemmlowp::Rescale<3>(new_state));
      state_out[at] = new_state.raw();
      // Dividing the raw value by 256 takes it from steps of 1/32768 to steps of 1/128. Raw 16384
      // (0.5) gives 64 and leaves as code 192. Raw 32767 rounds to 128, one more than fits, so the
      // clamp makes it 127 and the code 255.
      const int16_t rescaled = gemmlowp::RoundingDivideByPOT(output.raw(), 8);
      activation_out[at] =
          static_cast<uint8_t>(128 + std::max<int16_t>(-128, std::min<int16_t>(127, rescaled)));
    }
  }
}

// log2 of a power of two within a small tolerance; false for anything else (zero, negative,
// infinite or NaN included).
bool CheckedLog2(float x, int* log2_result) {
  // Written as a negated comparison so that NaN fails as well. Returning here also keeps an
  // infinite value away from the cast to int below; the result is then left unset.
  if (!(x > 0.0f) || !std::isfinite(x)) return false;
  // For 1/2048 the logarithm is -11 and the test passes. For 0.0005 it is about -10.966, which
  // rounds to -11 but misses it by 0.034, far over the tolerance, so the scale is refused.
  const float x_log2 = std::log(x) * (1.0f / std::log(2.0f));
  const float rounded = std::round(x_log2);
  *log2_result = static_cast<int>(rounded);
  return std::fabs(x_log2 - rounded) < 1e-3f;
}

// Compares position by position, so both arrays must list the tensors in the same order and hold
// at least count entries.
bool HasTypes(const TfLiteTensor* const* tensors, const TfLiteType* types, int count) {
  for (int i = 0; i < count; ++i) {
    if (tensors[i]->type != types[i]) return false;
  }
  return true;
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  TfLiteTensor* input = GetVariableInput(context, node, kInputData);
  TfLiteTensor* prev_activation = GetVariableInput(context, node, kInputPrevActivation);
  TfLiteTensor* weights = GetVariableInput(context, node, kInputWeights);
  TfLiteTensor* bias = GetVariableInput(context, node, kInputBiases);
  TfLiteTensor* prev_state = GetVariableInput(context, node, kInputPrevState);
  TfLiteTensor* activation_out = GetOutput(context, node, kOutputActivation);
  TfLiteTensor* state_out = GetOutput(context, node, kOutputState);
  TfLiteTensor* concat_temp = GetOutput(context, node, kOutputConcatTemp);
  TfLiteTensor* activation_temp = GetOutput(context, node, kOutputActivationTemp);
  const TfLiteTensor* all[9] = {input, prev_activation, weights, bias, prev_state,
                                activation_out, state_out, concat_temp, activation_temp};
  for (const TfLiteTensor* t : all) TF_LITE_ENSURE(context, t != nullptr);
  // These three sizes are enough to run either cell, as basic::Prepare has tied the extents of the
  // other operands to them.
  const int batches = input->dims->data[0];
  const int input_depth = input->dims->data[1];
  const int depth = prev_activation->dims->data[1];

  constexpr TfLiteType kFloat[9] = {kTfLiteFloat32, kTfLiteFloat32, kTfLiteFloat32,
                                    kTfLiteFloat32, kTfLiteFloat32, kTfLiteFloat32,
                                    kTfLiteFloat32, kTfLiteFloat32, kTfLiteFloat32};
  // In the order of the array above: weights, activations and the concatenation are 8-bit codes,
  // the biases int32 and the states int16. The last entry is int16 because that buffer holds the
  // accumulators after rescaling. One tensor of another type fails both lists, so mixed nodes end
  // in the error below.
  constexpr TfLiteType kQuantized[9] = {kTfLiteUInt8, kTfLiteUInt8, kTfLiteUInt8,
                                        kTfLiteInt32, kTfLiteInt16, kTfLiteUInt8,
                                        kTfLiteInt16, kTfLiteUInt8, kTfLiteInt16};
  if (HasTypes(all, kFloat, 9)) {
    FloatCell(GetTensorData<float>(input), GetTensorData<float>(prev_activation),
              GetTensorData<float>(weights), GetTensorData<float>(bias),
              GetTensorData<float>(prev_state), batches, input_depth, depth,
              GetTensorData<float>(concat_temp), GetTensorData<float>(activation_temp),
              GetTensorData<float>(activation_out), GetTensorData<float>(state_out));
  } else if (HasTypes(all, kQuantized, 9)) {
    int state_scale_log2_rounded = 0;
    if (!CheckedLog2(state_out->params.scale, &state_scale_log2_rounded)) {
      context->ReportError(context,
                           "The internal state of a LSTM cell must have a power-of-two scale.");
      return kTfLiteError;
    }
    // An int16 has 15 bits besides the sign, and a scale of 2^-11 uses 11 of them as fraction,
    // leaving 15 - 11 = 4 integer bits and a range of -16 to just below 16. That is the one format
    // accepted, and it matches the template argument of the call below.
    const int state_integer_bits = 15 + state_scale_log2_rounded;
    if (state_integer_bits != 4) {
      context->ReportError(context,
                           "The only case of quantized LstmCell currently supported is with "
                           "StateIntegerBits==4");
      return kTfLiteError;
    }
    // The weights' codes are bytes: a zero point outside them is no quantization of uint8.
    const int32_t weights_zero_point = weights->params.zero_point;
    TF_LITE_ENSURE(context, weights_zero_point >= 0 && weights_zero_point <= 255);
    int32_t accum_multiplier = 0;
    int accum_shift = 0;
    // 4096 is 2^12, the value of 1.0 with 3 integer bits in an int16. Times the bias scale it is
    // the factor from accumulator units to gate input, which QuantizeMultiplier splits into an
    // integer multiplier and a shift.
    TF_LITE_ENSURE(context, QuantizeMultiplier(4096.0 * bias->params.scale, &accum_multiplier,
                                               &accum_shift) == kTfLiteOk);
    QuantizedCell<4>(GetTensorData<uint8_t>(input), GetTensorData<uint8_t>(prev_activation),
                     GetTensorData<uint8_t>(weights), weights_zero_point,
                     GetTensorData<int32_t>(bias), accum_multiplier, accum_shift,
                     GetTensorData<int16_t>(prev_state), batches, input_depth, depth,
                     GetTensorData<uint8_t>(concat_temp), GetTensorData<int16_t>(activation_temp),
                     GetTensorData<uint8_t>(activation_out), GetTensorData<int16_t>(state_out));
  } else {
    context->ReportError(context, "Unsupported combination of data types for LstmCell");
    return kTfLiteError;
  }
  // Carries the result into the next step. This has to follow the cell, which still reads the
  // previous values while it writes to the separate outputs. The byte counts agree because prepare
  // gave both pairs the same dims and the type lists give them the same type. The error returns
  // above skip the copies, so a refused step leaves the state as it was.
  std::memcpy(prev_activation->data.raw, activation_out->data.raw, activation_out->bytes);
  std::memcpy(prev_state->data.raw, state_out->data.raw, state_out->bytes);
  return kTfLiteOk;
}

}  // namespace basic

// Stores the index of the first of kTemporaryCount consecutive tensors, to which FullPrepare adds
// the Temporary offsets. It is called from the init functions and not from prepare, which may run
// repeatedly and would add another set each time.
void AddScratchTensors(TfLiteContext* context, OpData* op_data) {
  context->AddTensors(context, kTemporaryCount, &op_data->scratch_tensor_index);
}

// A failed allocation is passed on as null, which Prepare and Eval turn into an error. The scratch
// tensors are requested here because the number of inputs and the weights' type, which decide how
// many are used, are looked at only in prepare.
void* Init(TfLiteContext* context, const char*, size_t) {
  auto* op_data = InitOpDataWithContexts<OpData>(context, ExternalContexts::kCpuBackend);
  if (op_data != nullptr) AddScratchTensors(context, op_data);
  return op_data;
}

// The counterpart of Init: it has to name the same data type and the same external context that
// Init registered.
void Free(TfLiteContext* context, void* buffer) {
  FreeOpDataWithContexts<OpData>(context, buffer, ExternalContexts::kCpuBackend);
}

// The choice of kernel comes from op_data, which the init function created, and not from the
// kernel_type in builtin_data. builtin_data must be present for both kernels, although only the
// full one reads it here.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* op_data = static_cast<OpData*>(node->user_data);
  if (op_data == nullptr || node->builtin_data == nullptr) return kTfLiteError;
  switch (op_data->kernel_type) {
    case kTfLiteLSTMFullKernel:
      return FullPrepare(context, node, op_data);
    case kTfLiteLSTMBasicKernel:
      return basic::Prepare(context, node);
    default:
      return kTfLiteError;
  }
}

// Must choose by the same field as Prepare, since the two kernels lay out operands and temporaries
// differently. An unknown kernel type fails here as it does there.
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* op_data = static_cast<const OpData*>(node->user_data);
  if (op_data == nullptr || node->builtin_data == nullptr) return kTfLiteError;
  switch (op_data->kernel_type) {
    case kTfLiteLSTMFullKernel:
      return FullEval(context, node, op_data);
    case kTfLiteLSTMBasicKernel:
      return basic::Eval(context, node);
    default:
      return kTfLiteError;
  }
}

}  // namespace

// Does the same as Init without registering the CPU backend context. The non-throwing new reports
// a lack of memory as null, which Prepare answers with an error, so no exception leaves through
// the callback.
void* InitWithoutBackend(TfLiteContext* context, const char*, size_t) {
  auto* op_data = new (std::nothrow) OpData();
  if (op_data != nullptr) AddScratchTensors(context, op_data);
  return op_data;
}

// Selects the basic cell for Prepare and Eval. The index of -1 marks that no scratch tensors were
// added; the basic path does not read it, because its buffers are outputs of the node.
void* InitBasic(TfLiteContext*, const char*, size_t) {
  auto* op_data = new (std::nothrow) OpData();
  if (op_data == nullptr) return nullptr;
  op_data->kernel_type = kTfLiteLSTMBasicKernel;
  op_data->scratch_tensor_index = -1;
  return op_data;
}

}  // namespace lstm

// The registration is static, so the returned pointer stays valid after the call and repeated
// calls give the same object.
TfLiteRegistration* Register_LSTM() {
  static TfLiteRegistration r = MakeRegistration(lstm::Init, lstm::Free, lstm::Prepare, lstm::Eval);
  return &r;
}

}  // namespace custom
}  // namespace ops
}  // namespace tflite
