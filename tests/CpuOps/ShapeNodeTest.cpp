// Setups of the reshaping, joining, splitting and conversion node classes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/NodeCreator.hpp"
#include "CPU/src/CpuOps/VynNode_TfCast.hpp"
#include "CPU/src/CpuOps/VynNode_TfConcat.hpp"
#include "CPU/src/CpuOps/VynNode_TfConvert.hpp"
#include "CPU/src/CpuOps/VynNode_TfExpandDims.hpp"
#include "CPU/src/CpuOps/VynNode_TfPack.hpp"
#include "CPU/src/CpuOps/VynNode_TfReshape.hpp"
#include "CPU/src/CpuOps/VynNode_TfSplit.hpp"
#include "CPU/src/CpuOps/VynNode_TfSqueeze.hpp"
#include "CPU/src/CpuOps/VynNode_TfTile.hpp"
#include "CPU/src/CpuOps/VynNode_TfTranspose.hpp"
#include "CPU/src/CpuOps/VynNode_TfUnPack.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "support/GraphFixture.hpp"

using brel_test::OpBuilder;
using namespace vyn::cpu;

namespace {

// These tests run the setup of single shape and conversion nodes and check what it hands the
// kernel: input and output tensors, parameter values and, on failure, the code and the logged
// condition. The fixture provides data tensors and int32 parameter tensors under fixed ids that
// the operation records refer to. One helper checks the code and returns the node for inspection,
// while another returns the code and keeps only the tensor counts in the fixture. The empty
// template here carries a node class as a value, so that a generic lambda can choose the class to
// run.
template <typename T>
struct Type {
  using type = T;
};

class ShapeNodeTest : public brel_test::GraphFixture {
 protected:
  // Tensors 1 and 2 both have 24 elements, so one can be reshaped into the other. Tensor 3 has two
  // different extents, which shows which axis was used, and 4 and 5 are the lines that Split cuts.
  // Ids 20 to 23 hold parameter data.
  void SetUp() override {
    GraphFixture::SetUp();
    tensor(1, {2, 3, 4});
    tensor(2, {6, 4});
    tensor(3, {4, 5});
    tensor(4, {8});
    tensor(5, {10});
    for (uint32_t id = 6; id <= 9; ++id) tensor(id, {4});
    tensor(20, {2}, VYN_DATATYPE_INT_32, {1, 0});
    tensor(21, {2}, VYN_DATATYPE_INT_32, {2, 5});
    tensor(22, {1}, VYN_DATATYPE_INT_32, {0});
    tensor(23, {3}, VYN_DATATYPE_INT_32, {0, 3, 7});
  }

  // The log is cleared right before the setup, so error counts taken afterwards cover this node
  // alone. Count them before the next call. The node comes back after a failure too.
  template <typename Node>
  std::unique_ptr<Node> setUp(OpBuilder& b, Vyn_ErrorCode_t expected) {
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    brel_test::LogCapture::clear();
    EXPECT_EQ(node->setup(&config), expected);
    return node;
  }
  // The setup's code; what the kernel was handed is kept in m_inputs and m_outputs.
  template <typename Node>
  Vyn_ErrorCode_t statusOf(OpBuilder& b) {
    // The node is destroyed on return, so its tensor counts are copied into the fixture first. The
    // code is returned unchecked, which lets a table of cases hold the expectation.
    auto node = std::make_unique<Node>(b.config());
    node->setGraphHandle(graphPointer());
    node->initKernel();  // as the creator does before the setup
    Vyn_OpConfig_t config = b.config();
    const Vyn_ErrorCode_t status = node->setup(&config);
    m_inputs = node->adapter().inputIndices().size();
    m_outputs = node->adapter().outputIndices().size();
    return status;
  }
  // Both counts describe the latest statusOf call and are overwritten by the next one.
  size_t m_inputs = 0;
  size_t m_outputs = 0;
  const void* dataOf(uint32_t id) { return getGraphTensor(m_graph, id)->getData(); }
  static size_t errorCount() { return brel_test::LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).size(); }

  // The values of kernel input k, read as int32.
  static std::vector<int32_t> inputValues(const VynNode_Tflite& node, size_t k) {
    const TfliteAdapter& a = node.adapter();
    // An index past the kernel's inputs throws here and does not read a stray tensor.
    const TfLiteTensor* t = a.tensor(a.inputIndices().at(k));
    // The byte size gives the count, so 12 bytes yield three values. The tensor has to hold int32
    // data for the result to mean anything.
    std::vector<int32_t> values(t->bytes / sizeof(int32_t));
    if (!values.empty()) std::memcpy(values.data(), t->data.raw, t->bytes);
    return values;
  }
};

