// The float loops of the two-operand arithmetic kernels (the clamped sum, difference, product
// and quotient and the plain maximum and minimum over a broadcast plan) and of the one-operand
// kernels whose element function is exact (absolute value, negation, square root and its
// reciprocal, floor, ceiling, rounding to even). On x86 the loops are
// built for the baseline and for the AVX2 and AVX-512 levels, and the widest level the processor
// runs is used; every level gives the same bits.
#ifndef TENSORFLOW_LITE_KERNELS_INTERNAL_FLOAT_LOOPS_H_
#define TENSORFLOW_LITE_KERNELS_INTERNAL_FLOAT_LOOPS_H_

#include <cstdint>

#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace reference_ops {

using ClampedFloatLoop = void (*)(const BroadcastPlan& plan, const float* a, const float* b,
                                  float* out, float lo, float hi);
using FloatLoop = void (*)(const BroadcastPlan& plan, const float* a, const float* b,
                           float* out);

struct FloatBinaryLoops {
  ClampedFloatLoop add;
  ClampedFloatLoop sub;
  ClampedFloatLoop mul;
  ClampedFloatLoop div;
  FloatLoop maximum;
  FloatLoop minimum;
};

using FloatUnaryLoop = void (*)(int64_t count, const float* in, float* out);

struct FloatUnaryLoops {
  FloatUnaryLoop abs;
  FloatUnaryLoop neg;
  FloatUnaryLoop sqrt;
  FloatUnaryLoop rsqrt;
  FloatUnaryLoop floor;
  FloatUnaryLoop ceil;
  FloatUnaryLoop round;
};

// Every level this processor runs, baseline first; returns how many (at most 3).
int FloatBinaryLoopLevels(FloatBinaryLoops out[3]);
int FloatUnaryLoopLevels(FloatUnaryLoops out[3]);
// The widest of them.
const FloatBinaryLoops& FloatBinaryLoopsForCpu();
const FloatUnaryLoops& FloatUnaryLoopsForCpu();

}  // namespace reference_ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_INTERNAL_FLOAT_LOOPS_H_
