#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CPU/src/CpuOps/VynNode_TfLstm.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

// Tensor id k + 1 has shape {k + 1}, so a kernel input tells which op input it is; 40 and 41
// are the state outputs, 42 the output.
class LstmNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    for (uint32_t id = 1; id <= 24; ++id) tensor(id, {id});
    tensor(40, {11});  // as many bytes as op input 10
    tensor(41, {12});
    tensor(42, {4});
  }
  OpBuilder op(uint32_t records) {
    OpBuilder b("Lstm", "lstm");
    for (uint32_t k = 0; k < records; ++k) b.inId(k + 1);
    b.outId(40).outId(41).outId(42);
    return b;
  }
  std::unique_ptr<VynNode_TfLstm> setUp(OpBuilder& b, Vyn_ErrorCode_t expected = VYN_SUCCESS) {
    auto node = std::make_unique<VynNode_TfLstm>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }
  // The first extent of each kernel input: the op input + 1, 40 and 41 for the states, -1 absent.
  static std::vector<int> kernelInputs(const VynNode_TfLstm& node) {
    std::vector<int> extents;
    for (int32_t index : node.adapter().inputIndices()) {
      extents.push_back(index < 0 ? -1 : node.adapter().tensor(index)->dims->data[0]);
    }
    return extents;
  }
};

TEST_F(LstmNodeTest, KernelInputsInTheKernelsOrder) {
  OpBuilder twelve = op(12);
  auto node = setUp(twelve);
  EXPECT_EQ(kernelInputs(*node), (std::vector<int>{1,  -1, 2,  3,  4,  -1, 5,  6,  7,  -1, -1, -1,
                                                   -1, 8,  9,  10, -1, -1, 11, 12, -1, -1, -1, -1}));
  ASSERT_EQ(node->adapter().outputIndices().size(), 1u);
  EXPECT_EQ(node->adapter().tensor(node->adapter().outputIndices()[0])->dims->data[0], 4);
  EXPECT_EQ(node->getRegistration(), tflite::ops::custom::Register_LSTM());
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());

  OpBuilder all = op(24);
  EXPECT_EQ(kernelInputs(*setUp(all)),
            (std::vector<int>{1,  17, 2,  3,  4,  18, 5,  6,  7,  19, 20, 21,
                              22, 8,  9,  10, 23, 24, 11, 12, 13, 14, 15, 16}));
}

// The kernel may keep a copy of the gate weights only when none of them can change.
TEST_F(LstmNodeTest, GateWeightsNotStaticMeanDynamicWeights) {
  const uint32_t gateWeights[] = {1, 2, 3, 4, 5, 6, 16, 17};
  for (uint32_t k : gateWeights) {
    tensor(100 + k, {k + 1}, VYN_DATATYPE_FLOAT_32, std::vector<int32_t>(k + 1, 1));
  }
  for (int notStatic = -1; notStatic < 8; ++notStatic) {
    SCOPED_TRACE(notStatic);
    OpBuilder b("Lstm", "lstm");
    for (uint32_t k = 0; k < 24; ++k) {
      bool gate = false;
      for (int g = 0; g < 8; ++g) gate = gate || (gateWeights[g] == k && g != notStatic);
      b.inId(gate ? 100 + k : k + 1);
    }
    b.outId(40).outId(41).outId(42);
    EXPECT_EQ(setUp(b)->params().dynamicWeights, notStatic >= 0);
  }
}

TEST_F(LstmNodeTest, Parameters) {
  struct Row {
    const char* label;
    void (*add)(OpBuilder&);
    Vyn_ErrorCode_t status;
    bool forward;
    float cellClip, projClip;
  };
  const std::vector<Row> rows = {
      {"none", [](OpBuilder&) {}, VYN_SUCCESS, true, 0, 0},
      {"direction 0", [](OpBuilder& b) { b.scalarU("direction", 0); }, VYN_SUCCESS, true, 0, 0},
      {"direction 1", [](OpBuilder& b) { b.scalarU("direction", 1); }, VYN_SUCCESS, false, 0, 0},
      {"cell clip", [](OpBuilder& b) { b.scalarF("cell_clip_threshold", 3.5f); }, VYN_SUCCESS,
       true, 3.5f, 0},
      {"output clip", [](OpBuilder& b) { b.scalarF("output_clip_threshold", 2.0f); }, VYN_SUCCESS,
       true, 0, 2.0f},
      {"accepted names",
       [](OpBuilder& b) {
         for (const char* n : {"input_gate_qscale", "forget_gate_qscale", "cell_gate_qscale",
                               "output_gate_qscale", "hidden_state_offset", "hidden_state_qscale"})
           b.scalarF(n, 9.0f);
       },
       VYN_SUCCESS, true, 0, 0},
      {"unknown name", [](OpBuilder& b) { b.scalarF("cell_clip", 1.0f); },
       VYN_GRAPH_ERROR_GENERAL, true, 0, 0},
      {"tensor direction", [](OpBuilder& b) { b.tensorParamId("direction", 1); },
       VYN_GRAPH_ERROR_GENERAL, true, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    OpBuilder b = op(24);
    r.add(b);
    auto node = setUp(b, r.status);
    EXPECT_EQ(node->params().forwardSequence, r.forward);
    EXPECT_EQ(node->params().cell_clip, r.cellClip);
    EXPECT_EQ(node->params().proj_clip, r.projClip);
    EXPECT_EQ(node->params().activation, kTfLiteActTanh);
    EXPECT_EQ(node->params().kernel_type, kTfLiteLSTMFullKernel);
  }
}

TEST_F(LstmNodeTest, SetupRefusals) {
  struct Row {
    const char* label;
    uint32_t records, outputs;
    int changedInput;  // record given tensor id 99, -1 none
    uint32_t replacement;
    const char* logged;
  };
  tensor(50, {3});
  const std::vector<Row> rows = {
      {"11 records", 11, 3, -1, 0, "opConfig->numOfInputs >= 12"},
      {"2 outputs", 12, 2, -1, 0, "opConfig->numOfOutputs == 3"},
      {"unknown weight", 24, 3, 3, 99, "requiredInputKnown"},
      {"unknown initial state", 12, 3, 11, 99, "requiredInputKnown"},
      {"initial state of another size", 12, 3, 10, 50, "initialStateBytes == stateBytes"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    brel_test::LogCapture::clear();
    OpBuilder b("Lstm", "lstm");
    for (uint32_t k = 0; k < r.records; ++k) {
      b.inId(static_cast<int>(k) == r.changedInput ? r.replacement : k + 1);
    }
    for (uint32_t k = 0; k < r.outputs; ++k) b.outId(40 + k);
    auto node = setUp(b, VYN_GRAPH_ERROR_GENERAL);
    EXPECT_EQ(errorsContaining(r.logged), 1u);
  }
}

TEST_F(LstmNodeTest, AFailingStateCopyReturnsItsCode) {
  tensorOfType(60, VYN_TENSOR_TYPE_NULL);
  tensorOfType(61, VYN_TENSOR_TYPE_NULL);
  OpBuilder b("Lstm", "lstm");
  for (uint32_t k = 0; k < 12; ++k) b.inId(k == 10 ? 60 : k + 1);
  b.outId(61).outId(41).outId(42);
  auto node = setUp(b);
  brel_test::LogCapture::clear();
  EXPECT_EQ(node->execute(), VYN_TENSOR_ERROR_MISCONFIGURED);
  EXPECT_EQ(errorsContaining("status == VYN_SUCCESS"), 1u);
}

}  // namespace
