// The end of one parallel loop: a count of its tasks not yet finished. The thread that finishes
// the last one wakes the waiting thread once, and while that thread is being woken the spinning
// workers give way to it, since it may have to share a CPU with one of them. A task that throws
// marks the loop failed: its first exception is kept for the waiting thread, and tasks claimed
// after that are counted without being run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

namespace vyn {
namespace core {

class LoopCompletion {
 public:
  // By the waiting thread before any task of the loop can be claimed.
  void start(uint32_t tasks);
  // After the last use of a claimed task.
  void finishTask();
  // Keeps the first failure of the loop.
  void fail(std::exception_ptr e);
  bool failed() const { return m_failed.load(std::memory_order_relaxed); }
  // Polls for up to spinNs, then sleeps until every task has finished. With yieldTo, the
  // work-pending flag of a worker on the waiting thread's CPU, each look gives the CPU up to it;
  // a yield that comes back late with that work still not taken means that another thread had
  // the CPU: the polling ends, and the result is true when it had it for a time slice.
  bool wait(int64_t spinNs, const std::atomic<bool>* yieldTo = nullptr);
  // Polls (yielding) until every task has finished; needs no lock.
  void waitWithoutLock() const;
  // The loop's first failure, once.
  std::exception_ptr takeFailure();
  // The waiting thread has been woken and has not run yet.
  bool waking() const { return m_waking.load(std::memory_order_relaxed); }
  // The waiting thread woke on this CPU at or after the time: a spinner there that was kept
  // off its CPU meanwhile gave it way to that thread.
  bool wokeOn(int32_t cpu, int64_t sinceNs) const {
    return cpu >= 0 && m_wakeCpu.load(std::memory_order_relaxed) == cpu &&
           m_wakeNs.load(std::memory_order_relaxed) >= sinceNs;
  }

 private:
  bool done() const { return m_pending.load(std::memory_order_acquire) == 0; }

  // Written once per task; kept apart from the flag every spinning worker polls.
  alignas(64) std::atomic<uint32_t> m_pending{0};
  std::atomic<bool> m_failed{false};
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_sleeping = false;        // guarded by m_mutex
  std::exception_ptr m_failure;   // guarded by m_mutex
  alignas(64) std::atomic<bool> m_waking{false};
  std::atomic<int32_t> m_wakeCpu{-1};
  std::atomic<int64_t> m_wakeNs{0};
};

}  // namespace core
}  // namespace vyn
