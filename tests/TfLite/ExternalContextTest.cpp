#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "TfLiteKernelHarness.hpp"
#include "tensorflow/lite/kernels/cpu_backend_support.h"
#include "tensorflow/lite/kernels/custom_op_kernels.h"
#include "tensorflow/lite/kernels/eigen_support.h"
#include "tensorflow/lite/kernels/external_context_lock.h"

namespace {

using brel_test::TfLiteKernelHarness;
using namespace tflite;

TEST(SharedContexts, CpuBackendIsCountedAndShared) {
  TfLiteKernelHarness first;
  TfLiteKernelHarness second;
  second.setRecommendedThreads(4);
  ASSERT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);

  ASSERT_EQ(cpu_backend_support::IncrementUsageCounter(first.context()), kTfLiteOk);
  TfLiteExternalContext* slot = TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->type, kTfLiteCpuBackendContext);
  CpuBackendContext* backend = cpu_backend_support::GetFromContext(first.context());
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->max_num_threads(), 1);  // from the creator's recommendation

  ASSERT_EQ(cpu_backend_support::IncrementUsageCounter(second.context()), kTfLiteOk);
  EXPECT_EQ(cpu_backend_support::GetFromContext(second.context()), backend);
  EXPECT_EQ(backend->max_num_threads(), 1);
  ASSERT_EQ(slot->Refresh(second.context()), kTfLiteOk);
  EXPECT_EQ(backend->max_num_threads(), 4);

  ASSERT_EQ(cpu_backend_support::DecrementUsageCounter(first.context()), kTfLiteOk);
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), slot);
  ASSERT_EQ(cpu_backend_support::DecrementUsageCounter(second.context()), kTfLiteOk);
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
  EXPECT_TRUE(first.reports().empty());
  EXPECT_TRUE(second.reports().empty());
}

TEST(SharedContexts, EigenIsCountedSeparately) {
  TfLiteKernelHarness h;
  h.setRecommendedThreads(3);
  ASSERT_EQ(eigen_support::IncrementUsageCounter(h.context()), kTfLiteOk);
  EXPECT_EQ(eigen_support::GetNumThreads(h.context()), 3);
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
  ASSERT_EQ(eigen_support::IncrementUsageCounter(h.context()), kTfLiteOk);
  ASSERT_EQ(eigen_support::DecrementUsageCounter(h.context()), kTfLiteOk);
  EXPECT_NE(TfLiteKernelHarness::sharedContext(kTfLiteEigenContext), nullptr);
  ASSERT_EQ(eigen_support::DecrementUsageCounter(h.context()), kTfLiteOk);
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteEigenContext), nullptr);
  EXPECT_EQ(eigen_support::GetNumThreads(h.context()), 0);
}

TEST(SharedContexts, UnbalancedUseFailsInsteadOfStopping) {
  TfLiteKernelHarness h;
  EXPECT_EQ(cpu_backend_support::DecrementUsageCounter(h.context()), kTfLiteError);
  EXPECT_EQ(eigen_support::DecrementUsageCounter(h.context()), kTfLiteError);
  EXPECT_EQ(cpu_backend_support::GetFromContext(h.context()), nullptr);
  ASSERT_EQ(h.reports().size(), 3u);
  EXPECT_EQ(h.reports()[0],
            "Call to DecrementUsageCounter() not preceded by IncrementUsageCounter()");
  EXPECT_EQ(h.reports()[2], "Call to GetFromContext() not preceded by IncrementUsageCounter()");

  TfLiteKernelHarness noSlots;
  noSlots.context()->GetExternalContext = nullptr;
  EXPECT_EQ(cpu_backend_support::IncrementUsageCounter(noSlots.context()), kTfLiteError);
  EXPECT_EQ(eigen_support::IncrementUsageCounter(nullptr), kTfLiteError);
  EXPECT_EQ(noSlots.reports().size(), 1u);
}

TEST(SharedContexts, CountsStayBalancedUnderTheMutex) {
  EXPECT_EQ(&GetExternalContextMutex(), &GetExternalContextMutex());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      TfLiteKernelHarness h;
      for (int i = 0; i < 200; ++i) {
        std::lock_guard<std::mutex> lock(GetExternalContextMutex());
        EXPECT_EQ(eigen_support::IncrementUsageCounter(h.context()), kTfLiteOk);
        EXPECT_EQ(cpu_backend_support::IncrementUsageCounter(h.context()), kTfLiteOk);
      }
      for (int i = 0; i < 200; ++i) {
        std::lock_guard<std::mutex> lock(GetExternalContextMutex());
        EXPECT_EQ(eigen_support::DecrementUsageCounter(h.context()), kTfLiteOk);
        EXPECT_EQ(cpu_backend_support::DecrementUsageCounter(h.context()), kTfLiteOk);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteEigenContext), nullptr);
  EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
}


// The kernels that keep shared contexts alive hold them from init to free, and only those.
TEST(SharedContexts, KernelsHoldTheirContextsFromInitToFree) {
  struct Case {
    const char* name;
    TfLiteRegistration* registration;
    bool eigen;
  };
  const Case cases[] = {
      {"convolution", ops::custom::Register_CONV_2D(), true},
      {"transposed convolution", ops::custom::Register_TRANSPOSE_CONV(), true},
      {"depthwise convolution", ops::custom::Register_DEPTHWISE_CONV_2D(), false},
      {"lstm", ops::custom::Register_LSTM(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfLiteKernelHarness first(c.registration);
    TfLiteKernelHarness second(c.registration);
    first.init();
    second.init();
    ASSERT_NE(first.node()->user_data, nullptr);
    EXPECT_NE(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
    EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteEigenContext) != nullptr, c.eigen);
    first.free();
    EXPECT_NE(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
    second.free();
    EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteCpuBackendContext), nullptr);
    EXPECT_EQ(TfLiteKernelHarness::sharedContext(kTfLiteEigenContext), nullptr);
    EXPECT_TRUE(first.reports().empty());
    EXPECT_TRUE(second.reports().empty());
  }
}

}  // namespace
