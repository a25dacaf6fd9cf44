#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "CPU/src/CpuTensor.hpp"
#include "TfLiteKernelHarness.hpp"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace {

using brel_test::TfLiteKernelHarness;

struct Named {
  const char* name;
  TfLiteRegistration* (*get)();
};

// The kernels of the op table's rows, by kernel set.
std::vector<Named> kernelsOf(const std::string& set) {
  const struct {
    const char* set;
    Named kernel;
  } rows[] = {
#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL) \
  {#KernelSet, {#KERNEL, tflite::ops::KernelSet::Register_##KERNEL}},
#include "CPU/src/CpuOps/BuiltinOps.def"
  };
  std::vector<Named> named;
  for (const auto& row : rows) {
    if (row.set == set) named.push_back(row.kernel);
  }
  return named;
}
const std::vector<Named> kBuiltins = kernelsOf("builtin");
const std::vector<Named> kCustoms = kernelsOf("custom");

// Every registration is one stable record; one not written yet fails with "<NAME> not
// implemented" at prepare and invoke.
void checkRegistrations(const std::vector<Named>& all) {
  for (const Named& n : all) {
    TfLiteRegistration* r = n.get();
    ASSERT_NE(r, nullptr) << n.name;
    EXPECT_EQ(n.get(), r) << n.name;
    EXPECT_NE(r->prepare, nullptr) << n.name;
    EXPECT_NE(r->invoke, nullptr) << n.name;
    const bool pending = r->init == nullptr && r->free == nullptr && r->prepare == r->invoke;
    if (!pending) continue;
    TfLiteKernelHarness h(r);
    EXPECT_EQ(h.prepare(), kTfLiteError) << n.name;
    EXPECT_EQ(h.invoke(), kTfLiteError) << n.name;
    ASSERT_EQ(h.reports().size(), 2u) << n.name;
    EXPECT_EQ(h.reports()[0], std::string(n.name) + " not implemented");
  }
}

TEST(Registrations, BuiltinKernels) {
  EXPECT_EQ(kBuiltins.size() + kCustoms.size(), vyn::cpu::kBuiltinOpCount);
  checkRegistrations(kBuiltins);
}

TEST(Registrations, OwnKernels) {
  EXPECT_FALSE(kCustoms.empty());
  checkRegistrations(kCustoms);
  for (const Named& n : kCustoms) {
    const TfLiteRegistration* r = n.get();
    EXPECT_EQ(r->profiling_string, nullptr) << n.name;
    EXPECT_EQ(r->builtin_code, 0) << n.name;
    EXPECT_EQ(r->custom_name, nullptr) << n.name;
    EXPECT_EQ(r->version, 0) << n.name;
  }
}

// A small kernel: output = input * factor, with a scratch temporary; counts its calls.
struct Calls {
  int init = 0, prepare = 0, invoke = 0, free = 0;
};
Calls g_calls;

struct ScaleState {
  int temporary = -1;
};

void* scaleInit(TfLiteContext*, const char* buffer, size_t length) {
  ++g_calls.init;
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  return new ScaleState;
}
void scaleFree(TfLiteContext*, void* data) {
  ++g_calls.free;
  delete static_cast<ScaleState*>(data);
}
TfLiteStatus scalePrepare(TfLiteContext* context, TfLiteNode* node) {
  ++g_calls.prepare;
  using namespace tflite;
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr);
  TF_LITE_ENSURE_TYPES_EQ(context, input->type, kTfLiteFloat32);
  auto* state = static_cast<ScaleState*>(node->user_data);
  if (state->temporary < 0) {
    TF_LITE_ENSURE_OK(context, context->AddTensors(context, 1, &state->temporary));
  }
  TfLiteIntArrayFree(node->temporaries);
  node->temporaries = TfLiteIntArrayCreate(1);
  node->temporaries->data[0] = state->temporary;
  TfLiteTensor* scratch = GetTemporary(context, node, 0);
  scratch->type = kTfLiteFloat32;
  scratch->allocation_type = kTfLiteArenaRw;
  TF_LITE_ENSURE_OK(context,
                    context->ResizeTensor(context, scratch, TfLiteIntArrayCopy(input->dims)));
  // Re-read after AddTensors: the table may have moved.
  return context->ResizeTensor(context, GetOutput(context, node, 0),
                               TfLiteIntArrayCopy(GetInput(context, node, 0)->dims));
}
TfLiteStatus scaleInvoke(TfLiteContext* context, TfLiteNode* node) {
  ++g_calls.invoke;
  using namespace tflite;
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* scratch = GetTemporary(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const float factor = *static_cast<const float*>(node->builtin_data);
  for (int64_t i = 0; i < NumElements(input); ++i) scratch->data.f[i] = input->data.f[i] * factor;
  for (int64_t i = 0; i < NumElements(input); ++i) output->data.f[i] = scratch->data.f[i];
  return kTfLiteOk;
}
TfLiteRegistration g_scale =
    tflite::MakeRegistration(scaleInit, scaleFree, scalePrepare, scaleInvoke);

TEST(KernelHarness, RunsARegistrationThroughItsLifecycle) {
  g_calls = Calls();
  float factor = 2.5f;
  {
    TfLiteKernelHarness h(&g_scale);
    h.init();
    h.setBuiltinData(&factor);
    h.addInput<float>(kTfLiteFloat32, {2, 2}, {1.0f, -2.0f, 0.5f, 4.0f});
    const int out = h.addOutput(kTfLiteFloat32, {2, 2});
    // Enough tensors that the kernel's AddTensors moves the table.
    for (int i = 0; i < 16; ++i) h.addTensor(kTfLiteInt32, {1});
    ASSERT_EQ(h.prepareAndInvoke(), kTfLiteOk) << (h.reports().empty() ? "" : h.reports()[0]);
    EXPECT_EQ(h.values<float>(out), (std::vector<float>{2.5f, -5.0f, 1.25f, 10.0f}));
    ASSERT_EQ(h.prepare(), kTfLiteOk);  // a second prepare reuses the temporary
    EXPECT_EQ(h.context()->tensors_size, 19u);
    TfLiteNode* node = nullptr;
    TfLiteRegistration* registration = nullptr;
    ASSERT_EQ(h.context()->GetNodeAndRegistration(h.context(), 0, &node, &registration),
              kTfLiteOk);
    EXPECT_EQ(node, h.node());
    EXPECT_EQ(registration, &g_scale);
    EXPECT_TRUE(h.reports().empty());
  }
  EXPECT_EQ(g_calls.init, 1);
  EXPECT_EQ(g_calls.prepare, 2);
  EXPECT_EQ(g_calls.invoke, 1);
  EXPECT_EQ(g_calls.free, 1);  // by the destructor
}

TEST(KernelHarness, CapturesKernelReports) {
  float factor = 1.0f;
  TfLiteKernelHarness h(&g_scale);
  h.init();
  h.setBuiltinData(&factor);
  h.addInput<float>(kTfLiteFloat32, {2}, {1.0f, 2.0f});
  h.addInput<float>(kTfLiteFloat32, {2}, {1.0f, 2.0f});
  h.addOutput(kTfLiteFloat32, {2});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  ASSERT_EQ(h.reports().size(), 1u);
  EXPECT_EQ(h.reportFormats()[0], "%s:%d %s != %s (%d != %d)");
  EXPECT_TRUE(h.reported("NumInputs(node) != 1 (2 != 1)"));
  h.free();
  h.free();  // once only
}

TEST(KernelHarness, GraphOutputsOnlyConfirmTheirShape) {
  float factor = 1.0f;
  TfLiteKernelHarness h(&g_scale);
  h.init();
  h.setBuiltinData(&factor);
  h.addInput<int32_t>(kTfLiteInt32, {2}, {1, 2});
  h.addOutput(kTfLiteFloat32, {2});
  EXPECT_EQ(h.prepare(), kTfLiteError);
  EXPECT_TRUE(h.reported("input->type != kTfLiteFloat32 (INT32 != FLOAT32)"));

  TfLiteKernelHarness wrongShape(&g_scale);
  wrongShape.init();
  wrongShape.setBuiltinData(&factor);
  wrongShape.addInput<float>(kTfLiteFloat32, {1, 3}, {1.0f, 2.0f, 3.0f});
  const int out = wrongShape.addOutput(kTfLiteFloat32, {3, 1});
  EXPECT_EQ(wrongShape.prepare(), kTfLiteError);
  EXPECT_TRUE(wrongShape.reported("status == kTfLiteOk was not true."));
  EXPECT_EQ(wrongShape.shape(out), (std::vector<int>{1, 3}));  // replaced all the same
}

// The bench's graph tensors follow the node adapter's resize rule: the same shape, or a first
// extent no larger than at import, within the graph buffer.
TEST(KernelHarness, ResizesGraphTensorsAsTheNodeAdapterDoes) {
  uint32_t extents[] = {2, 3};
  Vyn_TensorDesc_t desc{};
  desc.id = 1;
  desc.type = VYN_TENSOR_TYPE_NATIVE;
  desc.dataType = VYN_DATATYPE_FLOAT_32;
  desc.memType = VYN_TENSORMEMTYPE_RAW;
  desc.rank = 2;
  desc.maxDimensions = desc.currentDimensions = extents;
  auto graph = std::make_shared<vyn::cpu::CpuTensor>();
  ASSERT_EQ(graph->init(&desc, 0), VYN_SUCCESS);
  vyn::cpu::TfliteAdapter node;
  ASSERT_EQ(node.addOutputTensor(graph), 0);

  TfLiteKernelHarness h;
  const int out = h.addOutput(kTfLiteFloat32, {2, 3});
  const struct {
    std::vector<int> requested;
    TfLiteStatus status;
    size_t bytes;
  } cases[] = {{{2, 3}, kTfLiteOk, 24}, {{1, 3}, kTfLiteOk, 12}, {{2, 3}, kTfLiteOk, 24},
               {{0, 3}, kTfLiteOk, 0},  {{3, 3}, kTfLiteError, 0}, {{2, 4}, kTfLiteError, 0},
               {{6}, kTfLiteError, 0},  {{2, 3, 1}, kTfLiteError, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.requested));
    TfLiteIntArray* forBench = TfLiteIntArrayCreate(static_cast<int>(c.requested.size()));
    TfLiteIntArray* forNode = TfLiteIntArrayCreate(static_cast<int>(c.requested.size()));
    for (size_t i = 0; i < c.requested.size(); ++i) {
      forBench->data[i] = forNode->data[i] = c.requested[i];
    }
    h.clearReports();
    TfLiteContext* bench = h.context();
    const TfLiteStatus benchStatus = bench->ResizeTensor(bench, h.tensor(out), forBench);
    EXPECT_EQ(benchStatus, c.status);
    EXPECT_EQ(h.reported("status == kTfLiteOk was not true."), c.status != kTfLiteOk);
    TfLiteContext* context = node.context();
    EXPECT_EQ(context->ResizeTensor(context, &context->tensors[0], forNode), benchStatus);
    EXPECT_EQ(h.shape(out), c.requested);
    if (c.status == kTfLiteOk) {
      EXPECT_EQ(h.tensor(out)->bytes, c.bytes);
      EXPECT_EQ(node.tensor(0)->bytes, c.bytes);
    }
  }
}

}  // namespace
