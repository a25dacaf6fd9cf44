#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <cstring>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include "MathLibrary/kernels/KernelObject.hpp"
#include "MathLibrary/kernels/KernelSets.hpp"
#include "tests/MathLibrary/BodyLevels.hpp"

namespace {

using ixo::kernels::kernel_object;

// The kernel set's bodies for the generic 8 x 4 object, then, where the processor has only the
// 256-bit level, the AVX-512 level's: the same with its slots taken by the emulated bodies.
template <typename T>
std::vector<brel_test::Level<typename kernel_object<T, T>::fast_bodies>> body_levels() {
  using Bodies = typename kernel_object<T, T>::fast_bodies;
  const Bodies chosen = ixo::detail::generic_8x4_bodies<T>();
  std::vector<brel_test::Level<Bodies>> levels = {
      {"kernel set", chosen, brel_test::LevelRun::native}};
#if defined(__x86_64__)
  const brel_test::LevelRun wide = brel_test::avx512_run(__builtin_cpu_supports("avx512f") &&
                                                         __builtin_cpu_supports("avx512vl"));
  brel_test::report_level("avx512", wide);
  if (wide == brel_test::LevelRun::emulated) {
    const auto e = ixo::kernels::emulated::generic_bodies_avx512();
    Bodies b = chosen;
    if constexpr (std::is_same_v<T, float>) {
      b.row_tiles = e.sgemm;
      b.row_tile_pairs = nullptr;
      b.pack_b_panels = e.spack_b_4;
      b.pack_a_trans_panels = e.spack_a_trans_8;
    } else if constexpr (std::is_same_v<T, double>) {
      b.row_tiles = e.dgemm;
    } else if constexpr (std::is_same_v<T, std::complex<float>>) {
      b.row_tiles = e.cgemm;
    } else {
      b.row_tiles = e.zgemm;
    }
    levels.push_back({"avx512", b, wide});
  }
#endif
  return levels;
}

// Same tile shape, but not the generic object itself: packs through the element-wise loops.
struct ElementwiseObject : kernel_object<float, float> {
  using kernel_object<float, float>::kernel_object;
};

using Adapter = void (*)(const kernel_object<float, float>*, const float*, int64_t, float*,
                         int32_t, int32_t);

// The vector packers of the generic 8 x 4 float object give the element-wise packers' bits,
// including the partial panels and chunks at the edges and an odd leading dimension.
TEST(PackPanels, VectorPackersMatchElementwise) {
  for (const auto& level : body_levels<float>()) {
    kernel_object<float, float> fast(64, 64, 64, 8, 4, 32, 0);
    fast.set_fast_bodies(level.bodies);
    ElementwiseObject plain(64, 64, 64, 8, 4, 32, 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    const struct {
      Adapter fn;
      const char* what;
    } adapters[] = {{ixo::kernels::pack_a_notrans<float>, "a notrans"},
                    {ixo::kernels::pack_b_notrans<float>, "b notrans"},
                    {ixo::kernels::pack_a_trans<float>, "a trans"}};
    for (auto [rows, cols, pad] : {std::tuple<int, int, int>{8, 4, 0}, {17, 9, 1}, {64, 3, 5},
                                   {7, 5, 2}, {33, 31, 3}, {1, 1, 0}, {24, 12, 7}}) {
      const int64_t ld = rows + pad;
      std::vector<float> src(static_cast<size_t>(ld * cols));
      for (float& v : src) v = d(rng);
      // Every layout reads rows x cols of src with rows unit-stride; a panel holds up to 8 or 4.
      const size_t size = static_cast<size_t>((rows + 8) * (cols + 8));
      for (const auto& a : adapters) {
        std::vector<float> want(size, -9.0f);
        std::vector<float> got(size, -9.0f);
        a.fn(&plain, src.data(), ld, want.data(), rows, cols);
        a.fn(&fast, src.data(), ld, got.data(), rows, cols);
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), size * sizeof(float)))
            << level.name << " " << a.what << " rows " << rows << " cols " << cols << " ld " << ld;
      }
    }
  }
}

}  // namespace

