#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ClusterTestSupport.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/ClusterMgr.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/WorkerThread.hpp"

namespace {

using cluster_test::makeTopology;
using cluster_test::someCpus;
using cluster_test::toSet;
using vyn::core::ClusterMgr;
using vyn::core::CpuSet;
using vyn::core::currentThreadAffinity;
using vyn::core::splitLoop;

// Two clusters of types 2 and 4 over (up to) four allowed CPUs.
std::vector<std::vector<int32_t>> twoGroups() {
  std::vector<int32_t> cpus = someCpus(4);
  return {{cpus[0], cpus[1]}, {cpus[2], cpus[3]}};
}

std::unique_ptr<ClusterMgr> twoClusterMgr() {
  return std::make_unique<ClusterMgr>(makeTopology(twoGroups(), {2, 4}));
}

// Runs a loop and counts the calls of every index.
std::vector<int> callsPerIndex(ClusterMgr& mgr, int32_t begin, uint32_t count) {
  std::vector<std::atomic<int>> calls(count);
  mgr.parallelFor(begin, count, [&](int32_t i) {
    const int64_t off = static_cast<int64_t>(i) - begin;
    if (off >= 0 && off < static_cast<int64_t>(count)) ++calls[off];
  });
  std::vector<int> out;
  for (auto& c : calls) out.push_back(c.load());
  return out;
}

TEST(ClusterMgrTest, SplitsLoopsIntoChunks) {
  const struct {
    uint32_t count;
    size_t clusters;
    uint32_t workers;
    uint32_t chunks;
    uint32_t size;
  } cases[] = {{1000, 2, 8, 48, 21}, {10, 2, 8, 10, 1}, {1, 2, 8, 1, 1},
               {0, 2, 8, 0, 0},      {7, 1, 0, 0, 0},   {100, 1, 15, 45, 3}};
  for (const auto& c : cases) {
    const auto split = splitLoop(c.count, c.clusters, c.workers);
    EXPECT_EQ(split.chunks, c.chunks) << c.count;
    EXPECT_EQ(split.chunkSize, c.size) << c.count;
  }
}

TEST(ClusterMgrTest, EveryIndexRunsExactlyOnce) {
  auto mgr = twoClusterMgr();
  // Count 0 on the first loop still starts the workers.
  EXPECT_TRUE(callsPerIndex(*mgr, 3, 0).empty());
  EXPECT_EQ(mgr->activeWorkerCount(), 4u);
  for (uint32_t count : {1u, 3u, 4u, 5u, 1000u, 100003u}) {
    for (int32_t begin : {0, 17, -50}) {
      const std::vector<int> calls = callsPerIndex(*mgr, begin, count);
      EXPECT_EQ(calls, std::vector<int>(count, 1)) << "count " << count << " begin " << begin;
    }
  }
}

// Loops of changing size back to back, with clusters switched on and off between them while the
// workers still spin, and pauses that let them fall asleep: every index runs once, and no call
// is still running (or starts) after its loop has returned.
TEST(ClusterMgrTest, BackToBackLoopsOfChangingSize) {
  const auto groups = twoGroups();
  ClusterMgr mgr(makeTopology(groups, {2, 4}));
  std::atomic<int> loop{-1};
  std::atomic<int> stray{0};
  std::vector<std::atomic<int>> calls(64);
  auto runLoop = [&](int id, uint32_t count, int sleepUs) {
    for (uint32_t i = 0; i < count; ++i) calls[i] = 0;
    loop = id;
    mgr.parallelFor(0, count, [&, id, sleepUs](int32_t i) {
      if (loop.load() != id) ++stray;
      if (sleepUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
      ++calls[i];
      if (loop.load() != id) ++stray;
    });
    loop = -1;
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(calls[i].load(), 1) << "loop " << id << " index " << i;
    }
  };

  const struct {
    uint8_t activeTypes;  // 6: both clusters, 2 or 4: one of them
    uint32_t count;
    int taskSleepUs;      // long tasks make the caller sleep instead of polling
    int pauseAfterUs;     // long pauses let the workers sleep
  } cases[] = {{6, 1, 0, 0},   {6, 4, 0, 0},    {2, 3, 0, 0},   {4, 64, 0, 0}, {6, 5, 0, 3000},
               {2, 2, 300, 0}, {6, 13, 200, 0}, {4, 1, 0, 2500}, {6, 64, 0, 0}, {2, 64, 50, 0}};
  // The caller once on the CPU of a worker (which it must leave to that worker) and once free.
  const CpuSet before = currentThreadAffinity();
  for (const CpuSet& callerSet : {CpuSet::single(groups[0][0]), before}) {
    ASSERT_EQ(vyn::core::setCurrentThreadAffinity(callerSet), 0);
    int id = 0;
    for (int round = 0; round < 30; ++round) {
      for (const auto& c : cases) {
        mgr.setActiveCoreTypes(c.activeTypes);
        runLoop(id++, c.count, c.taskSleepUs);
        if (c.pauseAfterUs > 0 && round % 10 == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(c.pauseAfterUs));
        }
      }
    }
  }
  vyn::core::setCurrentThreadAffinity(before);
  EXPECT_EQ(stray.load(), 0);
}

