// The CBLAS entries with decoded order, side, triangle, transpose and diagonal codes, sizes,
// leading dimensions around their minimum and special alpha and beta: the general products,
// symmetric products, rank updates and triangular products and solves (s, d, c, z), and the
// Hermitian products and rank updates (c, z). Matrices are allocated exactly as the arguments
// claim; triangles and diagonals a routine must not read hold NaN. A call the argument rules reject must leave the output
// alone; any other result is compared with a long-double product (a solve by its residual),
// tolerance scaled by the inner dimension.
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <type_traits>
#include <utility>

#include "FuzzRecords.hpp"
#include "MathLibrary/blas/Cblas.hpp"

using namespace brel_fuzz;

namespace {

// The real type of T (T itself, or a complex type's part type).
template <typename T>
using RealOf = decltype(std::abs(std::declval<T>()));
// Decodes one matrix routine call from the input, makes it and aborts the process if the outcome
// is wrong. The three runners share their stages: read codes, sizes and scalars, judge legality
// independently, build operands in an Arena, plant NaN, copy the output, call, then check every
// output element. The copy must follow the planting and precede the call, because it serves both
// as the old output and as proof of what was left alone. The order of reads from the Reader is the
// input format, so moving a read changes what existing inputs mean.
template <typename T>
constexpr bool kComplex = !std::is_floating_point<T>::value;

using Wide = std::complex<long double>;

// Brings real and complex elements to one type, so run needs a single checker. The branch must be
// if constexpr, since v.real() does not compile for a plain float.
template <typename T>
Wide widen(const T& v) {
  if constexpr (kComplex<T>) {
    return Wide(v.real(), v.imag());
  } else {
    return Wide(v, 0);
  }
}

template <typename T>
T narrow(const Wide& v) {
  if constexpr (kComplex<T>) {
    return T(static_cast<RealOf<T>>(v.real()),
             static_cast<RealOf<T>>(v.imag()));
  } else {
    return static_cast<T>(v.real());
  }
}

// These overloads let run<T> call one name for all four element types.
void gemm(int32_t o, int32_t ta, int32_t tb, int64_t m, int64_t n, int64_t k, float al,
          const float* a, int64_t lda, const float* b, int64_t ldb, float be, float* c,
          int64_t ldc) {
  cblas_sgemm(o, ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc);
}
void gemm(int32_t o, int32_t ta, int32_t tb, int64_t m, int64_t n, int64_t k, double al,
          const double* a, int64_t lda, const double* b, int64_t ldb, double be, double* c,
          int64_t ldc) {
  cblas_dgemm(o, ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc);
}
void gemm(int32_t o, int32_t ta, int32_t tb, int64_t m, int64_t n, int64_t k,
          std::complex<float> al, const std::complex<float>* a, int64_t lda,
          const std::complex<float>* b, int64_t ldb, std::complex<float> be,
          std::complex<float>* c, int64_t ldc) {
  // The complex entries take alpha and beta by address, unlike the real ones, which take them by
  // value.
  cblas_cgemm(o, ta, tb, m, n, k, &al, a, lda, b, ldb, &be, c, ldc);
}
void gemm(int32_t o, int32_t ta, int32_t tb, int64_t m, int64_t n, int64_t k,
          std::complex<double> al, const std::complex<double>* a, int64_t lda,
          const std::complex<double>* b, int64_t ldb, std::complex<double> be,
          std::complex<double>* c, int64_t ldc) {
  cblas_zgemm(o, ta, tb, m, n, k, &al, a, lda, b, ldb, &be, c, ldc);
}

// Mostly small sizes: bytes below 0xF0 give 0 to 32 (100 gives 1), 0xF0 to 0xFD read two more
// bytes for 0 to 300, 0xFE gives -1 to -4, and 0xFF gives 0.
int64_t size(Reader& in) {
  const uint8_t s = in.u8();
  if (s < 0xF0) return s % 33;
  if (s < 0xFE) return in.u16() % 301;
  if (s == 0xFE) return -1 - static_cast<int64_t>(in.u8() % 4);
  return 0;
}

// Chooses among count + 1 slots, the last of which takes a raw byte as the code. With two codes, a
// byte of 4 gives codes[1], and 5 (5 % 3 = 2) reads another byte, which may itself happen to be a
// legal code.
int32_t code(Reader& in, const int32_t* codes, int count) {
  const uint8_t s = in.u8();
  return s % (count + 1) == static_cast<unsigned>(count) ? static_cast<int32_t>(in.u8())
                                                         : codes[s % (count + 1)];
}

double special(Reader& in) {
  static const double kValues[] = {0.0, 1.0, -1.0, 0.5, 2.0, -0.0, 3.0};
  const uint8_t s = in.u8() % 8;
  // A signed byte over 16 covers -8 to 7.9375 in exact binary steps; 0xF8 is -8 and gives -0.5.
  if (s == 7) return static_cast<double>(static_cast<int8_t>(in.u8())) / 16.0;
  return kValues[s];
}

template <typename T>
T scalar(Reader& in) {
  if constexpr (kComplex<T>) {
    const double re = special(in);
    // The imaginary part is zero unless the extra byte is odd, so exact complex 0 and 1, which the
    // BLAS rules treat specially, still come up often.
    const double im = (in.u8() & 1) ? special(in) : 0.0;
    return T(static_cast<RealOf<T>>(re), static_cast<RealOf<T>>(im));
  } else {
    return static_cast<T>(special(in));
  }
}

// Elements of a stored matrix: rows x cols with leading dimension ld, column by column in the
// stored order; the block ends right after the last element.
template <typename T>
T* matrix(Arena& arena, int64_t rows, int64_t cols, int64_t ld, uint32_t& seed, bool nanFill) {
  // An empty shape or a leading dimension that is too small gets no elements at all, so a routine
  // that touches the matrix anyway reads or writes outside its block.
  if (rows <= 0 || cols <= 0 || ld < rows) return arena.array<T>(0);
  // The last column is not padded: 2 rows, 3 columns and ld 4 need 4 * 2 + 2 = 10 elements, not
  // 12.
  const int64_t count = ld * (cols - 1) + rows;
  T* p = arena.array<T>(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    // A linear congruential step; unsigned overflow wraps by definition. Values come from bit 16
    // upwards because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    // Gives -1 to 1 in steps of 1/8, which float and double both hold exactly, so the inputs
    // themselves carry no rounding error.
    const double v = static_cast<double>(static_cast<int>((seed >> 16) % 17) - 8) / 8.0;
    if (nanFill) {
      // For a complex T this sets the real part to NaN and the imaginary part to 0; the checks
      // count a value as NaN when either part is.
      p[i] = T(NAN);
    } else if constexpr (kComplex<T>) {
      seed = seed * 1103515245u + 12345u;
      p[i] = T(static_cast<RealOf<T>>(v),
               static_cast<RealOf<T>>(static_cast<int>((seed >> 16) % 9) - 4) / 4);
    } else {
      p[i] = static_cast<T>(v);
    }
  }
  return p;
}

// The conjugate transpose counts as a transpose for shapes and indexing; conjugation is applied
// separately in opA and opB.
bool isTrans(int32_t t) { return t == CblasTrans || t == CblasConjTrans; }
bool validTrans(int32_t t) { return t == CblasNoTrans || isTrans(t); }

template <typename T>
void run(Reader& in) {
  static const int32_t kOrders[] = {CblasRowMajor, CblasColMajor};
  static const int32_t kTrans[] = {CblasNoTrans, CblasTrans, CblasConjTrans};
  const int32_t order = code(in, kOrders, 2);
  const int32_t ta = code(in, kTrans, 3);
  const int32_t tb = code(in, kTrans, 3);
  // Declarators in one declaration are evaluated left to right, so m, n and k are read in that
  // order.
  const int64_t m = size(in), n = size(in), k = size(in);
  const T alpha = scalar<T>(in);
  const T beta = scalar<T>(in);
  // An illegal order code counts as column-major here, which only decides how the operands of a
  // call that must be rejected are shaped.
  const bool row = order == CblasRowMajor;
  // Stored shapes (rows x cols in storage order).
  const int64_t aRows = isTrans(ta) ? k : m;
  const int64_t aCols = isTrans(ta) ? m : k;
  const int64_t bRows = isTrans(tb) ? n : k;
  const int64_t bCols = isTrans(tb) ? k : n;
  // Row-major storage: a stored "column" is a row of the matrix.
  const int64_t aStoreRows = row ? aCols : aRows, aStoreCols = row ? aRows : aCols;
  // Example: with A transposed, m = 2 and k = 3, A is a 3 x 2 matrix. Column-major storage has 3
  // stored rows and needs lda of at least 3; row-major has 2 stored rows and needs at least 2.
  const int64_t bStoreRows = row ? bCols : bRows, bStoreCols = row ? bRows : bCols;
  const int64_t cStoreRows = row ? n : m, cStoreCols = row ? m : n;
  auto ld = [&](int64_t minRows) {
    // The result runs from 2 below the minimum to 5 above it: a minimum of 5 gives 3 to 10, of
    // which 3 and 4 are illegal.
    const int64_t base = minRows > 1 ? minRows : 1;
    return base + static_cast<int64_t>(in.u8() % 8) - 2;
  };
  const int64_t lda = ld(aStoreRows), ldb = ld(bStoreRows), ldc = ld(cStoreRows);
  uint32_t seed = in.u8();
  // With beta 0 the old content of C must not be used, so C may start as NaN, and a routine that
  // multiplies it by beta leaves NaN behind. Negative zero compares equal to T(0) and counts as
  // well.
  const bool nanC = (in.u8() & 3) == 0 && beta == T(0);

  // Legality is worked out here without asking the library. Leading dimensions must be at least 1
  // even when the matrix is empty.
  const bool legal = (order == CblasRowMajor || order == CblasColMajor) && validTrans(ta) &&
                     validTrans(tb) && m >= 0 && n >= 0 && k >= 0 &&
                     lda >= (aStoreRows > 1 ? aStoreRows : 1) &&
                     ldb >= (bStoreRows > 1 ? bStoreRows : 1) &&
                     ldc >= (cStoreRows > 1 ? cStoreRows : 1);
  Arena arena;
  const T* a = matrix<T>(arena, aStoreRows, aStoreCols, lda, seed, false);
  const T* b = matrix<T>(arena, bStoreRows, bStoreCols, ldb, seed, false);
  T* c = matrix<T>(arena, cStoreRows, cStoreCols, ldc, seed, nanC);
  // Must agree with the count computed in matrix(), which returns only the pointer; a larger value
  // would make the copy below read past the block.
  const int64_t cCount = (cStoreRows > 0 && cStoreCols > 0 && ldc >= cStoreRows)
                             ? ldc * (cStoreCols - 1) + cStoreRows
                             : 0;
  std::vector<T> c0(c, c + cCount);

  gemm(order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);

  auto fail = [&](const char* what, int64_t i, int64_t j) {
    std::fprintf(stderr,
                 "gemm %s: order %d trans %d %d m %lld n %lld k %lld lda %lld ldb %lld ldc %lld "
                 "at (%lld, %lld)\n",
                 what, order, ta, tb, static_cast<long long>(m), static_cast<long long>(n),
                 static_cast<long long>(k), static_cast<long long>(lda),
                 static_cast<long long>(ldb), static_cast<long long>(ldc),
                 static_cast<long long>(i), static_cast<long long>(j));
    // Aborting turns a wrong result into a crash, which the fuzzer records together with its
    // input.
    std::abort();
  };
  // Comparing the bytes first lets a NaN match itself, and the value comparison then also accepts
  // 0.0 against -0.0.
  auto same = [](const T& x, const T& y) {
    return std::memcmp(&x, &y, sizeof(T)) == 0 || x == y;
  };
  // k = 0 is not handled here: the product is then empty, but C must still be scaled by beta.
  if (!legal || m == 0 || n == 0) {
    for (int64_t i = 0; i < cCount; ++i)
      if (!same(c[i], c0[i])) fail(legal ? "wrote C with an empty result" : "wrote C after an illegal argument", i, 0);
    return;
  }
  auto at = [&](const T* p, int64_t ld, int64_t r, int64_t col) {
    // Takes row and column of the matrix itself and hides the layout, so the checks below do not
    // depend on the order.
    return widen(row ? p[r * ld + col] : p[col * ld + r]);
  };
  auto opA = [&](int64_t i, int64_t l) {
    // Element (i, l) of op(A): a transpose swaps the indices, and the conjugate is applied to the
    // value afterwards. For real T the conjugate changes nothing that matters.
    Wide v = isTrans(ta) ? at(a, lda, l, i) : at(a, lda, i, l);
    return ta == CblasConjTrans ? std::conj(v) : v;
  };
  auto opB = [&](int64_t l, int64_t j) {
    Wide v = isTrans(tb) ? at(b, ldb, j, l) : at(b, ldb, l, j);
    return tb == CblasConjTrans ? std::conj(v) : v;
  };
  using R = RealOf<T>;
  const long double eps = std::is_same<R, float>::value ? FLT_EPSILON : DBL_EPSILON;
  const Wide al = widen(alpha), be = widen(beta);
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      Wide sum = 0, mag = 0;
      for (int64_t l = 0; l < k; ++l) {
        const Wide p = opA(i, l) * opB(l, j);
        sum += p;
        // Sums magnitudes instead of values. Rounding error follows the size of the terms, so when
        // they cancel, sum may be near 0 while mag still gives a fair tolerance.
        mag += std::abs(opA(i, l)) * std::abs(opB(l, j));
      }
      const int64_t index = row ? i * ldc + j : j * ldc + i;
      const Wide old = widen(c0[static_cast<size_t>(index)]);
      // Beta 0 yields a plain zero instead of 0 * old, so NaN planted in C does not reach the
      // expected value, and a NaN in the result is then a mismatch.
      Wide want = (be == Wide(0)) ? Wide(0) : be * old;
      long double bound = std::abs(be) * std::abs(old);
      // With alpha 0 or k 0 the product adds nothing to either the value or the bound.
      if (al != Wide(0) && k > 0) {
        want += al * sum;
        bound += std::abs(al) * mag.real();
      }
      const Wide got = widen(c[index]);
      // Example: k = 2 and bound 1 in float allow 4 * 4 * 1.19e-7, about 1.9e-6. The small
      // constant keeps the tolerance above zero when the bound is 0.
      const long double tol = 4 * (k + 2) * eps * bound + 1e-30L;
      const bool nanWant = std::isnan(want.real()) || std::isnan(want.imag());
      const bool nanGot = std::isnan(got.real()) || std::isnan(got.imag());
      // NaN is compared as a yes or no first, because a distance involving NaN compares false
      // against any tolerance and would pass unnoticed.
      if (nanWant != nanGot || (!nanWant && std::abs(got - want) > tol)) fail("wrong result", i, j);
    }
  }
  // Padding between columns stays as it was.
  for (int64_t col = 0; col < cStoreCols; ++col)
    for (int64_t r = cStoreRows; r < ldc && col * ldc + r < cCount; ++r)
      if (!same(c[col * ldc + r], c0[static_cast<size_t>(col * ldc + r)]))
        fail("wrote C padding", r, col);
}


