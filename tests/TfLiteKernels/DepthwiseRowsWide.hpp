// The depthwise rows of level 4 on a CPU with AVX2 only.
#pragma once

#include "tensorflow/lite/kernels/internal/optimized/depthwise_float.h"

#if defined(__x86_64__)
namespace brel_test {

// Level 4's rows body (16 lanes, 8 pixels per pass) built for AVX2: for FloatRowsWith on a CPU
// with AVX2.
tflite::depthwise_detail::RowsBody depthwiseRows16LanesUnderAvx2();

}  // namespace brel_test
#endif
