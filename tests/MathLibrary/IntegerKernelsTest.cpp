#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "MathLibrary/kernels/IntegerKernels.hpp"
#include "MathLibrary/kernels/IntegerPanels.hpp"
#include "tests/MathLibrary/BodyLevels.hpp"

namespace {

using ixo::kernels::kernel_aarch64_armv8a_A57;
using ixo::kernels::kernel_object;

template <typename U>
std::vector<U> random_values(size_t n, std::mt19937& rng) {
  std::uniform_int_distribution<int64_t> d(std::numeric_limits<U>::min(),
                                           std::numeric_limits<U>::max());
  std::vector<U> v(n);
  for (auto& e : v) e = static_cast<U>(d(rng));
  return v;
}

template <typename T>
T wrap(int64_t v) {
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint64_t>(v)));
}

// Tile sums modulo 2^32 of packed panels: s[r + j mr].
template <typename U>
std::vector<uint32_t> model_sums(int mr, int nr, int k, const U* a, const U* b) {
  std::vector<uint32_t> s(static_cast<size_t>(mr * nr), 0);
  for (int p = 0; p < k; ++p) {
    for (int j = 0; j < nr; ++j) {
      for (int r = 0; r < mr; ++r) {
        s[r + j * mr] += static_cast<uint32_t>(int64_t{a[p * mr + r]} * b[p * nr + j]);
      }
    }
  }
  return s;
}

// The classes' rules for one tile element: overwrite stores v, accumulate combines.
enum class Rule { wrap, saturate };

template <typename T>
T combine(Rule rule, T c, T v, bool overwrite) {
  if (overwrite) return v;
  if (rule == Rule::saturate) {
    const int64_t s = int64_t{c} + v;
    return static_cast<T>(std::min<int64_t>(std::max<int64_t>(s, INT32_MIN), INT32_MAX));
  }
  return wrap<T>(int64_t{c} + v);
}

struct ClassCase {
  Rule rule;
  bool alpha_applied;
};

template <typename T, typename U>
void check_micro_kernels(const kernel_object<T, U>& kern, ClassCase cc, T alpha) {
  std::mt19937 rng(7);
  const int mr = kern.mr, nr = kern.nr;
  for (int k : {0, 1, 3, 4, 9, 40}) {
    for (bool overwrite : {true, false}) {
      const auto a = random_values<U>(static_cast<size_t>(mr * k + 1), rng);
      const auto b = random_values<U>(static_cast<size_t>(nr * k + 1), rng);
      const auto s = model_sums(mr, nr, k, a.data(), b.data());
      const int64_t ldc = mr + 3, ldt = nr + 2;
      auto c = random_values<T>(static_cast<size_t>(ldc * nr), rng);
      auto ct = random_values<T>(static_cast<size_t>(ldt * mr), rng);
      const auto c0 = c, ct0 = ct;
      kern.micro_kernel(&alpha, k, a.data(), b.data(), c.data(), ldc, overwrite);
      kern.micro_kernel_t(k, a.data(), b.data(), ct.data(), ldt, overwrite);
      for (int j = 0; j < nr; ++j) {
        for (int r = 0; r < mr; ++r) {
          const T sum = wrap<T>(s[r + j * mr]);
          const T scaled = cc.alpha_applied ? wrap<T>(int64_t{alpha} * sum) : sum;
          ASSERT_EQ(c[r + j * ldc], combine(cc.rule, c0[r + j * ldc], scaled, overwrite))
              << "k " << k << " r " << r << " j " << j << " overwrite " << overwrite;
          ASSERT_EQ(ct[r * ldt + j], combine(cc.rule, ct0[r * ldt + j], sum, overwrite))
              << "transposed k " << k << " r " << r << " j " << j;
        }
        for (int r = mr; r < ldc; ++r) ASSERT_EQ(c[r + j * ldc], c0[r + j * ldc]);
      }
    }
  }
}

TEST(IntegerKernels, MicroKernelsFollowTheWrappingModel) {
  check_micro_kernels<short, short>(kernel_aarch64_armv8a_A57<short, short>(1024, 128, 128),
                                    {Rule::wrap, true}, short{-3});
  check_micro_kernels<int, short>(kernel_aarch64_armv8a_A57<int, short>(1024, 126, 128),
                                  {Rule::saturate, false}, 3);
  check_micro_kernels<int, signed char>(kernel_aarch64_armv8a_A57<int, signed char>(256, 64, 128),
                                        {Rule::wrap, false}, 3);
  check_micro_kernels<int, int>(kernel_aarch64_armv8a_A57<int, int>(1024, 126, 128, 8, 4, 32, 32),
                                {Rule::wrap, true}, 7);
}

