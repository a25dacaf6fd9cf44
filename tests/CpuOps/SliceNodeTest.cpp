#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/VynNode_TfBatchToSpace.hpp"
#include "CPU/src/CpuOps/VynNode_TfChannelShuffle.hpp"
#include "CPU/src/CpuOps/VynNode_TfDepthToSpace.hpp"
#include "CPU/src/CpuOps/VynNode_TfGather.hpp"
#include "CPU/src/CpuOps/VynNode_TfOneHot.hpp"
#include "CPU/src/CpuOps/VynNode_TfPad.hpp"
#include "CPU/src/CpuOps/VynNode_TfSpaceToBatch.hpp"
#include "CPU/src/CpuOps/VynNode_TfSpaceToDepth.hpp"
#include "CPU/src/CpuOps/VynNode_TfStridedSlice.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

constexpr uint32_t kData = 1, kData2 = 2, kOut = 4, kOut2 = 5;
constexpr uint32_t kRanges = 10, kPaddings = 11, kBlock = 12, kBlock23 = 13, kCrops = 14;

class SliceNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    tensor(kData, {1, 4, 4, 2});
    tensor(kData2, {4});
    tensor(kOut, {1, 4, 4, 2});
    tensor(kOut2, {4});
    tensor(kRanges, {2, 3}, VYN_DATATYPE_INT_32, {0, 4, 1, 1, 5, 2});
    tensor(kPaddings, {4, 2}, VYN_DATATYPE_INT_32, {0, 0, 1, 1, 1, 1, 0, 0});
    tensor(kBlock, {2}, VYN_DATATYPE_INT_32, {2, 2});
    tensor(kBlock23, {2}, VYN_DATATYPE_INT_32, {2, 3});
    tensor(kCrops, {2, 2}, VYN_DATATYPE_INT_32, {0, 0, 0, 0});
  }

  template <typename Node>
  std::unique_ptr<Node> setUp(OpBuilder& b, Vyn_ErrorCode_t expected = VYN_SUCCESS) {
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    brel_test::LogCapture::clear();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }

  // Kernel input k as the kernel sees it.
  static const TfLiteTensor* input(const VynNode_Tflite& node, size_t k) {
    const TfliteAdapter& a = node.adapter();
    return k < a.inputIndices().size() ? a.tensor(a.inputIndices()[k]) : nullptr;
  }
  template <typename T>
  static std::vector<T> values(const TfLiteTensor* t) {
    std::vector<T> v(t ? t->bytes / sizeof(T) : 0);
    if (!v.empty()) std::memcpy(v.data(), t->data.raw, t->bytes);
    return v;
  }
  const void* dataOf(uint32_t id) { return getGraphTensor(m_graph, id)->getData(); }
};

TEST_F(SliceNodeTest, StridedSliceSplitsRangesIntoThreeTensors) {
  OpBuilder b("StridedSlice");
  b.inId(kData2).outId(kOut2).tensorParamId("ranges", kRanges);
  auto node = setUp<VynNode_TfStridedSlice>(b);
  ASSERT_EQ(node->adapter().inputIndices().size(), 4u);
  EXPECT_EQ(input(*node, 0)->data.raw, dataOf(kData2));
  const std::vector<int32_t> expected[3] = {{0, 1}, {4, 5}, {1, 2}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(input(*node, 1 + k)->type, kTfLiteInt32);
    EXPECT_EQ(values<int32_t>(input(*node, 1 + k)), expected[k]) << k;
  }
  const TfLiteCustomStridedSliceParams& p = node->params();
  EXPECT_EQ(node->adapter().node().builtin_data, &p);
  EXPECT_EQ(p.begin_mask | p.end_mask | p.ellipsis_mask | p.new_axis_mask | p.shrink_axis_mask, 0);
  EXPECT_EQ(node->checkAllParamsSet(), 0u);
}

