// cblas_sgemm (no transposes) against the peer libraries OpenBLAS, BLIS and oneDNN, loaded at
// run time; single thread and all threads. The square and layer shapes are row-major; the
// "cm:" rows are the column-major products of MobileNet's 1 x 1 convolutions (m output
// channels, n pixels, k input channels). Each library and thread count runs in a child process
// of its own. The last two "cm:" rows are sizes of the direct kernel: all sides below 32, and
// 32 channels of depth 27 over 48 pixels. Ends with our GFLOPS over the best peer's (the best
// run of each when --benchmark_repetitions is given), and a one-thread table of ours and
// oneDNN's sgemm called alternately in one process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/blas/Threads.hpp"
#include "MathLibrary/kernels/GenericBodies.hpp"
#include "MathLibrary/kernels/x86/GenericBodiesX86.hpp"
#include "Isolation.hpp"
#include "PeerLibraries.hpp"

namespace {

using bench::Peer;

struct Shape {
  int64_t m, n, k;
  bool col_major = false;
};
const Shape kShapes[] = {{64, 64, 64},       {256, 256, 256},      {1024, 1024, 1024},
                         {2048, 2048, 2048}, {3136, 64, 576},      {196, 256, 2304},
                         {64, 12544, 32, true}, {256, 3136, 128, true}, {1024, 49, 1024, true},
                         {1, 1024, 1024},    {1024, 1, 1024},      {1, 4096, 4096},
                         {16, 4096, 1024},   {24, 24, 24, true},   {32, 48, 27, true}};

struct Operands {
  std::vector<float> a, b, c;
  explicit Operands(const Shape& s)
      : a(static_cast<size_t>(s.m * s.k)), b(static_cast<size_t>(s.k * s.n)),
        c(static_cast<size_t>(s.m * s.n)) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : a) v = d(rng);
    for (float& v : b) v = d(rng);
  }
};

void set_counters(benchmark::State& state, const Shape& s) {
  state.counters["GFLOPS"] = benchmark::Counter(
      2.0 * double(s.m) * double(s.n) * double(s.k) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate);
}

void run_ours(const Shape& s, Operands& o) {
  if (s.col_major) {
    cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, s.k, 1.0f, o.a.data(), s.m,
                o.b.data(), s.k, 0.0f, o.c.data(), s.m);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, s.k, 1.0f, o.a.data(), s.k,
                o.b.data(), s.n, 0.0f, o.c.data(), s.n);
  }
}

// oneDNN's sgemm is row-major: a column-major product C = A B runs as C^T = B^T A^T.
using OnednnSgemm = int (*)(char, char, int64_t, int64_t, int64_t, float, const float*, int64_t,
                            const float*, int64_t, float, float*, int64_t);
void run_onednn(OnednnSgemm sgemm, const Shape& s, Operands& o) {
  if (s.col_major) {
    sgemm('N', 'N', s.n, s.m, s.k, 1.0f, o.b.data(), s.k, o.a.data(), s.m, 0.0f, o.c.data(), s.m);
  } else {
    sgemm('N', 'N', s.m, s.n, s.k, 1.0f, o.a.data(), s.k, o.b.data(), s.n, 0.0f, o.c.data(), s.n);
  }
}

void BM_ixo(benchmark::State& state, Shape s, int threads) {
  ixo::set_num_threads(threads);
  Operands o(s);
  for (auto _ : state) {
    run_ours(s, o);
    benchmark::ClobberMemory();
  }
  set_counters(state, s);
}

void BM_peer(benchmark::State& state, const Peer* peer, Shape s, int threads) {
  const bench::PeerGemm<float> sgemm(*peer, "cblas_sgemm");
  if (!peer->loaded() || !sgemm.found()) {
    state.SkipWithError("library not found");
    return;
  }
  peer->threads(threads);
  Operands o(s);
  for (auto _ : state) {
    sgemm(s.m, s.n, s.k, o.a.data(), o.b.data(), o.c.data(), s.col_major);
    benchmark::ClobberMemory();
  }
  set_counters(state, s);
}

