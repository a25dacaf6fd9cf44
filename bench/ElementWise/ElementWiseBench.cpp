// "ElementWiseAdd" and a broadcast "ElementWiseMultiply": ours as a one-node graph through the
// provider table, against a plain loop over the same bytes compiled for this machine. Beside our
// time, the share of it that copying the client's input and output bytes takes.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LayerBench.hpp"
#include "PlainLoops.hpp"

namespace {

using brel_bench::StaticTensor;

// Pairs an operator type with its operand shape; both the graph version and the plain loop take
// the same case, so their results can be compared by name.
struct Case {
  const char* name;
  const char* opType;
  uint32_t rows;  // the second operand is [rows, cols] for the add, [cols] for the multiply
  uint32_t cols;
  // When set, the second operand holds one value per column that applies to every row; otherwise
  // it has an element for each element of the first.
  bool broadcast;
};

const Case kCases[] = {
    {"Add 4096", "ElementWiseAdd", 64, 64, false},
    {"Add 65536", "ElementWiseAdd", 256, 256, false},
    {"Multiply 64x64 * 64", "ElementWiseMultiply", 64, 64, true},
    {"Multiply 512x128 * 128", "ElementWiseMultiply", 512, 128, true},
};
constexpr double kGoal = 0.9;

size_t elements(const Case& c) { return size_t{c.rows} * c.cols; }
// For "Multiply 512x128 * 128" this is 128, against 65536 elements in the first operand and the
// result.
size_t operandElements(const Case& c) { return c.broadcast ? c.cols : elements(c); }

std::vector<float> filled(size_t n, int seed) {
  std::vector<float> v(n);
  // The remainder runs from 0 to 22, so values lie between -2.5 and 3.0 in steps of 0.25; with
  // seed 1, index 0 gives -2.25 and index 1 gives -0.5.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 7 + seed) % 23) * 0.25f - 2.5f;
  return v;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ours(benchmark::State& state, Case c) {
  brel_bench::useThreads(1);
  const std::vector<float> x = filled(elements(c), 1), y = filled(operandElements(c), 5);
  std::vector<float> out(elements(c));
  // The operand's shape carries the broadcast: [64] for the 64x64 multiply, [64, 64] for the add
  // of the same size.
  StaticTensor operand{VYN_DATATYPE_FLOAT_32,
                       c.broadcast ? std::vector<uint32_t>{c.cols}
                                   : std::vector<uint32_t>{c.rows, c.cols},
                       std::vector<uint8_t>(y.size() * sizeof(float))};
  std::memcpy(operand.bytes.data(), y.data(), operand.bytes.size());
  brel_bench::OneNodeGraph g(c.opType, {c.rows, c.cols}, {operand}, {}, {c.rows, c.cols});
  if (!g.ok()) {
    state.SkipWithError("graph not finalized");
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (g.execute(x.data(), x.size(), out.data(), out.size()) != VYN_SUCCESS) {
      state.SkipWithError("execute failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  // Read before the copy buffers are allocated, so their allocation isn't charged to execute.
  const double executeSeconds = secondsSince(t0);
  // The copies execute makes of the client's buffers: the input in, the result out.
  std::vector<float> inCopy(x.size()), outCopy(out.size(), 1.0f);
  const auto t1 = std::chrono::steady_clock::now();
  // Runs as many rounds as the timed loop did, so the two totals divide directly into a share; 0.2
  // s of copies beside 1 s of execution gives 0.2.
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    std::memcpy(inCopy.data(), x.data(), x.size() * sizeof(float));
    std::memcpy(out.data(), outCopy.data(), out.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  if (executeSeconds > 0) state.counters["copy share"] = secondsSince(t1) / executeSeconds;
  // One addition or multiplication per result element, so 4096 for a 64x64 case.
  brel_bench::setGflops(state, static_cast<double>(elements(c)));
  brel_bench::useThreads(brel_bench::allThreads());
}

void BM_plain(benchmark::State& state, Case c) {
  const std::vector<float> x = filled(elements(c), 1), y = filled(operandElements(c), 5);
  std::vector<float> out(elements(c));
  for (auto _ : state) {
    if (c.broadcast) {
      brel_bench::plainBroadcastMultiply(x.data(), y.data(), out.data(), c.rows, c.cols);
    } else {
      brel_bench::plainAdd(x.data(), y.data(), out.data(), out.size());
    }
    benchmark::ClobberMemory();
  }
  brel_bench::setGflops(state, static_cast<double>(elements(c)));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<brel_bench::RatioRow> rows;
  // Rows carry the bare case name, while the benchmarks below are registered with the library in
  // front, as in "ours/Add 4096".
  for (const Case& c : kCases) rows.push_back({c.name, kGoal});
  auto group = [](const char* library, void (*run)(benchmark::State&, Case)) {
    // Captures library and run by value, because the inner function outlives the call that builds
    // it.
    return brel_bench::Group{library, [=] {
                               for (const Case& c : kCases)
                                 benchmark::RegisterBenchmark(
                                     (std::string(library) + "/" + c.name).c_str(), run, c)
                                     ->UseRealTime();
                             }};
  };
  return brel_bench::runWithRatios(argc, argv, {group("ours", BM_ours), group("plain", BM_plain)},
                                   "ours", {"plain"}, rows);
}
