// The patch matrix and bias primitives of the convolution kernel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Common/BlockCopy.hpp"
#include "Core/PerfInfrastructure/ClusterMgr/src/CpuPerfInfrastructure.hpp"
#include "parallel_primitives.h"

namespace {

constexpr int64_t kPatchRowFloats = 32;
constexpr int64_t kBiasStep = 8;

int64_t roundUp(int64_t value, int64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// A core count the partition can divide by.
int64_t numCores() {
  int32_t cores = 0;
  vyn::core::CpuPerfInfrastructure().getNumCores(&cores);
  return cores < 1 ? 1 : cores;
}

// Runs job(i) for every i in [0, count): on the calling thread for a single item, otherwise on
// the worker threads, each task's items in one call so that an item costs no call of its own.
template <typename Job>
void runItems(int64_t count, const Job& job) {
  if (count <= 0) return;
  if (count == 1) {
    job(0);
    return;
  }
  vyn::core::CpuPerfInfrastructure infrastructure;
  constexpr int64_t kMaxItems = std::numeric_limits<int32_t>::max();
  for (int64_t first = 0; first < count; first += kMaxItems) {
    const int64_t items = std::min(kMaxItems, count - first);
    infrastructure.parallelForRanges(0, static_cast<uint32_t>(items),
                                     [&](int32_t lo, uint32_t n) {
                                       const int64_t end = first + lo + int64_t{n};
                                       for (int64_t i = first + lo; i < end; ++i) job(i);
                                     });
  }
}

struct PatchGeometry {
  const float* in;
  int64_t inH, inW, channels;
  int64_t padW, padH, strideW, strideH;
  int64_t filterW, filterH, dilW, dilH;
  int64_t outW;
  int64_t rowFloats;
  float* out;
};

// How a run of n floats is copied: short runs as two overlapping vector moves of a fixed size,
// long ones as a loop of such moves or one block.
enum class RunKind { kSingles, kQuads, kOctets, kOctetLoop, kBlock };

constexpr int64_t kOctet = 8;
constexpr int64_t kQuad = 4;

inline RunKind runKind(int64_t n) {
  if (n >= 8 * kOctet) return RunKind::kBlock;
  if (n > 2 * kOctet) return RunKind::kOctetLoop;
  if (n >= kOctet) return RunKind::kOctets;
  if (n >= kQuad) return RunKind::kQuads;
  return RunKind::kSingles;
}

// dst[0, n) = src[0, n) for a run of kind K. Overlapping moves write the same values twice.
template <RunKind K>
inline void copyRunOf(float* dst, const float* src, int64_t n) {
  if constexpr (K == RunKind::kBlock) {
    vyn::util::copyBlock(dst, src, static_cast<size_t>(n) * sizeof(float));
  } else if constexpr (K == RunKind::kOctetLoop) {
    int64_t i = 0;
    for (; i + kOctet <= n; i += kOctet) std::memcpy(dst + i, src + i, kOctet * sizeof(float));
    if (i < n) std::memcpy(dst + n - kOctet, src + n - kOctet, kOctet * sizeof(float));
  } else if constexpr (K == RunKind::kOctets) {
    std::memcpy(dst, src, kOctet * sizeof(float));
    std::memcpy(dst + n - kOctet, src + n - kOctet, kOctet * sizeof(float));
  } else if constexpr (K == RunKind::kQuads) {
    std::memcpy(dst, src, kQuad * sizeof(float));
    std::memcpy(dst + n - kQuad, src + n - kQuad, kQuad * sizeof(float));
  } else {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// body(std::integral_constant<RunKind, runKind(n)>): one choice for a whole loop of runs of n.
template <typename Body>
void withRunKind(int64_t n, Body body) {
  switch (runKind(n)) {
    case RunKind::kBlock:
      return body(std::integral_constant<RunKind, RunKind::kBlock>{});
    case RunKind::kOctetLoop:
      return body(std::integral_constant<RunKind, RunKind::kOctetLoop>{});
    case RunKind::kOctets:
      return body(std::integral_constant<RunKind, RunKind::kOctets>{});
    case RunKind::kQuads:
      return body(std::integral_constant<RunKind, RunKind::kQuads>{});
    case RunKind::kSingles:
      return body(std::integral_constant<RunKind, RunKind::kSingles>{});
  }
}

inline void copyRun(float* dst, const float* src, int64_t n) {
  withRunKind(n, [&](auto kind) { copyRunOf<decltype(kind)::value>(dst, src, n); });
}

inline void zeroRun(float* dst, int64_t n) {
  if (n > 0) std::memset(dst, 0, static_cast<size_t>(n) * sizeof(float));
}

// fill(row, y0, x0) for the patch rows of output row r, columns [firstCol, endCol), with the
// window's first input row and column.
template <typename Fill>
void forEachPatchColumn(const PatchGeometry& g, int64_t r, int64_t firstCol, int64_t endCol,
                        Fill fill) {
  for (int64_t c = firstCol; c < endCol; ++c) {
    fill(g.out + (r * g.outW + c) * g.rowFloats, g.strideH * r - g.padH, g.strideW * c - g.padW);
  }
}

// Columns [first, end) of output row r whose windows lie inside the image, at unit column
// dilation: each filter row of such a patch is one run of filterW x channels input floats,
// copied with one choice of moves for the whole range.
void copyInsideColumns(const PatchGeometry& g, int64_t r, int64_t first, int64_t end) {
  if (first >= end) return;
  const int64_t span = g.filterW * g.channels;
  const int64_t tapRowStep = g.dilH * g.inW * g.channels;
  const int64_t colStep = g.strideW * g.channels;
  const float* src =
      g.in + ((g.strideH * r - g.padH) * g.inW + g.strideW * first - g.padW) * g.channels;
  float* row = g.out + (r * g.outW + first) * g.rowFloats;
  withRunKind(span, [&](auto kind) {
    constexpr RunKind K = decltype(kind)::value;
    for (int64_t c = first; c < end; ++c, src += colStep, row += g.rowFloats) {
      const float* tap = src;
      for (int64_t ky = 0; ky < g.filterH; ++ky, tap += tapRowStep) {
        copyRunOf<K>(row + ky * span, tap, span);
      }
    }
  });
}

// The output columns [first, end) whose windows lie inside the image horizontally, at unit
// column dilation.
void insideColumns(const PatchGeometry& g, int64_t* first, int64_t* end) {
  *first = *end = 0;
  if (g.strideW < 1) return;
  const int64_t lo = g.padW <= 0 ? 0 : (g.padW + g.strideW - 1) / g.strideW;
  const int64_t room = g.inW - g.filterW + g.padW;
  const int64_t hi = room < 0 ? 0 : room / g.strideW + 1;
  *first = std::min(lo, g.outW);
  *end = std::max(*first, std::min(hi, g.outW));
}

// Whether every filter row of output row r lies inside the image.
bool rowInside(const PatchGeometry& g, int64_t r) {
  const int64_t y0 = g.strideH * r - g.padH;
  return y0 >= 0 && y0 + g.dilH * (g.filterH - 1) < g.inH;
}

// A 1 x 1 window at unit column step whose row has no tail: the patch rows of one output row
// are the input pixels they read, one block; with unit row step and full rows, so are the
// rows of a whole range.
bool patchRowsAreBlocks(const PatchGeometry& g) {
  return g.filterW == 1 && g.filterH == 1 && g.strideW == 1 && g.rowFloats == g.channels;
}

void expandRowsAsBlocks(const PatchGeometry& g, int64_t firstRow, int64_t endRow) {
  const int64_t rowRun = g.outW * g.channels;
  const float* src = g.in + ((g.strideH * firstRow - g.padH) * g.inW - g.padW) * g.channels;
  float* dst = g.out + firstRow * g.outW * g.rowFloats;
  if (g.strideH == 1 && g.outW == g.inW) {
    vyn::util::copyBlock(dst, src,
                         static_cast<size_t>((endRow - firstRow) * rowRun) * sizeof(float));
    return;
  }
  for (int64_t r = firstRow; r < endRow; ++r) {
    vyn::util::copyBlock(dst, src, static_cast<size_t>(rowRun) * sizeof(float));
    dst += rowRun;
    src += g.strideH * g.inW * g.channels;
  }
}

// Any window: taps above, below, left or right of the image are zeros. With unit dilation the
// columns inside the image are one run per filter row, the same for every filter row, and the
// pixels whose windows lie wholly inside are copied a whole output row at a time.
void expandRowsGeneral(const PatchGeometry& g, int64_t firstRow, int64_t endRow) {
  const int64_t span = g.filterW * g.channels;
  const int64_t rowStride = g.inW * g.channels;
  const auto fill = [&](float* row, int64_t y0, int64_t x0) {
    if (g.dilW == 1) {
      const int64_t kxBegin = std::min(g.filterW, std::max<int64_t>(0, -x0));
      const int64_t kxEnd = std::max(kxBegin, std::min(g.filterW, g.inW - x0));
      const int64_t lead = kxBegin * g.channels;
      const int64_t run = (kxEnd - kxBegin) * g.channels;
      const float* first = run > 0 ? g.in + (x0 + kxBegin) * g.channels : nullptr;
      for (int64_t ky = 0; ky < g.filterH; ++ky) {
        float* dst = row + ky * span;
        const int64_t y = y0 + ky * g.dilH;
        if (y < 0 || y >= g.inH || run == 0) {
          zeroRun(dst, span);
          continue;
        }
        zeroRun(dst, lead);
        copyRun(dst + lead, first + y * rowStride, run);
        zeroRun(dst + lead + run, span - lead - run);
      }
      return;
    }
    for (int64_t ky = 0; ky < g.filterH; ++ky) {
      float* dst = row + ky * span;
      const int64_t y = y0 + ky * g.dilH;
      if (y < 0 || y >= g.inH) {
        zeroRun(dst, span);
        continue;
      }
      const float* line = g.in + y * rowStride;
      for (int64_t kx = 0; kx < g.filterW; ++kx) {
        const int64_t x = x0 + kx * g.dilW;
        float* cell = dst + kx * g.channels;
        if (x < 0 || x >= g.inW) {
          zeroRun(cell, g.channels);
        } else {
          copyRun(cell, line + x * g.channels, g.channels);
        }
      }
    }
  };
  int64_t insideFirst = 0, insideEnd = 0;
  if (g.dilW == 1) insideColumns(g, &insideFirst, &insideEnd);
  for (int64_t r = firstRow; r < endRow; ++r) {
    if (insideFirst < insideEnd && rowInside(g, r)) {
      forEachPatchColumn(g, r, 0, insideFirst, fill);
      copyInsideColumns(g, r, insideFirst, insideEnd);
      forEachPatchColumn(g, r, insideEnd, g.outW, fill);
    } else {
      forEachPatchColumn(g, r, 0, g.outW, fill);
    }
  }
}

}  // namespace

void expandForConvolution(float const* in, int inH, int inW, int channels, int padW, int padH,
                          int strideW, int strideH, int filterW, int filterH, int dilW, int dilH,
                          int outH, int outW, float* out, int /*rowAlignment*/) {
  if (outH <= 0 || outW <= 0 || channels < 0 || filterW < 0 || filterH < 0) return;
  const PatchGeometry g{in,      inH,     inW,     channels, padW, padH,
                        strideW, strideH, filterW, filterH,  dilW, dilH,
                        outW,    roundUp(int64_t{channels} * filterW * filterH, kPatchRowFloats),
                        out};
  const int64_t cores = numCores();
  const int64_t blockRows = cores > outH ? 1 : (outH + cores - 1) / cores;
  const int64_t blocks = (outH + blockRows - 1) / blockRows;

  // The windows' last taps, dilation included, must lie inside the image.
  const int64_t extentW = g.dilW * (g.filterW - 1) + 1;
  const int64_t extentH = g.dilH * (g.filterH - 1) + 1;
  const bool direct = padW <= 0 && padH <= 0 && g.strideW * (outW - 1) + extentW - padW <= inW &&
                      g.strideH * (outH - 1) + extentH - padH <= inH;
  // Without padding, patch rows that are the input's pixels are copied as blocks; every other
  // case takes the general path, where a window inside the image is one copy per filter row.
  const bool blocksOnly = direct && patchRowsAreBlocks(g);
  runItems(blocks, [&](int64_t i) {
    const int64_t first = i * blockRows;
    const int64_t end = std::min<int64_t>(outH, first + blockRows);
    if (blocksOnly) {
      expandRowsAsBlocks(g, first, end);
    } else {
      expandRowsGeneral(g, first, end);
    }
  });
}

void add_bias(float* data, unsigned long rows, unsigned long cols, float const* bias) {
  if (rows == 0 || cols == 0) return;
  const int64_t width = static_cast<int64_t>(cols);
  runItems(static_cast<int64_t>(rows), [&](int64_t i) {
    // The bias never lies in the rows it is added to.
    float* __restrict row = data + i * width;
    const float* __restrict b = bias;
    int64_t j = 0;
    for (; j + kBiasStep <= width; j += kBiasStep) {
      for (int64_t k = 0; k < kBiasStep; ++k) row[j + k] += b[j + k];
    }
    for (; j < width; ++j) row[j] += b[j];
  });
}
