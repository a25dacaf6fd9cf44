#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/VynNode_TfAvgPool2D.hpp"
#include "CPU/src/CpuOps/VynNode_TfCorrelation1D.hpp"
#include "CPU/src/CpuOps/VynNode_TfFullyConnected.hpp"
#include "CPU/src/CpuOps/VynNode_TfL2Pool2D.hpp"
#include "CPU/src/CpuOps/VynNode_TfMatMul.hpp"
#include "CPU/src/CpuOps/VynNode_TfMaxPool2D.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

constexpr uint32_t kI32 = VYN_DATATYPE_INT_32;

// Tensors 1-4: float maps; 10 on: 32-bit parameter tensors.
class DensePoolNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    tensor(1, {1, 4, 4, 2});
    tensor(2, {1, 4, 4, 2});
    tensor(3, {1, 2, 2, 2});
    tensor(4, {2, 3});
    tensor(10, {2}, kI32, {3, 2});        // filter_size
    tensor(11, {2}, kI32, {2, 1});        // stride
    tensor(12, {4}, kI32, {0, 1, 0, 1});  // pad_amount
    tensor(13, {4}, kI32, {0, 0, 0, 0});
    tensor(14, {4}, kI32, {1, 1, 1, 1});
    tensor(15, {4}, kI32, {2, 5, 3, 1});
  }

  template <typename Node>
  std::unique_ptr<Node> setUp(OpBuilder& b, Vyn_ErrorCode_t expected = VYN_SUCCESS) {
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }
  static void poolParams(OpBuilder& b, uint32_t pad) {
    b.tensorParamId("filter_size", 10).tensorParamId("stride", 11).tensorParamId("pad_amount", pad);
  }
};

template <typename Params>
void expectPadding(const Params& p, int padding, int width, int height, int widthOffset,
                   int heightOffset) {
  EXPECT_EQ(p.padding, padding);
  EXPECT_EQ(p.paddingValues.width, width);
  EXPECT_EQ(p.paddingValues.height, height);
  EXPECT_EQ(p.paddingValues.width_offset, widthOffset);
  EXPECT_EQ(p.paddingValues.height_offset, heightOffset);
}

TEST_F(DensePoolNodeTest, PoolingRecordsFromTheTensorParameters) {
  OpBuilder b("PoolMax2d", "max");
  b.inId(1).outId(3);
  poolParams(b, 12);
  auto max = setUp<VynNode_TfMaxPool2D>(b);
  EXPECT_EQ(max->params().filter_height, 3);
  EXPECT_EQ(max->params().filter_width, 2);
  EXPECT_EQ(max->params().stride_height, 2);
  EXPECT_EQ(max->params().stride_width, 1);
  EXPECT_EQ(max->params().activation, kTfLiteActNone);
  expectPadding(max->params(), kTfLitePaddingSame, 0, 0, 1, 1);
  EXPECT_EQ(max->adapter().node().builtin_data, &max->params());
  EXPECT_EQ(max->getRegistration(), tflite::ops::custom::Register_MAX_POOL_2D());
  EXPECT_EQ(max->checkAllParamsSet(), 0u);

  OpBuilder l2("L2Pool2d", "l2");
  l2.inId(1).outId(3);
  poolParams(l2, 15);
  expectPadding(setUp<VynNode_TfL2Pool2D>(l2)->params(), kTfLitePaddingSame, 3, 2, -2, 3);

  OpBuilder zero("PoolAvg2d", "avg");
  zero.inId(1).outId(3);
  poolParams(zero, 13);
  auto avg = setUp<VynNode_TfAvgPool2D>(zero);
  expectPadding(avg->params(), kTfLitePaddingValid, 0, 0, 0, 0);
  EXPECT_FALSE(avg->params().countPadForEdges);

  // A later all-zero amount does not set the padding back.
  OpBuilder twice("PoolAvg2d", "avg");
  twice.inId(1).outId(3).tensorParamId("pad_amount", 14).tensorParamId("pad_amount", 13);
  expectPadding(setUp<VynNode_TfAvgPool2D>(twice)->params(), kTfLitePaddingSame, 0, 0, 0, 0);
}

TEST_F(DensePoolNodeTest, CountPadForEdgesIsAverageOnly) {
  OpBuilder avg("PoolAvg2d", "avg");
  avg.inId(1).outId(3).scalar("count_pad_for_edges", VYN_DATATYPE_BOOL_8, 1);
  poolParams(avg, 12);
  EXPECT_TRUE(setUp<VynNode_TfAvgPool2D>(avg)->params().countPadForEdges);

  OpBuilder max("PoolMax2d", "max");
  max.inId(1).outId(3).scalar("count_pad_for_edges", VYN_DATATYPE_BOOL_8, 1);
  setUp<VynNode_TfMaxPool2D>(max, 6000u);
  OpBuilder l2("L2Pool2d", "l2");
  l2.inId(1).outId(3).scalar("count_pad_for_edges", VYN_DATATYPE_BOOL_8, 1);
  setUp<VynNode_TfL2Pool2D>(l2, 6000u);

  OpBuilder asTensor("PoolAvg2d", "avg");
  asTensor.inId(1).outId(3).tensorParamId("count_pad_for_edges", 11);
  setUp<VynNode_TfAvgPool2D>(asTensor, 6000u);
}

