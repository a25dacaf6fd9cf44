// Cost of one parallel loop: dispatch to 15 pinned workers and wait for them.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "../Support/BusyLoad.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/ClusterMgr.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"

namespace {

constexpr size_t kWorkers = 15;

// One cluster of the given CPUs.
std::vector<vyn::core::Cluster> oneCluster(std::vector<int32_t> cores) {
  std::vector<vyn::core::Cluster> list(1);
  list[0].m_cores = std::move(cores);
  list[0].m_coreType = vyn::core::kCoreTypeAll;
  list[0].m_cpuMaster = static_cast<uint32_t>(list[0].m_cores.front());
  return list;
}

// The median and the 99th percentile of single loops, in microseconds.
void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

// One cluster of n CPUs taken from the allowed set (repeated when it holds fewer).
std::vector<vyn::core::Cluster> someCpus(size_t n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int32_t> allowed;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) allowed.push_back(c);
    }
  }
  if (allowed.empty()) allowed.push_back(0);
  std::vector<int32_t> cores;
  for (size_t i = 0; i < n; ++i) cores.push_back(allowed[i % allowed.size()]);
  return oneCluster(std::move(cores));
}

vyn::core::ClusterMgr& manager() {
  static vyn::core::ClusterMgr mgr(someCpus(kWorkers));
  return mgr;
}

// Arguments: the number of workers (every CPU, one fewer, 4 and 1) and the number of busy
// processes beside the measurement. Reports the median and the 99th percentile of single loops
// besides the mean.
void BM_EmptyLoop(benchmark::State& state) {
  const auto workers = static_cast<uint32_t>(state.range(0));
  vyn::core::ClusterMgr mgr(someCpus(workers));
  const std::function<void(int32_t)> job = [](int32_t) {};
  mgr.parallelFor(0, 0, job);  // starts the workers
  brel_bench::BusyLoad busy(static_cast<int>(state.range(1)));
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    mgr.parallelFor(0, workers, job);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                     .count());
  }
  reportPercentiles(state, us);
  state.counters["workers"] = mgr.activeWorkerCount();
}
BENCHMARK(BM_EmptyLoop)
    ->ArgsProduct({{kWorkers, kWorkers - 1, 4, 1}, {0}})
    ->ArgsProduct({{kWorkers}, {8, 15}})
    ->UseRealTime();

// One worker on the caller's own CPU, the caller kept there: every loop is a hand-off to the
// worker and back (as at one thread). Argument: the number of busy processes beside it.
void BM_EmptyLoopOnCallerCpu(benchmark::State& state) {
  cpu_set_t before;
  CPU_ZERO(&before);
  sched_getaffinity(0, sizeof(before), &before);
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof(one), &one);
  {
    vyn::core::ClusterMgr mgr(oneCluster({cpu}));
    const std::function<void(int32_t)> job = [](int32_t) {};
    mgr.parallelFor(0, 0, job);
    brel_bench::BusyLoad busy(static_cast<int>(state.range(0)));
    std::vector<double> us;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      mgr.parallelFor(0, 1, job);
      us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
              .count());
    }
    reportPercentiles(state, us);
  }
  sched_setaffinity(0, sizeof(before), &before);
}
BENCHMARK(BM_EmptyLoopOnCallerCpu)->Arg(0)->Arg(15)->UseRealTime();

// A loop of one index over every worker: one worker runs it.
void BM_SingleTaskLoop(benchmark::State& state) {
  auto& mgr = manager();
  const std::function<void(int32_t)> job = [](int32_t) {};
  mgr.parallelFor(0, 0, job);
  for (auto _ : state) mgr.parallelFor(0, 1, job);
}
BENCHMARK(BM_SingleTaskLoop)->UseRealTime();

// 15 tasks of 256 multiply-adds each.
void BM_FifteenTinyTasks(benchmark::State& state) {
  auto& mgr = manager();
  static std::array<std::array<float, 256>, kWorkers> in{};
  static std::array<float, kWorkers> out{};
  const std::function<void(int32_t)> job = [](int32_t i) {
    float acc = 0.f;
    for (float v : in[i]) acc += v * 1.0001f;
    out[i] = acc;
  };
  mgr.parallelFor(0, 0, job);
  for (auto _ : state) {
    mgr.parallelFor(0, kWorkers, job);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FifteenTinyTasks)->UseRealTime();

// As the kernels call it: a new interface object per loop over the thread's own manager.
void BM_FifteenTinyTasksThroughInterface(benchmark::State& state) {
  static std::array<float, kWorkers> out{};
  const std::function<void(int32_t)> job = [](int32_t i) { out[i] = static_cast<float>(i) * 0.5f; };
  for (auto _ : state) {
    std::unique_ptr<vyn::core::IPerfInfrastructure> perf =
        std::make_unique<vyn::core::CpuPerfInfrastructure>();
    perf->parallelFor(0, kWorkers, job);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["workers"] = vyn::core::ClusterMgr::getInstance()->activeWorkerCount();
}
BENCHMARK(BM_FifteenTinyTasksThroughInterface)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
