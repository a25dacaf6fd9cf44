// Setups of the detection and box transform node classes, and the box counts the two count
// classes write into their outputs' shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/NodeCreator.hpp"
#include "CPU/src/CpuOps/VynNode_TfAxisAlignedBboxTransform.hpp"
#include "CPU/src/CpuOps/VynNode_TfBboxTransform.hpp"
#include "CPU/src/CpuOps/VynNode_TfBoxWithNmsLimit.hpp"
#include "CPU/src/CpuOps/VynNode_TfDetectionOutput.hpp"
#include "CPU/src/CpuOps/VynNode_TfGenerateProposals.hpp"
#include "CPU/src/CpuOps/VynNode_TfMultiClassNms.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::kF32;
using brel_test::kI32;
using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

int32_t bitsOf(float v) {
  int32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

class DetectionNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    for (uint32_t id = 1; id <= 6; ++id) tensor(id, {2, 8});
    tensor(7, {1, 1000});
    tensor(8, {1000});
    tensor(20, {4}, kF32, {bitsOf(1), bitsOf(2), bitsOf(3), bitsOf(4)});
    tensor(21, {2}, kI32, {-90, 90});
    tensor(22, {3}, kF32, {bitsOf(1), bitsOf(2), bitsOf(3)});
  }

  template <typename Node>
  std::unique_ptr<Node> setUp(OpBuilder& b, Vyn_ErrorCode_t expected) {
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }
  template <typename Node>
  Vyn_ErrorCode_t create(OpBuilder& b) {
    return createNode<Node>(b.config(), graphPointer()).getStatus();
  }
};

TEST_F(DetectionNodeTest, CountChecksNameTheClassFile) {
  const struct {
    const char* label;
    const char* type;
    int inputs, outputs;
    const char* file;
    const char* condition;
  } cases[] = {
      {"proposals", "GenerateProposals", 3, 3, "VynNode_TfGenerateProposals.cpp:",
       "opConfig->numOfInputs == 4"},
      {"proposals outputs", "GenerateProposals", 4, 2, "VynNode_TfGenerateProposals.cpp:",
       "opConfig->numOfOutputs == 3"},
      {"limit", "BoxWithNmsLimit", 4, 4, "VynNode_TfBoxWithNmsLimit.cpp:",
       "opConfig->numOfInputs == 3"},
      {"limit outputs", "BoxWithNmsLimit", 3, 3, "VynNode_TfBoxWithNmsLimit.cpp:",
       "opConfig->numOfOutputs == 4"},
      {"multi", "MultiClassNms", 1, 4, "VynNode_TfMultiClassNms.cpp:",
       "opConfig->numOfInputs >= 2"},
      {"multi outputs", "MultiClassNms", 2, 3, "VynNode_TfMultiClassNms.cpp:",
       "opConfig->numOfOutputs >= 4"},
      {"axis", "AxisAlignedBboxTransform", 3, 1, "VynNode_TfAxisAlignedBboxTransform.cpp:",
       "opConfig->numOfInputs == 4"},
      {"rotated", "BboxTransform", 5, 2, "VynNode_TfBboxTransform.cpp:",
       "opConfig->numOfInputs == 3 || opConfig->numOfInputs == 4"},
      {"rotated outputs", "BboxTransform", 3, 1, "VynNode_TfBboxTransform.cpp:",
       "opConfig->numOfOutputs == 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b(c.type);
    for (int i = 0; i < c.inputs; ++i) b.inId(1 + i % 6);
    for (int i = 0; i < c.outputs; ++i) b.outId(1 + i % 6);
    brel_test::LogCapture::clear();
    const std::string type = c.type;
    if (type == "GenerateProposals") setUp<VynNode_TfGenerateProposals>(b, 6000u);
    if (type == "BoxWithNmsLimit") setUp<VynNode_TfBoxWithNmsLimit>(b, 6000u);
    if (type == "MultiClassNms") setUp<VynNode_TfMultiClassNms>(b, 6000u);
    if (type == "AxisAlignedBboxTransform") setUp<VynNode_TfAxisAlignedBboxTransform>(b, 6000u);
    if (type == "BboxTransform") setUp<VynNode_TfBboxTransform>(b, 6000u);
    EXPECT_EQ(errorsContaining(std::string("CPU/src/CpuOps/") + c.file), 1u);
    EXPECT_EQ(errorsContaining(std::string(c.condition) + " was not true."), 1u);
  }

  // DetectionOutput fails its counts silently.
  OpBuilder b("DetectionOutput");
  b.inId(1).inId(2).outId(3).outId(4).outId(5).outId(6);
  brel_test::LogCapture::clear();
  auto node = setUp<VynNode_TfDetectionOutput>(b, 6000u);
  EXPECT_EQ(brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).size(), 0u);
}

