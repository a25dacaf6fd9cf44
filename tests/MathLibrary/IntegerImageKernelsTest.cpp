#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "MathLibrary/kernels/IntegerImageKernels.hpp"
#include "tests/MathLibrary/BodyLevels.hpp"

namespace {

using ixo::kernels::conv_geometry;
using ixo::kernels::image_dotprod_kernel_aarch64_armv8a_A76;
using ixo::kernels::image_kernel_aarch64_armv8a_A57;
using ixo::kernels::image_kernel_object;

// A 6 x 5 image of 16 interleaved 16-bit channels, values distinct and nonzero.
struct Image {
  conv_geometry g{6, 5, 4, 0, 1, 1, 0, 0, 16};
  std::vector<short> px = std::vector<short>(6 * 5 * 16 + 16);
  Image() {
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<short>(i * 37 + 1);
  }
};

// The wide-load packers give what the generic bodies give, for positions inside, past
// position_end and in the padding, over two steps.
template <typename T>
void expect_same_packing(uint32_t nr) {
  Image img;
  const image_kernel_aarch64_armv8a_A57<T, short> a57(16, nr);
  const image_kernel_object<T, short> generic(16, nr);
  const int32_t channels = static_cast<int32_t>(2 * nr);
  for (auto [ox, oy, begin, end] : {std::tuple<int, int, int, int>{0, 0, 0, 16},
                                    {-1, -1, 2, 14},
                                    {2, 1, 5, 30},
                                    {0, 0, 4, 4}}) {
    std::vector<short> want(16 * 16 + 8, -9), got(want);
    generic.pack_interleaved(&img.g, 0, channels, 0, channels, img.px.data(), want.data(), ox, oy,
                             96, begin, end);
    a57.pack_interleaved(&img.g, 0, channels, 0, channels, img.px.data(), got.data(), ox, oy, 96,
                         begin, end);
    EXPECT_EQ(got, want) << "NR " << nr << " offsets " << ox << "," << oy << " end " << end;
    std::vector<short> want3(48 + 8, -9), got3(want3);
    generic.pack_interleaved_3ch(&img.g, img.px.data(), want3.data(), ox, oy, 96, begin, end);
    a57.pack_interleaved_3ch(&img.g, img.px.data(), got3.data(), ox, oy, 96, begin, end);
    EXPECT_EQ(got3, want3) << "three channels, NR " << nr;
  }
  EXPECT_EQ(a57.mr, 16u);
  EXPECT_EQ(a57.nr, nr);
  EXPECT_EQ(a57.mr_nr, 16 * nr);
}

TEST(IntegerImageKernels, WideLoadPackingEqualsGeneric) {
  expect_same_packing<short>(8);
  expect_same_packing<int>(7);
}

TEST(IntegerImageKernels, ZeroOutputWidthWritesZeros) {
  Image img;
  img.g.out_width = 0;
  const image_kernel_aarch64_armv8a_A57<int, short> a57(16, 7);
  const image_kernel_object<int, int> generic(8, 4);
  std::vector<short> packed(112, 5);
  a57.pack_interleaved(&img.g, 0, 7, 0, 7, img.px.data(), packed.data(), 0, 0, 96, 0, 16);
  EXPECT_EQ(packed, std::vector<short>(112, 0));
  std::vector<int> src(6 * 5 * 4, 3), planar(32, 5);
  generic.pack_planar(&img.g, 0, 4, 0, 4, src.data(), planar.data(), 0, 0, 30, 0, 8);
  EXPECT_EQ(planar, std::vector<int>(32, 0));
  const image_kernel_aarch64_armv8a_A57<float, float> f;
  std::vector<float> fsrc(6 * 5 * 16, 1.0f), fpacked(64, 5.0f);
  f.pack_interleaved(&img.g, 0, 8, 0, 8, fsrc.data(), fpacked.data(), 0, 0, 96, 0, 8);
  EXPECT_EQ(fpacked, std::vector<float>(64, 0.0f));
}

// Dot-product panels of column-major A (m x k) and B (k x n), depth padded to a multiple of
// 4; A's padding holds junk, B's zeros.
struct Panels {
  int m, n, k, kp;
  std::vector<signed char> A, B, pa, pb;
  Panels(int m_, int n_, int k_, std::mt19937& rng) : m(m_), n(n_), k(k_), kp((k_ + 3) / 4 * 4) {
    std::uniform_int_distribution<int> d(-128, 127);
    A.resize(static_cast<size_t>(m * k));
    B.resize(static_cast<size_t>(k * n));
    for (auto& v : A) v = static_cast<signed char>(d(rng));
    for (auto& v : B) v = static_cast<signed char>(d(rng));
    const int mb = (m + 15) / 16 * 16;
    pa.assign(static_cast<size_t>(mb * kp + 1), 0);
    for (auto& v : pa) v = static_cast<signed char>(d(rng));
    for (int i = 0; i < m; ++i) {
      for (int p = 0; p < k; ++p)
        pa[(i / 16) * 16 * kp + (p / 4) * 64 + (i % 16) * 4 + p % 4] = A[i + p * m];
    }
    pb.assign(static_cast<size_t>(n * kp + 1), 0);
    int j0 = 0;
    while (j0 < n) {
      const int w = j0 < n / 4 * 4 ? 4 : n - j0 >= 2 ? 2 : 1;
      for (int c = 0; c < w; ++c) {
        for (int p = 0; p < k; ++p)
          pb[j0 * kp + (p / 4) * 4 * w + c * 4 + p % 4] = B[p + (j0 + c) * k];
      }
      j0 += w;
    }
  }
  int32_t product(int i, int j) const {
    int32_t s = 0;
    for (int p = 0; p < k; ++p) s += int32_t{A[i + p * m]} * B[p + j * k];
    return s;
  }
};

TEST(IntegerImageKernels, DotProductKernelsFollowTheModel) {
  const image_dotprod_kernel_aarch64_armv8a_A76<int, signed char> kern;
#if defined(__x86_64__)
  // The library lists portable, AVX2 and AVX-512 bodies, as far as the processor runs them; the
  // 512-bit body is emulated where the processor has only the 256-bit level.
  const int library_bodies = ixo::kernels::detail::dotprod_body_count();
  const brel_test::LevelRun wide = brel_test::avx512_run(library_bodies == 3);
  brel_test::report_level("avx2", brel_test::native_if(library_bodies >= 2));
  brel_test::report_level("avx512", wide);
#endif
  std::mt19937 rng(21);
  for (auto [m, n, k] : {std::tuple<int, int, int>{16, 4, 4},
                         {20, 7, 5},
                         {5, 1, 3},
                         {33, 6, 8},
                         {20, 7, 0},
                         {17, 3, 13},
                         {37, 19, 9},
                         {16, 24, 64}}) {
    Panels pn(m, n, k, rng);
    for (int flags : {1, 0, 3}) {
      std::vector<int32_t> c(static_cast<size_t>((m + 2) * n + 4)),
          ct(static_cast<size_t>(m * (n + 1) + 4));
      for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<int32_t>(i * 7) - 50;
      for (size_t i = 0; i < ct.size(); ++i) ct[i] = static_cast<int32_t>(i * 3) - 20;
      const auto c0 = c, ct0 = ct;
      std::vector<std::vector<int32_t>> by_body;
      for (int body = 0; body < ixo::kernels::detail::dotprod_body_count(); ++body) {
        by_body.push_back(c);
        ixo::kernels::detail::dotprod_kernel_body(body, static_cast<uint64_t>(m), n, k,
                                                  pn.pa.data(), pn.pb.data(),
                                                  by_body.back().data(), m + 2, flags);
      }
#if defined(__x86_64__)
      if (wide == brel_test::LevelRun::emulated) {
        by_body.push_back(c);
        ixo::kernels::emulated::dotprod_kernel_avx512(static_cast<uint64_t>(m), n, k,
                                                      pn.pa.data(), pn.pb.data(),
                                                      by_body.back().data(), m + 2, flags);
      }
#endif
      kern.dotprod_kernel(static_cast<uint64_t>(m) | (uint64_t{1} << 40), n, k, pn.pa.data(),
                          pn.pb.data(), c.data(), m + 2, 0xdeadull, flags);
      kern.dotprod_kernel_t(static_cast<uint64_t>(m), n, k, pn.pa.data(), pn.pb.data(), ct.data(),
                            n + 1, 0, flags);
      const bool overwrite = flags & 1;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i) {
          const int32_t s = pn.product(i, j);
          const size_t at = static_cast<size_t>(i + j * (m + 2)),
                       att = static_cast<size_t>(i * (n + 1) + j);
          ASSERT_EQ(c[at], overwrite ? s : c0[at] + s)
              << m << "x" << n << "x" << k << " " << i << "," << j;
          ASSERT_EQ(ct[att], overwrite ? s : ct0[att] + s) << "transposed " << i << "," << j;
        }
      }
      for (size_t body = 0; body < by_body.size(); ++body) {
        EXPECT_EQ(by_body[body], c) << "body " << body << ", " << m << "x" << n << "x" << k;
      }
      for (int j = 0; j < n; ++j) {
        for (int i = m; i < m + 2; ++i) ASSERT_EQ(c[i + j * (m + 2)], c0[i + j * (m + 2)]);
      }
      for (int i = 0; i < m; ++i) ASSERT_EQ(ct[i * (n + 1) + n], ct0[i * (n + 1) + n]);
      EXPECT_EQ(c[c.size() - 1], c0[c0.size() - 1]);
    }
  }
}

