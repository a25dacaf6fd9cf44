#include "GemmDriver.hpp"

#include "Conventions.hpp"
#include "MathLibrary/kernels/SmallKernels.hpp"
#include "RuntimeConfig.hpp"
#include "GemvPath.hpp"
#include "Sgemv.hpp"
#include "SystemInfo.hpp"
#include "Threads.hpp"

namespace ixo {
namespace {

using parallel::blas::gemm_object;
using detail::gemm_route;

// The ladder's size thresholds.
constexpr int64_t kSmallMax = 31;        // all three at most this: the small direct kernel
constexpr int64_t kCallerMin = 32;       // serial and one below this: the small direct kernel
constexpr int64_t kSerialMaxMN = 63;     // outside the chip table: m, n above this go parallel
constexpr int64_t kSerialMaxK = 127;     // and k above this

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

// The routines of other modules that differ by element type.
template <typename T>
struct gemm_members;
template <>
struct gemm_members<float> {
  static bool parallel(float cost, float m, float n) { return parallel_enabled_s(cost, m, n); }
  static void small(char ta, char tb, int64_t m, int64_t n, int64_t k, float alpha,
                    const float* a, int64_t lda, const float* b, int64_t ldb, float beta,
                    float* c, int64_t ldc) {
    small_sgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  }
  static int gemv(int all, char trans, int64_t m, int64_t n, float alpha, const float* a,
                  int64_t lda, const float* x, int64_t incx, float beta, float* y,
                  int64_t incy) {
    return sgemv_path(all, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
  }
};
template <>
struct gemm_members<double> {
  static bool parallel(float cost, float m, float n) { return parallel_enabled_d(cost, m, n); }
  static void small(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha,
                    const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                    double* c, int64_t ldc) {
    small_dgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  }
  static int gemv(int all, char trans, int64_t m, int64_t n, double alpha, const double* a,
                  int64_t lda, const double* x, int64_t incx, double beta, double* y,
                  int64_t incy) {
    return dgemv_path(all, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
  }
};
template <>
struct gemm_members<cfloat> {
  static bool parallel(float cost, float m, float n) { return parallel_enabled_c(cost, m, n); }
  static void small(char ta, char tb, int64_t m, int64_t n, int64_t k, cfloat alpha,
                    const cfloat* a, int64_t lda, const cfloat* b, int64_t ldb, cfloat beta,
                    cfloat* c, int64_t ldc) {
    small_cgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  }
  static int gemv(int all, char trans, int64_t m, int64_t n, cfloat alpha, const cfloat* a,
                  int64_t lda, const cfloat* x, int64_t incx, cfloat beta, cfloat* y,
                  int64_t incy) {
    return cgemv_path(all, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
  }
};
template <>
struct gemm_members<cdouble> {
  static bool parallel(float cost, float m, float n) { return parallel_enabled_z(cost, m, n); }
  static void small(char ta, char tb, int64_t m, int64_t n, int64_t k, cdouble alpha,
                    const cdouble* a, int64_t lda, const cdouble* b, int64_t ldb, cdouble beta,
                    cdouble* c, int64_t ldc) {
    small_zgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  }
  static int gemv(int all, char trans, int64_t m, int64_t n, cdouble alpha, const cdouble* a,
                  int64_t lda, const cdouble* x, int64_t incx, cdouble beta, cdouble* y,
                  int64_t incy) {
    return zgemv_path(all, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
  }
};

template <typename T>
gemm_object<T, T> make_record(char trans_a, char trans_b, int64_t m, int64_t n, int64_t k,
                              T alpha, const T* a, int64_t lda, const T* b, int64_t ldb, T beta,
                              T* c, int64_t ldc) {
  return gemm_object<T, T>{trans_a,
                           trans_b,
                           m,
                           n,
                           k,
                           alpha,
                           a,
                           lda,
                           b,
                           ldb,
                           beta,
                           c,
                           ldc,
                           option_is(trans_a, 'n'),
                           option_is(trans_b, 'n'),
                           option_is(trans_a, 'c'),
                           option_is(trans_b, 'c')};
}

int32_t task_limit(int use_all_threads) {
  int32_t t = get_num_threads();
  if (!use_all_threads) t -= 1;
  return t < 1 ? 1 : t;
}

template <typename T>
bool split_set(const kernel_set<T>& ks) {
  return !(ks.cluster[0] == ks.cluster[1] && ks.cluster[1] == ks.cluster[2]);
}

template <typename T>
int heterogeneous(const kernel_set<T>* ks, int64_t m, int64_t n, const gemm_object<T, T>& op,
                  const system_info& info) {
  const int32_t nc = info.num_clusters > 3 ? 3 : info.num_clusters;
  const float* r = get_het_ratios();
  int64_t mr[3] = {1, 1, 1}, nr[3] = {1, 1, 1};
  int64_t min_mr = INT64_MAX, min_nr = INT64_MAX;
  for (int32_t i = 0; i < nc; ++i) {
    mr[i] = ks->cluster[i]->mr;
    nr[i] = ks->cluster[i]->nr;
    if (mr[i] < min_mr) min_mr = mr[i];
    if (nr[i] < min_nr) min_nr = nr[i];
  }
  const int64_t T_ = get_num_threads();
  bool across, within;
  int64_t blocks[3], inner[3];
  if (m < n && 4 * T_ * min_mr >= m) {
    across = false;
    within = false;
    for (int i = 0; i < 3; ++i) blocks[i] = inner[i] = nr[i];
  } else if (4 * T_ * min_nr < n) {
    across = false;
    within = true;
    for (int i = 0; i < 3; ++i) {
      blocks[i] = nr[i];
      inner[i] = mr[i];
    }
  } else {
    across = true;
    within = true;
    for (int i = 0; i < 3; ++i) blocks[i] = inner[i] = mr[i];
  }
  const float ratios[3] = {r[0], r[1], r[2]};
  return hetero_gemm_split(nc, ks, m, n, across, within, ratios, blocks, inner, op);
}

template <typename T>
int gemm_core(const kernel_set<T>* forced, int use_all_threads, char trans_a, char trans_b,
              int64_t m, int64_t n, int64_t k, T alpha, const T* a, int64_t lda, const T* b,
              int64_t ldb, T beta, T* c, int64_t ldc) {
  using M = gemm_members<T>;
  const system_info& info = *get_system_info();
  const gemm_route route = detail::gemm_route_for<T>(trans_a, trans_b, m, n, k, alpha, beta, info);
  switch (route) {
    case gemm_route::none:
      return 0;
    case gemm_route::gemv:
      if (n == 1) {
        const bool an = option_is(trans_a, 'n');
        return M::gemv(use_all_threads, trans_a, an ? m : k, an ? k : m, alpha, a, lda, b,
                       option_is(trans_b, 'n') ? 1 : ldb, beta, c, 1);
      } else {
        const bool bn = option_is(trans_b, 'n');
        return M::gemv(use_all_threads, bn ? 'T' : 'N', bn ? k : n, bn ? n : k, alpha, b, ldb, a,
                       option_is(trans_a, 'n') ? lda : 1, beta, c, ldc);
      }
    case gemm_route::small:
      M::small(trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
      return 0;
    default:
      break;
  }
  const kernel_set<T>* ks = forced ? forced : select_kernel_set<T>();
  const gemm_object<T, T> op =
      make_record<T>(trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  if (route == gemm_route::caller) {
    run_gemm_on_caller(ks, m, n, op);
    return 0;
  }
  if (info.chip_index != 0 && info.hetero_enabled && info.num_clusters != 1 && split_set(*ks)) {
    return heterogeneous(ks, m, n, op, info);
  }
  const kernels::kernel_object<T, T>* kern = ks->cluster[2];
  if (4 * int64_t{kern->mr} < m && m >= n) {
    return partition_gemm(use_all_threads, ks, m, kern->mr, n, n, op);
  }
  return partition_gemm(use_all_threads, ks, m, m, n, kern->nr, op);
}

}  // namespace

namespace detail {

template <typename T>
gemm_route gemm_route_for(char trans_a, char trans_b, int64_t m, int64_t n, int64_t k, T alpha,
                          T beta, const system_info& info) {
  if (m <= 0 || n <= 0) return gemm_route::none;
  if (is_one(beta) && (is_zero(alpha) || k <= 0)) return gemm_route::none;
  if (!option_is(trans_a, 'c') && !option_is(trans_b, 'c') && k >= 1 && (n == 1 || m == 1)) {
    return gemm_route::gemv;
  }
  if (m <= kSmallMax && n <= kSmallMax && k <= kSmallMax) return gemm_route::small;
  bool parallel;
  if (info.chip_index != 0) {
    const float cost = static_cast<float>(m) * static_cast<float>(n) * static_cast<float>(k);
    parallel = gemm_members<T>::parallel(cost, static_cast<float>(m), static_cast<float>(n));
  } else {
    parallel = m > kSerialMaxMN || n > kSerialMaxMN || k > kSerialMaxK;
  }
  if (!parallel) {
    if (m < kCallerMin || n < kCallerMin || k < kCallerMin) return gemm_route::small;
    return gemm_route::caller;
  }
  return gemm_route::parallel;
}

template <typename T>
int gemm_with_kernel_set(const kernel_set<T>* ks, int use_all_threads, char trans_a,
                         char trans_b, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                         int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {
  return gemm_core<T>(ks, use_all_threads, trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb,
                      beta, c, ldc);
}

}  // namespace detail

int sgemm_driver(int use_all_threads, char trans_a, char trans_b, int64_t m, int64_t n,
                 int64_t k, float alpha, const float* a, int64_t lda, const float* b,
                 int64_t ldb, float beta, float* c, int64_t ldc) {
  return gemm_core<float>(nullptr, use_all_threads, trans_a, trans_b, m, n, k, alpha, a, lda, b,
                          ldb, beta, c, ldc);
}

int dgemm_driver(int use_all_threads, char trans_a, char trans_b, int64_t m, int64_t n,
                 int64_t k, double alpha, const double* a, int64_t lda, const double* b,
                 int64_t ldb, double beta, double* c, int64_t ldc) {
  return gemm_core<double>(nullptr, use_all_threads, trans_a, trans_b, m, n, k, alpha, a, lda,
                           b, ldb, beta, c, ldc);
}

int cgemm_driver(int use_all_threads, char trans_a, char trans_b, int64_t m, int64_t n,
                 int64_t k, cfloat alpha, const cfloat* a, int64_t lda, const cfloat* b,
                 int64_t ldb, cfloat beta, cfloat* c, int64_t ldc) {
  return gemm_core<cfloat>(nullptr, use_all_threads, trans_a, trans_b, m, n, k, alpha, a, lda,
                           b, ldb, beta, c, ldc);
}

int zgemm_driver(int use_all_threads, char trans_a, char trans_b, int64_t m, int64_t n,
                 int64_t k, cdouble alpha, const cdouble* a, int64_t lda, const cdouble* b,
                 int64_t ldb, cdouble beta, cdouble* c, int64_t ldc) {
  return gemm_core<cdouble>(nullptr, use_all_threads, trans_a, trans_b, m, n, k, alpha, a, lda,
                            b, ldb, beta, c, ldc);
}

template <typename T>
void run_gemm_on_caller(const kernel_set<T>* ks, int64_t m, int64_t n,
                        const gemm_object<T, T>& op) {
  const kernels::kernel_object<T, T>* kern = ks->cluster[2];
  if (ks->cluster[0] != nullptr && get_system_info()->num_clusters != 1 &&
      thread_confined_to_first_cluster()) {
    kern = ks->cluster[0];
  }
  gemm_task<T> task{0, m, op, 0, n, kern};
  threading::run_task_step(task);
}

template <typename T>
void run_task_list(const std::list<gemm_task<T>>& tasks) {
  std::vector<gemm_task<T>> run(tasks.begin(), tasks.end());
  threading::run_tasks(run);
}

template <typename T>
int partition_gemm(int use_all_threads, const kernel_set<T>* ks, int64_t m, int64_t row_block,
                   int64_t n, int64_t col_block, const gemm_object<T, T>& op) {
  std::list<gemm_task<T>> tasks;
  for (const threading::range2d& r :
       threading::grid_partition(m, n, row_block, col_block, task_limit(use_all_threads))) {
    tasks.push_back(gemm_task<T>{r.row_begin, r.row_end, op, r.col_begin, r.col_end,
                                 ks->cluster[2]});
  }
  run_task_list<T>(tasks);
  return static_cast<int>(tasks.size());
}

template <typename T>
int hetero_gemm_split(int32_t clusters, const kernel_set<T>* ks, int64_t m, int64_t n,
                      bool split_rows_across_clusters, bool split_rows_within_clusters,
                      const float ratios[3], const int64_t cluster_blocks[3],
                      const int64_t inner_blocks[3], const gemm_object<T, T>& op) {
  const float copy[3] = {ratios[0], ratios[1], ratios[2]};
  return partition_gemm_by_cluster(clusters, ks, m, n, split_rows_across_clusters,
                                   split_rows_within_clusters, copy, cluster_blocks,
                                   inner_blocks, op);
}

template <typename T>
int partition_gemm_by_cluster(int32_t clusters, const kernel_set<T>* ks, int64_t m, int64_t n,
                              bool split_rows_across_clusters, bool split_rows_within_clusters,
                              const float ratios[3], const int64_t cluster_blocks[3],
                              const int64_t inner_blocks[3], const gemm_object<T, T>& op) {
  const int32_t nc = clusters < 1 ? 1 : (clusters > 3 ? 3 : clusters);
  threading::cluster_share shares[3] = {};
  for (int32_t i = 0; i < nc; ++i) {
    shares[i] = {ratios[i], cluster_blocks[i], inner_blocks[i], get_cluster_threads(i)};
  }
  auto parts = threading::cluster_partition(m, n, nc, split_rows_across_clusters,
                                            split_rows_within_clusters, shares);
  std::vector<gemm_task<T>> lists[3];
  for (int32_t i = 0; i < nc; ++i) {
    for (const threading::range2d& r : parts[static_cast<size_t>(i)]) {
      lists[i].push_back(gemm_task<T>{r.row_begin, r.row_end, op, r.col_begin, r.col_end,
                                      ks->cluster[i]});
    }
  }
  run_cluster_task_lists<T>(nc, lists);
  return nc;
}

template <typename T>
void run_cluster_task_lists(int32_t clusters, const std::vector<gemm_task<T>> lists[3]) {
  std::vector<gemm_task<T>> run;
  for (int32_t i = clusters - 1; i >= 0; --i) {
    run.insert(run.end(), lists[i].begin(), lists[i].end());
  }
  threading::run_tasks(run);
}

#define IXO_GEMM_DRIVER_INSTANCES(T)                                                           \
  template detail::gemm_route detail::gemm_route_for<T>(char, char, int64_t, int64_t, int64_t, \
                                                        T, T, const system_info&);             \
  template int detail::gemm_with_kernel_set<T>(const kernel_set<T>*, int, char, char, int64_t, \
                                               int64_t, int64_t, T, const T*, int64_t,         \
                                               const T*, int64_t, T, T*, int64_t);             \
  template void run_gemm_on_caller<T>(const kernel_set<T>*, int64_t, int64_t,                  \
                                      const gemm_object<T, T>&);                               \
  template int partition_gemm<T>(int, const kernel_set<T>*, int64_t, int64_t, int64_t,         \
                                 int64_t, const gemm_object<T, T>&);                           \
  template int hetero_gemm_split<T>(int32_t, const kernel_set<T>*, int64_t, int64_t, bool,     \
                                    bool, const float[3], const int64_t[3], const int64_t[3],  \
                                    const gemm_object<T, T>&);                                 \
  template int partition_gemm_by_cluster<T>(int32_t, const kernel_set<T>*, int64_t, int64_t,   \
                                            bool, bool, const float[3], const int64_t[3],      \
                                            const int64_t[3], const gemm_object<T, T>&);       \
  template void run_task_list<T>(const std::list<gemm_task<T>>&);                              \
  template void run_cluster_task_lists<T>(int32_t, const std::vector<gemm_task<T>>[3]);
IXO_GEMM_DRIVER_INSTANCES(float)
IXO_GEMM_DRIVER_INSTANCES(double)
IXO_GEMM_DRIVER_INSTANCES(cfloat)
IXO_GEMM_DRIVER_INSTANCES(cdouble)
#undef IXO_GEMM_DRIVER_INSTANCES

}  // namespace ixo