// A matrix of rows x cols as stored in the given order with leading dimension ld.
template <typename T>
struct Mat {
  // Points into the Arena, so copying a Mat shares its elements. The runners use this to take over
  // the layout of c and then point the copy at the saved output.
  T* p = nullptr;
  int64_t rows = 0, cols = 0, ld = 0, count = 0;
  bool row = false;
  // Does no bounds check: the indices must lie within rows and cols, and count must not be 0.
  T& at(int64_t i, int64_t j) const { return row ? p[i * ld + j] : p[j * ld + i]; }
};

template <typename T>
Mat<T> makeMat(Arena& arena, bool row, int64_t rows, int64_t cols, int64_t ld, uint32_t& seed) {
  Mat<T> m;
  m.row = row;
  m.rows = rows;
  m.cols = cols;
  m.ld = ld;
  const int64_t lines = row ? rows : cols, width = row ? cols : rows;
  // Lines are rows in row-major order and columns otherwise. A row-major 3 x 2 matrix with ld 4
  // has 3 lines of width 2 and takes 4 * 2 + 2 = 10 elements; a width above ld gives none.
  m.count = (rows > 0 && cols > 0 && ld >= width) ? ld * (lines - 1) + width : 0;
  m.p = arena.array<T>(static_cast<size_t>(m.count));
  using R = RealOf<T>;
  for (int64_t i = 0; i < m.count; ++i) {
    // Advances the caller's seed, so operands built one after another get different values.
    seed = seed * 1103515245u + 12345u;
    const R re = static_cast<R>(static_cast<int>((seed >> 16) % 17) - 8) / 8;
    if constexpr (kComplex<T>) {
      seed = seed * 1103515245u + 12345u;
      m.p[i] = T(re, static_cast<R>(static_cast<int>((seed >> 16) % 9) - 4) / 4);
    } else {
      m.p[i] = re;
    }
  }
  return m;
}

