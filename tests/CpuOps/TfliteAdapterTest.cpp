#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "CPU/src/CpuOps/TfliteAdapter.hpp"
#include "CPU/src/VynEntries.hpp"
#include "CpuOpsTestSupport.hpp"
#include "support/LogCapture.hpp"
#include "tensorflow/lite/kernels/cpu_backend_support.h"
#include "tensorflow/lite/kernels/external_context_lock.h"

using brel_test::LogCapture;
using brel_test::makeTensor;
using brel_test::RecordingKernel;
using vyn::cpu::TfliteAdapter;

namespace {

std::vector<int> dimsOf(const TfLiteTensor& t) {
  std::vector<int> v;
  for (int i = 0; t.dims && i < t.dims->size; ++i) v.push_back(t.dims->data[i]);
  return v;
}

class TfliteAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VynLog_free();
    ASSERT_EQ(VynLog_create(LogCapture::callback, VYN_LOG_LEVEL_VERBOSE), VYN_SUCCESS);
    LogCapture::clear();
    RecordingKernel::instance().reset();
  }
  void TearDown() override { VynLog_free(); }

  static TfLiteStatus resize(TfliteAdapter& a, int index, std::vector<int> dims) {
    TfLiteContext* c = a.context();
    return c->ResizeTensor(c, &c->tensors[index], tflite_array(dims));
  }
  static TfLiteIntArray* tflite_array(const std::vector<int>& dims) {
    TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
    for (size_t i = 0; i < dims.size(); ++i) a->data[i] = dims[i];
    return a;
  }
};

TEST_F(TfliteAdapterTest, TypeMapAndElementSizes) {
  const struct {
    uint32_t code;
    TfLiteType type;
    size_t size;
  } cases[] = {{0x008, kTfLiteInt8, 1},    {0x308, kTfLiteInt8, 1},     {0x108, kTfLiteUInt8, 1},
               {0x408, kTfLiteUInt8, 1},   {0x016, kTfLiteInt16, 2},    {0x116, kTfLiteInt16, 2},
               {0x032, kTfLiteInt32, 4},   {0x132, kTfLiteInt32, 4},    {0x064, kTfLiteInt64, 8},
               {0x216, kTfLiteFloat16, 2}, {0x232, kTfLiteFloat32, 4},  {0x508, kTfLiteBool, 1}};
  for (const auto& c : cases) {
    TfLiteType type = kTfLiteNoType;
    EXPECT_EQ(vyn::cpu::toTfLiteType(c.code, &type), 0) << std::hex << c.code;
    EXPECT_EQ(type, c.type) << std::hex << c.code;
    EXPECT_EQ(vyn::cpu::tfLiteElementSize(type), c.size) << std::hex << c.code;
  }
  for (uint32_t code : {0x164u, 0x264u, 0x316u, 0x7fffffffu}) {
    TfLiteType type = kTfLiteComplex64;
    EXPECT_EQ(vyn::cpu::toTfLiteType(code, &type), 1) << std::hex << code;
    EXPECT_EQ(type, kTfLiteComplex64);
  }
  EXPECT_EQ(vyn::cpu::tfLiteElementSize(kTfLiteString), 0u);
}

