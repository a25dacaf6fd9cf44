// Setups of the region, resize, colour conversion and warp node classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/VynNode_TfArgbToRgb.hpp"
#include "CPU/src/CpuOps/VynNode_TfExtractGlimpse.hpp"
#include "CPU/src/CpuOps/VynNode_TfHeatMapMaxKeypoint.hpp"
#include "CPU/src/CpuOps/VynNode_TfImageProjectionTransform.hpp"
#include "CPU/src/CpuOps/VynNode_TfNv21ToRgb.hpp"
#include "CPU/src/CpuOps/VynNode_TfResizeBilinear.hpp"
#include "CPU/src/CpuOps/VynNode_TfResizeNearestNeighbor.hpp"
#include "CPU/src/CpuOps/VynNode_TfRoiAlign.hpp"
#include "CPU/src/CpuOps/VynNode_TfRoiCropResize.hpp"
#include "CPU/src/CpuOps/VynNode_TfRoiPooling.hpp"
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

class ImageNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    for (uint32_t id = 1; id <= 4; ++id) tensor(id, {1, 4, 4, 2});
    tensor(10, {1, 48, 64, 3});
    tensor(11, {2, 3});
    tensor(12, {1, 720, 1280, 3});
    tensor(13, {720, 1280, 3});
    tensor(20, {2}, kF32, {bitsOf(2), bitsOf(4)});
    tensor(21, {2}, kI32, {5, 6});
    tensor(22, {1}, kF32, {bitsOf(2)});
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
  // Sets a node of the op type up; the codes of setup and of the creator's mandatory check
  // after it.
  std::pair<Vyn_ErrorCode_t, Vyn_ErrorCode_t> run(const std::string& type, OpBuilder& b) {
    Vyn_OpConfig_t config = b.config();
    auto both = [&](auto node) {
      node->setGraphHandle(graphPointer());
      node->initKernel();  // as the creator does before the setup
      const Vyn_ErrorCode_t setup = node->setup(&config);
      return std::make_pair(setup, setup != VYN_SUCCESS ? setup : node->checkAllParamsSet());
    };
    if (type == "RoiAlign") return both(std::make_unique<VynNode_TfRoiAlign>(config));
    if (type == "RoiPooling") return both(std::make_unique<VynNode_TfRoiPooling>(config));
    if (type == "CropAndResize") return both(std::make_unique<VynNode_TfRoiCropResize>(config));
    if (type == "ExtractGlimpse") return both(std::make_unique<VynNode_TfExtractGlimpse>(config));
    if (type == "HeatMapMaxKeyPoint") {
      return both(std::make_unique<VynNode_TfHeatMapMaxKeypoint>(config));
    }
    if (type == "ResizeBilinear") return both(std::make_unique<VynNode_TfResizeBilinear>(config));
    if (type == "ResizeNearestNeighbor") {
      return both(std::make_unique<VynNode_TfResizeNearestNeighbor>(config));
    }
    if (type == "ArgbToRgb") return both(std::make_unique<VynNode_TfArgbToRgb>(config));
    if (type == "Nv21ToRgb") return both(std::make_unique<VynNode_TfNv21ToRgb>(config));
    return both(std::make_unique<VynNode_TfImageProjectionTransform>(config));
  }
};

