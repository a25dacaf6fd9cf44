// Setup of the activation, softmax, arg-min/max and top-k nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CPU/src/CpuOps/VynNode_TfArgMax.hpp"
#include "CPU/src/CpuOps/VynNode_TfArgMin.hpp"
#include "CPU/src/CpuOps/VynNode_TfElu.hpp"
#include "CPU/src/CpuOps/VynNode_TfGelu.hpp"
#include "CPU/src/CpuOps/VynNode_TfPrelu.hpp"
#include "CPU/src/CpuOps/VynNode_TfRelu.hpp"
#include "CPU/src/CpuOps/VynNode_TfRelu6.hpp"
#include "CPU/src/CpuOps/VynNode_TfReluMinMax.hpp"
#include "CPU/src/CpuOps/VynNode_TfSigmoid.hpp"
#include "CPU/src/CpuOps/VynNode_TfSoftmax.hpp"
#include "CPU/src/CpuOps/VynNode_TfTanh.hpp"
#include "CPU/src/CpuOps/VynNode_TfTopK.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

class ActivationNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    for (uint32_t id = 1; id <= 4; ++id) tensor(id, {1, 2, 3, 4});
    tensor(5, {2, 3, 4});
    tensor(6, {2, 4}, VYN_DATATYPE_INT_32);
    tensor(8, {2, 3, 4}, VYN_DATATYPE_INT_32);
  }

  template <typename Node>
  std::unique_ptr<Node> setUpNode(OpBuilder& b, Vyn_ErrorCode_t expected) {
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    brel_test::LogCapture::clear();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }

  // The one int32 value of kernel input 1, the node's internal tensor.
  static int32_t internalValue(const VynNode_Tflite& node) {
    const TfliteAdapter& a = node.adapter();
    EXPECT_EQ(a.inputIndices().size(), 2u);
    if (a.inputIndices().size() < 2) return 0;
    const TfLiteTensor* t = a.tensor(a.inputIndices()[1]);
    EXPECT_EQ(t->type, kTfLiteInt32);
    EXPECT_EQ(t->bytes, 4u);
    int32_t v = 0;
    std::memcpy(&v, t->data.raw, sizeof v);
    return v;
  }
};

TEST_F(ActivationNodeTest, SoftmaxAxisDefaultsToTheLastAndTakesItsParameters) {
  OpBuilder plain("Softmax", "sm");
  plain.inId(1).outId(2);
  auto node = setUpNode<VynNode_TfSoftmax>(plain, 0);
  EXPECT_EQ(node->params().axis, 3);
  EXPECT_EQ(node->params().beta, 1.0f);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());

  OpBuilder given("Softmax", "sm");
  given.inId(1).outId(2).scalarF("beta", 0.5f).scalarU("axis", 1);
  node = setUpNode<VynNode_TfSoftmax>(given, 0);
  EXPECT_EQ(node->params().beta, 0.5f);
  EXPECT_EQ(node->params().axis, 1);

  OpBuilder negative("Softmax", "sm");
  negative.inId(1).outId(2).scalarI("axis", -1);
  node = setUpNode<VynNode_TfSoftmax>(negative, 0);
  EXPECT_EQ(node->params().axis, -1);
}

TEST_F(ActivationNodeTest, SoftmaxTestsItsOutputCountAfterTheParameters) {
  OpBuilder b("Softmax", "sm");
  b.inId(1).outId(2).outId(3).scalarF("beta", 2.0f);
  auto node = setUpNode<VynNode_TfSoftmax>(b, 6000);
  EXPECT_EQ(node->params().beta, 2.0f);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfSoftmax.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1 was not true."), 1u);

  // A tensor under a name it reads, or a name it does not read: 6000 and nothing logged.
  OpBuilder tensorBeta("Softmax", "sm");
  tensorBeta.inId(1).outId(2).tensorParamId("beta", 3);
  setUpNode<VynNode_TfSoftmax>(tensorBeta, 6000);
  OpBuilder unknown("Softmax", "sm");
  unknown.inId(1).outId(2).scalarF("beta", 2.0f).scalarF("alpha", 1.0f);
  node = setUpNode<VynNode_TfSoftmax>(unknown, 6000);
  EXPECT_EQ(node->params().beta, 2.0f);
  EXPECT_EQ(errorsContaining(""), 0u);
}