namespace {

template <typename T>
class FastBodies : public ::testing::Test {};
using BodyTypes = ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(FastBodies, BodyTypes);

template <typename T>
T value_of(double re, double im) {
  if constexpr (std::is_floating_point<T>::value) {
    return static_cast<T>(re + im);
  } else {
    return T(static_cast<typename T::value_type>(re), static_cast<typename T::value_type>(im));
  }
}

// The bodies the kernel set gives the generic 8 x 4 object pack and multiply with the bits of
// the element-wise slots: edge tiles, both overwrite modes, odd leading dimensions, and
// infinite and NaN operands whose complex products the standard rules recover.
TYPED_TEST(FastBodies, MatchElementwiseSlots) {
  using T = TypeParam;
  for (const auto& level : body_levels<T>()) {
    kernel_object<T, T> fast(64, 64, 64, 8, 4, 32, 0);
    fast.set_fast_bodies(level.bodies);
    const kernel_object<T, T> plain(64, 64, 64, 8, 4, 32, 0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(-3.0, 3.0);
    for (auto [m, n, k] :
         {std::tuple<int, int, int>{8, 4, 1}, {17, 23, 9}, {40, 16, 64}, {5, 3, 2}, {33, 47, 31}}) {
      const int64_t lda = m + 3, ldb = k + 1, ldc = m + 5;
      std::vector<T> a(static_cast<size_t>(lda * k)), b(static_cast<size_t>(ldb * n));
      for (T& v : a) v = value_of<T>(d(rng), d(rng));
      for (T& v : b) v = value_of<T>(d(rng), d(rng));
      if (m == 17) {
        const double inf = std::numeric_limits<double>::infinity();
        a[3] = value_of<T>(inf, std::nan(""));
        a[static_cast<size_t>(lda + 9)] = value_of<T>(inf, 0);
        b[2] = value_of<T>(0, inf);
      }
      const size_t ap = static_cast<size_t>((m + 8) * k), bp = static_cast<size_t>((n + 4) * k);
      std::vector<T> pa_want(ap), pa_got(ap), pb_want(bp), pb_got(bp);
      ixo::kernels::pack_a_notrans<T>(&plain, a.data(), lda, pa_want.data(), m, k);
      ixo::kernels::pack_a_notrans<T>(&fast, a.data(), lda, pa_got.data(), m, k);
      ixo::kernels::pack_b_notrans<T>(&plain, b.data(), ldb, pb_want.data(), k, n);
      ixo::kernels::pack_b_notrans<T>(&fast, b.data(), ldb, pb_got.data(), k, n);
      ASSERT_EQ(0, std::memcmp(pa_want.data(), pa_got.data(), ap * sizeof(T))) << level.name;
      ASSERT_EQ(0, std::memcmp(pb_want.data(), pb_got.data(), bp * sizeof(T))) << level.name;
      for (bool overwrite : {false, true}) {
        std::vector<T> c_want(static_cast<size_t>(ldc * n));
        for (T& v : c_want) v = value_of<T>(d(rng), d(rng));
        std::vector<T> c_got = c_want;
        std::vector<T> scratch(32);
        const T alpha = value_of<T>(1.25, -0.5);
        plain.macro_kernel(&alpha, k, pa_want.data(), pb_want.data(), c_want.data(), ldc,
                           scratch.data(), m, n, overwrite);
        fast.macro_kernel(&alpha, k, pa_got.data(), pb_got.data(), c_got.data(), ldc,
                          scratch.data(), m, n, overwrite);
        EXPECT_EQ(0, std::memcmp(c_want.data(), c_got.data(), c_want.size() * sizeof(T)))
            << level.name << " " << m << "x" << n << "x" << k << " overwrite " << overwrite;
        for (size_t q = 0; q < c_want.size(); ++q) {
          if (std::memcmp(&c_want[q], &c_got[q], sizeof(T)) != 0) {
            ADD_FAILURE() << "first difference at " << q << ": " << c_want[q] << " against "
                          << c_got[q];
            break;
          }
        }
      }
    }
  }
}

}  // namespace