TEST_F(SliceNodeTest, StridedSliceMasksReachTheirFields) {
  const struct {
    const char* name;
    int32_t TfLiteCustomStridedSliceParams::*field;
  } masks[] = {{"begin_mask", &TfLiteCustomStridedSliceParams::begin_mask},
               {"end_mask", &TfLiteCustomStridedSliceParams::end_mask},
               {"ellipsis_mask", &TfLiteCustomStridedSliceParams::ellipsis_mask},
               {"new_axes_mask", &TfLiteCustomStridedSliceParams::new_axis_mask},
               {"shrink_axes", &TfLiteCustomStridedSliceParams::shrink_axis_mask}};
  for (const auto& m : masks) {
    OpBuilder b("StridedSlice");
    b.inId(kData2).outId(kOut2).tensorParamId("ranges", kRanges).scalarU(m.name, 5);
    auto node = setUp<VynNode_TfStridedSlice>(b);
    const TfLiteCustomStridedSliceParams& p = node->params();
    const int32_t sum =
        p.begin_mask + p.end_mask + p.ellipsis_mask + p.new_axis_mask + p.shrink_axis_mask;
    EXPECT_EQ(p.*m.field, 5) << m.name;
    EXPECT_EQ(sum, 5) << m.name;
  }
}

TEST_F(SliceNodeTest, StridedSliceRefusals) {
  // Two outputs: logged after the parameters were applied.
  OpBuilder two("StridedSlice");
  two.inId(kData2).outId(kOut2).outId(kOut).tensorParamId("ranges", kRanges).scalarU("end_mask", 1);
  auto node = setUp<VynNode_TfStridedSlice>(two, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfStridedSlice.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1 was not true."), 1u);
  EXPECT_EQ(node->params().end_mask, 1);
  EXPECT_EQ(node->adapter().inputIndices().size(), 4u);

  OpBuilder inputs("StridedSlice");
  inputs.inId(kData2).inId(kData).outId(kOut2).tensorParamId("ranges", kRanges);
  setUp<VynNode_TfStridedSlice>(inputs, 6000);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 1 was not true."), 1u);

  // Silent refusals: a scalar "ranges", an unknown name, and (mended) ranges that are not
  // [n][3] 32-bit integers.
  tensor(20, {6}, VYN_DATATYPE_INT_32, {0, 4, 1, 1, 5, 2});
  tensor(21, {3, 2}, VYN_DATATYPE_INT_32, {0, 4, 1, 1, 5, 2});
  tensor(22, {2, 3}, VYN_DATATYPE_FLOAT_32, {0, 4, 1, 1, 5, 2});
  tensor(23, {0, 3}, VYN_DATATYPE_INT_32, {0});
  std::vector<OpBuilder> silent;
  silent.emplace_back("StridedSlice").inId(kData2).outId(kOut2).scalarU("ranges", 1);
  silent.emplace_back("StridedSlice").inId(kData2).outId(kOut2).scalarU("stride", 1);
  for (uint32_t id : {20u, 21u, 22u, 23u}) {
    silent.emplace_back("StridedSlice").inId(kData2).outId(kOut2).tensorParamId("ranges", id);
  }
  for (OpBuilder& b : silent) {
    setUp<VynNode_TfStridedSlice>(b, 6000);
    EXPECT_TRUE(brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
  }
}

TEST_F(SliceNodeTest, GatherHandsTheSignedAxis) {
  OpBuilder b("Gather");
  b.inId(kData).inId(kData2).outId(kOut).scalarI("axis", -1);
  auto node = setUp<VynNode_TfGather>(b);
  EXPECT_EQ(node->params().axis, -1);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
  EXPECT_EQ(node->adapter().inputIndices().size(), 2u);
  EXPECT_EQ(node->checkAllParamsSet(), 0u);

  OpBuilder tensorAxis("Gather");
  tensorAxis.inId(kData).inId(kData2).outId(kOut).tensorParamId("axis", kBlock);
  setUp<VynNode_TfGather>(tensorAxis, 6000);
  OpBuilder one("Gather");
  one.inId(kData).outId(kOut).scalarI("axis", 0);
  setUp<VynNode_TfGather>(one, 6000);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 2 was not true."), 1u);
}

TEST_F(SliceNodeTest, OneHotMakesDepthOnAndOffTensors) {
  OpBuilder b("OneHot");
  b.inId(kData2)
      .inId(kData)
      .inId(kData)
      .outId(kOut)
      .scalarU("depth", 10)
      .scalarI("on_value", 1)
      .scalarI("off_value", 0);
  auto node = setUp<VynNode_TfOneHot>(b);
  ASSERT_EQ(node->adapter().inputIndices().size(), 4u);
  EXPECT_EQ(input(*node, 0)->data.raw, dataOf(kData2));
  EXPECT_EQ(input(*node, 1)->type, kTfLiteInt32);
  EXPECT_EQ(values<int32_t>(input(*node, 1)), std::vector<int32_t>{10});
  EXPECT_EQ(input(*node, 2)->type, kTfLiteFloat32);
  EXPECT_EQ(values<float>(input(*node, 2)), std::vector<float>{1.0f});
  EXPECT_EQ(values<float>(input(*node, 3)), std::vector<float>{0.0f});
  EXPECT_EQ(node->params().axis, -1);
  EXPECT_EQ(node->checkAllParamsSet(), 0u);

  OpBuilder axis("OneHot");
  axis.inId(kData2).outId(kOut).scalarU("depth", 3).scalarI("axis", -1).scalarF("on_value", 2);
  auto partial = setUp<VynNode_TfOneHot>(axis);
  EXPECT_EQ(partial->params().axis, -1);
  EXPECT_EQ(partial->adapter().inputIndices().size(), 3u);

  OpBuilder six("OneHot");
  for (int i = 0; i < 6; ++i) six.inId(kData2);
  six.outId(kOut).scalarU("depth", 3);
  setUp<VynNode_TfOneHot>(six, 6000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfOneHot.cpp:"), 1u);
  EXPECT_EQ(
      errorsContaining("opConfig->numOfInputs >= 1 && opConfig->numOfInputs <= 5 was not true."),
      1u);
}

TEST_F(SliceNodeTest, PadHandsDataPaddingsConstantInThatOrder) {
  const struct {
    const char* label;
    bool constant;
    bool constantFirst;
  } cases[] = {{"no constant", false, false},
               {"paddings then constant", true, false},
               {"constant then paddings", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b("Pad");
    b.inId(kData).outId(kOut).scalarU("scheme", 0);
    if (c.constant && c.constantFirst) b.scalarI("pad_constant_value", 5);
    b.tensorParamId("pad_amount", kPaddings);
    if (c.constant && !c.constantFirst) b.scalarI("pad_constant_value", 5);
    auto node = setUp<VynNode_TfPad>(b);
    ASSERT_EQ(node->adapter().inputIndices().size(), c.constant ? 3u : 2u);
    EXPECT_EQ(input(*node, 0)->data.raw, dataOf(kData));
    EXPECT_EQ(input(*node, 1)->data.raw, dataOf(kPaddings));
    if (c.constant) {
      EXPECT_EQ(input(*node, 2)->type, kTfLiteFloat32);
      EXPECT_EQ(values<float>(input(*node, 2)), std::vector<float>{5.0f});
    }
    EXPECT_EQ(node->params().scheme, 0u);
    EXPECT_EQ(node->checkAllParamsSet(), 0u);
  }

  // "pad_amount" as a scalar is passed over, so the mandatory check fails.
  OpBuilder scalar("Pad");
  scalar.inId(kData).outId(kOut).scalarU("scheme", 1).scalarU("pad_amount", 1);
  auto node = setUp<VynNode_TfPad>(scalar);
  EXPECT_EQ(node->checkAllParamsSet(), 6000u);
  OpBuilder unknown("Pad");
  unknown.inId(kData).outId(kOut).scalarU("mode", 1);
  setUp<VynNode_TfPad>(unknown, 6000);
}

TEST_F(SliceNodeTest, DepthNodesReadOneSquareBlock) {
  OpBuilder s2d("SpaceToDepth");
  s2d.inId(kData).outId(kOut).tensorParamId("block_size", kBlock);
  EXPECT_EQ(setUp<VynNode_TfSpaceToDepth>(s2d)->params().block_size, 2);
  OpBuilder d2s("DepthToSpace");
  d2s.inId(kData).outId(kOut).tensorParamId("block_size", kBlock);
  auto node = setUp<VynNode_TfDepthToSpace>(d2s);
  EXPECT_EQ(node->params().block_size, 2);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());

  OpBuilder s2dUnequal("SpaceToDepth");
  s2dUnequal.inId(kData).outId(kOut).tensorParamId("block_size", kBlock23);
  setUp<VynNode_TfSpaceToDepth>(s2dUnequal, 6000);
  EXPECT_TRUE(brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
  OpBuilder d2sUnequal("DepthToSpace");
  d2sUnequal.inId(kData).outId(kOut).tensorParamId("block_size", kBlock23);
  setUp<VynNode_TfDepthToSpace>(d2sUnequal, 1000);
  EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfDepthToSpace.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("block_height == block_width was not true."), 1u);

  // Mended: a block tensor of one value is refused, not read past.
  tensor(20, {1}, VYN_DATATYPE_INT_32, {2});
  OpBuilder shortBlock("DepthToSpace");
  shortBlock.inId(kData).outId(kOut).tensorParamId("block_size", 20);
  setUp<VynNode_TfDepthToSpace>(shortBlock, 6000);
  OpBuilder scalarBlock("SpaceToDepth");
  scalarBlock.inId(kData).outId(kOut).scalarU("block_size", 2);
  setUp<VynNode_TfSpaceToDepth>(scalarBlock, 6000);
}

TEST_F(SliceNodeTest, SpaceBatchNodesHandBlockThenSpacingWhateverTheOrder) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    OpBuilder s2b("SpaceToBatch");
    s2b.inId(kData).outId(kOut);
    OpBuilder b2s("BatchToSpace");
    b2s.inId(kData).outId(kOut);
    if (reversed) {
      s2b.tensorParamId("pad_amount", kPaddings).tensorParamId("block_size", kBlock);
      b2s.tensorParamId("crops", kCrops).tensorParamId("block_size", kBlock);
    } else {
      s2b.tensorParamId("block_size", kBlock).tensorParamId("pad_amount", kPaddings);
      b2s.tensorParamId("block_size", kBlock).tensorParamId("crops", kCrops);
    }
    auto toBatch = setUp<VynNode_TfSpaceToBatch>(s2b);
    auto toSpace = setUp<VynNode_TfBatchToSpace>(b2s);
    ASSERT_EQ(toBatch->adapter().inputIndices().size(), 3u);
    ASSERT_EQ(toSpace->adapter().inputIndices().size(), 3u);
    EXPECT_EQ(input(*toBatch, 1)->data.raw, dataOf(kBlock));
    EXPECT_EQ(input(*toBatch, 2)->data.raw, dataOf(kPaddings));
    EXPECT_EQ(input(*toSpace, 1)->data.raw, dataOf(kBlock));
    EXPECT_EQ(input(*toSpace, 2)->data.raw, dataOf(kCrops));
    EXPECT_EQ(toBatch->adapter().node().builtin_data, nullptr);
  }
  OpBuilder onlyBlock("BatchToSpace");
  onlyBlock.inId(kData).outId(kOut).tensorParamId("block_size", kBlock);
  EXPECT_EQ(setUp<VynNode_TfBatchToSpace>(onlyBlock)->adapter().inputIndices().size(), 2u);
  OpBuilder wrongName("SpaceToBatch");
  wrongName.inId(kData)
      .outId(kOut)
      .tensorParamId("block_size", kBlock)
      .tensorParamId("crops", kCrops);
  setUp<VynNode_TfSpaceToBatch>(wrongName, 6000);
}

TEST_F(SliceNodeTest, ChannelShuffleAxisDefaultsToTheLast) {
  OpBuilder only("ChannelShuffle");
  only.inId(kData).outId(kOut).scalarU("num_groups", 4);
  auto node = setUp<VynNode_TfChannelShuffle>(only);
  EXPECT_EQ(node->params().num_groups, 4);
  EXPECT_EQ(node->params().axis, 3);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());

  for (bool axisFirst : {false, true}) {
    OpBuilder b("ChannelShuffle");
    b.inId(kData).outId(kOut);
    if (axisFirst) b.scalarI("axis", 1);
    b.scalarU("num_groups", 2);
    if (!axisFirst) b.scalarI("axis", 1);
    EXPECT_EQ(setUp<VynNode_TfChannelShuffle>(b)->params().axis, 1) << axisFirst;
  }

  OpBuilder tensorGroups("ChannelShuffle");
  tensorGroups.inId(kData).outId(kOut).tensorParamId("num_groups", kBlock);
  setUp<VynNode_TfChannelShuffle>(tensorGroups, 6000);
  OpBuilder twoOutputs("ChannelShuffle");
  twoOutputs.inId(kData).outId(kOut).outId(kOut2).scalarU("num_groups", 2);
  setUp<VynNode_TfChannelShuffle>(twoOutputs, 6000);
  EXPECT_TRUE(brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
}

}  // namespace
