#include "WorkerThread.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "SpinHint.hpp"

namespace vyn {
namespace core {

namespace {
// Polling window between two yields. Yielding on every look hands a shared core to another
// process for a whole time slice, so work posted meanwhile waits that long.
constexpr int64_t kPollNs = 100000;
// How long a CPU found contended stays so: its worker sleeps right after its work and a poster
// on it does not yield to it. A yield on a CPU where another process is runnable hands that
// process a whole time slice, and each further yield pushes the yielding thread back by another.
constexpr int64_t kContentionMemoryNs = 100000000;

std::atomic<WorkerThread::StartHook> g_startHook{nullptr};
}  // namespace

void WorkerThread::setStartHook(StartHook hook) { g_startHook.store(hook); }

WorkerThread::WorkerThread(uint32_t threadNumber, int32_t cpu)
    : m_threadNumber(threadNumber), m_cpuId(cpu), m_cpuSet(CpuSet::single(cpu)) {
  start();
}

WorkerThread::WorkerThread(uint32_t threadNumber, const CpuSet& cpuSet)
    : m_threadNumber(threadNumber), m_cpuId(-1), m_cpuSet(cpuSet) {
  start();
}

void WorkerThread::start() { m_thread = std::thread(&WorkerThread::run, this); }

WorkerThread::~WorkerThread() {
  if (!m_thread.joinable()) return;
  requestExit();
  m_thread.join();
}

void WorkerThread::stop() {
  if (m_thread.joinable()) requestExit();
}

void WorkerThread::requestExit() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_task = nullptr;
    m_taskList = nullptr;
    m_exit = true;
    m_hasWork.store(true);
    m_done = true;
  }
  m_cond.notify_all();
}

void WorkerThread::noteCpuContended() {
  m_contendedUntilNs.store(monotonicNs() + kContentionMemoryNs, std::memory_order_relaxed);
}

bool WorkerThread::cpuContended() const {
  return monotonicNs() < m_contendedUntilNs.load(std::memory_order_relaxed);
}

int64_t WorkerThread::lostNs(int64_t lastNs, int64_t nowNs) const {
  if (m_loopCompletion && m_loopCompletion->wokeOn(m_placedCpu, lastNs)) return 0;
  return nowNs - lastNs;
}

double WorkerThread::idleUs() const {
  return static_cast<double>((monotonicNs() - m_lastActiveNs.load()) / 1000);
}

void WorkerThread::postTaskList(TaskList* list, uint32_t index) {
  if (list) post(nullptr, list, list->generation(), index);
}

void WorkerThread::postTask(Task* task) {
  if (task) post(task, nullptr, 0, 0);
}

void WorkerThread::post(Task* task, TaskList* list, uint32_t generation, uint32_t index) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (list) {
      m_taskList = list;
      m_listGeneration = generation;
      m_listIndex = index;
    } else {
      m_task = task;
    }
    m_done = false;
    m_hasWork.store(true);
    // A worker idle for less than the threshold is still spinning and sees the flag itself,
    // unless it went to sleep early.
    wake = m_sleeping || !(idleUs() < m_spinThresholdUs);
  }
  if (wake) m_cond.notify_all();
}

std::exception_ptr WorkerThread::waitForDone() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [this] { return m_done; });
  std::exception_ptr e = m_exception;
  m_exception = nullptr;
  return e;
}

void WorkerThread::wait() {
  std::exception_ptr e = waitForDone();
  if (e) std::rethrow_exception(e);
}

void WorkerThread::setCpu(int32_t cpu) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cpuId = cpu;
  m_cpuSet = CpuSet::single(cpu);
}

void WorkerThread::setCpuSet(const CpuSet& set) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cpuId = -1;
  m_cpuSet = set;
}

void WorkerThread::setFallbackCpuSet(const CpuSet& set) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fallbackCpuSet = set;
}

CpuSet WorkerThread::cpuSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cpuSet;
}

CpuSet WorkerThread::appliedCpuSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_appliedCpuSet;
}

// Called on the worker's own thread with m_mutex held.
void WorkerThread::setAffinity(const CpuSet& set) {
  if (set == m_appliedCpuSet) return;
  int err = setCurrentThreadAffinity(set);
  if (err != 0 && m_fallbackCpuSet.firstByte() != 0 && m_fallbackCpuSet != m_appliedCpuSet) {
    std::fprintf(stderr, "WARNING: ");
    std::fprintf(stderr,
                 "Failed to set thread affinity for cpuset %02x. errno = %d. Setting the thread "
                 "affinity to cpuset %02x instead. ",
                 set.firstByte(), err, m_fallbackCpuSet.firstByte());
    std::fprintf(stderr, "\n");
    setCurrentThreadAffinity(m_fallbackCpuSet);
  }
  m_appliedCpuSet = currentThreadAffinity();
}

