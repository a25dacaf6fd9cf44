// Batched float matrix product with either operand stored transposed; plain loops on the
// executing thread, each product rounded before it is added.
#include <cstdint>
#include <cstring>
#include <new>

#include "cpu_custom_op.h"

namespace tflite {
namespace ops {
namespace custom {
namespace matmul {

// Rewrites the row-major rows x cols block as its cols x rows transpose.
void TransposeInPlace(float* data, int64_t rows, int64_t cols) {
  const int64_t count = rows * cols;
  if (count <= 0) return;
  float* copy = new (std::nothrow) float[count];
  if (copy == nullptr) return;
  for (int64_t d = 0; d < rows; ++d) {
    for (int64_t i = 0; i < cols; ++i) copy[i * rows + d] = data[d * cols + i];
  }
  std::memcpy(data, copy, count * sizeof(float));
  delete[] copy;
}

namespace {

struct Dims {
  int64_t m, k, n, batches;
  int64_t aRows, aCols, bRows, bCols;
};

// The matrix sizes from the last two dimensions and the batch count from all leading ones.
Dims MatrixDims(const TfLiteTensor* a, const TfLiteTensor* b,
                const TfLiteCustomMatMulParams& params) {
  const int ra = NumDimensions(a);
  const int rb = NumDimensions(b);
  Dims d;
  d.aRows = SizeOfDimension(a, ra - 2);
  d.aCols = SizeOfDimension(a, ra - 1);
  d.bRows = SizeOfDimension(b, rb - 2);
  d.bCols = SizeOfDimension(b, rb - 1);
  d.m = params.transposeIn0 ? d.aCols : d.aRows;
  d.k = params.transposeIn0 ? d.aRows : d.aCols;
  d.n = params.transposeIn1 ? d.bRows : d.bCols;
  d.batches = 1;
  for (int i = 0; i < ra - 2; ++i) d.batches *= SizeOfDimension(a, i);
  return d;
}

// The two operand copies are node temporaries, added at the first prepare.
struct OpData {
  int firstTemporary = -1;
};

// A float temporary of the operand's shape.
TfLiteStatus ResizeCopy(TfLiteContext* context, TfLiteTensor* copy, const TfLiteTensor* operand) {
  TF_LITE_ENSURE(context, copy != nullptr);
  copy->type = kTfLiteFloat32;
  copy->allocation_type = kTfLiteArenaRw;
  TfLiteIntArray* shape = TfLiteIntArrayCopy(operand->dims);
  TF_LITE_ENSURE(context, shape != nullptr);
  return context->ResizeTensor(context, copy, shape);
}

// Matrix by matrix, the operand as rows x cols, or its transpose when stored transposed.
void CopyOperand(const float* from, float* to, int64_t batches, int64_t rows, int64_t cols,
                 bool transpose) {
  const int64_t count = batches * rows * cols;
  if (!transpose) {
    if (count > 0) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(float));
    return;
  }
  for (int64_t batch = 0; batch < batches; ++batch) {
    const float* f = from + batch * rows * cols;
    float* t = to + batch * rows * cols;
    for (int64_t d = 0; d < rows; ++d) {
      for (int64_t i = 0; i < cols; ++i) t[i * rows + d] = f[d * cols + i];
    }
  }
}

}  // namespace

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, data != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input0 = GetInput(context, node, 0);
  const TfLiteTensor* input1 = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input0 != nullptr && input1 != nullptr && output != nullptr);
  const auto* params = static_cast<const TfLiteCustomMatMulParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);

  TF_LITE_ENSURE_EQ(context, input0->type, input1->type);
  TF_LITE_ENSURE_EQ(context, input0->type, output->type);
  TF_LITE_ENSURE_EQ(context, input0->type, kTfLiteFloat32);
  TF_LITE_ENSURE(context, NumDimensions(input0) >= 2);
  TF_LITE_ENSURE(context, NumDimensions(input1) >= 2);
  TF_LITE_ENSURE(context, NumDimensions(output) >= 2);

