// Element-wise loops as a plain program would write them, compiled for this machine's vector
// units: the speed the library's element-wise path is held against.
#pragma once

#include <cstddef>

namespace brel_bench {

void plainAdd(const float* a, const float* b, float* out, size_t count);
// out[r][c] = x[r][c] * scale[c]
void plainBroadcastMultiply(const float* x, const float* scale, float* out, size_t rows,
                            size_t cols);

}  // namespace brel_bench