TEST(IntegerImageKernels, DotProductWrapsAndTransposes) {
  const image_dotprod_kernel_aarch64_armv8a_A76<int, signed char> kern;
  std::vector<signed char> a(64, -128), b(16, -128);
  std::vector<int32_t> c(64, INT32_MAX);
  kern.dotprod_kernel(16, 4, 4, a.data(), b.data(), c.data(), 16, 0, 0);
  EXPECT_EQ(c[0], static_cast<int32_t>(uint32_t{INT32_MAX} + 65536u));
  kern.dotprod_kernel(16, 4, 4, a.data(), b.data(), c.data(), 16, 0, 1);
  EXPECT_EQ(c[63], 65536);
  // The row-major form with ldc = n is the transpose of the column-major form with ldc = m.
  std::mt19937 rng(4);
  Panels pn(20, 7, 5, rng);
  std::vector<int32_t> col(140), row(140);
  kern.dotprod_kernel(20, 7, 5, pn.pa.data(), pn.pb.data(), col.data(), 20, 0, 1);
  kern.dotprod_kernel_t(20, 7, 5, pn.pa.data(), pn.pb.data(), row.data(), 7, 0, 1);
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 7; ++j) ASSERT_EQ(row[i * 7 + j], col[i + j * 20]);
  }
}

