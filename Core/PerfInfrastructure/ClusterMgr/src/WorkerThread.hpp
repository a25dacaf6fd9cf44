// One long-lived worker of a cluster manager, or the temporary thread of a single job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "CpuSet.hpp"
#include "Task.hpp"

namespace vyn {
namespace core {

// Aligned to a cache line: the workers of a manager are polled and written from different CPUs.
class alignas(64) WorkerThread {
 public:
  // Pinned to one CPU. Both constructors start the thread and throw std::system_error when it
  // cannot be started.
  WorkerThread(uint32_t threadNumber, int32_t cpu);
  // Allowed on a set of CPUs.
  WorkerThread(uint32_t threadNumber, const CpuSet& cpuSet);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // The worker starts with the list's task at the index (unless another worker claimed it
  // first), then takes more from the list, then any first task nobody has claimed. A post
  // replaces work the worker has not taken yet.
  void postTaskList(TaskList* list, uint32_t index);
  void postTask(Task* task);
  // Blocks until the posted work is finished; rethrows (once) an exception a task threw.
  void wait();
  // As wait, but hands the task's exception back instead of throwing it. May throw
  // std::system_error from the lock itself.
  std::exception_ptr waitForDone();

  void setCpu(int32_t cpu);
  void setCpuSet(const CpuSet& set);
  void setFallbackCpuSet(const CpuSet& set);
  // Tells the thread to end without waiting for it.
  void stop();

  // Called by every worker with its index after it has taken a loop's work and before it claims
  // a task; null for none. For tests that hold chosen workers back.
  using StartHook = void (*)(uint32_t index);
  static void setStartHook(StartHook hook);

  uint32_t threadNumber() const { return m_threadNumber; }
  int32_t cpuId() const { return m_cpuId; }
  // Whether the thread that posts to this worker runs on the worker's CPU. Such a worker yields
  // at every look while it spins, so that the poster keeps its CPU.
  void setSharesPosterCpu(bool shares) {
    m_sharesPosterCpu.store(shares, std::memory_order_relaxed);
  }
  CpuSet cpuSet() const;
  CpuSet appliedCpuSet() const;
  // Another thread than the worker and its poster ran on the worker's CPU lately (a look of a
  // polling thread there came late). Marked by the worker and by a poster on its CPU.
  void noteCpuContended();
  bool cpuContended() const;
  // Set while posted work has not been taken by the worker.
  const std::atomic<bool>& workPending() const { return m_hasWork; }

 private:
  void start();
  void post(Task* task, TaskList* list, uint32_t generation, uint32_t index);
  void run();
  void setAffinity(const CpuSet& set);
  // Runs what the worker can claim of the list's loop; the exception of a task of a list
  // without a completion.
  std::exception_ptr drainTaskList(TaskList* list, uint32_t generation, uint32_t index);
  double idleUs() const;
  // How long another thread had this worker's CPU between looks at lastNs and nowNs; 0 when
  // that thread was the loop's waiting thread, woken there.
  int64_t lostNs(int64_t lastNs, int64_t nowNs) const;
  void requestExit();

  std::thread m_thread;
  Task* m_task = nullptr;
  TaskList* m_taskList = nullptr;
  uint32_t m_listGeneration = 0;
  uint32_t m_listIndex = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::atomic<bool> m_hasWork{false};
  std::atomic<bool> m_sharesPosterCpu{false};
  bool m_done = true;
  bool m_sleeping = false;  // waiting on m_cond for work; guarded by m_mutex
  std::exception_ptr m_exception;
  uint32_t m_threadNumber;
  int32_t m_cpuId;
  CpuSet m_cpuSet;
  CpuSet m_appliedCpuSet;
  CpuSet m_fallbackCpuSet;
  bool m_exit = false;
  // The completion of the last loop this worker ran; read by the worker's own thread only.
  LoopCompletion* m_loopCompletion = nullptr;
  // m_cpuId when the worker last took work; read by the worker's own thread only.
  int32_t m_placedCpu = -1;
  std::atomic<int64_t> m_lastActiveNs{0};
  std::atomic<int64_t> m_contendedUntilNs{0};
  double m_spinThresholdUs = 2000.0;
};

}  // namespace core
}  // namespace vyn
