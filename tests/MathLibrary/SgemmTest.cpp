#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/blas/GemmObject.hpp"
#include "MathLibrary/blas/RuntimeConfig.hpp"
#include "MathLibrary/blas/GemmDriver.hpp"
#include "MathLibrary/blas/Sgemv.hpp"
#include "MathLibrary/kernels/GenericBodies.hpp"
#include "MathLibrary/kernels/KernelSets.hpp"
#include "MathLibrary/kernels/x86/GenericBodiesX86.hpp"
#include "tests/MathLibrary/BodyLevels.hpp"

namespace {

struct Problem {
  int32_t layout, ta, tb;
  int64_t m, n, k;
  float alpha, beta;
  int64_t pad;  // added to every leading dimension
};

// Element (i, j) of a matrix in the caller's layout.
inline int64_t at(bool row_major, int64_t i, int64_t j, int64_t ld) {
  return row_major ? i * ld + j : i + j * ld;
}

class SgemmCheck {
 public:
  explicit SgemmCheck(const Problem& p, uint32_t seed = 1) : m_p(p) {
    const bool rm = p.layout == CblasRowMajor;
    // Stored shapes of A (rows x cols) and B in the caller's layout.
    m_ar = p.ta == CblasNoTrans ? p.m : p.k;
    m_ac = p.ta == CblasNoTrans ? p.k : p.m;
    m_br = p.tb == CblasNoTrans ? p.k : p.n;
    m_bc = p.tb == CblasNoTrans ? p.n : p.k;
    m_lda = (rm ? m_ac : m_ar) + p.pad;
    m_ldb = (rm ? m_bc : m_br) + p.pad;
    m_ldc = (rm ? p.n : p.m) + p.pad;
    if (m_lda < 1) m_lda = 1;
    if (m_ldb < 1) m_ldb = 1;
    if (m_ldc < 1) m_ldc = 1;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    m_a.resize(static_cast<size_t>(m_lda * (rm ? m_ar : m_ac)) + 1);
    m_b.resize(static_cast<size_t>(m_ldb * (rm ? m_br : m_bc)) + 1);
    m_c.resize(static_cast<size_t>(m_ldc * (rm ? p.m : p.n)) + 1);
    for (float& v : m_a) v = d(rng);
    for (float& v : m_b) v = d(rng);
    for (float& v : m_c) v = d(rng);
  }

  float* c() { return m_c.data(); }

  void run_cblas() {
    cblas_sgemm(m_p.layout, m_p.ta, m_p.tb, m_p.m, m_p.n, m_p.k, m_p.alpha, m_a.data(), m_lda,
                m_b.data(), m_ldb, m_p.beta, m_c.data(), m_ldc);
  }

  // Compares C after the call with a double-precision reference computed from `before`.
  void expect_matches(const std::vector<float>& before, const std::string& what) const {
    const bool rm = m_p.layout == CblasRowMajor;
    int bad = 0;
    for (int64_t i = 0; i < m_p.m && bad < 5; ++i) {
      for (int64_t j = 0; j < m_p.n && bad < 5; ++j) {
        double sum = 0, mag = 0;
        for (int64_t p = 0; p < m_p.k; ++p) {
          double av = m_p.ta == CblasNoTrans ? m_a[at(rm, i, p, m_lda)] : m_a[at(rm, p, i, m_lda)];
          double bv = m_p.tb == CblasNoTrans ? m_b[at(rm, p, j, m_ldb)] : m_b[at(rm, j, p, m_ldb)];
          sum += av * bv;
          mag += std::fabs(av * bv);
        }
        const double old = before[at(rm, i, j, m_ldc)];
        double ref = m_p.alpha == 0.0f ? 0.0 : double(m_p.alpha) * sum;
        if (m_p.beta != 0.0f) ref += double(m_p.beta) * old;
        const double tol =
            4e-7 * (m_p.k + 4) * (std::fabs(m_p.alpha) * mag + std::fabs(m_p.beta * old)) + 1e-30;
        const float got = m_c[at(rm, i, j, m_ldc)];
        if (!(std::fabs(got - ref) <= tol)) {
          ++bad;
          ADD_FAILURE() << what << " C(" << i << "," << j << ") = " << got << ", want " << ref;
        }
      }
    }
    // Nothing outside the m x n result changes.
    for (size_t idx = 0; idx < m_c.size(); ++idx) {
      int64_t i = rm ? static_cast<int64_t>(idx) / m_ldc : static_cast<int64_t>(idx) % m_ldc;
      int64_t j = rm ? static_cast<int64_t>(idx) % m_ldc : static_cast<int64_t>(idx) / m_ldc;
      bool inside = i < m_p.m && j < m_p.n && idx + 1 < m_c.size();
      if (!inside && std::memcmp(&m_c[idx], &before[idx], sizeof(float)) != 0) {
        ADD_FAILURE() << what << " wrote outside the result at " << idx;
        break;
      }
    }
  }

