// The level-3 routines (column-major, square) against the peer libraries OpenBLAS and BLIS,
// single thread and all threads: dsymm, dsyrk, dsyr2k, dtrmm, dtrsm, zhemm, zherk, zher2k,
// ztrmm and ztrsm. Ends with our GFLOPS over the better peer's.
#include <benchmark/benchmark.h>

#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/blas/Threads.hpp"
#include "Isolation.hpp"
#include "PeerLibraries.hpp"

namespace {

using bench::Peer;
using cdouble = std::complex<double>;

const int64_t kSizes[] = {256, 512, 1024, 2048};

// Square operands: A well conditioned for the solves, B and C random.
template <typename T>
struct Operands {
  std::vector<T> a, b, c;
  explicit Operands(int64_t n)
      : a(static_cast<size_t>(n * n)), b(static_cast<size_t>(n * n)), c(static_cast<size_t>(n * n)) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (auto* v : {&a, &b, &c}) {
      // Entries are at most 1/n in magnitude, so the off-diagonal entries of a row sum to less
      // than 1. With the diagonal set to 2 below, A is strictly diagonally dominant and repeated
      // solves stay well behaved. For complex T only the real part is drawn and the imaginary part
      // is zero.
      for (T& x : *v) x = T(d(rng)) * T(1.0 / static_cast<double>(n));
    }
    for (int64_t i = 0; i < n; ++i) a[static_cast<size_t>(i + i * n)] = T(2.0);
  }
};

// One routine: its operation count at order n and the call for ours and for a peer's symbol,
// with integer arguments of type I.
struct Routine {
  const char* name;
  // Looked up in the peer library, while name selects the branch in call_peer and call_ours and
  // forms the benchmark key.
  const char* symbol;
  bool complex;
  // Multiplied by n cubed to give the operation count. A rank-k update fills one triangle, so
  // dsyrk counts 1 where dsymm counts 2, and the complex routines count four times their real
  // counterparts.
  double flops_per_n3;
};

const Routine kRoutines[] = {
    {"dsymm", "cblas_dsymm", false, 2.0}, {"dsyrk", "cblas_dsyrk", false, 1.0},
    {"dsyr2k", "cblas_dsyr2k", false, 2.0}, {"dtrmm", "cblas_dtrmm", false, 1.0},
    {"dtrsm", "cblas_dtrsm", false, 1.0}, {"zhemm", "cblas_zhemm", true, 8.0},
    {"zherk", "cblas_zherk", true, 4.0}, {"zher2k", "cblas_zher2k", true, 8.0},
    {"ztrmm", "cblas_ztrmm", true, 4.0}, {"ztrsm", "cblas_ztrsm", true, 4.0},
};

