// Reduction, reshaping, joining, splitting and cast graphs end to end through the provider
// table of libBrelCpu.so.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/ApiGraph.hpp"

using brel_test::ApiGraph;
using brel_test::OpBuilder;

namespace {

// The tests here build small graphs, run them and compare the results with values worked out by
// hand. Each follows one order: declare tensors and constants, add the nodes, finalize, feed the
// inputs, register the expected output with its size in bytes, execute, and read the result.
// Tensors are named by id while building, but results are read by output position, so the single
// output is always result 0. The helper supplies consecutive floats, which makes every element's
// origin visible after it has been moved.
std::vector<float> iota(int n, float first = 0) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = first + static_cast<float>(i);
  return v;
}

TEST(ShapeApiTest, ReduceMeanOverHeightAndWidthKeepingDims) {
  ApiGraph g;
  g.input(1, {1, 2, 2, 3});
  g.output(3, {1, 1, 1, 3});
  OpBuilder mean("ReduceMean", "mean");
  mean.inId(1).outId(3);
  // The constant must exist before the node is added, because the parameter refers to it by id.
  g.constant(2, {2}, {1, 2});
  mean.tensorParamId("axes", 2);
  mean.scalar("keep_dims", VYN_DATATYPE_BOOL_8, 1);
  ASSERT_EQ(g.node(mean), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, iota(12));
  // The size is in bytes: three floats of 4 bytes each.
  g.expectOutput(3, 12);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  // Channels are innermost, so channel 0 holds 0, 3, 6 and 9, whose mean is 18 / 4 = 4.5. The
  // other two channels are each one higher.
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{4.5f, 5.5f, 6.5f}));
}

// Tensors 3 and 4 are inner ones that link the three nodes, so only the concatenated result is
// visible to the client.
TEST(ShapeApiTest, ReshapeTransposeConcat) {
  ApiGraph g;
  g.input(1, {6});
  g.input(2, {3, 1});
  g.inner(3, {2, 3});
  g.inner(4, {3, 2});
  g.output(6, {3, 3});
  OpBuilder reshape("Reshape", "reshape");
  reshape.inId(1).outId(3);
  OpBuilder transpose("Transpose", "transpose");
  transpose.inId(3).outId(4);
  g.constant(5, {2}, {1, 0});
  transpose.tensorParamId("perm", 5);
  OpBuilder concat("Concat", "concat");
  concat.inId(4).inId(2).outId(6).scalarU("axis", 1);
  ASSERT_EQ(g.node(reshape), VYN_SUCCESS);
  ASSERT_EQ(g.node(transpose), VYN_SUCCESS);
  ASSERT_EQ(g.node(concat), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, iota(6, 1));
  g.feed<float>(2, {-1, -2, -3});
  g.expectOutput(6, 36);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  // The values 1 to 6 become rows {1, 2, 3} and {4, 5, 6}, and the transpose turns them into {1,
  // 4}, {2, 5}, {3, 6}. Joining on axis 1 then appends one value of the second input to each row.
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{1, 4, -1, 2, 5, -2, 3, 6, -3}));
}

TEST(ShapeApiTest, SplitInThreeThenPack) {
  ApiGraph g;
  g.input(1, {6, 2});
  for (uint32_t id = 3; id <= 5; ++id) g.inner(id, {2, 2});
  g.output(6, {2, 3, 2});
  OpBuilder split("Split", "split");
  split.inId(1).outId(3).outId(4).outId(5).scalarU("axis", 0);
  // These are the points where a new piece starts, not piece sizes: 2 and 4 cut six rows into rows
  // 0-1, 2-3 and 4-5.
  g.constant(2, {2}, {2, 4});
  split.tensorParamId("split_index", 2);
  OpBuilder pack("Pack", "pack");
  pack.inId(3).inId(4).inId(5).outId(6).scalarU("axis", 1);
  ASSERT_EQ(g.node(split), VYN_SUCCESS);
  ASSERT_EQ(g.node(pack), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, iota(12));
  g.expectOutput(6, 48);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  // Packing on axis 1 interleaves the pieces: the first row of each piece comes first, {0, 1}, {4,
  // 5}, {8, 9}, followed by the second rows.
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{0, 1, 4, 5, 8, 9, 2, 3, 6, 7, 10, 11}));
}