void BM_onednn(benchmark::State& state, Shape s, int threads) {
  const Peer& peer = bench::onednn();
  const OnednnSgemm sgemm = reinterpret_cast<OnednnSgemm>(peer.symbol("dnnl_sgemm"));
  if (sgemm == nullptr) {
    state.SkipWithError("library not found");
    return;
  }
  peer.threads(threads);
  Operands o(s);
  for (auto _ : state) {
    run_onednn(sgemm, s, o);
    benchmark::ClobberMemory();
  }
  set_counters(state, s);
}

// A plain read of the matrix operand's bytes (sixteen integer sums, which vectorise), counted as the
// product's flops so that it compares with the matrix-vector runs.
void BM_stream(benchmark::State& state, Shape s) {
  Operands o(s);
  const std::vector<float>& mat = s.m == 1 ? o.b : o.a;
  std::vector<uint32_t> words(mat.size());
  std::memcpy(words.data(), mat.data(), mat.size() * sizeof(float));
  const size_t n16 = words.size() / 16 * 16;
  for (auto _ : state) {
    uint32_t sum[16] = {};
    for (size_t i = 0; i < n16; i += 16) {
      for (int l = 0; l < 16; ++l) sum[l] += words[i + l];
    }
    benchmark::DoNotOptimize(sum);
  }
  set_counters(state, s);
}

// Ours and oneDNN's sgemm at one thread, call by call alternately in one process, so that both
// see the same moments of a shared machine; no other library's threads exist. Each side's
// fastest call ("ixo", "oneDNN") and median call ("ixo-median", "oneDNN-median") give its rate.
void BM_paired(benchmark::State& state, Shape s) {
  const Peer& peer = bench::onednn();
  const OnednnSgemm sgemm = reinterpret_cast<OnednnSgemm>(peer.symbol("dnnl_sgemm"));
  if (sgemm == nullptr) {
    state.SkipWithError("library not found");
    return;
  }
  ixo::set_num_threads(1);
  peer.threads(1);
  Operands o(s);
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    run_ours(s, o);
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    run_onednn(sgemm, s, o);
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    ours.push_back(std::chrono::duration<double>(t1 - t0).count());
    theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  if (ours.empty()) return;
  const double flops = 2.0 * double(s.m) * double(s.n) * double(s.k) * 1e-9;
  auto report = [&](const std::string& name, std::vector<double>& calls) {
    std::sort(calls.begin(), calls.end());
    state.counters[name] = flops / calls.front();
    state.counters[name + "-median"] = flops / calls[calls.size() / 2];
  };
  report("ixo", ours);
  report("oneDNN", theirs);
}

// The shapes of the paired table: the square products and MobileNet's 1 x 1 layers.
bool paired_shape(const Shape& s) {
  return (s.m == s.n && s.n == s.k && s.m >= 1024) || (s.col_major && s.m >= 64 && s.k >= 32);
}

// The float row-tile body alone on one 8 x 16 block (the pair body on 16 x 16), depth 256,
// every operand in L1: its rate against the core's limit for separate multiplies and adds,
// measured in the same run (rates by CPU time, so that a shared machine's preemption does not
// count).
using RowTiles = void (*)(const float*, int32_t, const float*, const float*, int64_t, float*,
                          int64_t, bool);
constexpr int32_t kBodyDepth = 256;