template <typename I>
void call_peer(void* fn, const std::string& r, I n, const void* a, const void* b, void* c,
               void* bw) {
  const int C = CblasColMajor, L = CblasLeft, Lo = CblasLower, N = CblasNoTrans,
            NU = CblasNonUnit;
  const cdouble one(1), half(0.5);
  if (r == "dsymm") {
    reinterpret_cast<void (*)(int, int, int, I, I, double, const void*, I, const void*, I,
                              double, void*, I)>(fn)(C, L, Lo, n, n, 1.0, a, n, b, n, 0.5, c, n);
  } else if (r == "zhemm") {
    reinterpret_cast<void (*)(int, int, int, I, I, const void*, const void*, I, const void*, I,
                              const void*, void*, I)>(fn)(C, L, Lo, n, n, &one, a, n, b, n, &half,
                                                          c, n);
  } else if (r == "dsyrk") {
    reinterpret_cast<void (*)(int, int, int, I, I, double, const void*, I, double, void*, I)>(fn)(
        C, Lo, N, n, n, 1.0, a, n, 0.5, c, n);
  } else if (r == "zherk") {
    // The Hermitian rank-k update takes real alpha and beta by value even for complex data, so its
    // signature equals that of dsyrk. zher2k below mixes the two: alpha goes by pointer and beta
    // by value.
    reinterpret_cast<void (*)(int, int, int, I, I, double, const void*, I, double, void*, I)>(fn)(
        C, Lo, N, n, n, 1.0, a, n, 0.5, c, n);
  } else if (r == "dsyr2k") {
    reinterpret_cast<void (*)(int, int, int, I, I, double, const void*, I, const void*, I, double,
                              void*, I)>(fn)(C, Lo, N, n, n, 1.0, a, n, b, n, 0.5, c, n);
  } else if (r == "zher2k") {
    reinterpret_cast<void (*)(int, int, int, I, I, const void*, const void*, I, const void*, I,
                              double, void*, I)>(fn)(C, Lo, N, n, n, &one, a, n, b, n, 0.5, c, n);
  } else if (r == "dtrmm" || r == "dtrsm") {
    reinterpret_cast<void (*)(int, int, int, int, int, I, I, double, const void*, I, void*, I)>(
        fn)(C, L, Lo, N, NU, n, n, 1.0, a, n, bw, n);
  } else {
    // Reached by ztrmm and ztrsm, and by any name not matched above, so a routine with another
    // signature needs its own branch before this one.
    reinterpret_cast<void (*)(int, int, int, int, int, I, I, const void*, const void*, I, void*,
                              I)>(fn)(C, L, Lo, N, NU, n, n, &one, a, n, bw, n);
  }
}

// Makes the same calls as call_peer, with the same sides, triangles and scalars, so the two must
// be changed together. A name that matches no branch does nothing here and would time an empty
// call.
template <typename T>
void call_ours(const std::string& r, int64_t n, const T* a, const T* b, T* c, T* bw) {
  const int32_t C = CblasColMajor, L = CblasLeft, Lo = CblasLower, N = CblasNoTrans,
                NU = CblasNonUnit;
  if constexpr (std::is_same<T, double>::value) {
    if (r == "dsymm") cblas_dsymm(C, L, Lo, n, n, 1.0, a, n, b, n, 0.5, c, n);
    if (r == "dsyrk") cblas_dsyrk(C, Lo, N, n, n, 1.0, a, n, 0.5, c, n);
    if (r == "dsyr2k") cblas_dsyr2k(C, Lo, N, n, n, 1.0, a, n, b, n, 0.5, c, n);
    if (r == "dtrmm") cblas_dtrmm(C, L, Lo, N, NU, n, n, 1.0, a, n, bw, n);
    if (r == "dtrsm") cblas_dtrsm(C, L, Lo, N, NU, n, n, 1.0, a, n, bw, n);
  } else {
    const cdouble one(1), half(0.5);
    if (r == "zhemm") cblas_zhemm(C, L, Lo, n, n, &one, a, n, b, n, &half, c, n);
    if (r == "zherk") cblas_zherk(C, Lo, N, n, n, 1.0, a, n, 0.5, c, n);
    if (r == "zher2k") cblas_zher2k(C, Lo, N, n, n, &one, a, n, b, n, 0.5, c, n);
    if (r == "ztrmm") cblas_ztrmm(C, L, Lo, N, NU, n, n, &one, a, n, bw, n);
    if (r == "ztrsm") cblas_ztrsm(C, L, Lo, N, NU, n, n, &one, a, n, bw, n);
  }
}

