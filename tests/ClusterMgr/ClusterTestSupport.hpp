// Helpers of the cluster manager tests: fixture topology trees, this machine's CPUs and the
// process's thread count.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/PerfInfrastructure/ClusterMgr/src/Cluster.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/CpuSet.hpp"
#include "Platform/SysRoot.hpp"
#include "support/SysTree.hpp"
#include "support/ThreadCount.hpp"

namespace cluster_test {

// A temporary system root; the system root points at it while the object lives.
class SysTree : public brel_test::SysTree {
 public:
  // cpufreq files of one CPU; an empty related text writes no related_cpus file.
  void cpu(unsigned c, const std::string& maxFreq, const std::string& related) const {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/cpufreq/";
    write(dir + "cpuinfo_max_freq", maxFreq);
    if (!related.empty()) write(dir + "related_cpus", related);
  }
};

// CPUs this process may run on, ascending.
inline std::vector<int32_t> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int32_t> cpus;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  return cpus;
}

inline vyn::core::CpuSet toSet(const std::vector<int32_t>& cpus) {
  vyn::core::CpuSet s;
  for (int32_t c : cpus) s.add(c);
  return s;
}

// The CPUs of the kernel's online list ("0-3,6,8-11"), read from the machine itself.
inline vyn::core::CpuSet onlineCpus() {
  std::ifstream in("/sys/devices/system/cpu/online");
  std::string line;
  std::getline(in, line);
  vyn::core::CpuSet s;
  const char* p = line.c_str();
  char* end = nullptr;
  for (long lo = std::strtol(p, &end, 10); end != p; lo = std::strtol(p, &end, 10)) {
    p = end;
    long hi = lo;
    if (*p == '-') {
      ++p;
      hi = std::strtol(p, &end, 10);
      p = end;
    }
    for (long c = lo; c <= hi; ++c) s.add(static_cast<int32_t>(c));
    if (*p == ',') ++p;
  }
  return s;
}

// What an affinity request for every online CPU gives a thread: the online list, bounded by
// the cgroup's cpuset but not by a narrower affinity the process was started with (taskset).
// Asked of the kernel on the calling thread, whose affinity is put back.
inline vyn::core::CpuSet everyOnlineCpu() {
  const vyn::core::CpuSet online = onlineCpus();
  cpu_set_t before;
  if (sched_getaffinity(0, sizeof(before), &before) != 0) return online;
  if (sched_setaffinity(0, vyn::core::CpuSet::kBytes, online.native()) != 0) return online;
  vyn::core::CpuSet granted;
  for (int32_t c : allowedCpus()) granted.add(c);
  sched_setaffinity(0, sizeof(before), &before);
  return granted;
}

// A cluster list over the given CPU groups with the given core types.
inline std::vector<vyn::core::Cluster> makeTopology(const std::vector<std::vector<int32_t>>& groups,
                                                    const std::vector<int32_t>& types) {
  std::vector<vyn::core::Cluster> list(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    list[i].m_cores = groups[i];
    list[i].m_coreType = i < types.size() ? types[i] : 0;
    list[i].m_cpuMaster = groups[i].empty() ? 0 : static_cast<uint32_t>(groups[i].front());
  }
  return list;
}

// Up to n allowed CPUs, repeating them when the machine allows fewer.
inline std::vector<int32_t> someCpus(size_t n) {
  std::vector<int32_t> allowed = allowedCpus();
  std::vector<int32_t> out;
  for (size_t i = 0; i < n && !allowed.empty(); ++i) out.push_back(allowed[i % allowed.size()]);
  return out;
}

using brel_test::threadCount;
using brel_test::threadCountSettlingAt;

// Thread count once it has stopped changing (a thread that has been let go may take a moment
// to end).
inline size_t stableThreadCount() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t n = threadCount();
  int unchanged = 0;
  while (unchanged < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t m = threadCount();
    unchanged = (m == n) ? unchanged + 1 : 0;
    n = m;
  }
  return n;
}

}  // namespace cluster_test

// Under the emulator the thread list also holds the emulator's own threads, which come and go.
#define EXPECT_THREAD_COUNT(n)                                  \
  do {                                                          \
    if (!BREL_EMULATED) {                                       \
      EXPECT_EQ(cluster_test::threadCountSettlingAt(n), (n));   \
    }                                                           \
  } while (0)