TEST_F(ActivationNodeTest, SoftmaxAxisMinusOneFailsAtFinalize) {
  OpBuilder b("Softmax", "sm");
  b.inId(1).outId(2).scalarI("axis", -1);
  auto node = setUpNode<VynNode_TfSoftmax>(b, 0);
  EXPECT_EQ(node->finalize(), VYN_GRAPH_ERROR_GENERAL);
  EXPECT_EQ(errorsContaining("params->axis >= 0 && params->axis < num_dims was not true."), 1u);
}

TEST_F(ActivationNodeTest, CountFailuresOfOneInOneOutNodes) {
  OpBuilder b("Sigmoid", "act");
  b.inId(1).inId(2).outId(3);
  setUpNode<VynNode_TfSigmoid>(b, 6000);
  EXPECT_EQ(errorsContaining(""), 0u);
  OpBuilder outs("Sigmoid", "act");
  outs.inId(1).outId(2).outId(3);
  auto sigmoid = setUpNode<VynNode_TfSigmoid>(outs, 6000);
  EXPECT_EQ(errorsContaining(""), 0u);
  EXPECT_EQ(sigmoid->adapter().inputIndices().size(), 1u);

  setUpNode<VynNode_TfTanh>(b, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfTanh.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 1 was not true."), 1u);
}

TEST_F(ActivationNodeTest, ReluMinMaxTakesBothBounds) {
  OpBuilder both("ReluMinMax", "clamp");
  both.inId(1).outId(2).scalarF("min_value", -1.5f).scalarF("max_value", 4.0f);
  auto node = setUpNode<VynNode_TfReluMinMax>(both, 0);
  EXPECT_EQ(node->params().minValue, -1.5f);
  EXPECT_EQ(node->params().maxValue, 4.0f);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
  EXPECT_EQ(node->checkAllParamsSet(), 0u);

  OpBuilder onlyMin("ReluMinMax", "clamp");
  onlyMin.inId(1).outId(2).scalarF("min_value", 0.0f);
  EXPECT_EQ(setUpNode<VynNode_TfReluMinMax>(onlyMin, 0)->checkAllParamsSet(), 6000u);

  OpBuilder extra("ReluMinMax", "clamp");
  extra.inId(1).outId(2).scalarF("min_value", 0.0f).scalarF("max_value", 1.0f).scalarF("alpha", 1);
  setUpNode<VynNode_TfReluMinMax>(extra, 6000);
  EXPECT_EQ(errorsContaining(""), 0u);
}

TEST_F(ActivationNodeTest, ReluAndGeluReadNoParameter) {
  OpBuilder b("Relu", "relu");
  b.inId(1).outId(2).scalarF("anything", 1.0f).tensorParamId("other", 3);
  auto relu = setUpNode<VynNode_TfRelu>(b, 0);
  EXPECT_EQ(relu->adapter().node().builtin_data, nullptr);
  EXPECT_EQ(relu->adapter().inputIndices().size(), 1u);
  EXPECT_EQ(relu->getRegistration(), tflite::ops::custom::Register_RELU());

  OpBuilder two("Gelu", "gelu");
  two.inId(1).inId(2).outId(3);
  setUpNode<VynNode_TfGelu>(two, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfGelu.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("(opConfig->numOfInputs == 1) was not true."), 1u);
  setUpNode<VynNode_TfRelu>(two, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfRelu.cpp:"), 1u);
}

TEST_F(ActivationNodeTest, PassThroughNodesHandEveryRecordOver) {
  OpBuilder relu6("Relu6", "r6");
  relu6.inId(2).inId(1).outId(3).scalarF("anything", 1.0f);
  auto node = setUpNode<VynNode_TfRelu6>(relu6, 0);
  const TfliteAdapter& a = node->adapter();
  ASSERT_EQ(a.inputIndices().size(), 2u);
  EXPECT_EQ(a.tensor(a.inputIndices()[0])->data.raw, getGraphTensor(m_graph, 2)->getData());
  EXPECT_EQ(a.tensor(a.inputIndices()[1])->data.raw, getGraphTensor(m_graph, 1)->getData());
  EXPECT_EQ(a.node().builtin_data, nullptr);

  OpBuilder prelu("Prelu", "pr");
  prelu.inId(1).inId(4).outId(3);
  auto p = setUpNode<VynNode_TfPrelu>(prelu, 0);
  ASSERT_EQ(p->adapter().inputIndices().size(), 2u);
  EXPECT_EQ(p->adapter().tensor(p->adapter().inputIndices()[1])->data.raw,
            getGraphTensor(m_graph, 4)->getData());
  EXPECT_EQ(p->adapter().outputIndices().size(), 1u);
}

TEST_F(ActivationNodeTest, EluReadsAlpha) {
  OpBuilder plain("Elu", "elu");
  plain.inId(1).outId(2);
  EXPECT_EQ(setUpNode<VynNode_TfElu>(plain, 0)->params().alpha, 1.0f);
  OpBuilder given("Elu", "elu");
  given.inId(1).outId(2).scalarF("alpha", 0.25f);
  auto node = setUpNode<VynNode_TfElu>(given, 0);
  EXPECT_EQ(node->params().alpha, 0.25f);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
  OpBuilder tensorAlpha("Elu", "elu");
  tensorAlpha.inId(1).outId(2).tensorParamId("alpha", 3);
  setUpNode<VynNode_TfElu>(tensorAlpha, 6000);
  EXPECT_EQ(errorsContaining(""), 0u);
}

TEST_F(ActivationNodeTest, ArgMaxMakesItsAxisTensor) {
  const struct {
    const char* label;
    uint32_t dataType;
    uint32_t bits;
    int32_t axis;
  } cases[] = {{"int 1", VYN_DATATYPE_INT_32, 1, 1},
               {"int -1", VYN_DATATYPE_INT_32, static_cast<uint32_t>(-1), -1},
               {"float 2.7", VYN_DATATYPE_FLOAT_32, 0x402CCCCDu, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b("Argmax", "am");
    b.inId(5).outId(6).scalar("axis", c.dataType, c.bits);
    auto node = setUpNode<VynNode_TfArgMax>(b, 0);
    EXPECT_EQ(internalValue(*node), c.axis);
    EXPECT_EQ(node->params().output_type, kTfLiteInt32);
    EXPECT_FALSE(node->params().keep_dims);
    EXPECT_EQ(node->checkAllParamsSet(), 0u);
    EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
  }

  OpBuilder keep("Argmax", "am");
  keep.inId(5).outId(6).scalarI("axis", 0).scalar("keep_dims", VYN_DATATYPE_BOOL_8, 1);
  EXPECT_TRUE(setUpNode<VynNode_TfArgMax>(keep, 0)->params().keep_dims);

  // A tensor axis is passed over; the mandatory test then fails.
  OpBuilder tensorAxis("Argmax", "am");
  tensorAxis.inId(5).outId(6).tensorParamId("axis", 1);
  auto node = setUpNode<VynNode_TfArgMax>(tensorAxis, 0);
  EXPECT_EQ(node->adapter().inputIndices().size(), 1u);
  EXPECT_EQ(node->checkAllParamsSet(), 6000u);
}

TEST_F(ActivationNodeTest, ArgMinMaxRecordsAndCounts) {
  // The index type is defined before setup sets it.
  OpBuilder noType("Argmin", "am");
  noType.inId(5).outId(6).scalarI("axis", 1);
  EXPECT_EQ(VynNode_TfArgMin(noType.config()).params().output_type, kTfLiteNoType);

  OpBuilder two("Argmax", "am");
  two.inId(5).inId(5).outId(6).scalarI("axis", 1);
  setUpNode<VynNode_TfArgMax>(two, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfArgMax.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 1 was not true."), 1u);

  // Argmin takes the first records as they are, but they must be there.
  OpBuilder extra("Argmin", "am");
  extra.inId(5).inId(1).outId(6).scalarI("axis", 2);
  EXPECT_EQ(internalValue(*setUpNode<VynNode_TfArgMin>(extra, 0)), 2);
  OpBuilder noInput("Argmin", "am");
  noInput.outId(6).scalarI("axis", 1);
  setUpNode<VynNode_TfArgMin>(noInput, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfArgMin.cpp:"), 1u);
  OpBuilder noOutput("Argmin", "am");
  noOutput.inId(5).scalarI("axis", 1);
  setUpNode<VynNode_TfArgMin>(noOutput, 6000);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs >= 1 was not true."), 1u);

  // An unknown name fails after the axis tensor was made; the node frees it when destroyed.
  OpBuilder unknown("Argmax", "am");
  unknown.inId(5).outId(6).scalarI("axis", 1).scalarI("depth", 3);
  setUpNode<VynNode_TfArgMax>(unknown, 6000);
  // A repeated axis would leave the kernel reading the first tensor.
  OpBuilder twice("Argmax", "am");
  twice.inId(5).outId(6).scalarI("axis", 1).scalarI("axis", 2);
  setUpNode<VynNode_TfArgMax>(twice, 6000);
}

// The kernel's prepare sizes the output from the internal axis tensor.
TEST_F(ActivationNodeTest, ArgMaxFinalizesOverItsAxisTensor) {
  contextTensor(11, {2, 3, 4}, VYN_DATATYPE_FLOAT_32);
  contextTensor(12, {2, 1, 4}, VYN_DATATYPE_INT_32, VYN_TENSOR_TYPE_APP_READ);
  OpBuilder keep("Argmax", "am");
  keep.inId(11).outId(12).scalarU("axis", 1).scalar("keep_dims", VYN_DATATYPE_BOOL_8, 1);
  ASSERT_EQ(add(keep), VYN_SUCCESS);
  EXPECT_EQ(VynGraph_finalize(m_graph, 0), VYN_SUCCESS);
}

TEST_F(ActivationNodeTest, TopKMakesItsKTensor) {
  OpBuilder b("TopK", "tk");
  b.inId(5).outId(1).outId(2).scalarU("k", 3);
  auto node = setUpNode<VynNode_TfTopK>(b, 0);
  EXPECT_EQ(internalValue(*node), 3);
  EXPECT_EQ(node->adapter().outputIndices().size(), 2u);
  EXPECT_EQ(node->adapter().node().builtin_data, nullptr);
  EXPECT_EQ(node->getRegistration(), tflite::ops::builtin::Register_TOPK_V2());

  OpBuilder none("TopK", "tk");
  none.inId(5).outId(1).outId(2);
  EXPECT_EQ(setUpNode<VynNode_TfTopK>(none, 0)->checkAllParamsSet(), 6000u);

  OpBuilder oneOutput("TopK", "tk");
  oneOutput.inId(5).outId(1).scalarU("k", 3);
  node = setUpNode<VynNode_TfTopK>(oneOutput, 6000);
  EXPECT_EQ(node->adapter().inputIndices().size(), 1u);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfTopK.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 2 was not true."), 1u);
}

// A node whose setup ended before its scalar parameter is destroyed without an internal tensor.
TEST_F(ActivationNodeTest, DestructionWithoutAnInternalTensor) {
  OpBuilder b("Argmax", "am");
  b.inId(5).inId(5).outId(6).scalarI("axis", 1);
  auto node = setUpNode<VynNode_TfArgMax>(b, 6000);
  EXPECT_EQ(node->adapter().inputIndices().size(), 0u);
  node.reset();
  OpBuilder k("TopK", "tk");
  k.inId(5).outId(1).outId(2).scalarF("other", 1.0f).scalarU("k", 1);
  setUpNode<VynNode_TfTopK>(k, 6000).reset();
}

}  // namespace
