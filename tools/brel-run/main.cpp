// Sample host: loads libBrelCpu.so the way an application does, prints its provider, builds,
// finalizes and executes a one-node network, then a whole network, timed and optionally
// profiled node by node.
//
//   brel-run [LIBRARY] [--network mobilenet_v1|lstm] [--width 1.0|0.75|0.5|0.25]
//            [--size 224|192|160|128] [--runs N] [--threads N] [--profile]
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "NetworkGraph.hpp"
#include "NetworkModel.hpp"
#include "VynInterface.h"

namespace {

std::string defaultLibraryPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "libBrelCpu.so";
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.find_last_of('/'));
  return dir + "/../lib/libBrelCpu.so";
}

std::string g_lastLog;

void keepLog(const char* fmt, VynLog_Level_t, uint64_t, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), fmt, args);
  g_lastLog = text;
}

bool report(const brel_net::Failure& f) {
  std::fprintf(stderr, "brel-run: %s failed with code %llu: %s\n", f.entry.c_str(),
               static_cast<unsigned long long>(f.code),
               g_lastLog.empty() ? "(nothing logged)" : g_lastLog.c_str());
  return false;
}

bool succeeded(Vyn_ErrorCode_t status, const char* entry) {
  return status == VYN_SUCCESS || report({entry, status});
}

struct Options {
  std::string library;
  std::string network;  // empty: the default demonstration
  float width = 0.25f;
  int size = 128;
  int runs = 10;
  int threads = 0;  // 0: IXO_NUM_THREADS as the environment has it
  bool profile = false;
  bool help = false;
};

void usage(FILE* out) {
  std::fprintf(
      out,
      "usage: brel-run [LIBRARY] [--network mobilenet_v1|lstm] [--width 1.0|0.75|0.5|0.25]\n"
      "                [--size 224|192|160|128] [--runs N] [--threads N] [--profile]\n"
      "       brel-run --help\n"
      "  LIBRARY      the back end to load; default ../lib/libBrelCpu.so beside this program\n"
      "  --network    mobilenet_v1 or lstm; without it a one-node ElementWiseAdd check,\n"
      "               then MobileNetV1\n"
      "  --width      MobileNetV1 width multiplier (default 0.25)\n"
      "  --size       MobileNetV1 input height and width (default 128)\n"
      "  --runs N     timed executes after the first one (default 10)\n"
      "  --threads N  sets IXO_NUM_THREADS=N before the library loads: at most N threads\n"
      "               for each math library product (default: every online CPU)\n"
      "  --profile    per-node median time and share, sorted by time\n"
      "Weights and input are synthetic (seeded pseudo-random): the top-5 classes are a\n"
      "fingerprint of the run, not a classification.\n");
}

// A refusal: the reason on one line, then the usage.
bool refuse(const std::string& reason) {
  std::fprintf(stderr, "brel-run: %s\n", reason.c_str());
  usage(stderr);
  return false;
}

// The whole text as a positive int, or 0.
int positiveInt(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

bool isValueOption(const std::string& a) {
  return a == "--network" || a == "--width" || a == "--size" || a == "--runs" || a == "--threads";
}

bool parse(int argc, char** argv, Options* o) {
  const char* widthSet = nullptr;
  const char* sizeSet = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o->help = true;
      return true;
    }
    const bool takesValue = isValueOption(a);
    if (takesValue && i + 1 >= argc) return refuse(a + " needs a value");
    const std::string value = takesValue ? argv[++i] : "";
    if (a == "--network") {
      if (value != "mobilenet_v1" && value != "lstm") {
        return refuse("--network must be mobilenet_v1 or lstm: " + value);
      }
      o->network = value;
    } else if (a == "--width") {
      if (value == "1.0" || value == "1") o->width = 1.0f;
      else if (value == "0.75") o->width = 0.75f;
      else if (value == "0.5") o->width = 0.5f;
      else if (value == "0.25") o->width = 0.25f;
      else return refuse("--width must be one of 1.0, 0.75, 0.5, 0.25: " + value);
      widthSet = "--width";
    } else if (a == "--size") {
      o->size = positiveInt(value);
      if (o->size != 224 && o->size != 192 && o->size != 160 && o->size != 128) {
        return refuse("--size must be one of 224, 192, 160, 128: " + value);
      }
      sizeSet = "--size";
    } else if (a == "--runs") {
      o->runs = positiveInt(value);
      if (o->runs == 0) return refuse("--runs must be a positive integer: " + value);
    } else if (a == "--threads") {
      o->threads = positiveInt(value);
      if (o->threads == 0) return refuse("--threads must be a positive integer: " + value);
    } else if (a == "--profile") {
      o->profile = true;
    } else if (!a.empty() && a[0] == '-' && a.find('=') != std::string::npos &&
               isValueOption(a.substr(0, a.find('=')))) {
      const size_t eq = a.find('=');
      return refuse("unknown option " + a + " (write " + a.substr(0, eq) + " " + a.substr(eq + 1) +
                    ")");
    } else if (!a.empty() && a[0] == '-') {
      return refuse("unknown option " + a);
    } else if (!o->library.empty()) {
      return refuse("one library path only: " + o->library + " and " + a);
    } else if (a.empty()) {
      return refuse("empty library path");
    } else {
      o->library = a;
    }
  }
  // Width and size shape MobileNetV1, which is also the default network.
  const char* shaping = widthSet ? widthSet : sizeSet;
  if (shaping && o->network == "lstm") {
    return refuse(std::string(shaping) + " needs --network mobilenet_v1");
  }
  if (o->library.empty()) o->library = defaultLibraryPath();
  return true;
}