TEST_F(ShapeNodeTest, ReshapeTakesOutputZerosShape) {
  OpBuilder b("Reshape", "reshape");
  // The scalar shape is there to be ignored: the target extents come from the declared output,
  // tensor 2.
  b.inId(1).outId(2).scalarU("shape", 7);
  auto node = setUp<VynNode_TfReshape>(b, 0u);
  EXPECT_EQ(node->params().num_dimensions, 2);
  EXPECT_EQ(node->params().shape[0], 6);
  EXPECT_EQ(node->params().shape[1], 4);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());

  // Without an output, or with one of rank 9, nothing is read or written past the record.
  OpBuilder none("Reshape", "reshape");
  none.inId(1);
  setUp<VynNode_TfReshape>(none, 6000u);
  EXPECT_EQ(errorsContaining("opConfig->numOfOutputs >= 1 was not true."), 1u);
  // The extents multiply to 24, as in tensor 1, so the rank of 9 is all that is wrong with this
  // output.
  tensor(30, {1, 1, 1, 1, 1, 1, 1, 1, 24});
  OpBuilder deep("Reshape", "reshape");
  deep.inId(1).outId(30);
  setUp<VynNode_TfReshape>(deep, 6000u);
  EXPECT_EQ(errorsContaining("outputTensor->getRank() <= 8 was not true."), 1u);
}

TEST_F(ShapeNodeTest, SqueezeAndCastCheckTheirCounts) {
  OpBuilder squeeze("Squeeze", "sq");
  squeeze.inId(1).outId(2).scalarU("squeeze_dims", 1);
  auto sq = setUp<VynNode_TfSqueeze>(squeeze, 0u);
  // With a count of zero the kernel removes every extent of 1. The squeeze_dims parameter is not
  // carried over, so it cannot narrow that choice.
  EXPECT_EQ(sq->params().num_squeeze_dims, 0);
  EXPECT_EQ(sq->adapter().node().builtin_data, &sq->params());

  OpBuilder cast("Cast", "cast");
  cast.inId(1).outId(2).scalarU("anything", 1);
  auto c = setUp<VynNode_TfCast>(cast, 0u);
  // Cast has no parameter record, and an unknown parameter neither fails the setup nor creates
  // one.
  EXPECT_EQ(c->adapter().node().builtin_data, nullptr);

  const struct {
    int inputs, outputs;
    const char* condition;
    // The input count is checked before the input is added and the output count after it, which
    // gives 0 and 1.
    size_t kernelInputs;
  } cases[] = {{2, 1, "opConfig->numOfInputs == 1", 0}, {1, 2, "opConfig->numOfOutputs == 1", 1}};
  for (const auto& k : cases) {
    OpBuilder b("Cast", "cast");
    for (int i = 0; i < k.inputs; ++i) b.inId(1 + i);
    for (int i = 0; i < k.outputs; ++i) b.outId(3 + i);
    auto node = setUp<VynNode_TfCast>(b, 6000u);
    EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfCast.cpp:"), 1u);
    EXPECT_EQ(errorsContaining(std::string(k.condition) + " was not true."), 1u);
    EXPECT_EQ(node->adapter().inputIndices().size(), k.kernelInputs);
  }
}

