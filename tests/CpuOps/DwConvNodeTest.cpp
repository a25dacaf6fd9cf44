// The "DepthWiseConv2d" node class: its filter conversion, depth multiplier, record and count
// checks.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuGraph.hpp"
#include "CPU/src/CpuOps/VynNode_TfDepthwiseConv2D.hpp"
#include "CPU/src/CpuOps/VynNode_TfTransposeConv2D.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using vyn::cpu::VynNode_TfDepthwiseConv2D;

namespace {

constexpr uint32_t kU32 = VYN_DATATYPE_UINT_32;

class DwConvNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    tensor(1, {1, 8, 8, 16});  // input
    std::vector<int32_t> filter(3 * 3 * 32);
    for (size_t i = 0; i < filter.size(); ++i) filter[i] = static_cast<int32_t>(i);
    tensor(2, {3, 3, 1, 32}, VYN_DATATYPE_FLOAT_32, filter);  // static filter
    tensor(3, {32}, VYN_DATATYPE_FLOAT_32, std::vector<int32_t>(32, 0));
    tensor(4, {1, 8, 8, 32});
  }

  void param(OpBuilder& b, const char* name, std::vector<int32_t> values,
             std::vector<uint32_t> dims = {}) {
    if (dims.empty()) dims = {static_cast<uint32_t>(values.size())};
    const uint32_t id = m_nextParam++;
    tensor(id, dims, kU32, values);
    auto& held = m_params.emplace_back(id, VYN_TENSOR_TYPE_STATIC, dims, kU32);
    m_values.push_back(std::move(values));
    held.withData(m_values.back().data(), static_cast<uint32_t>(m_values.back().size() * 4));
    b.tensorParamId(name, id);
    b.param(b.config().numOfParams - 1).tensorParam = held.desc;
  }

  OpBuilder dwconv(int inputs = 3) {
    OpBuilder b("DepthWiseConv2d", "dw");
    b.inId(1).inId(2);
    if (inputs == 3) b.inId(3);
    b.outId(4);
    param(b, "stride", {2, 1});
    param(b, "pad_amount", {0, 1, 0, 1});
    return b;
  }

  Vyn_ErrorCode_t setUp(VynNode_TfDepthwiseConv2D& node, OpBuilder& b) {
    node.setGraphHandle(graphPointer());
    node.initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    return node.setup(&config);
  }

  std::vector<uint32_t> dimsOf(uint32_t id) {
    const auto t = graph()->getTensor(id);
    return {t->getCurrentDimensions(), t->getCurrentDimensions() + t->getRank()};
  }

  std::deque<brel_test::DescHolder> m_params;
  std::deque<std::vector<int32_t>> m_values;
  uint32_t m_nextParam = 10;
};

TEST_F(DwConvNodeTest, FilterBecomesOneHeightWidthChannelsAndGivesTheMultiplier) {
  OpBuilder b = dwconv();
  param(b, "dilation", {2, 3});
  VynNode_TfDepthwiseConv2D node(b.config());
  ASSERT_EQ(setUp(node, b), VYN_SUCCESS);
  EXPECT_EQ(dimsOf(2), (std::vector<uint32_t>{1, 3, 3, 32}));
  // Dimension 2 is 1: the data stays in place.
  const auto* data = static_cast<const int32_t*>(graph()->getTensor(2)->getData());
  EXPECT_EQ(data[33], 33);
  EXPECT_EQ(graph()->getTensor(2)->getLayoutState(), 3u);
  EXPECT_EQ(graph()->getTensor(1)->getLayoutState(), 1u);

  const TfLiteCustomDepthwiseConvParams& p = node.params();
  EXPECT_EQ(p.depthMultiplier, 2);
  EXPECT_EQ(p.stride_height, 2);
  EXPECT_EQ(p.stride_width, 1);
  EXPECT_EQ(p.dilation_height_factor, 2);
  EXPECT_EQ(p.dilation_width_factor, 3);
  EXPECT_EQ(p.padding, kTfLitePaddingSame);
  EXPECT_EQ(p.paddingValues.height, 0);
  EXPECT_EQ(p.paddingValues.height_offset, 1);
  EXPECT_EQ(p.paddingValues.width_offset, 1);
  EXPECT_EQ(p.activation, kTfLiteActNone);
  EXPECT_EQ(node.adapter().node().builtin_data, &p);
  EXPECT_EQ(node.adapter().inputIndices().size(), 3u);
}

