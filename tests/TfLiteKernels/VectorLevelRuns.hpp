// The vector levels a bit-for-bit table runs: 0, 3 (AVX2) and 4 (AVX-512), each natively where
// the CPU has it; level 4 on a CPU with AVX2 only as its 16-lane body built again for AVX2
// (GCC and clang split each 64-byte vector into two 32-byte halves: the same operations on
// every lane, so the same bits).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace brel_test {

// What a table has for level 4 besides the CPU's own: the 16-lane body built again for AVX2, or
// nothing, the level's source being level 3's built for AVX-512.
enum class WideBody { Emulated, Level3Source };

struct LevelRun {
  int level;
  bool emulated;  // the 16-lane body under the AVX2 target
};

// The runs of levels 0, 3 and 4 on a CPU whose widest level is `widest`; prints one line per
// level under the table's name, a level that does not run included.
inline std::vector<LevelRun> vectorLevelRuns(const char* table, int widest, WideBody wide) {
  std::vector<LevelRun> runs;
  std::string lines;
  for (int level : {0, 3, 4}) {
    std::string how;
    if (level <= widest) {
      runs.push_back({level, false});
      how = "native";
    } else if (level == 4 && wide == WideBody::Emulated && widest >= 3) {
      runs.push_back({level, true});
      how = "emulated (16 lanes under AVX2)";
    } else {
#if defined(__x86_64__)
      how = level == 3 ? "not run (no AVX2 here)" : "not run (no AVX-512 here)";
      if (level == 4 && wide == WideBody::Level3Source) {
        how += "; its source is level 3's, built for AVX-512";
      }
#else
      how = "not run (x86-64 only)";
#endif
    }
    lines += "  level " + std::to_string(level) + ": " + how + "\n";
  }
  std::printf("%s:\n%s", table, lines.c_str());
  return runs;
}

// The widest level of a float-loop table of `count` levels (baseline, AVX2, AVX-512).
inline int widestOfLoopLevels(int count) { return count >= 3 ? 4 : count == 2 ? 3 : 0; }

}  // namespace brel_test
