// The "Conv2d" node class: its record from the parameters, its count checks and what it hands
// the kernel.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/VynNode_TfConv2D.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using vyn::cpu::VynNode_TfConv2D;

namespace {

constexpr uint32_t kU32 = VYN_DATATYPE_UINT_32;

class ConvNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    tensor(1, {1, 5, 5, 2});                                          // input
    tensor(2, {3, 3, 2, 4}, VYN_DATATYPE_FLOAT_32,
           std::vector<int32_t>(3 * 3 * 2 * 4, 0));                   // static filter
    tensor(3, {4}, VYN_DATATYPE_FLOAT_32, std::vector<int32_t>(4, 0)); // bias
    tensor(4, {1, 5, 5, 4});                                          // output
    tensor(5, {3, 3, 2, 4});                                          // filter computed in the graph
  }

  // A static uint32 parameter tensor of the graph, named in the builder by a full record
  // that carries its data.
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

  OpBuilder conv(std::vector<int32_t> pad = {1, 1, 1, 1}, std::vector<int32_t> stride = {1, 1}) {
    OpBuilder b("Conv2d", "conv");
    b.inId(1).inId(2).inId(3).outId(4);
    param(b, "stride", std::move(stride));
    param(b, "pad_amount", std::move(pad), {2, 2});
    return b;
  }

  std::deque<brel_test::DescHolder> m_params;
  std::deque<std::vector<int32_t>> m_values;
  uint32_t m_nextParam = 10;

  Vyn_ErrorCode_t setUp(VynNode_TfConv2D& node, OpBuilder& b) {
    node.setGraphHandle(graphPointer());
    node.initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    return node.setup(&config);
  }
};

TEST_F(ConvNodeTest, PadAmountsStridesAndDilationsFillTheRecord) {
  const struct {
    std::vector<int32_t> pad;
    TfLitePadding padding;
    TfLitePaddingValues values;  // width, height, width_offset, height_offset
  } cases[] = {
      {{0, 0, 0, 0}, kTfLitePaddingValid, {0, 0, 0, 0}},
      {{1, 1, 1, 1}, kTfLitePaddingSame, {1, 1, 0, 0}},
      {{0, 1, 0, 1}, kTfLitePaddingSame, {0, 0, 1, 1}},
      {{2, 0, 3, 1}, kTfLitePaddingSame, {3, 2, -2, -2}},
  };
  for (const auto& c : cases) {
    OpBuilder b = conv(c.pad, {2, 1});
    VynNode_TfConv2D node(b.config());
    ASSERT_EQ(setUp(node, b), VYN_SUCCESS);
    const TfLiteCustomConvParams& p = node.params();
    EXPECT_EQ(p.padding, c.padding);
    EXPECT_EQ(p.paddingValues.width, c.values.width);
    EXPECT_EQ(p.paddingValues.height, c.values.height);
    EXPECT_EQ(p.paddingValues.width_offset, c.values.width_offset);
    EXPECT_EQ(p.paddingValues.height_offset, c.values.height_offset);
    EXPECT_EQ(p.stride_height, 2);
    EXPECT_EQ(p.stride_width, 1);
    // Defaults.
    EXPECT_EQ(p.dilation_height_factor, 1);
    EXPECT_EQ(p.dilation_width_factor, 1);
    EXPECT_EQ(p.group, 1u);
    EXPECT_EQ(p.activation, kTfLiteActNone);
    EXPECT_FALSE(p.dynamicWeights);
    EXPECT_EQ(node.adapter().node().builtin_data, &p);
  }

  OpBuilder b = conv();
  param(b, "dilation", {3, 2});
  b.scalarU("group", 2);
  VynNode_TfConv2D node(b.config());
  ASSERT_EQ(setUp(node, b), VYN_SUCCESS);
  EXPECT_EQ(node.params().dilation_height_factor, 3);
  EXPECT_EQ(node.params().dilation_width_factor, 2);
  EXPECT_EQ(node.params().group, 2u);
}

TEST_F(ConvNodeTest, FilterNotStaticMeansDynamicWeights) {
  OpBuilder b("Conv2d", "conv");
  b.inId(1).inId(5).inId(3).outId(4);
  param(b, "stride", {1, 1});
  param(b, "pad_amount", {0, 0, 0, 0});
  VynNode_TfConv2D node(b.config());
  ASSERT_EQ(setUp(node, b), VYN_SUCCESS);
  EXPECT_TRUE(node.params().dynamicWeights);
}

TEST_F(ConvNodeTest, CountChecksAndParameterKindsFailTheSetup) {
  const struct {
    const char* label;
    int inputs, outputs;
    const char* logged;  // null: nothing logged
    size_t kernelInputs;
  } counts[] = {
      {"one input", 1, 1, "(opConfig->numOfInputs > 1 && opConfig->numOfInputs < 4) was not true.",
       0},
      {"four inputs", 4, 1,
       "(opConfig->numOfInputs > 1 && opConfig->numOfInputs < 4) was not true.", 0},
      {"two outputs", 3, 2, "opConfig->numOfOutputs == 1 was not true.", 3},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.label);
    OpBuilder b("Conv2d", "conv");
    for (int i = 0; i < c.inputs; ++i) b.inId(static_cast<uint32_t>(1 + std::min(i, 2)));
    for (int i = 0; i < c.outputs; ++i) b.outId(4);
    VynNode_TfConv2D node(b.config());
    brel_test::LogCapture::clear();
    EXPECT_EQ(setUp(node, b), 6000u);
    EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfConv2D.cpp:"), 1u);
    EXPECT_EQ(errorsContaining(c.logged), 1u);
    EXPECT_EQ(node.adapter().inputIndices().size(), c.kernelInputs);
  }

  OpBuilder unknown = conv();
  unknown.scalarU("depth_multiplier", 1);
  OpBuilder groupAsTensor = conv();
  param(groupAsTensor, "group", {2});
  OpBuilder strideAsScalar("Conv2d", "conv");
  strideAsScalar.inId(1).inId(2).inId(3).outId(4).scalarU("stride", 1);
  for (OpBuilder* b : {&unknown, &groupAsTensor, &strideAsScalar}) {
    VynNode_TfConv2D node(b->config());
    EXPECT_EQ(setUp(node, *b), 6000u);
  }
}

TEST_F(ConvNodeTest, TheRegistryMakesARealNodeAndPadAmountIsMandatory) {
  contextTensor(6, {1, 5, 5, 2}, VYN_DATATYPE_FLOAT_32);
  contextTensor(7, {1, 5, 5, 4}, VYN_DATATYPE_FLOAT_32, VYN_TENSOR_TYPE_APP_READ);
  contextTensor(8, {1, 5, 5, 4}, VYN_DATATYPE_FLOAT_32, VYN_TENSOR_TYPE_APP_READ);
  OpBuilder good("Conv2d", "conv");
  good.inId(6).inId(2).inId(3).outId(7);
  param(good, "stride", {1, 1});
  param(good, "pad_amount", {1, 1, 1, 1}, {2, 2});
  EXPECT_EQ(add(good), VYN_SUCCESS);
  OpBuilder noPad("Conv2d", "conv2");
  noPad.inId(6).inId(2).inId(3).outId(8);
  param(noPad, "stride", {1, 1});
  VynNode_TfConv2D node(noPad.config());
  EXPECT_EQ(setUp(node, noPad), VYN_SUCCESS);
  EXPECT_EQ(node.checkAllParamsSet(), 6000u);
}

}  // namespace
