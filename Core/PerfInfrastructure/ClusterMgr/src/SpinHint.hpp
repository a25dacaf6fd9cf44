// The clock and the processor hint of the polling loops.
#pragma once

#include <chrono>
#include <cstdint>

namespace vyn {
namespace core {

inline int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pause longer than this between two looks of a polling thread means that its CPU ran another
// thread meanwhile.
constexpr int64_t kPreemptedNs = 50000;
// A pause longer than this: another thread had the CPU for a time slice, as a process competing
// for it does (short stops of the machine itself do not mark a CPU contended).
constexpr int64_t kLostSliceNs = 1000000;

// Tells the core that this is a polling loop (it lowers the loop's power and frees the core's
// shared resources for its sibling thread); nothing where no such hint exists.
inline void relaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace core
}  // namespace vyn