  const std::vector<float>& c_vector() const { return m_c; }
  const Problem& problem() const { return m_p; }
  int64_t lda() const { return m_lda; }
  int64_t ldb() const { return m_ldb; }
  int64_t ldc() const { return m_ldc; }
  const float* a() const { return m_a.data(); }
  const float* b() const { return m_b.data(); }

 private:
  Problem m_p;
  int64_t m_ar, m_ac, m_br, m_bc, m_lda, m_ldb, m_ldc;
  std::vector<float> m_a, m_b, m_c;
};

std::string describe(const Problem& p) {
  return std::string(p.layout == CblasRowMajor ? "row" : "col") + " " + std::to_string(p.ta) +
         "/" + std::to_string(p.tb) + " " + std::to_string(p.m) + "x" + std::to_string(p.n) +
         "x" + std::to_string(p.k) + " alpha " + std::to_string(p.alpha) + " beta " +
         std::to_string(p.beta) + " pad " + std::to_string(p.pad);
}

TEST(CblasSgemm, MatchesReferenceOverShapes) {
  const int64_t shapes[][3] = {{1, 1, 1},    {2, 3, 4},     {1, 40, 9},   {40, 1, 9},
                               {31, 31, 31}, {32, 31, 100}, {32, 31, 200}, {32, 32, 32},
                               {64, 32, 32}, {63, 63, 127}, {65, 7, 129},  {33, 10, 5},
                               {37, 70, 300}, {130, 90, 260}, {5, 3, 0},  {20, 20, 600}};
  const int32_t trans[] = {CblasNoTrans, CblasTrans, CblasConjTrans};
  int index = 0;
  for (const auto& s : shapes) {
    for (int32_t layout : {CblasRowMajor, CblasColMajor}) {
      for (int32_t ta : trans) {
        for (int32_t tb : trans) {
          ++index;
          Problem p{layout, ta, tb, s[0], s[1], s[2], 1.0f, 0.0f, index % 3 == 0 ? 5 : 0};
          if (index % 4 == 1) {
            p.alpha = 0.5f;
            p.beta = 2.0f;
          } else if (index % 4 == 2) {
            p.alpha = -1.0f;
            p.beta = 1.0f;
          }
          SgemmCheck check(p, static_cast<uint32_t>(index));
          std::vector<float> before = check.c_vector();
          check.run_cblas();
          check.expect_matches(before, describe(p));
        }
      }
    }
  }
}

TEST(CblasSgemm, LargeConvolutionLikeShapes) {
  for (const Problem& p : {Problem{CblasRowMajor, CblasNoTrans, CblasNoTrans, 300, 64, 96, 1, 0, 0},
                           Problem{CblasRowMajor, CblasNoTrans, CblasNoTrans, 196, 100, 520, 1, 0, 3},
                           Problem{CblasColMajor, CblasTrans, CblasNoTrans, 257, 129, 300, 1, 1, 0},
                           // Fully connected: one output row, added onto the bias.
                           Problem{CblasRowMajor, CblasNoTrans, CblasNoTrans, 1000, 1, 512, 1, 1, 0},
                           Problem{CblasRowMajor, CblasNoTrans, CblasNoTrans, 300, 16, 27, 1, 0, 5}}) {
    SgemmCheck check(p);
    std::vector<float> before = check.c_vector();
    check.run_cblas();
    check.expect_matches(before, describe(p));
  }
}

TEST(CblasSgemm, ScalarSpecialCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int64_t size : {int64_t{5}, int64_t{40}, int64_t{100}}) {
    // Beta 0 never reads C: NaN there does not survive.
    Problem p{CblasColMajor, CblasNoTrans, CblasNoTrans, size, size, size, 1.0f, 0.0f, 0};
    SgemmCheck check(p);
    std::vector<float> before = check.c_vector();
    for (int64_t j = 0; j < size; ++j) {
      for (int64_t i = 0; i < size; ++i) check.c()[i + j * check.ldc()] = nan;
    }
    check.run_cblas();
    check.expect_matches(before, "NaN in C, size " + std::to_string(size));
    // Alpha 0 and beta 0 writes zeros; alpha 0 and beta 1 touches nothing.
    p.alpha = 0.0f;
    SgemmCheck zero(p);
    for (int64_t j = 0; j < size; ++j) zero.c()[j * zero.ldc()] = nan;
    zero.run_cblas();
    for (int64_t j = 0; j < size; ++j) {
      for (int64_t i = 0; i < size; ++i) ASSERT_EQ(zero.c()[i + j * zero.ldc()], 0.0f);
    }
    p.beta = 1.0f;
    SgemmCheck keep(p);
    std::vector<float> kept = keep.c_vector();
    keep.run_cblas();
    EXPECT_EQ(keep.c_vector(), kept);
  }
  // k = 0 with beta 0.5 halves C, also when a side is 1.
  for (int64_t n : {int64_t{1}, int64_t{50}}) {
    Problem p{CblasColMajor, CblasNoTrans, CblasNoTrans, 70, n, 0, 1.0f, 0.5f, 0};
    SgemmCheck check(p);
    std::vector<float> before = check.c_vector();
    check.run_cblas();
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < 70; ++i) {
        ASSERT_EQ(check.c()[i + j * check.ldc()], before[i + j * check.ldc()] * 0.5f);
      }
    }
  }
}