// Workers held back before they claim anything: the indices of the workers to hold (a bit
// each), how many are being held and how many have been let go.
std::atomic<uint32_t> g_holdMask{0};
std::atomic<bool> g_letGo{false};
std::atomic<int> g_held{0};
std::atomic<int> g_lettingGo{0};

void holdChosenWorkers(uint32_t index) {
  if (index >= 32 || !(g_holdMask.load() & (1u << index))) return;
  ++g_held;
  // Bounded, so that a loop that waits for a held worker fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_letGo.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ++g_lettingGo;
}

struct HeldWorkers {
  explicit HeldWorkers(uint32_t mask) {
    g_holdMask = mask;
    g_letGo = false;
    g_held = 0;
    g_lettingGo = 0;
    vyn::core::WorkerThread::setStartHook(holdChosenWorkers);
  }
  // Lets the held workers go and waits until each of them has left the hook.
  void release() {
    g_holdMask = 0;
    g_letGo = true;
    while (g_lettingGo.load() < g_held.load()) std::this_thread::yield();
  }
  ~HeldWorkers() {
    release();
    vyn::core::WorkerThread::setStartHook(nullptr);
  }
};

// Workers that stall before their first task hold no loop back: the others take the stalled
// workers' tasks, every index runs once, the loop returns while the stalled workers are still
// held (and the loops after it too), and when they are let go they run nothing of the loops
// that have returned.
TEST(ClusterMgrTest, StalledWorkersHoldBackNoLoop) {
  const struct {
    uint32_t holdMask;  // of the four workers
    uint32_t count;
  } cases[] = {{0x2, 4}, {0xA, 64}, {0x1, 2}, {0x7, 4}, {0x7, 300}, {0x5, 9}};
  for (const auto& c : cases) {
    auto mgr = twoClusterMgr();
    mgr->parallelFor(0, 0, [](int32_t) {});
    std::atomic<int> loop{-1};
    std::atomic<int> stray{0};
    // A loop of n tasks goes to workers 0 to n - 1: one of them must be free.
    const uint32_t fewest = 1 + static_cast<uint32_t>(__builtin_ctz(~c.holdMask));
    std::vector<std::atomic<int>> calls(std::max(c.count, fewest + 60));
    HeldWorkers held(c.holdMask);
    for (int id = 0; id < 20; ++id) {
      // The later loops have other sizes: a held worker's stale claim must not fit them.
      const uint32_t count = id == 0 ? c.count : fewest + static_cast<uint32_t>(id * 13) % 60;
      for (auto& n : calls) n = 0;
      loop = id;
      mgr->parallelFor(0, count, [&, id](int32_t i) {
        if (loop.load() != id) ++stray;
        ++calls[i];
      });
      loop = -1;
      EXPECT_EQ(g_lettingGo.load(), 0) << "the loop waited for a held worker";
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(calls[i].load(), 1) << "mask " << c.holdMask << " loop " << id << " index " << i;
      }
    }
    held.release();
    // Once let go, the stalled workers find their loops gone; the next loop runs on all four.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(stray.load(), 0) << "mask " << c.holdMask;
    EXPECT_EQ(callsPerIndex(*mgr, 0, c.count), std::vector<int>(c.count, 1));
  }
}

TEST(ClusterMgrTest, CallsRunOnWorkersNotTheCaller) {
  auto mgr = twoClusterMgr();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> onCaller{0};
  mgr->parallelFor(0, 500, [&](int32_t) {
    if (std::this_thread::get_id() == caller) ++onCaller;
  });
  EXPECT_EQ(onCaller.load(), 0);
}

TEST(ClusterMgrTest, RangeAtTheTopOfInt32) {
  auto mgr = twoClusterMgr();
  const int32_t top = std::numeric_limits<int32_t>::max();
  std::vector<int32_t> seen;
  std::mutex m;
  mgr->parallelFor(top - 2, 3, [&](int32_t i) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(i);
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int32_t>{top - 2, top - 1, top}));
  EXPECT_THROW(mgr->parallelFor(top, 2, [](int32_t) {}), std::out_of_range);
}