template <typename T>
void run(benchmark::State& state, const Routine& r, int64_t n, const Peer* peer, int threads) {
  Operands<T> o(n);
  // bw already has the size of B, so the copy in the loop reuses its storage instead of
  // allocating.
  std::vector<T> bw = o.b;
  void* fn = peer ? peer->symbol(r.symbol) : nullptr;
  // A missing symbol ends the benchmark before the peer's thread count is touched and before fn
  // could be called.
  if (peer && !fn) {
    state.SkipWithError("symbol missing");
    return;
  }
  if (peer) {
    peer->threads(threads);
  } else {
    ixo::set_num_threads(threads);
  }
  for (auto _ : state) {
    // The solve and the multiply work in place: each run starts from the same B.
    state.PauseTiming();
    bw = o.b;
    state.ResumeTiming();
    // C is not reset between iterations. The routines that update it use a beta of 0.5, so
    // repeated runs computing C = 0.5 C + X approach 2 X instead of growing without bound.
    if (peer == nullptr) {
      call_ours<T>(r.name, n, o.a.data(), o.b.data(), o.c.data(), bw.data());
    } else if (peer->int64) {
      // The peer says whether it was built with 64-bit integers, and that picks the argument type
      // for the cast.
      call_peer<int64_t>(fn, r.name, n, o.a.data(), o.b.data(), o.c.data(), bw.data());
    } else {
      call_peer<int>(fn, r.name, n, o.a.data(), o.b.data(), o.c.data(), bw.data());
    }
    // Depending on the routine the result is in C or in bw, so both are kept visible to the
    // optimizer.
    benchmark::DoNotOptimize(o.c.data());
    benchmark::DoNotOptimize(bw.data());
  }
  // For dsymm at n = 1024 one iteration counts 2 * 1024^3 * 1e-9 = 2.147, so a run of 0.1 s
  // reports about 21.5 GFLOPS. The pauses around the copy of B do not count towards the time.
  state.counters["GFLOPS"] =
      benchmark::Counter(r.flops_per_n3 * double(n) * double(n) * double(n) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<brel_bench::RatioRow> rows;
  const int every = bench::all_threads();
  // Shared by the table rows and the registered names, which differ only in the library prefix. An
  // example is "dsymm/256/threads:1".
  auto key = [](const Routine& r, int64_t n, int threads) {
    return std::string(r.name) + "/" + std::to_string(n) + "/threads:" + std::to_string(threads);
  };
  for (const Routine& r : kRoutines)
    for (int64_t n : kSizes)
      for (int threads : {1, every}) rows.push_back({key(r, n, threads)});
  // One child per library and thread count; a peer is loaded in its own children only.
  std::vector<brel_bench::Group> groups;
  for (const Peer* (*library)() : {+[]() -> const Peer* { return nullptr; },
                                   +[]() -> const Peer* { return &bench::openblas(); },
                                   +[]() -> const Peer* { return &bench::blis(); }})
    for (int threads : {1, every})
      groups.push_back({"library /" + std::to_string(threads), [=] {
                          const Peer* peer = library();
                          // A peer that did not load registers no benchmarks at all, so it has no
                          // results for the closing table.
                          if (peer && !peer->loaded()) return;
                          const std::string lib = peer ? peer->name : "ixo";
                          for (const Routine& r : kRoutines)
                            for (int64_t n : kSizes) {
                              // Points into the constant array at namespace scope, so it stays
                              // valid when the benchmark runs after this loop has ended.
                              const Routine* rp = &r;
                              benchmark::RegisterBenchmark(
                                  (lib + "/" + key(r, n, threads)).c_str(),
                                  [rp, n, peer, threads](benchmark::State& s) {
                                    // The element type is a template argument, so the run-time
                                    // flag has to choose between two instantiations here.
                                    if (rp->complex) {
                                      run<cdouble>(s, *rp, n, peer, threads);
                                    } else {
                                      run<double>(s, *rp, n, peer, threads);
                                    }
                                  })
                                  ->Unit(benchmark::kMillisecond)
                                  ->UseRealTime();
                            }
                        }});
  const std::vector<brel_bench::Result> results = brel_bench::runIsolated(&argc, argv, groups);
  brel_bench::printRatios(results, "GFLOPS", "routine", "ixo", {"OpenBLAS", "BLIS"}, rows);
  benchmark::Shutdown();
  return 0;
}
