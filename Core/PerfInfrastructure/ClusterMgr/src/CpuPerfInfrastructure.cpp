#include "CpuPerfInfrastructure.hpp"

#include <algorithm>

#include "Cluster.hpp"
#include "ClusterMgr.hpp"

namespace vyn {
namespace core {

namespace {
constexpr uint64_t kClusterMgrUnavailable = 1999;
constexpr uint64_t kNullArgument = 1004;
constexpr uint8_t kAllCoreTypes = 7;
}  // namespace

uint64_t CpuPerfInfrastructure::vote(int32_t flag, const void* config) {
  try {
    std::shared_ptr<ClusterMgr> mgr = ClusterMgr::getInstance();
    if (!mgr) return kClusterMgrUnavailable;
    mgr->init((flag & 1) != 0, config);
  } catch (...) {
    return kClusterMgrUnavailable;
  }
  return 0;
}

uint64_t CpuPerfInfrastructure::pinThreadToCoreType(int32_t coreTypeMask) {
  pinCurrentThreadToCoreTypes(static_cast<uint8_t>(coreTypeMask & 0xff));
  return 0;
}

uint64_t CpuPerfInfrastructure::runOnTemporaryThread(const std::function<void()>& job) {
  ClusterMgr::runOnTemporaryThread(job, kAllCoreTypes);
  return 0;
}

uint64_t CpuPerfInfrastructure::parallelFor(int32_t begin, uint32_t count,
                                            const std::function<void(int32_t)>& job) {
  runParallelFor(begin, count, job);
  return 0;
}

uint64_t CpuPerfInfrastructure::parallelForRanges(
    int32_t begin, uint32_t count, const std::function<void(int32_t, uint32_t)>& job) {
  runParallelForRanges(begin, count, job);
  return 0;
}

uint64_t CpuPerfInfrastructure::getNumCores(int32_t* numCores) {
  if (!numCores) return kNullArgument;
  // Never 0: callers divide by it.
  *numCores = static_cast<int32_t>(std::clamp<uint32_t>(getNumCpus(), 1u, 0x7fffffffu));
  return 0;
}

}  // namespace core
}  // namespace vyn
