// How a table of body levels runs each level: natively, emulated or not at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/MathLibrary/EmulatedBodies.hpp"

namespace brel_test {

// How a table runs one level of bodies.
enum class LevelRun { native, emulated, absent };

inline LevelRun native_if(bool runs) { return runs ? LevelRun::native : LevelRun::absent; }

// The 512-bit level of a table: native where the processor has the instructions its bodies
// need, else emulated where the processor has the 256-bit level the emulation is built for.
inline LevelRun avx512_run(bool native) {
  if (native) return LevelRun::native;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
    return LevelRun::emulated;
  }
#endif
  return LevelRun::absent;
}

// Prints how the table runs the level and records it as a property of the running test.
inline void report_level(const char* level, LevelRun run) {
  const char* how = "not run (the processor lacks it)";
  if (run == LevelRun::native) how = "native";
  if (run == LevelRun::emulated) {
    how = "emulated (built for x86-64-v3, 512-bit intrinsics by SIMDe)";
  }
  std::printf("level %s: %s\n", level, how);
  ::testing::Test::RecordProperty(std::string("level ") + level, how);
}

// One level of a table: its name, its bodies and how they run.
template <typename Bodies>
struct Level {
  const char* name;
  Bodies bodies;
  LevelRun run;
};

// The 512-bit level: the library's bodies where the processor runs them, else the emulated ones.
template <typename Bodies>
Level<Bodies> avx512_level(Bodies library, Bodies emulated, bool native) {
  const LevelRun run = avx512_run(native);
  return {"avx512", run == LevelRun::emulated ? emulated : library, run};
}

// The levels that run, in order; each level is reported, the ones that do not run too.
template <typename Bodies>
std::vector<Level<Bodies>> running_levels(std::initializer_list<Level<Bodies>> levels) {
  std::vector<Level<Bodies>> out;
  for (const Level<Bodies>& level : levels) {
    report_level(level.name, level.run);
    if (level.run != LevelRun::absent) out.push_back(level);
  }
  return out;
}

}  // namespace brel_test
