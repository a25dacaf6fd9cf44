// Generic bodies of the kernel object. Compiled without contraction: products and sums round
// separately, in the order written.
#include "KernelObject.hpp"

#include "MathLibrary/blas/Conventions.hpp"

namespace ixo {
namespace kernels {

template <typename T, typename U>
int kernel_object<T, U>::is_available() const {
  return 1;
}

template <typename T, typename U>
void kernel_object<T, U>::pack_a(const U* src, int64_t ld, U* dst) const {
  for (int64_t q = 0; q < nr; ++q) {
    for (int64_t r = 0; r < mr; ++r) dst[q * mr + r] = src[q * ld + r];
  }
}

template <typename T, typename U>
void kernel_object<T, U>::pack_a_trans(const U* src, int64_t ld, U* dst) const {
  for (int64_t q = 0; q < nr; ++q) {
    for (int64_t r = 0; r < mr; ++r) dst[q * mr + r] = src[q + r * ld];
  }
}

template <typename T, typename U>
void kernel_object<T, U>::pack_a_conj_trans(const U* src, int64_t ld, U* dst) const {
  for (int64_t q = 0; q < nr; ++q) {
    for (int64_t r = 0; r < mr; ++r) dst[q * mr + r] = conj_if(true, src[q + r * ld]);
  }
}

template <typename T, typename U>
void kernel_object<T, U>::pack_b_trans(const U* src, int64_t ld, U* dst) const {
  for (int64_t q = 0; q < mr; ++q) {
    for (int64_t c = 0; c < nr; ++c) dst[q * nr + c] = src[q * ld + c];
  }
}

template <typename T, typename U>
void kernel_object<T, U>::pack_b_conj_trans(const U* src, int64_t ld, U* dst) const {
  for (int64_t q = 0; q < mr; ++q) {
    for (int64_t c = 0; c < nr; ++c) dst[q * nr + c] = conj_if(true, src[q * ld + c]);
  }
}

template <typename T, typename U>
void kernel_object<T, U>::pack_b(const U* src, int64_t ld, U* dst) const {
  for (int64_t q = 0; q < mr; ++q) {
    for (int64_t c = 0; c < nr; ++c) dst[q * nr + c] = src[q + c * ld];
  }
}

template <typename T, typename U>
void kernel_object<T, U>::micro_kernel(const T* alpha, int32_t k, const U* a, const U* b, T* c,
                                       int64_t ldc, bool overwrite) const {
  using detail::wrap_add;
  using detail::wrap_mul;
  const T al = *alpha;
  if (overwrite) {
    for (int64_t j = 0; j < nr; ++j) {
      for (int64_t r = 0; r < mr; ++r) c[r + j * ldc] = T(0);
    }
  }
  for (int64_t p = 0; p < k; ++p) {
    const U* ap = a + p * mr;
    const U* bp = b + p * nr;
    for (int64_t j = 0; j < nr; ++j) {
      const T bj = bp[j];
      T* cj = c + j * ldc;
      for (int64_t r = 0; r < mr; ++r) {
        cj[r] = wrap_add(cj[r], wrap_mul(wrap_mul(al, T(ap[r])), bj));
      }
    }
  }
}

template <typename T, typename U>
void kernel_object<T, U>::micro_kernel_t(int32_t k, const U* a, const U* b, T* c, int64_t ldc,
                                         bool overwrite) const {
  if (overwrite) {
    for (int64_t j = 0; j < mr; ++j) {
      for (int64_t r = 0; r < nr; ++r) c[r + j * ldc] = T(0);
    }
  }
  for (int64_t p = 0; p < k; ++p) {
    for (int64_t j = 0; j < mr; ++j) {
      const T aj = a[p * mr + j];
      for (int64_t r = 0; r < nr; ++r) {
        c[r + j * ldc] = detail::wrap_add(c[r + j * ldc], detail::wrap_mul(aj, T(b[p * nr + r])));
      }
    }
  }
}

template <typename T, typename U>
void kernel_object<T, U>::axpy(int64_t n, const U* alpha, const U* x, T* y) const {
  const T al = *alpha;
  for (int64_t i = 0; i < n; ++i) y[i] = detail::wrap_add(y[i], detail::wrap_mul(al, T(x[i])));
}

template <typename T, typename U>
void kernel_object<T, U>::axpby(int64_t n, const U* alpha, const U* x, const U* beta,
                                U* y) const {
  using detail::wrap_add;
  using detail::wrap_mul;
  const U al = *alpha;
  const U be = *beta;
  for (int64_t i = 0; i < n; ++i) y[i] = wrap_add(wrap_mul(al, x[i]), wrap_mul(be, y[i]));
}

template <typename T, typename U>
U kernel_object<T, U>::dot(int64_t n, const U* x, const U* y) const {
  U sum = U(0);
  for (int64_t i = 0; i < n; ++i) sum = detail::wrap_add(sum, detail::wrap_mul(x[i], y[i]));
  return sum;
}

template <typename T, typename U>
void kernel_object<T, U>::scal(int64_t n, const U* alpha, U* x) const {
  const U al = *alpha;
  if (is_zero(al)) {
    for (int64_t i = 0; i < n; ++i) x[i] = U(0);
    return;
  }
  for (int64_t i = 0; i < n; ++i) x[i] = detail::wrap_mul(x[i], al);
}

template <typename T, typename U>
void kernel_object<T, U>::pack_block(pack_slot slot, panel_body fast, const U* src, int64_t ld,
                                     int64_t panel_stride, int64_t depth_stride, U* dst,
                                     int32_t extent, int32_t depth, int32_t panel, int32_t chunk,
                                     bool conj) const {
  if (extent <= 0 || depth <= 0 || panel <= 0 || chunk <= 0) return;
  const int64_t full = int64_t{panel} * (extent / panel);
  const int64_t rem = extent - full;
  const int64_t chunked = int64_t{chunk} * (depth / chunk);
  const int64_t es = panel_stride;
  const int64_t ts = depth_stride;
  int64_t pos = 0;
  int64_t g = 0;
  if (fast != nullptr && full > 0) {
    fast(src, ld, dst, depth, full / panel);
    g = full;
    pos = full * depth;
  }
  for (; g < full; g += panel) {
    for (int64_t t = 0; t < chunked; t += chunk) {
      (this->*slot)(src + g * es + t * ts, ld, dst + pos);
      pos += mr_nr;
    }
    for (int64_t t = chunked; t < depth; ++t) {
      for (int64_t r = 0; r < panel; ++r) dst[pos + r] = conj_if(conj, src[(g + r) * es + t * ts]);
      pos += panel;
    }
  }
  if (rem > 0) {
    for (int64_t t = 0; t < depth; ++t) {
      for (int64_t r = 0; r < panel; ++r) {
        dst[pos + r] = r < rem ? conj_if(conj, src[(full + r) * es + t * ts]) : U(0);
      }
      pos += panel;
    }
  }
}

template <typename T, typename U>
void kernel_object<T, U>::macro_kernel(const T* alpha, int32_t k, const U* a_block,
                                       const U* b_block, T* c, int64_t ldc, T* scratch, int32_t m,
                                       int32_t n, bool overwrite) const {
  void (*transfer)(T*, const T*) = overwrite ? &tile_copy_element<T> : &tile_add_element<T>;
  const int64_t MR = mr;
  const int64_t NR = nr;
  const int64_t K = k;
  const int64_t m_full = MR * (m / MR);
  const int64_t m_rem = m - m_full;
  const int64_t n_full = NR * (n / NR);
  const int64_t n_rem = n - n_full;
  const auto row_tiles = m_bodies.row_tiles;
  // Edge tiles go whole into the scratch tile, through the vector body when there is one: it
  // gives the micro-kernel's bits.
  auto edge_tile = [&](const U* a, const U* b) {
    if (row_tiles != nullptr) {
      row_tiles(alpha, k, a, b, 1, scratch, MR, true);
    } else {
      micro_kernel(alpha, k, a, b, scratch, MR, true);
    }
  };
  // rows x cols of a tile (leading dimension ld) into C from (i, j) on.
  auto put = [&](int64_t i, int64_t j, int64_t rows, int64_t cols, const T* tile, int64_t ld) {
    for (int64_t jj = 0; jj < cols; ++jj) {
      for (int64_t ii = 0; ii < rows; ++ii) {
        transfer(c + (i + ii) + (j + jj) * ldc, tile + ii + jj * ld);
      }
    }
  };
  // Two edge tiles at once go through two scratch tiles on the stack, with the bits of two
  // single edge tiles: the edge columns of a row-tile pair, or two column tiles of the partial
  // row tile.
  constexpr int64_t kTwoTiles = 64;
  alignas(T) unsigned char two_bytes[kTwoTiles * sizeof(T)];
  T* const two_tiles = reinterpret_cast<T*>(two_bytes);
  const bool fits_two = 2 * MR * NR <= kTwoTiles;
  const auto row_tile_pairs = row_tiles != nullptr ? m_bodies.row_tile_pairs : nullptr;
  const int64_t paired = row_tile_pairs != nullptr ? 2 * MR * (m_full / (2 * MR)) : 0;
  for (int64_t i = 0; i < paired; i += 2 * MR) {
    row_tile_pairs(alpha, k, a_block + i * K, b_block, n_full / NR, c + i, ldc, overwrite);
    if (n_rem > 0 && fits_two) {
      row_tile_pairs(alpha, k, a_block + i * K, b_block + n_full * K, 1, two_tiles, 2 * MR,
                     true);
      put(i, n_full, 2 * MR, n_rem, two_tiles, 2 * MR);
    }
  }
  for (int64_t i = 0; i < m_full; i += MR) {
    // Full tiles of pairs are done above, and their edge columns unless these did not fit.
    if (i >= paired) {
      if (row_tiles != nullptr) {
        row_tiles(alpha, k, a_block + i * K, b_block, n_full / NR, c + i, ldc, overwrite);
      } else {
        for (int64_t j = 0; j < n_full; j += NR) {
          micro_kernel(alpha, k, a_block + i * K, b_block + j * K, c + i + j * ldc, ldc,
                       overwrite);
        }
      }
    }
    if (n_rem > 0 && (i >= paired || !fits_two)) {
      edge_tile(a_block + i * K, b_block + n_full * K);
      put(i, n_full, MR, n_rem, scratch, MR);
    }
  }
  if (m_rem > 0) {
    int64_t j = 0;
    if (row_tiles != nullptr && fits_two) {
      for (; j + NR < n; j += 2 * NR) {
        row_tiles(alpha, k, a_block + m_full * K, b_block + j * K, 2, two_tiles, MR, true);
        put(m_full, j, m_rem, 2 * NR < n - j ? 2 * NR : n - j, two_tiles, MR);
      }
    }
    for (; j < n; j += NR) {
      edge_tile(a_block + m_full * K, b_block + j * K);
      put(m_full, j, m_rem, NR < n - j ? NR : n - j, scratch, MR);
    }
  }
}

template <typename T>
void pack_a_notrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                    int32_t cols) {
  k->pack_block(&kernel_object<T, T>::pack_a, k->bodies().pack_a_panels, src, ld, 1, ld, dst,
                rows, cols, k->mr, k->nr, false);
}

template <typename T>
void pack_a_trans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                  int32_t cols) {
  k->pack_block(&kernel_object<T, T>::pack_a_trans, k->bodies().pack_a_trans_panels, src, ld,
                ld, 1, dst, cols, rows, k->mr, k->nr, false);
}

