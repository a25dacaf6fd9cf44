// Setups of the five reduction node classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CPU/src/CpuOps/NodeCreator.hpp"
#include "CPU/src/CpuOps/VynNode_TfReduceMax.hpp"
#include "CPU/src/CpuOps/VynNode_TfReduceMean.hpp"
#include "CPU/src/CpuOps/VynNode_TfReduceMin.hpp"
#include "CPU/src/CpuOps/VynNode_TfReduceProd.hpp"
#include "CPU/src/CpuOps/VynNode_TfReduceSum.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

// These tests build reduction nodes directly from an operation record, run only their setup, and
// then look at what the setup left for the kernel: tensor indices, parameter record and builtin
// data. The fixture first fills the graph with small tensors under fixed ids, since the records
// refer to tensors by id. Problems surface at three stages that the tests keep apart: the setup's
// own code, the mandatory check in checkAllParamsSet, and finalize. Log capture is cleared before
// a setup whose messages are counted.
class ReductionNodeTest : public brel_test::GraphFixture {
 protected:
  // Ids 1 and 2 serve as inputs and 4 and 5 as outputs, so loops can count up from 1 or 4. Ids 10
  // and 11 hold int32 data and are passed as tensor parameters.
  void SetUp() override {
    GraphFixture::SetUp();
    tensor(1, {2, 3});
    tensor(2, {2, 3});
    tensor(4, {2});
    tensor(5, {2});
    tensor(10, {1}, VYN_DATATYPE_INT_32, {1});
    tensor(11, {1}, VYN_DATATYPE_INT_32, {0});
  }

  // Returns the node even when the setup fails, so a test can still see how many tensors the
  // kernel had been handed by then.
  template <typename Node>
  std::unique_ptr<Node> setUp(OpBuilder& b, Vyn_ErrorCode_t expected) {
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }

  // Comparing this pointer with a kernel tensor's data.raw shows that the kernel works on the
  // graph tensor's own buffer and not on a copy.
  const void* dataOf(uint32_t id) { return getGraphTensor(m_graph, id)->getData(); }

