// cblas_dgemm, cblas_cgemm and cblas_zgemm (row-major, no transposes) against the peer
// libraries OpenBLAS and BLIS, single thread and all threads. Ends with our GFLOPS over the
// better peer's.
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/blas/Threads.hpp"
#include "Isolation.hpp"
#include "PeerLibraries.hpp"

namespace {

using bench::Peer;
using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

// The product is C (m x n) = A (m x k) B (k x n), so k is the dimension that is summed over.
struct Shape {
  int64_t m, n, k;
};
const Shape kSquare[] = {{256, 256, 256}, {512, 512, 512}, {1024, 1024, 1024}, {2048, 2048, 2048}};
const Shape kDoubleExtra[] = {{3136, 64, 576}, {196, 256, 2304}};

// The general template is declared but never defined, so using an element type without a
// specialization below fails to compile.
template <typename T>
struct Kind;
template <>
struct Kind<double> {
  static constexpr const char* letter = "d";
  static constexpr const char* symbol = "cblas_dgemm";
  // A real multiply-add counts as one multiplication and one addition.
  static constexpr double flops = 2.0;
};
template <>
struct Kind<cfloat> {
  static constexpr const char* letter = "c";
  static constexpr const char* symbol = "cblas_cgemm";
  // A complex multiply-add takes 4 multiplications and 2 additions for the product, then 2
  // additions to accumulate it, which makes 8.
  static constexpr double flops = 8.0;
};
template <>
struct Kind<cdouble> {
  static constexpr const char* letter = "z";
  static constexpr const char* symbol = "cblas_zgemm";
  static constexpr double flops = 8.0;
};

template <typename T>
struct Operands {
  std::vector<T> a, b, c;
  explicit Operands(const Shape& s)
      : a(static_cast<size_t>(s.m * s.k)), b(static_cast<size_t>(s.k * s.n)),
        c(static_cast<size_t>(s.m * s.n)) {
    // The fixed seed gives each library and thread count the same operands for a given shape.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    // C is left at zero, because the product is called with a zero beta and C is only an output.
    for (auto* v : {&a, &b}) {
      for (T& x : *v) {
        // The test has to be a compile-time one: double has no value_type, so the complex branch
        // would not compile for it.
        if constexpr (std::is_floating_point<T>::value) {
          x = static_cast<T>(d(rng));
        } else {
          x = T(static_cast<typename T::value_type>(d(rng)),
                static_cast<typename T::value_type>(d(rng)));
        }
      }
    }
  }
};

template <typename T>
void set_counters(benchmark::State& state, const Shape& s) {
  // The library multiplies this per-iteration amount by the iteration count and divides by the
  // elapsed time. For double at 256x256x256 one iteration is 2 * 16777216 * 1e-9 = 0.0336, so an
  // iteration of 1 ms shows as about 33.6 GFLOPS.
  state.counters["GFLOPS"] = benchmark::Counter(
      Kind<T>::flops * double(s.m) * double(s.n) * double(s.k) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate);
}

template <typename T>
void ours(const Shape& s, const Operands<T>& o, T* c) {
  if constexpr (std::is_same<T, double>::value) {
    // In row-major storage a leading dimension is a row length: k for A, n for B and n for C. The
    // real routine takes its scalars by value, the complex ones by pointer.
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, s.k, 1.0, o.a.data(), s.k,
                o.b.data(), s.n, 0.0, c, s.n);
  } else {
    const T one(1), zero(0);
    auto* fn = std::is_same<T, cfloat>::value ? cblas_cgemm : cblas_zgemm;
    fn(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, s.k, &one, o.a.data(), s.k,
       o.b.data(), s.n, &zero, c, s.n);
  }
}

template <typename T>
void BM_ixo(benchmark::State& state, Shape s, int threads) {
  // The previous thread count is put back after the loop, so this setting does not carry over to
  // later benchmarks.
  const int32_t before = ixo::get_num_threads();
  ixo::set_num_threads(threads);
  Operands<T> o(s);
  for (auto _ : state) {
    ours<T>(s, o, o.c.data());
    benchmark::ClobberMemory();
  }
  set_counters<T>(state, s);
  ixo::set_num_threads(before);
}

