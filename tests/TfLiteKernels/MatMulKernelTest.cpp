#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KernelCaseRunner.hpp"
#include "TfLiteKernelHarness.hpp"
#include "tensorflow/lite/c/custom_op_data.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"

namespace {

using brel_test::TfLiteKernelHarness;
namespace custom = tflite::ops::custom;

std::vector<float> ramp(size_t n, float scale) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (static_cast<float>((i * 29) % 23) - 11.0f) * scale;
  return v;
}

size_t countOf(const std::vector<int>& dims) {
  size_t n = 1;
  for (int d : dims) n *= static_cast<size_t>(d);
  return n;
}

// Element (r, c) of matrix `batch` of a stored operand, read as its untransposed form.
float at(const std::vector<float>& v, const std::vector<int>& dims, bool transposed, size_t batch,
         int r, int c) {
  const int rows = dims[dims.size() - 2], cols = dims[dims.size() - 1];
  const size_t base = batch * rows * cols;
  return transposed ? v[base + static_cast<size_t>(c) * cols + r]
                    : v[base + static_cast<size_t>(r) * cols + c];
}

struct MatMulCase {
  const char* label;
  std::vector<int> a, b, out;
  TfLiteCustomMatMulParams params;
};

TEST(MatMulKernel, ProductsInAscendingOrder) {
  const std::vector<MatMulCase> rows = {
      {"2x3 by 3x4", {2, 3}, {3, 4}, {2, 4}, {false, false}},
      {"A stored transposed", {3, 2}, {3, 4}, {2, 4}, {true, false}},
      {"B stored transposed", {2, 3}, {4, 3}, {2, 4}, {false, true}},
      {"five products", {5, 2, 3}, {5, 3, 4}, {5, 2, 4}, {false, false}},
      {"outer 2, inner 5, both transposed", {2, 5, 3, 2}, {2, 5, 4, 3}, {2, 5, 2, 4}, {true, true}},
      {"rank 5: every matrix", {2, 1, 3, 2, 3}, {2, 1, 3, 3, 2}, {2, 1, 3, 2, 2}, {false, false}},
  };
  brel_test::runKernelCases(rows, [](TfLiteKernelHarness& h, const MatMulCase& c) {
    h.setRegistration(custom::Register_MATMUL());
    h.setBuiltinData(const_cast<TfLiteCustomMatMulParams*>(&c.params));
    const std::vector<float> a = ramp(countOf(c.a), 0.37f), b = ramp(countOf(c.b), -1.3f);
    h.addInput(kTfLiteFloat32, c.a, a);
    h.addInput(kTfLiteFloat32, c.b, b);
    const int m = c.out[c.out.size() - 2], n = c.out[c.out.size() - 1];
    const int k = c.params.transposeIn0 ? c.a[c.a.size() - 2] : c.a[c.a.size() - 1];
    std::vector<double> expected;
    for (size_t batch = 0; batch < countOf(c.out) / (m * n); ++batch) {
      for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
          float sum = 0.0f;
          for (int p = 0; p < k; ++p) {
            const float product = at(a, c.a, c.params.transposeIn0, batch, i, p) *
                                  at(b, c.b, c.params.transposeIn1, batch, p, j);
            sum += product;
          }
          expected.push_back(sum);
        }
      }
    }
    return brel_test::CaseOutput{h.addOutput(kTfLiteFloat32, c.out), c.out, expected};
  });
}

TEST(MatMulKernel, TranspositionsLeaveTheInputsAlone) {
  TfLiteKernelHarness h(custom::Register_MATMUL());
  TfLiteCustomMatMulParams params{true, true};
  h.setBuiltinData(&params);
  const std::vector<float> a = ramp(2 * 3 * 2, 1.0f), b = ramp(2 * 4 * 3, 0.5f);
  const int ia = h.addInput(kTfLiteFloat32, {2, 3, 2}, a);
  const int ib = h.addInput(kTfLiteFloat32, {2, 4, 3}, b);
  h.addOutput(kTfLiteFloat32, {2, 2, 4});
  ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk);
  EXPECT_EQ(h.values<float>(ia), a);
  EXPECT_EQ(h.values<float>(ib), b);
}

