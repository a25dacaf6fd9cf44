#include "GemvPath.hpp"

#include <vector>

#include "Conventions.hpp"
#include "GemvParts.hpp"
#include "RuntimeConfig.hpp"
#include "Sgemv.hpp"
#include "Threads.hpp"

namespace ixo {
namespace {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

// Products below these element counts stay on the calling thread.
constexpr int64_t kSerialMaxOffTable = 9999;  // chip outside the table: up to this many
constexpr int64_t kSerialBelowOnTable = 1000;  // chip of the table: below this many

// The serial routine and the parallel switch of each element type.
inline void serial_gemv(char trans, int64_t m, int64_t n, const float* a, int64_t lda,
                        float alpha, const float* x, int64_t incx, float beta, float* y,
                        int64_t incy) {
  sgemv_part(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}
inline void serial_gemv(char trans, int64_t m, int64_t n, const double* a, int64_t lda,
                        double alpha, const double* x, int64_t incx, double beta, double* y,
                        int64_t incy) {
  dgemv_part(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}
inline void serial_gemv(char trans, int64_t m, int64_t n, const cfloat* a, int64_t lda,
                        cfloat alpha, const cfloat* x, int64_t incx, cfloat beta, cfloat* y,
                        int64_t incy) {
  cgemv_part(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}
inline void serial_gemv(char trans, int64_t m, int64_t n, const cdouble* a, int64_t lda,
                        cdouble alpha, const cdouble* x, int64_t incx, cdouble beta, cdouble* y,
                        int64_t incy) {
  zgemv_part(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
}

inline bool parallel_switch(float, float cost) { return parallel_enabled_s(cost, cost, cost); }
inline bool parallel_switch(double, float cost) { return parallel_enabled_d(cost, cost, cost); }
inline bool parallel_switch(cfloat, float cost) { return parallel_enabled_c(cost, cost, cost); }
inline bool parallel_switch(cdouble, float cost) { return parallel_enabled_z(cost, cost, cost); }

// The path of the types without a heterogeneous branch.
template <typename T>
int gemv_path(int use_all_threads, char trans, int64_t m, int64_t n, T alpha, const T* a,
              int64_t lda, const T* x, int64_t incx, T beta, T* y, int64_t incy) {
  const detail::gemv_route route =
      detail::gemv_route_for<T>(m, n, alpha, beta, *get_system_info());
  if (route == detail::gemv_route::none) return 0;
  if (route == detail::gemv_route::serial) {
    serial_gemv(trans, m, n, a, lda, alpha, x, incx, beta, y, incy);
    return 0;
  }
  const kernel_set<T>* ks = select_kernel_set<T>();
  const parallel::blas::gemv_object<T, T> op{trans, m, n, alpha, a, lda, x, incx, beta, y, incy};
  const bool notrans = option_is(trans, 'n');
  const int64_t row_block = notrans ? ks->cluster[2]->mr : m;
  const int64_t col_block = notrans ? n : ks->cluster[2]->nr;
  return partition_gemv(use_all_threads, ks, m, row_block, n, col_block, op);
}

}  // namespace

namespace detail {

int64_t gemv_size(int64_t m, int64_t n) {
  int64_t p;
  if (__builtin_mul_overflow(m, n, &p)) return INT64_MAX;
  return p;
}

template <typename T>
gemv_route gemv_route_for(int64_t m, int64_t n, T alpha, T beta, const system_info& info) {
  if (m <= 0 || n <= 0) return gemv_route::none;
  if (is_zero(alpha) && is_one(beta)) return gemv_route::none;
  const int64_t P = gemv_size(m, n);
  bool parallel;
  if (info.chip_index == 0) {
    parallel = P > kSerialMaxOffTable;
  } else {
    parallel = P >= kSerialBelowOnTable && parallel_switch(T(), static_cast<float>(P));
  }
  return parallel ? gemv_route::parallel : gemv_route::serial;
}

template gemv_route gemv_route_for<float>(int64_t, int64_t, float, float, const system_info&);
template gemv_route gemv_route_for<double>(int64_t, int64_t, double, double, const system_info&);
template gemv_route gemv_route_for<cfloat>(int64_t, int64_t, cfloat, cfloat, const system_info&);
template gemv_route gemv_route_for<cdouble>(int64_t, int64_t, cdouble, cdouble,
                                            const system_info&);

}  // namespace detail

namespace parallel {
namespace blas {

template <typename T, typename U>
void gemv_object<T, U>::run(const kernels::kernel_object<T, U>*, void* workspace,
                            int64_t row_begin, int64_t row_end, int64_t col_begin,
                            int64_t col_end) const {
  const int64_t rows = row_end - row_begin;
  const int64_t cols = col_end - col_begin;
  if (rows <= 0 || cols <= 0) return;
  const bool notrans = option_is(trans, 'n');
  const int64_t slice_first = notrans ? row_begin : col_begin;
  const int64_t slice_len = notrans ? rows : cols;
  const int64_t lenx = notrans ? n : m;
  const int64_t leny = notrans ? m : n;
  const U* mat = notrans ? a + row_begin : a + col_begin * lda;
  T* slice = incy >= 1 ? y + incy * slice_first
                       : y + incy * (slice_first + slice_len - 1) + (1 - leny) * incy;
  // The copies of x and the slice fit the workspace (the sizes are bounded first so the byte
  // count cannot overflow).
  constexpr int64_t kGatherLimit = 4194304;
  const int64_t elem = static_cast<int64_t>(sizeof(U));
  const bool fits = lenx < kGatherLimit && slice_len < kGatherLimit &&
                    elem * (lenx + slice_len) + 4096 < kGatherLimit;
  if (incx == 1 || incy == 1 || !fits) {
    serial_gemv(trans, rows, cols, mat, lda, alpha, x, incx, beta, slice, incy);
    return;
  }
  U* xc = static_cast<U*>(workspace);
  const int64_t x_bytes = lenx * elem;
  const int64_t page = static_cast<int64_t>(threading::kPageSize);
  T* yc = reinterpret_cast<T*>(static_cast<unsigned char*>(workspace) +
                               (x_bytes + page - 1) / page * page);
  const int64_t kx = vector_start(lenx, incx);
  const int64_t ky = vector_start(slice_len, incy);
  for (int64_t i = 0; i < lenx; ++i) xc[i] = x[kx + i * incx];
  for (int64_t i = 0; i < slice_len; ++i) yc[i] = slice[ky + i * incy];
  serial_gemv(trans, rows, cols, mat, lda, alpha, xc, 1, beta, yc, 1);
  for (int64_t i = 0; i < slice_len; ++i) slice[ky + i * incy] = yc[i];
}

template struct gemv_object<float, float>;
template struct gemv_object<double, double>;
template struct gemv_object<cfloat, cfloat>;
template struct gemv_object<cdouble, cdouble>;

}  // namespace blas
}  // namespace parallel

template <typename T>
int partition_gemv(int use_all_threads, const kernel_set<T>* ks, int64_t m, int64_t row_block,
                   int64_t n, int64_t col_block, const parallel::blas::gemv_object<T, T>& op) {
  using Task = threading::task_object<const kernels::kernel_object<T, T>*,
                                      parallel::blas::gemv_object<T, T>>;
  int64_t tasks_max = get_num_threads();
  if (!use_all_threads) tasks_max -= 1;
  if (tasks_max < 1) tasks_max = 1;
  std::vector<Task> tasks;
  for (const threading::range2d& r :
       threading::grid_partition(m, n, row_block, col_block, tasks_max)) {
    tasks.push_back(Task{r.row_begin, r.row_end, op, r.col_begin, r.col_end, ks->cluster[2]});
  }
  threading::run_tasks(tasks);
  return static_cast<int>(tasks.size());
}

template int partition_gemv<float>(int, const kernel_set<float>*, int64_t, int64_t, int64_t,
                                   int64_t, const parallel::blas::gemv_object<float, float>&);
template int partition_gemv<double>(int, const kernel_set<double>*, int64_t, int64_t, int64_t,
                                    int64_t, const parallel::blas::gemv_object<double, double>&);
template int partition_gemv<cfloat>(int, const kernel_set<cfloat>*, int64_t, int64_t, int64_t,
                                    int64_t, const parallel::blas::gemv_object<cfloat, cfloat>&);
template int partition_gemv<cdouble>(
    int, const kernel_set<cdouble>*, int64_t, int64_t, int64_t, int64_t,
    const parallel::blas::gemv_object<cdouble, cdouble>&);

int dgemv_path(int use_all_threads, char trans, int64_t m, int64_t n, double alpha,
               const double* a, int64_t lda, const double* x, int64_t incx, double beta,
               double* y, int64_t incy) {
  return gemv_path<double>(use_all_threads, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

int cgemv_path(int use_all_threads, char trans, int64_t m, int64_t n, cfloat alpha,
               const cfloat* a, int64_t lda, const cfloat* x, int64_t incx, cfloat beta,
               cfloat* y, int64_t incy) {
  return gemv_path<cfloat>(use_all_threads, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

int zgemv_path(int use_all_threads, char trans, int64_t m, int64_t n, cdouble alpha,
               const cdouble* a, int64_t lda, const cdouble* x, int64_t incx, cdouble beta,
               cdouble* y, int64_t incy) {
  return gemv_path<cdouble>(use_all_threads, trans, m, n, alpha, a, lda, x, incx, beta, y,
                            incy);
}

}  // namespace ixo
