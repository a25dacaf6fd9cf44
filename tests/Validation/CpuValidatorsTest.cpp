// The CPU validators on their own: data types of all 101, parameter rules and scalar readers.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "CPU/OpValidation/src/CpuOpValidator.hpp"
#include "CPU/OpValidation/src/Operations/ValidationCommonUtil.hpp"
#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "support/OpBuilder.hpp"
#include "ValidationFixture.hpp"

using namespace brel_test;

namespace {

constexpr uint32_t kI8 = VYN_DATATYPE_INT_8;
constexpr uint32_t kI64 = VYN_DATATYPE_INT_64;
constexpr uint32_t kU8 = VYN_DATATYPE_UINT_8;
constexpr uint32_t kQs8 = VYN_DATATYPE_SFIXED_POINT_8;
constexpr uint32_t kQu8 = VYN_DATATYPE_UFIXED_POINT_8;
using T = std::vector<uint32_t>;

struct TypeCase {
  const char* op;
  T inputs;
  T outputs;
  Vyn_ErrorCode_t code;
  const char* firstError;
};

// Op types whose CPU rule is: input 0 and output 0 are 32-bit float, nothing else is looked at.
const char* const kFloatInOutOps[] = {
    "ArgbToRgb", "Convert", "ElementWiseAbs", "ElementWiseCeil", "ElementWiseExp",
    "ElementWiseFloor", "ElementWiseLog", "ElementWiseNeg", "ElementWiseRound", "ElementWiseRsqrt",
    "ElementWiseSin", "ElementWiseSquareRoot", "Elu", "Gelu", "HardSwish", "L2Norm", "Lrn",
    "Nv21ToRgb", "Relu6", "ReluMinMax", "Sigmoid", "Softmax", "Tanh", "BatchToSpace",
    "ChannelShuffle", "DepthToSpace", "ExpandDims", "ExtractGlimpse", "Gather",
    "ImageProjectionTransform", "L2Pool2d", "PoolAvg2d", "PoolMax2d", "ReduceMax", "ReduceMean",
    "ReduceMin", "ReduceProd", "ReduceSum", "ResizeBilinear", "ResizeNearestNeighbor",
    "SpaceToBatch", "Squeeze", "Tile", "TopK", "Transpose", "Pad", "Relu", "SpaceToDepth",
    "LogSoftmax"};

const char* const kFloatPairOps[] = {"ElementWiseDivide", "ElementWiseFloorDiv",
                                     "ElementWiseMaximum", "ElementWiseMinimum",
                                     "ElementWisePower", "ElementWiseSubtract"};
const char* const kComparisonsWithoutOutput[] = {"ElementWiseEqual", "ElementWiseGreaterEqual",
                                                 "ElementWiseLess", "ElementWiseLessEqual",
                                                 "ElementWiseNotEqual"};
const char* const kThreeFloatOps[] = {"Batchnorm", "Conv2d", "DepthWiseConv2d", "FullyConnected",
                                      "LayerNorm", "TransposeConv2d", "InstanceNorm"};
const char* const kTwoFloatOps[] = {"Correlation1D", "MatMul", "Prelu", "AxisAlignedBboxTransform",
                                    "CropAndResize", "RoiAlign", "RoiPooling"};

std::vector<TypeCase> typeCases() {
  std::vector<TypeCase> cases;
  for (const char* op : kFloatInOutOps) {
    cases.push_back({op, {kF32}, {kF32}, 0, ""});
    cases.push_back({op, {kF32, kI32}, {kF32, kI32}, 0, ""});
    cases.push_back({op, {kAbsent}, {kF32}, 0, ""});
    cases.push_back({op, {kF32}, {}, 0, ""});
    cases.push_back({op, {kI32}, {kI32}, 3110, "Input[0] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kF16}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x216.\n"});
    cases.push_back({op, {kF32}, {kQs8}, 3110, "Output[0] has incorrect Datatype 0x308.\n"});
  }
  for (const char* op : kFloatPairOps) {
    cases.push_back({op, {kF32, kF32}, {kF32}, 0, ""});
    cases.push_back({op, {kF32, kI32}, {kF32}, 3110, "Input[1] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kAbsent, kI32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kF32, kF32}, {kB8}, 3110, "Output[0] has incorrect Datatype 0x508.\n"});
  }
  for (const char* op : kComparisonsWithoutOutput) {
    cases.push_back({op, {kF32, kF32}, {kI32}, 0, ""});
    cases.push_back({op, {kI32, kF32}, {kB8}, 3110, "Input[0] has incorrect Datatype 0x32.\n"});
  }
  for (const char* op : kThreeFloatOps) {
    cases.push_back({op, {kF32, kF32, kF32}, {kF32}, 0, ""});
    cases.push_back({op, {kF32, kF32}, {kF32}, 0, ""});
    cases.push_back({op, {kF32, kF32, kAbsent}, {kF32}, 0, ""});
    cases.push_back({op, {kF32, kF32, kI32}, {kF32}, 3110, "Input[2] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kF32, kQs8, kF32}, {kF32}, 3110, "Input[1] has incorrect Datatype 0x308.\n"});
    cases.push_back({op, {kF32, kF32, kF32}, {kF16}, 3110, "Output[0] has incorrect Datatype 0x216.\n"});
  }
  for (const char* op : kTwoFloatOps) {
    cases.push_back({op, {kF32, kF32, kI32}, {kF32, kI32}, 0, ""});
    cases.push_back({op, {kF32, kI32}, {kF32}, 3110, "Input[1] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kQs8, kF32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x308.\n"});
    cases.push_back({op, {kF32, kF32}, {kU32}, 3110, "Output[0] has incorrect Datatype 0x132.\n"});
  }
  for (const char* op : {"BoxWithNmsLimit", "MultiClassNms"}) {
    cases.push_back({op, {kF32, kF32}, {kF32, kF32, kI32, kU32}, 0, ""});
    cases.push_back({op, {kF32, kF32}, {kF32}, 0, ""});
    cases.push_back({op, {kF32, kF32}, {kF32, kI32}, 3110, "Output[1] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kF32, kF32}, {kAbsent, kI32}, 3110, "Output[0] has incorrect Datatype 0x32.\n"});
    cases.push_back({op, {kF32, kI8}, {kF32}, 3110, "Input[1] has incorrect Datatype 0x8.\n"});
  }
  for (const char* op : {"Split", "UnPack"}) {
    cases.push_back({op, {kF32}, {kF32, kF32, kF32}, 0, ""});
    cases.push_back({op, {kF32}, {kF32, kF32, kF16}, 3110, "Output[2] has incorrect Datatype 0x216.\n"});
    cases.push_back({op, {kF32}, {kF32, kAbsent, kF16}, 3110, "Output[1] has incorrect Datatype 0x216.\n"});
    cases.push_back({op, {kI32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x32.\n"});
  }
  for (const char* op : {"Argmax", "Argmin"}) {
    cases.push_back({op, {kF32}, {kI32}, 0, ""});
    cases.push_back({op, {kF32}, {kB8}, 0, ""});
    cases.push_back({op, {kI32}, {}, 3110, "Input[0] has incorrect Datatype 0x32.\n"});
  }
  const std::vector<TypeCase> rest = {
      {"ElementWiseAdd", {kI32, kF32}, {kI32}, 0, ""},
      {"ElementWiseAdd", {kU32, kF32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x132.\n"},
      {"ElementWiseAdd", {kF32, kF32}, {kU32}, 3110, "Output[0] has incorrect Datatype 0x132.\n"},
      {"ElementWiseAdd", {0x10232u, kF32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x10232.\n"},
      {"ElementWiseMultiply", {kU32, kU32}, {kU32}, 0, ""},
      {"ElementWiseMultiply", {kF32, kU32}, {kF32}, 0, ""},
      {"ElementWiseMultiply", {kI32, kF32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x32.\n"},
      {"ElementWiseAnd", {kB8, kB8}, {kB8}, 0, ""},
      {"ElementWiseAnd", {kB8, kF32}, {kB8}, 3110, "Input[1] has incorrect Datatype 0x232.\n"},
      {"ElementWiseOr", {kB8, kB8}, {kI8}, 3110, "Output[0] has incorrect Datatype 0x8.\n"},
      {"ElementWiseOr", {kI8}, {kB8}, 3110, "Input[0] has incorrect Datatype 0x8.\n"},
      {"ElementWiseNot", {kB8}, {kB8}, 0, ""},
      {"ElementWiseNot", {kQu8}, {kB8}, 3110, "Input[0] has incorrect Datatype 0x408.\n"},
      {"ElementWiseNot", {kB8}, {kF32}, 3110, "Output[0] has incorrect Datatype 0x232.\n"},
      {"ElementWiseGreater", {kF32, kF32}, {kB8}, 0, ""},
      {"ElementWiseGreater", {kF32, kF32}, {kF32}, 3110, "Output[0] has incorrect Datatype 0x232.\n"},
      {"ElementWiseSelect", {kB8, kF32, kI8}, {kF32}, 0, ""},
      {"ElementWiseSelect", {kF32, kF32, kF32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x232.\n"},
      {"ElementWiseSelect", {kB8, kF32, kF32}, {kU32}, 3110, "Output[0] has incorrect Datatype 0x132.\n"},
      {"BboxTransform", {kF32, kF32, kF32, kI32}, {kF32}, 0, ""},
      {"BboxTransform", {kF32, kF32, kI32}, {kF32}, 3110, "Input[2] has incorrect Datatype 0x32.\n"},
      {"HeatMapMaxKeyPoint", {kF32, kI32}, {kF32, kI32}, 0, ""},
      {"HeatMapMaxKeyPoint", {kF32, kF32}, {kF32, kI32}, 3110, "Input[1] has incorrect Datatype 0x232.\n"},
      {"HeatMapMaxKeyPoint", {kF32, kI32}, {kF32, kF32}, 3110, "Output[1] has incorrect Datatype 0x232.\n"},
      {"Cast", {kB8}, {kU8}, 0, ""},
      {"Cast", {kF32}, {kF32}, 0, ""},
      {"Cast", {kF16}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x216.\n"},
      {"Cast", {kI64}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x64.\n"},
      {"Cast", {kI32}, {kI8}, 3110, "Output[0] has incorrect Datatype 0x8.\n"},
      {"Concat", {kF32, kU32, kF32}, {kU32}, 0, ""},
      {"Concat", {kF32, kAbsent, kF16}, {kF32}, 3110, "Input[1] has incorrect Datatype 0x216.\n"},
      {"Concat", {}, {kF32}, 0, ""},
      {"Concat", {kF32}, {kI32}, 3110, "Output[0] has incorrect Datatype 0x32.\n"},
      {"Pack", {kF32, kF32, kF32, kF32, kU32}, {kF32}, 3110, "Input[4] has incorrect Datatype 0x132.\n"},
      {"Pack", {kF32, kF32}, {kU32}, 3110, "Output[0] has incorrect Datatype 0x132.\n"},
      {"Pack", {kF32, kF32}, {kF32}, 0, ""},
      {"Dequantize", {kQu8}, {kF32}, 0, ""},
      {"Dequantize", {0x416u}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x416.\n"},
      {"Dequantize", {kQs8}, {kF16}, 3110, "Output[0] has incorrect Datatype 0x216.\n"},
      {"Quantize", {kF32}, {kQs8}, 0, ""},
      {"Quantize", {kF32}, {0x332u}, 3110, "Output[0] has incorrect Datatype 0x332.\n"},
      {"Quantize", {kQs8}, {kQs8}, 3110, "Input[0] has incorrect Datatype 0x308.\n"},
      {"Moments", {kF32}, {kF32, kF32}, 0, ""},
      {"Moments", {kF32}, {kF32}, 0, ""},
      {"Moments", {kF32}, {kF32, kF16}, 3110, "Output[1] has incorrect Datatype 0x216.\n"},
      {"Moments", {kF32}, {kAbsent, kF16}, 3110, "Output[0] has incorrect Datatype 0x216.\n"},
      {"OneHot", {kI32}, {kF32}, 0, ""},
      {"OneHot", {kU32}, {kF32}, 0, ""},
      {"OneHot", {kF32}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x232.\n"},
      {"OneHot", {kI64}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x64.\n"},
      {"OneHot", {kU8}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x108.\n"},
      {"OneHot", {kI32}, {kI32}, 3110, "Output[0] has incorrect Datatype 0x32.\n"},
      {"Reshape", {kI32}, {kF32}, 0, ""},
      {"Reshape", {kU8}, {kF32}, 3110, "Input[0] has incorrect Datatype 0x108.\n"},
      {"DetectionOutput", {kF32, kF32, kF32}, {kF32, kF32}, 0, ""},
      {"DetectionOutput", {kF32, kF32, kF32, kI32}, {kF32, kF32, kI32}, 0, ""},
      {"DetectionOutput", {kF32, kF32, kF16}, {kF32, kF32}, 3110, "Input[2] has incorrect Datatype 0x216.\n"},
      {"DetectionOutput", {kF32, kAbsent, kF16}, {kF32}, 3110, "Input[1] has incorrect Datatype 0x216.\n"},
      {"GenerateProposals", {kF32, kF32, kF32, kF32}, {kF32, kU32}, 3110, "Output[1] has incorrect Datatype 0x132.\n"},
      {"GenerateProposals", {kF32, kF32, kF32, kF32, kI32}, {kF32, kF32, kI32}, 0, ""},
      {"GenerateProposals", {kF32, kF32, kF32, kI32}, {kF32}, 3110, "Input[3] has incorrect Datatype 0x32.\n"},
      {"StridedSlice", {kI64}, {kI64}, 0, ""},
      {"StridedSlice", {kI32}, {kU32}, 3110, "Tensor 1 and 2 have mismatching datatypes. 0x32 != 0x132.\n"},
      {"StridedSlice", {kF16}, {kF16}, 3110, "Input[0] has incorrect Datatype 0x216.\n"},
      {"StridedSlice", {kI32}, {kB8}, 3110, "Output[0] has incorrect Datatype 0x508.\n"},
      {"StridedSlice", {kI32}, {kAbsent}, 0, ""},
      {"Lstm", T(24, kF32), {kF32, kF32, kF32}, 0, ""},
      {"Lstm", [] { T t(25, kF32); t[24] = kI32; return t; }(), {kF32, kF32, kF32}, 0, ""},
      {"Lstm", [] { T t(24, kF32); t[23] = kI32; return t; }(), {kF32}, 3110, "Input[23] has incorrect Datatype 0x32.\n"},
      {"Lstm", T(12, kF32), {kF32, kF32, kF16}, 3110, "Output[2] has incorrect Datatype 0x216.\n"},
  };
  cases.insert(cases.end(), rest.begin(), rest.end());
  return cases;
}

class CpuValidatorsTest : public ValidationTest {
 protected:
  Vyn_ErrorCode_t run(OpBuilder& b) {
    auto it = m_map->find(b.config().typeName);
    EXPECT_NE(it, m_map->end());
    return it == m_map->end() ? 0 : it->second(b.config());
  }
  Vyn_ErrorCode_t run(const char* op, const Vyn_OpConfig_t& config) {
    return m_map->at(op)(config);
  }
  std::unique_ptr<std::map<std::string, vyn::cpu::OpValidatorFn>> m_map =
      vyn::cpu::buildCpuValidatorMap();
};

TEST_F(CpuValidatorsTest, MapHoldsTheHundredAndOneOpTypes) {
  EXPECT_EQ(m_map->size(), vyn::cpu::kBuiltinOpCount);
  EXPECT_EQ(m_map->count("ElementWiseCos"), 0u);
  EXPECT_EQ(m_map->count("Relu1"), 0u);
  std::set<std::string> covered;
  for (const auto& tc : typeCases()) covered.insert(tc.op);
  for (const auto& entry : *m_map) {
    EXPECT_NE(entry.second, nullptr) << entry.first;
    EXPECT_EQ(covered.count(entry.first), 1u) << entry.first << " has no data-type case";
  }
  EXPECT_EQ(covered.size(), vyn::cpu::kBuiltinOpCount);
}

TEST_F(CpuValidatorsTest, DataTypesOfEveryOpType) {
  for (const auto& tc : typeCases()) {
    SCOPED_TRACE(std::string(tc.op) + " case with first error: " + tc.firstError);
    LogCapture::clear();
    OpBuilder b(tc.op);
    b.ins(tc.inputs).outs(tc.outputs);
    EXPECT_EQ(run(b), tc.code);
    EXPECT_EQ(firstError(), tc.firstError);
    EXPECT_LE(errors().size(), 1u);
  }
}

TEST_F(CpuValidatorsTest, TraceOfAnAcceptedConfiguration) {
  OpBuilder b("Conv2d");
  b.ins({kF32, kF32, kF32}).out(kF32);
  EXPECT_EQ(run(b), 0u);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "Validating Inputs.\n", "Validating Input[0] of ID 1.\n",
                          "Validating Input[1] of ID 2.\n", "Validating Input[2] of ID 3.\n",
                          "Validating Outputs.\n", "Validating Output[0] of ID 4.\n"}));
}

TEST_F(CpuValidatorsTest, RejectedInputEndsBeforeTheOutputs) {
  OpBuilder b("Sigmoid");
  b.in(kF16).out(kI32);
  EXPECT_EQ(run(b), 3110u);
  EXPECT_FALSE(traced("Validating Outputs.\n"));
  OpBuilder c("ElementWiseLess");
  c.ins({kF32, kF32}).out(kF32);
  EXPECT_EQ(run(c), 0u);
  EXPECT_FALSE(traced("Validating Outputs.\n"));
}

TEST_F(CpuValidatorsTest, AbsentArraysAreSkipped) {
  OpBuilder b("FullyConnected");
  b.ins({kF32, kF32}).out(kF32);
  Vyn_OpConfig_t c = b.config();
  c.numOfInputs = 3;
  c.inputTensors = nullptr;
  c.outputTensors = nullptr;
  EXPECT_EQ(m_map->at("FullyConnected")(c), 0u);
  EXPECT_EQ(m_map->at("StridedSlice")(c), 0u);
  EXPECT_EQ(m_map->at("LogSoftmax")(c), 0u);
}

struct ParamCase {
  const char* op;
  const char* what;
  std::function<void(OpBuilder&)> params;
  Vyn_ErrorCode_t code;
  const char* firstError;
};

TEST_F(CpuValidatorsTest, ParameterRules) {
  const std::vector<ParamCase> cases = {
      {"Pad", "no parameters", [](OpBuilder&) {}, 0, ""},
      {"Pad", "float constant", [](OpBuilder& b) { b.scalarF("pad_constant_value", -7); }, 0, ""},
      {"Pad", "tensor constant",
       [](OpBuilder& b) { b.tensorParam("pad_constant_value", kF32, {1}, {0}); }, 3110,
       "Param pad_constant_value expected to be scalar but is of type 0x1.\n"},
      {"Pad", "integer constant", [](OpBuilder& b) { b.scalarI("pad_constant_value", 0); }, 3110,
       "Param[0] has incorrect Datatype 0x32.\n"},
      {"Pad", "camel-case name is not searched",
       [](OpBuilder& b) { b.tensorParam("padConstantValue", kI32, {1}, {0}); }, 0, ""},
      {"Pad", "only the first of two is judged",
       [](OpBuilder& b) { b.scalarF("pad_constant_value", 0).scalarI("pad_constant_value", 0); },
       0, ""},
      {"Relu", "one parameter", [](OpBuilder& b) { b.scalarF("alpha", 0); }, 3110,
       "Wrong number of Parameters 1.\n"},
      {"SpaceToDepth", "square block", [](OpBuilder& b) { b.tensorParam("block_size", kU32, {2}, {2, 2}); },
       0, ""},
      {"SpaceToDepth", "block sides differ",
       [](OpBuilder& b) { b.tensorParam("block_size", kU32, {2}, {2, 3}); }, 3110,
       "Constraint[0] is incorrect 2.\n"},
      {"SpaceToDepth", "rank 2", [](OpBuilder& b) { b.tensorParam("block_size", kU32, {1, 2}, {2, 2}); },
       3110, "Param[0] has incorrect Rank 2.\n"},
      {"SpaceToDepth", "scalar", [](OpBuilder& b) { b.scalarU("block_size", 2); }, 3110,
       "Param block_size expected to be tensor but is of type 0x0.\n"},
      {"SpaceToDepth", "memory handle",
       [](OpBuilder& b) {
         b.tensorParam("block_size", kU32, {2}, {2, 2});
         b.param(0).tensorParam.memType = VYN_TENSORMEMTYPE_MEMHANDLE;
       },
       3110, "Received NULL for mandatory Param at index 0.\n"},
      {"SpaceToDepth", "buffer of one word",
       [](OpBuilder& b) { b.tensorParam("block_size", kU32, {2}, {2}); }, 3110,
       "Received NULL for mandatory Param at index 0.\n"},
      {"SpaceToDepth", "absent tensor",
       [](OpBuilder& b) {
         b.tensorParam("block_size", kU32, {2}, {2, 2});
         b.param(0).tensorParam.type = VYN_TENSOR_TYPE_NULL;
       },
       3110, "Param 0 is null but is mandatory.\n"},
      {"SpaceToDepth", "camel-case name", [](OpBuilder& b) { b.scalarU("blockSize", 2); }, 0, ""},
      {"InstanceNorm", "mode and region 0",
       [](OpBuilder& b) { b.scalarI("mode", 0).scalarI("region", 0); }, 0, ""},
      {"InstanceNorm", "region 1", [](OpBuilder& b) { b.scalarI("mode", 0).scalarI("region", 1); },
       3110, "Param[1] has incorrect Value 1.\n"},
      {"InstanceNorm", "only region 1", [](OpBuilder& b) { b.scalarI("region", 1); }, 3110,
       "Param[0] has incorrect Value 1.\n"},
      {"InstanceNorm", "tensor mode", [](OpBuilder& b) { b.tensorParam("mode", kI32, {1}, {0}); },
       3110, "Param mode expected to be scalar but is of type 0x1.\n"},
      {"InstanceNorm", "float 0.5 truncates to 0", [](OpBuilder& b) { b.scalarF("mode", 0.5f); }, 0,
       ""},
      {"InstanceNorm", "unsupported type reads as 0", [](OpBuilder& b) { b.scalar("mode", kI64, 5); },
       0, ""},
      {"LogSoftmax", "beta 1 and the last axis",
       [](OpBuilder& b) { b.scalarF("beta", 1).scalarU("axis", 3); }, 0, ""},
      {"LogSoftmax", "another axis", [](OpBuilder& b) { b.scalarF("beta", 1).scalarU("axis", 1); },
       3110, "Param[1] has incorrect Value 1.\n"},
      {"LogSoftmax", "beta 1.9", [](OpBuilder& b) { b.scalarF("beta", 1.9f); }, 0, ""},
      {"LogSoftmax", "beta 0.999", [](OpBuilder& b) { b.scalarF("beta", 0.999f); }, 3110,
       "Param[0] has incorrect Value 0.\n"},
      {"LogSoftmax", "beta 2", [](OpBuilder& b) { b.scalarF("beta", 2); }, 3110,
       "Param[0] has incorrect Value 2.\n"},
      {"LogSoftmax", "integer beta 1", [](OpBuilder& b) { b.scalarI("beta", 1); }, 0, ""},
      {"LogSoftmax", "axis -1", [](OpBuilder& b) { b.scalarI("axis", -1); }, 3110,
       "Param[0] has incorrect Value -1.\n"},
      {"Lstm", "gate scale 0.5", [](OpBuilder& b) { b.scalarF("input_gate_qscale", 0.5f); }, 0, ""},
      {"Lstm", "gate scale 1", [](OpBuilder& b) { b.scalarF("input_gate_qscale", 1); }, 3110,
       "Param[0] has incorrect Value 1.\n"},
      {"Lstm", "negative scale", [](OpBuilder& b) { b.scalarF("output_gate_qscale", -5); }, 0, ""},
      {"Lstm", "huge scale", [](OpBuilder& b) { b.scalarF("forget_gate_qscale", 1e20f); }, 3110,
       "Param[0] has incorrect Value -1.\n"},
      {"Lstm", "NaN scale",
       [](OpBuilder& b) { b.scalar("hidden_state_qscale", kF32, 0x7FC00000u); }, 0, ""},
      {"Lstm", "camel-case name", [](OpBuilder& b) { b.scalarF("inputGateQscale", 7); }, 0, ""},
      {"Lstm", "integer offset", [](OpBuilder& b) { b.scalarI("hidden_state_offset", 0); }, 3110,
       "Param[0] has incorrect Datatype 0x32.\n"},
      {"Lstm", "float offset", [](OpBuilder& b) { b.scalarF("hidden_state_offset", 0); }, 0, ""},
      {"Lstm", "tensor scale",
       [](OpBuilder& b) {
         b.scalarF("input_gate_qscale", 0).tensorParam("cell_gate_qscale", kF32, {1}, {0});
       },
       3110, "Param cell_gate_qscale expected to be scalar but is of type 0x1.\n"},
  };
  for (const auto& pc : cases) {
    SCOPED_TRACE(std::string(pc.op) + ": " + pc.what);
    LogCapture::clear();
    OpBuilder b(pc.op);
    b.in(kF32, {1, 2, 3, 4}).out(kF32);
    pc.params(b);
    EXPECT_EQ(run(b), pc.code);
    EXPECT_EQ(firstError(), pc.firstError);
  }
}

TEST_F(CpuValidatorsTest, PadTracesItsParamSectionAndConstraint) {
  OpBuilder b("Pad");
  b.in(kF32).out(kF32).scalarF("pad_constant_value", 3);
  EXPECT_EQ(run(b), 0u);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "Validating Inputs.\n", "Validating Input[0] of ID 1.\n",
                          "Validating Params.\n", "Validating Param[0]: pad_constant_value.\n",
                          "Validating Constraints for padConstantValue.\n",
                          "Validating Outputs.\n", "Validating Output[0] of ID 2.\n"}));
}

TEST_F(CpuValidatorsTest, ReluChecksTensorsBeforeItsParameters) {
  OpBuilder b("Relu");
  b.in(kF16).out(kF32).scalarF("x", 0);
  EXPECT_EQ(run(b), 3110u);
  EXPECT_EQ(errors(), std::vector<std::string>{"Input[0] has incorrect Datatype 0x216.\n"});
  OpBuilder c("Relu");
  c.in(kF32).out(kAbsent);
  EXPECT_EQ(run(c), 0u);
  EXPECT_TRUE(traced("Validating Params.\n"));
}

struct BufferCase {
  const char* what;
  uint32_t height;
  uint32_t width;
  size_t offset;  // bytes from a word boundary
  Vyn_ErrorCode_t code;
  const char* firstError;
};

TEST_F(CpuValidatorsTest, SpaceToDepthReadsBlockSizeFromAnyAddress) {
  const std::vector<BufferCase> cases = {
      {"aligned, square", 2, 2, 0, 0, ""},
      {"one byte off, square", 2, 2, 1, 0, ""},
      {"three bytes off, sides differ", 2, 3, 3, 3110, "Constraint[0] is incorrect 2.\n"},
  };
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.what);
    LogCapture::clear();
    alignas(8) unsigned char storage[16] = {};
    unsigned char* bytes = storage + bc.offset;
    std::memcpy(bytes, &bc.height, 4);
    std::memcpy(bytes + 4, &bc.width, 4);
    OpBuilder b("SpaceToDepth");
    b.in(kF32).out(kF32).tensorParam("block_size", kU32, {2}, {0, 0});
    b.param(0).tensorParam.clientBuf.data = bytes;
    EXPECT_EQ(run("SpaceToDepth", b.config()), bc.code);
    EXPECT_EQ(firstError(), bc.firstError);
  }
}

struct NullArrayCase {
  const char* op;
  bool nullInputs;  // else the output array is null
  Vyn_ErrorCode_t code;
  const char* firstError;
};

// A null array with a count that claims elements holds nothing: the side is passed at once.
TEST_F(CpuValidatorsTest, NullArrayWithLargeCountIsEmpty) {
  const std::vector<NullArrayCase> cases = {
      {"Concat", true, 3110, "Output[0] has incorrect Datatype 0x32.\n"},
      {"Pack", true, 0, ""},
      {"Split", false, 0, ""},
      {"UnPack", false, 0, ""},
  };
  for (const auto& nc : cases) {
    SCOPED_TRACE(nc.op);
    LogCapture::clear();
    OpBuilder b(nc.op);
    b.in(kF32).out(nc.code == 0 ? kF32 : kI32);
    Vyn_OpConfig_t c = b.config();
    if (nc.nullInputs) {
      c.inputTensors = nullptr;
      c.numOfInputs = 0xFFFFFFFFu;
    } else {
      c.outputTensors = nullptr;
      c.numOfOutputs = 0xFFFFFFFFu;
    }
    EXPECT_EQ(run(nc.op, c), nc.code);
    EXPECT_EQ(firstError(), nc.firstError);
  }
}

struct SubjectCase {
  const char* op;
  const char* param;
  const char* subject;
};

// Each value check names its own subject, which for some op types is not the searched name.
TEST_F(CpuValidatorsTest, ValueChecksTraceTheirSubjects) {
  const std::vector<SubjectCase> cases = {
      {"Lstm", "input_gate_qscale", "inputGateQscale"},
      {"Lstm", "forget_gate_qscale", "forgetGateQscale"},
      {"Lstm", "cell_gate_qscale", "cellGateQscale"},
      {"Lstm", "output_gate_qscale", "outputGateQscale"},
      {"Lstm", "hidden_state_offset", "hiddenStateOffset"},
      {"Lstm", "hidden_state_qscale", "hiddenStateQscale"},
      {"InstanceNorm", "mode", "mode"},
      {"InstanceNorm", "region", "region"},
      {"LogSoftmax", "beta", "beta"},
  };
  for (const auto& sc : cases) {
    SCOPED_TRACE(std::string(sc.op) + " " + sc.param);
    LogCapture::clear();
    OpBuilder b(sc.op);
    b.in(kF32).out(kF32).scalarF(sc.param, 0.0f);
    run(sc.op, b.config());
    EXPECT_TRUE(traced(std::string("Validating Param[0]: ") + sc.param + ".\n"));
    EXPECT_TRUE(traced(std::string("Validating Constraints for ") + sc.subject + ".\n"));
  }
}

// The axis must be the rank minus 1 in unsigned arithmetic: on a rank-0 input only -1 passes.
TEST_F(CpuValidatorsTest, LogSoftmaxAxisOnRankZero) {
  OpBuilder b("LogSoftmax");
  b.in(kF32, {}).out(kF32).scalarI("axis", -1);
  EXPECT_EQ(run("LogSoftmax", b.config()), 0u);
  OpBuilder c("LogSoftmax");
  c.in(kF32, {}).out(kF32).scalarU("axis", 0);
  EXPECT_EQ(run("LogSoftmax", c.config()), 3110u);
  EXPECT_EQ(firstError(), "Param[0] has incorrect Value 0.\n");
}

struct ScalarCase {
  uint32_t dataType;
  uint32_t bits;
  uint32_t asUint;
  float asFloat;
};

uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST_F(CpuValidatorsTest, ScalarReaders) {
  const std::vector<ScalarCase> cases = {
      {kI8, 0xFFu, 4294967295u, -1.0f},
      {kI8, 0x180u, 4294967168u, -128.0f},
      {VYN_DATATYPE_INT_16, 0x8000u, 0xFFFF8000u, -32768.0f},
      {kI32, 0xFFFFFFFFu, 0xFFFFFFFFu, -1.0f},
      {kU32, 0xFFFFFFFFu, 0xFFFFFFFFu, 4294967296.0f},
      {kU8, 0x1FFu, 0xFFu, 255.0f},
      {kB8, 0x101u, 1u, 1.0f},
      {VYN_DATATYPE_UINT_16, 0x18000u, 0x8000u, 32768.0f},
      {kF32, floatBits(1.75f), 1u, 1.75f},
      {kF32, floatBits(-1.0f), 0u, -1.0f},
      {kF32, floatBits(5e9f), 4294967295u, 5e9f},
      {kI64, 7u, 0u, 0.0f},
      {kF16, 0x3C00u, 0u, 0.0f},
  };
  for (const auto& sc : cases) {
    SCOPED_TRACE(sc.dataType);
    Vyn_Scalar_t s{};
    s.dataType = sc.dataType;
    s.uint32Value = sc.bits;
    EXPECT_EQ(vyn::cpu::getScalarAsUint(s), sc.asUint);
    EXPECT_EQ(vyn::cpu::getScalarAsFloat(s), sc.asFloat);
  }
  Vyn_Scalar_t nan{};
  nan.dataType = kF32;
  nan.uint32Value = 0x7FC00000u;
  EXPECT_EQ(vyn::cpu::getScalarAsUint(nan), 0u);
  LogCapture::clear();
  Vyn_Scalar_t unsupported{};
  unsupported.dataType = kI64;
  vyn::cpu::getScalarAsUint(unsupported);
  EXPECT_EQ(traces(), std::vector<std::string>{"Param type not supported"});
}

}  // namespace
