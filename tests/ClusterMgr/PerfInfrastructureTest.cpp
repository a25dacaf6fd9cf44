/*
 * Drives the CPU performance interface and checks the state it leaves in ClusterMgr, whose
 * getInstance gives each thread a manager of its own. Most cases run on a fresh thread, so they
 * begin without a manager and leave neither it nor a changed affinity to the next test. Loops
 * start the workers while votes alone do not, which the tests observe through activeWorkerCount
 * and the process's thread count. Counts are taken before any manager exists and compared again
 * once it is gone or still has no workers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ClusterTestSupport.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/ClusterMgr.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"

namespace {

using cluster_test::threadCount;
using vyn::core::ClusterMgr;
using vyn::core::CpuPerfInfrastructure;
using vyn::core::CpuSet;
using vyn::core::currentThreadAffinity;
using vyn::core::IPerfInfrastructure;

// Runs fn on a new thread and joins it.
template <typename Fn>
void onNewThread(Fn fn) {
  // An exception leaving fn would end the process, so bodies catch what they expect inside
  // EXPECT_THROW. A failed ASSERT only leaves fn, and the join still happens.
  std::thread t(fn);
  t.join();
}

TEST(PerfInfrastructureTest, ParallelForCoversEveryIndexOnce) {
  onNewThread([] {
    std::unique_ptr<IPerfInfrastructure> perf = std::make_unique<CpuPerfInfrastructure>();
    // An empty loop runs no task yet starts the workers, so the count read next is above zero.
    EXPECT_EQ(perf->parallelFor(0, 0, [](int32_t) { ADD_FAILURE(); }), 0u);
    const uint32_t workers = ClusterMgr::getInstance()->activeWorkerCount();
    ASSERT_GT(workers, 0u);
    // With 4 workers the counts are 1, 3, 4 and 407; with one worker the second count is 0.
    for (uint32_t count : {1u, workers - 1, workers, workers * 100 + 7}) {
      std::vector<std::atomic<int>> calls(count);
      // Starting at 9 shows that the first index is honoured: i - 9 maps to 0..count-1, and at()
      // throws for an index outside the range.
      EXPECT_EQ(perf->parallelFor(9, count, [&](int32_t i) { ++calls.at(i - 9); }), 0u);
      int wrong = 0;
      for (auto& c : calls) wrong += c.load() != 1;
      EXPECT_EQ(wrong, 0) << "count " << count;
    }
  });
}

TEST(PerfInfrastructureTest, TaskExceptionReachesTheCaller) {
  onNewThread([] {
    CpuPerfInfrastructure perf;
    EXPECT_THROW(perf.parallelFor(0, 40,
                                  [](int32_t i) {
                                    if (i == 39) throw std::runtime_error("last");
                                  }),
                 std::runtime_error);
    EXPECT_THROW(perf.runOnTemporaryThread([] { throw std::runtime_error("job"); }),
                 std::runtime_error);
    int runs = 0;
    // A plain int is enough because the call returns only after the job has ended.
    EXPECT_EQ(perf.runOnTemporaryThread([&runs] { ++runs; }), 0u);
    EXPECT_EQ(runs, 1);
  });
}

TEST(PerfInfrastructureTest, VoteMakesTheManagerWithoutWorkers) {
  onNewThread([] {
    const size_t before = cluster_test::stableThreadCount();
    CpuPerfInfrastructure perf;
    uint64_t value = 20000;
    EXPECT_EQ(perf.vote(1, &value), 0u);
    const ClusterMgr* mgr = ClusterMgr::getInstance().get();
    value = 0;
    EXPECT_EQ(perf.vote(0, &value), 0u);
    EXPECT_EQ(ClusterMgr::getInstance().get(), mgr);
    EXPECT_EQ(ClusterMgr::getInstance()->activeWorkerCount(), 0u);
    EXPECT_THREAD_COUNT(before);
  });
}

TEST(PerfInfrastructureTest, EachThreadHasItsOwnManagerThatEndsWithIt) {
  const size_t before = cluster_test::stableThreadCount();
  // Weak pointers do not prolong a manager's life, so they expire once its thread lets go of it.
  std::weak_ptr<ClusterMgr> managers[2];
  const ClusterMgr* raw[2] = {nullptr, nullptr};
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  auto body = [&](int n) {
    CpuPerfInfrastructure perf;
    std::atomic<int> sum{0};
    perf.parallelFor(0, 100, [&sum](int32_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950);
    managers[n] = ClusterMgr::getInstance();
    raw[n] = ClusterMgr::getInstance().get();
    std::unique_lock<std::mutex> lock(m);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return arrived == 2; });  // both managers alive here
  };
  std::thread a(body, 0);
  std::thread b(body, 1);
  a.join();
  b.join();
  // Comparing addresses means something only because both managers were alive together; otherwise
  // the second could reuse the first one's memory.
  EXPECT_NE(raw[0], raw[1]);
  EXPECT_TRUE(managers[0].expired());
  EXPECT_TRUE(managers[1].expired());
  EXPECT_THREAD_COUNT(before);

  onNewThread([&] {
    // Holding the old manager across the reset keeps its address from being reused by the new one.
    auto first = ClusterMgr::getInstance();
    EXPECT_EQ(ClusterMgr::getInstance(), first);
    ClusterMgr::resetInstance();
    EXPECT_NE(ClusterMgr::getInstance(), first);
  });
}

TEST(PerfInfrastructureTest, NestedLoopUsesTheWorkersOwnManager) {
  const size_t before = cluster_test::stableThreadCount();
  {
    std::vector<int32_t> cpus = cluster_test::someCpus(2);
    ClusterMgr outer(cluster_test::makeTopology({cpus}, {7}));
    std::atomic<int> inner{0};
    std::atomic<int> sharedManager{0};
    outer.parallelFor(0, 2, [&](int32_t) {
      if (ClusterMgr::getInstance().get() == &outer) ++sharedManager;
      CpuPerfInfrastructure perf;
      perf.parallelFor(0, 50, [&inner](int32_t) { ++inner; });
    });
    // Two outer tasks times 50 inner indices.
    EXPECT_EQ(inner.load(), 100);
    EXPECT_EQ(sharedManager.load(), 0);
  }
  EXPECT_THREAD_COUNT(before);
}

TEST(PerfInfrastructureTest, NumberOfCoresIsTheOnlineCount) {
  CpuPerfInfrastructure perf;
  int32_t n = 0;
  EXPECT_EQ(perf.getNumCores(&n), 0u);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(n, online > 0 ? online : 1);
  EXPECT_EQ(perf.getNumCores(nullptr), 1004u);
}

TEST(PerfInfrastructureTest, PinsTheCallingThread) {
  onNewThread([] {
    CpuPerfInfrastructure perf;
    EXPECT_EQ(perf.pinThreadToCoreType(0x107), 0u);  // low byte 7: every online CPU
    EXPECT_EQ(currentThreadAffinity(), cluster_test::everyOnlineCpu());

    const CpuSet fast = vyn::core::cpuSetForCoreTypes(vyn::core::clusterList(), 3);
    CpuSet expected;
    // Reads the affinity the first pin has just widened, so this must come before the second pin.
    // With CPUs 0-7 allowed and 4-7 in the set, 4-7 is expected.
    for (int32_t c : cluster_test::allowedCpus()) {
      if (fast.has(c)) expected.add(c);
    }
    if (expected.empty()) expected = currentThreadAffinity();  // refused: affinity kept
    EXPECT_EQ(perf.pinThreadToCoreType(3), 0u);
    EXPECT_EQ(currentThreadAffinity(), expected);
  });
}

}  // namespace
