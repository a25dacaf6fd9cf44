#include "BlockCopy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using vyn::util::blockCopyNeedsChunks;
using vyn::util::copyBlock;

// A destination `ahead` bytes past the source's offset in its page, `bytes` long, with guard
// bytes on both sides that must stay as they are.
struct Placement {
  size_t ahead;
  size_t bytes;
  bool chunks;
};

TEST(BlockCopyTest, CopiesEveryByteAndNothingElseWhereverTheDestinationLies) {
  const Placement cases[] = {
      {16, 200704, true},  {1, 4096, true},    {63, 2048, true},   {8, 2049, true},
      {16, 2111, true},    {32, 65536 + 5, true}, {0, 200704, false}, {64, 200704, false},
      {4080, 200704, false}, {16, 2047, false}, {16, 0, false},     {2048, 777, false}};
  constexpr size_t kGuard = 64;
  for (const Placement& c : cases) {
    SCOPED_TRACE("ahead " + std::to_string(c.ahead) + ", " + std::to_string(c.bytes) + " bytes");
    std::vector<unsigned char> pool(2 * c.bytes + 3 * 4096 + 4 * kGuard);
    unsigned char* base = pool.data() + (4096 - reinterpret_cast<uintptr_t>(pool.data()) % 4096);
    unsigned char* src = base + kGuard;
    unsigned char* dst = src + (c.bytes + kGuard + 4095) / 4096 * 4096 + c.ahead;
    for (size_t i = 0; i < c.bytes; ++i) src[i] = static_cast<unsigned char>(i * 7 + 3);
    for (size_t i = 0; i < c.bytes + 2 * kGuard; ++i) dst[i - kGuard] = 0xA5;
    EXPECT_EQ(blockCopyNeedsChunks(dst, src, c.bytes), c.chunks);
    copyBlock(dst, src, c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) {
      ASSERT_EQ(dst[i], static_cast<unsigned char>(i * 7 + 3)) << "byte " << i;
    }
    for (size_t i = 1; i <= kGuard; ++i) {
      ASSERT_EQ(dst[-static_cast<ptrdiff_t>(i)], 0xA5) << "before, byte " << i;
      ASSERT_EQ(dst[c.bytes + i - 1], 0xA5) << "after, byte " << i;
    }
  }
}

}  // namespace
