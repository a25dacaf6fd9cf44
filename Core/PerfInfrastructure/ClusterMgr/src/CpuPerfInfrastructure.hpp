// Stateless implementation over the calling thread's cluster manager.
#pragma once

#include "IPerfInfrastructure.hpp"

namespace vyn {
namespace core {

class CpuPerfInfrastructure : public IPerfInfrastructure {
 public:
  ~CpuPerfInfrastructure() override = default;
  uint64_t vote(int32_t flag, const void* config) override;
  uint64_t pinThreadToCoreType(int32_t coreTypeMask) override;
  uint64_t runOnTemporaryThread(const std::function<void()>& job) override;
  uint64_t parallelFor(int32_t begin, uint32_t count,
                       const std::function<void(int32_t)>& job) override;
  uint64_t getNumCores(int32_t* numCores) override;
  // parallelFor with one call job(first, n) per task of the same split instead of one per index.
  uint64_t parallelForRanges(int32_t begin, uint32_t count,
                             const std::function<void(int32_t, uint32_t)>& job);
};

}  // namespace core
}  // namespace vyn