TEST_F(TfliteAdapterTest, InputsAndOutputsAreImportedOverTheGraphBuffers) {
  TfliteAdapter a;
  auto scalar = makeTensor(1, {});
  auto half = makeTensor(2, {2, 3}, VYN_DATATYPE_FLOAT_16);
  auto absent = makeTensor(3, {4}, VYN_DATATYPE_FLOAT_32, VYN_TENSOR_TYPE_NULL);
  auto wide = makeTensor(4, {2}, VYN_DATATYPE_UINT_64);
  auto out = makeTensor(5, {1, 4, 4, 3});
  ASSERT_TRUE(scalar && half && absent && wide && out);

  EXPECT_EQ(a.addInputTensor(scalar), 0);
  EXPECT_EQ(a.addInputTensor(nullptr, true), 0);
  EXPECT_EQ(a.addInputTensor(absent, false), 0);
  EXPECT_EQ(a.addInputTensor(half), 0);
  // refused without a trace: a missing mandatory input, a type the table has no entry for
  EXPECT_EQ(a.addInputTensor(nullptr, false), 1);
  EXPECT_EQ(a.addInputTensor(wide), 1);
  EXPECT_EQ(a.addOutputTensor(nullptr), 1);
  EXPECT_EQ(a.addOutputTensor(wide), 1);
  EXPECT_EQ(a.addOutputTensor(out), 0);

  EXPECT_EQ(a.inputIndices(), (std::vector<int32_t>{0, -1, -1, 1}));
  EXPECT_EQ(a.outputIndices(), (std::vector<int32_t>{2}));
  ASSERT_EQ(a.context()->tensors_size, 3u);
  EXPECT_EQ(a.context()->tensors, a.tensor(0));
  EXPECT_EQ(a.tensorCount(), 3u);

  const TfLiteTensor& s = *a.tensor(0);
  EXPECT_TRUE(dimsOf(s).empty());
  EXPECT_EQ(s.bytes, 4u);
  EXPECT_EQ(s.data.raw, scalar->getData());
  EXPECT_EQ(s.allocation_type, kTfLiteMmapRo);
  EXPECT_EQ(s.buffer_handle, kTfLiteNullBufferHandle);
  EXPECT_EQ(s.params.scale, 0.0f);
  const TfLiteTensor& h = *a.tensor(1);
  EXPECT_EQ(h.type, kTfLiteFloat16);
  EXPECT_EQ(h.bytes, 12u);
  EXPECT_EQ(dimsOf(h), (std::vector<int>{2, 3}));
  EXPECT_EQ(a.tensor(2)->data.raw, out->getData());
  EXPECT_EQ(a.tensor(2)->bytes, 4u * 4 * 3 * 4);
  EXPECT_EQ(a.tensor(3), nullptr);
}