TEST_F(ImageNodeTest, CountChecksNameTheClassFile) {
  const struct {
    const char* type;
    int inputs, outputs;
    const char* file;
    const char* condition;
  } cases[] = {
      {"RoiAlign", 2, 1, "VynNode_TfRoiAlign.cpp:", "opConfig->numOfInputs == 3"},
      {"RoiPooling", 3, 2, "VynNode_TfRoiPooling.cpp:", "opConfig->numOfOutputs == 1"},
      {"CropAndResize", 4, 1, "VynNode_TfRoiCropResize.cpp:", "opConfig->numOfInputs == 3"},
      {"ExtractGlimpse", 2, 2, "VynNode_TfExtractGlimpse.cpp:", "opConfig->numOfOutputs == 1"},
      {"HeatMapMaxKeyPoint", 2, 1,
       "VynNode_TfHeatMapMaxKeypoint.cpp:", "opConfig->numOfOutputs == 2"},
      {"ResizeNearestNeighbor", 2, 1,
       "VynNode_TfResizeNearestNeighbor.cpp:", "opConfig->numOfInputs == 1"},
      {"ArgbToRgb", 1, 2, "VynNode_TfArgbToRgb.cpp:", "opConfig->numOfOutputs == 1"},
      {"Nv21ToRgb", 2, 1, "VynNode_TfNv21ToRgb.cpp:", "opConfig->numOfInputs == 1"},
      {"ImageProjectionTransform", 1, 1,
       "VynNode_TfImageProjectionTransform.cpp:", "opConfig->numOfInputs == 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    OpBuilder b(c.type);
    for (int i = 0; i < c.inputs; ++i) b.inId(1 + i);
    for (int i = 0; i < c.outputs; ++i) b.outId(10);
    brel_test::LogCapture::clear();
    EXPECT_EQ(run(c.type, b).first, 6000u);
    EXPECT_EQ(errorsContaining(std::string("CPU/src/CpuOps/") + c.file), 1u);
    EXPECT_EQ(errorsContaining(std::string(c.condition) + " was not true."), 1u);
  }
}

TEST_F(ImageNodeTest, StepOrders) {
  {
    SCOPED_TRACE("RoiAlign sets its record before the output check");
    OpBuilder b("RoiAlign");
    b.inId(1).inId(2).inId(3).outId(10).outId(10);
    b.tensorParamId("img_size_ratio", 20).scalarI("num_samples_y", 2);
    auto node = setUp<VynNode_TfRoiAlign>(b, 6000u);
    EXPECT_EQ(node->params().heightRatio, 2.0f);
    EXPECT_EQ(node->params().widthRatio, 4.0f);
    EXPECT_EQ(node->params().numSamplesY, 2);
    EXPECT_EQ(node->params().numSamplesX, 0);
    EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
    EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1 was not true."), 1u);
  }
  {
    SCOPED_TRACE("ResizeNearestNeighbor makes its size tensor and reads flags first");
    OpBuilder b("ResizeNearestNeighbor");
    b.inId(1).outId(10).outId(10).scalarU("align_corners", 1);
    auto node = setUp<VynNode_TfResizeNearestNeighbor>(b, 6000u);
    EXPECT_TRUE(node->params().align_corners);
    ASSERT_EQ(node->adapter().inputIndices().size(), 2u);
    const TfLiteTensor* size = node->adapter().tensor(node->adapter().inputIndices()[1]);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(std::vector<int32_t>(size->data.i32, size->data.i32 + 2),
              (std::vector<int32_t>{48, 64}));
  }
  {
    SCOPED_TRACE("ResizeBilinear checks no count and uses records 0");
    OpBuilder b("ResizeBilinear");
    b.inId(1).inId(2).outId(10).outId(11);
    auto node = setUp<VynNode_TfResizeBilinear>(b, 0u);
    EXPECT_FALSE(node->params().align_corners);
    EXPECT_FALSE(node->params().half_pixel_centers);
    ASSERT_EQ(node->adapter().inputIndices().size(), 2u);
    EXPECT_EQ(node->adapter().outputIndices().size(), 1u);
    const TfLiteTensor* size = node->adapter().tensor(node->adapter().inputIndices()[1]);
    EXPECT_EQ(size->type, kTfLiteInt32);
    EXPECT_EQ(std::vector<int32_t>(size->data.i32, size->data.i32 + 2),
              (std::vector<int32_t>{48, 64}));
  }
  {
    SCOPED_TRACE("Nv21ToRgb: rank 3 fails after the parameters were read");
    OpBuilder b("Nv21ToRgb");
    b.inId(1).outId(13).scalarU("output_order", 1);
    auto node = setUp<VynNode_TfNv21ToRgb>(b, 6004u);
    EXPECT_EQ(node->params().outputOrder, 1u);
    EXPECT_EQ(errorsContaining("outTensor->getTensorRank() == 4 was not true."), 1u);
  }
  {
    SCOPED_TRACE("Nv21ToRgb takes the frame size from the output");
    OpBuilder b("Nv21ToRgb");
    b.inId(1).outId(12).scalarU("output_order", 0);
    auto node = setUp<VynNode_TfNv21ToRgb>(b, 0u);
    EXPECT_EQ(node->params().outputHeight, 720);
    EXPECT_EQ(node->params().outputWidth, 1280);
  }
}

TEST_F(ImageNodeTest, SizeTensorNeedsAnOutputOfRankThree) {
  OpBuilder rank2("ResizeBilinear");
  rank2.inId(1).outId(11);
  auto bilinear = setUp<VynNode_TfResizeBilinear>(rank2, 0u);
  // The size input is missing, so the kernel's prepare refuses at finalize.
  EXPECT_EQ(bilinear->adapter().inputIndices().size(), 1u);
  EXPECT_EQ(bilinear->makeSizeTensor(bilinear->getTensor(rank2.config().outputTensors[0])), 6000u);
  EXPECT_EQ(bilinear->finalize(), 6000u);

  OpBuilder noOutput("ResizeBilinear");
  noOutput.inId(1);
  setUp<VynNode_TfResizeBilinear>(noOutput, 6000u);
  OpBuilder noInput("ResizeNearestNeighbor");
  noInput.outId(10);
  setUp<VynNode_TfResizeNearestNeighbor>(noInput, 6000u);
  OpBuilder nnNoOutput("ResizeNearestNeighbor");
  nnNoOutput.inId(1);
  setUp<VynNode_TfResizeNearestNeighbor>(nnNoOutput, 6000u);
}

TEST_F(ImageNodeTest, ParameterKindsAndNames) {
  const struct {
    const char* label;
    const char* type;
    int inputs, outputs;
    uint32_t output;
    std::function<void(OpBuilder&)> params;
    Vyn_ErrorCode_t setup, create;
  } cases[] = {
      {"RoiAlign: a ratio of one value", "RoiAlign", 3, 1, 10,
       [](OpBuilder& b) { b.tensorParamId("img_size_ratio", 22); }, 6000u, 6000u},
      {"RoiAlign: a sample count as a tensor", "RoiAlign", 3, 1, 10,
       [](OpBuilder& b) {
         b.tensorParamId("img_size_ratio", 20).tensorParamId("num_samples_x", 21);
       },
       6000u, 6000u},
      {"RoiAlign without img_size_ratio", "RoiAlign", 3, 1, 10, [](OpBuilder&) {}, 0u, 6000u},
      {"RoiPooling: img_size_ratio as a scalar", "RoiPooling", 3, 1, 10,
       [](OpBuilder& b) { b.scalarF("img_size_ratio", 1.0f); }, 6000u, 6000u},
      {"RoiPooling: the ratio", "RoiPooling", 3, 1, 10,
       [](OpBuilder& b) { b.tensorParamId("img_size_ratio", 20); }, 0u, 0u},
      {"CropAndResize: resize_dims as a scalar is skipped", "CropAndResize", 3, 1, 10,
       [](OpBuilder& b) { b.scalarU("resize_dims", 2); }, 0u, 6000u},
      {"CropAndResize: an unknown name", "CropAndResize", 3, 1, 10,
       [](OpBuilder& b) { b.tensorParamId("resize_dims", 21).scalarU("mode", 1); }, 6000u, 6000u},
      {"ExtractGlimpse without size", "ExtractGlimpse", 2, 1, 10, [](OpBuilder&) {}, 0u, 6000u},
      {"ExtractGlimpse: centered as a tensor", "ExtractGlimpse", 2, 1, 10,
       [](OpBuilder& b) { b.tensorParamId("size", 21).tensorParamId("centered", 21); }, 6000u,
       6000u},
      {"HeatMapMaxKeyPoint ignores any parameter", "HeatMapMaxKeyPoint", 2, 2, 10,
       [](OpBuilder& b) { b.tensorParamId("x", 21).scalarF("y", 1.0f); }, 0u, 0u},
      {"ResizeBilinear: align_corners as a tensor is skipped", "ResizeBilinear", 1, 1, 10,
       [](OpBuilder& b) { b.tensorParamId("align_corners", 21); }, 0u, 0u},
      {"ResizeBilinear: an unknown name", "ResizeBilinear", 1, 1, 10,
       [](OpBuilder& b) { b.scalarU("antialias", 1); }, 6000u, 6000u},
      {"ArgbToRgb: reverse_output as a tensor", "ArgbToRgb", 1, 1, 10,
       [](OpBuilder& b) { b.tensorParamId("reverse_output", 21); }, 6000u, 6000u},
      {"ArgbToRgb without reverse_output", "ArgbToRgb", 1, 1, 10,
       [](OpBuilder& b) { b.scalarU("input_order", 1); }, 0u, 6000u},
      {"Nv21ToRgb: a tensor under any name", "Nv21ToRgb", 1, 1, 12,
       [](OpBuilder& b) { b.scalarU("output_order", 0).tensorParamId("other", 21); }, 6000u, 6000u},
      {"Nv21ToRgb without output_order", "Nv21ToRgb", 1, 1, 12, [](OpBuilder&) {}, 0u, 6000u},
      {"ImageProjectionTransform: interpolation_mode as a tensor", "ImageProjectionTransform", 2, 1,
       10, [](OpBuilder& b) { b.tensorParamId("interpolation_mode", 21); }, 6000u, 6000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder b(c.type);
    for (int i = 0; i < c.inputs; ++i) b.inId(1 + i);
    for (int i = 0; i < c.outputs; ++i) b.outId(c.output);
    c.params(b);
    const auto codes = run(c.type, b);
    EXPECT_EQ(codes.first, c.setup);
    EXPECT_EQ(codes.second, c.create);
  }
}

TEST_F(ImageNodeTest, RecordDefaultsAndValues) {
  OpBuilder crop("CropAndResize");
  crop.inId(1).inId(2).inId(3).outId(10);
  crop.tensorParamId("interpolation_mode", 21).scalarF("extrapolation_value", 0.5f);
  crop.tensorParamId("resize_dims", 21);
  auto c = setUp<VynNode_TfRoiCropResize>(crop, 0u);
  EXPECT_EQ(c->params().interpolationMode, 0u);
  EXPECT_EQ(c->params().extrapolationValue, 0.5f);
  EXPECT_EQ(c->adapter().inputIndices().size(), 4u);  // resize_dims is input 3

  OpBuilder glimpse("ExtractGlimpse");
  glimpse.inId(1).inId(2).outId(10).tensorParamId("size", 21).scalarI("noise", 2);
  auto g = setUp<VynNode_TfExtractGlimpse>(glimpse, 0u);
  EXPECT_EQ(g->params().size[0], 5);
  EXPECT_EQ(g->params().size[1], 6);
  EXPECT_TRUE(g->params().centered);
  EXPECT_TRUE(g->params().normalized);
  EXPECT_EQ(g->params().noise, 2);

  OpBuilder warp("ImageProjectionTransform");
  warp.inId(1).inId(2).outId(10);
  EXPECT_EQ(setUp<VynNode_TfImageProjectionTransform>(warp, 0u)->params().interpolationMode, 0u);

  OpBuilder argb("ArgbToRgb");
  argb.inId(1).outId(10).scalarU("reverse_output", 1);
  auto a = setUp<VynNode_TfArgbToRgb>(argb, 0u);
  EXPECT_EQ(a->params().inputOrder, 0u);
  EXPECT_TRUE(a->params().reverseOutput);

  OpBuilder heat("HeatMapMaxKeyPoint");
  heat.inId(1).inId(2).outId(3).outId(4);
  EXPECT_EQ(setUp<VynNode_TfHeatMapMaxKeypoint>(heat, 0u)->adapter().node().builtin_data, nullptr);
}

}  // namespace
