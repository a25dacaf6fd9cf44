// The peer libraries OpenBLAS, BLIS and oneDNN, loaded at run time for comparison, and what
// the math benchmarks share: thread counts, settling between libraries, timing each group of
// benchmarks in a child process of its own, the closing ratio table.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace bench {

struct Peer {
  const char* name = nullptr;
  void* handle = nullptr;
  bool int64 = false;  // the BLAS integer arguments are 64 bits wide
  void (*set_threads_int)(int) = nullptr;
  void (*set_threads_i64)(int64_t) = nullptr;

  bool loaded() const { return handle != nullptr; }
  void threads(int n) const {
    if (set_threads_int) set_threads_int(n);
    if (set_threads_i64) set_threads_i64(n);
  }
  void* symbol(const char* fn) const { return handle ? dlsym(handle, fn) : nullptr; }
};

inline Peer load_peer(const char* name, std::initializer_list<const char*> files,
                      const char* set_threads, bool set_threads_takes_i64) {
  Peer p;
  p.name = name;
  // A peer may bind the loading thread to one CPU while it initialises; undo that, so that
  // threads started later by anyone are not confined with it.
  setenv("OPENBLAS_MAIN_FREE", "1", 0);
  cpu_set_t saved;
  const bool have_mask = sched_getaffinity(0, sizeof(saved), &saved) == 0;
  for (const char* f : files) {
    p.handle = dlopen(f, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (p.handle) break;
  }
  if (have_mask) sched_setaffinity(0, sizeof(saved), &saved);
  if (!p.handle) return p;
  // BLIS tells the width of its integer arguments.
  auto int_size =
      reinterpret_cast<int64_t (*)()>(dlsym(p.handle, "bli_info_get_blas_int_type_size"));
  p.int64 = int_size && int_size() == 64;
  void* st = dlsym(p.handle, set_threads);
  if (set_threads_takes_i64) {
    p.set_threads_i64 = reinterpret_cast<void (*)(int64_t)>(st);
  } else {
    p.set_threads_int = reinterpret_cast<void (*)(int)>(st);
  }
  return p;
}

inline const Peer& openblas() {
  static Peer p = load_peer("OpenBLAS", {"libopenblas.so.0", "libopenblas.so"},
                            "openblas_set_num_threads", false);
  return p;
}
inline const Peer& blis() {
  static Peer p = load_peer("BLIS", {"libblis.so.4", "libblis.so"},
                            "bli_thread_set_num_threads", true);
  return p;
}

// oneDNN's row-major sgemm; its threads are OpenMP's.
inline const Peer& onednn() {
  static Peer p = load_peer("oneDNN", {"libdnnl.so.2", "libdnnl.so"}, "omp_set_num_threads",
                            false);
  return p;
}

// A peer's CBLAS gemm of element type T, called row-major without transposes, alpha 1, beta 0.
template <typename T>
class PeerGemm {
 public:
  PeerGemm(const Peer& peer, const char* symbol) : m_int64(peer.int64), m_fn(peer.symbol(symbol)) {}
  bool found() const { return m_fn != nullptr; }
  // Column-major operands (leading dimensions m, k, m) when col_major, else row-major.
  void operator()(int64_t m, int64_t n, int64_t k, const T* a, const T* b, T* c,
                  bool col_major = false) const {
    if (m_int64) {
      call<int64_t>(m, n, k, a, b, c, col_major);
    } else {
      call<int>(m, n, k, a, b, c, col_major);
    }
  }

 private:
  template <typename I>
  void call(int64_t m, int64_t n, int64_t k, const T* a, const T* b, T* c,
            bool col_major) const {
    const I M = static_cast<I>(m), N = static_cast<I>(n), K = static_cast<I>(k);
    if constexpr (std::is_floating_point<T>::value) {
      using F = void (*)(int, int, int, I, I, I, T, const T*, I, const T*, I, T, T*, I);
      if (col_major) {
        reinterpret_cast<F>(m_fn)(102, 111, 111, M, N, K, T(1), a, M, b, K, T(0), c, M);
      } else {
        reinterpret_cast<F>(m_fn)(101, 111, 111, M, N, K, T(1), a, K, b, N, T(0), c, N);
      }
    } else {
      using F = void (*)(int, int, int, I, I, I, const void*, const void*, I, const void*, I,
                         const void*, void*, I);
      const T one(1), zero(0);
      reinterpret_cast<F>(m_fn)(101, 111, 111, M, N, K, &one, a, K, b, N, &zero, c, N);
    }
  }
  bool m_int64;
  void* m_fn;
};

// Every online CPU, or BENCH_THREADS when it is set (for a machine shared with other work).
inline int all_threads() {
  if (const char* env = std::getenv("BENCH_THREADS")) {
    int n = std::atoi(env);
    if (n >= 1) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Gives the previous library's spinning threads time to go to sleep before another library
// runs, so that no library measures against another's busy workers.
inline void settle(const char* library) {
  static const char* last = nullptr;
  if (last != library) {
    usleep(500000);
    last = library;
  }
}

// fn(name, GFLOPS) for each plain run of `runs` that counted GFLOPS.
template <typename Fn>
void for_each_gflops(const std::vector<benchmark::BenchmarkReporter::Run>& runs, Fn fn) {
  for (const benchmark::BenchmarkReporter::Run& r : runs) {
    if (r.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || r.error_occurred) {
      continue;
    }
    auto it = r.counters.find("GFLOPS");
    if (it != r.counters.end()) fn(r.run_name.str(), it->second.value);
  }
}

// Keeps every run's GFLOPS for the closing table: ours over the better peer's for each key
// (the best run of each when --benchmark_repetitions is given).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<std::string> keys) : m_keys(std::move(keys)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for_each_gflops(runs, [this](const std::string& name, double gflops) {
      double& best = m_gflops[name];
      if (gflops > best) best = gflops;
    });
  }
  // The best GFLOPS of the runs whose names start with `name`, 0 without one.
  double value(const std::string& name) const {
    for (const auto& [k, v] : m_gflops) {
      if (k.rfind(name, 0) == 0) return v;
    }
    return 0.0;
  }
  void print_ratios() const {
    std::printf("\n%-30s %10s %10s %10s %8s\n", "shape", "ixo", "OpenBLAS", "BLIS", "ratio");
    for (const std::string& key : m_keys) {
      const double ours = value("ixo/" + key), ob = value("OpenBLAS/" + key),
                   bl = value("BLIS/" + key);
      const double best = ob > bl ? ob : bl;
      std::printf("%-30s %10.1f %10.1f %10.1f %8.2f\n", key.c_str(), ours, ob, bl,
                  best > 0 ? ours / best : 0.0);
    }
  }

 private:
  std::vector<std::string> m_keys;
  std::map<std::string, double> m_gflops;
};

}  // namespace bench
