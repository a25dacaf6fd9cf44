// The per-thread cluster manager: worker threads pinned to the clusters' CPUs, the parallel loop,
// single jobs on a temporary thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Cluster.hpp"
#include "Task.hpp"

namespace vyn {
namespace core {

// Modes of worker placement.
constexpr int32_t kModeAllCpus = 0;
constexpr int32_t kModePerCore = 1;
constexpr int32_t kModePerCoreType = 2;

// How a loop of count indices is cut for the workers.
struct LoopSplit {
  uint32_t chunks;
  uint32_t chunkSize;
};
LoopSplit splitLoop(uint32_t count, size_t clusterCount, uint32_t workerCount);

class ClusterMgr {
 public:
  // Copies clusterList() on its first parallel loop.
  ClusterMgr();
  // Copies the given topology instead (worker lists of the records are ignored).
  explicit ClusterMgr(std::vector<Cluster> topology);
  ~ClusterMgr();
  ClusterMgr(const ClusterMgr&) = delete;
  ClusterMgr& operator=(const ClusterMgr&) = delete;

  // The calling thread's manager, made on first use; it ends when the thread exits.
  static std::shared_ptr<ClusterMgr> getInstance();
  static void resetInstance();
  // Makes the manager the calling thread's own (a benchmark's fixed topology).
  static void setInstance(std::shared_ptr<ClusterMgr> manager);

  void init(bool flag, const void* config);

  // job(i) for every i in [begin, begin + count), on the workers; the calling thread waits until
  // every call has returned (not for workers that never started one). With no worker to run
  // them the calls run on the calling thread. The first exception a call threw is rethrown once
  // every started call has returned, and calls not started by then are dropped;
  // std::out_of_range when the range leaves int32.
  void parallelFor(int32_t begin, uint32_t count, const std::function<void(int32_t)>& job);
  // As parallelFor, but each task of the same split makes one call job(first, n) for its n
  // consecutive indices from first; without workers, one call for the whole range.
  void parallelForRanges(int32_t begin, uint32_t count,
                         const std::function<void(int32_t, uint32_t)>& job);

  // Runs the job once on a new thread allowed on cpuSetForCoreTypes(clusterList(), mask).
  static void runOnTemporaryThread(const std::function<void()>& job, uint8_t coreTypeMask);

  void setMode(int32_t mode);
  int32_t getMode() const { return m_mode; }
  void setActiveCoreTypes(uint8_t mask);
  void dump() const;

  const std::vector<Cluster>& clusters() const { return m_clusters; }
  // Workers of the active clusters.
  uint32_t activeWorkerCount() const;

 private:
  void initClusters();
  void applyPlacement();
  void createWorkersPerCoreType();
  void setFallbackCpuSets();
  void dispatch(const TaskVector& tasks);
  // The loop of both parallelFor forms: makeTask(lo, hi) per chunk of the split, or
  // runInline(lo, hi) on the caller when no worker can run them.
  template <typename MakeTask, typename RunInline>
  void runLoop(int32_t begin, uint32_t count, const MakeTask& makeTask,
               const RunInline& runInline);

  int32_t m_mode = kModePerCore;
  // Shared by every loop of this manager; declared before the clusters so that it outlives the
  // workers that report to it.
  LoopCompletion m_completion;
  // Likewise: a worker that wakes after its loop has returned may still look at the list.
  std::unique_ptr<TaskList> m_taskList;
  // The tasks of the running loop; kept for their storage.
  TaskVector m_tasks;
  std::vector<Cluster> m_clusters;
  std::vector<Cluster> m_topology;
  bool m_hasOwnTopology = false;
  bool m_started = false;
  bool m_reportedNoClusters = false;
};

// ClusterMgr::parallelFor on the calling thread's manager.
void runParallelFor(int32_t begin, uint32_t count, const std::function<void(int32_t)>& job);
// ClusterMgr::parallelForRanges on the calling thread's manager.
void runParallelForRanges(int32_t begin, uint32_t count,
                          const std::function<void(int32_t, uint32_t)>& job);

}  // namespace core
}  // namespace vyn
