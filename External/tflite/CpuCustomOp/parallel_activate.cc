// activate: element-wise ReLU, clamp and GELU in chunks over the worker threads; and a ReLU
// over whole groups of 8 floats.
#include <cmath>
#include <cstdint>

#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"
#include "parallel_primitives.h"

namespace {

constexpr uint64_t kChunk = 524288;

void activateRange(const float* in, float* out, uint64_t begin, uint64_t end,
                   const ActivationFunction& f) {
  switch (f.kind) {
    case 1:
      // NaN and -0 give +0; plain loop the compiler widens to 8 lanes.
      for (uint64_t i = begin; i < end; ++i) out[i] = in[i] > 0.0f ? in[i] : 0.0f;
      break;
    case 2:
      for (uint64_t i = begin; i < end; ++i) {
        const float t = f.low < in[i] ? in[i] : f.low;
        out[i] = t < f.high ? t : f.high;
      }
      break;
    case 3:
      for (uint64_t i = begin; i < end; ++i) {
        const float x = in[i];
        out[i] = static_cast<float>(static_cast<double>(0.5f * x) *
                                    (std::erf(static_cast<double>(x) / 1.4142135623730951) + 1.0));
      }
      break;
    default:
      break;
  }
}

}  // namespace

void activate(float const* in, float* out, unsigned long n, ActivationFunction const& function) {
  if (function.kind < 1 || function.kind > 3 || n == 0 || !in || !out) return;
  vyn::core::CpuPerfInfrastructure perf;
  int32_t cores = 0;
  perf.getNumCores(&cores);
  const uint64_t workers = cores > 0 ? static_cast<uint64_t>(cores) : 1;
  const uint64_t count = n;
  uint64_t chunks = (count + kChunk - 1) / kChunk;
  uint64_t chunk = kChunk;
  if (chunks >= workers) {
    chunk = (chunks + workers - 1) / workers * kChunk;
    chunks = (count + chunk - 1) / chunk;
  }
  if (chunks == 1) {
    activateRange(in, out, 0, count, function);
    return;
  }
  perf.parallelFor(0, static_cast<uint32_t>(chunks), [&](int32_t item) {
    const uint64_t begin = static_cast<uint64_t>(item) * chunk;
    const uint64_t end = begin + chunk < count ? begin + chunk : count;
    activateRange(in, out, begin, end, function);
  });
}

void reluGroupsOf8(float const* begin, float const* end, float* out) {
  if (!begin || !end || !out || end <= begin) return;
  const uint64_t groups = static_cast<uint64_t>(end - begin) / 8;
  for (uint64_t g = 0; g < groups; ++g) {
    const float* in = begin + g * 8;
    float* o = out + g * 8;
    for (int lane = 0; lane < 8; ++lane) o[lane] = in[lane] > 0.0f ? in[lane] : 0.0f;
  }
}
