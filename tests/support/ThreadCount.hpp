// The threads of this process, as /proc/self/task lists them.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace brel_test {

// Kernel flag of a task that has begun to exit (PF_EXITING, /proc/<pid>/stat field 9).
constexpr unsigned long kTaskExiting = 0x4;

// Whether the stat line of a task shows it exiting; false for a line it cannot read.
inline bool statShowsExiting(const std::string& stat) {
  // The name, in parentheses, may hold spaces; the state (field 3) follows its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  const char* p = stat.c_str() + close + 1;
  for (int field = 3; field < 9; ++field) {
    while (*p == ' ') ++p;
    while (*p != ' ' && *p != '\0') ++p;
  }
  char* end = nullptr;
  const unsigned long flags = std::strtoul(p, &end, 10);
  return end != p && (flags & kTaskExiting) != 0;
}

// Threads of this process that are not ending. A thread's join returns once it has cleared
// its id, while the kernel still lists it until its exit is done: counted by name alone, a
// thread that has just been joined may still be there.
inline size_t threadCount() {
  size_t n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string stat;
    // A thread gone since the listing is not counted.
    if (std::getline(in, stat) && !statShowsExiting(stat)) ++n;
  }
  closedir(dir);
  return n;
}

// The thread count once it is the expected one, or after five seconds: the library may end
// a thread of its own a little after the call that lets it go.
inline size_t threadCountSettlingAt(size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t n = threadCount();
  while (n != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = threadCount();
  }
  return n;
}

}  // namespace brel_test
