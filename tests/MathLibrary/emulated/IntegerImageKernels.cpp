// The library's 8-bit four-way dot-product body, built for the 256-bit target, run over the
// library's panels as the body list runs it.
#include "Avx512Emulation.hpp"

#include "MathLibrary/kernels/IntegerImageKernels.cpp"

namespace ixo {
namespace kernels {
namespace emulated {

void dotprod_kernel_avx512(uint64_t m, int32_t n, int32_t k, const signed char* a,
                           const signed char* b, int32_t* c, int32_t ldc, int32_t flags) {
  dot_panels({&tile_dot_vnni, 4, &column_sums_vnni}, m, n, k, a, b, c, 1, ldc, flags);
}

}  // namespace emulated
}  // namespace kernels
}  // namespace ixo