// ExpandDims receives the axis as a second input tensor, so the setup has to turn the scalar
// parameter into a tensor. The value -1 arrives unchanged; it is not converted to a positive axis
// here.
TEST_F(ShapeNodeTest, ExpandDimsHandsItsAxisAsAnInt32Tensor) {
  OpBuilder b("ExpandDims", "ed");
  b.inId(6).outId(7).scalarI("axis", -1);
  auto node = setUp<VynNode_TfExpandDims>(b, 0u);
  ASSERT_EQ(node->adapter().inputIndices().size(), 2u);
  EXPECT_EQ(node->adapter().tensor(node->adapter().inputIndices()[1])->type, kTfLiteInt32);
  EXPECT_EQ(inputValues(*node, 1), (std::vector<int32_t>{-1}));
  EXPECT_EQ(node->checkAllParamsSet(), 0u);
  EXPECT_EQ(node->adapter().node().builtin_data, nullptr);

  const struct {
    const char* label;
    void (*params)(OpBuilder&);
    // The text of the failed condition as logged, which ties each case to one particular check.
    // With two parameters the count check fires, although both names are valid.
    const char* condition;
  } cases[] = {
      {"two parameters", [](OpBuilder& p) { p.scalarI("axis", 0).scalarI("axis", 1); },
       "opConfig->numOfParams == 1"},
      {"no parameter", [](OpBuilder&) {}, "opConfig->numOfParams == 1"},
      {"another name", [](OpBuilder& p) { p.scalarI("dim", 0); },
       "!paramName.compare(VYN_CPU_OP_EXPAND_DIMS_PARAM_AXIS)"},
      {"a tensor axis", [](OpBuilder& p) { p.tensorParamId("axis", 22); },
       "param.paramType == VYN_PARAMTYPE_SCALAR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpBuilder bad("ExpandDims", "ed");
    bad.inId(6).outId(7);
    c.params(bad);
    auto failed = setUp<VynNode_TfExpandDims>(bad, 6000u);
    EXPECT_EQ(errorsContaining("CPU/src/CpuOps/VynNode_TfExpandDims.cpp:"), 1u);
    EXPECT_EQ(errorsContaining(std::string(c.condition) + " was not true."), 1u);
    // The data input is handed over before the parameters are examined, so it is present in every
    // failing case, while the axis tensor is not.
    EXPECT_EQ(failed->adapter().inputIndices().size(), 1u);
  }
}

TEST_F(ShapeNodeTest, TransposeAndTileHandTheirTensorParameters) {
  OpBuilder t("Transpose", "t");
  t.inId(6).outId(7).tensorParamId("perm", 22);
  auto node = setUp<VynNode_TfTranspose>(t, 0u);
  ASSERT_EQ(node->adapter().inputIndices().size(), 2u);
  // Equal pointers show that the permutation is passed on as the graph's own tensor.
  EXPECT_EQ(node->adapter().tensor(node->adapter().inputIndices()[1])->data.raw, dataOf(22));

  // Without a permutation the setup passes and the kernel refuses at finalize.
  OpBuilder noPerm("Transpose", "t");
  noPerm.inId(6).outId(7);
  auto unpermuted = setUp<VynNode_TfTranspose>(noPerm, 0u);
  EXPECT_EQ(unpermuted->adapter().inputIndices().size(), 1u);
  EXPECT_EQ(unpermuted->finalize(), 6000u);

  OpBuilder scalarPerm("Transpose", "t");
  scalarPerm.inId(6).outId(7).scalarU("perm", 0);
  setUp<VynNode_TfTranspose>(scalarPerm, 6000u);
  // The code alone reports this failure; nothing is logged at error level.
  EXPECT_EQ(errorCount(), 0u);

  OpBuilder tile("Tile", "tile");
  tile.inId(6).outId(7).tensorParamId("multiples", 22);
  auto tiled = setUp<VynNode_TfTile>(tile, 0u);
  EXPECT_EQ(tiled->adapter().inputIndices().size(), 2u);
  EXPECT_EQ(tiled->checkAllParamsSet(), 0u);

  OpBuilder scalarMultiples("Tile", "tile");
  scalarMultiples.inId(6).outId(7).scalarU("multiples", 2);
  // Tile treats a scalar multiples differently from Transpose and its perm: the setup passes over
  // it and the mandatory check finds the parameter missing.
  EXPECT_EQ(setUp<VynNode_TfTile>(scalarMultiples, 0u)->checkAllParamsSet(), 6000u);

  OpBuilder twoOutputs("Tile", "tile");
  twoOutputs.inId(6).outId(7).outId(8).tensorParamId("multiples", 22);
  setUp<VynNode_TfTile>(twoOutputs, 6000u);
  // Tile's refusal of a second output is silent as well.
  EXPECT_EQ(errorCount(), 0u);
}

TEST_F(ShapeNodeTest, ConcatPackAndUnPackRecords) {
  OpBuilder plain("Concat", "c");
  plain.inId(6).inId(7).outId(8);
  // Without a parameter the axis is 3, even for these inputs of rank 1: the setup does not compare
  // it with the rank.
  EXPECT_EQ(setUp<VynNode_TfConcat>(plain, 0u)->params().axis, 3);
  OpBuilder negative("Concat", "c");
  // The tensor axis follows the scalar one and is passed over, so -1 stays in the record and no
  // third input appears.
  negative.inId(6).inId(7).outId(8).scalarI("axis", -1).tensorParamId("axis", 22);
  auto concat = setUp<VynNode_TfConcat>(negative, 0u);
  EXPECT_EQ(concat->params().axis, -1);
  EXPECT_EQ(concat->params().activation, kTfLiteActNone);
  EXPECT_EQ(concat->adapter().inputIndices().size(), 2u);

  OpBuilder pack("Pack", "p");
  pack.inId(6).inId(7).inId(8).outId(9).scalarU("axis", 1);
  auto packed = setUp<VynNode_TfPack>(pack, 0u);
  // The count comes from the number of input records, not from a parameter.
  EXPECT_EQ(packed->params().values_count, 3);
  EXPECT_EQ(packed->params().axis, 1);
  OpBuilder twoOut("Pack", "p");
  twoOut.inId(6).inId(7).outId(8).outId(9).scalarU("axis", 0);
  setUp<VynNode_TfPack>(twoOut, 6000u);
  EXPECT_EQ(errorCount(), 0u);
  OpBuilder tensorAxis("Pack", "p");
  tensorAxis.inId(6).outId(8).tensorParamId("axis", 22);
  setUp<VynNode_TfPack>(tensorAxis, 6000u);

  const struct {
    int32_t axis;
    Vyn_ErrorCode_t status;
    // The number of pieces is the extent of tensor 3, {4, 5}, along the axis. Axes 1 and -1 give
    // 5, while 0 and -2 give 4. At rank 2 the valid range is -2 to 1, so 2 and -3 fail.
    int num;
  } unpacks[] = {{1, 0u, 5}, {0, 0u, 4}, {-1, 0u, 5}, {-2, 0u, 4}, {2, 6000u, 0}, {-3, 6000u, 0}};
  for (const auto& u : unpacks) {
    SCOPED_TRACE(u.axis);
    OpBuilder b("UnPack", "u");
    // A single output is enough, even where num becomes 5: the setup does not compare the two.
    b.inId(3).outId(6).scalarI("axis", u.axis);
    auto node = setUp<VynNode_TfUnPack>(b, u.status);
    if (u.status != 0u) {
      EXPECT_EQ(errorsContaining("-rank <= axis && axis < rank was not true."), 1u);
      continue;
    }
    EXPECT_EQ(node->params().num, u.num);
    // The axis is kept as the client wrote it, negative values included; only the lookup of the
    // extent resolves it.
    EXPECT_EQ(node->params().axis, u.axis);
  }
}

// A record naming no tensor cannot be handed to the kernel: the setup answers the add's code
// instead of going on with one tensor fewer.
TEST_F(ShapeNodeTest, AFailedAddEndsTheSetup) {
  // No tensor of the fixture has this id, so adding it to the kernel's lists fails.
  const uint32_t kNone = 99;
  auto config = [](const char* type, std::vector<uint32_t> in, std::vector<uint32_t> out) {
    OpBuilder b(type, "n");
    for (uint32_t id : in) b.inId(id);
    for (uint32_t id : out) b.outId(id);
    return b;
  };
  OpBuilder concatIn = config("Concat", {6, kNone}, {8});
  OpBuilder concatOut = config("Concat", {6, 7}, {kNone});
  OpBuilder packIn = config("Pack", {kNone, 7}, {8});
  OpBuilder reshapeIn = config("Reshape", {kNone}, {2});
  OpBuilder convertOut = config("Convert", {6}, {7, kNone});
  OpBuilder unpackOut = config("UnPack", {3}, {6, kNone});
  unpackOut.scalarI("axis", 0);
  OpBuilder splitOut = config("Split", {4}, {6, kNone});
  splitOut.scalarI("axis", 0).tensorParamId("split_index", 20);
  struct Case {
    const char* name;
    // Points to one of the builders above, which therefore have to outlive the table.
    OpBuilder* config;
    size_t inputs, outputs;  // what the kernel was handed before the failed add
    std::function<Vyn_ErrorCode_t(OpBuilder&)> run;
  };
  // Turns a class into a callable: the argument's type names the node class, and the returned
  // lambda runs statusOf for it. This lets one table mix different node classes.
  auto as = [this](auto node) {
    using Node = typename decltype(node)::type;
    return [this](OpBuilder& b) { return statusOf<Node>(b); };
  };
  const Case cases[] = {
      {"concat input", &concatIn, 1, 0, as(Type<VynNode_TfConcat>{})},
      {"concat output", &concatOut, 2, 0, as(Type<VynNode_TfConcat>{})},
      {"pack input", &packIn, 0, 0, as(Type<VynNode_TfPack>{})},
      {"reshape input", &reshapeIn, 0, 0, as(Type<VynNode_TfReshape>{})},
      {"convert output", &convertOut, 1, 1, as(Type<VynNode_TfConvert>{})},
      {"unpack output", &unpackOut, 1, 1, as(Type<VynNode_TfUnPack>{})},
      {"split output", &splitOut, 1, 1, as(Type<VynNode_TfSplit>{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(*c.config), 6000u);
    EXPECT_EQ(m_inputs, c.inputs);
    EXPECT_EQ(m_outputs, c.outputs);
  }
}

// The client gives the points where pieces start, but the kernel wants the size of each piece, so
// the setup takes differences and closes the last piece with the extent.
TEST_F(ShapeNodeTest, SplitTurnsPointsIntoSizes) {
  const struct {
    uint32_t data, points;
    int32_t axis;
    std::vector<int32_t> sizes;
  } cases[] = {{4, 21, 0, {2, 3, 3}}, {4, 22, 0, {8}}, {5, 23, 0, {3, 4, 3}},
               {5, 23, -1, {3, 4, 3}}};
  for (const auto& c : cases) {
    OpBuilder b("Split", "split");
    b.inId(c.data).scalarI("axis", c.axis).tensorParamId("split_index", c.points);
    // One output per size, from id 6 upwards; the longest case uses 6 to 8.
    for (size_t i = 0; i < c.sizes.size(); ++i) b.outId(6 + static_cast<uint32_t>(i));
    auto node = setUp<VynNode_TfSplit>(b, 0u);
    const TfliteAdapter& a = node->adapter();
    // The kernel takes data, sizes and axis in this order. The last two are tensors built by the
    // setup, so their values are compared and not their pointers.
    ASSERT_EQ(a.inputIndices().size(), 3u);
    EXPECT_EQ(a.tensor(a.inputIndices()[0])->data.raw, dataOf(c.data));
    EXPECT_EQ(inputValues(*node, 1), c.sizes);
    EXPECT_EQ(inputValues(*node, 2), (std::vector<int32_t>{c.axis}));
    EXPECT_EQ(a.tensor(a.inputIndices()[1])->type, kTfLiteInt32);
    EXPECT_EQ(a.tensor(a.inputIndices()[2])->type, kTfLiteInt32);
    EXPECT_EQ(node->params().num_splits, static_cast<int>(c.sizes.size()));
    EXPECT_EQ(a.node().builtin_data, &node->params());
  }

  // Without split points no sizes are built and the creator rejects the node.
  OpBuilder noPoints("Split", "split");
  noPoints.inId(4).outId(6).scalarI("axis", 0).scalarU("split_index", 2);
  auto pointless = setUp<VynNode_TfSplit>(noPoints, 0u);
  // Only the data was handed over, because a scalar split_index is passed over and without points
  // there is nothing to derive sizes from.
  EXPECT_EQ(pointless->adapter().inputIndices().size(), 1u);
  EXPECT_EQ(pointless->checkAllParamsSet(), 6000u);

  OpBuilder outside("Split", "split");
  // Tensor 4 has rank 1, so axis 1 is just past the valid range of -1 to 0.
  outside.inId(4).outId(6).scalarI("axis", 1).tensorParamId("split_index", 22);
  setUp<VynNode_TfSplit>(outside, 6000u);
  EXPECT_EQ(errorsContaining("-rank <= axis && axis < rank was not true."), 1u);

  OpBuilder unknown("Split", "split");
  // The id names no tensor, so the points cannot be read and the setup fails.
  unknown.inId(4).outId(6).scalarI("axis", 0).tensorParamId("split_index", 99);
  setUp<VynNode_TfSplit>(unknown, 6000u);

  OpBuilder twoInputs("Split", "split");
  twoInputs.inId(4).inId(5).outId(6).scalarI("axis", 0).tensorParamId("split_index", 22);
  setUp<VynNode_TfSplit>(twoInputs, 6000u);
  EXPECT_EQ(errorsContaining("opConfig->numOfInputs == 1 was not true."), 1u);
}

// Convert's setup takes two inputs and an unrelated parameter without complaint, so a passing
// setup says little about whether the node is usable; finalize gives the answer.
TEST_F(ShapeNodeTest, ConvertHandsEveryRecordAndFailsAtFinalize) {
  OpBuilder b("Convert", "convert");
  b.inId(6).inId(7).outId(8).scalarU("ignored", 1);
  auto node = setUp<VynNode_TfConvert>(b, 0u);
  EXPECT_EQ(node->adapter().inputIndices().size(), 2u);
  EXPECT_EQ(node->adapter().node().builtin_data, &node->params());
  // The kernel comes from the custom registrations and not from the builtin ones, yet it still
  // receives its parameters through builtin_data.
  EXPECT_EQ(node->getRegistration(), tflite::ops::custom::Register_CONVERT());
  EXPECT_EQ(node->finalize(), 6000u);
}

}  // namespace