TEST(CblasSgemm, ZeroSizeTouchesNothing) {
  // Null matrices: a zero-size problem reads and writes no memory.
  testing::internal::CaptureStderr();
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 0, 5, 5, 1.0f, nullptr, 5, nullptr, 5,
              0.0f, nullptr, 5);
  cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 0, 5, 1.0f, nullptr, 5, nullptr, 5,
              0.0f, nullptr, 5);
  cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 5, 0, 1.0f, nullptr, 5, nullptr, 1,
              1.0f, nullptr, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CblasSgemm, ArgumentChecks) {
  const int64_t kBig = int64_t{1} << 32;
  struct Case {
    int32_t layout, ta, tb;
    int64_t m, n, k, lda, ldb, ldc;
    int parameter;
  } cases[] = {
      {100, 114, 114, -1, -1, -1, 0, 0, 0, 1},
      {CblasRowMajor, 114, CblasNoTrans, 2, 2, 2, 2, 2, 2, 2},
      {CblasRowMajor, CblasNoTrans, 114, 2, 2, 2, 2, 2, 2, 3},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, -1, 2, 2, 2, 2, 2, 4},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, -1, 2, 2, 2, 2, 5},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, -1, 2, 2, 2, 6},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 0, 0, 0, 0, 1, 1, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 6, 3, 3, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 7, 3, 3, 0},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 5, 7, 5, 0},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 4, 7, 5, 9},
      {CblasColMajor, CblasTrans, CblasNoTrans, 5, 3, 7, 6, 7, 5, 9},
      {CblasRowMajor, CblasTrans, CblasNoTrans, 5, 3, 7, 5, 3, 3, 0},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 7, 2, 3, 11},
      {CblasRowMajor, CblasNoTrans, CblasTrans, 5, 3, 7, 7, 6, 3, 11},
      {CblasColMajor, CblasNoTrans, CblasTrans, 5, 3, 7, 5, 2, 5, 11},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 7, 3, 2, 14},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 5, 3, 7, 5, 7, 4, 14},
      {CblasColMajor, CblasConjTrans, CblasConjTrans, 5, 3, 7, 7, 3, 5, 0},
      {CblasRowMajor, CblasNoTrans, CblasConjTrans, 5, 3, 7, 7, 6, 3, 11},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 0, 0, 0, 0, 1, 1, 9},
      // Sizes beyond 32 bits are checked as they are, never truncated.
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 1, -kBig, 1, 1, 1, 1, 5},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, kBig, 0, 0, 1, 1, kBig, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 0, 0, kBig, 1, 1, 1, 9},
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 0, kBig, 0, 1, kBig, kBig - 1, 14},
  };
  for (const Case& c : cases) {
    std::vector<float> a(64, 1.0f), b(64, 1.0f), out(64, 3.0f);
    testing::internal::CaptureStderr();
    cblas_sgemm(c.layout, c.ta, c.tb, c.m, c.n, c.k, 1.0f, a.data(), c.lda, b.data(), c.ldb,
                0.0f, out.data(), c.ldc);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.parameter == 0) {
      EXPECT_EQ(err, "") << c.m << " " << c.lda;
      continue;
    }
    EXPECT_EQ(err, "** IXO Error!  On Entry to cblas_gemm  parameter number " +
                       std::to_string(c.parameter) + " had an illegal value!\n");
    EXPECT_EQ(out, std::vector<float>(64, 3.0f)) << "parameter " << c.parameter;
  }
}