template <typename T>
void pack_a_conjtrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst,
                      int32_t rows, int32_t cols) {
  k->pack_block(&kernel_object<T, T>::pack_a_conj_trans, nullptr, src, ld, ld, 1, dst, cols,
                rows, k->mr, k->nr, true);
}

template <typename T>
void pack_b_notrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                    int32_t cols) {
  k->pack_block(&kernel_object<T, T>::pack_b, k->bodies().pack_b_panels, src, ld, ld, 1, dst,
                cols, rows, k->nr, k->mr, false);
}

template <typename T>
void pack_b_trans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                  int32_t cols) {
  k->pack_block(&kernel_object<T, T>::pack_b_trans, nullptr, src, ld, 1, ld, dst, rows, cols,
                k->nr, k->mr, false);
}

template <typename T>
void pack_b_conjtrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst,
                      int32_t rows, int32_t cols) {
  k->pack_block(&kernel_object<T, T>::pack_b_conj_trans, nullptr, src, ld, 1, ld, dst, rows,
                cols, k->nr, k->mr, true);
}

#define IXO_INSTANTIATE(type)                                                                   \
  template class kernel_object<type, type>;                                                     \
  template void pack_a_notrans<type>(const kernel_object<type, type>*, const type*, int64_t,   \
                                     type*, int32_t, int32_t);                                  \
  template void pack_a_trans<type>(const kernel_object<type, type>*, const type*, int64_t,     \
                                   type*, int32_t, int32_t);                                    \
  template void pack_a_conjtrans<type>(const kernel_object<type, type>*, const type*, int64_t, \
                                       type*, int32_t, int32_t);                                \
  template void pack_b_notrans<type>(const kernel_object<type, type>*, const type*, int64_t,   \
                                     type*, int32_t, int32_t);                                  \
  template void pack_b_trans<type>(const kernel_object<type, type>*, const type*, int64_t,     \
                                   type*, int32_t, int32_t);                                    \
  template void pack_b_conjtrans<type>(const kernel_object<type, type>*, const type*, int64_t, \
                                       type*, int32_t, int32_t);
IXO_INSTANTIATE(float)
IXO_INSTANTIATE(double)
IXO_INSTANTIATE(cfloat)
IXO_INSTANTIATE(cdouble)
#undef IXO_INSTANTIATE
template class kernel_object<short, short>;
template class kernel_object<int, short>;
template class kernel_object<int, signed char>;
template class kernel_object<int, int>;

}  // namespace kernels
}  // namespace ixo
