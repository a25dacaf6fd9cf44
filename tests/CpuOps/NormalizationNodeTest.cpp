#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Backend/TestDescs.hpp"
#include "CPU/src/CpuOps/VynNodeTfLrn.hpp"
#include "CPU/src/CpuOps/VynNode_TfBatchNorm.hpp"
#include "CPU/src/CpuOps/VynNode_TfDequantize.hpp"
#include "CPU/src/CpuOps/VynNode_TfInstanceNorm.hpp"
#include "CPU/src/CpuOps/VynNode_TfL2Norm.hpp"
#include "CPU/src/CpuOps/VynNode_TfLayerNorm.hpp"
#include "CPU/src/CpuOps/VynNode_TfMoments.hpp"
#include "CPU/src/CpuOps/VynNode_TfQuantize.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

constexpr uint32_t kI32 = VYN_DATATYPE_INT_32;
constexpr uint32_t kU8 = VYN_DATATYPE_UFIXED_POINT_8;

// Tensors 1-4: float maps [1, 2, 2, 4]; 5: [4]; 10: int32 axes {3}; 20 on: quantized tensors.
class NormalizationNodeTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    for (uint32_t id = 1; id <= 4; ++id) tensor(id, {1, 2, 2, 4});
    tensor(5, {4});
    tensor(10, {1}, kI32, {3});
  }

  // A graph tensor with a quantization block; with values, a static float tensor.
  void quantized(uint32_t id, uint32_t dataType, uint32_t definition, uint32_t encoding,
                 float scale, int32_t offset, std::vector<float>* values = nullptr) {
    brel_test::DescHolder h(id, values ? VYN_TENSOR_TYPE_STATIC : VYN_TENSOR_TYPE_NATIVE, {3},
                            dataType);
    h.desc.quantizeParams.definition = definition;
    h.desc.quantizeParams.encoding = encoding;
    h.desc.quantizeParams.scaleOffsetEncoding.scale = scale;
    h.desc.quantizeParams.scaleOffsetEncoding.offset = offset;
    if (values) h.withData(values->data(), static_cast<uint32_t>(values->size() * sizeof(float)));
    ASSERT_EQ(VynTensor_createGraphTensor(m_graph, &h.desc), VYN_SUCCESS);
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
  static std::vector<int> kernelInputs(const VynNode_Tflite& node) {
    const std::vector<int32_t>& a = node.adapter().inputIndices();
    return std::vector<int>(a.begin(), a.end());
  }
  static std::vector<int> presentInputs(const VynNode_Tflite& node) {
    std::vector<int> present;
    for (int index : kernelInputs(node)) present.push_back(index >= 0 ? 1 : -1);
    return present;
  }
};

TEST_F(NormalizationNodeTest, ScaledNodesAlwaysHandThreeInputs) {
  OpBuilder two("Batchnorm", "bn");
  two.inId(1).inId(5).outId(2);
  auto bn = setUp<VynNode_TfBatchNorm>(two);
  EXPECT_EQ(presentInputs(*bn), (std::vector<int>{1, 1, -1}));
  EXPECT_EQ(bn->adapter().node().builtin_data, nullptr);
  OpBuilder three("Batchnorm", "bn");
  three.inId(1).inId(5).inId(5).outId(2);
  EXPECT_EQ(presentInputs(*setUp<VynNode_TfBatchNorm>(three)), (std::vector<int>{1, 1, 1}));

  OpBuilder in("InstanceNorm", "in");
  in.inId(1).inId(5).outId(2);
  auto inorm = setUp<VynNode_TfInstanceNorm>(in);
  EXPECT_EQ(presentInputs(*inorm), (std::vector<int>{1, 1, -1}));
  EXPECT_EQ(inorm->params().epsilon, 1e-12f);
  EXPECT_EQ(inorm->adapter().node().builtin_data, &inorm->params());
}

