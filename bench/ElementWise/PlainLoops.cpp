/*
 * Adds two arrays, or scales each row by one value per column; the __restrict pointers promise no
 * overlap, so callers must pass separate buffers.
 */
#include "PlainLoops.hpp"

namespace brel_bench {

void plainAdd(const float* __restrict a, const float* __restrict b, float* __restrict out,
              size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = a[i] + b[i];
}

void plainBroadcastMultiply(const float* __restrict x, const float* __restrict scale,
                            float* __restrict out, size_t rows, size_t cols) {
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) out[r * cols + c] = x[r * cols + c] * scale[c];
  }
}

}  // namespace brel_bench
