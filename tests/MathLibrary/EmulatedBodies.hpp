// The library's 512-bit bodies built again for the 256-bit target over SIMDe's emulation of the
// 512-bit intrinsics (the sources in emulated/).
#pragma once

#include <complex>
#include <cstdint>

#include "MathLibrary/kernels/IntegerPanels.hpp"
#include "MathLibrary/kernels/VectorBodies.hpp"
#include "MathLibrary/kernels/x86/GenericBodiesX86.hpp"

#if defined(__x86_64__)
namespace ixo {
namespace kernels {
namespace emulated {

// The 512-bit generic 8 x 4 bodies and packers, of the library's types.
struct generic_bodies_s {
  decltype(&kernels::sgemm_8x4_generic_avx512) sgemm;
  decltype(&kernels::dgemm_8x4_generic_avx512) dgemm;
  decltype(&kernels::cgemm_8x4_generic_avx512) cgemm;
  decltype(&kernels::zgemm_8x4_generic_avx512) zgemm;
  decltype(&kernels::spack_b_4_generic_avx512) spack_b_4;
  decltype(&kernels::spack_a_trans_8_generic_avx512) spack_a_trans_8;
};
generic_bodies_s generic_bodies_avx512();
vector_bodies_s vector_bodies_avx512();
// The 8-bit dot-product kernel over the 512-bit four-way dot-product body, as
// detail::dotprod_kernel_body runs a body of the processor's list.
void dotprod_kernel_avx512(uint64_t m, int32_t n, int32_t k, const signed char* a,
                           const signed char* b, int32_t* c, int32_t ldc, int32_t flags);

}  // namespace emulated

namespace detail {
namespace emulated {
// The 16-bit pairwise dot-product body of the tile sums.
template <typename U, int NR>
tile_sums_fn<U, NR> tile_sums_16_avx512();
}  // namespace emulated
}  // namespace detail
}  // namespace kernels
}  // namespace ixo
#endif
