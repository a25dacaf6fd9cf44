/*
 * Drives the registered LSTM kernel through a TfLite harness and checks its tensors against
 * reference models computed in double precision. Full-kernel tests build a layer from
 * shape-derived tensors, run it for several steps and compare output and both states; basic-cell
 * tests lay out five inputs and four outputs by hand and compute the model inline. Builtin
 * parameters and tensors are set before init, and edits to the node's data come after init,
 * because that data exists from then on, and before the prepare or invoke that should notice them.
 * State lives in the kernel's input tensors between invokes, so the order of steps matters.
 * Refusal tests damage one aspect of a layer and look for the error status and the reported text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KernelCaseRunner.hpp"
#include "MathLibrary/blas/Threads.hpp"
#include "TfLiteKernelHarness.hpp"
#include "lstm.h"
#include "support/LstmOracle.hpp"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"
#include "tensorflow/lite/kernels/internal/tensor_utils.h"

namespace {

using brel_test::LstmShape;
using brel_test::LstmTensors;
using brel_test::TfLiteKernelHarness;
namespace custom = tflite::ops::custom;

// Quantizes a tensor's values symmetrically and replaces them with what the int8 codes mean.
std::vector<int8_t> toInt8(std::vector<float>& values, float* scale) {
  // The largest magnitude maps to code 127 or -127, so -128 does not occur. An all-zero tensor has
  // range 0 and takes scale 1, which avoids a division by zero below.
  float range = 0;
  for (float v : values) range = std::max(range, std::fabs(v));
  *scale = range > 0 ? range / 127.0f : 1.0f;
  std::vector<int8_t> q(values.size());
  // For values {-1.27, 0.504} the scale is 0.01, the codes are -127 and 50, and the second value
  // becomes 0.50. Writing the rounded value back lets a model that reads the same floats see
  // exactly what the kernel sees.
  for (size_t i = 0; i < values.size(); ++i) {
    q[i] = static_cast<int8_t>(std::lround(values[i] / *scale));
    values[i] = q[i] * *scale;
  }
  return q;
}

// Harness indices of the tensors that tests touch after building. An index stays -1 when an
// override took that input, so code that uses it must not override the same input.
struct Layer {
  int input = -1, outputState = -1, cellState = -1, output = -1;
  int weights[24];
};

// Kernel input k replaced by a zero tensor of the type and shape, or absent (empty shape).
struct Override {
  // Position in the kernel's input list, counted from 0 as addLayer adds them. With empty dims the
  // type is ignored.
  int k;
  TfLiteType type;
  std::vector<int> dims;
};

// Adds the 24 inputs in the kernel's order and the output; 8-bit weight types quantize t.
Layer addLayer(TfLiteKernelHarness& h, const LstmShape& s, LstmTensors& t, TfLiteType weightType,
               const std::vector<float>& x, const std::vector<float>& h0,
               const std::vector<float>& c0, const std::vector<Override>& overrides = {}) {
  Layer l{};
  // Shared by the lambdas below and advanced by one for each input, overridden or not. The calls
  // must therefore stay in the kernel's order, or overrides land on the wrong input.
  int k = 0;
  // True when kernel input k was taken by an override.
  auto overridden = [&]() {
    // The first override with a matching position wins. The counter moves on before the return,
    // since the caller then adds nothing itself.
    for (const Override& o : overrides) {
      if (o.k != k) continue;
      if (o.dims.empty()) {
        h.addAbsentInput();
      } else {
        h.addInputIndex(h.addTensor(o.type, o.dims));
      }
      ++k;
      return true;
    }
    ++k;
    return false;
  };
  // Adds a tensor that follows the weight type. An empty vector marks an optional tensor the shape
  // does not have, and it still takes up a place in the input list.
  auto weight = [&](std::vector<float>& v, std::vector<int> dims) {
    if (overridden()) return -1;
    if (v.empty()) {
      h.addAbsentInput();
      return -1;
    }
    if (weightType == kTfLiteFloat32) return h.addInput(kTfLiteFloat32, dims, v);
    float scale = 1;
    // Quantizes in place, so the caller's LstmTensors hold the rounded weights afterwards. A model
    // must be computed after addLayer, not before.
    const std::vector<int8_t> q = toInt8(v, &scale);
    int index = -1;
    if (weightType == kTfLiteInt8) {
      index = h.addInput(kTfLiteInt8, dims, q);
    } else {
      std::vector<uint8_t> bits(q.size());
      // The uint8 tensor carries the bytes of the signed codes unchanged, with zero point 0: code
      // -1 is stored as 255. The kernel has to read both types as signed for the two to agree.
      std::memcpy(bits.data(), q.data(), q.size());
      index = h.addInput(kTfLiteUInt8, dims, bits);
    }
    h.setQuantization(index, scale, 0);
    return index;
  };
  // Biases and normalization coefficients go through here and stay float whatever the weight type
  // is.
  auto vec = [&](const std::vector<float>& v, int n) {
    if (overridden()) return -1;
    if (v.empty()) {
      h.addAbsentInput();
      return -1;
    }
    return h.addInput(kTfLiteFloat32, {n}, v);
  };
  // The positions that follow are 0 input, 1-4 input weights, 5-8 recurrent weights, 9-11
  // peepholes, 12-15 biases, 16 projection, 17 projection bias, 18 output state, 19 cell state and
  // 20-23 normalization. Within a group the order is input, forget, cell, output gate. The numbers
  // in the refusal rows and in inputs->data[...] rely on this.
  if (!overridden()) l.input = h.addInput(kTfLiteFloat32, {s.batch, s.input}, x);
  for (int g : {0, 1, 2, 3}) weight(t.wx[g], {s.cell, s.input});
  for (int g : {0, 1, 2, 3}) weight(t.wh[g], {s.cell, s.output});
  // The cell gate, index 2, has no peephole, so the output gate's peephole is input 11.
  for (int g : {0, 1, 3}) weight(t.peep[g], {s.cell});
  for (int g : {0, 1, 2, 3}) vec(t.bias[g], s.cell);
  // The projection matrix uses the weight path, so it is quantized along with the gate weights,
  // while its bias stays float.
  weight(t.proj, {s.output, s.cell});
  vec(t.projBias, s.output);
  if (!overridden()) l.outputState = h.addInput(kTfLiteFloat32, {s.batch, s.output}, h0);
  if (!overridden()) l.cellState = h.addInput(kTfLiteFloat32, {s.batch, s.cell}, c0);
  for (int g : {0, 1, 2, 3}) vec(t.norm[g], s.cell);
  l.output = h.addOutput(kTfLiteFloat32, {s.batch, s.output});
  return l;
}

// The numbers of a shape are batches, inputs, cells and outputs, then the flags for CIFG,
// peepholes, projection, projection bias and normalization, then the cell clip and the projection
// clip.
struct StepCase {
  const char* label;
  LstmShape shape;
};

const std::vector<StepCase>& stepCases() {
  // Rows without projection keep the output count equal to the cell count, because prepare refuses
  // them otherwise. A new row has to do the same.
  static const std::vector<StepCase> cases = {
      {"plain", {1, 3, 4, 4, false, false, false, false, false, 0, 0}},
      {"plain, 3 batches", {3, 3, 4, 4, false, false, false, false, false, 0, 0}},
      {"CIFG", {3, 5, 4, 4, true, false, false, false, false, 0, 0}},
      {"peepholes", {1, 3, 6, 6, false, true, false, false, false, 0, 0}},
      {"CIFG with peepholes", {3, 3, 6, 6, true, true, false, false, false, 0, 0}},
      {"projection", {3, 4, 6, 3, false, false, true, false, false, 0, 0}},
      {"projection with bias", {1, 4, 6, 3, false, true, true, true, false, 0, 0}},
      {"layer normalization", {3, 4, 5, 5, false, true, false, false, true, 0, 0}},
      {"layer normalization, CIFG, projection", {3, 4, 5, 2, true, false, true, true, true, 0, 0}},
      {"both clips", {3, 4, 6, 3, false, false, true, true, false, 0.3f, 0.05f}},
  };
  return cases;
}

// Carries the shape's clips over to the kernel, so that kernel and model clip at the same limits.
// The basic-cell tests build their own parameters with the other kernel type.
TfLiteCustomLstmParams paramsOf(const LstmShape& s) {
  return {kTfLiteActTanh, s.cellClip, s.projClip, kTfLiteLSTMFullKernel, true, false};
}

// Several steps with the state fed back, each against the model.
void runSteps(const StepCase& c, TfLiteType weightType, double tolerance) {
  SCOPED_TRACE(c.label);
  const LstmShape& s = c.shape;
  LstmTensors t = brel_test::makeLstmTensors(s);
  TfLiteKernelHarness h(custom::Register_LSTM());
  // Handed over by pointer and read again at prepare, as the refusal rows that edit it after init
  // show. It has to live as long as the harness uses it.
  TfLiteCustomLstmParams params = paramsOf(s);
  h.setBuiltinData(&params);
  const std::vector<float> h0 = brel_test::lstmValues(s.batch * s.output, 0.1f, 30);
  const std::vector<float> c0 = brel_test::lstmValues(s.batch * s.cell, 0.2f, 31);
  // This call also rounds t to its int8 meaning for 8-bit weights, which is why the model in the
  // loop can use t directly.
  const Layer l = addLayer(h, s, t, weightType, brel_test::lstmValues(s.batch * s.input, 0.3f, 32),
                           h0, c0);
  h.init();
  ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
  // Float weights need one temporary, while 8-bit weights need seven. A kernel change that adds or
  // drops a temporary has to change these counts.
  EXPECT_EQ(h.node()->temporaries->size, weightType == kTfLiteFloat32 ? 1 : 7);
  // The model's own copies of output state and cell state. lstmStep updates them, and the kernel's
  // states are never reset to them, so errors can build up over the three steps and the tolerance
  // has to cover that.
  std::vector<double> hm(h0.begin(), h0.end()), cm(c0.begin(), c0.end());
  for (int step = 0; step < 3; ++step) {
    // Step 0 repeats the input that addLayer was given; steps 1 and 2 use other values, so a
    // kernel that held on to an earlier input would drift from the model.
    const std::vector<float> x = brel_test::lstmValues(s.batch * s.input, 0.3f, 32 + step);
    h.setValues(l.input, x);
    ASSERT_EQ(h.invoke(), kTfLiteOk) << brel_test::firstReport(h);
    // The last argument picks the model's 8-bit variant. The call must come before the state
    // comparisons, which expect hm and cm to be those after this step.
    const std::vector<double> expected =
        brel_test::lstmStep(s, t, x, hm, cm, weightType != kTfLiteFloat32);
    const std::string label = std::string(c.label) + " step " + std::to_string(step);
    brel_test::expectValues(brel_test::typedValues(h, l.output), expected, tolerance, label);
    brel_test::expectValues(brel_test::typedValues(h, l.outputState), hm, tolerance, label);
    brel_test::expectValues(brel_test::typedValues(h, l.cellState), cm, tolerance, label);
  }
}

TEST(LstmKernel, FloatStepsFollowTheModel) {
  for (const StepCase& c : stepCases()) runSteps(c, kTfLiteFloat32, 1e-5);
}

TEST(LstmKernel, HybridStepsFollowTheInt8Model) {
  // Each runSteps call makes fresh tensors, so rounding the weights for int8 does not carry over
  // into the uint8 run. Both runs hold the same weight bytes and are held to the same tolerance,
  // which is wider than the float one.
  for (const StepCase& c : stepCases()) {
    runSteps(c, kTfLiteInt8, 2e-4);
    runSteps(c, kTfLiteUInt8, 2e-4);
  }
}

// Float weights that cannot change are packed at prepare and make one product per operand; the
// products per gate, for weights that may change, see a change at the next invoke. Both agree
// up to the rounding of the matrix product's tiles, on every path of the product (small,
// matrix-vector, blocked, split over threads).
TEST(LstmKernel, PackedGateWeightsAgreeWithProductsPerGate) {
  const StepCase cases[] = {
      {"3 rows, small", {3, 20, 16, 16, false, false, false, false, false, 0, 0}},
      {"odd cells", {3, 4, 5, 5, false, true, false, false, true, 0, 0}},
      {"one row, wide", {1, 300, 96, 40, false, false, true, false, false, 0, 0}},
      {"8 rows, peepholes", {8, 70, 80, 80, false, true, false, false, false, 0, 0}},
      {"5 rows, CIFG, deep", {5, 200, 48, 33, true, false, true, true, false, 0, 0}},
      {"40 rows, layer normalization", {40, 64, 48, 48, false, false, false, false, true, 0, 0}},
      {"2 rows, 128 cells", {2, 640, 128, 64, false, false, true, false, false, 0.5f, 0.1f}},
      {"7 rows, CIFG, 32 cells", {7, 33, 32, 32, true, true, false, false, false, 0, 0}},
  };
  // Kept so that the thread count can be put back at the end, since the setting is shared with the
  // tests that run afterwards.
  const int allThreads = ixo::get_num_threads();
  for (int threads : {1, allThreads}) {
    ixo::set_num_threads(threads);
    for (const StepCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
      const LstmShape& s = c.shape;
      LstmTensors t = brel_test::makeLstmTensors(s);
      std::vector<float> results[2];
      // Pass 0 uses packed weights and pass 1 products per gate. Float weights are not rewritten
      // by addLayer, so both passes start from the same t.
      for (int dynamic = 0; dynamic < 2; ++dynamic) {
        TfLiteKernelHarness h(custom::Register_LSTM());
        TfLiteCustomLstmParams params = paramsOf(s);
        params.dynamicWeights = dynamic != 0;
        h.setBuiltinData(&params);
        const Layer l = addLayer(h, s, t, kTfLiteFloat32,
                                 brel_test::lstmValues(s.batch * s.input, 0.3f, 32),
                                 brel_test::lstmValues(s.batch * s.output, 0.1f, 30),
                                 brel_test::lstmValues(s.batch * s.cell, 0.2f, 31));
        h.init();
        ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
        const auto* data = static_cast<const custom::lstm::OpData*>(h.node()->user_data);
        // Confirms that the two passes really take different paths. Without it the comparison
        // below could pass with both runs doing the same thing.
        EXPECT_EQ(data->packed_input_weights.empty(), dynamic != 0);
        for (int step = 0; step < 2; ++step) {
          h.setValues(l.input, brel_test::lstmValues(s.batch * s.input, 0.3f, 40 + step));
          ASSERT_EQ(h.invoke(), kTfLiteOk) << brel_test::firstReport(h);
          // Appends output, output state and cell state after each step, in the same order for
          // both passes, so equal positions can be compared. The first case gives 3 * 48 = 144
          // values per step and 288 in all.
          for (int index : {l.output, l.outputState, l.cellState}) {
            const std::vector<float> v = h.values<float>(index);
            results[dynamic].insert(results[dynamic].end(), v.begin(), v.end());
          }
        }
        if (dynamic) {
          // A change of a gate weight is seen at the next invoke.
          TfLiteTensor* w = h.tensor(h.node()->inputs->data[8]);
          // Read as raw bytes, so a difference in any bit counts as a change.
          const std::vector<uint8_t> before = h.values<uint8_t>(l.output);
          // Shifts the recurrent weights of the output gate, input 8, in the tensor itself and
          // without a new prepare. The results of both steps are already stored, so the extra
          // invoke does not enter the comparison.
          for (int i = 0; i < static_cast<int>(w->bytes / sizeof(float)); ++i) w->data.f[i] += 1;
          ASSERT_EQ(h.invoke(), kTfLiteOk);
          EXPECT_NE(h.values<uint8_t>(l.output), before);
        }
      }
      ASSERT_EQ(results[0].size(), results[1].size());
      for (size_t i = 0; i < results[0].size(); ++i) {
        // An absolute part for values near zero plus a relative part: a value of 0.5 may differ by
        // 1.5e-6.
        EXPECT_NEAR(results[0][i], results[1][i], 1e-6 + 1e-6 * std::fabs(results[1][i]))
            << "value " << i;
      }
    }
  }
  ixo::set_num_threads(allThreads);
}

TEST(LstmKernel, CifgScratchHasThreeGatesAndAFlatStateIsAccepted) {
  LstmShape s{2, 3, 4, 4, true, false, false, false, false, 0, 0};
  LstmTensors t = brel_test::makeLstmTensors(s);
  TfLiteKernelHarness h(custom::Register_LSTM());
  TfLiteCustomLstmParams params = paramsOf(s);
  h.setBuiltinData(&params);
  // The sizes follow from the shape: 2 batches of 3 inputs make 6, and 2 batches of 4 cells or
  // outputs make 8.
  Layer l = addLayer(h, s, t, kTfLiteFloat32, std::vector<float>(6, 0.5f),
                     std::vector<float>(8, 0.f), std::vector<float>(8, 0.f));
  // The output state as one dimension of n_batch x n_output.
  TfLiteIntArrayFree(h.tensor(l.outputState)->dims);
  // Replaces the array just freed. The kernel accepts the flat form because it checks the number
  // of elements, 8 = 2 * 4, and not the rank. It has to be in place before prepare, which does
  // that check.
  h.tensor(l.outputState)->dims = TfLiteIntArrayCreate(1);
  h.tensor(l.outputState)->dims->data[0] = 8;
  h.init();
  ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
  // The scratch has one row per batch and three gates of 4 cells side by side, hence 2 by 12.
  EXPECT_EQ(h.shape(h.node()->temporaries->data[0]), (std::vector<int>{2, 12}));
  // The output keeps its two dimensions although the state it matches is flat.
  EXPECT_EQ(h.shape(l.output), (std::vector<int>{2, 4}));
  EXPECT_EQ(h.invoke(), kTfLiteOk);
}

// One way to make prepare fail. Overrides act while the layer is built, and edit, when not null,
// acts between init and prepare. As a plain function pointer, edit takes only lambdas that capture
// nothing.
struct Refusal {
  const char* label;
  LstmShape shape;
  std::vector<Override> overrides;
  // Changes the layer after init.
  void (*edit)(TfLiteKernelHarness& h, const Layer& l, TfLiteCustomLstmParams& p);
  // Text to be found among the kernel's reports. An empty string means that only the status is
  // checked.
  const char* report;
};

// Base shapes with 2 batches, 3 inputs and 4 cells, against which the dims in the rows are to be
// read: input weights are {4, 3}, so {4, 2} has the wrong width. The output count is 4 except in
// kProjection, where it is 2.
const LstmShape kPlain{2, 3, 4, 4, false, false, false, false, false, 0, 0};
const LstmShape kCifg{2, 3, 4, 4, true, false, false, false, false, 0, 0};
const LstmShape kPeephole{2, 3, 4, 4, false, true, false, false, false, 0, 0};
const LstmShape kNorm{2, 3, 4, 4, false, false, false, false, true, 0, 0};
const LstmShape kNormCifg{2, 3, 4, 4, true, false, false, false, true, 0, 0};
const LstmShape kProjection{2, 3, 4, 2, false, false, true, true, false, 0, 0};

TEST(LstmKernel, PrepareRefusals) {
  // Some rows replace a whole group so that its members agree with each other and the intended
  // mismatch is what remains. Giving all four recurrent weights width 3, for example, makes the
  // output count 3 against 4 cells, without one gate disagreeing with another.
  const std::vector<Refusal> rows = {
      {"two outputs", kPlain,
       {}, [](TfLiteKernelHarness& h, const Layer&, TfLiteCustomLstmParams&) {
         // The extra output has the right type and shape, so the count alone is at fault.
         h.addOutput(kTfLiteFloat32, {2, 4});
       },
       "node->outputs->size != 1"},
      {"cell clip -0.5", kPlain,
       {}, [](TfLiteKernelHarness&, const Layer&, TfLiteCustomLstmParams& p) { p.cell_clip = -0.5f; },
       "params->cell_clip >= 0"},
      {"cell clip NaN", kPlain,
       {}, [](TfLiteKernelHarness&, const Layer&, TfLiteCustomLstmParams& p) {
         // Any ordered comparison with NaN is false, so a check written as clip >= 0 refuses it,
         // whereas one written as clip < 0 would let it through.
         p.cell_clip = std::numeric_limits<float>::quiet_NaN();
       },
       "params->cell_clip >= 0"},
      {"projection clip -1", kPlain,
       {}, [](TfLiteKernelHarness&, const Layer&, TfLiteCustomLstmParams& p) { p.proj_clip = -1; },
       "params->proj_clip >= 0"},
      {"uint8 input", kPlain,
       {}, [](TfLiteKernelHarness& h, const Layer& l, TfLiteCustomLstmParams&) {
         // Changes the type of the finished tensor and leaves its data and dims alone. The row has
         // no override for input 0, so l.input is a valid index.
         h.tensor(l.input)->type = kTfLiteUInt8;
       },
       "input->type != kTfLiteFloat32"},
      {"rank-3 input", kPlain,
       {{0, kTfLiteFloat32, {1, 2, 3}}}, nullptr,
       "input->dims->size != 2"},
      {"rank-1 input", kPlain,
       {{0, kTfLiteFloat32, {6}}}, nullptr,
       "input->dims->size > 1"},
      {"input weights of another width", kPlain,
       {{1, kTfLiteFloat32, {4, 2}}}, nullptr,
       "input_to_input_weights->dims->data[1] != n_input"},
      {"recurrent forget weights of another width", kPlain,
       {{6, kTfLiteFloat32, {4, 3}}}, nullptr,
       "recurrent_to_forget_weights->dims->data[1] != n_output"},
      {"cell weights int8 among float", kPlain,
       {{3, kTfLiteInt8, {4, 3}}}, nullptr,
       "input_to_cell_weights->type != input_to_forget_weights->type"},
      {"int32 output weights among float", kPlain,
       {{4, kTfLiteInt32, {4, 3}}}, nullptr,
       "input_to_output_weights->type != input_to_forget_weights->type"},
      {"int8 recurrent output weights among float", kPlain,
       {{8, kTfLiteInt8, {4, 4}}}, nullptr,
       "recurrent_to_output_weights->type != input_to_forget_weights->type"},
      {"int32 forget weights", kPlain,
       {{1, kTfLiteInt32, {4, 3}}, {2, kTfLiteInt32, {4, 3}}, {3, kTfLiteInt32, {4, 3}}, {4, kTfLiteInt32, {4, 3}}}, nullptr,
       "(input_to_forget_weights->type == kTfLiteFloat32) ||"},
      {"no projection, n_output not n_cell", kPlain,
       {{5, kTfLiteFloat32, {4, 3}}, {6, kTfLiteFloat32, {4, 3}}, {7, kTfLiteFloat32, {4, 3}}, {8, kTfLiteFloat32, {4, 3}}}, nullptr,
       "n_output != n_cell"},
      {"input weights without recurrent input weights", kPlain,
       {{5, kTfLiteFloat32, {}}}, nullptr,
       "cifg_weights_all_or_none == true"},
      {"two peepholes of three", kPeephole,
       {{11, kTfLiteFloat32, {}}}, nullptr,
       "peephole_weights_all_or_none == true"},
      {"peephole of another length", kPeephole,
       {{10, kTfLiteFloat32, {3}}}, nullptr,
       "cell_to_forget_weights->dims->data[0] != n_cell"},
      {"CIFG with an input gate bias", kCifg,
       {{12, kTfLiteFloat32, {4}}}, nullptr,
       "input_gate_bias != nullptr"},
      {"no CIFG, no input gate bias", kPlain,
       {{12, kTfLiteFloat32, {}}}, nullptr,
       "input_gate_bias != nullptr was not true"},
      {"int32 cell bias", kPlain,
       {{14, kTfLiteInt32, {4}}}, nullptr,
       "cell_bias->type != kTfLiteFloat32"},
      {"projection bias without projection weights", kProjection,
       {{16, kTfLiteFloat32, {}}, {17, kTfLiteFloat32, {4}}, {5, kTfLiteFloat32, {4, 4}},
        {6, kTfLiteFloat32, {4, 4}}, {7, kTfLiteFloat32, {4, 4}}, {8, kTfLiteFloat32, {4, 4}}},
       nullptr,
       "projection_tensors_consistent == true"},
      {"projection bias of another length", kProjection,
       {{17, kTfLiteFloat32, {3}}}, nullptr,
       "projection_bias->dims->data[0] != n_output"},
      {"layer norm without cell coefficients", kNorm,
       {{22, kTfLiteFloat32, {}}}, nullptr,
       "cell_layer_norm_coefficients != nullptr"},
      {"layer norm without input coefficients", kNorm,
       {{20, kTfLiteFloat32, {}}}, nullptr,
       "input_layer_norm_coefficients != nullptr was not true"},
      {"layer norm under CIFG with input coefficients", kNormCifg,
       {{20, kTfLiteFloat32, {4}}}, nullptr,
       "input_layer_norm_coefficients != nullptr ("},
      {"output state of another size", kPlain,
       {{18, kTfLiteFloat32, {2, 3}}}, nullptr,
       "NumElements(activation_state) != n_batch * n_output"},
      {"cell state of another size", kPlain,
       {{19, kTfLiteFloat32, {4, 4}}}, nullptr,
       "NumElements(cell_state) != n_batch * n_cell"},
      {"25 inputs", kPlain,
       {}, [](TfLiteKernelHarness& h, const Layer&, TfLiteCustomLstmParams&) {
         // Comes after the 24 inputs of addLayer and makes the count 25. Being absent, it cannot
         // fail a type or shape check of its own.
         h.addAbsentInput();
       },
       "expects 20 or 24 inputs. Got 25 inputs"},
      {"unknown kernel type at prepare", kPlain,
       {}, [](TfLiteKernelHarness& h, const Layer&, TfLiteCustomLstmParams&) {
         // The node's data is created by init, which is why edits run after it.
         static_cast<custom::lstm::OpData*>(h.node()->user_data)->kernel_type = 7;
       },
       ""},
  };
  for (const Refusal& r : rows) {
    SCOPED_TRACE(r.label);
    LstmShape s = r.shape;
    LstmTensors t = brel_test::makeLstmTensors(s);
    TfLiteKernelHarness h(custom::Register_LSTM());
    TfLiteCustomLstmParams params = paramsOf(s);
    h.setBuiltinData(&params);
    const Layer l = addLayer(h, s, t, kTfLiteFloat32, std::vector<float>(s.batch * s.input, 1.f),
                             std::vector<float>(s.batch * s.output, 0.f),
                             std::vector<float>(s.batch * s.cell, 0.f), r.overrides);
    h.init();
    // Both the parameters and the node's data can be changed here, since prepare reads them
    // afterwards.
    if (r.edit) r.edit(h, l, params);
    EXPECT_EQ(h.prepare(), kTfLiteError);
    if (*r.report) {
      EXPECT_TRUE(h.reported(r.report)) << brel_test::firstReport(h);
    }
  }
}

TEST(LstmKernel, OtherWeightTypesAndKernelTypesFailAtInvoke) {
  LstmShape s = kPlain;
  LstmTensors t = brel_test::makeLstmTensors(s);
  TfLiteKernelHarness h(custom::Register_LSTM());
  TfLiteCustomLstmParams params = paramsOf(s);
  h.setBuiltinData(&params);
  const Layer l = addLayer(h, s, t, kTfLiteFloat32, std::vector<float>(6, 1.f),
                           std::vector<float>(8, 0.f), std::vector<float>(8, 0.f));
  h.init();
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  // Inputs 1 to 8 are the gate weights. Prepare has already accepted them as float, so the type
  // check at invoke is the one that has to catch the change.
  for (int k = 1; k <= 8; ++k) {
    TfLiteTensor* w = h.tensor(h.node()->inputs->data[k]);
    w->type = kTfLiteInt16;
  }
  EXPECT_EQ(h.invoke(), kTfLiteError);
  EXPECT_TRUE(h.reported("Type 7 is not currently supported.")) << brel_test::firstReport(h);
  // The weights keep their int16 type here, and only the error status is checked, not which of the
  // two causes raised it.
  static_cast<custom::lstm::OpData*>(h.node()->user_data)->kernel_type = 5;
  EXPECT_EQ(h.invoke(), kTfLiteError);
  (void)l;
}

// The basic cell, reached by writing its kernel type into the node's data.
TEST(LstmKernel, BasicCellStepsAndWritesTheStateBack) {
  // Two batches, three inputs and two activations, which makes the weights 8 rows of 5 columns:
  // four gates of A rows over input and previous activation joined.
  const int B = 2, I = 3, A = 2;
  const std::vector<float> x = brel_test::lstmValues(B * I, 0.3f, 1);
  const std::vector<float> w = brel_test::lstmValues(4 * A * (I + A), 0.1f, 2);
  const std::vector<float> bias = brel_test::lstmValues(4 * A, 0.2f, 3);
  const std::vector<float> a0 = brel_test::lstmValues(B * A, 0.2f, 4);
  const std::vector<float> s0 = brel_test::lstmValues(B * A, 0.4f, 5);
  TfLiteKernelHarness h(custom::Register_LSTM());
  TfLiteCustomLstmParams params{kTfLiteActTanh, 0, 0, kTfLiteLSTMBasicKernel, true, false};
  h.setBuiltinData(&params);
  h.addInput(kTfLiteFloat32, {B, I}, x);
  const int prevActivation = h.addInput(kTfLiteFloat32, {B, A}, a0);
  h.addInput(kTfLiteFloat32, {4 * A, I + A}, w);
  h.addInput(kTfLiteFloat32, {4 * A}, bias);
  const int prevState = h.addInput(kTfLiteFloat32, {B, A}, s0);
  const int activation = h.addOutput(kTfLiteFloat32, {B, A});
  const int state = h.addOutput(kTfLiteFloat32, {B, A});
  // The last two outputs are work space for the kernel: the joined input, 2 by 5, and the gate
  // inputs, 2 by 8. Their contents are not checked in this test.
  h.addOutput(kTfLiteFloat32, {B, I + A});
  h.addOutput(kTfLiteFloat32, {B, 4 * A});
  h.init();
  static_cast<custom::lstm::OpData*>(h.node()->user_data)->kernel_type = kTfLiteLSTMBasicKernel;
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << brel_test::firstReport(h);
  std::vector<double> act, st;
  auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
  for (int b = 0; b < B; ++b) {
    // Input first, then previous activation, matching the column order of the weights.
    std::vector<double> concat(x.begin() + b * I, x.begin() + (b + 1) * I);
    concat.insert(concat.end(), a0.begin() + b * A, a0.begin() + (b + 1) * A);
    std::vector<double> g(4 * A);
    for (int r = 0; r < 4 * A; ++r) {
      g[r] = bias[r];
      for (int k = 0; k < I + A; ++k) g[r] += double(w[r * (I + A) + k]) * concat[k];
    }
    // The 4 * A gate inputs lie in blocks of A: input gate, new input, forget gate, output gate.
    // With A = 2 and d = 1 the entries used are g[1], g[3], g[5] and g[7]. The activation uses the
    // new state c, not the previous one.
    for (int d = 0; d < A; ++d) {
      const double c = sigmoid(g[d]) * std::tanh(g[A + d]) + sigmoid(g[2 * A + d]) * s0[b * A + d];
      st.push_back(c);
      act.push_back(sigmoid(g[3 * A + d]) * std::tanh(c));
    }
  }
  brel_test::expectValues(brel_test::typedValues(h, activation), act, 1e-5, "activation");
  brel_test::expectValues(brel_test::typedValues(h, state), st, 1e-5, "state");
  // The kernel copies its results over inputs 1 and 4, which is how the next step gets its state.
  brel_test::expectValues(brel_test::typedValues(h, prevActivation), act, 1e-5, "written back");
  brel_test::expectValues(brel_test::typedValues(h, prevState), st, 1e-5, "written back");
}

// The quantized basic cell: uint8 operands around 128, int32 bias, int16 state with 4 integer
// bits (scale 2^-11), gates on 3 integer bits (scale 2^-12), activation of scale 1/128.
struct QuantizedCellCase {
  const char* label;
  int batches, inputDepth, depth;
  int32_t weightsZeroPoint;
  float weightScale;
  int stateSpread;  // previous states lie within +-stateSpread raw units
  bool atLimits;    // every gate clamped at 8, states near +-16 so that the sum saturates
};

// The raw values put into the tensors, kept for the model, together with the tensor indices.
struct QuantizedCell {
  std::vector<uint8_t> x, a0, w;
  std::vector<int32_t> bias;
  std::vector<int16_t> s0;
  int weightsTensor = -1, biasTensor = -1, prevActivation = -1, prevState = -1;
  int activation = -1, state = -1, concat = -1, activ = -1;
};

// A linear congruential generator whose 32-bit unsigned arithmetic wraps around by definition, so
// the sequence is the same on each platform. The low 8 bits are dropped because they repeat with
// short periods in such a generator.
uint32_t nextRandom(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Adds the cell's tensors; types[k] replaces the type of tensor k (inputs 0-4, then outputs).
QuantizedCell addQuantizedCell(TfLiteKernelHarness& h, const QuantizedCellCase& c,
                               const std::vector<TfLiteType>& types = {}) {
  QuantizedCell q;
  // Fixed by batches and depth, so a failure can be repeated. All values come from one sequence,
  // so adding or reordering draws below changes those that follow.
  uint32_t seed = 7u + static_cast<uint32_t>(c.batches * 31 + c.depth);
  const int total = c.inputDepth + c.depth;
  for (int i = 0; i < c.batches * c.inputDepth; ++i) q.x.push_back(nextRandom(seed) & 0xff);
  for (int i = 0; i < c.batches * c.depth; ++i) q.a0.push_back(nextRandom(seed) & 0xff);
  for (int i = 0; i < 4 * c.depth * total; ++i) q.w.push_back(nextRandom(seed) & 0xff);
  for (int i = 0; i < 4 * c.depth; ++i) {
    // Biases lie in -20000..20000, or around 1000000 at the limits. In that case seven products of
    // at most 16384 in magnitude cannot bring the sum below 865312, and times 0.128 this is still
    // far above 32767, so every gate input saturates.
    q.bias.push_back(static_cast<int32_t>(nextRandom(seed) % 40001) - 20000 +
                     (c.atLimits ? 1000000 : 0));
  }
  for (int i = 0; i < c.batches * c.depth; ++i) {
    // Drawn from 0 to 2 * stateSpread. A spread of 4000 gives states from -4000 to 4000; at the
    // limits 2047 gives 32512..32767 for even positions and -32768..-32513 for odd ones, so both
    // ends of the range are covered.
    const int spread = static_cast<int>(nextRandom(seed) % (2 * c.stateSpread + 1));
    const int limit = (i % 2) ? -32768 + spread / 16 : 32767 - spread / 16;
    q.s0.push_back(static_cast<int16_t>(c.atLimits ? limit : spread - c.stateSpread));
  }
  // A short list replaces the leading tensors only; positions beyond its end keep the type the
  // cell expects.
  auto type = [&](int k, TfLiteType t) { return k < static_cast<int>(types.size()) ? types[k] : t; };
  // An input of another type than the cell's gets zero bytes of its own size.
  auto input = [&](int k, TfLiteType t, const std::vector<int>& dims, const auto& values) {
    if (type(k, t) == t) return h.addInput(t, dims, values);
    const size_t size = type(k, t) == kTfLiteInt16 ? 2 : (type(k, t) == kTfLiteUInt8 ||
                                                          type(k, t) == kTfLiteInt8) ? 1 : 4;
    // The buffer is sized for the replaced type, so that its bytes fit the dims: eight bias values
    // as float become 32 zero bytes.
    return h.addInput(type(k, t), dims, std::vector<uint8_t>(values.size() * size));
  };
  // Weight scale times the input scale of 1/128, so biases and products of codes are in the same
  // unit and can be added directly.
  const float biasScale = c.weightScale / 128.0f;
  input(0, kTfLiteUInt8, {c.batches, c.inputDepth}, q.x);
  q.prevActivation = input(1, kTfLiteUInt8, {c.batches, c.depth}, q.a0);
  q.weightsTensor = input(2, kTfLiteUInt8, {4 * c.depth, total}, q.w);
  h.setQuantization(q.weightsTensor, c.weightScale, c.weightsZeroPoint);
  q.biasTensor = input(3, kTfLiteInt32, {4 * c.depth}, q.bias);
  h.setQuantization(q.biasTensor, biasScale, 0);
  q.prevState = input(4, kTfLiteInt16, {c.batches, c.depth}, q.s0);
  q.activation = h.addOutput(type(5, kTfLiteUInt8), {c.batches, c.depth});
  q.state = h.addOutput(type(6, kTfLiteInt16), {c.batches, c.depth});
  h.setQuantization(q.state, 1.0f / 2048, 0);
  q.concat = h.addOutput(type(7, kTfLiteUInt8), {c.batches, total});
  q.activ = h.addOutput(type(8, kTfLiteInt16), {c.batches, 4 * c.depth});
  h.init();
  // Init must have created the node's data before this write, and prepare must follow it. Callers
  // get the cell back in between and can still change its quantization.
  static_cast<custom::lstm::OpData*>(h.node()->user_data)->kernel_type = kTfLiteLSTMBasicKernel;
  return q;
}

// Against a real-valued model: the gate inputs within 1 unit, the state within 3 of its 2^-11
// units, the activation within 1 code. Two steps, the second from the written-back values.
TEST(LstmKernel, QuantizedBasicCellFollowsTheRealModel) {
  const QuantizedCellCase cases[] = {
      {"one batch", 1, 3, 2, 128, 0.004f, 4000, false},
      {"three batches, zero point 0", 3, 5, 4, 0, 0.003f, 12000, false},
      {"zero point 255", 2, 4, 3, 255, 0.002f, 8000, false},
      {"some gates saturate at 8", 2, 6, 3, 100, 0.05f, 2000, false},
      {"state saturates at 16", 2, 3, 4, 128, 0.004f, 2047, true},
  };
  for (const QuantizedCellCase& c : cases) {
    SCOPED_TRACE(c.label);
    TfLiteKernelHarness h(custom::Register_LSTM());
    TfLiteCustomLstmParams params{kTfLiteActTanh, 0, 0, kTfLiteLSTMBasicKernel, true, false};
    h.setBuiltinData(&params);
    QuantizedCell q = addQuantizedCell(h, c);
    ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
    const int total = c.inputDepth + c.depth;
    // Turns an accumulator unit into gate units of 2^-12: for weight scale 0.004 it is 4096 *
    // 0.004 / 128 = 0.128.
    const double multiplier = 4096.0 * (c.weightScale / 128.0f);
    auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    // The model starts each step from the kernel's previous results and not from its own, so the
    // tolerances cover one step and do not add up.
    std::vector<uint8_t> a = q.a0;
    std::vector<int16_t> st = q.s0;
    for (int step = 0; step < 2; ++step) {
      SCOPED_TRACE(step);
      ASSERT_EQ(h.invoke(), kTfLiteOk) << brel_test::firstReport(h);
      const std::vector<int16_t> activ = h.values<int16_t>(q.activ);
      const std::vector<int16_t> stOut = h.values<int16_t>(q.state);
      const std::vector<uint8_t> aOut = h.values<uint8_t>(q.activation);
      for (int b = 0; b < c.batches; ++b) {
        std::vector<int> concat(q.x.begin() + b * c.inputDepth,
                                q.x.begin() + (b + 1) * c.inputDepth);
        concat.insert(concat.end(), a.begin() + b * c.depth, a.begin() + (b + 1) * c.depth);
        for (int r = 0; r < 4 * c.depth; ++r) {
          // Summed in 64 bits so that the reference itself cannot overflow. Input code 138 with
          // weight code 118 and zero point 128 adds 10 * -10 = -100, which is -12.8 gate units at
          // a multiplier of 0.128.
          int64_t acc = q.bias[r];
          for (int k = 0; k < total; ++k) {
            acc += int64_t(concat[k] - 128) * (q.w[r * total + k] - c.weightsZeroPoint);
          }
          // The kernel stores gate inputs as int16, so they stop at 32767 / 4096, just under 8,
          // and at -8.
          const double want = std::min(32767.0, std::max(-32768.0, acc * multiplier));
          EXPECT_NEAR(activ[b * 4 * c.depth + r], want, 1.0) << "gate input " << b << "," << r;
        }
        for (int d = 0; d < c.depth; ++d) {
          const int16_t* g = &activ[b * 4 * c.depth];
          // Uses the gate inputs the kernel stored, not the model's own, so their rounding is not
          // charged again to the state's tolerance.
          const double i = sigmoid(g[d] / 4096.0), n = std::tanh(g[c.depth + d] / 4096.0);
          const double f = sigmoid(g[2 * c.depth + d] / 4096.0);
          const double o = sigmoid(g[3 * c.depth + d] / 4096.0);
          double cell = i * n + f * st[b * c.depth + d] / 2048.0;
          // In the case at the limits an even position gives about 1 + 16 = 17, which has to stop
          // at 32767 / 2048, just under 16, instead of wrapping round to a negative state.
          cell = std::min(32767.0 / 2048, std::max(-16.0, cell));
          const int at = b * c.depth + d;
          EXPECT_NEAR(stOut[at] / 2048.0, cell, 3.0 / 2048) << "state " << at;
          // The state is cut to 3 integer bits before the tanh, so a state of 10 counts as just
          // under 8. Tanh is so close to 1 there that the activation hardly changes.
          const double clamped = std::min(32767.0 / 4096, std::max(-8.0, stOut[at] / 2048.0));
          // The activation in codes before the offset of 128. With o near 1 and a tanh of 0.5 it
          // is 64, stored as 192; the clamp keeps the stored code within 0..255.
          const double out = std::min(127.0, std::max(-128.0, 128 * o * std::tanh(clamped)));
          EXPECT_NEAR(aOut[at], 128 + out, 1.0) << "activation " << at;
        }
      }
      EXPECT_EQ(h.values<uint8_t>(q.prevActivation), aOut) << "written back";
      EXPECT_EQ(h.values<int16_t>(q.prevState), stOut) << "written back";
      // Must follow the write-back checks and matches what the kernel reads at its next invoke.
      a = aOut;
      st = stOut;
    }
  }
}

// The quantized cell's operands are checked at invoke, so each row passes prepare first and is
// then refused.
TEST(LstmKernel, QuantizedBasicCellRefusals) {
  const QuantizedCellCase shape = {"", 2, 3, 2, 128, 0.004f, 4000, false};
  const char* kScale = "The internal state of a LSTM cell must have a power-of-two scale.";
  const char* kBits =
      "The only case of quantized LstmCell currently supported is with StateIntegerBits==4";
  const char* kTypes = "Unsupported combination of data types for LstmCell";
  // Types are as in addQuantizedCell; an empty list keeps the cell's own.
  struct Row {
    const char* label;
    std::vector<TfLiteType> types;
    float stateScale;
    int32_t weightsZeroPoint;
    float biasScale;
    const char* report;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const TfLiteType u8 = kTfLiteUInt8, i16 = kTfLiteInt16, i32 = kTfLiteInt32, f32 = kTfLiteFloat32;
  // An int16 state has 15 bits below the sign, so scale 2^-12 leaves 3 integer bits and 2^-10
  // leaves 5, while the cell takes 2^-11 with 4. The scale 3/4096 is no power of two at all. Rows
  // about types or zero points keep 1/2048, so the state scale does not refuse them first.
  const Row rows[] = {
      {"state scale 3/4096", {}, 3.0f / 4096, 128, 1e-5f, kScale},
      {"state scale 0", {}, 0.0f, 128, 1e-5f, kScale},
      {"state scale negative", {}, -1.0f / 2048, 128, 1e-5f, kScale},
      {"state scale NaN", {}, nan, 128, 1e-5f, kScale},
      {"state scale infinite", {}, inf, 128, 1e-5f, kScale},
      {"3 state integer bits", {}, 1.0f / 4096, 128, 1e-5f, kBits},
      {"5 state integer bits", {}, 1.0f / 1024, 128, 1e-5f, kBits},
      {"int8 weights", {u8, u8, kTfLiteInt8}, 1.0f / 2048, 0, 1e-5f, kTypes},
      {"float bias", {u8, u8, u8, f32}, 1.0f / 2048, 128, 1e-5f, kTypes},
      {"int32 previous state", {u8, u8, u8, i32, i32}, 1.0f / 2048, 128, 1e-5f, kTypes},
      {"int16 activation temporary missing",
       {u8, u8, u8, i32, i16, u8, i16, u8, u8}, 1.0f / 2048, 128, 1e-5f, kTypes},
      {"float input, quantized rest", {f32}, 1.0f / 2048, 128, 1e-5f, kTypes},
      {"weights zero point 256", {}, 1.0f / 2048, 256, 1e-5f, "weights_zero_point <= 255"},
      {"weights zero point -1", {}, 1.0f / 2048, -1, 1e-5f, "weights_zero_point >= 0"},
      {"bias scale infinite", {}, 1.0f / 2048, 128, inf, "QuantizeMultiplier("},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TfLiteKernelHarness h(custom::Register_LSTM());
    TfLiteCustomLstmParams params{kTfLiteActTanh, 0, 0, kTfLiteLSTMBasicKernel, true, false};
    h.setBuiltinData(&params);
    const QuantizedCell q = addQuantizedCell(h, shape, r.types);
    // Overwrites the scales and zero points that addQuantizedCell has set, for the rows that
    // differ and for those that do not.
    h.setQuantization(q.state, r.stateScale, 0);
    h.setQuantization(q.weightsTensor, 0.004f, r.weightsZeroPoint);
    h.setQuantization(q.biasTensor, r.biasScale, 0);
    ASSERT_EQ(h.prepare(), kTfLiteOk) << brel_test::firstReport(h);
    // Raw bytes, so the comparison also works for the row whose previous state is int32.
    const std::vector<uint8_t> before = h.values<uint8_t>(q.prevState);
    EXPECT_EQ(h.invoke(), kTfLiteError);
    EXPECT_TRUE(h.reported(r.report)) << brel_test::firstReport(h);
    // A refusal has to come before the write-back, otherwise a failed invoke would leave a changed
    // state for the next one.
    EXPECT_EQ(h.values<uint8_t>(q.prevState), before) << "state untouched";
  }
}

}  // namespace
