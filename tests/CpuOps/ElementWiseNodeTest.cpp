#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CPU/src/CpuOps/ElementWiseNodes.hpp"
#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

class ElementWiseNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    for (uint32_t id = 1; id <= 5; ++id) tensor(id, {2, 3});
  }

  // Sets the node up over inputs 1..numInputs and the given outputs.
  template <typename Node>
  Vyn_ErrorCode_t setUp(Node& node, OpBuilder& b) {
    node.setGraphHandle(graphPointer());
    node.initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    return node.setup(&config);
  }
};

template <typename Node>
std::unique_ptr<Node> make(OpBuilder& b) {
  return std::make_unique<Node>(b.config());
}

TEST_F(ElementWiseNodeTest, CountChecksNameTheClassFile) {
  const struct {
    int inputs, outputs;
    const char* condition;
    size_t kernelInputs;
  } cases[] = {{3, 1, "opConfig->numOfInputs == 2", 0},
               {1, 1, "opConfig->numOfInputs == 2", 0},
               {2, 2, "opConfig->numOfOutputs == 1", 2},
               {2, 0, "opConfig->numOfOutputs == 1", 2}};
  for (const auto& c : cases) {
    OpBuilder b("ElementWiseSubtract", "sub");
    for (int i = 0; i < c.inputs; ++i) b.inId(1 + i);
    for (int i = 0; i < c.outputs; ++i) b.outId(4 + i);
    auto node = make<VynNode_TfElementWiseSubtract>(b);
    brel_test::LogCapture::clear();
    EXPECT_EQ(setUp(*node, b), 6000u);
    EXPECT_EQ(errorsContaining(std::string("CPU/src/CpuOps/VynNode_TfElementWiseSubtract.cpp:")),
              1u);
    EXPECT_EQ(errorsContaining(std::string(c.condition) + " was not true."), 1u);
    EXPECT_EQ(node->adapter().inputIndices().size(), c.kernelInputs);
  }

  OpBuilder mul("ElementWiseMultiply", "mul");
  mul.inId(1).outId(4).outId(5);
  auto multiply = make<VynNodeTfElementwiseMul>(mul);
  EXPECT_EQ(setUp(*multiply, mul), 6000u);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfElementWiseMul.cpp:"), 1u);

  OpBuilder select("ElementWiseSelect", "sel");
  select.inId(1).inId(2).outId(4);
  auto selectNode = make<VynNode_TfElementWiseSelect>(select);
  EXPECT_EQ(setUp(*selectNode, select), 6000u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 3 was not true."), 1u);

  OpBuilder unary("ElementWiseExp", "exp");
  unary.inId(1).inId(2).outId(4);
  auto exp = make<VynNode_TfElementWiseExp>(unary);
  EXPECT_EQ(setUp(*exp, unary), 6000u);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfElementWiseExp.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 1 was not true."), 1u);
}

TEST_F(ElementWiseNodeTest, TensorsReachTheKernelInConfigurationOrder) {
  OpBuilder b("ElementWisePower", "pow");
  b.inId(2).inId(1).outId(4).scalar("anything", VYN_DATATYPE_FLOAT_32, 0);
  auto node = make<VynNode_TfElementWisePower>(b);
  ASSERT_EQ(setUp(*node, b), 0u);
  const TfliteAdapter& a = node->adapter();
  ASSERT_EQ(a.inputIndices().size(), 2u);
  ASSERT_EQ(a.outputIndices().size(), 1u);
  EXPECT_EQ(a.tensor(a.inputIndices()[0])->data.raw, getGraphTensor(m_graph, 2)->getData());
  EXPECT_EQ(a.tensor(a.inputIndices()[1])->data.raw, getGraphTensor(m_graph, 1)->getData());
  EXPECT_EQ(a.tensor(a.outputIndices()[0])->data.raw, getGraphTensor(m_graph, 4)->getData());
  EXPECT_EQ(a.node().builtin_data, nullptr);
  EXPECT_EQ(node->checkAllParamsSet(), 0u);
}

TEST_F(ElementWiseNodeTest, ArithmeticNodesHandARecordWithoutActivation) {
  OpBuilder b("ElementWiseAdd", "op");
  b.inId(1).inId(2).outId(4).scalar("activation", VYN_DATATYPE_UINT_32, 1);
  auto add = make<VynNode_TfElementWiseAdd>(b);
  ASSERT_EQ(setUp(*add, b), 0u);
  EXPECT_EQ(add->adapter().node().builtin_data, &add->params());
  EXPECT_EQ(add->params().activation, kTfLiteActNone);
  EXPECT_EQ(add->getRegistration(), tflite::ops::builtin::Register_ADD());

  auto floorDiv = make<VynNode_TfElementWiseFloorDiv>(b);
  ASSERT_EQ(setUp(*floorDiv, b), 0u);
  EXPECT_EQ(floorDiv->adapter().node().builtin_data, &floorDiv->params());
  EXPECT_EQ(floorDiv->params().activation, kTfLiteActNone);

  auto divide = make<VynNode_TfElementWiseDivide>(b);
  ASSERT_EQ(setUp(*divide, b), 0u);
  EXPECT_EQ(divide->getRegistration(), tflite::ops::builtin::Register_DIV());
}

TEST_F(ElementWiseNodeTest, CreatorsValidateThroughTheCpuValidator) {
  contextTensor(11, {2, 3}, VYN_DATATYPE_INT_8);
  contextTensor(12, {2, 3}, VYN_DATATYPE_FLOAT_32);
  contextTensor(13, {2, 3}, VYN_DATATYPE_FLOAT_32);
  contextTensor(14, {2, 3}, VYN_DATATYPE_FLOAT_32, VYN_TENSOR_TYPE_APP_READ);
  OpBuilder rejected("ElementWiseAdd", "add");
  rejected.inId(11).inId(12).outId(14);
  EXPECT_EQ(VynGraph_addNode(m_graph, rejected.config()), VYN_OP_PACKAGE_ERROR_VALIDATION);
  EXPECT_EQ(errorsContaining("OpConfig validation failed for ElementWiseAdd"), 1u);

  OpBuilder accepted("ElementWiseAdd", "add");
  accepted.inId(12).inId(13).outId(14);
  ASSERT_EQ(VynGraph_addNode(m_graph, accepted.config()), VYN_SUCCESS);
  EXPECT_EQ(VynGraph_finalize(m_graph, 0), VYN_SUCCESS);
}

}  // namespace