TEST_F(DensePoolNodeTest, MandatoryPoolingParameters) {
  OpBuilder b("PoolMax2d", "max");
  b.inId(1).outId(3).tensorParamId("filter_size", 10).tensorParamId("stride", 11);
  auto node = setUp<VynNode_TfMaxPool2D>(b);
  EXPECT_EQ(node->checkAllParamsSet(), 6000u);
}

TEST_F(DensePoolNodeTest, L2PoolingChecksItsOutputAfterTheParameters) {
  // Two outputs and a parameter it cannot read: max fails on the outputs, L2 on the parameter.
  OpBuilder b("L2Pool2d", "l2");
  b.inId(1).outId(3).outId(2).scalar("unknown", kI32, 1);
  poolParams(b, 12);
  setUp<VynNode_TfL2Pool2D>(b, 6000u);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1"), 0u);
  setUp<VynNode_TfMaxPool2D>(b, 6000u);
  EXPECT_EQ(errorsContaining("VynNode_TfMaxPool2D.cpp:"), 1u);

  OpBuilder good("L2Pool2d", "l2");
  good.inId(1).outId(3).outId(2);
  poolParams(good, 12);
  brel_test::LogCapture::clear();
  auto node = setUp<VynNode_TfL2Pool2D>(good, 6000u);
  EXPECT_EQ(errorsContaining("VynNode_TfL2Pool2D.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1 was not true."), 1u);
  EXPECT_EQ(node->params().filter_height, 3);
}

TEST_F(DensePoolNodeTest, FullyConnectedAlwaysHandsThreeInputs) {
  tensor(20, {3, 2});
  tensor(21, {2});
  tensor(22, {2, 2});
  OpBuilder noBias("FullyConnected", "fc");
  noBias.inId(4).inId(20).outId(22).scalarU("whatever", 7).tensorParamId("stride", 11);
  auto node = setUp<VynNode_TfFullyConnected>(noBias);
  const TfliteAdapter& a = node->adapter();
  ASSERT_EQ(a.inputIndices().size(), 3u);
  EXPECT_EQ(a.inputIndices()[2], -1);
  EXPECT_TRUE(node->params().keep_num_dims);
  EXPECT_EQ(node->params().weights_format, kTfLiteFullyConnectedWeightsFormatDefault);
  EXPECT_EQ(a.node().builtin_data, &node->params());

  tensor(23, {2});
  OpBuilder withBias("FullyConnected", "fc");
  withBias.inId(1).inId(20).inId(21).outId(22);
  auto biased = setUp<VynNode_TfFullyConnected>(withBias);
  EXPECT_NE(biased->adapter().inputIndices()[2], -1);
  EXPECT_FALSE(biased->params().keep_num_dims);

  OpBuilder one("FullyConnected", "fc");
  one.inId(1).outId(22);
  setUp<VynNode_TfFullyConnected>(one, 6000u);
  EXPECT_EQ(errorsContaining("(opConfig->numOfInputs == 2) || (opConfig->numOfInputs == 3) was "
                             "not true."),
            1u);
  EXPECT_EQ(errorsContaining("VynNode_TfFullyConnected.cpp:"), 1u);
}

TEST_F(DensePoolNodeTest, MatMulTranspositionsAreScalars) {
  OpBuilder b("MatMul", "mm");
  b.inId(4).inId(4).outId(4).scalar("transpose_in1", VYN_DATATYPE_BOOL_8, 1);
  auto node = setUp<VynNode_TfMatMul>(b);
  EXPECT_FALSE(node->params().transposeIn0);
  EXPECT_TRUE(node->params().transposeIn1);
  EXPECT_EQ(node->checkAllParamsSet(), 0u);

  OpBuilder asTensor("MatMul", "mm");
  asTensor.inId(4).inId(4).outId(4).tensorParamId("transpose_in0", 11);
  setUp<VynNode_TfMatMul>(asTensor, 6000u);

  OpBuilder three("MatMul", "mm");
  three.inId(4).inId(4).inId(4).outId(4);
  setUp<VynNode_TfMatMul>(three, 6000u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 2 was not true."), 1u);
}

TEST_F(DensePoolNodeTest, Correlation1DNeedsDisplacementAndShift) {
  OpBuilder b("Correlation1D", "corr");
  b.inId(1).inId(2).outId(3).scalarU("displacement", 3).scalarI("shift", -2);
  auto node = setUp<VynNode_TfCorrelation1D>(b);
  EXPECT_EQ(node->params().displacement, 3u);
  EXPECT_EQ(node->params().shift, -2);
  EXPECT_EQ(node->checkAllParamsSet(), 0u);

  OpBuilder missing("Correlation1D", "corr");
  missing.inId(1).inId(2).outId(3).scalarU("displacement", 3);
  EXPECT_EQ(setUp<VynNode_TfCorrelation1D>(missing)->checkAllParamsSet(), 6000u);

  OpBuilder other("Correlation1D", "corr");
  other.inId(1).inId(2).outId(3).scalarU("displacement", 3).scalarI("shift", 0).scalarI("x", 0);
  setUp<VynNode_TfCorrelation1D>(other, 6000u);
}

}  // namespace
