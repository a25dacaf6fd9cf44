// The end of one parallel loop: a count of the workers still running it. The last worker to finish
// wakes the waiting thread once, and while that thread is being woken the spinning workers give
// way to it, since it may have to share a CPU with one of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vyn {
namespace core {

class LoopCompletion {
 public:
  // Once per worker, before its work is posted.
  void add() { m_pending.fetch_add(1, std::memory_order_relaxed); }
  // By a worker after its last use of the loop's tasks; failed when a task threw.
  void finish(bool failed);
  // Polls for up to spinNs, then sleeps until every added worker has finished.
  void wait(int64_t spinNs);
  // Whether a worker reported a failure since the last call.
  bool takeFailed() { return m_failed.exchange(false, std::memory_order_relaxed); }
  // The waiting thread has been woken and has not run yet.
  bool waking() const { return m_waking.load(std::memory_order_relaxed); }

 private:
  bool done() const { return m_pending.load(std::memory_order_acquire) == 0; }

  // Written once per worker and loop; kept apart from the flag every spinning worker polls.
  alignas(64) std::atomic<uint32_t> m_pending{0};
  std::atomic<bool> m_failed{false};
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_sleeping = false;  // guarded by m_mutex
  alignas(64) std::atomic<bool> m_waking{false};
};

}  // namespace core
}  // namespace vyn