TEST(IntegerImageKernels, OnlyTheDotProductClassReportsIt) {
  const image_dotprod_kernel_aarch64_armv8a_A76<int, signed char> a76;
  const image_kernel_object<int, signed char>& base = a76;
  EXPECT_EQ(base.is_dotprod(), 1);
  EXPECT_EQ(a76.k_group, 4u);
  EXPECT_EQ(a76.mr, 16u);
  EXPECT_EQ(a76.nr, 4u);
  EXPECT_EQ(a76.mr_nr, 64u);
  EXPECT_EQ((image_kernel_aarch64_armv8a_A57<short, short>(16, 8).is_dotprod()), 0);
  EXPECT_EQ((image_kernel_aarch64_armv8a_A57<int, short>(16, 7).is_dotprod()), 0);
  EXPECT_EQ((image_kernel_object<int, short>(16, 7).is_dotprod()), 0);
  EXPECT_EQ((image_kernel_object<int, int>(8, 4).is_dotprod()), 0);
#if defined(__aarch64__)
  // The emulator of the test lane offers the instruction, so the dot-product body runs there.
  const char* cpu = std::getenv("QEMU_CPU");
  if (cpu != nullptr && std::string(cpu) == "max") {
    EXPECT_TRUE(ixo::kernels::detail::dotprod_instruction_available());
  }
#endif
}

}  // namespace