// With count equal to the workers and every call waiting until all have started, no worker can
// take another's first task, so worker i runs index i: the walk order of the clusters.
std::vector<CpuSet> affinityPerIndex(ClusterMgr& mgr, uint32_t count) {
  std::vector<CpuSet> seen(count);
  std::atomic<uint32_t> started{0};
  mgr.parallelFor(0, count, [&](int32_t i) {
    seen[i] = currentThreadAffinity();
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  });
  return seen;
}

TEST(ClusterMgrTest, PerCoreWorkersArePinned) {
  const auto groups = twoGroups();
  ClusterMgr mgr(makeTopology(groups, {2, 4}));
  const auto seen = affinityPerIndex(mgr, 4);
  const std::vector<int32_t> order = {groups[0][0], groups[0][1], groups[1][0], groups[1][1]};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(seen[i], CpuSet::single(order[i])) << i;
  EXPECT_EQ(mgr.clusters()[0].m_workers[1]->threadNumber(), static_cast<uint32_t>(groups[0][1]));
}

TEST(ClusterMgrTest, PlacementModes) {
  const auto groups = twoGroups();
  const CpuSet fast = toSet(groups[0]);
  const CpuSet slow = toSet(groups[1]);
  const CpuSet everyOnline = cluster_test::everyOnlineCpu();

  ClusterMgr mgr(makeTopology(groups, {2, 4}));
  mgr.setMode(vyn::core::kModePerCoreType);
  EXPECT_EQ(mgr.getMode(), 2);
  EXPECT_EQ(affinityPerIndex(mgr, 4), (std::vector<CpuSet>{fast, fast, slow, slow}));

  // Changing the mode re-targets the running workers.
  mgr.setMode(vyn::core::kModeAllCpus);
  EXPECT_EQ(affinityPerIndex(mgr, 4), std::vector<CpuSet>(4, everyOnline));
  mgr.setMode(vyn::core::kModePerCore);
  EXPECT_EQ(affinityPerIndex(mgr, 4)[3], CpuSet::single(groups[1][1]));
}

// No worker to run the loop: it runs on the calling thread instead of being dropped.
TEST(ClusterMgrTest, LoopWithoutWorkersRunsOnCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  auto check = [&](ClusterMgr& mgr, const char* what) {
    std::vector<int32_t> order;
    mgr.parallelFor(5, 4, [&](int32_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller) << what;
      order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<int32_t>{5, 6, 7, 8})) << what;
  };

  ClusterMgr untyped(makeTopology(twoGroups(), {0, 0}));
  untyped.setMode(vyn::core::kModePerCoreType);
  check(untyped, "mode 2 without core types");
  EXPECT_EQ(untyped.activeWorkerCount(), 0u);

  ClusterMgr switchedOff(makeTopology(twoGroups(), {2, 4}));
  switchedOff.parallelFor(0, 0, [](int32_t) {});
  switchedOff.setActiveCoreTypes(1);
  check(switchedOff, "all clusters switched off");
  switchedOff.setActiveCoreTypes(4);
  EXPECT_EQ(switchedOff.activeWorkerCount(), 2u);
  EXPECT_EQ(callsPerIndex(switchedOff, 0, 50), std::vector<int>(50, 1));

  ::testing::internal::CaptureStderr();
  ClusterMgr empty{std::vector<vyn::core::Cluster>()};
  check(empty, "no cluster list");
  check(empty, "no cluster list, again");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: Core/PerfInfrastructure/ClusterMgr/src/Cluster 345\n");
}