template <typename T>
void BM_peer(benchmark::State& state, const Peer* peer, Shape s, int threads) {
  const bench::PeerGemm<T> gemm(*peer, Kind<T>::symbol);
  // Both checks come before the peer is used in any way; the row is then reported as skipped and
  // no operands are allocated.
  if (!peer->loaded() || !gemm.found()) {
    state.SkipWithError("library not found");
    return;
  }
  peer->threads(threads);
  Operands<T> o(s);
  for (auto _ : state) {
    gemm(s.m, s.n, s.k, o.a.data(), o.b.data(), o.c.data());
    benchmark::ClobberMemory();
  }
  set_counters<T>(state, s);
}

// Only threads == 1 is told apart; callers pass 0 for all threads, so the key does not depend on
// the machine's core count. A double 256x256x256 run on one thread gives "d/256x256x256/1thread".
template <typename T>
std::string key_of(const Shape& s, int threads) {
  return std::string(Kind<T>::letter) + "/" + std::to_string(s.m) + "x" + std::to_string(s.n) +
         "x" + std::to_string(s.k) + (threads == 1 ? "/1thread" : "/all");
}

template <typename T>
std::vector<Shape> shapes_of() {
  std::vector<Shape> v(std::begin(kSquare), std::end(kSquare));
  if (std::is_same<T, double>::value) {
    v.insert(v.end(), std::begin(kDoubleExtra), std::end(kDoubleExtra));
  }
  return v;
}

// One library at one thread count; within it d, z, then c.
template <typename T>
void register_library(const Peer* peer, int threads) {
  for (const Shape& s : shapes_of<T>()) {
    const std::string key = key_of<T>(s, threads == 1 ? 1 : 0);
    if (peer == nullptr) {
      // Real time is needed for the rate, since the calling thread's CPU time would leave out work
      // done by other threads.
      benchmark::RegisterBenchmark(("ixo/" + key).c_str(), BM_ixo<T>, s, threads)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
    } else {
      benchmark::RegisterBenchmark((std::string(peer->name) + "/" + key).c_str(), BM_peer<T>,
                                   peer, s, threads)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
}

// Rows are built with the same key_of as the registered names, without the library prefix; a
// change to the key in one place only would break the match.
template <typename T>
void add_rows(int all, std::vector<brel_bench::RatioRow>* rows) {
  for (int threads : {1, all})
    for (const Shape& s : shapes_of<T>()) rows->push_back({key_of<T>(s, threads == 1 ? 1 : 0)});
}

}  // namespace

int main(int argc, char** argv) {
  const int all = bench::all_threads();
  std::vector<brel_bench::RatioRow> rows;
  add_rows<double>(all, &rows);
  add_rows<cdouble>(all, &rows);
  add_rows<cfloat>(all, &rows);
  // A peer is loaded in its own child only: one that starts threads as it loads has them there.
  std::vector<brel_bench::Group> groups;
  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type. The pointer is called inside the group's body, not here, and that is what delays
  // loading the peer.
  for (const Peer* (*peer)() : {+[]() -> const Peer* { return nullptr; },
                                +[]() -> const Peer* { return &bench::openblas(); },
                                +[]() -> const Peer* { return &bench::blis(); }})
    for (int threads : {1, all})
      groups.push_back({"library /" + std::to_string(threads), [peer, threads] {
                          register_library<double>(peer(), threads);
                          register_library<cdouble>(peer(), threads);
                          register_library<cfloat>(peer(), threads);
                        }});
  const std::vector<brel_bench::Result> results = brel_bench::runIsolated(&argc, argv, groups);
  brel_bench::printRatios(results, "GFLOPS", "shape", "ixo", {"OpenBLAS", "BLIS"}, rows);
  benchmark::Shutdown();
  return 0;
}
