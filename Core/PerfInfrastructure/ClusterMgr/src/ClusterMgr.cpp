#include "ClusterMgr.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "WorkerThread.hpp"

namespace vyn {
namespace core {

namespace {

thread_local std::shared_ptr<ClusterMgr> t_instance;

// How long a caller polls for the end of a loop before it sleeps.
constexpr int64_t kCallerSpinNs = 100000;

void reportSystemError(const std::system_error& e) {
  std::fprintf(stderr, "Caught system_error with code %s:%d meaning %s\n",
               e.code().category().name(), e.code().value(), e.what());
}

void forEachOfType(std::vector<Cluster>& clusters, std::initializer_list<int32_t> types,
                   const std::function<void(Cluster&)>& fn) {
  for (Cluster& c : clusters) {
    if (std::find(types.begin(), types.end(), c.m_coreType) != types.end()) fn(c);
  }
}

CpuSet unionOfTypes(std::vector<Cluster>& clusters, std::initializer_list<int32_t> types) {
  CpuSet set;
  forEachOfType(clusters, types, [&set](Cluster& c) {
    for (int32_t cpu : c.m_cores) set.add(cpu);
  });
  return set;
}

}  // namespace

LoopSplit splitLoop(uint32_t count, size_t clusterCount, uint32_t workerCount) {
  uint64_t chunks = std::min<uint64_t>(3ull * clusterCount * workerCount, count);
  if (chunks == 0) return {0, 0};
  uint64_t size = (count + chunks - 1) / chunks;
  return {static_cast<uint32_t>(chunks), static_cast<uint32_t>(size)};
}

ClusterMgr::ClusterMgr() = default;

ClusterMgr::ClusterMgr(std::vector<Cluster> topology)
    : m_topology(std::move(topology)), m_hasOwnTopology(true) {}

ClusterMgr::~ClusterMgr() = default;

std::shared_ptr<ClusterMgr> ClusterMgr::getInstance() {
  if (!t_instance) t_instance = std::make_shared<ClusterMgr>();
  return t_instance;
}

void ClusterMgr::resetInstance() { t_instance.reset(); }

void ClusterMgr::setInstance(std::shared_ptr<ClusterMgr> manager) {
  t_instance = std::move(manager);
}

void ClusterMgr::init(bool, const void*) {}

uint32_t ClusterMgr::activeWorkerCount() const {
  uint32_t n = 0;
  for (const Cluster& c : m_clusters) {
    if (c.m_active) n += static_cast<uint32_t>(c.m_workers.size());
  }
  return n;
}

void ClusterMgr::initClusters() {
  const std::vector<Cluster>& source = m_hasOwnTopology ? m_topology : clusterList();
  if (source.empty()) {
    if (!m_reportedNoClusters) {
      std::fprintf(stderr, "ERROR: %s %d\n", "Core/PerfInfrastructure/ClusterMgr/src/Cluster", 345);
      m_reportedNoClusters = true;
    }
    return;
  }
  m_clusters.clear();
  size_t cores = 0;
  for (const Cluster& c : source) {
    m_clusters.push_back(c.copyTopology());
    cores += c.m_cores.size();
  }
  // Every placement gives a cluster at most one worker per CPU.
  m_taskList = std::make_unique<TaskList>(static_cast<uint32_t>(cores), &m_completion);
  m_started = true;
  try {
    applyPlacement();
  } catch (const std::system_error& e) {
    // Go on with the workers that did start.
    reportSystemError(e);
  }
  setFallbackCpuSets();
}

void ClusterMgr::applyPlacement() {
  for (Cluster& c : m_clusters) {
    if (m_mode == kModeAllCpus) {
      c.createWorkersOnAllCpus();
    } else if (m_mode == kModePerCore) {
      c.createWorkersPerCore();
    }
  }
  if (m_mode == kModePerCoreType) createWorkersPerCoreType();
}

void ClusterMgr::createWorkersPerCoreType() {
  const CpuSet fast = unionOfTypes(m_clusters, {kCoreTypeFastest, kCoreTypeFast});
  for (Cluster& c : m_clusters) {
    if (c.m_coreType == kCoreTypeFastest || c.m_coreType == kCoreTypeFast) {
      c.createWorkersOnCpuSet(fast);
    } else if (c.m_coreType == kCoreTypeSlow || c.m_coreType == kCoreTypeAll) {
      CpuSet own;
      for (int32_t cpu : c.m_cores) own.add(cpu);
      c.createWorkersOnCpuSet(own);
    }
  }
}

void ClusterMgr::setFallbackCpuSets() {
  for (auto types : {std::initializer_list<int32_t>{kCoreTypeFastest, kCoreTypeFast},
                     std::initializer_list<int32_t>{kCoreTypeSlow},
                     std::initializer_list<int32_t>{kCoreTypeAll}}) {
    const CpuSet set = unionOfTypes(m_clusters, types);
    forEachOfType(m_clusters, types, [&set](Cluster& c) {
      for (auto& w : c.m_workers) w->setFallbackCpuSet(set);
    });
  }
}

void ClusterMgr::setMode(int32_t mode) {
  if (mode == m_mode) return;
  m_mode = mode;
  if (!m_started) return;
  try {
    applyPlacement();
  } catch (const std::system_error& e) {
    reportSystemError(e);
  }
  setFallbackCpuSets();
}

void ClusterMgr::setActiveCoreTypes(uint8_t mask) {
  for (Cluster& c : m_clusters) c.setActive(mask);
}

template <typename MakeTask, typename RunInline>
void ClusterMgr::runLoop(int32_t begin, uint32_t count, const MakeTask& makeTask,
                         const RunInline& runInline) {
  if (!m_started) initClusters();
  if (count == 0) return;
  const int64_t first = begin;
  const int64_t end = first + count;
  if (end - 1 > std::numeric_limits<int32_t>::max()) {
    throw std::out_of_range("parallel loop range leaves the 32-bit index range");
  }

  const uint32_t workers = activeWorkerCount();
  if (workers == 0) {
    runInline(first, end);
    return;
  }

  const LoopSplit split = splitLoop(count, m_clusters.size(), workers);
  struct ClearTasks {
    TaskVector& tasks;
    ~ClearTasks() { tasks.clear(); }
  } clear{m_tasks};
  m_tasks.reserve(split.chunks);
  for (uint32_t i = 0; i < split.chunks; ++i) {
    const int64_t lo = first + static_cast<int64_t>(i) * split.chunkSize;
    if (lo >= end) break;
    const int64_t hi = std::min<int64_t>(end, lo + split.chunkSize);
    m_tasks.push_back(makeTask(lo, hi));
  }
  dispatch(m_tasks);
}

void ClusterMgr::parallelFor(int32_t begin, uint32_t count,
                             const std::function<void(int32_t)>& job) {
  runLoop(
      begin, count,
      [&job](int64_t lo, int64_t hi) -> std::unique_ptr<Task> {
        return std::make_unique<TaskVoidInt>(lo, hi, job);
      },
      [&job](int64_t lo, int64_t hi) {
        for (int64_t i = lo; i < hi; ++i) job(static_cast<int32_t>(i));
      });
}

void ClusterMgr::parallelForRanges(int32_t begin, uint32_t count,
                                   const std::function<void(int32_t, uint32_t)>& job) {
  runLoop(
      begin, count,
      [&job](int64_t lo, int64_t hi) -> std::unique_ptr<Task> {
        return std::make_unique<TaskVoidRange>(lo, hi, job);
      },
      [&job](int64_t lo, int64_t hi) { TaskVoidRange(lo, hi, job).run(); });
}

void ClusterMgr::dispatch(const TaskVector& tasks) {
  const int callerCpu = sched_getcpu();
  const uint32_t k = std::min<uint32_t>(activeWorkerCount(), static_cast<uint32_t>(tasks.size()));
  if (k == 0 || !m_taskList) return;
  m_completion.start(static_cast<uint32_t>(tasks.size()));
  const uint32_t generation = m_taskList->start(&tasks, k);

  std::exception_ptr first;
  WorkerThread* callerCpuWorker = nullptr;
  try {
    // The worker on the caller's own CPU is posted last.
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t i = 0;
      for (Cluster& c : m_clusters) {
        if (!c.m_active) continue;
        for (auto& w : c.m_workers) {
          if (i >= k) break;
          const bool onCallerCpu = w->cpuId() == callerCpu;
          if (onCallerCpu == (pass == 1)) {
            if (onCallerCpu && !callerCpuWorker) callerCpuWorker = w.get();
            w->setSharesPosterCpu(onCallerCpu);
            w->postTaskList(m_taskList.get(), i);
          }
          ++i;
        }
      }
    }
  } catch (...) {
    // A worker left without its post: drop every task not started yet, so that the loop ends
    // with the ones that did start.
    first = std::current_exception();
    m_completion.fail(first);
    Task* task = nullptr;
    while (m_taskList->next(generation, task) || m_taskList->claimAnyFirst(generation, task)) {
      m_completion.finishTask();
    }
  }

