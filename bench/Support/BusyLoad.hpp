// A busy machine on demand: plain CPU-bound child processes at the parent's priority, started
// for one measurement and stopped after it.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace brel_bench {

class BusyLoad {
 public:
  explicit BusyLoad(int processes) {
    const pid_t parent = getpid();
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) spin(parent);
      if (pid > 0) m_children.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : m_children) kill(pid, SIGKILL);
    for (pid_t pid : m_children) waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  int processes() const { return static_cast<int>(m_children.size()); }

 private:
  // The child touches nothing of the parent's state (only its own stack) and never returns;
  // it ends with the parent, killed.
  [[noreturn]] static void spin(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    volatile uint64_t x = 1;
    for (;;) x = x * 6364136223846793005ull + 1442695040888963407ull;
  }

  std::vector<pid_t> m_children;
};

// The busy levels, in processes: "--busy N[,N...]" (taken out of the arguments), else the
// BENCH_BUSY variable in the same form, else the fallback.
inline std::vector<int> busyLevels(int& argc, char** argv, std::vector<int> fallback) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const bool joined = std::strncmp(argv[i], "--busy=", 7) == 0;
    if (!joined && !(std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)) continue;
    text = joined ? argv[i] + 7 : argv[i + 1];
    const int drop = joined ? 1 : 2;
    for (int j = i; j + drop <= argc; ++j) argv[j] = j + drop < argc ? argv[j + drop] : nullptr;
    argc -= drop;
    break;
  }
  if (text.empty()) {
    const char* env = std::getenv("BENCH_BUSY");
    if (env) text = env;
  }
  if (text.empty()) return fallback;
  std::vector<int> levels;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    if (n >= 0 && n <= 1024) levels.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return levels.empty() ? fallback : levels;
}

}  // namespace brel_bench
