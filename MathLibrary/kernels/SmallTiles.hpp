// The register tiles of the direct products, written once over a lane type L. Each body file
// defines IXO_TILE_ATTR (its target attribute and always_inline) and includes this file once.
//
// L gives: T, W (lanes), reg, load(p) (W adjacent elements), gather(p, s) (W elements s
// apart), set1(x), fma(a, b, c) = a b + c fused, mul, add, sub, and store(p, v).
//
// Every element's sum runs over p in order from zero with fused steps, as in the scalar body;
// the last row when m is odd is left to single_row, whose products are rounded first.
#pragma once

#include <cstdint>

#ifndef IXO_TILE_ATTR
#error "IXO_TILE_ATTR names the body's target before this file is included"
#endif

namespace ixo {
namespace kernels {
namespace tiles {

// One lane, fused by the instruction where the body's target has it.
template <typename E>
struct one_lane {
  using T = E;
  using reg = E;
  static constexpr int W = 1;
  IXO_TILE_ATTR static reg load(const E* p) { return *p; }
  IXO_TILE_ATTR static reg gather(const E* p, int64_t) { return *p; }
  IXO_TILE_ATTR static reg set1(E x) { return x; }
  IXO_TILE_ATTR static reg fma(reg a, reg b, reg c) {
    if constexpr (sizeof(E) == sizeof(float)) {
      return __builtin_fmaf(a, b, c);
    } else {
      return __builtin_fma(a, b, c);
    }
  }
  IXO_TILE_ATTR static reg mul(reg a, reg b) { return a * b; }
  IXO_TILE_ATTR static reg add(reg a, reg b) { return a + b; }
  IXO_TILE_ATTR static reg sub(reg a, reg b) { return a - b; }
  IXO_TILE_ATTR static void store(E* p, reg v) { *p = v; }
};

// Where op(B)(p, j) sits: b[p bp + j bj].
template <typename T>
struct b_view {
  const T* b;
  int64_t bp, bj;
};

// acc = alpha acc when alpha is not 1, then stored, or combined with the old C as the scalar
// finish does: beta 0 never reads C; beta 1 and -1 add or subtract it unscaled.
template <class L>
IXO_TILE_ATTR inline void finish(typename L::reg acc, typename L::T alpha, typename L::T beta,
                                 typename L::T* c) {
  using T = typename L::T;
  typename L::reg v = alpha == T(1) ? acc : L::mul(acc, L::set1(alpha));
  if (beta == T(0)) {
    L::store(c, v);
    return;
  }
  typename L::reg old = L::load(c);
  if (beta != T(1) && beta != T(-1)) old = L::mul(old, L::set1(beta));
  L::store(c, beta == T(-1) ? L::sub(v, old) : L::add(v, old));
}

// R W rows from row i by NC columns from column j, accumulated over the whole depth.
template <class L, int R, int NC, bool AN>
IXO_TILE_ATTR inline void tile(int64_t k, const typename L::T* a, int64_t lda,
                               b_view<typename L::T> bv, typename L::T alpha,
                               typename L::T beta, typename L::T* c, int64_t ldc) {
  using reg = typename L::reg;
  reg acc[R][NC];
  for (int r = 0; r < R; ++r) {
    for (int j = 0; j < NC; ++j) acc[r][j] = L::set1(0);
  }
  for (int64_t p = 0; p < k; ++p) {
    reg av[R];
    for (int r = 0; r < R; ++r) {
      av[r] = AN ? L::load(a + r * L::W + p * lda) : L::gather(a + r * L::W * lda + p, lda);
    }
    const typename L::T* bp = bv.b + p * bv.bp;
    for (int j = 0; j < NC; ++j) {
      const reg bj = L::set1(bp[j * bv.bj]);
      for (int r = 0; r < R; ++r) acc[r][j] = L::fma(av[r], bj, acc[r][j]);
    }
  }
  for (int j = 0; j < NC; ++j) {
    for (int r = 0; r < R; ++r) finish<L>(acc[r][j], alpha, beta, c + r * L::W + j * ldc);
  }
}

// Tiles of R W rows from row i while they fit below `end`; returns the first row left.
template <class L, int R, int NC, bool AN>
IXO_TILE_ATTR inline int64_t row_tiles(int64_t i, int64_t end, int64_t k, const typename L::T* a,
                                       int64_t lda, b_view<typename L::T> bv,
                                       typename L::T alpha, typename L::T beta,
                                       typename L::T* c, int64_t ldc) {
  for (; i + R * L::W <= end; i += R * L::W) {
    tile<L, R, NC, AN>(k, AN ? a + i : a + i * lda, lda, bv, alpha, beta, c + i, ldc);
  }
  return i;
}

// The last row of an odd m: each product rounded, then added.
template <typename T, int NC>
IXO_TILE_ATTR inline void single_row(int64_t k, const T* a, int64_t step_p, b_view<T> bv,
                                     T alpha, T beta, T* c, int64_t ldc) {
  for (int j = 0; j < NC; ++j) {
    T s = T(0);
    for (int64_t p = 0; p < k; ++p) s = s + a[p * step_p] * bv.b[p * bv.bp + j * bv.bj];
    finish<one_lane<T>>(s, alpha, beta, c + j * ldc);
  }
}

// NC columns of C: tiles of Set::rows wide registers, then single wide registers, then the
// half-width lanes, then fused single lanes, then the odd row.
template <class Set, int NC, bool AN>
IXO_TILE_ATTR inline void column_block(int64_t m, int64_t k, const typename Set::T* a,
                                       int64_t lda, b_view<typename Set::T> bv,
                                       typename Set::T alpha, typename Set::T beta,
                                       typename Set::T* c, int64_t ldc) {
  using W = typename Set::wide;
  using H = typename Set::half;
  using S = typename Set::one;
  const int64_t fused = m - m % 2;
  int64_t i = row_tiles<W, Set::rows, NC, AN>(0, fused, k, a, lda, bv, alpha, beta, c, ldc);
  if (Set::rows > 1) i = row_tiles<W, 1, NC, AN>(i, fused, k, a, lda, bv, alpha, beta, c, ldc);
  i = row_tiles<H, 1, NC, AN>(i, fused, k, a, lda, bv, alpha, beta, c, ldc);
  i = row_tiles<S, 1, NC, AN>(i, fused, k, a, lda, bv, alpha, beta, c, ldc);
  if (fused < m) {
    single_row<typename Set::T, NC>(k, AN ? a + fused : a + fused * lda, AN ? lda : 1, bv,
                                    alpha, beta, c + fused, ldc);
  }
}

// The last 1 to NC columns, `left` of them.
template <class Set, int NC, bool AN>
IXO_TILE_ATTR inline void last_columns(int64_t left, int64_t m, int64_t k,
                                       const typename Set::T* a, int64_t lda,
                                       b_view<typename Set::T> bv, typename Set::T alpha,
                                       typename Set::T beta, typename Set::T* c, int64_t ldc) {
  if constexpr (NC >= 1) {
    if (left == NC) {
      column_block<Set, NC, AN>(m, k, a, lda, bv, alpha, beta, c, ldc);
    } else {
      last_columns<Set, NC - 1, AN>(left, m, k, a, lda, bv, alpha, beta, c, ldc);
    }
  }
}

// C = alpha op(A) op(B) + beta C for alpha not 0, m and n above 0: the columns in blocks of
// Set::cols, the rest one block of their own.
template <class Set, bool AN>
IXO_TILE_ATTR inline void columns(int64_t m, int64_t n, int64_t k, const typename Set::T* a,
                                  int64_t lda, const typename Set::T* b, int64_t bp, int64_t bj,
                                  typename Set::T alpha, typename Set::T beta,
                                  typename Set::T* c, int64_t ldc) {
  constexpr int NC = Set::cols;
  using V = b_view<typename Set::T>;
  int64_t j = 0;
  for (; j + NC <= n; j += NC) {
    column_block<Set, NC, AN>(m, k, a, lda, V{b + j * bj, bp, bj}, alpha, beta, c + j * ldc,
                              ldc);
  }
  if (j < n) {
    last_columns<Set, NC - 1, AN>(n - j, m, k, a, lda, V{b + j * bj, bp, bj}, alpha, beta,
                                  c + j * ldc, ldc);
  }
}

// The entry of a body: the transposes decide how op(A) is read and where op(B)(p, j) lies.
template <class Set>
IXO_TILE_ATTR inline void gemm(bool a_n, bool b_n, int64_t m, int64_t n, int64_t k,
                               typename Set::T alpha, const typename Set::T* a, int64_t lda,
                               const typename Set::T* b, int64_t ldb, typename Set::T beta,
                               typename Set::T* c, int64_t ldc) {
  const int64_t bp = b_n ? 1 : ldb;
  const int64_t bj = b_n ? ldb : 1;
  if (a_n) {
    columns<Set, true>(m, n, k, a, lda, b, bp, bj, alpha, beta, c, ldc);
  } else {
    columns<Set, false>(m, n, k, a, lda, b, bp, bj, alpha, beta, c, ldc);
  }
}

}  // namespace tiles
}  // namespace kernels
}  // namespace ixo