TEST_F(NormalizationNodeTest, CountFailuresAndTheirTexts) {
  struct Row {
    const char* label;
    const char* type;
    int inputs, outputs;
    const char* text;  // null: nothing logged
  };
  const std::vector<Row> rows = {
      {"batchnorm, one input", "Batchnorm", 1, 1,
       "VynNode_TfBatchNorm.cpp:%d (opConfig->numOfInputs == 2) || (opConfig->numOfInputs == 3)"},
      {"batchnorm, two outputs", "Batchnorm", 2, 2,
       "VynNode_TfBatchNorm.cpp:%d opConfig->numOfOutputs == 1"},
      {"instance norm, four inputs", "InstanceNorm", 4, 1,
       "VynNode_TfInstanceNorm.cpp:%d (opConfig->numOfInputs == 2)"},
      {"L2 norm, two inputs", "L2Norm", 2, 1, "VynNode_TfL2Norm.cpp:%d opConfig->numOfInputs == 1"},
      {"Lrn, two inputs: silent", "Lrn", 2, 1, nullptr},
      {"Lrn, two outputs: silent", "Lrn", 1, 2, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    brel_test::LogCapture::clear();
    OpBuilder b(r.type, "n");
    for (int i = 0; i < r.inputs; ++i) b.inId(1 + i % 4);
    for (int i = 0; i < r.outputs; ++i) b.outId(2 + i);
    std::unique_ptr<VynNode_Tflite> node;
    const std::string type = r.type;
    if (type == "Batchnorm") node = setUp<VynNode_TfBatchNorm>(b, 6000u);
    if (type == "InstanceNorm") node = setUp<VynNode_TfInstanceNorm>(b, 6000u);
    if (type == "L2Norm") node = setUp<VynNode_TfL2Norm>(b, 6000u);
    if (type == "Lrn") node = setUp<VynNodeTfLrn>(b, 6000u);
    if (r.text) {
      const std::string text = r.text;
      const std::string file = text.substr(0, text.find(':'));
      const std::string condition = text.substr(text.find(' ') + 1);
      EXPECT_EQ(errorsContaining(file + ":"), 1u);
      EXPECT_EQ(errorsContaining(condition), 1u);
    } else {
      EXPECT_TRUE(brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
    }
  }
}

TEST_F(NormalizationNodeTest, ParameterRecords) {
  OpBuilder in("InstanceNorm", "in");
  in.inId(1).inId(5).inId(5).outId(2).scalarF("epsilon", 1e-5f).scalarU("mode", 3).scalarU(
      "region", 1);
  EXPECT_EQ(setUp<VynNode_TfInstanceNorm>(in)->params().epsilon, 1e-5f);

  OpBuilder l2("L2Norm", "l2");
  l2.inId(1).outId(2).scalarU("axis", 3);
  auto l2n = setUp<VynNode_TfL2Norm>(l2);
  EXPECT_EQ(l2n->params().axis, 3);
  EXPECT_EQ(l2n->params().epsilon, 1e-12f);
  EXPECT_EQ(l2n->checkAllParamsSet(), 0u);

  OpBuilder lrn("Lrn", "lrn");
  lrn.inId(1).outId(2).scalarI("radius", 2);
  auto l = setUp<VynNodeTfLrn>(lrn);
  EXPECT_EQ(l->params().radius, 2);
  EXPECT_EQ(l->params().bias, 1.0f);
  EXPECT_EQ(l->params().alpha, 1.0f);
  EXPECT_EQ(l->params().beta, 0.5f);
  EXPECT_EQ(l->params().region, 0u);
  OpBuilder region("Lrn", "lrn");
  region.inId(1).outId(2).scalarI("radius", -1).scalarU("region", 2).scalarF("beta", 0.75f);
  auto r2 = setUp<VynNodeTfLrn>(region);
  EXPECT_EQ(r2->params().region, 2u);
  EXPECT_EQ(r2->params().radius, -1);
  EXPECT_EQ(r2->params().beta, 0.75f);
  OpBuilder noRadius("Lrn", "lrn");
  noRadius.inId(1).outId(2);
  EXPECT_EQ(setUp<VynNodeTfLrn>(noRadius)->checkAllParamsSet(), 6000u);
}

TEST_F(NormalizationNodeTest, ParametersNotReadFail) {
  struct Row {
    const char* label;
    std::function<std::unique_ptr<VynNode_Tflite>(OpBuilder&)> make;
    const char* type;
    std::function<void(OpBuilder&)> params;
  };
  auto instance = [this](OpBuilder& b) { return std::unique_ptr<VynNode_Tflite>(setUp<VynNode_TfInstanceNorm>(b, 6000u)); };
  auto l2 = [this](OpBuilder& b) { return std::unique_ptr<VynNode_Tflite>(setUp<VynNode_TfL2Norm>(b, 6000u)); };
  auto lrn = [this](OpBuilder& b) { return std::unique_ptr<VynNode_Tflite>(setUp<VynNodeTfLrn>(b, 6000u)); };
  const std::vector<Row> rows = {
      {"instance norm, tensor epsilon", instance, "InstanceNorm",
       [](OpBuilder& b) { b.tensorParamId("epsilon", 10); }},
      {"instance norm, unknown name", instance, "InstanceNorm",
       [](OpBuilder& b) { b.scalarF("gamma", 1.0f); }},
      {"L2 norm, tensor axis", l2, "L2Norm", [](OpBuilder& b) { b.tensorParamId("axis", 10); }},
      {"Lrn, unknown name", lrn, "Lrn",
       [](OpBuilder& b) { b.scalarI("radius", 1).scalarF("size", 1.0f); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    OpBuilder b(r.type, "n");
    b.inId(1);
    if (std::string(r.type) != "L2Norm" && std::string(r.type) != "Lrn") b.inId(5);
    b.outId(2);
    r.params(b);
    r.make(b);
  }
}

TEST_F(NormalizationNodeTest, LayerNormTakesItsAxesFirst) {
  OpBuilder b("LayerNorm", "ln");
  b.tensorParamId("axes", 10).scalarF("epsilon", 1e-5f).inId(1).inId(5).inId(5).outId(2);
  auto ln = setUp<VynNode_TfLayerNorm>(b);
  const std::vector<int> inputs = kernelInputs(*ln);
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(ln->adapter().tensor(inputs[0])->type, kTfLiteInt32);
  EXPECT_EQ(ln->params().epsilon, 1e-5f);
  EXPECT_EQ(ln->checkAllParamsSet(), 0u);

  OpBuilder plain("LayerNorm", "ln");
  plain.inId(1).tensorParamId("axes", 10).outId(2);
  auto p = setUp<VynNode_TfLayerNorm>(plain);
  EXPECT_EQ(p->params().epsilon, 0.001f);
  EXPECT_EQ(kernelInputs(*p).size(), 2u);

  // A scalar "axes" and a tensor "epsilon" are passed over; the mandatory test finds the gap.
  OpBuilder scalarAxes("LayerNorm", "ln");
  scalarAxes.scalarI("axes", 3).tensorParamId("epsilon", 10).inId(1).outId(2);
  auto s = setUp<VynNode_TfLayerNorm>(scalarAxes);
  EXPECT_EQ(s->checkAllParamsSet(), 6000u);
  EXPECT_EQ(s->params().epsilon, 0.001f);

  brel_test::LogCapture::clear();
  OpBuilder four("LayerNorm", "ln");
  four.tensorParamId("axes", 10).scalarF("epsilon", 1e-5f).inId(1).inId(5).inId(5).inId(5).outId(2);
  auto f = setUp<VynNode_TfLayerNorm>(four, 6000u);
  EXPECT_EQ(f->params().epsilon, 1e-5f);
  EXPECT_EQ(f->checkAllParamsSet(), 0u);
  EXPECT_EQ(errorsContaining("VynNode_TfLayerNorm.cpp:"), 1u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs >= 1 && opConfig->numOfInputs <= 3"), 1u);
}

TEST_F(NormalizationNodeTest, MomentsTakesTheAxesSecond) {
  OpBuilder b("Moments", "m");
  b.inId(1).outId(2).outId(3).tensorParamId("axes", 10).scalar("keep_dims", VYN_DATATYPE_BOOL_8, 1);
  auto m = setUp<VynNode_TfMoments>(b);
  const std::vector<int> inputs = kernelInputs(*m);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(m->adapter().tensor(inputs[1])->type, kTfLiteInt32);
  EXPECT_EQ(m->adapter().outputIndices().size(), 2u);
  EXPECT_TRUE(m->params().keep_dims);
  EXPECT_EQ(m->checkAllParamsSet(), 0u);

  OpBuilder scalarAxes("Moments", "m");
  scalarAxes.inId(1).outId(2).outId(3).scalarI("axes", 1);
  EXPECT_EQ(setUp<VynNode_TfMoments>(scalarAxes)->checkAllParamsSet(), 6000u);

  brel_test::LogCapture::clear();
  OpBuilder noInput("Moments", "m");
  noInput.outId(2).outId(3).tensorParamId("axes", 10);
  setUp<VynNode_TfMoments>(noInput, 6000u);
  EXPECT_EQ(errorsContaining("VynNode_TfMoments.cpp:"), 1u);
}

TEST_F(NormalizationNodeTest, QuantizeRecordFromTheOutputBlock) {
  struct Row {
    const char* label;
    uint32_t definition, encoding;
    Vyn_ErrorCode_t status;
    TfLiteCustomQuantizeParams params;
  };
  const std::vector<Row> rows = {
      {"client pair", 1, 0, VYN_SUCCESS, {true, 128, 0.5f}},
      {"derived", 0, 0, VYN_SUCCESS, {false, 0, 0.0f}},
      {"undefined definition is derived", 0x7FFFFFFF, 0, VYN_SUCCESS, {false, 0, 0.0f}},
      {"per-axis encoding", 1, 1, 1000u, {false, 0, 0.0f}},
  };
  uint32_t id = 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    quantized(id, kU8, r.definition, r.encoding, 0.5f, 128);
    OpBuilder b("Quantize", "q");
    b.inId(1).outId(id++);
    auto q = setUp<VynNode_TfQuantize>(b, r.status);
    EXPECT_EQ(q->params().hasScaleOffset, r.params.hasScaleOffset);
    EXPECT_EQ(q->params().offset, r.params.offset);
    EXPECT_EQ(q->params().scale, r.params.scale);
  }
}

TEST_F(NormalizationNodeTest, QuantizeWritesTheDerivedPairAfterExecute) {
  std::vector<float> data = {-1.0f, 0.0f, 1.0f};
  quantized(20, VYN_DATATYPE_FLOAT_32, 0, 0, 0.0f, 0, &data);
  struct Row {
    const char* label;
    uint32_t definition;
    float scale;
    int32_t offset;
  };
  const std::vector<Row> rows = {
      {"derived pair written back", 0, static_cast<float>(2.0 / 255.0), 128},
      {"client pair unchanged", 1, 0.25f, 3},
  };
  uint32_t id = 21;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    quantized(id, kU8, r.definition, 0, 0.25f, 3);
    OpBuilder b("Quantize", "q");
    b.inId(20).outId(id);
    auto q = setUp<VynNode_TfQuantize>(b);
    ASSERT_EQ(q->finalize(), VYN_SUCCESS);
    ASSERT_EQ(q->execute(), VYN_SUCCESS);
    Vyn_TensorDesc_t ref{};
    ref.id = id++;
    const std::shared_ptr<CpuTensor> out = q->getTensor(ref);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getQuantScale(), r.scale);
    EXPECT_EQ(out->getQuantOffset(), r.offset);
    EXPECT_EQ(out->getQuantDefinition(), r.definition);
  }
}

TEST_F(NormalizationNodeTest, DequantizeNeedsTheInputsPair) {
  struct Row {
    const char* label;
    uint32_t definition, encoding;
    int outputs;
    Vyn_ErrorCode_t status;
  };
  const std::vector<Row> rows = {
      {"client pair", 1, 0, 1, VYN_SUCCESS},
      {"pair to be derived, before the output count", 0, 0, 2, 1000u},
      {"undefined definition", 5, 0, 1, 1000u},
      {"per-axis encoding", 1, 2, 1, 1000u},
      {"two outputs", 1, 0, 2, 6000u},
  };
  uint32_t id = 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    brel_test::LogCapture::clear();
    quantized(id, kU8, r.definition, r.encoding, 0.25f, -3);
    OpBuilder b("Dequantize", "dq");
    b.inId(id++);
    for (int i = 0; i < r.outputs; ++i) b.outId(2 + i);
    auto dq = setUp<VynNode_TfDequantize>(b, r.status);
    if (r.status == VYN_SUCCESS) {
      EXPECT_EQ(dq->params().offset, -3);
      EXPECT_EQ(dq->params().scale, 0.25f);
    }
    EXPECT_EQ(errorsContaining("opConfig->numOfOutputs == 1"), r.status == 6000u ? 1u : 0u);
  }
}

}  // namespace