std::exception_ptr WorkerThread::drainTaskList(TaskList* list, uint32_t generation,
                                               uint32_t index) {
  LoopCompletion* completion = list->completion();
  std::exception_ptr failure;
  // False once a task of a list without a completion has thrown: this work then ends.
  auto runOne = [&](Task* task) {
    if (!completion || !completion->failed()) {
      try {
        task->run();
      } catch (...) {
        if (!completion) {
          failure = std::current_exception();
          return false;
        }
        completion->fail(std::current_exception());
      }
    }
    // The loop may be gone once the last task is reported.
    if (completion) completion->finishTask();
    return true;
  };
  Task* task = nullptr;
  if (list->claimFirst(generation, index, task) && !runOne(task)) return failure;
  while (list->next(generation, task)) {
    if (!runOne(task)) return failure;
  }
  while (list->claimAnyFirst(generation, task)) {
    if (!runOne(task)) return failure;
  }
  return failure;
}

void WorkerThread::run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    setAffinity(m_cpuSet);
    m_placedCpu = m_cpuId;
  }
  m_lastActiveNs.store(monotonicNs());
  for (;;) {
    // Spin for a while after work, then sleep until work is posted. While the thread waiting
    // for the last loop is being woken, every spinner yields at each look, so that thread gets
    // its CPU back at once wherever it was placed.
    // - On a CPU of its own the spinner polls, yielding once per window.
    // - Once another process competes for the CPU (a look came late), a yield would hand that
    //   process a whole time slice and push the yielding thread back by one more: the spinner
    //   only polls, or, on the CPU of the thread that posts to it, sleeps at once, since that
    //   thread needs the CPU back. A look that came a time slice late marks the CPU for a
    //   while, so that the next spins start so.
    bool contended = cpuContended();
    while (!m_hasWork.load()) {
      const bool sharesPoster = m_sharesPosterCpu.load(std::memory_order_relaxed);
      if (idleUs() < m_spinThresholdUs && !(contended && sharesPoster)) {
        const int64_t spinEnd =
            m_lastActiveNs.load() + static_cast<int64_t>(m_spinThresholdUs * 1000.0);
        int64_t now = monotonicNs();
        const int64_t window = contended ? spinEnd - now : sharesPoster ? 0 : kPollNs;
        const int64_t until = std::min(now + window, spinEnd);
        int64_t last = now;
        bool giveWay = false;
        bool lostSlice = false;
        auto judge = [&](int64_t lost) {
          contended = contended || lost > kPreemptedNs;
          lostSlice = lostSlice || lost > kLostSliceNs;
        };
        do {
          for (int i = 0; i < 8; ++i) relaxCpu();
          now = monotonicNs();
          judge(lostNs(last, now));
          last = now;
          giveWay = m_loopCompletion && m_loopCompletion->waking();
        } while (!giveWay && !m_hasWork.load() && now < until);
        if (m_hasWork.load()) break;
        if (contended && !giveWay) {
          if (lostSlice) noteCpuContended();
          continue;
        }
        std::this_thread::yield();
        if (!giveWay) judge(lostNs(last, monotonicNs()));
        if (lostSlice) noteCpuContended();
        continue;
      }
      std::unique_lock<std::mutex> lock(m_mutex);
      m_sleeping = true;
      m_cond.wait(lock, [this] { return m_hasWork.load(); });
      m_sleeping = false;
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    m_hasWork.store(false);
    m_exception = nullptr;
    if (m_exit) return;
    setAffinity(m_cpuSet);
    m_placedCpu = m_cpuId;
    Task* task = m_task;
    TaskList* list = m_taskList;
    const uint32_t generation = m_listGeneration;
    const uint32_t index = m_listIndex;
    m_task = nullptr;
    m_taskList = nullptr;
    // The work runs without the mutex: a post of the next loop never waits for this worker.
    lock.unlock();
    if (list && list->completion()) m_loopCompletion = list->completion();
    std::exception_ptr failure;
    if (task) {
      try {
        task->run();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (list && !failure) {
      if (StartHook hook = g_startHook.load(std::memory_order_relaxed)) hook(index);
      failure = drainTaskList(list, generation, index);
    }
    m_lastActiveNs.store(monotonicNs());
    lock.lock();
    m_exception = std::move(failure);
    // Work posted meanwhile is still to be done.
    if (!m_hasWork.load()) m_done = true;
    lock.unlock();
    m_cond.notify_all();
  }
}

}  // namespace core
}  // namespace vyn
