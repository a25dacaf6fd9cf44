// Activation, softmax, arg-min/max and top-k graphs end to end through the provider table of
// libBrelCpu.so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/ApiGraph.hpp"

using brel_test::ApiGraph;

namespace {

OpParam scalar(const char* name, uint32_t dataType, uint32_t bits) {
  OpParam p{};
  p.paramType = VYN_PARAMTYPE_SCALAR;
  p.name = name;
  p.scalarParam.dataType = dataType;
  p.scalarParam.uint32Value = bits;
  return p;
}
OpParam scalarF(const char* name, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return scalar(name, VYN_DATATYPE_FLOAT_32, bits);
}
OpParam scalarU(const char* name, uint32_t v) { return scalar(name, VYN_DATATYPE_UINT_32, v); }

void expectNear(const std::vector<float>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i]))) << i;
  }
}

TEST(ActivationApiTest, ActivationChains) {
  ApiGraph g;
  g.input(1, {1, 4});
  g.input(2, {4});
  for (uint32_t id = 3; id <= 6; ++id) g.inner(id, {1, 4});
  g.output(7, {1, 4});
  g.output(8, {1, 4});
  g.output(9, {1, 4});
  ASSERT_EQ(g.node("Relu6", {1}, {3}), VYN_SUCCESS);
  ASSERT_EQ(g.node("Sigmoid", {3}, {7}), VYN_SUCCESS);
  ASSERT_EQ(g.node("Tanh", {1}, {4}), VYN_SUCCESS);
  ASSERT_EQ(g.node("Elu", {4}, {5}, {scalarF("alpha", 0.5f)}), VYN_SUCCESS);
  ASSERT_EQ(g.node("HardSwish", {5}, {6}), VYN_SUCCESS);
  ASSERT_EQ(g.node("Prelu", {6, 2}, {8}), VYN_SUCCESS);
  ASSERT_EQ(g.node("LogSoftmax", {1}, {9}, {scalarU("axis", 1)}), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  const std::vector<double> x = {-2.0, 0.5, 3.0, 8.0};
  g.feed<float>(1, {-2.0f, 0.5f, 3.0f, 8.0f});
  g.feed<float>(2, {0.25f, 0.25f, 2.0f, 2.0f});
  for (int i = 0; i < 3; ++i) g.expectOutput(7 + i, 16);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);

  std::vector<double> sigmoid, prelu, logSoftmax;
  double sum = 0;
  for (double v : x) sum += std::exp(v - 8.0);
  const double alpha[] = {0.25, 0.25, 2.0, 2.0};
  for (size_t i = 0; i < x.size(); ++i) {
    sigmoid.push_back(1.0 / (1.0 + std::exp(-std::min(std::max(x[i], 0.0), 6.0))));
    const double t = std::tanh(x[i]);
    const double e = t < 0 ? 0.5 * std::expm1(t) : t;
    const double h = e * std::min(6.0, std::max(0.0, e + 3.0)) / 6.0;
    prelu.push_back(h >= 0 ? h : h * alpha[i]);
    logSoftmax.push_back(x[i] - 8.0 - std::log(sum));
  }
  expectNear(g.result<float>(0), sigmoid);
  expectNear(g.result<float>(1), prelu);
  expectNear(g.result<float>(2), logSoftmax);
}

TEST(ActivationApiTest, ReluClampAndGelu) {
  ApiGraph g;
  g.input(1, {4});
  g.inner(2, {4});
  g.output(3, {4});
  g.output(4, {4});
  ASSERT_EQ(g.node("Relu", {1}, {2}), VYN_SUCCESS);
  ASSERT_EQ(g.node("ReluMinMax", {2}, {3},
                   {scalarF("min_value", 0.5f), scalarF("max_value", 2.0f)}),
            VYN_SUCCESS);
  ASSERT_EQ(g.node("Gelu", {1}, {4}), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {-3.0f, 0.25f, 1.0f, 9.0f});
  g.expectOutput(3, 16);
  g.expectOutput(4, 16);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{0.5f, 0.5f, 1.0f, 2.0f}));
  std::vector<double> gelu;
  for (double x : {-3.0, 0.25, 1.0, 9.0}) gelu.push_back(0.5 * x * (1 + std::erf(x * M_SQRT1_2)));
  expectNear(g.result<float>(1), gelu);
}

