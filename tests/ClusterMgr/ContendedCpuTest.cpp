// Loops whose caller shares its CPU with a worker, on CPUs marked as contended by another
// process: the caller then sleeps or polls instead of yielding, and the worker on its CPU sleeps
// right after its work. Every index must still run once and every loop return.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ClusterTestSupport.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/ClusterMgr.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/WorkerThread.hpp"

namespace {

using vyn::core::Cluster;
using vyn::core::ClusterMgr;

// Keeps the calling thread on one CPU while it lives.
class PinnedThread {
 public:
  explicit PinnedThread(int32_t cpu) {
    CPU_ZERO(&m_before);
    sched_getaffinity(0, sizeof(m_before), &m_before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    m_pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~PinnedThread() { sched_setaffinity(0, sizeof(m_before), &m_before); }
  bool pinned() const { return m_pinned; }

 private:
  cpu_set_t m_before;
  bool m_pinned = false;
};

std::vector<Cluster> oneCluster(const std::vector<int32_t>& cpus) {
  std::vector<Cluster> list(1);
  list[0].m_cores = cpus;
  list[0].m_coreType = vyn::core::kCoreTypeAll;
  list[0].m_cpuMaster = static_cast<uint32_t>(cpus.front());
  return list;
}

// Rows: the workers (the first on the caller's CPU) and the loop's count. One worker and count 1
// is the one-thread hand-off, where the caller sleeps at once; with a second worker the caller
// polls while that one takes the tasks.
TEST(ContendedCpu, LoopsRunEveryIndexOnceWhenTheCallersCpuIsContended) {
  const std::vector<int32_t> allowed = cluster_test::allowedCpus();
  ASSERT_FALSE(allowed.empty());
  const int32_t callerCpu = allowed.front();
  PinnedThread pin(callerCpu);
  ASSERT_TRUE(pin.pinned());
  ASSERT_EQ(sched_getcpu(), callerCpu);

  struct Row {
    size_t workers;
    uint32_t count;
  };
  for (const Row& row : {Row{1, 1}, Row{1, 7}, Row{2, 1}, Row{2, 40}}) {
    if (row.workers > allowed.size()) continue;
    SCOPED_TRACE(testing::Message() << row.workers << " workers, count " << row.count);
    std::vector<int32_t> cpus(allowed.begin(), allowed.begin() + row.workers);
    ClusterMgr mgr(oneCluster(cpus));
    std::vector<std::atomic<int>> calls(row.count);
    const std::function<void(int32_t)> job = [&calls](int32_t i) { calls[i].fetch_add(1); };
    mgr.parallelFor(0, 0, job);  // starts the workers
    for (const auto& w : mgr.clusters()[0].m_workers) w->noteCpuContended();
    constexpr int kLoops = 200;
    for (int loop = 0; loop < kLoops; ++loop) {
      // The mark lapses after a while; a slow run keeps it up.
      if (loop % 50 == 0) mgr.clusters()[0].m_workers[0]->noteCpuContended();
      mgr.parallelFor(0, row.count, job);
    }
    for (uint32_t i = 0; i < row.count; ++i) EXPECT_EQ(calls[i].load(), kLoops) << "index " << i;
  }
}

// A task that throws on a contended CPU still reaches the caller, and the next loop runs.
TEST(ContendedCpu, FailureReachesTheSleepingCaller) {
  const std::vector<int32_t> allowed = cluster_test::allowedCpus();
  ASSERT_FALSE(allowed.empty());
  PinnedThread pin(allowed.front());
  ASSERT_TRUE(pin.pinned());
  ClusterMgr mgr(oneCluster({allowed.front()}));
  std::atomic<int> ran{0};
  mgr.parallelFor(0, 0, [](int32_t) {});
  mgr.clusters()[0].m_workers[0]->noteCpuContended();
  EXPECT_THROW(mgr.parallelFor(0, 1, [](int32_t) { throw std::runtime_error("task"); }),
               std::runtime_error);
  mgr.parallelFor(0, 1, [&ran](int32_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