// out = a + b through one "ElementWiseAdd" node of the built-in package.
bool runElementWiseAdd(const VynInterface_EntryTable_t& api, Vyn_ContextHandle_t context,
                       const Options&) {
  brel_net::GraphBuilder g(api);
  float a[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  float b[4] = {10.0f, 20.0f, 30.0f, 40.0f};
  float out[4] = {};
  if (!g.create(context, "brel-run") || !g.tensor(1, VYN_TENSOR_TYPE_APP_WRITE, {4}) ||
      !g.tensor(2, VYN_TENSOR_TYPE_APP_WRITE, {4}) ||
      !g.tensor(3, VYN_TENSOR_TYPE_APP_READ, {4}) ||
      !g.node("add", "ElementWiseAdd", {1, 2}, {3}) || !g.finalize() ||
      !g.execute({{1, a, 4}, {2, b, 4}}, {{3, out, 4}})) {
    return report(g.failure());
  }
  std::printf("one-node check:      ElementWiseAdd of 1 2 3 4 and 10 20 30 40\n");
  std::printf("output:             ");
  bool right = true;
  for (size_t i = 0; i < 4; ++i) {
    std::printf(" %g", static_cast<double>(out[i]));
    right = right && out[i] == a[i] + b[i];
  }
  std::printf(right ? " (as expected)\n\n" : "\n");
  if (!right) std::fprintf(stderr, "brel-run: ElementWiseAdd gave wrong values\n");
  return right;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One network run: execute() binds the client buffers and runs the graph once.
struct Job {
  std::string title;
  std::vector<brel_net::NodeInfo> nodes;
  std::function<bool(Vyn_ProfileHandle_t)> execute;
  std::function<void()> printResult;
};

// Node durations of the last profiled execute, by node name; the execute event's own duration
// and the sum of its node events.
bool readProfile(const VynInterface_EntryTable_t& api, Vyn_ProfileHandle_t profile,
                 std::map<std::string, std::vector<double>>* perNode, double* executeUs,
                 double* nodesUs) {
  const Vyn_ProfileEventHandle_t* events = nullptr;
  uint32_t count = 0;
  if (!succeeded(api.profileGetEvents(profile, &events, &count), "VynProfile_getEvents"))
    return false;
  for (uint32_t e = 0; e < count; ++e) {
    VynProfile_EventData_t data{};
    if (!succeeded(api.profileGetEventData(events[e], &data), "VynProfile_getEventData"))
      return false;
    if (data.type != 400) continue;
    *executeUs += static_cast<double>(data.value);
    const Vyn_ProfileEventHandle_t* subs = nullptr;
    uint32_t subCount = 0;
    if (!succeeded(api.profileGetSubEvents(events[e], &subs, &subCount), "VynProfile_getSubEvents"))
      return false;
    for (uint32_t s = 0; s < subCount; ++s) {
      VynProfile_EventData_t sub{};
      if (!succeeded(api.profileGetEventData(subs[s], &sub), "VynProfile_getEventData"))
        return false;
      if (sub.type != 404 || !sub.identifier || sub.identifier[0] != '_') continue;
      (*perNode)[sub.identifier + 1].push_back(static_cast<double>(sub.value));
      *nodesUs += static_cast<double>(sub.value);
    }
  }
  return true;
}

void printProfile(const std::vector<brel_net::NodeInfo>& nodes,
                  const std::map<std::string, std::vector<double>>& perNode) {
  struct Row {
    std::string name, type;
    double us;
  };
  std::vector<Row> rows;
  double total = 0;
  for (const brel_net::NodeInfo& n : nodes) {
    auto it = perNode.find(n.name);
    if (it == perNode.end() || it->second.empty()) continue;
    rows.push_back({n.name, n.opType, median(it->second)});
    total += rows.back().us;
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.us > b.us; });
  std::map<std::string, double> byType;
  for (const Row& r : rows) byType[r.type] += r.us;
  std::printf("%-20s %-16s %12s %7s\n", "node", "op type", "median us", "share");
  const double share = total > 0 ? 100.0 / total : 0.0;
  for (const Row& r : rows) {
    std::printf("%-20s %-16s %12.0f %6.1f%%\n", r.name.c_str(), r.type.c_str(), r.us, r.us * share);
  }
  std::vector<std::pair<std::string, double>> types(byType.begin(), byType.end());
  std::stable_sort(types.begin(), types.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::printf("by op type:");
  for (const auto& t : types) std::printf(" %s %.1f%%", t.first.c_str(), t.second * share);
  std::printf("\n");
}

bool timeJob(const VynInterface_EntryTable_t& api, const Job& job, int runs, bool profile) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  Clock::time_point t0 = Clock::now();
  if (!job.execute(0)) return false;
  const double first = ms(Clock::now() - t0);
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    if (terminal) {
      std::printf("\rrun %d/%d", r + 1, runs);
      std::fflush(stdout);
    }
    t0 = Clock::now();
    if (!job.execute(0)) return false;
    times.push_back(ms(Clock::now() - t0));
  }
  if (terminal) std::printf("\r%*s\r", 24, "");
  std::printf("first execute:       %.3f ms\n", first);
  std::printf("execute, %d runs:%*smedian %.3f ms, min %.3f ms\n", runs,
              runs < 10 ? 5 : (runs < 100 ? 4 : 3), "", median(times),
              *std::min_element(times.begin(), times.end()));
  if (profile) {
    Vyn_ProfileHandle_t handle = 0;
    if (!succeeded(api.profileCreate(2, &handle), "VynProfile_create")) return false;
    std::map<std::string, std::vector<double>> perNode;
    std::vector<double> inside, outside;  // per run: the event beyond its nodes, the rest
    bool ok = true;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int r = 0; ok && r < runs; ++r) {
      double executeUs = 0, nodesUs = 0;
      t0 = Clock::now();
      ok = job.execute(handle);
      const double wallUs = 1000.0 * ms(Clock::now() - t0);
      ok = ok && readProfile(api, handle, &perNode, &executeUs, &nodesUs);
      inside.push_back(executeUs - nodesUs);
      outside.push_back(wallUs - executeUs);
    }
    getrusage(RUSAGE_SELF, &after);
    api.profileFree(handle);
    if (!ok) return false;
    printProfile(job.nodes, perNode);
    // The graph's own cost: events, votes and logs between the nodes, then the lookup and the
    // copies of the client's buffers around them.
    const double own = median(inside), around = median(outside), total = median(times) * 1000.0;
    const size_t nodes = std::max<size_t>(perNode.size(), 1);
    std::printf("graph's own cost:    %.1f us between nodes (%.2f us per node), %.1f us around "
                "them; %.2f%% of the median execute\n",
                own, own / nodes, around, total > 0 ? 100.0 * (own + around) / total : 0.0);
    std::printf("page faults:         %.1f per profiled execute\n",
                static_cast<double>(after.ru_minflt - before.ru_minflt) / runs);
  }
  job.printResult();
  return true;
}