TEST_F(DwConvNodeTest, AFilterSharedByTwoNodesIsConvertedOnce) {
  OpBuilder first = dwconv(2), second = dwconv(2);
  VynNode_TfDepthwiseConv2D a(first.config()), b(second.config());
  ASSERT_EQ(setUp(a, first), VYN_SUCCESS);
  ASSERT_EQ(setUp(b, second), VYN_SUCCESS);
  EXPECT_EQ(dimsOf(2), (std::vector<uint32_t>{1, 3, 3, 32}));
  EXPECT_EQ(b.params().depthMultiplier, 2);
  EXPECT_EQ(a.adapter().inputIndices().size(), 2u);
}

TEST_F(DwConvNodeTest, DefaultsCountChecksAndParameterKinds) {
  {
    OpBuilder b("DepthWiseConv2d", "dw");
    b.inId(1).inId(2).outId(4);
    param(b, "stride", {1, 1});
    param(b, "pad_amount", {0, 0, 0, 0});
    VynNode_TfDepthwiseConv2D node(b.config());
    ASSERT_EQ(setUp(node, b), VYN_SUCCESS);
    EXPECT_EQ(node.params().padding, kTfLitePaddingValid);
    EXPECT_EQ(node.params().dilation_height_factor, 1);
    EXPECT_EQ(node.params().dilation_width_factor, 1);
  }
  {
    OpBuilder b("DepthWiseConv2d", "dw");
    b.inId(1).outId(4);
    VynNode_TfDepthwiseConv2D node(b.config());
    brel_test::LogCapture::clear();
    EXPECT_EQ(setUp(node, b), 6000u);
    EXPECT_EQ(errorsContaining("VynNode_TfDepthwiseConv2D.cpp:"), 1u);
    EXPECT_EQ(errorsContaining("(opConfig->numOfInputs > 1 && opConfig->numOfInputs < 4)"), 1u);
  }
  {
    OpBuilder b = dwconv();
    b.outId(4);
    VynNode_TfDepthwiseConv2D node(b.config());
    brel_test::LogCapture::clear();
    EXPECT_EQ(setUp(node, b), 6000u);
    EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1"), 1u);
  }
  {
    OpBuilder b = dwconv();
    b.scalarU("group", 2);
    VynNode_TfDepthwiseConv2D node(b.config());
    EXPECT_EQ(setUp(node, b), 6000u);
  }
}

}  // namespace

namespace {

using vyn::cpu::VynNode_TfTransposeConv2D;

// Transposed convolution nodes over input 1 [1, 2, 2, 4], static filter 2 [3, 3, 4, 3] and
// bias 3, output 4 [1, 5, 5, 6] (group 2 makes 6 output channels of 3 per group).
class TransposeNodeTest : public DwConvNodeTest {
 protected:
  void SetUp() override {
    brel_test::GraphFixture::SetUp();
    tensor(1, {1, 2, 2, 4});
    std::vector<int32_t> filter(3 * 3 * 4 * 3);
    for (size_t i = 0; i < filter.size(); ++i) filter[i] = static_cast<int32_t>(i);
    tensor(2, {3, 3, 4, 3}, VYN_DATATYPE_FLOAT_32, filter);
    tensor(3, {6}, VYN_DATATYPE_FLOAT_32, std::vector<int32_t>(6, 0));
    tensor(4, {1, 5, 5, 6});
    tensor(5, {1, 5, 5});
  }

  OpBuilder transposed(uint32_t output = 4) {
    OpBuilder b("TransposeConv2d", "tc");
    b.inId(1).inId(2).inId(3).outId(output);
    param(b, "stride", {2, 2});
    param(b, "pad_amount", {0, 0, 0, 0});
    b.scalarU("group", 2);
    return b;
  }

