// Copies of large blocks that keep memory speed whatever the two addresses are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyn {
namespace util {

// Blocks from this size on may take the C library's string-move path.
constexpr size_t kBlockCopyMinBytes = 2048;
// A destination this few bytes past the source's offset in its 4 KiB page.
constexpr uintptr_t kBlockCopyNearBytes = 64;

// The C library's string-move copy on x86 runs at a small fraction of memory speed when the
// destination lies a few bytes past the source modulo 4 KiB: every store then matches a load
// still in flight. Such copies go 64 bytes at a time instead.
inline bool blockCopyNeedsChunks(const void* dst, const void* src, size_t bytes) {
  const uintptr_t ahead =
      (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) & uintptr_t{4095};
  return bytes >= kBlockCopyMinBytes && ahead != 0 && ahead < kBlockCopyNearBytes;
}

// dst[0, bytes) = src[0, bytes); the ranges must not overlap.
inline void copyBlock(void* dst, const void* src, size_t bytes) {
  if (!blockCopyNeedsChunks(dst, src, bytes)) {
    if (bytes) std::memcpy(dst, src, bytes);
    return;
  }
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) std::memcpy(d + i, s + i, 64);
  if (i < bytes) std::memcpy(d + i, s + i, bytes - i);
}

}  // namespace util
}  // namespace vyn