TEST(IntegerKernels, ShapesAndTuningWords) {
  const kernel_aarch64_armv8a_A57<short, short> ss(1, 2, 3);
  const kernel_aarch64_armv8a_A57<int, short> is(1, 2, 3);
  const kernel_aarch64_armv8a_A57<int, signed char> ib(1, 2, 3);
  const kernel_aarch64_armv8a_A57<int, int> ii(1, 2, 3, 8, 4, 32, 32);
  struct Shape {
    int32_t mc, nc, kc, mr, nr, mr_nr, tuning;
  };
  const Shape got[] = {{ss.mc, ss.nc, ss.kc, ss.mr, ss.nr, ss.mr_nr, ss.tuning_word},
                       {is.mc, is.nc, is.kc, is.mr, is.nr, is.mr_nr, is.tuning_word},
                       {ib.mc, ib.nc, ib.kc, ib.mr, ib.nr, ib.mr_nr, ib.tuning_word},
                       {ii.mc, ii.nc, ii.kc, ii.mr, ii.nr, ii.mr_nr, ii.tuning_word}};
  const Shape want[] = {{1, 2, 3, 16, 8, 128, 128},
                        {1, 2, 3, 16, 7, 112, 128},
                        {1, 2, 3, 16, 4, 64, 128},
                        {1, 2, 3, 8, 4, 32, 32}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].mc, want[i].mc);
    EXPECT_EQ(got[i].mr, want[i].mr) << i;
    EXPECT_EQ(got[i].nr, want[i].nr) << i;
    EXPECT_EQ(got[i].mr_nr, want[i].mr_nr) << i;
    EXPECT_EQ(got[i].tuning, want[i].tuning) << i;
  }
  EXPECT_EQ(ss.is_available(), 1);
}

TEST(IntegerKernels, ArithmeticEdges) {
  // 300 x 300 = 90000 wraps to 24464 in 16 bits; alpha 2 gives -16608.
  {
    const kernel_aarch64_armv8a_A57<short, short> kern(1024, 128, 128);
    std::vector<short> a(16, 300), b(8, 300), c(128, 5);
    for (short alpha : {short{1}, short{2}}) {
      kern.micro_kernel(&alpha, 1, a.data(), b.data(), c.data(), 16, true);
      EXPECT_EQ(c[17], alpha == 1 ? 24464 : -16608);
    }
  }
  // int/short: accumulate saturates, overwrite wraps, alpha has no effect.
  {
    const kernel_aarch64_armv8a_A57<int, short> kern(1024, 126, 128);
    std::vector<short> a(16 * 3, 0), b(7 * 3, 0);
    a[0] = 10;
    b[0] = 10;  // S(0, 0) = 100
    a[1] = -10;
    b[1] = 10;  // S(1, 1) = -100
    std::vector<int> c(112, 0);
    c[0] = INT32_MAX - 10;
    c[1 + 16] = INT32_MIN + 5;
    const int alpha = 3;
    kern.micro_kernel(&alpha, 3, a.data(), b.data(), c.data(), 16, false);
    EXPECT_EQ(c[0], INT32_MAX);
    EXPECT_EQ(c[1 + 16], INT32_MIN);
    for (int p = 0; p < 3; ++p) {
      a[16 * p + 2] = 32767;
      b[7 * p + 2] = 32767;  // S(2, 2) = 3 x 1073676289, past 2^31
    }
    kern.micro_kernel(&alpha, 3, a.data(), b.data(), c.data(), 16, true);
    EXPECT_EQ(c[2 + 2 * 16], wrap<int>(int64_t{3} * 1073676289));
    EXPECT_EQ(c[0], 100);
  }
  // int/signed char: -128 x -128 over 4 steps stays exact.
  {
    const kernel_aarch64_armv8a_A57<int, signed char> kern(256, 64, 128);
    std::vector<signed char> a(64, -128), b(16, -128);
    std::vector<int> c(64, 1);
    const int alpha = 3;
    kern.micro_kernel(&alpha, 4, a.data(), b.data(), c.data(), 16, true);
    EXPECT_EQ(c[63], 65536);
    kern.micro_kernel(&alpha, 4, a.data(), b.data(), c.data(), 16, false);
    EXPECT_EQ(c[0], 131072);
  }
}