// Reads one byte and spreads the leading dimension from 2 below to 5 above its minimum, which is
// the number of columns in row-major order and of rows otherwise.
int64_t leading(Reader& in, bool row, int64_t rows, int64_t cols) {
  const int64_t width = row ? cols : rows;
  return (width > 1 ? width : 1) + static_cast<int64_t>(in.u8() % 8) - 2;
}

[[noreturn]] void level3Fail(const char* routine, const char* what, int64_t i, int64_t j) {
  std::fprintf(stderr, "%s: %s at (%lld, %lld)\n", routine, what, static_cast<long long>(i),
               static_cast<long long>(j));
  std::abort();
}

// Stricter than a value comparison: 0.0 and -0.0 differ, while a NaN equals its own copy. It suits
// elements that must not be written at all.
template <typename T>
bool sameBits(const T& x, const T& y) {
  return std::memcmp(&x, &y, sizeof(T)) == 0;
}

// The factor k stands for the number of terms that went into got, and bound for the sum of their
// magnitudes. Tolerance grows with both, so callers must pass the bound on the same scale as got.
template <typename T>
void checkClose(const char* routine, long double got, long double want, long double bound,
                int64_t k, int64_t i, int64_t j) {
  const long double eps = std::is_same<T, float>::value ? FLT_EPSILON : DBL_EPSILON;
  const long double tol = 4 * (k + 2) * eps * bound + 1e-30L;
  if (std::isnan(got) != std::isnan(want) || (!std::isnan(want) && std::fabs(got - want) > tol))
    level3Fail(routine, "wrong result", i, j);
}