TEST(ShapeApiTest, CastFloatToInt32) {
  ApiGraph g;
  g.input(1, {4});
  g.output(2, {4}, VYN_DATATYPE_INT_32);
  OpBuilder cast("Cast", "cast");
  cast.inId(1).outId(2);
  ASSERT_EQ(g.node(cast), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {1.9f, -1.9f, 3e9f, -0.5f});
  g.expectOutput(2, 16);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  // The cast drops the fraction towards zero, so -1.9 gives -1 and -0.5 gives 0. The value 3e9
  // exceeds the int32 range and is clamped to its maximum.
  EXPECT_EQ(g.result<int32_t>(0), (std::vector<int32_t>{1, -1, 2147483647, 0}));
}

// Every reduction over all axes without keep_dims: the kernel asks for a scalar, the client
// declares the output as [1].
TEST(ShapeApiTest, ReductionsOverAllAxesIntoOneElement) {
  const struct {
    const char* op;
    std::vector<uint32_t> dims;
    std::vector<float> values;
    float expected;
  } cases[] = {
      {"ReduceSum", {2, 3}, {1, 2, 3, 4, 5, 6}, 21},
      {"ReduceProd", {2, 3}, {1, 2, 3, 4, 5, 6}, 720},
      {"ReduceMin", {2, 3}, {4, 2, 3, 1, 5, 6}, 1},
      {"ReduceMean", {2, 3}, {1, 2, 3, 4, 5, 6}, 3.5f},
      {"ReduceMax", {2, 3}, {1, 2, 9, 4, 5, 6}, 9},
      {"ReduceSum", {1, 2, 2}, {1, -2, 3, 4}, 6},
      {"ReduceProd", {1, 2, 2}, {1, -2, 3, 4}, -24},
      {"ReduceMin", {1, 2, 2}, {1, -2, 3, 4}, -2},
      {"ReduceMean", {1, 2, 2}, {1, -2, 3, 4}, 1.5f},
      {"ReduceMax", {1, 2, 2}, {1, -2, 3, 4}, 4},
      {"ReduceSum", {1}, {-7}, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.op << " rank " << c.dims.size());
    ApiGraph g;
    g.input(1, c.dims);
    g.output(3, {1});
    std::vector<int32_t> axes(c.dims.size());
    // Lists every axis, 0 to rank - 1, so a {1, 2, 2} input is reduced over {0, 1, 2}.
    for (size_t i = 0; i < axes.size(); ++i) axes[i] = static_cast<int32_t>(i);
    g.constant(2, {static_cast<uint32_t>(axes.size())}, axes);
    OpBuilder reduce(c.op, "reduce");
    reduce.inId(1).outId(3).tensorParamId("axes", 2);
    reduce.scalar("keep_dims", VYN_DATATYPE_BOOL_8, 0);
    ASSERT_EQ(g.node(reduce), VYN_SUCCESS);
    ASSERT_EQ(g.finalize(), VYN_SUCCESS);
    g.feed<float>(1, c.values);
    // One float, even though the kernel itself works with a rank 0 output.
    g.expectOutput(3, 4);
    ASSERT_EQ(g.execute(), VYN_SUCCESS);
    EXPECT_FLOAT_EQ(g.result<float>(0)[0], c.expected);
  }
}

// Squeezing every unit extent leaves a scalar, which the client declares as [1].
TEST(ShapeApiTest, SqueezeOfOneElementIntoOneElement) {
  ApiGraph g;
  g.input(1, {1, 1, 1});
  g.output(2, {1});
  // The node gets no parameters, so no extents are named and all those of size 1 are removed.
  ASSERT_EQ(g.node("Squeeze", {1}, {2}), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {-2.5f});
  g.expectOutput(2, 4);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{-2.5f}));
}

}  // namespace