// rows 8 for a row-tile body, 16 for a body of row-tile pairs.
void BM_body(benchmark::State& state, RowTiles body, int rows) {
  std::vector<float> a(static_cast<size_t>(rows * kBodyDepth)), b(16 * kBodyDepth),
      c(static_cast<size_t>(rows * 16), 0.0f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (float& v : a) v = d(rng);
  for (float& v : b) v = d(rng);
  const float alpha = 1.0f;
  for (auto _ : state) {
    body(&alpha, kBodyDepth, a.data(), b.data(), 4, c.data(), rows, false);
    benchmark::ClobberMemory();
  }
  state.counters["GFLOPS"] = benchmark::Counter(2.0 * rows * 16 * kBodyDepth * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

#if defined(__x86_64__)
// Seven multiply chains and seven add chains of zeroed 256-bit (or 512-bit) registers, each op
// waiting only on its own chain's previous op: as many as the pipes can overlap.
#define BENCH_LIMIT_PAIR(R, M, A) \
  "vmulps %%" R "mm14, %%" R "mm" #M ", %%" R "mm" #M "\n\t"    \
  "vaddps %%" R "mm15, %%" R "mm" #A ", %%" R "mm" #A "\n\t"
#define BENCH_LIMIT_LOOP(R)                                                                 \
  asm volatile("vzeroall\n\t1:\n\t" BENCH_LIMIT_PAIR(R, 0, 7) BENCH_LIMIT_PAIR(R, 1, 8)     \
                   BENCH_LIMIT_PAIR(R, 2, 9) BENCH_LIMIT_PAIR(R, 3, 10)                    \
                       BENCH_LIMIT_PAIR(R, 4, 11) BENCH_LIMIT_PAIR(R, 5, 12)               \
                           BENCH_LIMIT_PAIR(R, 6, 13) "dec %0\n\t jnz 1b"                 \
               : "+r"(n)                                                                   \
               :                                                                           \
               : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",   \
                 "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc")
template <bool WIDE>
void BM_limit(benchmark::State& state) {
  constexpr int64_t kTurns = 1000;
  for (auto _ : state) {
    int64_t n = kTurns;
    if (WIDE) {
      BENCH_LIMIT_LOOP("z");
    } else {
      BENCH_LIMIT_LOOP("y");
    }
  }
  state.counters["GFLOPS"] = benchmark::Counter(
      14.0 * (WIDE ? 16 : 8) * kTurns * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
#undef BENCH_LIMIT_LOOP
#undef BENCH_LIMIT_PAIR
#endif

// Registers the body rows of every level this processor runs, each beside its limit.
void register_bodies() {
  benchmark::RegisterBenchmark("body/portable/8x16x256", BM_body,
                               &ixo::kernels::sgemm_8x4_generic_portable, 8);
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    benchmark::RegisterBenchmark("body/avx2/8x16x256", BM_body,
                                 &ixo::kernels::sgemm_8x4_generic_avx2, 8);
    benchmark::RegisterBenchmark("body/avx2-pairs/16x16x256", BM_body,
                                 &ixo::kernels::sgemm_8x4_generic_pairs_avx2, 16);
    benchmark::RegisterBenchmark("limit/avx2", BM_limit<false>);
  }
  if (__builtin_cpu_supports("avx512f")) {
    benchmark::RegisterBenchmark("body/avx512/8x16x256", BM_body,
                                 &ixo::kernels::sgemm_8x4_generic_avx512, 8);
    benchmark::RegisterBenchmark("limit/avx512", BM_limit<true>);
  }
#endif
}

bool matrix_vector(const Shape& s) { return s.m == 1 || s.n == 1; }

std::string shape_name(const Shape& s, int threads) {
  return std::string(s.col_major ? "cm:" : "") + std::to_string(s.m) + "x" +
         std::to_string(s.n) + "x" + std::to_string(s.k) + (threads == 1 ? "/1thread" : "/all");
}

const char* const kLibraries[] = {"ixo", "OpenBLAS", "BLIS", "oneDNN"};
constexpr int kGroups = 11;

// Group g < 8: library g / 2 at one thread (g even) or all; 8 the stream reads, 9 the bodies,
// 10 the paired one-thread calls.
void register_group(int g, int all) {
  if (g < 8) {
    const int library = g / 2, threads = g % 2 == 0 ? 1 : all;
    for (const Shape& s : kShapes) {
      const std::string name =
          std::string(kLibraries[library]) + "/" + shape_name(s, threads == 1 ? 1 : 0);
      benchmark::internal::Benchmark* b = nullptr;
      if (library == 0) {
        b = benchmark::RegisterBenchmark(name.c_str(), BM_ixo, s, threads);
      } else if (library == 3) {
        b = benchmark::RegisterBenchmark(name.c_str(), BM_onednn, s, threads);
      } else {
        b = benchmark::RegisterBenchmark(name.c_str(), BM_peer,
                                         library == 1 ? &bench::openblas() : &bench::blis(), s,
                                         threads);
      }
      // One thread: its CPU time, which a shared machine's preemption does not inflate.
      b->Unit(benchmark::kMillisecond);
      if (threads != 1) b->UseRealTime();
    }
  } else if (g == 8) {
    for (const Shape& s : kShapes) {
      if (!matrix_vector(s)) continue;
      benchmark::RegisterBenchmark(("stream/" + shape_name(s, 1)).c_str(), BM_stream, s)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  } else if (g == 9) {
    register_bodies();
  } else {
    for (const Shape& s : kShapes) {
      if (!paired_shape(s)) continue;
      benchmark::RegisterBenchmark(("paired/" + shape_name(s, 1)).c_str(), BM_paired, s)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int all = bench::all_threads();
  std::vector<brel_bench::Group> groups;
  for (int g = 0; g < kGroups; ++g)
    groups.push_back({"group " + std::to_string(g), [all, g] { register_group(g, all); }});
  std::map<std::string, double> best;
  for (const brel_bench::Result& r : brel_bench::runIsolated(&argc, argv, groups)) {
    auto it = r.counters.find("GFLOPS");
    if (it != r.counters.end() && it->second > best[r.name]) best[r.name] = it->second;
    for (const char* side : {"ixo", "oneDNN", "ixo-median", "oneDNN-median"}) {
      auto p = r.counters.find(side);
      const std::string key = std::string(side) + "@" + r.name;
      if (p != r.counters.end() && p->second > best[key]) best[key] = p->second;
    }
  }
  auto value = [&best](const std::string& name) {
    for (const auto& [k, v] : best) {
      if (k.rfind(name, 0) == 0) return v;
    }
    return 0.0;
  };
  std::printf("\nGFLOPS, each library and thread count timed in a child process of its own "
              "(1 thread by CPU time, all threads by real time)\n");
  std::printf("%-30s %9s %9s %9s %9s %10s\n", "shape", "ixo", "OpenBLAS", "BLIS", "oneDNN",
              "ixo/best");
  for (int threads : {1, 0}) {
    for (const Shape& s : kShapes) {
      const std::string key = shape_name(s, threads);
      double peer_best = 0.0, any = 0.0;
      double v[4];
      for (int l = 0; l < 4; ++l) {
        v[l] = value(std::string(kLibraries[l]) + "/" + key);
        if (l > 0 && v[l] > peer_best) peer_best = v[l];
        any += v[l];
      }
      if (any <= 0) continue;  // filtered out
      std::printf("%-30s %9.1f %9.1f %9.1f %9.1f %10.2f\n", key.c_str(), v[0], v[1], v[2], v[3],
                  peer_best > 0 ? v[0] / peer_best : 0.0);
    }
  }
  std::printf("\nGFLOPS at 1 thread, ixo and oneDNN called alternately in one process (no "
              "other library's threads exist), the fastest and the median call of each\n");
  std::printf("%-30s %9s %9s %10s %9s %9s %10s\n", "shape", "ixo", "oneDNN", "ixo/oneDNN",
              "ixo med", "dnnl med", "med ratio");
  for (const Shape& s : kShapes) {
    if (!paired_shape(s)) continue;
    const std::string key = "paired/" + shape_name(s, 1);
    const double ours = value("ixo@" + key), theirs = value("oneDNN@" + key);
    const double oursMed = value("ixo-median@" + key), theirsMed = value("oneDNN-median@" + key);
    if (ours + theirs <= 0) continue;
    std::printf("%-30s %9.1f %9.1f %10.2f %9.1f %9.1f %10.2f\n", shape_name(s, 1).c_str(), ours,
                theirs, theirs > 0 ? ours / theirs : 0.0, oursMed, theirsMed,
                theirsMed > 0 ? oursMed / theirsMed : 0.0);
  }
  std::printf("\n%-30s %10s %10s %8s\n", "matrix-vector", "ixo", "stream", "ratio");
  for (const Shape& s : kShapes) {
    if (!matrix_vector(s)) continue;
    const std::string key = shape_name(s, 1);
    const double ours = value("ixo/" + key), stream = value("stream/" + key);
    if (ours + stream <= 0) continue;
    std::printf("%-30s %10.1f %10.1f %8.2f\n", key.c_str(), ours, stream,
                stream > 0 ? ours / stream : 0.0);
  }
  std::printf("\n%-30s %10s %10s %8s\n", "body in L1 (CPU time)", "GFLOPS", "limit", "ratio");
  for (const char* level : {"portable", "avx2", "avx2-pairs", "avx512"}) {
    const std::string isa = std::string(level).substr(0, std::string(level).find('-'));
    const double body = value(std::string("body/") + level + "/");
    if (body <= 0) continue;
    const double limit = value("limit/" + (isa == "portable" ? std::string("avx2") : isa));
    std::printf("%-30s %10.1f %10.1f %8.2f\n", level, body, limit,
                limit > 0 ? body / limit : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
