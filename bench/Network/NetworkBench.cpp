// MobileNetV1 and V2 (1.0, 224 x 224) and MobileNetV1 0.25 at 128 (float32 NHWC, batch 1) end
// to end: our graph (built and finalized once, VynGraph_execute timed) beside XNNPACK's subgraph
// runtime and oneDNN, same weights, one thread and all threads. Ends with a check of the peers'
// top-5 against ours, the milliseconds side by side and our time per layer family from the
// profiling events beside oneDNN's primitives for the same layers. Every library and thread
// count runs in a child process of its own.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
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
    m.push_back({"MobileNetV1 0.25 128", brel_net::makeMobileNetV1(0.25f, 128), {}});
    for (Model& x : m) x.input = brel_net::makeInput(x.net);
    return m;
  }();
  return all;
}

std::string key(const Model& m, int threads) {
  return std::string(m.label) + (threads == 1 ? " /1" : " /all");
}

// Milliseconds per inference of each benchmark, by "library/key", from the children's results.
std::map<std::string, double> g_ms;
// Busy processes beside each measurement.
int g_busy = 0;
// The load average when the measurements of the current table started.
std::string g_startLoad;

std::string loadAverage() {
  double load[3] = {0, 0, 0};
  char text[64];
  if (getloadavg(load, 3) != 3) return "unknown";
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", load[0], load[1], load[2]);
  return text;
}

// One untimed inference first, so that no library's first touch of its buffers is timed.
template <typename Run>
void timeLoop(benchmark::State& state, Run run) {
  brel_bench::BusyLoad busy(g_busy);
  if (!run()) {
    state.SkipWithError("inference failed");
    return;
  }
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("inference failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

// Name and value lines, the way a child sends a map back.
std::string encode(const std::map<std::string, double>& values) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& [name, v] : values) out << name << '\t' << v << '\n';
  return out.str();
}

std::map<std::string, double> decode(const std::string& bytes) {
  std::map<std::string, double> values;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.rfind('\t');
    if (tab != std::string::npos) values[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
  }
  return values;
}

// The values `measure` returns, computed in a child process; empty when it failed.
std::map<std::string, double> isolated(const std::function<std::map<std::string, double>()>& measure) {
  std::string bytes;
  if (!brel_bench::inChildBytes([&] { return encode(measure()); }, &bytes)) return {};
  return decode(bytes);
}

void BM_xnnpack(benchmark::State& state, int model, int threads) {
  const Model& m = models()[model];
  pthreadpool_t pool = threads == 1 ? nullptr : pthreadpool_create(size_t(threads));
  {
    brel_bench::XnnpackNetwork x(m.net, m.input.data(), pool);
    if (!x.error().empty()) {
      state.SkipWithError(x.error().c_str());
    } else {
      timeLoop(state, [&] { return x.run(); });
    }
  }
  if (pool) pthreadpool_destroy(pool);
}

void BM_onednn(benchmark::State& state, int model, int threads) {
  omp_set_num_threads(threads);
  const Model& m = models()[model];
  brel_bench::OnednnNetwork d(m.net, m.input.data());
  if (!d.error().empty()) {
    state.SkipWithError(d.error().c_str());
  } else {
    timeLoop(state, [&] {
      d.run();
      return true;
    });
  }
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
  brel_bench::useThreads(threads);
  const Model& m = models()[model];
  brel_bench::OurNetwork g(m.net);
  if (!g.error().empty()) {
    state.SkipWithError(g.error().c_str());
  } else {
    timeLoop(state, [&] { return g.execute(m.input); });
  }
}

std::vector<int> top5(const float* p, size_t n) {
  std::vector<int> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  std::partial_sort(idx.begin(), idx.begin() + 5, idx.end(),
                    [p](int a, int b) { return p[a] > p[b]; });
  idx.resize(5);
  return idx;
}

