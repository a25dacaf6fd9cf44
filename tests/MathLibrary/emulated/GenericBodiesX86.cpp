// The library's 512-bit generic 8 x 4 bodies and packers, built for the 256-bit target.
#include "Avx512Emulation.hpp"

#include "MathLibrary/kernels/x86/GenericBodiesX86.cpp"
#include "tests/MathLibrary/EmulatedBodies.hpp"

namespace ixo {
namespace kernels {
namespace emulated {

generic_bodies_s generic_bodies_avx512() {
  return {sgemm_8x4_generic_avx512, dgemm_8x4_generic_avx512, cgemm_8x4_generic_avx512,
          zgemm_8x4_generic_avx512, spack_b_4_generic_avx512, spack_a_trans_8_generic_avx512};
}

}  // namespace emulated
}  // namespace kernels
}  // namespace ixo