void printTop5(const std::string& title, const std::vector<float>& probabilities) {
  std::vector<size_t> order(probabilities.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const size_t k = std::min<size_t>(5, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                    [&](size_t a, size_t b) { return probabilities[a] > probabilities[b]; });
  std::printf("%s top-5:", title.c_str());
  for (size_t i = 0; i < k; ++i) {
    std::printf(" %zu (%.4f)", order[i], static_cast<double>(probabilities[order[i]]));
  }
  std::printf("\n");
}

void printValues(const char* label, const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x);
  std::printf("%-20s", label);
  for (size_t i = 0; i < std::min<size_t>(4, v.size()); ++i) {
    std::printf(" %.4f", static_cast<double>(v[i]));
  }
  std::printf(" ... (%zu values, mean %.4f)\n", v.size(), v.empty() ? 0.0 : sum / v.size());
}

std::string shapeText(const std::vector<uint32_t>& dims) {
  std::string s;
  for (uint32_t d : dims) s += (s.empty() ? "" : "x") + std::to_string(d);
  return s;
}

bool runMobileNet(const VynInterface_EntryTable_t& api, Vyn_ContextHandle_t context,
                  const Options& o) {
  const brel_net::Network net = brel_net::makeMobileNetV1(o.width, o.size);
  const std::vector<float> input = brel_net::makeInput(net);
  brel_net::NetworkGraph graph(api, net);
  char title[64];
  const char* format = o.width == 1.0f ? "MobileNetV1 %.1f %dx%d" : "MobileNetV1 %g %dx%d";
  std::snprintf(title, sizeof(title), format, static_cast<double>(o.width), o.size, o.size);
  std::printf("%s\n", title);
  const auto t0 = std::chrono::steady_clock::now();
  if (!graph.build(context, "mobilenet_v1")) return report(graph.failure());
  const double buildMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("weights and input:   synthetic (seeded pseudo-random); the top-5 below is a\n"
              "                     fingerprint of this run, not a classification\n");
  printValues("input:", input);
  std::printf("input shape:         %s float32 NHWC\n", shapeText(net.tensorShapes[0]).c_str());
  std::printf("nodes:               %zu\n", graph.nodes().size());
  std::printf("build and finalize:  %.3f ms\n", buildMs);
  Job job{title, graph.nodes(),
          [&](Vyn_ProfileHandle_t p) { return graph.execute(input, p) || report(graph.failure()); },
          [&] { printTop5(title, graph.outputs()[0]); }};
  return timeJob(api, job, o.runs, o.profile);
}

