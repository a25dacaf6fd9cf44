// pool, poolAvg, poolL2: one work item per output pixel, all channels of the pixel, in vector
// blocks at the widest level the CPU runs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"
#include "parallel_pool_cells.h"
#include "parallel_primitives.h"
#include "pool_vector_level.h"
#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"

namespace {

using pool_detail::CellRoutines;
using pool_detail::kLowestFloat;
using pool_detail::PoolShape;
using pool_detail::Window;

constexpr int kBlock = 16;

#if defined(__x86_64__)
// maxps(v, m) is v > m ? v : m, NaN and signed zeros included: the running maximum's m < v ? v : m.
#define POOL_NAMESPACE level4
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V4_FEATURES)))
#include "parallel_pool_wide.inc"
#undef POOL_NAMESPACE
#undef VECTOR_TARGET

#define POOL_NAMESPACE level3
#define VECTOR_LANES 8
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V3_FEATURES)))
#define POOL_SQRT(v) _mm256_sqrt_ps((__m256)(v))
#define POOL_MAX(v, m) _mm256_max_ps((__m256)(v), (__m256)(m))
#include "parallel_pool_body.inc"
#undef POOL_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#undef POOL_SQRT
#undef POOL_MAX
#endif

#if !defined(__x86_64__) && !defined(__aarch64__)
template <typename V>
V SqrtLanes(V v) {
  for (int l = 0; l < 4; ++l) v[l] = std::sqrt(v[l]);
  return v;
}
#endif

#define POOL_NAMESPACE level0
#define VECTOR_LANES 4
#define VECTOR_TARGET
// NEON's maximum treats NaN and signed zeros differently: the other bodies select.
#if defined(__x86_64__)
#define POOL_SQRT(v) _mm_sqrt_ps((__m128)(v))
#define POOL_MAX(v, m) _mm_max_ps((__m128)(v), (__m128)(m))
#elif defined(__aarch64__)
#define POOL_SQRT(v) vsqrtq_f32((float32x4_t)(v))
#define POOL_MAX(v, m) Select((m) < (v), (v), (m))
#else
#define POOL_SQRT(v) SqrtLanes(v)
#define POOL_MAX(v, m) Select((m) < (v), (v), (m))
#endif
#include "parallel_pool_body.inc"
#undef POOL_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#undef POOL_SQRT
#undef POOL_MAX

int WidestLevel() {
#if defined(__x86_64__)
  static const int level = tflite::optimized_ops::VectorLevel();
  return level;
#else
  return 0;
#endif
}

std::atomic<int> g_levelCap{4};

std::atomic<const CellRoutines*> g_routinesOverride{nullptr};

// The cell routines of the level in use.
CellRoutines Routines() {
  if (const CellRoutines* o = g_routinesOverride.load(std::memory_order_relaxed)) return *o;
  const int level = poolVectorLevel();
#if defined(__x86_64__)
  if (level >= 4) return {level4::MaxCells, level4::MeanCells<false>, level4::MeanCells<true>};
  if (level >= 3) return {level3::MaxCells, level3::MeanCells<false>, level3::MeanCells<true>};
#endif
  (void)level;
  return {level0::MaxCells, level0::MeanCells<false>, level0::MeanCells<true>};
}

template <typename Job>
void forEachPixel(const PoolShape& shape, Job job) {
  vyn::core::CpuPerfInfrastructure perf;
  perf.parallelFor(0, shape.items(), [&](int32_t item) { job(static_cast<int64_t>(item)); });
}

// Lanes 16: the block instances, for depths that are multiples of 16; 1: any depth. Both take
// the channels in vector blocks where they can.
template <int Lanes>
void poolMax(const float* in, const PoolShape& shape, float* out) {
  if (Lanes > 1 && shape.depth % kBlock != 0) {
    std::printf("depth (channelStep) must a multiple of numChannelsBase\n");
    return;
  }
  const auto cells = Routines().max;
  forEachPixel(shape, [&](int64_t item) {
    float* dst = out + item * shape.depth;
    const Window w = shape.window(item);
    if (w.empty()) {
      std::fill(dst, dst + shape.depth, 0.0f);
      return;
    }
    cells(in, shape, w, dst);
  });
}

template <bool Squares>
void poolMean(const float* in, const PoolShape& shape, float* out, bool countPadding) {
  const CellRoutines routines = Routines();
  const auto cells = Squares ? routines.meanSquares : routines.mean;
  forEachPixel(shape, [&](int64_t item) {
    float* dst = out + item * shape.depth;
    const Window w = shape.window(item);
    int64_t count;
    if (countPadding) {
      count = (std::min<int64_t>(static_cast<int64_t>(shape.inH) + shape.padH, w.y0 + shape.filterH) -
               w.y0) *
              (std::min<int64_t>(static_cast<int64_t>(shape.inW) + shape.padW, w.x0 + shape.filterW) -
               w.x0);
    } else {
      count = (w.rowEnd - w.rowBegin) * (w.colEnd - w.colBegin);
    }
    if (count <= 0 || w.empty()) {
      std::fill(dst, dst + shape.depth, 0.0f);
      return;
    }
    cells(in, shape, w, static_cast<float>(count), dst);
  });
}

}  // namespace

int poolVectorLevel() {
  return std::min(WidestLevel(), g_levelCap.load(std::memory_order_relaxed));
}

void pool(float const* in, int inH, int inW, int depth, int filterW, int filterH, int strideW,
          int strideH, int padW, int padH, float* out, int outH, int outW) {
  const PoolShape shape{inH, inW, depth, filterW, filterH, strideW, strideH, padW, padH, outH, outW};
  if (!in || !out || !shape.valid()) return;
  if (depth % kBlock == 0) {
    poolMax<kBlock>(in, shape, out);
  } else {
    poolMax<1>(in, shape, out);
  }
}

void poolAvg(float const* in, int inH, int inW, int depth, int filterW, int filterH, int strideW,
             int strideH, int padW, int padH, float* out, int outH, int outW, bool countPadding) {
  const PoolShape shape{inH, inW, depth, filterW, filterH, strideW, strideH, padW, padH, outH, outW};
  if (!in || !out || !shape.valid()) return;
  poolMean<false>(in, shape, out, countPadding);
}

void poolL2(float const* in, int inH, int inW, int depth, int filterW, int filterH, int strideW,
            int strideH, int padW, int padH, float* out, int outH, int outW, bool countPadding) {
  const PoolShape shape{inH, inW, depth, filterW, filterH, strideW, strideH, padW, padH, outH, outW};
  if (!in || !out || !shape.valid()) return;
  poolMean<true>(in, shape, out, countPadding);
}


void setPoolVectorLevel(int level) { g_levelCap.store(level, std::memory_order_relaxed); }

namespace pool_detail {

void setPoolCellRoutines(const CellRoutines* routines) {
  g_routinesOverride.store(routines, std::memory_order_relaxed);
}

}  // namespace pool_detail