TEST(CblasSgemm, RowMajorSwapsOperands) {
  // Row-major 2 x 3 = (2 x 4)^T-stored A times B: checked through the result and through
  // the column-major call the rewrite must equal.
  Problem p{CblasRowMajor, CblasTrans, CblasNoTrans, 2, 3, 4, 1.0f, 0.0f, 0};
  SgemmCheck check(p);
  std::vector<float> before = check.c_vector();
  check.run_cblas();
  std::vector<float> expected = before;
  ixo::sgemm_driver(1, 'N', 'T', 3, 2, 4, 1.0f, check.b(), check.ldb(), check.a(), check.lda(),
                    0.0f, expected.data(), check.ldc());
  EXPECT_EQ(check.c_vector(), expected);
  check.expect_matches(before, "row-major rewrite");
}

TEST(SgemmDriver, RouteOnAChipOutsideTheTable) {
  using ixo::detail::sgemm_route;
  ixo::system_info info{};
  struct Case {
    char ta, tb;
    int64_t m, n, k;
    float alpha, beta;
    sgemm_route route;
  } cases[] = {
      {'N', 'N', 0, 5, 5, 1, 0, sgemm_route::none},
      {'N', 'N', 5, 0, 5, 1, 0, sgemm_route::none},
      {'N', 'N', 5, 5, 0, 1, 1, sgemm_route::none},
      {'N', 'N', 5, 5, 5, 0, 1, sgemm_route::none},
      {'N', 'N', 5, 5, 0, 1, 0.5f, sgemm_route::small},
      {'N', 'N', 40, 1, 0, 1, 0.5f, sgemm_route::small},
      {'C', 'N', 40, 1, 9, 1, 0, sgemm_route::small},
      {'N', 'N', 1, 1, 9, 1, 0, sgemm_route::gemv},
      {'T', 'N', 1, 200, 9, 1, 0, sgemm_route::gemv},
      {'N', 'c', 1, 200, 9, 1, 0, sgemm_route::parallel},
      {'N', 'N', 31, 31, 31, 1, 0, sgemm_route::small},
      {'N', 'N', 32, 31, 200, 1, 0, sgemm_route::parallel},
      {'N', 'N', 32, 31, 100, 1, 0, sgemm_route::small},
      {'N', 'N', 32, 32, 32, 1, 0, sgemm_route::caller},
      {'N', 'N', 63, 63, 127, 1, 0, sgemm_route::caller},
      {'N', 'N', 64, 32, 32, 1, 0, sgemm_route::parallel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ixo::detail::sgemm_route_for(c.ta, c.tb, c.m, c.n, c.k, c.alpha, c.beta, info),
              c.route)
        << c.m << "x" << c.n << "x" << c.k;
  }
  info.chip_index = 4;
  EXPECT_EQ(ixo::detail::sgemm_route_for('N', 'N', 32, 32, 32, 1, 0, info), sgemm_route::parallel);
}