// Runs one pack slot of kern and of the generic object of the same shape on one chunk.
template <typename T, typename U>
void expect_same_chunk(const kernel_object<T, U>& kern,
                       typename kernel_object<T, U>::pack_slot slot, const char* name) {
  const kernel_object<T, U> generic(kern.mc, kern.nc, kern.kc, kern.mr, kern.nr, kern.mr_nr, 0);
  std::mt19937 rng(3);
  const int64_t ld = 21;
  const auto src = random_values<U>(static_cast<size_t>(ld * 16 + 16), rng);
  std::vector<U> got(static_cast<size_t>(kern.mr_nr + 16), U(99));
  std::vector<U> want(got);
  (kern.*slot)(src.data(), ld, got.data());
  (generic.*slot)(src.data(), ld, want.data());
  EXPECT_EQ(got, want) << name << " of a " << kern.mr << " x " << kern.nr << " kernel";
}

template <typename T, typename U>
void expect_pack_slots_generic(const kernel_object<T, U>& kern) {
  using K = kernel_object<T, U>;
  expect_same_chunk(kern, &K::pack_a, "pack_a");
  expect_same_chunk(kern, &K::pack_a_trans, "pack_a_trans");
  expect_same_chunk(kern, &K::pack_a_conj_trans, "pack_a_conj_trans");
  expect_same_chunk(kern, &K::pack_b_trans, "pack_b_trans");
  expect_same_chunk(kern, &K::pack_b_conj_trans, "pack_b_conj_trans");
  expect_same_chunk(kern, &K::pack_b, "pack_b");
}

TEST(IntegerKernels, PackSlotsEqualTheGenericPacking) {
  expect_pack_slots_generic(kernel_aarch64_armv8a_A57<short, short>(1024, 128, 128));
  expect_pack_slots_generic(kernel_aarch64_armv8a_A57<int, short>(1024, 126, 128));
  expect_pack_slots_generic(kernel_aarch64_armv8a_A57<int, signed char>(256, 64, 128));
}

TEST(IntegerKernels, VectorSlots) {
  const kernel_aarch64_armv8a_A57<int, short> is(1024, 126, 128);
  const short alpha = 2, beta = 1, zero = 0;
  const short x[3] = {30000, -5, 7};
  // axpy widens into 32-bit y; axpby stays in 16 bits and wraps.
  int y32[3] = {1, 1, 1};
  short y16[3] = {1, 1, 1};
  is.axpy(3, &alpha, x, y32);
  is.axpby(3, &alpha, x, &beta, y16);
  EXPECT_EQ(y32[0], 60001);
  EXPECT_EQ(y16[0], wrap<short>(60001));
  EXPECT_EQ(y32[1], -9);
  EXPECT_EQ(y16[2], 15);
  EXPECT_EQ(is.dot(0, x, x), 0);
  EXPECT_EQ(is.dot(2, x, x), wrap<short>(int64_t{30000} * 30000 + 25));
  short z[3] = {4, 5, 6};
  is.scal(3, &zero, z);
  EXPECT_EQ(z[0] | z[1] | z[2], 0);
  const kernel_aarch64_armv8a_A57<int, int> ii(1024, 126, 128, 8, 4, 32, 32);
  int big[2] = {INT32_MAX, 3};
  const int three = 3;
  ii.scal(2, &three, big);
  EXPECT_EQ(big[0], wrap<int>(int64_t{INT32_MAX} * 3));
  EXPECT_EQ(big[1], 9);
}