// Groups routines by operand layout: a square A with separate B and C, a rectangular A (and
// perhaps B) updating a square C, or a triangular A applied to a matrix in place.
enum class Shape { kMultiply, kRankUpdate, kTriangular };

template <typename T>
struct Operands {
  // b keeps its empty default when the routine has no second input, and ka stays 0 for rank
  // updates.
  Mat<T> a, b, c;  // c: the output (b for trmm and trsm)
  int64_t ka = 0;  // order of the symmetric, Hermitian or triangular matrix
  bool legal = false;
};

// The operands of a level-3 call, allocated as the arguments claim, and whether the codes,
// sizes and leading dimensions are legal (legal: what the caller found of layout and sizes).
// Rank updates: C is n x n; A (and B) are n x k, or k x n transposed.
template <typename T>
Operands<T> makeOperands(Reader& in, Arena& arena, uint32_t& seed, Shape shape, bool withB,
                         bool row, int32_t side, int32_t uplo, int32_t trans, int32_t diag,
                         int64_t m, int64_t n, int64_t k, bool legal) {
  const bool tr = trans == CblasTrans || trans == CblasConjTrans;
  const bool validTr = trans == CblasNoTrans || tr;
  const bool validUplo = uplo == CblasUpper || uplo == CblasLower;
  Operands<T> o;
  if (shape != Shape::kRankUpdate) {
    // An illegal side code is treated as right here. It only shapes the allocation, as the next
    // statement marks the call illegal.
    o.ka = side == CblasLeft ? m : n;
    // Each call to leading reads one byte, so A, B and C must be built in this order to keep the
    // input format.
    o.a = makeMat<T>(arena, row, o.ka, o.ka, leading(in, row, o.ka, o.ka), seed);
    // A is square, so its order is the smallest leading dimension in either layout.
    legal = legal && (side == CblasLeft || side == CblasRight) && validUplo &&
            o.a.ld >= (o.ka > 1 ? o.ka : 1);
    if (shape == Shape::kMultiply) {
      o.b = makeMat<T>(arena, row, m, n, leading(in, row, m, n), seed);
      o.c = makeMat<T>(arena, row, m, n, leading(in, row, m, n), seed);
      legal = legal && o.b.ld >= std::max<int64_t>(1, row ? n : m);
    } else {
      // Trans and diag are judged only for routines that take them, so a bad code does not make a
      // symmetric product illegal.
      legal = legal && validTr && (diag == CblasNonUnit || diag == CblasUnit);
      o.c = makeMat<T>(arena, row, m, n, leading(in, row, m, n), seed);
    }
  } else {
    // A negative k reaches makeMat too, which allocates nothing for it; the check on k below then
    // marks the call illegal.
    const int64_t ar = tr ? k : n, ac = tr ? n : k;
    o.a = makeMat<T>(arena, row, ar, ac, leading(in, row, ar, ac), seed);
    if (withB) o.b = makeMat<T>(arena, row, ar, ac, leading(in, row, ar, ac), seed);
    o.c = makeMat<T>(arena, row, n, n, leading(in, row, n, n), seed);
    legal = legal && validUplo && validTr && k >= 0 &&
            o.a.ld >= std::max<int64_t>(1, row ? ac : ar) &&
            (!withB || o.b.ld >= std::max<int64_t>(1, row ? ac : ar));
  }
  // All three shapes share this check of the output's leading dimension.
  o.legal = legal && o.c.ld >= std::max<int64_t>(1, row ? o.c.cols : o.c.rows);
  return o;
}