TEST(KernelSets, SelectionRows) {
  using ixo::detail::selection_inputs;
  using ixo::detail::selection_row;
  auto with_group = [](int g) {
    selection_inputs in{};
    in.soc_group[g] = true;
    in.num_clusters = 2;
    return in;
  };
  for (int g = 0; g < 6; ++g) EXPECT_EQ(selection_row(with_group(g)), 0) << g;
  EXPECT_EQ(selection_row(with_group(6)), 1);
  EXPECT_EQ(selection_row(with_group(7)), 2);
  EXPECT_EQ(selection_row(with_group(8)), 3);
  EXPECT_EQ(selection_row(with_group(9)), 4);
  selection_inputs in{};
  in.asimd = true;
  in.num_clusters = 1;
  in.first_cluster_a53 = true;
  EXPECT_EQ(selection_row(in), 5);
  in.first_cluster_a53 = false;
  EXPECT_EQ(selection_row(in), 6);
  in.num_clusters = 2;
  EXPECT_EQ(selection_row(in), 7);
  in.asimd = false;
  EXPECT_EQ(selection_row(in), 8);
  EXPECT_STREQ(ixo::detail::family_name_of_row(0), "AARCH64 A57");
  EXPECT_STREQ(ixo::detail::family_name_of_row(3), "Vatra");
  EXPECT_STREQ(ixo::detail::family_name_of_row(7), "AARCH64 GENERIC");
  EXPECT_STREQ(ixo::detail::family_name_of_row(8), "none");
}

TEST(KernelSets, ThisMachineGetsTheGenericSet) {
  const ixo::kernel_set_s* ks = ixo::select_kernel_set_s();
  ASSERT_EQ(ks, ixo::select_kernel_set_s());
  if (ixo::detail::selection_row(ixo::detail::current_selection_inputs()) != 8) {
    GTEST_SKIP() << "not a generic machine";
  }
  EXPECT_EQ(ks->cluster[0], ks->cluster[2]);
  EXPECT_EQ(ks->cluster[2]->mc, 512);
  EXPECT_EQ(ks->cluster[2]->nc, 16);
  EXPECT_EQ(ks->cluster[2]->kc, 256);
  EXPECT_EQ(ks->cluster[2]->mr, 8);
  EXPECT_EQ(ks->cluster[2]->nr, 4);
  EXPECT_EQ(ks->image->mr_nr, 32u);
  ixo::library_info info{};
  ixo::get_library_info(&info);
  EXPECT_STREQ(info.kernel_family, "none");
  EXPECT_STREQ(info.name, "Tarvel Math Library (IXO)");
  EXPECT_EQ(info.version_minor, 5);
}

template <typename T>
void expect_sets_fit_workspace() {
  for (int row = 0; row <= 8; ++row) {
    ixo::kernel_set<T>* set = ixo::detail::make_kernel_set_for_row<T>(row);
    for (int i = 0; i < 3; ++i) {
      auto layout = ixo::parallel::blas::gemm_layout<T>(*set->cluster[i]);
      EXPECT_LE(layout.end * static_cast<int64_t>(sizeof(T)), 4194304) << "row " << row;
    }
    EXPECT_EQ(set->cluster[1], set->cluster[2]);
    ixo::detail::free_kernel_set(set);
  }
}

TEST(KernelSets, EveryKernelFitsTheWorkspace) {
  expect_sets_fit_workspace<float>();
  expect_sets_fit_workspace<double>();
  expect_sets_fit_workspace<std::complex<float>>();
  expect_sets_fit_workspace<std::complex<double>>();
}

TEST(KernelSets, FactoryContents) {
  ixo::kernel_set_s* a = ixo::make_kernel_set_s_group_a();
  EXPECT_NE(a->cluster[0], a->cluster[1]);
  EXPECT_EQ(a->cluster[0]->mc, 1024);
  EXPECT_EQ(a->cluster[0]->nc, 32);
  EXPECT_EQ(a->cluster[1]->nc, 64);
  EXPECT_EQ(a->cluster[1]->mr_nr, 64);
  EXPECT_EQ(a->cluster[1]->tuning_word, 128);
  ixo::detail::free_kernel_set(a);
  ixo::kernel_set_s* multi = ixo::make_kernel_set_s_multi_cluster();
  EXPECT_EQ(multi->cluster[0]->mr, 24);
  EXPECT_EQ(multi->cluster[0]->kc, 120);
  EXPECT_EQ(multi->cluster[2]->mc, 512);
  ixo::detail::free_kernel_set(multi);
  ixo::kernel_set_c* cc = ixo::make_kernel_set_c_group_c();
  EXPECT_EQ(cc->cluster[0]->tuning_word, 32);
  EXPECT_EQ(cc->cluster[0]->mr, 8);
  EXPECT_EQ(cc->image->nr, 4u);
  ixo::detail::free_kernel_set(cc);
  ixo::kernel_set_z* zd = ixo::make_kernel_set_z_group_d();
  EXPECT_EQ(zd->cluster[0], zd->cluster[2]);
  EXPECT_EQ(zd->cluster[0]->nc, 8);
  EXPECT_EQ(zd->image->nr, 2u);
  ixo::detail::free_kernel_set(zd);
}