  const Dims d = MatrixDims(input0, input1, *params);
  const int64_t a_inner = d.k;
  const int64_t b_inner = params->transposeIn1 ? d.bCols : d.bRows;
  TF_LITE_ENSURE_EQ(context, a_inner, b_inner);
  // B carries one matrix per batch of A.
  TF_LITE_ENSURE_EQ(context, NumDimensions(input1), NumDimensions(input0));
  for (int i = 0; i < NumDimensions(input0) - 2; ++i) {
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(input1, i), SizeOfDimension(input0, i));
  }

  // Adding the temporaries may move the tensor table: the tensors are fetched again.
  if (data->firstTemporary == -1) {
    int first = -1;
    TF_LITE_ENSURE_OK(context, context->AddTensors(context, 2, &first));
    data->firstTemporary = first;
  }
  TfLiteIntArray* temporaries = TfLiteIntArrayCreate(2);
  TF_LITE_ENSURE(context, temporaries != nullptr);
  temporaries->data[0] = data->firstTemporary;
  temporaries->data[1] = data->firstTemporary + 1;
  TfLiteIntArrayFree(node->temporaries);
  node->temporaries = temporaries;
  input0 = GetInput(context, node, 0);
  input1 = GetInput(context, node, 1);
  output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, ResizeCopy(context, GetTemporary(context, node, 0), input0));
  TF_LITE_ENSURE_OK(context, ResizeCopy(context, GetTemporary(context, node, 1), input1));

  TfLiteIntArray* shape = TfLiteIntArrayCopy(input0->dims);
  TF_LITE_ENSURE(context, shape != nullptr);
  shape->data[shape->size - 2] = static_cast<int>(d.m);
  shape->data[shape->size - 1] = static_cast<int>(d.n);
  return context->ResizeTensor(context, output, shape);
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input0 = GetInput(context, node, 0);
  const TfLiteTensor* input1 = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const auto* params = static_cast<const TfLiteCustomMatMulParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, input0 != nullptr && input1 != nullptr && output != nullptr &&
                              params != nullptr);
  const Dims d = MatrixDims(input0, input1, *params);
  if (d.batches * d.m * d.n == 0) return kTfLiteOk;
  TfLiteTensor* copyA = GetTemporary(context, node, 0);
  TfLiteTensor* copyB = GetTemporary(context, node, 1);
  TF_LITE_ENSURE(context, copyA != nullptr && copyB != nullptr);
  const int64_t aCount = d.batches * d.aRows * d.aCols;
  const int64_t bCount = d.batches * d.bRows * d.bCols;
  TF_LITE_ENSURE(context, copyA->bytes >= static_cast<size_t>(aCount) * sizeof(float) &&
                              copyB->bytes >= static_cast<size_t>(bCount) * sizeof(float));

  // Copies, so that the transpositions leave the inputs as they are: A as M x K, B as K x N.
  float* a = GetTensorData<float>(copyA);
  float* b = GetTensorData<float>(copyB);
  CopyOperand(GetTensorData<float>(input0), a, d.batches, d.aRows, d.aCols,
              params->transposeIn0);
  CopyOperand(GetTensorData<float>(input1), b, d.batches, d.bRows, d.bCols,
              params->transposeIn1);
  float* out = GetTensorData<float>(output);

  for (int64_t batch = 0; batch < d.batches; ++batch) {
    const float* am = a + batch * d.m * d.k;
    const float* bm = b + batch * d.n * d.k;
    float* om = out + batch * d.m * d.n;
    for (int64_t i = 0; i < d.m; ++i) {
      for (int64_t j = 0; j < d.n; ++j) {
        float sum = 0.0f;
        for (int64_t p = 0; p < d.k; ++p) sum += am[i * d.k + p] * bm[p * d.n + j];
        om[i * d.n + j] = sum;
      }
    }
  }
  return kTfLiteOk;
}

}  // namespace matmul

TfLiteRegistration* Register_MATMUL() {
  static TfLiteRegistration r =
      MakeRegistration(InitOpData<matmul::OpData>, FreeOpData<matmul::OpData>, matmul::Prepare,
                       matmul::Eval);
  return &r;
}

}  // namespace custom
}  // namespace ops
}  // namespace tflite
