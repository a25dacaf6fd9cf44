#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "CpuOpsTestSupport.hpp"
#include "support/GraphFixture.hpp"

using brel_test::LogCapture;
using brel_test::OpBuilder;
using brel_test::RecordingKernel;
using vyn::cpu::VynNode_Tflite;

namespace {

Vyn_Scalar_t scalarOf(uint32_t dataType, uint32_t bits) {
  Vyn_Scalar_t s{};
  s.dataType = dataType;
  s.uint32Value = bits;
  return s;
}

uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// A node over the recording kernel: one or two inputs (the second optional), one output,
// "axis" mandatory, "gain" optional (both scalars); "ranges" a tensor parameter of three values.
class RecordingNode : public VynNode_Tflite {
 public:
  explicit RecordingNode(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
    setRegistration(RecordingKernel::registration());
    registerParams({"axis"});
    s_live++;
  }
  ~RecordingNode() override { s_live--; }
  Vyn_ErrorCode_t validate(const Vyn_OpConfig_t*) override {
    s_graphAtValidate = getGraphHandle();
    s_initsAtValidate = RecordingKernel::instance().initCalls;
    return s_validateResult;
  }
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override {
    ++s_setups;
    s_initsAtSetup = RecordingKernel::instance().initCalls;
    if (s_setupResult != 0) return s_setupResult;
    Vyn_ErrorCode_t status = addInputs(opConfig, 1, 2, VYN_COUNT_TEXT("inputs 1 or 2"), 1);
    if (status != VYN_SUCCESS) return status;
    status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
    if (status != VYN_SUCCESS) return status;
    status = readParams(opConfig,
                        {scalarField<int32_t>("axis", axis), scalarField("gain", gain),
                         {"ranges", VYN_PARAMTYPE_TENSOR,
                          [this](const OpParam& p) { return readTensorParam(p, 3, &ranges); }}},
                        s_unknownName, s_otherType);
    if (status != VYN_SUCCESS) return status;
    return setBuiltinData(&axis);
  }

  int32_t axis = 0;
  float gain = 1.0f;
  std::vector<int32_t> ranges;

  static int s_live;
  static int s_setups;
  static int s_initsAtValidate;
  static int s_initsAtSetup;
  static Vyn_ErrorCode_t s_validateResult;
  static Vyn_ErrorCode_t s_setupResult;
  static void* s_graphAtValidate;
  static vyn::cpu::OtherParam s_unknownName;
  static vyn::cpu::OtherParam s_otherType;
};

int RecordingNode::s_live = 0;
int RecordingNode::s_setups = 0;
int RecordingNode::s_initsAtValidate = 0;
int RecordingNode::s_initsAtSetup = 0;
Vyn_ErrorCode_t RecordingNode::s_validateResult = 0;
Vyn_ErrorCode_t RecordingNode::s_setupResult = 0;
void* RecordingNode::s_graphAtValidate = nullptr;
vyn::cpu::OtherParam RecordingNode::s_unknownName = vyn::cpu::OtherParam::Fail;
vyn::cpu::OtherParam RecordingNode::s_otherType = vyn::cpu::OtherParam::Fail;

class NodeBaseTest : public brel_test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    RecordingKernel::instance().reset();
    RecordingNode::s_setups = 0;
    RecordingNode::s_validateResult = 0;
    RecordingNode::s_setupResult = 0;
    RecordingNode::s_graphAtValidate = nullptr;
    RecordingNode::s_unknownName = vyn::cpu::OtherParam::Fail;
    RecordingNode::s_otherType = vyn::cpu::OtherParam::Fail;
    tensor(1, {2, 2});
    tensor(2, {2, 2});
    tensor(3, {3}, VYN_DATATYPE_INT_32, {1, -2, 3});
    tensor(4, {2}, VYN_DATATYPE_INT_32, {1, 2});
    tensor(5, {3}, VYN_DATATYPE_INT_16);
  }
  vyn::util::Return<std::shared_ptr<vyn::cpu::IVynNode>> create(OpBuilder& b) {
    return vyn::cpu::createNode<RecordingNode>(b.config(), graphPointer());
  }
};

