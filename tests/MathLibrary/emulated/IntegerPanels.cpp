// The library's 16-bit pairwise dot-product body, built for the 256-bit target.
#include "Avx512Emulation.hpp"

#include "MathLibrary/kernels/IntegerPanels.cpp"

namespace ixo {
namespace kernels {
namespace detail {
namespace emulated {

template <typename U, int NR>
tile_sums_fn<U, NR> tile_sums_16_avx512() {
  return &tile_sums_16_vnni<U, NR>;
}

template tile_sums_fn<short, 8> tile_sums_16_avx512<short, 8>();
template tile_sums_fn<short, 7> tile_sums_16_avx512<short, 7>();
template tile_sums_fn<signed char, 4> tile_sums_16_avx512<signed char, 4>();

}  // namespace emulated
}  // namespace detail
}  // namespace kernels
}  // namespace ixo