TEST(ActivationApiTest, Softmax) {
  ApiGraph g;
  g.input(1, {2, 3});
  g.output(2, {2, 3});
  g.output(3, {2, 3});
  ASSERT_EQ(g.node("Softmax", {1}, {2}, {scalarF("beta", 0.5f)}), VYN_SUCCESS);
  ASSERT_EQ(g.node("Softmax", {1}, {3}, {scalarU("axis", 0)}), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {0, 2, 4, 1, 1, 1});
  g.expectOutput(2, 24);
  g.expectOutput(3, 24);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  const double e1 = std::exp(1.0), e2 = std::exp(2.0), e3 = std::exp(3.0);
  const double s = 1 + e1 + e2;
  expectNear(g.result<float>(0), {1 / s, e1 / s, e2 / s, 1 / 3.0, 1 / 3.0, 1 / 3.0});
  expectNear(g.result<float>(1), {1 / (1 + e1), e1 / (1 + e1), e3 / (e3 + 1),
                                  e1 / (1 + e1), 1 / (1 + e1), 1 / (1 + e3)});
}

TEST(ActivationApiTest, ArgMaxAndArgMin) {
  ApiGraph g;
  g.input(1, {2, 3});
  g.output(2, {2}, VYN_DATATYPE_INT_32);
  g.output(3, {1, 3}, VYN_DATATYPE_INT_32);
  ASSERT_EQ(g.node("Argmax", {1}, {2}, {scalarU("axis", 1)}), VYN_SUCCESS);
  ASSERT_EQ(g.node("Argmin", {1}, {3},
                   {scalarU("axis", 0), scalar("keep_dims", VYN_DATATYPE_BOOL_8, 1)}),
            VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {1, 3, 3, 2, 0, 1});
  g.expectOutput(2, 8);
  g.expectOutput(3, 12);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  EXPECT_EQ(g.result<int32_t>(0), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(g.result<int32_t>(1), (std::vector<int32_t>{0, 1, 1}));
}

TEST(ActivationApiTest, TopK) {
  ApiGraph g;
  g.input(1, {2, 4});
  g.output(2, {2, 2});
  g.output(3, {2, 2}, VYN_DATATYPE_INT_32);
  ASSERT_EQ(g.node("TopK", {1}, {2, 3}, {scalarU("k", 2)}), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {1, 4, 2, 4, -1, -3, 0, -2});
  g.expectOutput(2, 16);
  g.expectOutput(3, 16);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{4, 4, 0, -1}));
  EXPECT_EQ(g.result<int32_t>(1), (std::vector<int32_t>{1, 3, 2, 0}));
}

// Arg-min/max of a vector and top-k with k 1 leave one element; the output is declared as [1].
TEST(ActivationApiTest, VectorInputsIntoOneElement) {
  const struct {
    const char* op;
    int keepDims;  // -1: not given
    std::vector<float> values;
    int32_t expected;
  } cases[] = {
      {"Argmax", -1, {3, 7, -1, 7}, 1},  // the first of equal maxima
      {"Argmax", 0, {-5, -3, -4}, 1},
      {"Argmax", 1, {2}, 0},
      {"Argmin", -1, {3, 7, -1, 7}, 2},
      {"Argmin", 0, {1, 1, 0.5f, 0.5f}, 2},
      {"Argmin", 1, {4, 0, 9}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.op << " keep_dims " << c.keepDims);
    ApiGraph g;
    g.input(1, {static_cast<uint32_t>(c.values.size())});
    g.output(2, {1}, VYN_DATATYPE_INT_32);
    std::vector<OpParam> params{scalarU("axis", 0)};
    if (c.keepDims >= 0) {
      params.push_back(scalar("keep_dims", VYN_DATATYPE_BOOL_8, static_cast<uint32_t>(c.keepDims)));
    }
    ASSERT_EQ(g.node(c.op, {1}, {2}, params), VYN_SUCCESS);
    ASSERT_EQ(g.finalize(), VYN_SUCCESS);
    g.feed<float>(1, c.values);
    g.expectOutput(2, 4);
    ASSERT_EQ(g.execute(), VYN_SUCCESS);
    EXPECT_EQ(g.result<int32_t>(0), (std::vector<int32_t>{c.expected}));
  }

  ApiGraph g;
  g.input(1, {5});
  g.output(2, {1});
  g.output(3, {1}, VYN_DATATYPE_INT_32);
  ASSERT_EQ(g.node("TopK", {1}, {2, 3}, {scalarU("k", 1)}), VYN_SUCCESS);
  ASSERT_EQ(g.finalize(), VYN_SUCCESS);
  g.feed<float>(1, {0, -2, 8, 3, 8});
  g.expectOutput(2, 4);
  g.expectOutput(3, 4);
  ASSERT_EQ(g.execute(), VYN_SUCCESS);
  EXPECT_EQ(g.result<float>(0), (std::vector<float>{8}));
  EXPECT_EQ(g.result<int32_t>(1), (std::vector<int32_t>{2}));
}

}  // namespace