TEST(ScalarValueTest, ConversionsFollowTheCode) {
  EXPECT_EQ(VynNode_Tflite::getScalarValue<uint32_t>(scalarOf(0x232, floatBits(-1.5f))), 0u);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x232, floatBits(-1.5f))), -1);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<float>(scalarOf(0x008, 0xFF)), -1.0f);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<uint32_t>(scalarOf(0x008, 0xFF)), 0xFFFFFFFFu);
  EXPECT_FALSE(VynNode_Tflite::getScalarValue<bool>(scalarOf(0x508, 0x100)));
  EXPECT_TRUE(VynNode_Tflite::getScalarValue<bool>(scalarOf(0x508, 0x101)));
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x016, 0x1FFFF)), -1);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x116, 0x1FFFF)), 0xFFFF);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<float>(scalarOf(0x032, 0xFFFFFFFF)), -1.0f);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<float>(scalarOf(0x132, 0xFFFFFFFF)), 4294967296.0f);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x132, 0xFFFFFFFF)), -1);
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x232, floatBits(3e10f))),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x232, floatBits(-3e10f))),
            std::numeric_limits<int32_t>::min());
  EXPECT_EQ(VynNode_Tflite::getScalarValue<uint32_t>(scalarOf(0x232, floatBits(5e9f))),
            std::numeric_limits<uint32_t>::max());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(VynNode_Tflite::getScalarValue<int32_t>(scalarOf(0x232, floatBits(nan))), 0);
  EXPECT_TRUE(VynNode_Tflite::getScalarValue<bool>(scalarOf(0x232, floatBits(nan))));
  EXPECT_FALSE(VynNode_Tflite::getScalarValue<bool>(scalarOf(0x232, floatBits(-0.0f))));
}