// Every float kernel set runs the blocked product correctly.
TEST(KernelSets, EveryFloatSetComputesTheProduct) {
  for (int row = 0; row <= 8; ++row) {
    ixo::kernel_set_s* set = ixo::detail::make_kernel_set_for_row<float>(row);
    for (const Problem& p : {Problem{CblasColMajor, CblasNoTrans, CblasNoTrans, 70, 45, 130, 1, 0, 1},
                             Problem{CblasColMajor, CblasTrans, CblasTrans, 50, 90, 333, 0.5f, 2, 0},
                             Problem{CblasColMajor, CblasNoTrans, CblasTrans, 40, 40, 40, 1, 1, 0}}) {
      SgemmCheck check(p);
      std::vector<float> before = check.c_vector();
      ixo::detail::sgemm_with_kernel_set(set, 1, ixo::trans_char(p.ta), ixo::trans_char(p.tb),
                                         p.m, p.n, p.k, p.alpha, check.a(), check.lda(),
                                         check.b(), check.ldb(), p.beta, check.c(), check.ldc());
      check.expect_matches(before, "row " + std::to_string(row) + " " + describe(p));
    }
    ixo::detail::free_kernel_set(set);
  }
}

// The parallel product on the generic 8 x 4 set gives the same bits with the slots alone and
// with each level of vector bodies the processor runs.
TEST(KernelSets, ParallelProductIsTheSameAtEveryBodyLevel) {
  using bodies = ixo::kernels::kernel_object<float, float>::fast_bodies;
  namespace k = ixo::kernels;
  std::vector<bodies> levels = {
      {nullptr, nullptr, nullptr, nullptr},
      {k::sgemm_8x4_generic_portable, k::spack_a_8_generic_portable, k::spack_b_4_generic_portable,
       nullptr}};
#if defined(__x86_64__)
  const bool avx2 = __builtin_cpu_supports("avx2");
  brel_test::report_level("avx2", brel_test::native_if(avx2));
  if (avx2) {
    levels.push_back({k::sgemm_8x4_generic_avx2, k::spack_a_8_generic_portable,
                      k::spack_b_4_generic_avx2, k::spack_a_trans_8_generic_avx2});
    bodies pairs = levels.back();
    pairs.row_tile_pairs = k::sgemm_8x4_generic_pairs_avx2;
    levels.push_back(pairs);
  }
  const auto e = ixo::kernels::emulated::generic_bodies_avx512();
  const brel_test::Level<bodies> wide = brel_test::avx512_level<bodies>(
      {k::sgemm_8x4_generic_avx512, k::spack_a_8_generic_portable, k::spack_b_4_generic_avx512,
       k::spack_a_trans_8_generic_avx512},
      {e.sgemm, k::spack_a_8_generic_portable, e.spack_b_4, e.spack_a_trans_8},
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"));
  brel_test::report_level(wide.name, wide.run);
  if (wide.run != brel_test::LevelRun::absent) levels.push_back(wide.bodies);
#endif
  ixo::kernel_set_s* set = ixo::detail::make_kernel_set_for_row<float>(8);
  // The set is the test's own: its one kernel object may take other bodies.
  auto* kernel = const_cast<ixo::kernels::kernel_object<float, float>*>(set->cluster[2]);
  ASSERT_EQ(kernel->mr, 8);
  ASSERT_EQ(kernel->nr, 4);
  for (const Problem& p : {Problem{CblasColMajor, CblasNoTrans, CblasNoTrans, 203, 150, 300, 1, 0, 3},
                           Problem{CblasColMajor, CblasTrans, CblasNoTrans, 90, 257, 140, -0.5f, 2, 0}}) {
    std::vector<float> first;
    for (size_t level = 0; level < levels.size(); ++level) {
      kernel->set_fast_bodies(levels[level]);
      SgemmCheck check(p, 5);
      const std::vector<float> before = check.c_vector();
      ixo::detail::sgemm_with_kernel_set(set, 1, ixo::trans_char(p.ta), ixo::trans_char(p.tb),
                                         p.m, p.n, p.k, p.alpha, check.a(), check.lda(),
                                         check.b(), check.ldb(), p.beta, check.c(), check.ldc());
      if (level == 0) {
        check.expect_matches(before, describe(p));
        first = check.c_vector();
      } else {
        EXPECT_EQ(std::memcmp(first.data(), check.c(), first.size() * sizeof(float)), 0)
            << "level " << level << " " << describe(p);
      }
    }
  }
  ixo::detail::free_kernel_set(set);
}

}  // namespace

