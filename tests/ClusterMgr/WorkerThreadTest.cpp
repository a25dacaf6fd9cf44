#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ClusterTestSupport.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/Task.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/WorkerThread.hpp"

namespace {

using vyn::core::CpuSet;
using vyn::core::currentThreadAffinity;
using vyn::core::Task;
using vyn::core::TaskList;
using vyn::core::TaskVector;
using vyn::core::TaskVoidInt;
using vyn::core::TaskVoidVoid;
using vyn::core::WorkerThread;

TEST(TaskTest, IndexRangeRunsInOrder) {
  std::vector<int32_t> calls;
  TaskVoidInt(5, 5, [&](int32_t i) { calls.push_back(i); }).run();
  EXPECT_TRUE(calls.empty());
  TaskVoidInt(0, 3, [&](int32_t i) { calls.push_back(i); }).run();
  TaskVoidInt(-2, 0, [&](int32_t i) { calls.push_back(i); }).run();
  EXPECT_EQ(calls, (std::vector<int32_t>{0, 1, 2, -2, -1}));
  EXPECT_THROW(TaskVoidVoid(std::function<void()>()).run(), std::bad_function_call);
}

TEST(TaskTest, ListHandsOutEachTaskOnceFromItsStart) {
  TaskVector tasks;
  for (int i = 0; i < 4; ++i) tasks.push_back(std::make_unique<TaskVoidVoid>([] {}));
  TaskList list(&tasks, 1);
  Task* t = nullptr;
  for (int i = 1; i < 4; ++i) {
    ASSERT_TRUE(list.next(t));
    EXPECT_EQ(t, tasks[i].get());
  }
  EXPECT_FALSE(list.next(t));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(list.at(0), tasks[0].get());
  EXPECT_EQ(list.at(4), nullptr);
  TaskList none(nullptr, 0);
  EXPECT_FALSE(none.next(t));
  EXPECT_EQ(none.at(0), nullptr);
}

// The first tasks go to whoever claims them first, once; a claim or a take of a loop that has
// been replaced by the next one gets nothing.
TEST(TaskTest, FirstTasksAreClaimedOnceAndOnlyInTheirOwnLoop) {
  TaskVector tasks;
  for (int i = 0; i < 5; ++i) tasks.push_back(std::make_unique<TaskVoidVoid>([] {}));
  TaskList list(3);
  const uint32_t g = list.start(&tasks, 3);
  Task* t = nullptr;
  ASSERT_TRUE(list.claimFirst(g, 1, t));
  EXPECT_EQ(t, tasks[1].get());
  EXPECT_FALSE(list.claimFirst(g, 1, t));
  EXPECT_FALSE(list.claimFirst(g, 3, t));  // no first task there: taken by the next index
  ASSERT_TRUE(list.claimAnyFirst(g, t));
  EXPECT_EQ(t, tasks[0].get());
  ASSERT_TRUE(list.next(g, t));
  EXPECT_EQ(t, tasks[3].get());

  // The next loop, with tasks 2 and 4 of this one never taken: only its own generation counts.
  const uint32_t g2 = list.start(&tasks, 2);
  EXPECT_NE(g2, g);
  EXPECT_FALSE(list.claimFirst(g, 2, t));
  EXPECT_FALSE(list.claimAnyFirst(g, t));
  EXPECT_FALSE(list.next(g, t));
  std::vector<Task*> taken;
  while (list.claimAnyFirst(g2, t) || list.next(g2, t)) taken.push_back(t);
  std::vector<Task*> all;
  for (auto& task : tasks) all.push_back(task.get());
  std::sort(taken.begin(), taken.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(taken, all);

  // More first tasks than room: the rest come from the next index.
  TaskList small(1);
  const uint32_t g3 = small.start(&tasks, 4);
  EXPECT_EQ(small.firstTasks(), 1u);
  int count = 0;
  while (small.claimAnyFirst(g3, t) || small.next(g3, t)) ++count;
  EXPECT_EQ(count, 5);
}

// Runs a task on the worker and returns the affinity the task saw.
CpuSet affinitySeenBy(WorkerThread& w) {
  CpuSet seen;
  TaskVoidVoid task([&seen] { seen = currentThreadAffinity(); });
  w.postTask(&task);
  w.wait();
  return seen;
}

TEST(WorkerThreadTest, PinnedToItsCpu) {
  for (int32_t cpu : cluster_test::someCpus(2)) {
    WorkerThread w(7, cpu);
    EXPECT_EQ(affinitySeenBy(w), CpuSet::single(cpu));
    EXPECT_EQ(w.appliedCpuSet(), CpuSet::single(cpu));
    EXPECT_EQ(w.cpuId(), cpu);
    EXPECT_EQ(w.threadNumber(), 7u);
  }
}

TEST(WorkerThreadTest, FailedPinFallsBackOnceWithWarning) {
  // The fallback differs from the affinity the worker starts with (every allowed CPU).
  const std::vector<int32_t> allowed = cluster_test::allowedCpus();
  if (allowed.size() < 2 || allowed[0] >= 8) GTEST_SKIP() << "needs two allowed CPUs, one below 8";
  const CpuSet fallback = CpuSet::single(allowed[0]);
  const int32_t absent = CpuSet::kMaxCpus - 1;
  if (cluster_test::toSet(allowed).has(absent)) GTEST_SKIP() << "CPU 1023 is allowed";

  // The warning comes at the thread's start or at its first work, once.
  ::testing::internal::CaptureStderr();
  WorkerThread w(0, absent);
  w.setFallbackCpuSet(fallback);
  char expected[200];
  std::snprintf(expected, sizeof(expected),
                "WARNING: Failed to set thread affinity for cpuset 00. errno = 22. Setting the "
                "thread affinity to cpuset %02x instead. \n",
                fallback.firstByte());
  EXPECT_EQ(affinitySeenBy(w), fallback);
  EXPECT_EQ(affinitySeenBy(w), fallback);  // tried again, silently
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

TEST(WorkerThreadTest, FailedPinWithoutFallbackKeepsAffinitySilently) {
  const CpuSet before = currentThreadAffinity();
  ::testing::internal::CaptureStderr();
  WorkerThread w(0, CpuSet::kMaxCpus - 1);
  EXPECT_EQ(affinitySeenBy(w), before);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(WorkerThreadTest, ExceptionIsRethrownOnceByWait) {
  WorkerThread w(0, currentThreadAffinity());
  int ran = 0;
  TaskVoidVoid throws([] { throw std::runtime_error("task failed"); });
  TaskVoidVoid counts([&ran] { ++ran; });
  w.postTask(&throws);
  try {
    w.wait();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
  EXPECT_NO_THROW(w.wait());  // cleared once rethrown
  w.postTask(&counts);
  EXPECT_NO_THROW(w.wait());
  EXPECT_EQ(ran, 1);
}

TEST(WorkerThreadTest, DrainedListIsNotRunAgainBySingleTask) {
  WorkerThread w(0, currentThreadAffinity());
  std::atomic<int> listRuns{0};
  TaskVector tasks;
  for (int i = 0; i < 3; ++i) tasks.push_back(std::make_unique<TaskVoidVoid>([&] { ++listRuns; }));
  TaskList list(&tasks, 1);
  w.postTaskList(&list, 0);
  w.wait();
  EXPECT_EQ(listRuns.load(), 3);
  int single = 0;
  TaskVoidVoid one([&single] { ++single; });
  w.postTask(&one);
  w.wait();
  EXPECT_EQ(single, 1);
  EXPECT_EQ(listRuns.load(), 3);
}

TEST(WorkerThreadTest, WakesFromSleepAndStopsWhenDestroyed) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  {
    WorkerThread w(0, currentThreadAffinity());
    // Long enough for the worker to stop spinning and sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int ran = 0;
    TaskVoidVoid one([&ran] { ++ran; });
    w.postTask(&one);
    w.wait();
    EXPECT_EQ(ran, 1);

    TaskVoidVoid slow([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
    w.postTask(&slow);
    while (!started.load()) std::this_thread::yield();
    // The destructor below waits for the running task.
  }
  EXPECT_TRUE(finished.load());
}

TEST(WorkerThreadTest, DestroyingAnIdleWorkerJoinsIt) {
  const size_t before = cluster_test::stableThreadCount();
  {
    WorkerThread first(0, currentThreadAffinity());
    WorkerThread second(1, currentThreadAffinity());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_THREAD_COUNT(before + 2);
  }
  EXPECT_THREAD_COUNT(before);
}

}  // namespace