// C (m x n) through the block packers and macro_kernel: full tiles take the class's rule,
// edge tiles the overwrite result copied or added with wrap-around.
template <typename T, typename U>
void check_block_product(const kernel_object<T, U>& kern, ClassCase cc, T alpha, T c_start) {
  std::mt19937 rng(11);
  const int mr = kern.mr, nr = kern.nr;
  const int m = 2 * mr + 5, n = 2 * nr + 3, k = 19;
  const int64_t lda = m + 1, ldb = k + 2, ldc = m + 4;
  const auto A = random_values<U>(static_cast<size_t>(lda * k), rng);
  const auto B = random_values<U>(static_cast<size_t>(ldb * n), rng);
  std::vector<U> pa(static_cast<size_t>((m + mr) * k)), pb(static_cast<size_t>((n + nr) * k));
  kern.pack_block(&kernel_object<T, U>::pack_a, nullptr, A.data(), lda, 1, lda, pa.data(), m, k,
                  mr, nr, false);
  kern.pack_block(&kernel_object<T, U>::pack_b, nullptr, B.data(), ldb, ldb, 1, pb.data(), n, k,
                  nr, mr, false);
  std::vector<T> scratch(static_cast<size_t>(mr * nr));
  for (bool overwrite : {true, false}) {
    std::vector<T> c(static_cast<size_t>(ldc * n), c_start);
    kern.macro_kernel(&alpha, k, pa.data(), pb.data(), c.data(), ldc, scratch.data(), m, n,
                      overwrite);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i) {
        uint32_t s = 0;
        for (int p = 0; p < k; ++p) {
          s += static_cast<uint32_t>(int64_t{A[i + p * lda]} * B[p + j * ldb]);
        }
        const T sum = wrap<T>(s);
        const T v = cc.alpha_applied ? wrap<T>(int64_t{alpha} * sum) : sum;
        const bool full = i < m / mr * mr && j < n / nr * nr;
        const T want = full ? combine(cc.rule, c_start, v, overwrite)
                            : combine(Rule::wrap, c_start, v, overwrite);
        ASSERT_EQ(c[i + j * ldc], want) << "i " << i << " j " << j << " overwrite " << overwrite;
      }
      for (int i = m; i < ldc; ++i) ASSERT_EQ(c[i + j * ldc], c_start);
    }
  }
}

TEST(IntegerKernels, BlockProductThroughTheMacroKernel) {
  check_block_product<short, short>(kernel_aarch64_armv8a_A57<short, short>(1024, 128, 128),
                                    {Rule::wrap, true}, short{3}, short{-7});
  // Near the top of the range, full tiles saturate and edge tiles wrap.
  check_block_product<int, short>(kernel_aarch64_armv8a_A57<int, short>(1024, 126, 128),
                                  {Rule::saturate, false}, 3, INT32_MAX - 5);
  check_block_product<int, signed char>(kernel_aarch64_armv8a_A57<int, signed char>(256, 64, 128),
                                        {Rule::wrap, false}, 3, INT32_MAX - 5);
  check_block_product<int, int>(kernel_aarch64_armv8a_A57<int, int>(1024, 126, 128, 8, 4, 32, 32),
                                {Rule::wrap, true}, -5, 17);
}

#if defined(__x86_64__)
// Every vector body the processor runs gives the portable body's sums, extremes included; the
// 512-bit body emulated where the processor has only the 256-bit level.
template <typename U, int NR>
void expect_bodies_agree() {
  namespace d = ixo::kernels::detail;
  d::tile_sums_fn<U, NR> bodies[4];
  int count = d::tile_sums_16_bodies<U, NR>(bodies);
  const brel_test::LevelRun wide = brel_test::avx512_run(count == 3);
  if (wide == brel_test::LevelRun::emulated) {
    bodies[count++] = d::emulated::tile_sums_16_avx512<U, NR>();
  }
  brel_test::report_level("avx2", brel_test::native_if(__builtin_cpu_supports("avx2")));
  brel_test::report_level("avx512", wide);
  std::mt19937 rng(17);
  for (int k : {0, 1, 2, 7, 34}) {
    auto a = random_values<U>(static_cast<size_t>(16 * k), rng);
    auto b = random_values<U>(static_cast<size_t>(NR * k), rng);
    for (int p = 0; p < k && p < 4; ++p) {
      a[16 * p] = std::numeric_limits<U>::min();
      b[NR * p] = std::numeric_limits<U>::min();
    }
    uint32_t want[NR][16];
    d::tile_sums_16_portable<U, NR>(k, a.data(), b.data(), want);
    for (int i = 1; i < count; ++i) {
      uint32_t got[NR][16];
      bodies[i](k, a.data(), b.data(), got);
      for (int j = 0; j < NR; ++j) {
        for (int r = 0; r < 16; ++r) ASSERT_EQ(got[j][r], want[j][r]) << "body " << i << " k " << k;
      }
    }
  }
}

TEST(IntegerKernels, VectorBodiesEqualThePortableSums) {
  expect_bodies_agree<short, 8>();
  expect_bodies_agree<short, 7>();
  expect_bodies_agree<signed char, 4>();
}
#endif

}  // namespace
