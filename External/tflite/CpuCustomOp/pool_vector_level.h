// The vector level of the pooling primitives' inner loops: 4 (AVX-512), 3 (AVX2) or 0 (the
// portable body, NEON on AArch64), the widest this CPU runs unless lowered. Every level gives
// the same bits; tests lower it to check each body.
#ifndef VYN_TFLITE_CPU_CUSTOM_OP_POOL_VECTOR_LEVEL_H_
#define VYN_TFLITE_CPU_CUSTOM_OP_POOL_VECTOR_LEVEL_H_

int poolVectorLevel();
// Caps the level (a cap above the CPU's widest has no effect); not for concurrent use.
void setPoolVectorLevel(int level);

#endif  // VYN_TFLITE_CPU_CUSTOM_OP_POOL_VECTOR_LEVEL_H_