// One step of a projected LSTM layer: 640 inputs, 2048 cells, 640 outputs, batch 1.
bool runLstm(const VynInterface_EntryTable_t& api, Vyn_ContextHandle_t context, const Options& o) {
  constexpr uint32_t I = 640, C = 2048, O = 640;
  constexpr uint32_t kAbsent = 100;
  brel_net::GraphBuilder g(api);
  std::printf("LSTM step %u inputs, %u cells, %u outputs\n", I, C, O);
  std::vector<float> input = brel_net::uniformValues(I, 1.0f, 1);
  std::vector<float> hIn = brel_net::uniformValues(O, 0.5f, 2);
  std::vector<float> cIn = brel_net::uniformValues(C, 0.5f, 3);
  std::vector<float> hOut(O), cOut(C), out(O);
  const float rx = 1.0f / std::sqrt(static_cast<float>(I)), rh = 1.0f / std::sqrt(float(O));
  const float rp = 1.0f / std::sqrt(static_cast<float>(C));
  bool ok = g.create(context, "lstm") && g.tensor(1, VYN_TENSOR_TYPE_APP_WRITE, {1, I}) &&
            g.tensor(11, VYN_TENSOR_TYPE_APP_WRITE, {1, O}) &&
            g.tensor(12, VYN_TENSOR_TYPE_APP_WRITE, {1, C}) &&
            g.tensor(200, VYN_TENSOR_TYPE_APP_READ, {1, O}) &&
            g.tensor(201, VYN_TENSOR_TYPE_APP_READ, {1, C}) &&
            g.tensor(202, VYN_TENSOR_TYPE_APP_READ, {1, O}) &&
            g.tensor(kAbsent, VYN_TENSOR_TYPE_NULL, {1});
  // Op inputs in the op's order: input, input-to-forget/cell/output weights,
  // recurrent-to-forget/cell/output weights, forget/cell/output biases, state and cell in,
  // four layer-norm weights (absent), input-to-input and recurrent-to-input weights, three
  // peepholes (absent), input-gate bias, projection weights and bias.
  std::vector<uint32_t> ins(24, kAbsent);
  ins[0] = 1;
  ins[10] = 11;
  ins[11] = 12;
  struct Weight {
    int slot;
    std::vector<uint32_t> dims;
    float range;
  };
  const Weight weights[] = {{1, {C, I}, rx},  {2, {C, I}, rx},  {3, {C, I}, rx}, {4, {C, O}, rh},
                            {5, {C, O}, rh},  {6, {C, O}, rh},  {7, {C}, 0.1f},  {8, {C}, 0.1f},
                            {9, {C}, 0.1f},   {16, {C, I}, rx}, {17, {C, O}, rh}, {21, {C}, 0.1f},
                            {22, {O, C}, rp}, {23, {O}, 0.1f}};
  for (const Weight& w : weights) {
    if (!ok) break;
    const uint32_t id = 20 + static_cast<uint32_t>(w.slot);
    size_t count = 1;
    for (uint32_t d : w.dims) count *= d;
    ok = g.staticFloats(id, w.dims, brel_net::uniformValues(count, w.range, 100 + w.slot));
    ins[static_cast<size_t>(w.slot)] = id;
  }
  const auto t0 = std::chrono::steady_clock::now();
  ok = ok && g.node("lstm", "Lstm", ins, {200, 201, 202}) && g.finalize();
  if (!ok) return report(g.failure());
  const double buildMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("weights and input:   synthetic (seeded pseudo-random)\n");
  printValues("input:", input);
  std::printf("nodes:               %zu\n", g.nodes().size());
  std::printf("build and finalize:  %.3f ms\n", buildMs);
  Job job{"LSTM", g.nodes(),
          [&](Vyn_ProfileHandle_t p) {
            return g.execute({{1, input.data(), I}, {11, hIn.data(), O}, {12, cIn.data(), C}},
                             {{200, hOut.data(), O}, {201, cOut.data(), C}, {202, out.data(), O}},
                             p) ||
                   report(g.failure());
          },
          [&] { printValues("LSTM output:", out); }};
  return timeJob(api, job, o.runs, o.profile);
}

