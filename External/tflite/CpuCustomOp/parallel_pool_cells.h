// The pooling cells' operands, shared by the vector levels of parallel_pool.cc and by tests that
// build a level's cells again.
#ifndef VYN_TFLITE_CPU_CUSTOM_OP_PARALLEL_POOL_CELLS_H_
#define VYN_TFLITE_CPU_CUSTOM_OP_PARALLEL_POOL_CELLS_H_

#include <algorithm>
#include <cstdint>

namespace pool_detail {

constexpr float kLowestFloat = -3.4028235e38f;

// The part of a window that lies inside the image.
struct Window {
  int64_t y0, x0;          // unclamped start
  int64_t rowBegin, rowEnd;
  int64_t colBegin, colEnd;
  bool empty() const { return rowBegin >= rowEnd || colBegin >= colEnd; }
};

struct PoolShape {
  int inH, inW, depth, filterW, filterH, strideW, strideH, padW, padH, outH, outW;

  Window window(int64_t item) const {
    Window w;
    // Items are below 2^32: a 32-bit division.
    const uint32_t i = static_cast<uint32_t>(item), width = static_cast<uint32_t>(outW);
    w.y0 = static_cast<int64_t>(strideH) * (i / width) - padH;
    w.x0 = static_cast<int64_t>(strideW) * (i % width) - padW;
    w.rowBegin = std::max<int64_t>(0, w.y0);
    w.rowEnd = std::min<int64_t>(inH, w.y0 + filterH);
    w.colBegin = std::max<int64_t>(0, w.x0);
    w.colEnd = std::min<int64_t>(inW, w.x0 + filterW);
    return w;
  }
  const float* cell(const float* in, int64_t y, int64_t x) const {
    return in + (y * inW + x) * depth;
  }
  bool valid() const { return inH > 0 && inW > 0 && depth > 0 && outH > 0 && outW > 0; }
  uint32_t items() const { return static_cast<uint32_t>(static_cast<int64_t>(outH) * outW); }
};

// The cell routines of one level.
struct CellRoutines {
  void (*max)(const float*, const PoolShape&, const Window&, float*);
  void (*mean)(const float*, const PoolShape&, const Window&, float, float*);
  void (*meanSquares)(const float*, const PoolShape&, const Window&, float, float*);
};

// Routines that stand in for the level's own until reset with null (the default); for tests
// that run a level this CPU does not pick. Not for concurrent use.
void setPoolCellRoutines(const CellRoutines* routines);

}  // namespace pool_detail

#endif  // VYN_TFLITE_CPU_CUSTOM_OP_PARALLEL_POOL_CELLS_H_
