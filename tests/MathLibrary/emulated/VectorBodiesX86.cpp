// The library's 512-bit vector bodies, built for the 256-bit target.
#include "Avx512Emulation.hpp"

#include "MathLibrary/kernels/x86/VectorBodiesX86.cpp"