// Each graph gets a context of its own: context tensor ids are the client's per context.
bool inContext(const VynInterface_EntryTable_t& api, const Options& o,
               bool (*body)(const VynInterface_EntryTable_t&, Vyn_ContextHandle_t,
                            const Options&)) {
  Vyn_ContextHandle_t context = 0;
  if (!succeeded(api.contextCreate(nullptr, &context), "VynContext_create")) return false;
  const bool ok = body(api, context, o);
  return succeeded(api.contextFree(context, 0), "VynContext_free") && ok;
}

bool run(const VynInterface_EntryTable_t& api, const Options& o) {
  if (!succeeded(api.backendCreate(nullptr), "VynBackend_create")) return false;
  bool ok = true;
  if (o.network.empty()) {
    ok = inContext(api, o, runElementWiseAdd) && inContext(api, o, runMobileNet);
  } else {
    ok = inContext(api, o, o.network == "lstm" ? runLstm : runMobileNet);
  }
  api.backendFree();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) return 2;
  if (options.help) {
    usage(stdout);
    return 0;
  }
  // The math library reads its thread limit once, while it loads.
  if (options.threads > 0) {
    setenv("IXO_NUM_THREADS", std::to_string(options.threads).c_str(), 1);
  }
  const std::string& path = options.library;
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "brel-run: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  auto getProviders =
      reinterpret_cast<VynInterface_GetProvidersFn_t>(dlsym(lib, "VynInterface_getProviders"));
  if (!getProviders) {
    std::fprintf(stderr, "brel-run: %s has no VynInterface_getProviders\n", path.c_str());
    dlclose(lib);
    return 1;
  }
  const InterfaceProviderRecord* providers = nullptr;
  uint32_t count = 0;
  if (getProviders(&providers, &count) != VYN_SUCCESS || count == 0 || !providers) {
    std::fprintf(stderr, "brel-run: %s gave no provider\n", path.c_str());
    dlclose(lib);
    return 1;
  }
  const InterfaceProviderRecord& p = providers[0];
  const char* buildId = "";
  if (p.entryPoints.backendGetBuildId) p.entryPoints.backendGetBuildId(&buildId);
  const char* threads = std::getenv("IXO_NUM_THREADS");
  std::printf("library:             %s\n", path.c_str());
  std::printf("backend id:          %u\n", p.backendId);
  std::printf("provider:            %s\n", p.providerName ? p.providerName : "");
  std::printf("core API version:    %u.%u.%u\n", p.apiVersion.coreApiVersion.major,
              p.apiVersion.coreApiVersion.minor, p.apiVersion.coreApiVersion.patch);
  std::printf("backend API version: %u.%u.%u\n", p.apiVersion.backendApiVersion.major,
              p.apiVersion.backendApiVersion.minor, p.apiVersion.backendApiVersion.patch);
  std::printf("build id:            %s\n", buildId ? buildId : "");
  std::printf("IXO_NUM_THREADS:     %s\n\n", threads ? threads : "(unset: every online CPU)");
  std::fflush(stdout);

  if (p.entryPoints.logCreate) p.entryPoints.logCreate(keepLog, VYN_LOG_LEVEL_ERROR);
  const bool ran = run(p.entryPoints, options);
  if (p.entryPoints.logFree) p.entryPoints.logFree();
  dlclose(lib);
  return ran ? 0 : 1;
}