TEST_F(TfliteAdapterTest, KernelTensorsGrowOnlyTheirOwnBuffers) {
  TfliteAdapter a;
  TfLiteContext* c = a.context();
  int first = -1;
  ASSERT_EQ(c->AddTensors(c, 2, &first), kTfLiteOk);
  EXPECT_EQ(first, 0);
  c->tensors[0].type = kTfLiteFloat32;
  c->tensors[0].allocation_type = kTfLiteArenaRw;

  ASSERT_EQ(resize(a, 0, {10}), kTfLiteOk);
  char* buffer = c->tensors[0].data.raw;
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(c->tensors[0].bytes, 40u);
  ASSERT_EQ(resize(a, 0, {5}), kTfLiteOk);
  EXPECT_EQ(c->tensors[0].data.raw, buffer);
  EXPECT_EQ(c->tensors[0].bytes, 20u);
  ASSERT_EQ(resize(a, 0, {4, 5}), kTfLiteOk);
  EXPECT_EQ(c->tensors[0].bytes, 80u);
  EXPECT_EQ(dimsOf(c->tensors[0]), (std::vector<int>{4, 5}));
  c->tensors[0].data.f[19] = 1.0f;  // the grown buffer is writable to its end

  // a kernel tensor pointed at memory that is not the adapter's gets a fresh buffer
  float foreign[4] = {1, 2, 3, 4};
  c->tensors[1].type = kTfLiteFloat32;
  c->tensors[1].allocation_type = kTfLiteDynamic;
  c->tensors[1].data.f = foreign;
  c->tensors[1].bytes = sizeof(foreign);
  ASSERT_EQ(resize(a, 1, {8}), kTfLiteOk);
  EXPECT_NE(c->tensors[1].data.f, foreign);
  EXPECT_EQ(foreign[3], 4.0f);

  // a string tensor keeps its memory; a type without a size is refused unchanged
  c->tensors[1].type = kTfLiteString;
  char* kept = c->tensors[1].data.raw;
  EXPECT_EQ(resize(a, 1, {3}), kTfLiteOk);
  EXPECT_EQ(c->tensors[1].data.raw, kept);
  c->tensors[1].type = kTfLiteNoType;
  EXPECT_EQ(resize(a, 1, {2}), kTfLiteError);
  EXPECT_EQ(dimsOf(c->tensors[1]), (std::vector<int>{3}));
  EXPECT_TRUE(LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
}

TEST_F(TfliteAdapterTest, ImportedShapesAreOnlyConfirmed) {
  const struct {
    std::vector<int> requested;
    TfLiteStatus status;
    size_t bytes;
    TfLiteType retype = kTfLiteNoType;  // the type a kernel gives the tensor first
  } cases[] = {
      {{2, 4, 4, 3}, kTfLiteOk, 384},      // the same shape
      {{2, 4, 3, 4}, kTfLiteError, 0},     // same bytes, other extents
      {{2, 4, 4, 4}, kTfLiteError, 0},     // more bytes
      {{1, 4, 4, 3}, kTfLiteOk, 192},      // fewer boxes, inside the buffer
      {{0, 4, 4, 3}, kTfLiteOk, 0},
      {{3, 4, 4, 3}, kTfLiteError, 0},     // more boxes than the buffer holds
      {{2, 4, 4}, kTfLiteError, 0},        // other rank
      {{2, 4, 4, 3, 1}, kTfLiteError, 0},
      {{-1, 4, 4, 3}, kTfLiteError, 0},
      {{2, 4, 4, 3}, kTfLiteOk, 96, kTfLiteBool},       // a narrower type fits
      {{2, 4, 4, 3}, kTfLiteError, 0, kTfLiteInt64},    // a wider one overruns the buffer
      {{4, 4, 4, 3}, kTfLiteError, 0, kTfLiteBool},     // more boxes than imported
  };
  for (const auto& c : cases) {
    TfliteAdapter a;
    auto out = makeTensor(7, {2, 4, 4, 3});
    ASSERT_EQ(a.addOutputTensor(out), 0);
    if (c.retype != kTfLiteNoType) a.context()->tensors[0].type = c.retype;
    LogCapture::clear();
    EXPECT_EQ(resize(a, 0, c.requested), c.status) << ::testing::PrintToString(c.requested);
    const TfLiteTensor& t = *a.tensor(0);
    EXPECT_EQ(dimsOf(t), c.requested);
    EXPECT_EQ(t.data.raw, out->getData());
    if (c.status == kTfLiteOk) {
      EXPECT_EQ(t.bytes, c.bytes);
      EXPECT_TRUE(LogCapture::textsAt(VYN_LOG_LEVEL_ERROR).empty());
    } else {
      EXPECT_TRUE(LogCapture::contains("status == kTfLiteOk was not true."));
    }
  }
  // a scalar request confirms a one-element tensor of any rank, nothing larger or empty
  const struct {
    std::vector<uint32_t> imported;
    TfLiteStatus status;
  } scalars[] = {
      {{1}, kTfLiteOk}, {{1, 1, 1}, kTfLiteOk}, {{1, 1, 1, 1}, kTfLiteOk},
      {{2}, kTfLiteError}, {{1, 2}, kTfLiteError}, {{1, 0}, kTfLiteError},
  };
  for (const auto& c : scalars) {
    TfliteAdapter s;
    auto one = makeTensor(9, c.imported);
    ASSERT_EQ(s.addOutputTensor(one), 0);
    EXPECT_EQ(resize(s, 0, {}), c.status) << ::testing::PrintToString(c.imported);
    EXPECT_EQ(s.tensor(0)->dims->size, 0);
    if (c.status == kTfLiteOk) {
      EXPECT_EQ(s.tensor(0)->bytes, 4u);
      EXPECT_EQ(resize(s, 0, {}), kTfLiteOk);  // the next prepare asks again
    }
  }

  // a smaller batch may grow back to the imported one
  TfliteAdapter a;
  auto out = makeTensor(7, {2, 3});
  ASSERT_EQ(a.addOutputTensor(out), 0);
  EXPECT_EQ(resize(a, 0, {1, 3}), kTfLiteOk);
  EXPECT_EQ(resize(a, 0, {2, 3}), kTfLiteOk);
  EXPECT_EQ(a.tensor(0)->bytes, 24u);

  // an output without a buffer (tensor type NULL) cannot be given any elements
  TfliteAdapter b;
  auto absent = makeTensor(8, {2, 3}, VYN_DATATYPE_FLOAT_32, VYN_TENSOR_TYPE_NULL);
  ASSERT_TRUE(absent);
  ASSERT_EQ(absent->getData(), nullptr);
  ASSERT_EQ(b.addOutputTensor(absent), 0);
  LogCapture::clear();
  EXPECT_EQ(resize(b, 0, {2, 3}), kTfLiteError);
  EXPECT_TRUE(LogCapture::contains("status == kTfLiteOk was not true."));
  EXPECT_EQ(resize(b, 0, {0, 3}), kTfLiteOk);
}

TEST_F(TfliteAdapterTest, AddTensorsRefusesNegativeCountsAndFollowsTheTable) {
  TfliteAdapter a;
  TfLiteContext* c = a.context();
  EXPECT_EQ(c->AddTensors(c, -1, nullptr), kTfLiteError);
  EXPECT_EQ(c->tensors_size, 0u);
  ASSERT_EQ(c->AddTensors(c, 16, nullptr), kTfLiteOk);
  TfLiteTensor* before = c->tensors;
  int first = -1;
  ASSERT_EQ(c->AddTensors(c, 1, &first), kTfLiteOk);
  EXPECT_EQ(first, 16);
  EXPECT_EQ(c->tensors_size, 17u);
  EXPECT_EQ(c->tensors, a.tensor(0));
  EXPECT_NE(c->tensors, before);
  EXPECT_EQ(c->tensors[16].buffer_handle, kTfLiteNullBufferHandle);
  EXPECT_EQ(c->tensors[16].data.raw, nullptr);
}

TEST_F(TfliteAdapterTest, NodeAndRegistrationLookup) {
  TfliteAdapter a;
  a.setRegistration(RecordingKernel::registration());
  TfLiteContext* c = a.context();
  TfLiteNode* node = nullptr;
  TfLiteRegistration* registration = nullptr;
  EXPECT_EQ(c->GetNodeAndRegistration(c, 0, &node, &registration), kTfLiteOk);
  EXPECT_EQ(node, &a.node());
  EXPECT_EQ(registration, RecordingKernel::registration());
  EXPECT_EQ(c->GetNodeAndRegistration(c, 1, &node, &registration), kTfLiteError);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(registration, nullptr);
  EXPECT_EQ(c->GetNodeAndRegistration(c, 0, nullptr, &registration), kTfLiteError);
  EXPECT_EQ(registration, nullptr);
}

TEST_F(TfliteAdapterTest, ContextAsKernelsSeeIt) {
  TfliteAdapter a;
  TfLiteContext* c = a.context();
  EXPECT_EQ(c->impl_, &a);
  EXPECT_EQ(c->recommended_num_threads, 1);
  EXPECT_EQ(a.node().inputs->size, 0);
  EXPECT_EQ(a.node().outputs->size, 0);
  EXPECT_EQ(a.node().temporaries->size, 0);
  EXPECT_EQ(a.node().user_data, nullptr);
  EXPECT_EQ(a.node().builtin_data, nullptr);

  c->ReportError(c, "%s:%d %s != %s (%d != %d)", "kernel.cc", 7, "a", "b", 1, 2);
  const auto errors = LogCapture::textsAt(VYN_LOG_LEVEL_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "kernel.cc:7 a != b (1 != 2)");
}

TEST_F(TfliteAdapterTest, ExternalContextsAreSharedByAllAdapters) {
  TfliteAdapter one;
  TfliteAdapter two;
  TfLiteContext* c1 = one.context();
  TfLiteContext* c2 = two.context();
  TfLiteExternalContext shared{kTfLiteGemmLowpContext, nullptr};
  c1->SetExternalContext(c1, kTfLiteGemmLowpContext, &shared);
  EXPECT_EQ(c2->GetExternalContext(c2, kTfLiteGemmLowpContext), &shared);
  c1->SetExternalContext(c1, static_cast<TfLiteExternalContextType>(4), &shared);
  EXPECT_EQ(c2->GetExternalContext(c2, static_cast<TfLiteExternalContextType>(4)), nullptr);
  EXPECT_EQ(c2->GetExternalContext(c2, static_cast<TfLiteExternalContextType>(-1)), nullptr);
  c2->SetExternalContext(c2, kTfLiteGemmLowpContext, nullptr);
  EXPECT_EQ(vyn::cpu::sharedExternalContext(kTfLiteGemmLowpContext), nullptr);
}

TEST_F(TfliteAdapterTest, SharedContextsCountedFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        TfliteAdapter a;
        TfLiteContext* c = a.context();
        {
          std::lock_guard<std::mutex> lock(tflite::GetExternalContextMutex());
          if (tflite::cpu_backend_support::IncrementUsageCounter(c) != kTfLiteOk) ++failures;
        }
        if (!tflite::cpu_backend_support::GetFromContext(c)) ++failures;
        std::lock_guard<std::mutex> lock(tflite::GetExternalContextMutex());
        if (tflite::cpu_backend_support::DecrementUsageCounter(c) != kTfLiteOk) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(vyn::cpu::sharedExternalContext(kTfLiteCpuBackendContext), nullptr);
}

TEST_F(TfliteAdapterTest, KernelLifecycleRunsOnceEach) {
  RecordingKernel& k = RecordingKernel::instance();
  auto in = makeTensor(1, {4});
  auto out = makeTensor(2, {4});
  int32_t params = 7;
  {
    TfliteAdapter a;
    EXPECT_EQ(a.prepareKernel(), kTfLiteOk);  // no kernel: only the arrays are built
    EXPECT_EQ(a.invokeKernel(), kTfLiteError);
    a.setRegistration(RecordingKernel::registration());
    a.initKernel();
    a.initKernel();
    EXPECT_EQ(k.initCalls, 1);
    EXPECT_EQ(a.node().user_data, &k.userDataToken);
    ASSERT_EQ(a.addInputTensor(nullptr, true), 0);
    ASSERT_EQ(a.addInputTensor(in), 0);
    ASSERT_EQ(a.addOutputTensor(out), 0);
    a.setBuiltinData(&params);
    EXPECT_EQ(k.prepareCalls, 0);  // nothing runs before prepare
    ASSERT_EQ(a.prepareKernel(), kTfLiteOk);
    EXPECT_EQ(k.inputsSeen, (std::vector<int>{-1, 0}));
    EXPECT_EQ(k.outputsSeen, (std::vector<int>{1}));
    EXPECT_EQ(k.builtinDataSeen, &params);
    k.prepareStatus = kTfLiteError;
    EXPECT_EQ(a.prepareKernel(), kTfLiteError);
    EXPECT_EQ(a.invokeKernel(), kTfLiteOk);
    EXPECT_EQ(k.invokeCalls, 1);
    a.freeKernel();
    a.freeKernel();
    EXPECT_EQ(k.freeCalls, 1);
    EXPECT_EQ(k.freedUserData, &k.userDataToken);
    EXPECT_EQ(a.node().user_data, nullptr);
  }
  EXPECT_EQ(k.freeCalls, 1);  // not again by the destructor
}

TEST_F(TfliteAdapterTest, DestructionFreesOnlyWhatTheAdapterMade) {
  RecordingKernel& k = RecordingKernel::instance();
  auto in = makeTensor(1, {4});
  auto out = makeTensor(2, {4});
  {
    TfliteAdapter a;
    a.setRegistration(RecordingKernel::registration());
    ASSERT_EQ(a.addInputTensor(in), 0);
    ASSERT_EQ(a.addOutputTensor(out), 0);
    TfLiteContext* c = a.context();
    int first = -1;
    ASSERT_EQ(c->AddTensors(c, 1, &first), kTfLiteOk);
    c->tensors[first].type = kTfLiteInt32;
    c->tensors[first].allocation_type = kTfLiteArenaRw;
    ASSERT_EQ(resize(a, first, {6}), kTfLiteOk);
    // a kernel that lists graph tensors among its temporaries frees none of them
    k.temporaries = {0, 1, first};
    ASSERT_EQ(a.prepareKernel(), kTfLiteOk);
    ASSERT_EQ(a.node().temporaries->size, 3);
  }
  EXPECT_EQ(k.freeCalls, 1);
  EXPECT_EQ(k.freedUserData, nullptr);  // init never ran
  // the graph tensors still own their buffers (the sanitizer checks the release below)
  static_cast<float*>(in->getData())[3] = 1.0f;
  static_cast<float*>(out->getData())[3] = 1.0f;
}

}  // namespace