namespace {

TEST(SgemmDriver, ClusterSplitWithAKernelPerCluster) {
  // A53 tiles on the first cluster, A57 tiles on the others; the shares meet at a block edge.
  ixo::kernel_set_s* ks = ixo::make_kernel_set_s_multi_cluster();
  for (auto [across, within] : {std::pair<bool, bool>{false, false}, {false, true}, {true, true}}) {
    Problem p{CblasColMajor, CblasNoTrans, CblasTrans, 90, 100, 70, 1.0f, 0.5f, 2};
    SgemmCheck check(p);
    std::vector<float> before = check.c_vector();
    const float ratios[3] = {0.3f, 0.7f, 0.0f};
    const int64_t blocks[3] = {8, 8, 8};
    const int64_t inner[3] = {across ? 24 : 8, 8, 8};
    auto op = ixo::parallel::blas::gemm_object<float, float>{
        'N', 'T', p.m, p.n, p.k, p.alpha, check.a(), check.lda(), check.b(), check.ldb(),
        p.beta, check.c(), check.ldc(), true, false, false, false};
    EXPECT_EQ(ixo::hetero_gemm_split(2, ks, p.m, p.n, across, within, ratios, blocks, inner, op),
              2);
    check.expect_matches(before, "split " + std::to_string(across) + std::to_string(within));
  }
  ixo::detail::free_kernel_set(ks);
}

std::vector<std::pair<int64_t, int64_t>>& recorded_slices() {
  static std::vector<std::pair<int64_t, int64_t>> slices;
  return slices;
}
const float* g_slice_base = nullptr;

void record_slice(char trans, int64_t m, int64_t n, const float* a, int64_t lda, float alpha,
                  const float* x, int64_t incx, float beta, float* y, int64_t incy) {
  static std::mutex mutex;
  {
    std::lock_guard<std::mutex> lock(mutex);
    recorded_slices().push_back({(a - g_slice_base) / lda, n});
  }
  ixo::sgemv_part(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}

TEST(MatrixVectorDriver, ClusterSplitByWeights) {
  const int64_t m = 20, n = 100;
  std::vector<float> a(m * n, 1.0f), x(m, 1.0f), y(n, 0.0f);
  g_slice_base = a.data();
  recorded_slices().clear();
  ixo::parallel::blas::gemv_object<float, float> op{'T', m, n, 1.0f, a.data(), m,
                                                    x.data(), 1, 0.0f, y.data(), 1};
  const int32_t threads[3] = {0, 1, 1};
  const int64_t blocks[3] = {8, 8, 8};
  const ixo::sgemv_routine callbacks[3] = {record_slice, record_slice, record_slice};
  const float weights[3] = {0.0f, 0.75f, 0.25f};
  ixo::partition_gemv_by_cluster(op, 3, threads, false, false, blocks, blocks, callbacks, weights);
  std::sort(recorded_slices().begin(), recorded_slices().end());
  ASSERT_EQ(recorded_slices().size(), 2u);
  EXPECT_EQ(recorded_slices()[0], (std::pair<int64_t, int64_t>{0, 32}));
  EXPECT_EQ(recorded_slices()[1], (std::pair<int64_t, int64_t>{32, 68}));
  EXPECT_EQ(y, std::vector<float>(n, 20.0f));
}

}  // namespace