  // The tasks live in the caller's frame: every claimed one is waited for before anything is
  // thrown. A worker on the caller's CPU runs only while the caller gives the CPU up, so such a
  // caller yields at every look (a yield hands the CPU over faster than a sleep and a wake-up).
  // Once another process competes for that CPU, a yield would hand that process a time slice:
  // the caller then polls while workers elsewhere can take the tasks, and sleeps at once when
  // the worker on its CPU is the only one posted.
  try {
    const bool contended = callerCpuWorker && callerCpuWorker->cpuContended();
    const int64_t spinNs = contended && k == 1 ? 0 : kCallerSpinNs;
    const std::atomic<bool>* yieldTo =
        callerCpuWorker && !contended ? &callerCpuWorker->workPending() : nullptr;
    if (m_completion.wait(spinNs, yieldTo)) callerCpuWorker->noteCpuContended();
  } catch (const std::system_error& e) {
    reportSystemError(e);
    m_completion.waitWithoutLock();
  }
  std::exception_ptr failure = m_completion.takeFailure();
  if (first) std::rethrow_exception(first);
  if (failure) std::rethrow_exception(failure);
}

void ClusterMgr::runOnTemporaryThread(const std::function<void()>& job, uint8_t coreTypeMask) {
  const CpuSet set = cpuSetForCoreTypes(clusterList(), coreTypeMask);
  std::unique_ptr<WorkerThread> worker;
  try {
    worker = std::make_unique<WorkerThread>(0u, set);
  } catch (const std::system_error& e) {
    reportSystemError(e);
    job();
    return;
  }
  TaskVoidVoid task(job);
  worker->postTask(&task);
  std::exception_ptr failure;
  try {
    failure = worker->waitForDone();
  } catch (const std::system_error& e) {
    reportSystemError(e);
  }
  worker.reset();
  if (failure) std::rethrow_exception(failure);
}

void ClusterMgr::dump() const {
  for (const Cluster& c : m_clusters) {
    std::printf("Cluster %d:\n", static_cast<int>(c.m_cpuMaster));
    std::printf("   m_coreType: %d\n", c.m_coreType);
    std::printf("   m_active: %s\n", c.m_active ? "true" : "false");
    std::printf("   m_cpuMaster: %u\n", c.m_cpuMaster);
    std::printf("   m_maxFreq: %u\n", c.m_maxFreq);
    std::printf("   m_cores:");
    for (int32_t cpu : c.m_cores) std::printf(" %u", static_cast<unsigned>(cpu));
    std::printf("\n");
    for (const auto& w : c.m_workers) {
      std::printf("    Thread %u:\n", w->threadNumber());
      std::printf("         m_cpuId: %d\n", w->cpuId());
      std::printf("         m_cpuSet: %02x\n", w->cpuSet().firstByte());
    }
  }
  std::fflush(stdout);
}

void runParallelFor(int32_t begin, uint32_t count, const std::function<void(int32_t)>& job) {
  ClusterMgr::getInstance()->parallelFor(begin, count, job);
}

void runParallelForRanges(int32_t begin, uint32_t count,
                          const std::function<void(int32_t, uint32_t)>& job) {
  ClusterMgr::getInstance()->parallelForRanges(begin, count, job);
}

}  // namespace core
}  // namespace vyn
