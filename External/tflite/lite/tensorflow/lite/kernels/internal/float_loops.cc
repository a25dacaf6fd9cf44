#include "tensorflow/lite/kernels/internal/float_loops.h"

#include <algorithm>
#include <cmath>

#include "tensorflow/lite/kernels/internal/optimized/vector_dispatch.h"
#include "tensorflow/lite/kernels/internal/reference/elementwise.h"

namespace tflite {
namespace reference_ops {
namespace {

// A NaN passes as it is, signalling ones too, whether or not the rounding instruction would
// quiet it.
inline float Floor(float x) { return x != x ? x : std::floor(x); }
inline float Ceil(float x) { return x != x ? x : std::ceil(x); }

// Nearest integer, halves to the even neighbour; independent of the rounding mode. Written
// without branches so that the loop vectorises.
inline float RoundHalfEven(float x) {
  const float below = Floor(x);
  const float fraction = x - below;
  const bool odd = below - 2.0f * Floor(below * 0.5f) != 0.0f;
  const bool up = (fraction > 0.5f) | ((fraction == 0.5f) & odd);
  return up ? below + 1.0f : below;
}

#define TFLITE_UNARY_LOOP(ATTR, NAME, EXPR)                    \
  ATTR void NAME(int64_t count, const float* in, float* out) { \
    UnaryApply(count, in, out, [](float x) { return EXPR; });  \
  }

// The loops of one level; ATTR names the instruction set, flatten puts the walker and the
// element operation inside each loop so that they are built for it too.
#define TFLITE_FLOAT_LOOPS(ATTR, NAME)                                                        \
  ATTR void Add##NAME(const BroadcastPlan& plan, const float* a, const float* b, float* out,  \
                      float lo, float hi) {                                                   \
    BroadcastApply(plan, a, b, out,                                                           \
                   [lo, hi](float x, float y) { return std::min(std::max(x + y, lo), hi); }); \
  }                                                                                           \
  ATTR void Sub##NAME(const BroadcastPlan& plan, const float* a, const float* b, float* out,  \
                      float lo, float hi) {                                                   \
    BroadcastApply(plan, a, b, out,                                                           \
                   [lo, hi](float x, float y) { return std::min(std::max(x - y, lo), hi); }); \
  }                                                                                           \
  ATTR void Mul##NAME(const BroadcastPlan& plan, const float* a, const float* b, float* out,  \
                      float lo, float hi) {                                                   \
    BroadcastApply(plan, a, b, out,                                                           \
                   [lo, hi](float x, float y) { return std::min(std::max(x * y, lo), hi); }); \
  }                                                                                           \
  ATTR void Div##NAME(const BroadcastPlan& plan, const float* a, const float* b, float* out,  \
                      float lo, float hi) {                                                   \
    BroadcastApply(plan, a, b, out,                                                           \
                   [lo, hi](float x, float y) { return std::min(std::max(x / y, lo), hi); }); \
  }                                                                                           \
  ATTR void Max##NAME(const BroadcastPlan& plan, const float* a, const float* b, float* out) { \
    BroadcastApply(plan, a, b, out, [](float x, float y) { return x > y ? x : y; });          \
  }                                                                                           \
  ATTR void Min##NAME(const BroadcastPlan& plan, const float* a, const float* b, float* out) { \
    BroadcastApply(plan, a, b, out, [](float x, float y) { return x < y ? x : y; });          \
  }                                                                                           \
  constexpr FloatBinaryLoops k##NAME{Add##NAME, Sub##NAME, Mul##NAME,                         \
                                     Div##NAME, Max##NAME, Min##NAME};                        \
  TFLITE_UNARY_LOOP(ATTR, Abs##NAME, std::fabs(x))                                            \
  TFLITE_UNARY_LOOP(ATTR, Neg##NAME, -x)                                                      \
  TFLITE_UNARY_LOOP(ATTR, Sqrt##NAME, std::sqrt(x))                                           \
  TFLITE_UNARY_LOOP(ATTR, Rsqrt##NAME, 1.0f / std::sqrt(x))                                   \
  TFLITE_UNARY_LOOP(ATTR, Floor##NAME, Floor(x))                                              \
  TFLITE_UNARY_LOOP(ATTR, Ceil##NAME, Ceil(x))                                                \
  TFLITE_UNARY_LOOP(ATTR, Round##NAME, RoundHalfEven(x))                                      \
  constexpr FloatUnaryLoops kUnary##NAME{Abs##NAME,   Neg##NAME,  Sqrt##NAME, Rsqrt##NAME,    \
                                         Floor##NAME, Ceil##NAME, Round##NAME};

TFLITE_FLOAT_LOOPS(, Baseline)
#if defined(__x86_64__)
TFLITE_FLOAT_LOOPS(__attribute__((target(TFLITE_VECTOR_V3_FEATURES), flatten)), Avx2)
TFLITE_FLOAT_LOOPS(__attribute__((target(TFLITE_VECTOR_V4_FEATURES), flatten)), Avx512)
#endif
#undef TFLITE_FLOAT_LOOPS
#undef TFLITE_UNARY_LOOP

// The levels the processor runs, baseline first.
template <typename Loops>
int Levels(Loops out[3], const Loops& baseline, const Loops& avx2, const Loops& avx512) {
  int n = 0;
  out[n++] = baseline;
#if defined(__x86_64__)
  const int level = optimized_ops::VectorLevel();
  if (level >= 3) out[n++] = avx2;
  if (level >= 4) out[n++] = avx512;
#else
  (void)avx2;
  (void)avx512;
#endif
  return n;
}

}  // namespace

int FloatBinaryLoopLevels(FloatBinaryLoops out[3]) {
#if defined(__x86_64__)
  return Levels(out, kBaseline, kAvx2, kAvx512);
#else
  return Levels(out, kBaseline, kBaseline, kBaseline);
#endif
}

int FloatUnaryLoopLevels(FloatUnaryLoops out[3]) {
#if defined(__x86_64__)
  return Levels(out, kUnaryBaseline, kUnaryAvx2, kUnaryAvx512);
#else
  return Levels(out, kUnaryBaseline, kUnaryBaseline, kUnaryBaseline);
#endif
}

const FloatBinaryLoops& FloatBinaryLoopsForCpu() {
  static const FloatBinaryLoops chosen = [] {
    FloatBinaryLoops levels[3];
    return levels[FloatBinaryLoopLevels(levels) - 1];
  }();
  return chosen;
}

const FloatUnaryLoops& FloatUnaryLoopsForCpu() {
  static const FloatUnaryLoops chosen = [] {
    FloatUnaryLoops levels[3];
    return levels[FloatUnaryLoopLevels(levels) - 1];
  }();
  return chosen;
}

}  // namespace reference_ops
}  // namespace tflite
