// The kernel object: blocking parameters, operand packing, micro-kernel, macro-kernel and the
// vector slots of one CPU-tuned variant. The generic bodies here work for any tile shape.
#pragma once

#include <complex>
#include <cstdint>

#include "WrapArithmetic.hpp"

namespace ixo {
namespace kernels {

template <typename T, typename U>
class kernel_object {
 public:
  using pack_slot = void (kernel_object::*)(const U* src, int64_t ld, U* dst) const;
  // Full panels of a block, `panels` panels over `depth` steps each, as the slot packs them.
  using panel_body = void (*)(const U* src, int64_t ld, U* dst, int64_t depth, int64_t panels);

  // Vector bodies for this object's tile shape, chosen when its kernel set is built. A null
  // body leaves the work to the slots.
  struct fast_bodies {
    // Full tiles of one row tile: `tiles` column tiles whose B panels lie nr k apart.
    void (*row_tiles)(const T* alpha, int32_t k, const U* a, const U* b, int64_t tiles, T* c,
                      int64_t ldc, bool overwrite);
    panel_body pack_a_panels;        // blocks packed through pack_a
    panel_body pack_b_panels;        // blocks packed through pack_b
    panel_body pack_a_trans_panels;  // blocks packed through pack_a_trans
    // Full tiles of two adjacent row tiles (A panels mr k apart), as two row_tiles calls
    // would give them; null leaves pairs to row_tiles.
    void (*row_tile_pairs)(const T* alpha, int32_t k, const U* a, const U* b, int64_t tiles,
                           T* c, int64_t ldc, bool overwrite) = nullptr;
  };

  kernel_object(int32_t mc_, int32_t nc_, int32_t kc_, int32_t mr_, int32_t nr_, int32_t mr_nr_,
                int32_t tuning_word_)
      : mc(mc_), nc(nc_), kc(kc_), mr(mr_), nr(nr_), mr_nr(mr_nr_), tuning_word(tuning_word_) {}
  virtual ~kernel_object() = default;
  kernel_object(const kernel_object&) = delete;
  kernel_object& operator=(const kernel_object&) = delete;

  virtual int is_available() const;
  virtual void pack_a(const U* src, int64_t ld, U* dst) const;
  virtual void pack_a_trans(const U* src, int64_t ld, U* dst) const;
  virtual void pack_a_conj_trans(const U* src, int64_t ld, U* dst) const;
  virtual void pack_b_trans(const U* src, int64_t ld, U* dst) const;
  virtual void pack_b_conj_trans(const U* src, int64_t ld, U* dst) const;
  virtual void pack_b(const U* src, int64_t ld, U* dst) const;
  virtual void micro_kernel(const T* alpha, int32_t k, const U* a, const U* b, T* c, int64_t ldc,
                            bool overwrite) const;
  virtual void micro_kernel_t(int32_t k, const U* a, const U* b, T* c, int64_t ldc,
                              bool overwrite) const;
  // Vector slots: axpy widens alpha and x to the result type, the others compute in U.
  virtual void axpy(int64_t n, const U* alpha, const U* x, T* y) const;
  virtual void axpby(int64_t n, const U* alpha, const U* x, const U* beta, U* y) const;
  virtual U dot(int64_t n, const U* x, const U* y) const;
  virtual void scal(int64_t n, const U* alpha, U* x) const;