TEST(ScalarValueTest, UnknownCodesWarnAndReadAFloat) {
  VynLog_free();
  ASSERT_EQ(VynLog_create(LogCapture::callback, VYN_LOG_LEVEL_WARN), VYN_SUCCESS);
  LogCapture::clear();
  EXPECT_EQ(VynNode_Tflite::getScalarValue<uint32_t>(scalarOf(0x316, floatBits(7.9f))), 7u);
  const auto warnings = LogCapture::textsAt(VYN_LOG_LEVEL_WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Unsupported scalar param data type 790. Typecasting to float\n");
  VynLog_free();
}

TEST(ExpectedParamsTest, MarkAndCheckInNameOrder) {
  VynNode_Tflite node("n");
  EXPECT_EQ(node.checkAllParamsSet(), 0u);
  node.registerParams({"stride", "pad_amount"});
  EXPECT_EQ(node.markParamSet("dilation"), 6000u);
  EXPECT_EQ(node.markParamSet("pad_amount"), 0u);
  EXPECT_EQ(node.checkAllParamsSet(), 6000u);
  EXPECT_EQ(node.markParamSet("stride"), 0u);
  EXPECT_EQ(node.checkAllParamsSet(), 0u);
  node.registerParams({"stride"});  // registering again clears the flag
  EXPECT_EQ(node.checkAllParamsSet(), 6000u);
  EXPECT_EQ(node.getName(), "n");
}

TEST_F(NodeBaseTest, CreatorRunsTheStepsInOrderAndDropsRejectedNodes) {
  OpBuilder ok("Recording", "good");
  ok.inId(1).outId(2).scalar("axis", VYN_DATATYPE_INT_32, 2);
  auto made = create(ok);
  ASSERT_EQ(made.code(), 0u);
  ASSERT_TRUE(made.value());
  EXPECT_EQ(made.value().use_count(), 1);
  EXPECT_EQ(RecordingNode::s_graphAtValidate, graphPointer());
  EXPECT_EQ(RecordingNode::s_initsAtValidate, 0);  // the kernel's init runs once validated,
  EXPECT_EQ(RecordingNode::s_initsAtSetup, 1);     // before the setup
  EXPECT_EQ(made.value()->getName(), "good");
  EXPECT_EQ(RecordingNode::s_live, 1);
  made.value().reset();
  EXPECT_EQ(RecordingNode::s_live, 0);
  EXPECT_EQ(RecordingKernel::instance().freeCalls, 1);
  EXPECT_EQ(RecordingKernel::instance().freedUserData, &RecordingKernel::instance().userDataToken);

  const struct {
    Vyn_ErrorCode_t validate, setup;
    bool withAxis;
    Vyn_ErrorCode_t expected;
    int setups;
    size_t mandatoryMessages;
  } cases[] = {
      {3110, 0, true, 3110, 0, 0},   // validation rejects: nothing else runs
      {4005, 0, true, 4005, 0, 0},
      {0, 1000, true, 1000, 1, 0},   // setup's own code, no mandatory check
      {0, 0, false, 6000, 1, 1},     // mandatory parameter left out
  };
  for (const auto& c : cases) {
    RecordingNode::s_validateResult = c.validate;
    RecordingNode::s_setupResult = c.setup;
    RecordingNode::s_setups = 0;
    LogCapture::clear();
    OpBuilder b("Recording", "bad");
    b.inId(1).outId(2);
    if (c.withAxis) b.scalar("axis", VYN_DATATYPE_INT_32, 0);
    auto result = create(b);
    EXPECT_EQ(result.code(), c.expected);
    EXPECT_FALSE(result.value());
    EXPECT_EQ(RecordingNode::s_live, 0);
    EXPECT_EQ(RecordingNode::s_setups, c.setups);
    EXPECT_EQ(errorsContaining("Validate Mandatory Param failed for node: bad\n"),
              c.mandatoryMessages);
    if (c.mandatoryMessages == 0) {
      EXPECT_TRUE(LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
    }
  }
}

TEST_F(NodeBaseTest, SetupReadsParametersAndRejectsUnknownNames) {
  OpBuilder b("Recording", "n");
  b.inId(1).outId(2).scalar("gain", VYN_DATATYPE_FLOAT_32, floatBits(0.5f))
      .scalar("axis", VYN_DATATYPE_INT_8, 0xFE).tensorParamId("ranges", 3);
  RecordingNode node(b.config());
  node.setGraphHandle(graphPointer());
  Vyn_OpConfig_t config = b.config();
  ASSERT_EQ(node.setup(&config), 0u);
  EXPECT_EQ(node.axis, -2);
  EXPECT_EQ(node.gain, 0.5f);
  EXPECT_EQ(node.ranges, (std::vector<int32_t>{1, -2, 3}));
  EXPECT_EQ(node.checkAllParamsSet(), 0u);

  OpBuilder unknown("Recording", "u");
  unknown.inId(1).outId(2).scalar("axis", VYN_DATATYPE_INT_32, 1).scalar("bogus", 0x032, 1);
  RecordingNode other(unknown.config());
  other.setGraphHandle(graphPointer());
  Vyn_OpConfig_t unknownConfig = unknown.config();
  LogCapture::clear();
  EXPECT_EQ(other.setup(&unknownConfig), 6000u);
  EXPECT_TRUE(LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
  EXPECT_EQ(other.axis, 1);  // parameters before it were applied
}

// The rule table: a known name with the other paramType, and an unknown name, fail or are
// passed over by the class's policy; a later value wins; a mandatory name is marked only once
// its value is stored.
TEST_F(NodeBaseTest, ParameterRulesFollowTheClassPolicy) {
  using vyn::cpu::OtherParam;
  struct Case {
    OtherParam unknownName, otherType;
    bool scalarRanges, bogus;
    Vyn_ErrorCode_t expected;
    int32_t axis;
    bool mandatorySeen;
  };
  const Case cases[] = {
      {OtherParam::Fail, OtherParam::Fail, true, false, 6000, 1, true},
      {OtherParam::Fail, OtherParam::Skip, true, false, 0, 7, true},
      {OtherParam::Skip, OtherParam::Fail, false, true, 0, 7, true},
      {OtherParam::Fail, OtherParam::Fail, false, true, 6000, 1, true},
  };
  for (const Case& c : cases) {
    RecordingNode::s_unknownName = c.unknownName;
    RecordingNode::s_otherType = c.otherType;
    OpBuilder b("Recording", "n");
    b.inId(1).outId(2).scalar("axis", VYN_DATATYPE_INT_32, 1);
    if (c.scalarRanges) b.scalar("ranges", VYN_DATATYPE_INT_32, 5);
    if (c.bogus) b.scalar("bogus", VYN_DATATYPE_INT_32, 5);
    b.scalar("axis", VYN_DATATYPE_INT_32, 7);
    RecordingNode node(b.config());
    node.setGraphHandle(graphPointer());
    Vyn_OpConfig_t config = b.config();
    LogCapture::clear();
    EXPECT_EQ(node.setup(&config), c.expected);
    EXPECT_EQ(node.axis, c.axis);
    EXPECT_TRUE(node.ranges.empty());
    EXPECT_EQ(node.checkAllParamsSet() == 0u, c.mandatorySeen);
    EXPECT_TRUE(LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
  }

  // a reader's failure ends the setup before the name is marked
  OpBuilder b("Recording", "n");
  b.inId(1).outId(2).tensorParamId("ranges", 4);
  RecordingNode node(b.config());
  node.setGraphHandle(graphPointer());
  node.registerParams({"ranges"});
  Vyn_OpConfig_t config = b.config();
  EXPECT_EQ(node.setup(&config), 6000u);
  EXPECT_EQ(node.checkAllParamsSet(), 6000u);  // "ranges" was never stored
}

TEST_F(NodeBaseTest, TensorParametersAreCheckedBeforeTheyAreRead) {
  // an unknown tensor, too few elements, elements of another width
  for (uint32_t id : {99u, 4u, 5u}) {
    OpBuilder b("Recording", "n");
    b.inId(1).outId(2).tensorParamId("ranges", id);
    RecordingNode node(b.config());
    node.setGraphHandle(graphPointer());
    Vyn_OpConfig_t config = b.config();
    LogCapture::clear();
    EXPECT_EQ(node.setup(&config), 6000u) << id;
    EXPECT_TRUE(node.ranges.empty());
    EXPECT_EQ(errorsContaining("was not true."), 1u) << id;
  }
}

TEST_F(NodeBaseTest, TensorsThatCannotBeImportedFailSetup) {
  tensor(6, {2}, VYN_DATATYPE_UINT_64);
  const struct {
    uint32_t input, output;
  } cases[] = {{99, 2}, {6, 2}, {1, 99}, {1, 6}};
  for (const auto& c : cases) {
    OpBuilder b("Recording", "n");
    b.inId(c.input).outId(c.output).scalar("axis", 0x032, 0);
    RecordingNode node(b.config());
    node.setGraphHandle(graphPointer());
    Vyn_OpConfig_t config = b.config();
    LogCapture::clear();
    EXPECT_EQ(node.setup(&config), 6000u);
    EXPECT_EQ(errorsContaining("was not true."), 1u);
  }
}

// The record steps: counts outside [min, max] or missing records are logged with the class's
// file; inputs from the optional position on may name no tensor and reach the kernel as -1,
// while a required one that names none fails the setup.
TEST_F(NodeBaseTest, RecordStepsCheckCountsAndMarkOptionalInputs) {
  const struct {
    std::vector<uint32_t> inputs, outputs;
    Vyn_ErrorCode_t expected;
    const char* logged;
    std::vector<int> kernelInputs;
  } cases[] = {
      {{1}, {2}, 0, nullptr, {0}},
      {{1, 99}, {2}, 0, nullptr, {0, -1}},
      {{99}, {2}, 6000, "addInputTensor(tensor, optional) == 0 was not true.", {}},
      {{}, {2}, 6000, "inputs 1 or 2 was not true.", {}},
      {{1, 1, 1}, {2}, 6000, "inputs 1 or 2 was not true.", {}},
      {{1}, {}, 6000, "opConfig->numOfOutputs == 1 was not true.", {0}},
  };
  for (const auto& c : cases) {
    OpBuilder b("Recording", "n");
    for (uint32_t id : c.inputs) b.inId(id);
    for (uint32_t id : c.outputs) b.outId(id);
    b.scalar("axis", 0x032, 0);
    RecordingNode node(b.config());
    node.setGraphHandle(graphPointer());
    Vyn_OpConfig_t config = b.config();
    LogCapture::clear();
    EXPECT_EQ(node.setup(&config), c.expected);
    if (c.logged) {
      EXPECT_EQ(errorsContaining(c.logged), 1u) << c.logged;
      if (std::string(c.logged).rfind("add", 0) != 0) {
        EXPECT_EQ(errorsContaining("tests/CpuOps/NodeBaseTest.cpp:"), 1u);
      }
    }
    std::vector<int> kernelInputs(node.adapter().inputIndices().begin(),
                                  node.adapter().inputIndices().end());
    EXPECT_EQ(kernelInputs, c.kernelInputs);
  }
}

// Node-owned tensors hold what they were made with and lose their buffers with the node.
TEST(OwnedTensorTest, MadeFilledAndFreedWithTheNode) {
  std::shared_ptr<vyn::cpu::CpuTensor> filled, zeros, shaped;
  {
    VynNode_Tflite node("n");
    const int32_t values[3] = {4, -5, 6};
    ASSERT_EQ(node.ownTensor(VYN_DATATYPE_INT_32, values, 3, &filled), 0u);
    ASSERT_EQ(node.ownTensor(VYN_DATATYPE_FLOAT_32, nullptr, 2, &zeros), 0u);
    ASSERT_EQ(node.ownTensor(VYN_DATATYPE_UINT_8, {2, 3, 1, 4}, nullptr, &shaped), 0u);
    EXPECT_EQ(std::memcmp(filled->getData(), values, sizeof(values)), 0);
    EXPECT_EQ(filled->getRank(), 1u);
    EXPECT_EQ(static_cast<const float*>(zeros->getData())[1], 0.0f);
    EXPECT_EQ(shaped->getRank(), 4u);
    EXPECT_EQ(shaped->getByteSize(), 24u);
    EXPECT_EQ(shaped->getType(), static_cast<uint32_t>(VYN_TENSOR_TYPE_NATIVE));
    EXPECT_EQ(node.ownTensor(VYN_DATATYPE_INT_32, values, 3, nullptr), 1004u);
  }
  for (const auto* t : {&filled, &zeros, &shaped}) EXPECT_EQ((*t)->getData(), nullptr);
}

TEST_F(NodeBaseTest, ExecuteRunsOnlyAfterASuccessfulFinalize) {
  RecordingKernel& k = RecordingKernel::instance();
  OpBuilder b("Recording", "n");
  b.inId(1).outId(2).scalar("axis", 0x032, 0);
  auto made = create(b);
  ASSERT_EQ(made.code(), 0u);
  vyn::cpu::IVynNode& node = *made.value();
  EXPECT_EQ(node.execute(), 6000u);
  EXPECT_EQ(k.invokeCalls, 0);
  EXPECT_EQ(errorsContaining("was not true."), 1u);

  ASSERT_EQ(node.finalize(), 0u);
  EXPECT_EQ(k.inputsSeen, (std::vector<int>{0}));
  EXPECT_EQ(k.outputsSeen, (std::vector<int>{1}));
  EXPECT_NE(k.builtinDataSeen, nullptr);
  EXPECT_EQ(node.execute(), 0u);
  k.invokeStatus = kTfLiteError;
  EXPECT_EQ(node.execute(), 6000u);
  k.invokeStatus = kTfLiteOk;

  k.prepareStatus = kTfLiteError;
  EXPECT_EQ(node.finalize(), 6000u);
  EXPECT_EQ(node.execute(), 6000u);
  EXPECT_EQ(k.invokeCalls, 2);
  k.prepareStatus = kTfLiteOk;
  EXPECT_EQ(node.finalize(), 0u);  // prepared again, inputs rebuilt
  EXPECT_EQ(k.prepareCalls, 3);
  EXPECT_EQ(node.execute(), 0u);
  EXPECT_EQ(node.release(), 0u);

  // an exception inside the kernel ends as a failure code, and the kernel stays unprepared
  k.throwAtPrepare = true;
  EXPECT_EQ(node.finalize(), VYN_COMMON_ERROR_GENERAL);
  k.throwAtPrepare = false;
  EXPECT_EQ(node.execute(), 6000u);
}

TEST_F(NodeBaseTest, ValidateGoesThroughTheSharedValidator) {
  OpBuilder b("NoSuchOp", "n");
  b.inId(1).outId(2);
  VynNode_Tflite node("n");
  Vyn_OpConfig_t config = b.config();
  EXPECT_EQ(node.validate(&config), 4005u);
  EXPECT_EQ(errorsContaining("OpConfig validation failed for NoSuchOp"), 1u);
}

}  // namespace