// symm, syrk, syr2k, trmm and trsm of real type T.
template <typename T>
void runLevel3(Reader& in, int which) {
  static const int32_t kOrders[] = {CblasRowMajor, CblasColMajor};
  static const int32_t kSides[] = {CblasLeft, CblasRight};
  static const int32_t kUplos[] = {CblasUpper, CblasLower};
  static const int32_t kTrans[] = {CblasNoTrans, CblasTrans, CblasConjTrans};
  static const int32_t kDiags[] = {CblasNonUnit, CblasUnit};
  static const char* const kNames[] = {"symm", "syrk", "syr2k", "trmm", "trsm"};
  const char* routine = kNames[which];
  // All five codes and all three sizes are read for every routine, even those it does not take, so
  // the bytes keep their meaning whichever routine is chosen.
  const int32_t order = code(in, kOrders, 2), side = code(in, kSides, 2);
  const int32_t uplo = code(in, kUplos, 2), trans = code(in, kTrans, 3);
  const int32_t diag = code(in, kDiags, 2);
  const int64_t m = size(in), n = size(in), k = size(in);
  const T alpha = static_cast<T>(special(in)), beta = static_cast<T>(special(in));
  const bool row = order == CblasRowMajor;
  const bool left = side == CblasLeft, upper = uplo == CblasUpper;
  const bool tr = trans == CblasTrans || trans == CblasConjTrans;
  const bool unit = diag == CblasUnit;
  // The rank updates do not take m, so a negative m leaves them legal. k is checked in
  // makeOperands.
  bool legal = (order == CblasRowMajor || order == CblasColMajor) && (which == 1 || which == 2 || m >= 0) && n >= 0;
  uint32_t seed = in.u8();
  Arena arena;
  const Shape shape = which == 0 ? Shape::kMultiply
                                 : (which >= 3 ? Shape::kTriangular : Shape::kRankUpdate);
  Operands<T> ops = makeOperands<T>(in, arena, seed, shape, which == 2, row, side, uplo, trans,
                                    diag, m, n, k, legal);
  Mat<T>& a = ops.a;
  Mat<T>& b = ops.b;
  Mat<T>& c = ops.c;
  const int64_t ka = ops.ka;
  legal = ops.legal;
  // The triangle of A a routine must not read, and a unit diagonal, hold NaN; a triangular
  // solve gets a dominant diagonal.
  const bool triangularA = which == 0 || which >= 3;
  // Only a legal call guarantees storage for all ka x ka elements; with a leading dimension that
  // is too small, A has no elements and at() would write out of bounds.
  if (legal && triangularA) {
    for (int64_t i = 0; i < ka; ++i)
      for (int64_t j = 0; j < ka; ++j) {
        // Any arithmetic on a NaN gives NaN, so a routine that uses the wrong triangle shows it in
        // its result.
        if (upper ? i > j : i < j) a.at(i, j) = T(NAN);
        // For ka = 3 the diagonal is 4, -4, 4, while the other elements of a row add up to at most
        // 2 in magnitude, which keeps the solve stable. With a unit diagonal the stored values
        // must be taken as 1, hence NaN there.
        if (i == j && which >= 3) a.at(i, j) = unit ? T(NAN) : T((i & 1) ? -(ka + 1) : ka + 1);
      }
  }
  if (legal && (which == 1 || which == 2) && beta == T(0) && (seed & 1)) {
    // Fills both triangles: the one being updated must lose its NaN, and the other must keep it
    // bit for bit.
    for (int64_t i = 0; i < c.count; ++i) c.p[i] = T(NAN);
  }
  std::vector<T> c0(c.p, c.p + c.count);

  // The if constexpr in each case discards the call for the other element type, whose pointer
  // arguments would not compile.
  switch (which) {
    case 0:
      if constexpr (std::is_same<T, float>::value)
        cblas_ssymm(order, side, uplo, m, n, alpha, a.p, a.ld, b.p, b.ld, beta, c.p, c.ld);
      else
        cblas_dsymm(order, side, uplo, m, n, alpha, a.p, a.ld, b.p, b.ld, beta, c.p, c.ld);
      break;
    case 1:
      if constexpr (std::is_same<T, float>::value)
        cblas_ssyrk(order, uplo, trans, n, k, alpha, a.p, a.ld, beta, c.p, c.ld);
      else
        cblas_dsyrk(order, uplo, trans, n, k, alpha, a.p, a.ld, beta, c.p, c.ld);
      break;
    case 2:
      if constexpr (std::is_same<T, float>::value)
        cblas_ssyr2k(order, uplo, trans, n, k, alpha, a.p, a.ld, b.p, b.ld, beta, c.p, c.ld);
      else
        cblas_dsyr2k(order, uplo, trans, n, k, alpha, a.p, a.ld, b.p, b.ld, beta, c.p, c.ld);
      break;
    // The triangular routines work in place: c holds B on entry and the result on return, so the
    // saved copy is the only B left to check against.
    case 3:
      if constexpr (std::is_same<T, float>::value)
        cblas_strmm(order, side, uplo, trans, diag, m, n, alpha, a.p, a.ld, c.p, c.ld);
      else
        cblas_dtrmm(order, side, uplo, trans, diag, m, n, alpha, a.p, a.ld, c.p, c.ld);
      break;
    default:
      if constexpr (std::is_same<T, float>::value)
        cblas_strsm(order, side, uplo, trans, diag, m, n, alpha, a.p, a.ld, c.p, c.ld);
      else
        cblas_dtrsm(order, side, uplo, trans, diag, m, n, alpha, a.p, a.ld, c.p, c.ld);
      break;
  }

  // Same layout as c, but reading the values from before the call.
  Mat<T> was = c;
  was.p = c0.data();
  // k = 0 does not count as empty, since a rank update must still scale its triangle by beta.
  if (!legal || c.rows == 0 || c.cols == 0) {
    for (int64_t i = 0; i < c.count; ++i)
      if (!sameBits(c.p[i], c0[i])) level3Fail(routine, legal ? "wrote an empty result" : "wrote after an illegal argument", i, 0);
    return;
  }
  // Elements of the symmetric or triangular A as the routine may read them.
  auto sym = [&](int64_t i, int64_t j) -> long double {
    // Takes an element from the unreadable triangle out of its mirror image: with upper storage,
    // (2, 0) is read at (0, 2), so the planted NaN stays out of the expected value.
    return (upper ? i <= j : i >= j) ? a.at(i, j) : a.at(j, i);
  };
  auto tri = [&](int64_t i, int64_t j) -> long double {  // op(A)
    // The swap comes first, so the triangle test below applies to stored positions: for a
    // transposed upper A, op(A)(2, 0) is a(0, 2), which is stored, and op(A)(0, 2) is 0.
    if (tr) std::swap(i, j);
    if (i == j) return unit ? 1.0L : a.at(i, j);
    return (upper ? i < j : i > j) ? a.at(i, j) : 0.0L;
  };
  for (int64_t i = 0; i < c.rows; ++i) {
    for (int64_t j = 0; j < c.cols; ++j) {
      const long double old = was.at(i, j);
      const long double got = c.at(i, j);
      long double sum = 0, mag = 0;
      switch (which) {
        case 0:
          for (int64_t l = 0; l < ka; ++l) {
            const long double x = left ? sym(i, l) * b.at(l, j) : b.at(i, l) * sym(l, j);
            sum += x;
            mag += std::fabs(x);
          }
          break;
        case 1:
        case 2:
          // Elements outside the updated triangle must keep their exact bits, and continue then
          // moves on to the next j without the comparison at the end.
          if (upper ? i > j : i < j) {
            if (!sameBits(c.at(i, j), was.at(i, j))) level3Fail(routine, "wrote the other triangle", i, j);
            continue;
          }
          for (int64_t l = 0; l < k; ++l) {
            auto el = [&](const Mat<T>& x, int64_t r, int64_t q) -> long double {
              return tr ? x.at(q, r) : x.at(r, q);
            };
            long double x = el(a, i, l) * el(a, j, l);
            // The symmetric form A B' + B A' replaces the single product computed above.
            if (which == 2) x = el(a, i, l) * el(b, j, l) + el(b, i, l) * el(a, j, l);
            sum += x;
            // The two products of syr2k count separately, so their cancelling does not shrink the
            // tolerance.
            mag += std::fabs(which == 2 ? el(a, i, l) * el(b, j, l) : x) +
                   (which == 2 ? std::fabs(el(b, i, l) * el(a, j, l)) : 0);
          }
          break;
        case 3:
          for (int64_t l = 0; l < ka; ++l) {
            // Uses the saved B, because c has already been overwritten with the product.
            const long double x = left ? tri(i, l) * was.at(l, j) : was.at(i, l) * tri(l, j);
            sum += x;
            mag += std::fabs(x);
          }
          break;
        default: {
          // Residual: op(A) X (or X op(A)) against alpha B.
          for (int64_t l = 0; l < ka; ++l) {
            const long double x = left ? tri(i, l) * c.at(l, j) : c.at(i, l) * tri(l, j);
            sum += x;
            mag += std::fabs(x);
          }
          const long double want = static_cast<long double>(alpha) * old;
          // With alpha 0 the solution must be exactly zero, so no tolerance applies.
          if (alpha == T(0)) {
            if (got != 0) level3Fail(routine, "nonzero result with alpha 0", i, j);
          } else {
            // The left side rebuilt from the solution is compared, not the solution itself. The
            // allowance grows with ka squared, since errors of the solve add to those of the
            // product: ka = 3 gives 4 * (9 + 2) = 44 epsilons times the bound.
            checkClose<T>(routine, sum, want, mag + std::fabs(want), ka * ka, i, j);
          }
          continue;
        }
      }
      const bool gemmLike = which <= 2;
      long double want = 0, bound = 0;
      if (gemmLike) {
        // As in the general product, beta 0 drops the old value, so a planted NaN in C is not
        // expected back.
        want = beta == T(0) ? 0.0L : static_cast<long double>(beta) * old;
        bound = std::fabs(static_cast<long double>(beta) * old);
        if (alpha != T(0)) {
          want += static_cast<long double>(alpha) * sum;
          bound += std::fabs(static_cast<long double>(alpha)) * mag;
        }
      } else {
        want = alpha == T(0) ? 0.0L : static_cast<long double>(alpha) * sum;
        bound = std::fabs(static_cast<long double>(alpha)) * mag;
      }
      // The rank updates pass 2 * k, as syr2k adds two products for each l; syrk gets the same
      // allowance.
      checkClose<T>(routine, got, want, bound, which <= 2 ? (which == 0 ? ka : 2 * k) : ka, i, j);
    }
  }
}


