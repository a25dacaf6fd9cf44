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

// Threads of this process now; 0 when unknown.
int processThreads();

// For a benchmark whose libraries all run on the calling thread: prints so, with the process's
// thread count, and a warning when some library has started a thread of its own.
void printCallingThreadNote();

// For a benchmark whose peer links a BLAS that starts its thread pool as it loads: runs the
// program again with that pool at one thread, once. Call first in main.
void restartWithOneThreadBlas(char** argv);

// A row of a ratio table: the benchmark name after "library/", and the least ratio wanted of
// ours over the best peer (0: none).
struct RatioRow {
  std::string key;
  double goal = 0;
};

// The best value of `counter` over the results named "library/key" (with any suffix after a
// further "/"); 0 without one.
double bestOf(const std::vector<Result>& results, const std::string& counter,
              const std::string& library, const std::string& key);

// Prints the isolation note, then per row ours, each peer's and ours over the best peer's value
// of `counter`, with the goal when the row has one.
void printRatios(const std::vector<Result>& results, const std::string& counter,
                 const char* firstColumn, const std::string& ours,
                 const std::vector<std::string>& peers, const std::vector<RatioRow>& rows);

// Runs `measure` in a child process and returns the bytes it returned; false when the child
// failed.
bool inChildBytes(const std::function<std::string()>& measure, std::string* bytes);

// Runs `measure` in a child process and returns its values; empty when the child failed.
std::vector<double> inChild(const std::function<std::vector<double>()>& measure);

// The one value of `measure` run in a child process; NaN when the child failed.
double inChildValue(const std::function<double()>& measure);

}  // namespace brel_bench