TEST(MatMulKernel, Refusals) {
  struct Refusal {
    const char* label;
    TfLiteType typeA, typeB;
    std::vector<int> a, b;
    TfLiteCustomMatMulParams params;
    const char* report;
  };
  const TfLiteType F = kTfLiteFloat32, I = kTfLiteInt32;
  const std::vector<Refusal> rows = {
      {"types differ", F, I, {2, 3}, {3, 4}, {}, "input0->type != input1->type"},
      {"int32 operands", I, I, {2, 3}, {3, 4}, {}, "kTfLiteFloat32"},
      {"rank 1", F, F, {3}, {3, 4}, {}, "NumDimensions(input0) >= 2"},
      {"inner dimensions differ", F, F, {2, 3}, {4, 4}, {}, "a_inner != b_inner"},
      {"inner dimensions differ after transposing", F, F, {2, 3}, {3, 4}, {false, true},
       "a_inner != b_inner"},
      {"B without A's batches", F, F, {5, 2, 3}, {3, 4}, {},
       "NumDimensions(input1) != NumDimensions(input0)"},
      {"B with other batches", F, F, {5, 2, 3}, {4, 3, 4}, {},
       "SizeOfDimension(input1, i) != SizeOfDimension(input0, i)"},
  };
  brel_test::runKernelRefusals(rows, [](TfLiteKernelHarness& h, const Refusal& r) {
    h.setRegistration(custom::Register_MATMUL());
    h.setBuiltinData(const_cast<TfLiteCustomMatMulParams*>(&r.params));
    for (auto [type, dims] : {std::make_pair(r.typeA, r.a), std::make_pair(r.typeB, r.b)}) {
      if (type == kTfLiteFloat32) {
        h.addInput(type, dims, std::vector<float>(countOf(dims)));
      } else {
        h.addInput(type, dims, std::vector<int32_t>(countOf(dims)));
      }
    }
    h.addOutput(r.typeA, {2, 4});
  });
}

// The operand copies are two float temporaries of the operands' shapes, sized at prepare; a
// second prepare reuses them.
TEST(MatMulKernel, OperandCopiesAreTemporariesSizedAtPrepare) {
  TfLiteKernelHarness h(custom::Register_MATMUL());
  TfLiteCustomMatMulParams params{true, false};
  h.setBuiltinData(&params);
  const std::vector<float> a = ramp(2 * 3 * 2, 1.0f), b = ramp(2 * 3 * 4, 0.5f);
  h.addInput(kTfLiteFloat32, {2, 3, 2}, a);
  h.addInput(kTfLiteFloat32, {2, 3, 4}, b);
  const int out = h.addOutput(kTfLiteFloat32, {2, 2, 4});
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  const TfLiteIntArray* temporaries = h.node()->temporaries;
  ASSERT_NE(temporaries, nullptr);
  ASSERT_EQ(temporaries->size, 2);
  const size_t tensorCount = h.context()->tensors_size;
  EXPECT_EQ(h.tensor(temporaries->data[0])->bytes, a.size() * sizeof(float));
  EXPECT_EQ(h.tensor(temporaries->data[1])->bytes, b.size() * sizeof(float));
  ASSERT_EQ(h.invoke(), kTfLiteOk);
  const std::vector<float> first = h.values<float>(out);
  ASSERT_EQ(h.prepare(), kTfLiteOk);
  EXPECT_EQ(h.context()->tensors_size, tensorCount);
  ASSERT_EQ(h.invoke(), kTfLiteOk);
  EXPECT_EQ(h.values<float>(out), first);
}

}  // namespace