// DetectionOutput over inputs 1-3 and outputs 7 (last extent 1000), 4, 5, 8.
OpBuilder detection() {
  OpBuilder b("DetectionOutput");
  b.inId(1).inId(2).inId(3).outId(7).outId(4).outId(5).outId(8);
  b.tensorParamId("delta_scaling_factors", 20)
      .scalarF("confidence_threshold", 0.1f)
      .scalarF("iou_threshold", 0.5f);
  return b;
}

TEST_F(DetectionNodeTest, DetectionOutputLimits) {
  const struct {
    const char* label;
    bool limitFirst;
    int nmsType;  // -1: not given
    int32_t limit;  // -2: not given
    int32_t maxNumDetections, maxClassesPerDetection, maxNumDetectionsPerClass;
  } cases[] = {
      {"fast, limit 10", false, 0, 10, 100, 10, -1},
      {"regular, limit 10", false, 1, 10, 1000, -1, 10},
      {"regular, limit before nms_type", true, 1, 10, 1000, -1, 10},
      {"fast, limit before nms_type", true, 0, 10, 100, 10, -1},
      {"no limit, no nms_type: 1000 / 4294967295", false, -1, -2, 0, -1, -1},
      {"limit 0", false, 0, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b = detection();
    if (c.limitFirst && c.limit != -2) b.scalarI("detection_limit", c.limit);
    if (c.nmsType >= 0) b.scalarU("nms_type", static_cast<uint32_t>(c.nmsType));
    if (!c.limitFirst && c.limit != -2) b.scalarI("detection_limit", c.limit);
    auto node = setUp<VynNode_TfDetectionOutput>(b, 0u);
    const TfLiteCustomDetectionOutputParams& p = node->params();
    EXPECT_EQ(p.maxNumDetections, c.maxNumDetections);
    EXPECT_EQ(p.maxClassesPerDetection, c.maxClassesPerDetection);
    EXPECT_EQ(p.maxNumDetectionsPerClass, c.maxNumDetectionsPerClass);
    EXPECT_EQ(p.scaleYScalar, 1.0f);
    EXPECT_EQ(p.scaleWScalar, 4.0f);
    EXPECT_TRUE(p.shareLocation);
    EXPECT_TRUE(p.outputBackground);
    EXPECT_EQ(p.nmsEta, 1.0f);
    EXPECT_EQ(node->adapter().node().builtin_data, &p);
  }
}

TEST_F(DetectionNodeTest, ParameterKindsAndNames) {
  const struct {
    const char* label;
    const char* type;
    std::function<void(OpBuilder&)> params;
    Vyn_ErrorCode_t setup;
  } cases[] = {
      {"confidence_threshold as a tensor", "DetectionOutput",
       [](OpBuilder& b) { b.tensorParamId("confidence_threshold", 20); }, 6000u},
      {"delta_scaling_factors as a scalar", "DetectionOutput",
       [](OpBuilder& b) { b.scalarF("delta_scaling_factors", 1.0f); }, 6000u},
      {"delta_scaling_factors of three values", "DetectionOutput",
       [](OpBuilder& b) { b.tensorParamId("delta_scaling_factors", 22); }, 6000u},
      {"an unknown name", "DetectionOutput", [](OpBuilder& b) { b.scalarF("eta", 1.0f); }, 6000u},
      {"limit as a tensor under a known name", "BoxWithNmsLimit",
       [](OpBuilder& b) { b.tensorParamId("sigma", 20); }, 6000u},
      {"img_size_ratio as a scalar", "GenerateProposals",
       [](OpBuilder& b) { b.scalarF("img_size_ratio", 1.0f); }, 6000u},
      {"weights as a scalar", "BboxTransform", [](OpBuilder& b) { b.scalarF("weights", 1.0f); },
       6000u},
      {"any parameter is ignored", "AxisAlignedBboxTransform",
       [](OpBuilder& b) { b.tensorParamId("whatever", 20).scalarF("x", 1.0f); }, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string type = c.type;
    OpBuilder b(c.type);
    if (type == "DetectionOutput") {
      b = detection();
    } else if (type == "BoxWithNmsLimit") {
      b.inId(1).inId(2).inId(3).outId(4).outId(5).outId(6).outId(8);
    } else if (type == "GenerateProposals") {
      b.inId(1).inId(2).inId(3).inId(4).outId(5).outId(6).outId(8);
    } else if (type == "BboxTransform") {
      b.inId(1).inId(2).inId(3).outId(5).outId(6);
    } else {
      b.inId(1).inId(2).inId(3).inId(4).outId(5);
    }
    c.params(b);
    if (type == "DetectionOutput") setUp<VynNode_TfDetectionOutput>(b, c.setup);
    if (type == "BoxWithNmsLimit") setUp<VynNode_TfBoxWithNmsLimit>(b, c.setup);
    if (type == "GenerateProposals") setUp<VynNode_TfGenerateProposals>(b, c.setup);
    if (type == "BboxTransform") setUp<VynNode_TfBboxTransform>(b, c.setup);
    if (type == "AxisAlignedBboxTransform") {
      auto node = setUp<VynNode_TfAxisAlignedBboxTransform>(b, c.setup);
      EXPECT_EQ(node->adapter().node().builtin_data, nullptr);
    }
  }
}

TEST_F(DetectionNodeTest, RecordsOfTheOtherClasses) {
  OpBuilder limit("BoxWithNmsLimit");
  limit.inId(1).inId(2).inId(3).outId(4).outId(5).outId(6).outId(8);
  limit.scalarI("nms_kernel_method", 1)
      .scalarF("nms_score_threshold", 0.2f)
      .scalarF("iou_threshold", 0.3f)
      .scalarF("sigma", 0.4f);
  auto limitNode = setUp<VynNode_TfBoxWithNmsLimit>(limit, 0u);
  EXPECT_EQ(limitNode->params().nmsKernelMethod, 1);
  EXPECT_EQ(limitNode->params().preNmsLimit, -1);
  EXPECT_EQ(limitNode->params().scoreThreshold, 0.0f);
  EXPECT_EQ(limitNode->params().sigma, 0.4f);

  OpBuilder withoutSigma("BoxWithNmsLimit");
  withoutSigma.inId(1).inId(2).inId(3).outId(4).outId(5).outId(6).outId(8);
  withoutSigma.scalarI("nms_kernel_method", 1)
      .scalarF("nms_score_threshold", 0.2f)
      .scalarF("iou_threshold", 0.3f);
  auto unchecked = setUp<VynNode_TfBoxWithNmsLimit>(withoutSigma, 0u);
  EXPECT_EQ(unchecked->checkAllParamsSet(), 6000u);

  OpBuilder proposals("GenerateProposals");
  proposals.inId(1).inId(2).inId(3).inId(4).outId(5).outId(6).outId(8);
  proposals.tensorParamId("img_size_ratio", 20).scalarF("iou_threshold", 0.7f).scalarI("post_nms_limit", 5);
  auto proposalNode = setUp<VynNode_TfGenerateProposals>(proposals, 0u);
  EXPECT_EQ(proposalNode->params().heightStride, 1.0f);
  EXPECT_EQ(proposalNode->params().widthStride, 2.0f);
  EXPECT_EQ(proposalNode->params().preNmsTopN, -1);
  EXPECT_EQ(proposalNode->params().postNmsTopN, 5);
  EXPECT_FALSE(proposalNode->params().useNchw);

  const struct {
    const char* label;
    bool bounds;
    bool angleBoundOn;
    int32_t lo, hi;
  } rotatedCases[] = {
      {"without angle_bounds", false, false, std::numeric_limits<int32_t>::min(),
       std::numeric_limits<int32_t>::max()},
      {"with angle_bounds", true, true, -90, 90},
  };
  for (const auto& c : rotatedCases) {
    SCOPED_TRACE(c.label);
    OpBuilder rotated("BboxTransform");
    rotated.inId(1).inId(2).inId(3).outId(5).outId(6).tensorParamId("weights", 20);
    if (c.bounds) rotated.tensorParamId("angle_bounds", 21);
    auto node = setUp<VynNode_TfBboxTransform>(rotated, 0u);
    EXPECT_EQ(node->params().angleBoundOn, c.angleBoundOn);
    EXPECT_EQ(node->params().angleBoundLo, c.lo);
    EXPECT_EQ(node->params().angleBoundHi, c.hi);
    EXPECT_EQ(node->params().weights[3], 4.0f);
    EXPECT_TRUE(node->params().applyScale);
    EXPECT_EQ(node->params().angleClipThreshold, -1.0f);
  }
}

TEST_F(DetectionNodeTest, MultiClassNmsSetup) {
  const struct {
    const char* label;
    int inputs, outputs;
    uint32_t output0;  // id of output 0
    Vyn_ErrorCode_t setup;
  } cases[] = {
      {"3 inputs, 5 outputs", 3, 5, 7, 0u},
      {"3 inputs, 4 outputs: refused only by the kernel", 3, 4, 7, 0u},
      {"an output 0 of rank 1", 2, 4, 8, 6000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b("MultiClassNms");
    for (int i = 0; i < c.inputs; ++i) b.inId(1 + i);
    b.outId(c.output0);
    for (int i = 1; i < c.outputs; ++i) b.outId(3 + i);
    b.scalarF("iou_threshold", 0.5f);
    auto node = setUp<VynNode_TfMultiClassNms>(b, c.setup);
    if (c.setup == 0u) {
      EXPECT_EQ(node->params().maxNumBoxes, 1000);
    }
  }

  OpBuilder b("MultiClassNms");
  b.inId(1).inId(2).outId(7).outId(4).outId(5).outId(6);
  b.scalarF("iou_threshold", 0.5f).scalarF("soft_nms_sigma", 0.5f);
  brel_test::LogCapture::clear();
  auto node = setUp<VynNode_TfMultiClassNms>(b, 0u);
  EXPECT_EQ(node->params().softNmsSigma, 0.5f);
  EXPECT_EQ(errorsContaining("soft_nms_sigma is not currently supported in MultiClassNms"), 1u);

  OpBuilder scalarRank("DetectionOutput");
  scalarRank.inId(1).inId(2).inId(3).outId(8).outId(4).outId(5).outId(6);
  scalarRank.tensorParamId("delta_scaling_factors", 20);
  tensor(30, {}, kF32);
  scalarRank.output(0).id = 30;
  setUp<VynNode_TfDetectionOutput>(scalarRank, 6000u);
}

// A prepared BoxWithNmsLimit node over rois ROIs of two classes (tensors 1-3) and outputs of
// capacity boxes (tensors 4-7).
class BoxCountTest : public brel_test::GraphFixture {
 protected:
  std::unique_ptr<VynNode_TfBoxWithNmsLimit> prepared(uint32_t rois, uint32_t capacity) {
    tensor(1, {rois, 8});
    tensor(2, {rois, 2});
    tensor(3, {rois}, kI32);
    tensor(4, {capacity, 4});
    tensor(5, {capacity});
    tensor(6, {capacity}, kI32);
    tensor(7, {capacity}, kI32);
    OpBuilder b("BoxWithNmsLimit");
    b.inId(1).inId(2).inId(3).outId(4).outId(5).outId(6).outId(7);
    b.scalarI("nms_kernel_method", 0)
        .scalarF("nms_score_threshold", 0.1f)
        .scalarF("iou_threshold", 0.5f)
        .scalarF("sigma", 0.5f);
    auto node = std::make_unique<VynNode_TfBoxWithNmsLimit>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    EXPECT_EQ(node->setup(&config), 0u);
    EXPECT_EQ(node->finalize(), 0u);
    // Far-apart boxes, all in image 0.
    float* roi = data<float>(1);
    for (uint32_t r = 0; r < rois; ++r) {
      const float x = 10.0f * r;
      const float row[8] = {x, 0, x + 1, 1, x, 0, x + 1, 1};
      std::memcpy(roi + 8 * r, row, sizeof row);
    }
    std::memset(data<int32_t>(3), 0, rois * sizeof(int32_t));
    return node;
  }
  template <typename T>
  T* data(uint32_t id) {
    return static_cast<T*>(getGraphTensor(graphPointer(), id)->getData());
  }
  uint32_t extent0(uint32_t id) {
    return getGraphTensor(graphPointer(), id)->getCurrentDimensions()[0];
  }
  // Class 1 scores: the first positive ROIs score above the threshold, the rest 0.
  void scores(uint32_t rois, uint32_t positive) {
    float* score = data<float>(2);
    for (uint32_t r = 0; r < rois; ++r) {
      score[2 * r] = 0.0f;
      score[2 * r + 1] = r < positive ? 0.9f - 0.01f * r : 0.0f;
    }
  }
};

TEST_F(BoxCountTest, CountsBecomeTheFirstExtent) {
  auto node = prepared(40, 40);
  const struct {
    const char* label;
    uint32_t positive;
  } runs[] = {{"37 boxes", 37}, {"then 5", 5}, {"then none", 0}, {"40 fit", 40}, {"then 3", 3}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.label);
    scores(40, r.positive);
    EXPECT_EQ(node->execute(), 0u);
    for (uint32_t id = 4; id <= 7; ++id) EXPECT_EQ(extent0(id), r.positive);
    EXPECT_EQ(getGraphTensor(graphPointer(), 4)->getCurrentDimensions()[1], 4u);
  }
}

TEST_F(BoxCountTest, ACountAboveCapacityFailsAndKeepsShapes) {
  auto node = prepared(3, 2);
  scores(3, 3);
  EXPECT_EQ(node->execute(), 6000u);
  for (uint32_t id = 4; id <= 7; ++id) EXPECT_EQ(extent0(id), 2u);
}

}  // namespace