  Vyn_ErrorCode_t setUpT(VynNode_TfTransposeConv2D& node, OpBuilder& b) {
    node.setGraphHandle(graphPointer());
    node.initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    return node.setup(&config);
  }
};

TEST_F(TransposeNodeTest, KernelSeesTheOutputShapeThenTheRotatedFilterTheDataAndTheBias) {
  OpBuilder b = transposed();
  param(b, "output_padding", {1, 0});
  VynNode_TfTransposeConv2D node(b.config());
  ASSERT_EQ(setUpT(node, b), VYN_SUCCESS);
  const auto& adapter = node.adapter();
  ASSERT_EQ(adapter.inputIndices().size(), 4u);
  const TfLiteTensor* shape = adapter.tensor(adapter.inputIndices()[0]);
  ASSERT_EQ(shape->type, kTfLiteInt32);
  EXPECT_EQ(std::vector<int32_t>(shape->data.i32, shape->data.i32 + 4),
            (std::vector<int32_t>{1, 5, 5, 6}));
  EXPECT_EQ(dimsOf(2), (std::vector<uint32_t>{3, 3, 3, 4}));
  // Element (fy, fx, ic, o) = ((fy * 3 + fx) * 4 + ic) * 3 + o moved to (o, fy, fx, ic).
  const auto* data = static_cast<const int32_t*>(graph()->getTensor(2)->getData());
  const int o = 2, fy = 1, fx = 2, ic = 3;
  EXPECT_EQ(data[((o * 3 + fy) * 3 + fx) * 4 + ic], ((fy * 3 + fx) * 4 + ic) * 3 + o);
  const TfLiteCustomTransposeConvParams& p = node.params();
  EXPECT_EQ(p.group, 2u);
  EXPECT_EQ(p.strideHeight, 2);
  EXPECT_EQ(p.outputPaddingHeight, 1);
  EXPECT_EQ(p.outputPaddingWidth, 0);
  EXPECT_EQ(p.padding, kTfLitePaddingValid);

  // A second node on the same filter does not rotate it again.
  OpBuilder second = transposed();
  VynNode_TfTransposeConv2D other(second.config());
  ASSERT_EQ(setUpT(other, second), VYN_SUCCESS);
  EXPECT_EQ(dimsOf(2), (std::vector<uint32_t>{3, 3, 3, 4}));
  EXPECT_EQ(data[((o * 3 + fy) * 3 + fx) * 4 + ic], ((fy * 3 + fx) * 4 + ic) * 3 + o);
}

TEST_F(TransposeNodeTest, AnOutputOfAnotherRankFailsTheSetup) {
  OpBuilder b = transposed(5);
  VynNode_TfTransposeConv2D node(b.config());
  brel_test::LogCapture::clear();
  EXPECT_EQ(setUpT(node, b), 6000u);
  EXPECT_EQ(errorsContaining("VynNode_TfTransposeConv2D.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("output->getRank() == 4"), 1u);
}

// A client-written filter keeps its layout: each execute reads what the client wrote last.
TEST_F(TransposeNodeTest, ANonStaticFilterRewrittenBetweenExecutesGivesTheNewResult) {
  contextTensor(20, {1, 1, 1, 2}, VYN_DATATYPE_FLOAT_32);
  contextTensor(21, {2, 1, 2, 3}, VYN_DATATYPE_FLOAT_32);  // kH 2, kW 1, inC 2, outC 3
  contextTensor(22, {1, 2, 1, 3}, VYN_DATATYPE_FLOAT_32, VYN_TENSOR_TYPE_APP_READ);
  OpBuilder b("TransposeConv2d", "tc");
  b.inId(20).inId(21).outId(22);
  param(b, "stride", {1, 1});
  param(b, "pad_amount", {0, 0, 0, 0}, {2, 2});
  ASSERT_EQ(add(b), VYN_SUCCESS);
  ASSERT_EQ(VynGraph_finalize(m_graph, 0), VYN_SUCCESS);

  std::vector<float> input = {1, 10};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // filter[fy][0][ic][oc]
    std::vector<float> filter(12);
    for (size_t i = 0; i < filter.size(); ++i) filter[i] = float(round == 0 ? i : 2 * i + 1);
    std::vector<float> result(6, -1.0f);
    Vyn_TensorDesc_t feeds[2] = {};
    feeds[0].id = 20;
    feeds[0].clientBuf = {input.data(), 8};
    feeds[1].id = 21;
    feeds[1].clientBuf = {filter.data(), 48};
    Vyn_TensorDesc_t fetch{};
    fetch.id = 22;
    fetch.clientBuf = {result.data(), 24};
    ASSERT_EQ(VynGraph_execute(m_graph, feeds, 2, &fetch, 1, 0), VYN_SUCCESS);
    std::vector<float> expected(6);
    for (int fy = 0; fy < 2; ++fy)
      for (int oc = 0; oc < 3; ++oc)
        expected[size_t(fy * 3 + oc)] = input[0] * filter[size_t((fy * 2 + 0) * 3 + oc)] +
                                        input[1] * filter[size_t((fy * 2 + 1) * 3 + oc)];
    EXPECT_EQ(result, expected);
  }
}

}  // namespace
