// The depthwise rows' 16-lane body (8 pixels per pass) built again for AVX2, so that a CPU
// without AVX-512 runs the lines of level 4.
#include "DepthwiseRowsWide.hpp"

#if defined(__x86_64__)
#include <cstdint>

#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"

namespace tflite {
namespace depthwise_detail {
namespace {

#define DW_NAMESPACE level4emu
#define VECTOR_LANES 16
#define DW_PIXELS 8
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V3_FEATURES)))
#include "tensorflow/lite/kernels/internal/optimized/depthwise_float_rows.inc"
#undef DW_NAMESPACE
#undef VECTOR_LANES
#undef VECTOR_TARGET
#undef DW_PIXELS

}  // namespace
}  // namespace depthwise_detail
}  // namespace tflite

namespace brel_test {

tflite::depthwise_detail::RowsBody depthwiseRows16LanesUnderAvx2() {
  return tflite::depthwise_detail::level4emu::Rows;
}

}  // namespace brel_test
#endif
