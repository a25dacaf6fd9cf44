#include "LoopCompletion.hpp"

#include <sched.h>

#include <thread>

#include "SpinHint.hpp"

namespace vyn {
namespace core {

void LoopCompletion::start(uint32_t tasks) {
  m_failed.store(false, std::memory_order_relaxed);
  m_pending.store(tasks, std::memory_order_relaxed);
}

void LoopCompletion::fail(std::exception_ptr e) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failure) m_failure = std::move(e);
  }
  m_failed.store(true, std::memory_order_relaxed);
}

std::exception_ptr LoopCompletion::takeFailure() {
  if (!failed()) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::exception_ptr e = std::move(m_failure);
  m_failure = nullptr;
  return e;
}

void LoopCompletion::finishTask() {
  if (m_pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sleeping) {
      m_waking.store(true, std::memory_order_relaxed);
      wake = true;
    }
  }
  if (wake) m_cond.notify_one();
}

bool LoopCompletion::wait(int64_t spinNs, const std::atomic<bool>* yieldTo) {
  if (done()) return false;
  bool late = false;
  bool lostSlice = false;
  if (spinNs > 0) {
    int64_t last = monotonicNs();
    const int64_t until = last + spinNs;
    do {
      if (yieldTo) {
        std::this_thread::yield();
        const int64_t now = monotonicNs();
        const bool pending = yieldTo->load(std::memory_order_relaxed);
        late = now - last > kPreemptedNs && pending;
        lostSlice = lostSlice || (now - last > kLostSliceNs && pending);
        last = now;
      } else {
        for (int i = 0; i < 8; ++i) relaxCpu();
      }
      if (done()) return lostSlice;
    } while (!late && monotonicNs() < until);
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  m_sleeping = true;
  while (!done()) {
    m_cond.wait(lock);
    // Running again: the spinners need not give way any more (a late wake-up from the loop
    // before may have set the flag).
    m_waking.store(false, std::memory_order_relaxed);
  }
  m_sleeping = false;
  m_wakeCpu.store(sched_getcpu(), std::memory_order_relaxed);
  m_wakeNs.store(monotonicNs(), std::memory_order_relaxed);
  return lostSlice;
}

void LoopCompletion::waitWithoutLock() const {
  while (!done()) std::this_thread::yield();
}

}  // namespace core
}  // namespace vyn
