// MobileNetV1 and V2 (1.0, 224 x 224, float32 NHWC, batch 1) end to end: our graph (built and
// finalized once, VynGraph_execute timed) beside XNNPACK's subgraph runtime and oneDNN, same
// weights, one thread and all threads. Ends with a check of the peers' top-5 against ours, the
// milliseconds side by side and the share of our time per layer family from the profiling events.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "../Layers/LayerBench.hpp"
#include "../Support/BusyLoad.hpp"
#include "NetworkModel.hpp"
#include "NetworkPeers.hpp"
#include "OurNetwork.hpp"

namespace {

using brel_net::LayerKind;
using brel_net::Network;

struct Model {
  const char* label;
  Network net;
  std::vector<float> input;
};

std::vector<Model>& models() {
  static std::vector<Model> all = [] {
    std::vector<Model> m;
    m.push_back({"MobileNetV1 1.0 224", brel_net::makeMobileNetV1(1.0f, 224), {}});
    m.push_back({"MobileNetV2 1.0 224", brel_net::makeMobileNetV2(1.0f, 224), {}});
    for (Model& x : m) x.input = brel_net::makeInput(x.net);
    return m;
  }();
  return all;
}

std::string key(const Model& m, int threads) {
  return std::string(m.label) + (threads == 1 ? " /1" : " /all");
}

// Milliseconds per inference of the last run of each benchmark, by "library/key".
std::map<std::string, double> g_ms;
// Busy processes beside each measurement.
int g_busy = 0;

template <typename Run>
void timeLoop(benchmark::State& state, const std::string& name, Run run) {
  brel_bench::BusyLoad busy(g_busy);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("inference failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (state.iterations() > 0) g_ms[name] = ms / static_cast<double>(state.iterations());
}

void BM_xnnpack(benchmark::State& state, int model, int threads) {
  brel_bench::settle("XNNPACK");
  const Model& m = models()[model];
  pthreadpool_t pool = threads == 1 ? nullptr : pthreadpool_create(size_t(threads));
  {
    brel_bench::XnnpackNetwork x(m.net, m.input.data(), pool);
    if (!x.error().empty()) {
      state.SkipWithError(x.error().c_str());
    } else {
      timeLoop(state, "XNNPACK/" + key(m, threads), [&] { return x.run(); });
    }
  }
  if (pool) pthreadpool_destroy(pool);
}

void BM_onednn(benchmark::State& state, int model, int threads) {
  brel_bench::settle("oneDNN");
  omp_set_num_threads(threads);
  const Model& m = models()[model];
  brel_bench::OnednnNetwork d(m.net, m.input.data());
  if (!d.error().empty()) {
    state.SkipWithError(d.error().c_str());
  } else {
    timeLoop(state, "oneDNN/" + key(m, threads), [&] {
      d.run();
      return true;
    });
  }
  omp_set_num_threads(brel_bench::allThreads());
}

double bestPeer(const std::string& k) {
  double best = 0;
  for (const char* peer : {"XNNPACK/", "oneDNN/"}) {
    auto it = g_ms.find(peer + k);
    if (it != g_ms.end() && (best == 0 || it->second < best)) best = it->second;
  }
  return best;
}

void BM_ours(benchmark::State& state, int model, int threads) {
  brel_bench::settle("ours");
  brel_bench::useThreads(threads);
  const Model& m = models()[model];
  {
    brel_bench::OurNetwork g(m.net);
    if (!g.error().empty()) {
      state.SkipWithError(g.error().c_str());
    } else {
      const std::string k = key(m, threads);
      timeLoop(state, "ours/" + k, [&] { return g.execute(m.input); });
      auto ours = g_ms.find("ours/" + k);
      const double peer = bestPeer(k);
      if (peer > 0 && ours != g_ms.end()) state.counters["vs_best_peer"] = ours->second / peer;
    }
  }
  brel_bench::useThreads(brel_bench::allThreads());
}

std::vector<int> top5(const float* p, size_t n) {
  std::vector<int> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  std::partial_sort(idx.begin(), idx.begin() + 5, idx.end(),
                    [p](int a, int b) { return p[a] > p[b]; });
  idx.resize(5);
  return idx;
}

// Each peer's output against ours, once, untimed; a warning names a peer that disagrees.
void checkPeers() {
  std::printf("\n");
  for (const Model& m : models()) {
    const size_t n = brel_net::elementCount(m.net, m.net.output);
    brel_bench::OurNetwork g(m.net);
    if (!g.execute(m.input)) {
      std::printf("warning: %s: our graph did not run (%s)\n", m.label, g.error().c_str());
      continue;
    }
    const std::vector<float>& ours = g.output();
    const std::vector<int> want = top5(ours.data(), n);
    auto compare = [&](const char* peer, const float* got) {
      double diff = 0;
      for (size_t i = 0; i < n; ++i) diff = std::max(diff, double(std::fabs(got[i] - ours[i])));
      const std::vector<int> have = top5(got, n);
      const bool same = have == want && diff < 1e-3;
      std::printf("%s%s %s: top-1 %d/%d, top-5 %s, max |p - ours| %.2g\n",
                  same ? "check " : "warning: ", m.label, peer, have[0], want[0],
                  have == want ? "same" : "differs", diff);
    };
    {
      brel_bench::XnnpackNetwork x(m.net, m.input.data(), nullptr);
      if (x.error().empty() && x.run()) {
        compare("XNNPACK", x.output().data());
      } else {
        std::printf("warning: %s XNNPACK: %s\n", m.label, x.error().c_str());
      }
    }
    {
      brel_bench::OnednnNetwork d(m.net, m.input.data());
      if (d.error().empty()) {
        d.run();
        compare("oneDNN", d.output());
      } else {
        std::printf("warning: %s oneDNN: %s\n", m.label, d.error().c_str());
      }
    }
  }
}

void printTable(int all) {
  std::printf("\n%-26s %9s %9s %9s %12s %5s\n", "network (ms per inference)", "ours", "XNNPACK",
              "oneDNN", "ours/best", "goal");
  for (const Model& m : models())
    for (int threads : {1, all}) {
      const std::string k = key(m, threads);
      auto ms = [&](const char* lib) {
        auto it = g_ms.find(std::string(lib) + "/" + k);
        return it == g_ms.end() ? 0.0 : it->second;
      };
      const double ours = ms("ours"), best = bestPeer(k);
      const double goal = threads == 1 ? 1.25 : 1.5, ratio = best > 0 ? ours / best : 0.0;
      std::printf("%-26s %9.2f %9.2f %9.2f %12.2f %5.2f%s\n", k.c_str(), ours, ms("XNNPACK"),
                  ms("oneDNN"), ratio, goal, ratio > goal + 1e-9 ? "  above" : "");
    }
}

// Layer family of a layer, 1x1 convolutions apart from the others.
std::string family(const brel_net::Layer& l) {
  switch (l.kind) {
    case LayerKind::Conv2d: return l.kh == 1 && l.kw == 1 ? "Conv2d 1x1" : "Conv2d 3x3";
    case LayerKind::DepthwiseConv2d: return "DepthWiseConv2d";
    case LayerKind::Add: return "ElementWiseAdd";
    case LayerKind::GlobalAvgPool: return "PoolAvg2d";
    case LayerKind::FullyConnected: return "FullyConnected";
    case LayerKind::Reshape: return "Reshape";
    case LayerKind::Softmax: return "Softmax";
  }
  return "?";
}

// The family of one of our nodes: that of the layer whose name it starts with (the longest),
// "Relu6" for a node other than the layer's own when the layer ends in one.
std::string familyOfNode(const Network& net, const std::string& node) {
  const brel_net::Layer* best = nullptr;
  for (const brel_net::Layer& l : net.layers)
    if (node.compare(0, l.name.size(), l.name) == 0 && (!best || l.name.size() > best->name.size()))
      best = &l;
  if (!best) return "other";
  if (node != best->name && best->relu6) return "Relu6";
  return family(*best);
}

// Our time per family from the node events of profiled executions, beside oneDNN's primitives
// timed one by one.
void printFamilies(int all) {
  constexpr int kRuns = 10;
  for (const Model& m : models())
    for (int threads : {1, all}) {
      brel_bench::settle("ours");
      brel_bench::useThreads(threads);
      std::map<std::string, double> oursUs;
      std::string error;
      {
        brel_bench::OurNetwork g(m.net);
        error = g.error();
        if (error.empty()) oursUs = g.profileNodes(m.input, kRuns, &error);
      }
      std::map<std::string, double> peerMs;
      {
        brel_bench::settle("oneDNN");
        omp_set_num_threads(threads);
        brel_bench::OnednnNetwork d(m.net, m.input.data());
        d.run();
        peerMs = d.layerTimes(kRuns);
      }
      if (!error.empty()) {
        std::printf("\nwarning: %s: no profile (%s)\n", key(m, threads).c_str(), error.c_str());
        continue;
      }
      std::map<std::string, std::pair<double, double>> byFamily;  // ours ms, oneDNN ms
      double total = 0;
      for (const auto& [node, us] : oursUs) {
        byFamily[familyOfNode(m.net, node)].first += us / 1000.0;
        total += us / 1000.0;
      }
      for (const brel_net::Layer& l : m.net.layers) {
        auto it = peerMs.find(l.name);
        if (it != peerMs.end()) byFamily[family(l)].second += it->second;
      }
      std::vector<std::pair<std::string, std::pair<double, double>>> rows(byFamily.begin(),
                                                                           byFamily.end());
      std::sort(rows.begin(), rows.end(),
                [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
      std::printf("\n%s, our time per layer family (node events, mean of %d runs)\n",
                  key(m, threads).c_str(), kRuns);
      std::printf("%-18s %9s %7s %14s %9s\n", "family", "ours ms", "share", "oneDNN ms", "gap ms");
      for (const auto& [name, t] : rows)
        std::printf("%-18s %9.3f %6.1f%% %14.3f %9.3f\n", name.c_str(), t.first,
                    total > 0 ? 100.0 * t.first / total : 0.0, t.second, t.first - t.second);
    }
  brel_bench::useThreads(all);
  omp_set_num_threads(all);
}

}  // namespace

int main(int argc, char** argv) {
  const int all = brel_bench::allThreads();
  const std::vector<int> busyLevels = brel_bench::busyLevels(argc, argv, {0, 8, 15});
  struct Library {
    const char* name;
    void (*run)(benchmark::State&, int, int);
  } libraries[] = {{"XNNPACK", BM_xnnpack}, {"oneDNN", BM_onednn}, {"ours", BM_ours}};
  benchmark::Initialize(&argc, argv);
  for (int busy : busyLevels) {
    g_busy = busy;
    g_ms.clear();
    const std::string load = busy == 0 ? "" : " busy " + std::to_string(busy);
    // Peers first: our rows carry the ratio to the best of them. (A second run of the default
    // reporter crashes this version of the library: each level gets its own.)
    for (const Library& lib : libraries)
      for (int threads : {1, all})
        for (int m = 0; m < int(models().size()); ++m)
          benchmark::RegisterBenchmark(
              (std::string(lib.name) + "/" + key(models()[m], threads) + load).c_str(), lib.run, m,
              threads)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
    if (busy != 0) {
      std::printf("\nwith %d busy processes beside each measurement; goals: ours /all at most "
                  "ours /1 and at most 2.0 x the best peer /all\n",
                  busy);
    }
    printTable(all);
    for (const Model& m : models()) {
      const double one = g_ms["ours/" + key(m, 1)], many = g_ms["ours/" + key(m, all)];
      if (one > 0 && many > 0)
        std::printf("%-26s %9.2f  (ours /all over ours /1)\n", m.label, many / one);
    }
  }
  g_busy = 0;
  checkPeers();
  printFamilies(all);
  benchmark::Shutdown();
  return 0;
}