// Measures the error as the modulus of the complex difference, so real and imaginary parts share
// one tolerance.
template <typename T>
void checkCloseWide(const char* routine, const Wide& got, const Wide& want, long double bound,
                    int64_t k, int64_t i, int64_t j) {
  // T is a complex type here, so the precision is taken from its part type.
  const long double eps = std::is_same<RealOf<T>, float>::value ? FLT_EPSILON : DBL_EPSILON;
  const long double tol = 4 * (k + 2) * eps * bound + 1e-30L;
  const bool nanWant = std::isnan(want.real()) || std::isnan(want.imag());
  const bool nanGot = std::isnan(got.real()) || std::isnan(got.imag());
  if (nanWant != nanGot || (!nanWant && std::abs(got - want) > tol))
    level3Fail(routine, "wrong result", i, j);
}

// symm, hemm, syrk, herk, syr2k, her2k, trmm and trsm of complex type T. Every trans code is
// legal: syrk and syr2k read 'C' as 'T', herk and her2k read 'T' as 'C'. herk and her2k take
// a real beta (herk also a real alpha) and leave the diagonal real, except when they return at
// once (alpha 0 or k 0, with beta 1); hemm counts each diagonal element of A as its real part.
template <typename T>
void runComplexLevel3(Reader& in, int which) {
  using R = RealOf<T>;
  static const int32_t kOrders[] = {CblasRowMajor, CblasColMajor};
  static const int32_t kSides[] = {CblasLeft, CblasRight};
  static const int32_t kUplos[] = {CblasUpper, CblasLower};
  static const int32_t kTrans[] = {CblasNoTrans, CblasTrans, CblasConjTrans};
  static const int32_t kDiags[] = {CblasNonUnit, CblasUnit};
  static const char* const kNames[] = {"symm", "hemm", "syrk", "herk",
                                       "syr2k", "her2k", "trmm", "trsm"};
  const char* routine = kNames[which];
  const bool multiply = which <= 1, rankK = which == 2 || which == 3;
  const bool rank2K = which == 4 || which == 5, triangular = which >= 6;
  // In the first six names each symmetric routine is followed by its Hermitian counterpart, so 1,
  // 3 and 5 are the Hermitian ones.
  const bool hermitian = which == 1 || which == 3 || which == 5;
  const int32_t order = code(in, kOrders, 2), side = code(in, kSides, 2);
  const int32_t uplo = code(in, kUplos, 2), trans = code(in, kTrans, 3);
  const int32_t diag = code(in, kDiags, 2);
  const int64_t m = size(in), n = size(in), k = size(in);
  T alpha = scalar<T>(in), beta = scalar<T>(in);
  // Dropping the imaginary part here keeps the expected value in step with the call, which passes
  // these scalars as plain reals.
  if (which == 3) alpha = T(alpha.real(), 0);
  if (which == 3 || which == 5) beta = T(beta.real(), 0);
  const bool row = order == CblasRowMajor;
  const bool left = side == CblasLeft, upper = uplo == CblasUpper;
  const bool tr = trans == CblasTrans || trans == CblasConjTrans;
  // Set for the triangular routines only; the rank updates place their conjugates term by term in
  // the check.
  const bool conjA = triangular && trans == CblasConjTrans;
  const bool unit = diag == CblasUnit;
  bool legal = (order == CblasRowMajor || order == CblasColMajor) &&
               (rankK || rank2K || m >= 0) && n >= 0;
  uint32_t seed = in.u8();
  Arena arena;
  const Shape shape = multiply ? Shape::kMultiply
                               : (triangular ? Shape::kTriangular : Shape::kRankUpdate);
  Operands<T> ops = makeOperands<T>(in, arena, seed, shape, rank2K, row, side, uplo, trans, diag,
                                    m, n, k, legal);
  Mat<T>& a = ops.a;
  Mat<T>& b = ops.b;
  Mat<T>& c = ops.c;
  const int64_t ka = ops.ka;
  legal = ops.legal;
  // The triangle of A a routine must not read, and a unit diagonal, hold NaN; a Hermitian
  // diagonal carries an imaginary part that must not count; a triangular solve gets a dominant
  // diagonal.
  if (legal && (multiply || triangular)) {
    for (int64_t i = 0; i < ka; ++i)
      for (int64_t j = 0; j < ka; ++j) {
        // Both parts are NaN, so reading either one is noticed.
        if (upper ? i > j : i < j) a.at(i, j) = T(NAN, NAN);
        if (i != j) continue;
        // An imaginary part of 3 is well above any other element, so a hemm that used it would
        // give a visibly wrong product.
        if (which == 1) a.at(i, j) = T(a.at(i, j).real(), 3);
        if (triangular) {
          // The imaginary part of 1 makes the diagonal differ from its conjugate, so a missed
          // conjugation there changes the result.
          a.at(i, j) = unit ? T(NAN, NAN)
                            : T(static_cast<R>((i & 1) ? -(ka + 1) : ka + 1), static_cast<R>(1));
        }
      }
  }
  if (legal && (rankK || rank2K) && beta == T(0) && (seed & 1)) {
    for (int64_t i = 0; i < c.count; ++i) c.p[i] = T(NAN, NAN);
  }
  std::vector<T> c0(c.p, c.p + c.count);

  const R alphaRe = alpha.real(), betaRe = beta.real();
  constexpr bool kF = std::is_same<R, float>::value;
  switch (which) {
    case 0:
      if constexpr (kF)
        cblas_csymm(order, side, uplo, m, n, &alpha, a.p, a.ld, b.p, b.ld, &beta, c.p, c.ld);
      else
        cblas_zsymm(order, side, uplo, m, n, &alpha, a.p, a.ld, b.p, b.ld, &beta, c.p, c.ld);
      break;
    case 1:
      if constexpr (kF)
        cblas_chemm(order, side, uplo, m, n, &alpha, a.p, a.ld, b.p, b.ld, &beta, c.p, c.ld);
      else
        cblas_zhemm(order, side, uplo, m, n, &alpha, a.p, a.ld, b.p, b.ld, &beta, c.p, c.ld);
      break;
    case 2:
      if constexpr (kF)
        cblas_csyrk(order, uplo, trans, n, k, &alpha, a.p, a.ld, &beta, c.p, c.ld);
      else
        cblas_zsyrk(order, uplo, trans, n, k, &alpha, a.p, a.ld, &beta, c.p, c.ld);
      break;
    case 3:
      if constexpr (kF)
        cblas_cherk(order, uplo, trans, n, k, alphaRe, a.p, a.ld, betaRe, c.p, c.ld);
      else
        cblas_zherk(order, uplo, trans, n, k, alphaRe, a.p, a.ld, betaRe, c.p, c.ld);
      break;
    case 4:
      if constexpr (kF)
        cblas_csyr2k(order, uplo, trans, n, k, &alpha, a.p, a.ld, b.p, b.ld, &beta, c.p, c.ld);
      else
        cblas_zsyr2k(order, uplo, trans, n, k, &alpha, a.p, a.ld, b.p, b.ld, &beta, c.p, c.ld);
      break;
    // her2k mixes the two conventions: a complex alpha by address and a real beta by value.
    case 5:
      if constexpr (kF)
        cblas_cher2k(order, uplo, trans, n, k, &alpha, a.p, a.ld, b.p, b.ld, betaRe, c.p, c.ld);
      else
        cblas_zher2k(order, uplo, trans, n, k, &alpha, a.p, a.ld, b.p, b.ld, betaRe, c.p, c.ld);
      break;
    case 6:
      if constexpr (kF)
        cblas_ctrmm(order, side, uplo, trans, diag, m, n, &alpha, a.p, a.ld, c.p, c.ld);
      else
        cblas_ztrmm(order, side, uplo, trans, diag, m, n, &alpha, a.p, a.ld, c.p, c.ld);
      break;
    default:
      if constexpr (kF)
        cblas_ctrsm(order, side, uplo, trans, diag, m, n, &alpha, a.p, a.ld, c.p, c.ld);
      else
        cblas_ztrsm(order, side, uplo, trans, diag, m, n, &alpha, a.p, a.ld, c.p, c.ld);
      break;
  }

  Mat<T> was = c;
  was.p = c0.data();
  if (!legal || c.rows == 0 || c.cols == 0) {
    for (int64_t i = 0; i < c.count; ++i)
      if (!sameBits(c.p[i], c0[i]))
        level3Fail(routine, legal ? "wrote an empty result" : "wrote after an illegal argument",
                   i, 0);
    return;
  }
  const Wide al = widen(alpha), be = widen(beta);
  // A as a multiply reads it: symmetric, or Hermitian with a real diagonal.
  auto full = [&](int64_t i, int64_t j) -> Wide {
    if (which == 1 && i == j) return Wide(a.at(i, i).real(), 0);
    if (upper ? i <= j : i >= j) return widen(a.at(i, j));
    // The mirrored element of a Hermitian A is conjugated: a stored 0.5 + 0.25i at (0, 2) stands
    // for 0.5 - 0.25i at (2, 0).
    return which == 1 ? std::conj(widen(a.at(j, i))) : widen(a.at(j, i));
  };
  auto tri = [&](int64_t i, int64_t j) -> Wide {  // op(A)
    if (tr) std::swap(i, j);
    // A unit diagonal returns 1 without reading the NaN stored there.
    if (i == j) return unit ? Wide(1) : (conjA ? std::conj(widen(a.at(i, j))) : widen(a.at(i, j)));
    if (!(upper ? i < j : i > j)) return Wide(0);
    return conjA ? std::conj(widen(a.at(i, j))) : widen(a.at(i, j));
  };
  // op(X)(r, q) of a rank update operand: X, or its transpose.
  auto el = [&](const Mat<T>& x, int64_t r, int64_t q) -> Wide {
    return widen(tr ? x.at(q, r) : x.at(r, q));
  };
  // In these cases BLAS returns before touching C, so the diagonal keeps whatever imaginary part
  // it had.
  const bool quick = (alpha == T(0) || k == 0) && beta == T(1);
  for (int64_t i = 0; i < c.rows; ++i) {
    for (int64_t j = 0; j < c.cols; ++j) {
      const Wide old = widen(was.at(i, j));
      const Wide got = widen(c.at(i, j));
      Wide sum = 0;
      long double mag = 0;
      if (multiply) {
        for (int64_t l = 0; l < ka; ++l) {
          const Wide x = left ? full(i, l) * widen(b.at(l, j)) : widen(b.at(i, l)) * full(l, j);
          sum += x;
          mag += std::abs(x);
        }
      } else if (rankK || rank2K) {
        if (upper ? i > j : i < j) {
          if (!sameBits(c.at(i, j), was.at(i, j)))
            level3Fail(routine, "wrote the other triangle", i, j);
          continue;
        }
        for (int64_t l = 0; l < k; ++l) {
          // Alpha goes into each term here, because her2k scales one term by alpha and the other
          // by its conjugate, and no common factor could be applied to the sum afterwards.
          Wide x, y = 0;  // the one or two terms
          if (which == 2) {
            x = al * el(a, i, l) * el(a, j, l);
          } else if (which == 3) {  // A A^H, or A^H A
            // The conjugate falls on the second factor for A A^H and on the first for A^H A;
            // swapping them would give the conjugate of the right element.
            x = al * (tr ? std::conj(el(a, i, l)) * el(a, j, l)
                         : el(a, i, l) * std::conj(el(a, j, l)));
          } else if (which == 4) {
            x = al * el(a, i, l) * el(b, j, l);
            y = al * el(b, i, l) * el(a, j, l);
          } else if (tr) {  // alpha A^H B + conj(alpha) B^H A
            x = al * std::conj(el(a, i, l)) * el(b, j, l);
            y = std::conj(al) * std::conj(el(b, i, l)) * el(a, j, l);
          } else {  // alpha A B^H + conj(alpha) B A^H
            x = al * el(a, i, l) * std::conj(el(b, j, l));
            y = std::conj(al) * el(b, i, l) * std::conj(el(a, j, l));
          }
          sum += x + y;
          mag += std::abs(x) + std::abs(y);
        }
        if (al == Wide(0)) sum = 0;
      } else if (which == 6) {
        for (int64_t l = 0; l < ka; ++l) {
          // Reads B from the saved copy, since the routine has overwritten it.
          const Wide x = left ? tri(i, l) * widen(was.at(l, j)) : widen(was.at(i, l)) * tri(l, j);
          sum += x;
          mag += std::abs(x);
        }
      } else {
        // Residual: op(A) X (or X op(A)) against alpha B.
        for (int64_t l = 0; l < ka; ++l) {
          const Wide x = left ? tri(i, l) * widen(c.at(l, j)) : widen(c.at(i, l)) * tri(l, j);
          sum += x;
          mag += std::abs(x);
        }
        const Wide want = al * old;
        if (alpha == T(0)) {
          if (got != Wide(0)) level3Fail(routine, "nonzero result with alpha 0", i, j);
        } else {
          checkCloseWide<T>(routine, sum, want, mag + std::abs(want), ka * ka, i, j);
        }
        // The solve is fully checked at this point, so the shared comparison below is skipped.
        continue;
      }
      Wide want;
      long double bound;
      if (multiply || rankK || rank2K) {
        want = be == Wide(0) ? Wide(0) : be * old;
        // The bound is set to 0 for beta 0, because 0 * NaN would turn the tolerance into NaN.
        bound = be == Wide(0) ? 0 : std::abs(be) * std::abs(old);
        if (multiply) {
          if (al != Wide(0)) {
            want += al * sum;
            bound += std::abs(al) * mag;
          }
        } else {
          // The terms already carry alpha, so the sum is added without scaling, unlike in the
          // multiply branch.
          want += sum;
          bound += mag;
        }
      } else {
        want = al == Wide(0) ? Wide(0) : al * sum;
        bound = std::abs(al) * mag;
      }
      if (hermitian && !multiply && i == j) {
        // The diagonal ends up real, unless the routine returned at once.
        const bool imagOk = quick ? sameBits(c.at(i, j).imag(), was.at(i, j).imag())
                                  : c.at(i, j).imag() == 0;
        if (!imagOk) level3Fail(routine, "diagonal not real", i, j);
        // The imaginary part was checked just above, so it is copied from the result and the
        // comparison covers the real part alone. After a quick return that real part must be the
        // old one.
        want = Wide(quick ? old.real() : want.real(), got.imag());
      }
      checkCloseWide<T>(routine, got, want, bound,
                        multiply ? ka : (triangular ? ka : 2 * k), i, j);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  // Values 0 to 3 are general products, 4 to 8 and 9 to 13 the five real routines in float and
  // double, and 14 to 21 and 22 to 29 the eight complex ones. For example, 12 gives 12 - 9 = 3,
  // trmm in double, and 17 gives 17 - 14 = 3, herk in single precision.
  const uint8_t routine = in.u8() % 30;
  switch (routine) {
    case 0: run<float>(in); break;
    case 1: run<double>(in); break;
    case 2: run<std::complex<float>>(in); break;
    case 3: run<std::complex<double>>(in); break;
    default:
      // The subtracted offsets must match these limits and the length of each runner's name table,
      // or which would index past its end.
      if (routine < 9) {
        runLevel3<float>(in, routine - 4);
      } else if (routine < 14) {
        runLevel3<double>(in, routine - 9);
      } else if (routine < 22) {
        runComplexLevel3<std::complex<float>>(in, routine - 14);
      } else {
        runComplexLevel3<std::complex<double>>(in, routine - 22);
      }
      break;
  }
  return 0;
}
