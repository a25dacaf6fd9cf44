// Each library of a benchmark timed in a child process of its own. The children are forked one
// after the other from a parent that never runs a library, so while one library is timed no
// other library's threads exist, spinning or asleep.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brel_bench {

// How an isolated table was measured; printed with it.
extern const char* const kIsolationNote;

// One benchmark run as its child reported it.
struct Result {
  std::string name;
  double ms = 0;  // real time per iteration
  std::map<std::string, double> counters;
};

// Benchmarks registered and run in one child process.
struct Group {
  std::string name;
  std::function<void()> registerBenchmarks;
};

// Initializes Google Benchmark from the command line, then, group by group, forks a child that
// registers the group's benchmarks, runs those the filter selects (printed as usual) and sends
// their results back through a pipe. Returns every iteration run of every child in run order.
std::vector<Result> runIsolated(int* argc, char** argv, const std::vector<Group>& groups);

// Runs `measure` in a child process and returns the bytes it returned; false when the child
// failed.
bool inChildBytes(const std::function<std::string()>& measure, std::string* bytes);

// Runs `measure` in a child process and returns its values; empty when the child failed.
std::vector<double> inChild(const std::function<std::vector<double>()>& measure);

// The one value of `measure` run in a child process; NaN when the child failed.
double inChildValue(const std::function<double()>& measure);

}  // namespace brel_bench
