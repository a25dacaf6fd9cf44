#include "Isolation.hpp"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

namespace brel_bench {

const char* const kIsolationNote =
    "each library timed in a child process of its own: no other library's threads exist while "
    "it runs";

namespace {

bool writeAll(int fd, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// Forks; the child runs `body` with the write end of a pipe and ends without running the
// parent's exit handlers. The parent gets what the child wrote, and false when it failed.
bool forkWithPipe(const std::function<void(int)>& body, std::string* received) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    body(fds[1]);
    close(fds[1]);
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  close(fds[1]);
  *received = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Prints like the console reporter and sends each iteration run as a line of tab-separated
// fields: name, milliseconds, then counter name and value pairs.
class ForwardingReporter : public benchmark::ConsoleReporter {
 public:
  ForwardingReporter(int fd, bool printContext)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular),
        m_fd(fd),
        m_printContext(printContext) {}
  bool ReportContext(const Context& context) override {
    return m_printContext ? ConsoleReporter::ReportContext(context) : true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::ostringstream line;
      line.precision(17);
      line << r.benchmark_name() << '\t'
           << r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
      for (const auto& [name, counter] : r.counters) line << '\t' << name << '\t' << counter.value;
      line << '\n';
      const std::string s = line.str();
      writeAll(m_fd, s.data(), s.size());
    }
  }

 private:
  int m_fd;
  bool m_printContext;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::vector<Result> runIsolated(int* argc, char** argv, const std::vector<Group>& groups) {
  benchmark::Initialize(argc, argv);
  std::vector<Result> results;
  bool first = true;
  for (const Group& group : groups) {
    std::string received;
    const bool ok = forkWithPipe(
        [&](int fd) {
          group.registerBenchmarks();
          ForwardingReporter reporter(fd, first);
          benchmark::RunSpecifiedBenchmarks(&reporter);
        },
        &received);
    first = false;
    if (!ok) std::fprintf(stderr, "warning: the child of %s failed\n", group.name.c_str());
    for (const std::string& line : split(received, '\n')) {
      const std::vector<std::string> f = split(line, '\t');
      if (f.size() < 2) continue;
      Result r{f[0], std::strtod(f[1].c_str(), nullptr), {}};
      for (size_t i = 2; i + 1 < f.size(); i += 2)
        r.counters[f[i]] = std::strtod(f[i + 1].c_str(), nullptr);
      results.push_back(std::move(r));
    }
  }
  return results;
}

int processThreads() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  int threads = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  }
  std::fclose(f);
  return threads;
}

void printCallingThreadNote() {
  const int threads = processThreads();
  if (threads == 1) {
    std::printf("\nevery library ran on the calling thread: 1 thread in the process after the "
                "runs\n");
  } else {
    std::printf("\nwarning: %d threads in the process after the runs: some library started "
                "threads of its own\n",
                threads);
  }
}

void restartWithOneThreadBlas(char** argv) {
  if (std::getenv("OPENBLAS_NUM_THREADS")) return;
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  execv("/proc/self/exe", argv);
}

double bestOf(const std::vector<Result>& results, const std::string& counter,
              const std::string& library, const std::string& key) {
  const std::string name = library + "/" + key;
  double best = 0;
  for (const Result& r : results) {
    if (r.name.compare(0, name.size(), name) != 0 ||
        (r.name.size() > name.size() && r.name[name.size()] != '/')) {
      continue;
    }
    auto it = r.counters.find(counter);
    if (it != r.counters.end() && it->second > best) best = it->second;
  }
  return best;
}

void printRatios(const std::vector<Result>& results, const std::string& counter,
                 const char* firstColumn, const std::string& ours,
                 const std::vector<std::string>& peers, const std::vector<RatioRow>& rows) {
  std::printf("\n%s\n%s of each library\n%-40s %9s", kIsolationNote, counter.c_str(), firstColumn,
              ours.c_str());
  for (const std::string& p : peers) std::printf(" %9s", p.c_str());
  std::printf(" %7s %5s\n", "ratio", "goal");
  for (const RatioRow& row : rows) {
    const double mine = bestOf(results, counter, ours, row.key);
    double best = 0;
    std::printf("%-40s %9.1f", row.key.c_str(), mine);
    for (const std::string& p : peers) {
      const double v = bestOf(results, counter, p, row.key);
      std::printf(" %9.1f", v);
      if (v > best) best = v;
    }
    const double ratio = best > 0 ? mine / best : 0.0;
    if (row.goal > 0) {
      std::printf(" %7.2f %5.2f%s\n", ratio, row.goal, ratio + 1e-9 < row.goal ? "  below" : "");
    } else {
      std::printf(" %7.2f\n", ratio);
    }
  }
}

bool inChildBytes(const std::function<std::string()>& measure, std::string* bytes) {
  return forkWithPipe(
      [&](int fd) {
        const std::string s = measure();
        writeAll(fd, s.data(), s.size());
      },
      bytes);
}

std::vector<double> inChild(const std::function<std::vector<double>()>& measure) {
  std::string received;
  const bool ok = inChildBytes(
      [&] {
        const std::vector<double> v = measure();
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
      },
      &received);
  if (!ok || received.size() % sizeof(double) != 0) return {};
  std::vector<double> v(received.size() / sizeof(double));
  std::memcpy(v.data(), received.data(), received.size());
  return v;
}

double inChildValue(const std::function<double()>& measure) {
  const std::vector<double> v = inChild([&] { return std::vector<double>{measure()}; });
  return v.size() == 1 ? v[0] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace brel_bench
