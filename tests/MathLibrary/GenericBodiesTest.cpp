/*
 * Checks optimised matrix-multiply tiles and panel packers byte for byte against a reference over
 * small shapes with random contents. For the multiply bodies the reference is the portable body's
 * result, and for the packers it is computed in the test from the index formula. The levels
 * helpers build the list of variants the processor can run, with the portable one first, and the
 * typed test walks that list for four element types. Each run starts from a fresh copy of the same
 * output buffer, padding included, so a write outside the tile also shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "MathLibrary/kernels/GenericBodies.hpp"
#include "MathLibrary/kernels/x86/GenericBodiesX86.hpp"
#include "tests/MathLibrary/BodyLevels.hpp"

namespace {

namespace k = ixo::kernels;

// Arguments in order, as the tests pass them: pointer to alpha, depth, packed A, packed B, tile
// count, C, the stride between C's columns, and the overwrite flag.
template <typename T>
using Body = void (*)(const T*, int32_t, const T*, const T*, int64_t, T*, int64_t, bool);

// The portable body, then the AVX2 and AVX-512 bodies; those the processor does not run are
// reported and left out, the AVX-512 bodies emulated where it has only the 256-bit level.
template <typename T>
std::vector<brel_test::Level<Body<T>>> levels_of(Body<T> portable, Body<T> avx2, Body<T> avx512,
                                                 Body<T> avx512_emulated) {
#if defined(__x86_64__)
  // The portable entry has to stay first, because the typed test takes element 0 as its reference
  // and compares the later ones against it.
  return brel_test::running_levels<Body<T>>(
      {{"portable", portable, brel_test::LevelRun::native},
       {"avx2", avx2, brel_test::native_if(__builtin_cpu_supports("avx2"))},
       brel_test::avx512_level(avx512, avx512_emulated, __builtin_cpu_supports("avx512f") &&
                                                            __builtin_cpu_supports("avx512vl"))});
#else
  (void)avx2;
  (void)avx512;
  (void)avx512_emulated;
  // The other three pointers are discarded here, which is why the overloads for this branch may
  // pass nullptr.
  return brel_test::running_levels<Body<T>>({{"portable", portable, brel_test::LevelRun::native}});
#endif
}

#if defined(__x86_64__)
// The unnamed parameter only selects the overload by type, so a typed test can write levels(T{})
// and get the bodies for its element type.
std::vector<brel_test::Level<Body<float>>> levels(float) {
  return levels_of<float>(k::sgemm_8x4_generic_portable, k::sgemm_8x4_generic_avx2,
                          k::sgemm_8x4_generic_avx512, k::emulated::generic_bodies_avx512().sgemm);
}
std::vector<brel_test::Level<Body<double>>> levels(double) {
  return levels_of<double>(k::dgemm_8x4_generic_portable, k::dgemm_8x4_generic_avx2,
                           k::dgemm_8x4_generic_avx512, k::emulated::generic_bodies_avx512().dgemm);
}
std::vector<brel_test::Level<Body<std::complex<float>>>> levels(std::complex<float>) {
  return levels_of<std::complex<float>>(k::cgemm_8x4_generic_portable, k::cgemm_8x4_generic_avx2,
                                        k::cgemm_8x4_generic_avx512,
                                        k::emulated::generic_bodies_avx512().cgemm);
}
std::vector<brel_test::Level<Body<std::complex<double>>>> levels(std::complex<double>) {
  return levels_of<std::complex<double>>(k::zgemm_8x4_generic_portable,
                                         k::zgemm_8x4_generic_avx2, k::zgemm_8x4_generic_avx512,
                                         k::emulated::generic_bodies_avx512().zgemm);
}
#else
std::vector<brel_test::Level<Body<float>>> levels(float) {
  return levels_of<float>(k::sgemm_8x4_generic_portable, nullptr, nullptr, nullptr);
}
std::vector<brel_test::Level<Body<double>>> levels(double) {
  return levels_of<double>(k::dgemm_8x4_generic_portable, nullptr, nullptr, nullptr);
}
std::vector<brel_test::Level<Body<std::complex<float>>>> levels(std::complex<float>) {
  return levels_of<std::complex<float>>(k::cgemm_8x4_generic_portable, nullptr, nullptr,
                                        nullptr);
}
std::vector<brel_test::Level<Body<std::complex<double>>>> levels(std::complex<double>) {
  return levels_of<std::complex<double>>(k::zgemm_8x4_generic_portable, nullptr, nullptr,
                                         nullptr);
}
#endif

// A value of [-3, 3), both parts for a complex type; the scale of the product, with an
// imaginary part for a complex type.
template <typename T>
struct Draw {
  T operator()(std::mt19937& rng) { return std::uniform_real_distribution<T>(T(-3), T(3))(rng); }
  static T alpha() { return T(1.25); }
};
template <typename R>
struct Draw<std::complex<R>> {
  std::complex<R> operator()(std::mt19937& rng) {
    std::uniform_real_distribution<R> d(R(-3), R(3));
    // The real part is drawn in its own statement before the imaginary one, which keeps the order
    // of draws explicit and the operands repeatable for a given seed.
    const R re = d(rng);
    return {re, d(rng)};
  }
  static std::complex<R> alpha() { return {R(1.25), R(-0.5)}; }
};

template <typename T>
class GenericRowTiles : public ::testing::Test {};
using BodyTypes = ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(GenericRowTiles, BodyTypes);

// Every body level of the 8 x 4 row-tile slot gives the portable body's bytes, over tile counts
// that use each pass width, both overwrite modes and operands with infinities and NaN.
TYPED_TEST(GenericRowTiles, EveryLevelMatchesPortable) {
  using T = TypeParam;
  const auto bodies = levels(T{});
  // One fixed-seed generator runs through all the shapes, so each shape gets different data while
  // a failure can be repeated.
  std::mt19937 rng(29);
  Draw<T> d;
  for (int64_t tiles : {1, 2, 3, 4, 7, 8, 11, 17}) {
    for (int32_t depth : {1, 6, 33}) {
      // Each column of C has 8 rows in use and 3 elements of padding. With 2 tiles, c0 holds 11 *
      // 8 = 88 elements, of which 64 belong to the tiles and 24 must come back unchanged.
      const int64_t ldc = 8 + 3;
      // A is a single panel of 8 values per depth step, shared by all the tiles; B holds 4 values
      // per step for each tile, one tile after another.
      std::vector<T> a(static_cast<size_t>(8 * depth)), b(static_cast<size_t>(4 * depth * tiles));
      for (T& v : a) v = d(rng);
      for (T& v : b) v = d(rng);
      // Depth 1 keeps purely finite operands. At larger depths the infinity sits in row 5 of A's
      // first step and the NaN in column 1 of the last tile's last step, so the remaining results
      // stay finite and are still compared as ordinary numbers.
      if (depth > 1) {
        // std::real of a T yields the component type, so the same line works for real and complex
        // elements; assigning a real value to a complex element sets its imaginary part to zero.
        a[5] = std::numeric_limits<decltype(std::real(T{}))>::infinity();
        b[b.size() - 3] = std::numeric_limits<decltype(std::real(T{}))>::quiet_NaN();
      }
      std::vector<T> c0(static_cast<size_t>(ldc * 4 * tiles));
      for (T& v : c0) v = d(rng);
      // alpha 1 takes the bodies' unscaled path.
      for (const T alpha : {Draw<T>::alpha(), T(1)}) {
        for (bool overwrite : {false, true}) {
          std::vector<T> want = c0;
          bodies[0].bodies(&alpha, depth, a.data(), b.data(), tiles, want.data(), ldc, overwrite);
          // Where only the portable body is in the list, this loop has no iterations.
          for (size_t level = 1; level < bodies.size(); ++level) {
            std::vector<T> got = c0;
            bodies[level].bodies(&alpha, depth, a.data(), b.data(), tiles, got.data(), ldc,
                                 overwrite);
            // Comparing bytes rather than values lets equal NaNs match and tells -0.0 from 0.0,
            // neither of which == would do. The size covers the padding between columns too.
            EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(T)))
                << bodies[level].name << " tiles " << tiles << " depth " << depth
                << " overwrite " << overwrite << " alpha " << alpha;
          }
        }
      }
    }
  }
}

#if defined(__x86_64__)
// The body of row-tile pairs gives the bytes of the portable body run on each of the two A
// panels (8 depth apart), over tile counts, depths around its four-step turns, both alphas and
// both overwrite modes, with an infinity and a NaN in the operands.
TEST(GenericRowTilePairs, MatchesPortableOnEachRowTile) {
  // The skip returns before the AVX2 body is called, since running it on a processor without AVX2
  // would raise an illegal instruction.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  for (int64_t tiles : {1, 2, 4, 5}) {
    for (int32_t depth : {1, 4, 7, 33}) {
      // Two row tiles stacked make 16 rows in use per column, followed by 5 elements of padding.
      const int64_t ldc = 16 + 5;
      std::vector<float> a(static_cast<size_t>(16 * depth));
      std::vector<float> b(static_cast<size_t>(4 * depth * tiles));
      for (float& v : a) v = d(rng);
      for (float& v : b) v = d(rng);
      // Index 8 * depth + 3 is row 3 of the second A panel's first step, which is row 11 of C, so
      // the infinity enters through the second panel only. It is in range even at depth 1, where
      // it is element 11 of 16.
      a[static_cast<size_t>(8 * depth + 3)] = std::numeric_limits<float>::infinity();
      b[b.size() - 2] = std::numeric_limits<float>::quiet_NaN();
      std::vector<float> c0(static_cast<size_t>(ldc * 4 * tiles));
      for (float& v : c0) v = d(rng);
      for (const float alpha : {1.25f, 1.0f}) {
        for (bool overwrite : {false, true}) {
          std::vector<float> want = c0, got = c0;
          // The reference is built in two calls that share B and ldc. At depth 7 the second call
          // reads A from element 56 and writes C from row 8, leaving the first call's rows alone.
          for (int h = 0; h < 2; ++h) {
            k::sgemm_8x4_generic_portable(&alpha, depth, a.data() + 8 * h * depth, b.data(),
                                          tiles, want.data() + 8 * h, ldc, overwrite);
          }
          k::sgemm_8x4_generic_pairs_avx2(&alpha, depth, a.data(), b.data(), tiles, got.data(),
                                          ldc, overwrite);
          EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(float)))
              << "tiles " << tiles << " depth " << depth << " alpha " << alpha
              << " overwrite " << overwrite;
        }
      }
    }
  }
}
#endif

using PanelBody = void (*)(const float*, int64_t, float*, int64_t, int64_t);

// The strided-operand packers: panels of `width` lines ld apart, each line contiguous along the
// depth; out[width (f depth + t) + e] = src[(width f + e) ld + t]. Every body gives these bytes
// over depths around each pass length, with the tail steps, and leaves the rest alone.
TEST(GenericPackers, EveryLevelGathersTheStridedPanels) {
  using brel_test::LevelRun;
  // A packer's name, its lines per panel and the variants to run. The list need not contain a
  // portable body, as with pack_a_trans, so the expected output comes from the test's own loops.
  struct Packer {
    const char* name;
    int width;
    std::vector<brel_test::Level<PanelBody>> levels;
  };
#if defined(__x86_64__)
  const LevelRun avx2 = brel_test::native_if(__builtin_cpu_supports("avx2"));
  const bool avx512 = __builtin_cpu_supports("avx512f");
  const auto e = ixo::kernels::emulated::generic_bodies_avx512();
#endif
  // The comma before the x86 entries is inside the conditional, so the list is still well formed
  // when the portable body is its only element.
  const std::vector<Packer> packers = {
      {"pack_b 4", 4,
       brel_test::running_levels<PanelBody>({{"portable", k::spack_b_4_generic_portable,
                                              LevelRun::native}
#if defined(__x86_64__)
                                             ,
                                             {"avx2", k::spack_b_4_generic_avx2, avx2},
                                             brel_test::avx512_level<PanelBody>(
                                                 k::spack_b_4_generic_avx512,
                                                 e.spack_b_4, avx512)
#endif
       })},
#if defined(__x86_64__)
      {"pack_a_trans 8", 8,
       brel_test::running_levels<PanelBody>(
           {{"avx2", k::spack_a_trans_8_generic_avx2, avx2},
            brel_test::avx512_level<PanelBody>(k::spack_a_trans_8_generic_avx512,
                                               e.spack_a_trans_8, avx512)})},
#endif
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  for (const Packer& p : packers) {
    for (int64_t panels : {1, 3}) {
      for (int64_t depth : {1, 7, 8, 15, 16, 17, 33, 69}) {
        // The first stride packs lines that touch; the second leaves 5 elements between them that
        // must not reach the output.
        for (int64_t ld : {depth, depth + 5}) {
          std::vector<float> src(static_cast<size_t>(ld * p.width * panels));
          for (float& v : src) v = d(rng);
          // A NaN and a negative zero show whether the values are moved bit for bit.
          src[1] = std::numeric_limits<float>::quiet_NaN();
          src.back() = -0.0f;
          const size_t size = static_cast<size_t>(p.width * panels * depth);
          // Four extra elements after the packed data catch writes past the end. Their value, 7.5,
          // lies outside the range of the drawn source values, so a stray copy of one cannot pass
          // for it.
          std::vector<float> want(size + 4, 7.5f);
          for (int64_t f = 0; f < panels; ++f) {
            for (int64_t t = 0; t < depth; ++t) {
              for (int e = 0; e < p.width; ++e) {
                want[p.width * (f * depth + t) + e] = src[(p.width * f + e) * ld + t];
              }
            }
          }
          for (const brel_test::Level<PanelBody>& level : p.levels) {
            std::vector<float> got(size + 4, 7.5f);
            level.bodies(src.data(), ld, got.data(), depth, panels);
            EXPECT_EQ(0, std::memcmp(want.data(), got.data(), got.size() * sizeof(float)))
                << p.name << " " << level.name << " panels " << panels << " depth " << depth
                << " ld " << ld;
          }
        }
      }
    }
  }
}

}  // namespace
