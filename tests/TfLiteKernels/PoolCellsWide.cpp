// The pooling cells' 16-lane body built again for AVX2, so that a CPU without AVX-512 runs the
// lines of level 4; SIMDe stands in for the two AVX-512 intrinsics (maxps and sqrtps lane by
// lane, the masked forms with every lane set).
#include "PoolCellsWide.hpp"

#if defined(__x86_64__)
#include <cmath>
#include <cstdint>

#include <immintrin.h>

// After <immintrin.h>: SIMDe then takes its vector types.
#define SIMDE_X86_AVX512F_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512/max.h>
#include <simde/x86/avx512/sqrt.h>

#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"

namespace pool_detail {
namespace {

#define POOL_NAMESPACE level4emu
#define VECTOR_TARGET __attribute__((target(TFLITE_VECTOR_V3_FEATURES)))
#include "parallel_pool_wide.inc"
#undef POOL_NAMESPACE
#undef VECTOR_TARGET

}  // namespace
}  // namespace pool_detail

namespace brel_test {

const pool_detail::CellRoutines& poolCells16LanesUnderAvx2() {
  using namespace pool_detail::level4emu;
  static const pool_detail::CellRoutines routines{MaxCells, MeanCells<false>, MeanCells<true>};
  return routines;
}

}  // namespace brel_test
#endif
