// The patch matrix and bias primitives of the convolution kernel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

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

// dst[0, n) = src[0, n): short runs as a few fixed-size vector moves, long ones as one block.
inline void copyRun(float* dst, const float* src, int64_t n) {
  constexpr int64_t kBlock = 8;
  if (n >= 8 * kBlock) {
    vyn::util::copyBlock(dst, src, static_cast<size_t>(n) * sizeof(float));
  } else if (n >= kBlock) {
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) std::memcpy(dst + i, src + i, kBlock * sizeof(float));
    // The last block overlaps the one before: both write the same values.
    if (i < n) std::memcpy(dst + n - kBlock, src + n - kBlock, kBlock * sizeof(float));
  } else if (n >= kBlock / 2) {
    std::memcpy(dst, src, kBlock / 2 * sizeof(float));
    std::memcpy(dst + n - kBlock / 2, src + n - kBlock / 2, kBlock / 2 * sizeof(float));
  } else {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

inline void zeroRun(float* dst, int64_t n) {
  if (n > 0) std::memset(dst, 0, static_cast<size_t>(n) * sizeof(float));
}

// fill(row, y0, x0) for the patch row of every output pixel of rows [firstRow, endRow), with
// the window's first input row and column.
template <typename Fill>
void forEachPatchRow(const PatchGeometry& g, int64_t firstRow, int64_t endRow, Fill fill) {
  for (int64_t r = firstRow; r < endRow; ++r) {
    for (int64_t c = 0; c < g.outW; ++c) {
      fill(g.out + (r * g.outW + c) * g.rowFloats, g.strideH * r - g.padH, g.strideW * c - g.padW);
    }
  }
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

// Every tap of every window inside the image, no padding involved: filter rows are copied
// straight from the input, whole when the columns are contiguous.
void expandRowsDirect(const PatchGeometry& g, int64_t firstRow, int64_t endRow) {
  if (patchRowsAreBlocks(g)) {
    expandRowsAsBlocks(g, firstRow, endRow);
    return;
  }
  const int64_t span = g.filterW * g.channels;
  forEachPatchRow(g, firstRow, endRow, [&](float* row, int64_t y0, int64_t x0) {
    for (int64_t ky = 0; ky < g.filterH; ++ky) {
      const float* src = g.in + ((y0 + ky * g.dilH) * g.inW + x0) * g.channels;
      float* dst = row + ky * span;
      if (g.dilW == 1) {
        copyRun(dst, src, span);
      } else {
        for (int64_t kx = 0; kx < g.filterW; ++kx) {
          copyRun(dst + kx * g.channels, src + kx * g.dilW * g.channels, g.channels);
        }
      }
    }
  });
}

// Any window: taps above, below, left or right of the image are zeros. With unit dilation the
// columns inside the image are one run per filter row, the same for every filter row.
void expandRowsGeneral(const PatchGeometry& g, int64_t firstRow, int64_t endRow) {
  const int64_t span = g.filterW * g.channels;
  const int64_t rowStride = g.inW * g.channels;
  forEachPatchRow(g, firstRow, endRow, [&](float* row, int64_t y0, int64_t x0) {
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
  });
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
  runItems(blocks, [&](int64_t i) {
    const int64_t first = i * blockRows;
    const int64_t end = std::min<int64_t>(outH, first + blockRows);
    if (direct) {
      expandRowsDirect(g, first, end);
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