// The network's output as named values ("0", "1", ...), or "error" and nothing else.
std::map<std::string, double> outputValues(const float* p, size_t n) {
  std::map<std::string, double> v;
  for (size_t i = 0; i < n; ++i) v[std::to_string(i)] = p[i];
  return v;
}

std::vector<float> outputOf(const std::map<std::string, double>& values, size_t n) {
  std::vector<float> out;
  if (values.size() != n) return out;
  for (size_t i = 0; i < n; ++i) out.push_back(float(values.at(std::to_string(i))));
  return out;
}

// Whether the filter selected our benchmark of the model at that thread count.
bool selected(const Model& m, int threads) { return g_ms.count("ours/" + key(m, threads)) > 0; }

// Each peer's output against ours, once, untimed, each library in a child process; a warning
// names a peer that disagrees.
void checkPeers(int all) {
  std::printf("\n");
  for (const Model& m : models()) {
    if (!selected(m, 1) && !selected(m, all)) continue;
    const size_t n = brel_net::elementCount(m.net, m.net.output);
    const std::vector<float> ours = outputOf(isolated([&] {
      brel_bench::OurNetwork g(m.net);
      if (!g.execute(m.input)) return std::map<std::string, double>{};
      return outputValues(g.output().data(), n);
    }), n);
    if (ours.empty()) {
      std::printf("warning: %s: our graph did not run\n", m.label);
      continue;
    }
    const std::vector<int> want = top5(ours.data(), n);
    auto compare = [&](const char* peer, const std::vector<float>& got) {
      if (got.empty()) {
        std::printf("warning: %s %s: did not run\n", m.label, peer);
        return;
      }
      double diff = 0;
      for (size_t i = 0; i < n; ++i) diff = std::max(diff, double(std::fabs(got[i] - ours[i])));
      const std::vector<int> have = top5(got.data(), n);
      const bool same = have == want && diff < 1e-3;
      std::printf("%s%s %s: top-1 %d/%d, top-5 %s, max |p - ours| %.2g\n",
                  same ? "check " : "warning: ", m.label, peer, have[0], want[0],
                  have == want ? "same" : "differs", diff);
    };
    compare("XNNPACK", outputOf(isolated([&] {
              brel_bench::XnnpackNetwork x(m.net, m.input.data(), nullptr);
              if (!x.error().empty() || !x.run()) return std::map<std::string, double>{};
              return outputValues(x.output().data(), n);
            }), n));
    compare("oneDNN", outputOf(isolated([&] {
              omp_set_num_threads(1);
              brel_bench::OnednnNetwork d(m.net, m.input.data());
              if (!d.error().empty()) return std::map<std::string, double>{};
              d.run();
              return outputValues(d.output(), n);
            }), n));
  }
}

