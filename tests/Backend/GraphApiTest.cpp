// End to end through the provider table of a library build that knows the node type "FakeAdd".
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "TestDescs.hpp"
#include "support/Api.hpp"
#include "support/LogCapture.hpp"

using brel_test::api;
using brel_test::DescHolder;

namespace {

OpParam floatParam(const char* name, float value) {
  OpParam p{};
  p.paramType = VYN_PARAMTYPE_SCALAR;
  p.name = name;
  p.scalarParam.dataType = VYN_DATATYPE_FLOAT_32;
  p.scalarParam.floatValue = value;
  return p;
}

Vyn_TensorDesc_t ref(uint32_t id) {
  Vyn_TensorDesc_t d{};
  d.id = id;
  return d;
}

// Runs first in this process: the property object is made by one of the racing calls.
TEST(GraphApiTest, FirstPropertyCallsMayRace) {
  ASSERT_EQ(api().backendCreate(nullptr), VYN_SUCCESS);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      if (api().propertyHasCapability(102) == VYN_SUCCESS &&
          api().propertyHasCapability(103) == VYN_COMMON_ERROR_NOT_SUPPORTED) {
        correct.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(correct.load(), kThreads);
  EXPECT_EQ(api().backendFree(), VYN_SUCCESS);
}

TEST(GraphApiTest, TwoNodeGraphRunsEndToEnd) {
  ASSERT_EQ(api().backendCreate(nullptr), VYN_SUCCESS);
  Vyn_ContextHandle_t ctx = 0;
  ASSERT_EQ(api().contextCreate(nullptr, &ctx), VYN_SUCCESS);
  Vyn_GraphHandle_t graph = 0;
  ASSERT_EQ(api().graphCreate(ctx, "net", nullptr, &graph), VYN_SUCCESS);
  Vyn_GraphHandle_t found = 0;
  ASSERT_EQ(api().graphRetrieve(ctx, "net", &found), VYN_SUCCESS);
  EXPECT_EQ(found, graph);

  DescHolder a(1, VYN_TENSOR_TYPE_APP_WRITE, {2, 2});
  DescHolder b(2, VYN_TENSOR_TYPE_APP_WRITE, {2, 2});
  DescHolder t(3, VYN_TENSOR_TYPE_NATIVE, {2, 2});
  DescHolder o(4, VYN_TENSOR_TYPE_APP_READ, {2, 2});
  ASSERT_EQ(api().tensorCreateContextTensor(ctx, &a.desc), VYN_SUCCESS);
  ASSERT_EQ(api().tensorCreateContextTensor(ctx, &b.desc), VYN_SUCCESS);
  ASSERT_EQ(api().tensorCreateGraphTensor(graph, &t.desc), VYN_SUCCESS);
  ASSERT_EQ(api().tensorCreateContextTensor(ctx, &o.desc), VYN_SUCCESS);

  Vyn_TensorDesc_t in1[2] = {ref(1), ref(2)};
  Vyn_TensorDesc_t out1[1] = {ref(3)};
  Vyn_OpConfig_t sum{"sum", "zra.plon", "FakeAdd", 0, nullptr, 2, in1, 1, out1};
  ASSERT_EQ(api().graphAddNode(graph, sum), VYN_SUCCESS);
  Vyn_TensorDesc_t in2[1] = {ref(3)};
  Vyn_TensorDesc_t out2[1] = {ref(4)};
  OpParam params[1] = {floatParam("add", 0.5f)};
  Vyn_OpConfig_t shift{"shift", "zra.plon", "FakeAdd", 1, params, 1, in2, 1, out2};
  ASSERT_EQ(api().graphAddNode(graph, shift), VYN_SUCCESS);

  Vyn_ProfileHandle_t profile = 0;
  ASSERT_EQ(api().profileCreate(2, &profile), VYN_SUCCESS);
  ASSERT_EQ(api().graphFinalize(graph, profile), VYN_SUCCESS);

  float x[4] = {1, 2, 3, 4};
  float y[4] = {10, 20, 30, 40};
  float z[4] = {0, 0, 0, 0};
  Vyn_TensorDesc_t inputs[2] = {ref(2), ref(1)};
  inputs[0].clientBuf = {y, sizeof(y)};
  inputs[1].clientBuf = {x, sizeof(x)};
  Vyn_TensorDesc_t outputs[1] = {ref(4)};
  outputs[0].clientBuf = {z, sizeof(z)};
  ASSERT_EQ(api().graphExecute(graph, inputs, 2, outputs, 1, profile), VYN_SUCCESS);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(z[i], x[i] + y[i] + 0.5f) << i;

  const Vyn_ProfileEventHandle_t* events = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(api().profileGetEvents(profile, &events, &count), VYN_SUCCESS);
  ASSERT_EQ(count, 1u);
  VynProfile_EventData_t data{};
  ASSERT_EQ(api().profileGetEventData(events[0], &data), VYN_SUCCESS);
  EXPECT_STREQ(data.identifier, "GRAPH_EXECUTE");
  const Vyn_ProfileEventHandle_t* subs = nullptr;
  ASSERT_EQ(api().profileGetSubEvents(events[0], &subs, &count), VYN_SUCCESS);
  ASSERT_EQ(count, 2u);
  ASSERT_EQ(api().profileGetEventData(subs[1], &data), VYN_SUCCESS);
  EXPECT_STREQ(data.identifier, "_shift");

  // the added node type is listed beside the built-in ones
  const void* property = nullptr;
  ASSERT_EQ(api().propertyGet(2, &property), VYN_SUCCESS);
  const auto* list = static_cast<const SupportedOperations*>(property);
  ASSERT_EQ(list->numOperations, vyn::cpu::kBuiltinOpCount + 1);
  bool listed = false;
  for (uint32_t i = 0; i < list->numOperations; ++i) {
    listed = listed || std::string(list->operations[i].typeName) == "FakeAdd";
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(api().propertyFree(property), VYN_SUCCESS);
  EXPECT_EQ(api().propertyHasCapability(102), VYN_SUCCESS);

  EXPECT_EQ(api().graphExecuteAsync(graph, inputs, 2, outputs, 1, 0, nullptr, nullptr),
            VYN_COMMON_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(api().profileFree(profile), VYN_SUCCESS);
  EXPECT_EQ(api().contextFree(ctx, 0), VYN_SUCCESS);
  EXPECT_EQ(api().graphAddNode(graph, sum), VYN_GRAPH_ERROR_INVALID_HANDLE);
  EXPECT_EQ(api().backendFree(), VYN_SUCCESS);
}

}  // namespace