  // Packs `extent` x `depth` elements, element (e, t) at src[e panel_stride + t depth_stride],
  // in panels of `panel` along the extent: full chunks of `chunk` steps through the slot (or
  // all full panels through `fast`), the rest element by element, the last panel zero-padded.
  void pack_block(pack_slot slot, panel_body fast, const U* src, int64_t ld,
                  int64_t panel_stride, int64_t depth_stride, U* dst, int32_t extent,
                  int32_t depth, int32_t panel, int32_t chunk, bool conj) const;
  // Packs a rows x cols block at global (row_offset, col_offset) of the full symmetric (or
  // Hermitian) matrix whose `lower` or upper triangle is stored, as the left or the right
  // operand, exactly as the regular packing of the full block would. The contiguous slot
  // packs chunks read along the panel, the strided slot chunks read across it.
  void pack_block_symmetric(pack_slot contiguous, pack_slot strided, const U* src, int64_t ld,
                            U* dst, int32_t rows, int32_t cols, int64_t row_offset,
                            int64_t col_offset, bool lower, bool left_role,
                            bool hermitian) const;
  // Pack only the elements with across index >= along index (lower) or <= (upper), diagonal
  // included; the other positions are left alone except the zero fill of a partial panel.
  // diagonal_special conjugates element copies and writes the diagonal as its real part.
  void pack_triangle_contiguous(pack_slot slot, const U* src, int64_t ld, U* dst, int32_t extent,
                                int32_t depth, int32_t panel, int32_t chunk,
                                int64_t across_offset, int64_t along_offset, bool lower,
                                bool diagonal_special) const;
  void pack_triangle_strided(pack_slot slot, const U* src, int64_t ld, U* dst, int32_t extent,
                             int32_t depth, int32_t panel, int32_t chunk, int64_t across_offset,
                             int64_t along_offset, bool lower, bool diagonal_special) const;
  // Pack a block of the diagonal block of a triangular matrix masked to its stored triangle:
  // strictly inside it the source (conjugated when asked), on the diagonal the source or 1
  // (unit), elsewhere 0 without reading. Element (e, t) at src[e + t ld] (contiguous) or
  // src[e ld + t] (strided) lies at (row_offset, col_offset) + its position in A as stored.
  void pack_block_triangular_contiguous(pack_slot slot, const U* src, int64_t ld, U* dst,
                                        int32_t extent, int32_t depth, int32_t panel,
                                        int32_t chunk, int32_t row_offset, int32_t col_offset,
                                        bool lower, bool unit, bool conj) const;
  void pack_block_triangular_strided(pack_slot slot, const U* src, int64_t ld, U* dst,
                                     int32_t extent, int32_t depth, int32_t panel, int32_t chunk,
                                     int32_t row_offset, int32_t col_offset, bool lower,
                                     bool unit, bool conj) const;
  // The same product stored only on one side of the diagonal of the n x n C that the block
  // starts in at global (row0, col0): row >= column when lower, row <= column otherwise.
  void macro_kernel_tri(const T* alpha, int32_t k, const U* a_block, const U* b_block,
                        int64_t row0, int64_t col0, bool lower, T* c, int64_t ldc, T* scratch,
                        int32_t m, int32_t n, bool overwrite) const;
  // C block (m x n) = / += alpha x packed A block x packed B block.
  void macro_kernel(const T* alpha, int32_t k, const U* a_block, const U* b_block, T* c,
                    int64_t ldc, T* scratch, int32_t m, int32_t n, bool overwrite) const;

  const int32_t mc;
  const int32_t nc;
  const int32_t kc;
  const int32_t mr;
  const int32_t nr;
  const int32_t mr_nr;
  const int32_t tuning_word;

  void set_fast_bodies(const fast_bodies& bodies) { m_bodies = bodies; }
  const fast_bodies& bodies() const { return m_bodies; }

 private:
  fast_bodies m_bodies{};
};

template <typename T>
void tile_copy_element(T* dst, const T* src) {
  *dst = *src;
}
template <typename T>
void tile_add_element(T* dst, const T* src) {
  *dst = detail::wrap_add(*src, *dst);
}

// Pack adapters: rows and cols are the extents of the block as stored.
template <typename T>
void pack_a_notrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                    int32_t cols);
template <typename T>
void pack_a_trans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                  int32_t cols);
template <typename T>
void pack_a_conjtrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst,
                      int32_t rows, int32_t cols);
template <typename T>
void pack_b_notrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                    int32_t cols);
template <typename T>
void pack_b_trans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst, int32_t rows,
                  int32_t cols);
template <typename T>
void pack_b_conjtrans(const kernel_object<T, T>* k, const T* src, int64_t ld, T* dst,
                      int32_t rows, int32_t cols);

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

template <typename T>
using pack_adapter = void (*)(const kernel_object<T, T>*, const T*, int64_t, T*, int32_t,
                              int32_t);

#define IXO_PACK_ADAPTERS(letter, type)                                          \
  constexpr pack_adapter<type> pack_a_notrans_##letter = &pack_a_notrans<type>;     \
  constexpr pack_adapter<type> pack_a_trans_##letter = &pack_a_trans<type>;         \
  constexpr pack_adapter<type> pack_a_conjtrans_##letter = &pack_a_conjtrans<type>; \
  constexpr pack_adapter<type> pack_b_notrans_##letter = &pack_b_notrans<type>;     \
  constexpr pack_adapter<type> pack_b_trans_##letter = &pack_b_trans<type>;         \
  constexpr pack_adapter<type> pack_b_conjtrans_##letter = &pack_b_conjtrans<type>;
IXO_PACK_ADAPTERS(s, float)
IXO_PACK_ADAPTERS(d, double)
IXO_PACK_ADAPTERS(c, cfloat)
IXO_PACK_ADAPTERS(z, cdouble)
#undef IXO_PACK_ADAPTERS

extern template class kernel_object<float, float>;
extern template class kernel_object<double, double>;
extern template class kernel_object<cfloat, cfloat>;
extern template class kernel_object<cdouble, cdouble>;
extern template class kernel_object<short, short>;
extern template class kernel_object<int, short>;
extern template class kernel_object<int, signed char>;
extern template class kernel_object<int, int>;

}  // namespace kernels
}  // namespace ixo