TEST(ClusterMgrTest, TaskExceptionReachesCallerAfterAllWorkersFinish) {
  auto mgr = twoClusterMgr();
  std::atomic<int> running{0};
  std::atomic<int> done{0};
  try {
    mgr->parallelFor(0, 200, [&](int32_t i) {
      ++running;
      if (i == 150) {
        --running;
        throw std::runtime_error("index 150");
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++done;
      --running;
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 150");
  }
  EXPECT_EQ(running.load(), 0);
  const int doneAtThrow = done.load();
  EXPECT_GT(doneAtThrow, 0);

  // Worker 3 runs index 3 and gets no work next time: its exception must not come back.
  EXPECT_THROW(mgr->parallelFor(0, 4,
                                [](int32_t i) {
                                  if (i == 3) throw std::logic_error("three");
                                }),
               std::logic_error);
  EXPECT_NO_THROW(mgr->parallelFor(0, 1, [](int32_t) {}));
  EXPECT_EQ(callsPerIndex(*mgr, 0, 64), std::vector<int>(64, 1));
  EXPECT_THROW(mgr->parallelFor(0, 3, std::function<void(int32_t)>()), std::bad_function_call);
  // A task's own system_error is not taken for a failed wait: it reaches the caller unreported.
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(mgr->parallelFor(0, 2,
                                [](int32_t) {
                                  throw std::system_error(
                                      std::make_error_code(std::errc::io_error));
                                }),
               std::system_error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The range form makes the same tasks as the index form: one call per chunk of the split, on
// the workers, the calls together covering the range once; without workers, one call on the
// caller.
TEST(ClusterMgrTest, RangeLoopsCallOncePerChunk) {
  using Range = std::pair<int32_t, uint32_t>;
  auto rangesOf = [](ClusterMgr& mgr, int32_t begin, uint32_t count, bool* onCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<Range> seen;
    std::mutex m;
    mgr.parallelForRanges(begin, count, [&](int32_t first, uint32_t n) {
      std::lock_guard<std::mutex> lock(m);
      if (std::this_thread::get_id() == caller) *onCaller = true;
      seen.emplace_back(first, n);
    });
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  auto mgr = twoClusterMgr();
  mgr->parallelFor(0, 0, [](int32_t) {});
  const int32_t top = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t begin;
    uint32_t count;
  } cases[] = {{0, 1000}, {-50, 1000}, {17, 5}, {0, 1}, {top - 2, 3}, {3, 0}, {0, 100003}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const auto split = splitLoop(c.count, mgr->clusters().size(), mgr->activeWorkerCount());
    std::vector<Range> expected;
    for (int64_t lo = c.begin; lo < int64_t{c.begin} + c.count; lo += split.chunkSize) {
      const int64_t hi = std::min<int64_t>(int64_t{c.begin} + c.count, lo + split.chunkSize);
      expected.emplace_back(static_cast<int32_t>(lo), static_cast<uint32_t>(hi - lo));
    }
    bool onCaller = false;
    EXPECT_EQ(rangesOf(*mgr, c.begin, c.count, &onCaller), expected);
    EXPECT_FALSE(onCaller);
  }
  EXPECT_THROW(mgr->parallelForRanges(top, 2, [](int32_t, uint32_t) {}), std::out_of_range);
  EXPECT_THROW(mgr->parallelForRanges(0, 40,
                                      [](int32_t first, uint32_t) {
                                        if (first > 0) throw std::runtime_error("range");
                                      }),
               std::runtime_error);
  EXPECT_EQ(callsPerIndex(*mgr, 0, 64), std::vector<int>(64, 1));

  ClusterMgr switchedOff(makeTopology(twoGroups(), {2, 4}));
  switchedOff.parallelFor(0, 0, [](int32_t) {});
  switchedOff.setActiveCoreTypes(1);
  bool onCaller = false;
  EXPECT_EQ(rangesOf(switchedOff, 5, 40, &onCaller), (std::vector<Range>{{5, 40}}));
  EXPECT_TRUE(onCaller);
}

TEST(ClusterMgrTest, DumpPrintsTheState) {
  std::vector<int32_t> cpus = someCpus(1);
  ClusterMgr mgr(makeTopology({{cpus[0]}}, {7}));
  mgr.parallelFor(0, 0, [](int32_t) {});
  ::testing::internal::CaptureStdout();
  mgr.dump();
  const std::string out = ::testing::internal::GetCapturedStdout();
  char expected[400];
  std::snprintf(expected, sizeof(expected),
                "Cluster %d:\n   m_coreType: 7\n   m_active: true\n   m_cpuMaster: %d\n"
                "   m_maxFreq: 0\n   m_cores: %d\n    Thread %d:\n         m_cpuId: %d\n"
                "         m_cpuSet: %02x\n",
                cpus[0], cpus[0], cpus[0], cpus[0], cpus[0], CpuSet::single(cpus[0]).firstByte());
  EXPECT_EQ(out, expected);
}

TEST(ClusterMgrTest, TemporaryThreadRunsJobOnce) {
  const size_t before = cluster_test::stableThreadCount();
  const std::thread::id caller = std::this_thread::get_id();
  int runs = 0;
  std::thread::id ranOn;
  CpuSet seen;
  ClusterMgr::runOnTemporaryThread(
      [&] {
        ++runs;
        ranOn = std::this_thread::get_id();
        seen = currentThreadAffinity();
      },
      7);
  EXPECT_EQ(runs, 1);
  EXPECT_NE(ranOn, caller);
  EXPECT_EQ(seen, cluster_test::everyOnlineCpu());
  EXPECT_THREAD_COUNT(before);
  EXPECT_THROW(ClusterMgr::runOnTemporaryThread([] { throw std::runtime_error("job"); }, 7),
               std::runtime_error);
}

}  // namespace