  // A parameter of the name fails the setup at once, without a message or builtin data.
  template <typename Node>
  void expectNameFails(const char* type, const char* name) {
    SCOPED_TRACE(std::string(type) + " with \"" + name + "\"");
    // The valid axes come before the name under test, so the failure can only stem from that name.
    OpBuilder b(type, "r");
    b.inId(1).outId(4).tensorParamId("axes", 10).scalarU(name, 1);
    brel_test::LogCapture::clear();
    auto node = setUp<Node>(b, 6000u);
    EXPECT_EQ(node->adapter().node().builtin_data, nullptr);
    EXPECT_TRUE(brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
  }
};

// Parameters are read in record order and matched by both name and kind. One of the wrong kind is
// skipped without failing the setup or undoing an earlier value.
TEST_F(ReductionNodeTest, AxesBecomeInputOneAndKeepDimsTheRecord) {
  const struct {
    const char* label;
    void (*params)(OpBuilder&);
    bool keepDims;
  } cases[] = {
      {"axes only", [](OpBuilder& b) { b.tensorParamId("axes", 10); }, false},
      {"keep_dims before axes",
       [](OpBuilder& b) { b.scalarU("keep_dims", 1).tensorParamId("axes", 10); }, true},
      {"the later keep_dims wins",
       [](OpBuilder& b) {
         b.scalarU("keep_dims", 1).tensorParamId("axes", 10).scalarU("keep_dims", 0);
       },
       false},
      {"a tensor keep_dims is passed over",
       [](OpBuilder& b) {
         b.scalarU("keep_dims", 1).tensorParamId("axes", 10).tensorParamId("keep_dims", 11);
       },
       true},
      {"a scalar axes is passed over",
       [](OpBuilder& b) { b.scalarU("axes", 0).tensorParamId("axes", 10); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b("ReduceSum", "sum");
    b.inId(1).outId(4);
    c.params(b);
    auto node = setUp<VynNode_ReduceSum>(b, 0u);
    const TfliteAdapter& a = node->adapter();
    // Two inputs in every case: a tensor keep_dims must not slip in as a third kernel input, nor a
    // scalar axes take the place of tensor 10.
    ASSERT_EQ(a.inputIndices().size(), 2u);
    EXPECT_EQ(a.tensor(a.inputIndices()[0])->data.raw, dataOf(1));
    EXPECT_EQ(a.tensor(a.inputIndices()[1])->data.raw, dataOf(10));
    EXPECT_EQ(a.tensor(a.inputIndices()[1])->type, kTfLiteInt32);
    EXPECT_EQ(a.node().builtin_data, &node->params());
    EXPECT_EQ(node->params().keep_dims, c.keepDims);
    EXPECT_EQ(node->checkAllParamsSet(), 0u);
  }
}

// Names must match exactly, including case and the final letter; a near miss is an error and is
// not ignored.
TEST_F(ReductionNodeTest, OtherNamesFailEveryClass) {
  for (const char* name : {"axis", "Axes", "keep_dim", ""}) {
    expectNameFails<VynNode_ReduceMean>("ReduceMean", name);
    expectNameFails<VynNode_ReduceMin>("ReduceMin", name);
    expectNameFails<VynNode_ReduceMax>("ReduceMax", name);
    expectNameFails<VynNode_ReduceProd>("ReduceProd", name);
    expectNameFails<VynNode_ReduceSum>("ReduceSum", name);
  }
}

TEST_F(ReductionNodeTest, OnlyTheMeanLeavesCountsUnchecked) {
  OpBuilder two("ReduceMean", "mean");
  two.inId(1).inId(2).outId(4).outId(5).tensorParamId("axes", 10);
  auto mean = setUp<VynNode_ReduceMean>(two, 0u);
  // The second input record, tensor 2, is dropped, so the axes still land at kernel input 1. Both
  // output records are handed on.
  EXPECT_EQ(mean->adapter().inputIndices().size(), 2u);  // data and axes
  EXPECT_EQ(mean->adapter().outputIndices().size(), 2u);

  const struct {
    int inputs, outputs;
    const char* condition;
    // This count reveals the order of the steps. Two inputs are refused before any is added, hence
    // 0; a wrong output count is noticed only after the input was added, hence 1. The axes are not
    // reached in either case.
    size_t kernelInputs;
  } cases[] = {{2, 1, "opConfig->numOfInputs == 1", 0},
               {1, 2, "opConfig->numOfOutputs == 1", 1},
               {1, 0, "opConfig->numOfOutputs == 1", 1}};
  for (const auto& c : cases) {
    OpBuilder b("ReduceMin", "min");
    for (int i = 0; i < c.inputs; ++i) b.inId(1 + i);
    for (int i = 0; i < c.outputs; ++i) b.outId(4 + i);
    b.tensorParamId("axes", 10);
    brel_test::LogCapture::clear();
    auto node = setUp<VynNode_ReduceMin>(b, 6000u);
    // The message carries the source path of the failing check, and exactly one is expected, so
    // the setup stops at the first failed check.
    EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfReduceMin.cpp:"), 1u);
    EXPECT_EQ(errorsContaining(std::string(c.condition) + " was not true."), 1u);
    EXPECT_EQ(node->adapter().inputIndices().size(), c.kernelInputs);
  }

  // Without any input record the mean fails instead of reading past the records.
  OpBuilder none("ReduceMean", "mean");
  none.outId(4).tensorParamId("axes", 10);
  brel_test::LogCapture::clear();
  setUp<VynNode_ReduceMean>(none, 6000u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs >= 1 was not true."), 1u);
}

// The setup accepts a node without usable axes; checkAllParamsSet is what reports it. A scalar
// axes counts as missing because the setup passes over it.
TEST_F(ReductionNodeTest, MissingAxesFailTheMandatoryCheckAndTwoFailFinalize) {
  OpBuilder bare("ReduceMean", "mean");
  bare.inId(1).outId(4);
  EXPECT_EQ(setUp<VynNode_ReduceMean>(bare, 0u)->checkAllParamsSet(), 6000u);
  OpBuilder scalarAxes("ReduceProd", "prod");
  scalarAxes.inId(1).outId(4).scalarU("axes", 1);
  EXPECT_EQ(setUp<VynNode_ReduceProd>(scalarAxes, 0u)->checkAllParamsSet(), 6000u);

  OpBuilder twice("ReduceMax", "max");
  twice.inId(1).outId(4).tensorParamId("axes", 10).tensorParamId("axes", 11);
  auto node = setUp<VynNode_ReduceMax>(twice, 0u);
  // Both axes tensors are appended after the data, giving three kernel inputs. The setup does not
  // object to the repeat, so the refusal comes from finalize.
  EXPECT_EQ(node->adapter().inputIndices().size(), 3u);
  EXPECT_EQ(node->finalize(), 6000u);
}

}  // namespace