void printTable(int all) {
  std::printf("\nload average when the measurements started: %s", g_startLoad.c_str());
  std::printf("\n%s\n%-26s %9s %9s %9s %12s %5s\n", brel_bench::kIsolationNote, "network (ms per inference)", "ours", "XNNPACK",
              "oneDNN", "ours/best", "goal");
  for (const Model& m : models())
    for (int threads : {1, all}) {
      if (!selected(m, threads)) continue;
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

// The entry of a profile map that holds the graph's own time rather than a node's.
const char* const kGraphKey = "(graph)";

// Our time per family from the node events of profiled executions, beside oneDNN's primitives
// timed within whole passes of its network, each in a child process of its own; ours over
// oneDNN's per family.
void printFamilies(int all) {
  constexpr int kRuns = 10;
  constexpr double kGoal = 1.5;
  for (const Model& m : models())
    for (int threads : {1, all}) {
      if (!selected(m, threads)) continue;
      const std::map<std::string, double> oursUs = isolated([&] {
        brel_bench::useThreads(threads);
        brel_bench::OurNetwork g(m.net);
        std::string e = g.error();
        std::map<std::string, double> us;
        double graphUs = 0;
        if (e.empty()) us = g.profileNodes(m.input, kRuns, &e, &graphUs);
        if (!e.empty()) return std::map<std::string, double>{};
        us[kGraphKey] = graphUs;
        return us;
      });
      const std::map<std::string, double> peerMs = isolated([&] {
        omp_set_num_threads(threads);
        brel_bench::OnednnNetwork d(m.net, m.input.data());
        d.run();
        return d.layerTimes(kRuns);
      });
      if (oursUs.empty()) {
        std::printf("\nwarning: %s: no profile\n", key(m, threads).c_str());
        continue;
      }
      std::map<std::string, std::pair<double, double>> byFamily;  // ours ms, oneDNN ms
      double total = 0;
      const double graphMs = oursUs.at(kGraphKey) / 1000.0;
      for (const auto& [node, us] : oursUs) {
        if (node == kGraphKey) continue;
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
      std::printf("\n%s, time per layer family, best of %d whole runs per layer (ours: node "
                  "events; oneDNN: each primitive timed in its pass; each library in a child "
                  "process of its own)\n",
                  key(m, threads).c_str(), kRuns);
      std::printf("%-18s %9s %7s %14s %9s %11s %5s\n", "family", "ours ms", "share", "oneDNN ms",
                  "gap ms", "ours/oneDNN", "goal");
      for (const auto& [name, t] : rows) {
        std::printf("%-18s %9.3f %6.1f%% %14.3f %9.3f", name.c_str(), t.first,
                    total > 0 ? 100.0 * t.first / total : 0.0, t.second, t.first - t.second);
        if (t.second > 0) {
          const double ratio = t.first / t.second;
          std::printf(" %11.2f %5.2f%s\n", ratio, kGoal, ratio > kGoal + 1e-9 ? "  above" : "");
        } else {
          std::printf(" %11s\n", "-");
        }
      }
      std::printf("graph's own cost (execute event beyond its nodes) %.3f ms, %.2f%% of the "
                  "families' sum\n",
                  graphMs, total > 0 ? 100.0 * graphMs / total : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int all = brel_bench::allThreads();
  struct Library {
    const char* name;
    void (*run)(benchmark::State&, int, int);
  } libraries[] = {{"XNNPACK", BM_xnnpack}, {"oneDNN", BM_onednn}, {"ours", BM_ours}};
  for (int busy : brel_bench::busyLevels(argc, argv, {0, 8, 15})) {
    g_busy = busy;
    g_ms.clear();
    std::vector<brel_bench::Group> groups;
    for (const Library& lib : libraries)
      for (int threads : {1, all})
        groups.push_back({std::string(lib.name) + (threads == 1 ? " /1" : " /all"), [=] {
                            for (int m = 0; m < int(models().size()); ++m)
                              benchmark::RegisterBenchmark(
                                  (std::string(lib.name) + "/" + key(models()[m], threads)).c_str(),
                                  lib.run, m, threads)
                                  ->Unit(benchmark::kMillisecond)
                                  ->UseRealTime();
                          }});
    if (busy != 0) std::printf("\n%d busy processes beside each measurement\n", busy);
    g_startLoad = loadAverage();
    for (const brel_bench::Result& r : brel_bench::runIsolated(&argc, argv, groups)) {
      const std::string name = r.name.substr(0, r.name.rfind("/real_time"));
      if (!g_ms.count(name) || r.ms < g_ms[name]) g_ms[name] = r.ms;
    }
    if (busy == 0) {
      checkPeers(all);
      printTable(all);
      printFamilies(all);
      continue;
    }
    std::printf("\nwith %d busy processes beside each measurement; goals: ours /all at most "
                "ours /1 and at most 2.0 x the best peer /all\n",
                busy);
    printTable(all);
    for (const Model& m : models()) {
      const double one = g_ms["ours/" + key(m, 1)], many = g_ms["ours/" + key(m, all)];
      if (one > 0 && many > 0)
        std::printf("%-26s %9.2f  (ours /all over ours /1)\n", m.label, many / one);
    }
  }
  g_busy = 0;
  benchmark::Shutdown();
  return 0;
}
