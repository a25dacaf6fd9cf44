// Integer products driven as a caller would drive the integer kernels (nothing in the library
// calls them): C(int32) = A(int8) B(int8) through the int/signed char kernel and through the
// dot-product slots, and an int16 product through the int/short kernel, each single-threaded
// beside oneDNN's dnnl_gemm_s8s8s32 (loaded at run time, one OpenMP thread). Ends with GOPS
// and our better int8 figure over oneDNN's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Isolation.hpp"
#include "MathLibrary/kernels/IntegerImageKernels.hpp"
#include "MathLibrary/kernels/IntegerKernels.hpp"

namespace {

using ixo::kernels::kernel_aarch64_armv8a_A57;
using ixo::kernels::kernel_object;

using DnnlGemm = int (*)(char, char, char, int64_t, int64_t, int64_t, float, const int8_t*,
                         int64_t, int8_t, const int8_t*, int64_t, int8_t, float, int32_t*, int64_t,
                         const int32_t*);

// Returns null when the library or the symbol is absent, and the benchmark then skips its row. The
// environment variable is set before dlopen because an OpenMP runtime reads it as it starts up.
// The handle is never closed, so the returned pointer stays valid.
DnnlGemm load_dnnl() {
  setenv("OMP_NUM_THREADS", "1", 1);
  void* h = dlopen("libdnnl.so.2", RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return nullptr;
  // dlsym on a handle also searches the library's dependencies, so this reaches the OpenMP runtime
  // that the library itself was linked with.
  if (auto set = reinterpret_cast<void (*)(int)>(dlsym(h, "omp_set_num_threads"))) set(1);
  return reinterpret_cast<DnnlGemm>(dlsym(h, "dnnl_gemm_s8s8s32"));
}

struct Shape {
  int64_t m, n, k;
};
const Shape kShapes[] = {{3136, 64, 576}, {196, 256, 2304}, {1024, 1024, 1024}};

// Values span -128 to 127 even when U is short. At the largest depth used, 2304, a sum is at most
// 2304 * 16384 = 37748736 in magnitude, which fits in int32. The draw is made as int because the
// standard distribution is not defined for char types.
template <typename U>
std::vector<U> random_operand(int64_t count, int seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-128, 127);
  std::vector<U> v(static_cast<size_t>(count));
  for (U& e : v) e = static_cast<U>(d(rng));
  return v;
}

// Column-major C (m x n) = A (m x k) B (k x n) in blocks of the kernel's (mc, nc, kc).
template <typename T, typename U>
class BlockedProduct {
 public:
  // The kernel object is held by reference, so it must outlive this object. Each packing buffer
  // has one extra mr or nr on top of the block size, leaving room for a last panel rounded up to
  // full width.
  explicit BlockedProduct(const kernel_object<T, U>& k)
      : m_k(k),
        m_pa(static_cast<size_t>((k.mc + k.mr) * k.kc)),
        m_pb(static_cast<size_t>((k.nc + k.nr) * k.kc)),
        m_scratch(static_cast<size_t>(k.mr_nr)) {}

  // The loops go over columns, then depth, then rows. A block of B is packed once per column and
  // depth step and reused for all row blocks below it, while A is packed again for each row block.
  void run(const Shape& s, const U* a, const U* b, T* c) {
    using K = kernel_object<T, U>;
    const T one = 1;
    for (int64_t jc = 0; jc < s.n; jc += m_k.nc) {
      const int32_t nb = static_cast<int32_t>(std::min<int64_t>(m_k.nc, s.n - jc));
      for (int64_t pc = 0; pc < s.k; pc += m_k.kc) {
        const int32_t kb = static_cast<int32_t>(std::min<int64_t>(m_k.kc, s.k - pc));
        // The two strides go with the extents nb and kb: the next column of B is s.k elements away
        // and the next depth value is 1 away. For A below they are swapped, as its rows are
        // adjacent and its depth steps by s.m.
        m_k.pack_block(&K::pack_b, nullptr, b + pc + jc * s.k, s.k, s.k, 1, m_pb.data(), nb, kb,
                       m_k.nr, m_k.mr, false);
        for (int64_t ic = 0; ic < s.m; ic += m_k.mc) {
          const int32_t mb = static_cast<int32_t>(std::min<int64_t>(m_k.mc, s.m - ic));
          m_k.pack_block(&K::pack_a, nullptr, a + ic + pc * s.m, s.m, 1, s.m, m_pa.data(), mb,
                         kb, m_k.mr, m_k.nr, false);
          // The last argument is true only for the first depth block. C is not cleared between
          // timed runs, so this flag is what separates starting a product from adding to it.
          m_k.macro_kernel(&one, kb, m_pa.data(), m_pb.data(), c + ic + jc * s.m, s.m,
                           m_scratch.data(), mb, nb, pc == 0);
        }
      }
    }
  }

 private:
  const kernel_object<T, U>& m_k;
  std::vector<U> m_pa, m_pb;
  std::vector<T> m_scratch;
};

// One depth group of an A panel: 16 rows of 4 depth values from columns src + t ld.
void pack_group(const signed char* src, int64_t ld, int64_t rows, int64_t depth,
                signed char* dst) {
#if defined(__SSE2__)
  // Two rounds of interleaving transpose the group. Pairing bytes gives c0 c1 and c2 c3 for each
  // row, and pairing those 16-bit units gives c0 c1 c2 c3 per row. The four stores hold rows 0-3,
  // 4-7, 8-11 and 12-15, the same layout as the scalar loop below.
  if (rows == 16 && depth == 4) {
    const auto col = [&](int64_t t) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t * ld));
    };
    const __m128i c0 = col(0), c1 = col(1), c2 = col(2), c3 = col(3);
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
    return;
  }
#endif
  // Short groups write only the bytes they have; the rest of the group keeps the zeros that pack
  // filled in beforehand.
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t t = 0; t < depth; ++t) dst[r * 4 + t] = src[r + t * ld];
  }
}

// The same product through the dot-product slots; the panels are packed on every call.
class DotProduct {
 public:
  // A's rows are rounded up to whole panels of 16, so 37 rows take space for 48. B needs no such
  // rounding, because its leftover columns get narrower panels.
  explicit DotProduct(const Shape& s)
      : m_pa(static_cast<size_t>((s.m + 15) / 16 * 16 * kDepth)),
        m_pb(static_cast<size_t>(s.n * kDepth)) {}

  // Depth blocks of kDepth: the first overwrites C, the others accumulate.
  void run(const Shape& s, const signed char* a, const signed char* b, int32_t* c) {
    for (int64_t p0 = 0; p0 < s.k; p0 += kDepth) {
      // kb is the real depth and kp is that depth rounded up to whole groups of 4. With k = 1030
      // the blocks are 512, 512 and 6, and the last one is packed with kp = 8.
      const int64_t kb = std::min<int64_t>(kDepth, s.k - p0), kp = (kb + 3) / 4 * 4;
      pack(s, a + p0 * s.m, b + p0, kb, kp);
      // Steps of 64 columns and 256 rows are multiples of the panel widths 4 and 16, so the
      // offsets j0 * kp and i0 * kp land on the start of a panel.
      for (int64_t j0 = 0; j0 < s.n; j0 += 64) {
        const int32_t nb = static_cast<int32_t>(std::min<int64_t>(64, s.n - j0));
        for (int64_t i0 = 0; i0 < s.m; i0 += 256) {
          const uint64_t mb = static_cast<uint64_t>(std::min<int64_t>(256, s.m - i0));
          m_kern.dotprod_kernel(mb, nb, static_cast<int32_t>(kb), m_pa.data() + i0 * kp,
                                m_pb.data() + j0 * kp, c + i0 + j0 * s.m,
                                static_cast<int32_t>(s.m), 0, p0 == 0 ? 1 : 0);
        }
      }
    }
  }

 private:
  // Must stay a multiple of 4, so that only the last depth block can hold a partial group. It also
  // sizes both packing buffers.
  static constexpr int64_t kDepth = 512;

  void pack(const Shape& s, const signed char* a, const signed char* b, int64_t kb, int64_t kp) {
    // The buffers are reused from block to block, so old values have to go first. Partial groups
    // and short panels rely on these zeros, which add nothing to the dot products.
    std::fill(m_pa.begin(), m_pa.end(), 0);
    std::fill(m_pb.begin(), m_pb.end(), 0);
    for (int64_t i0 = 0; i0 < s.m; i0 += 16) {
      const int64_t rows = std::min<int64_t>(16, s.m - i0);
      signed char* block = m_pa.data() + i0 * kp;
      for (int64_t q = 0; q < kb; q += 4, block += 64) {
        // Each group fills 64 bytes, 16 rows of 4 depth values, which is why block advances by 64
        // for every 4 steps of q.
        pack_group(a + i0 + q * s.m, s.m, rows, std::min<int64_t>(4, kb - q), block);
      }
    }
    for (int64_t j0 = 0; j0 < s.n;) {
      // Columns go in panels of 4 while whole fours remain, then at most one panel of 2 and one of
      // 1. For 21 columns that is five panels of 4 and one of 1; for 23 it is five of 4, one of 2
      // and one of 1.
      const int64_t w = j0 < s.n / 4 * 4 ? 4 : s.n - j0 >= 2 ? 2 : 1;
      for (int64_t cc = 0; cc < w; ++cc) {
        // Every earlier column took kp bytes whatever its panel width, so the panel starts at j0 *
        // kp. Within a group of w * 4 bytes, column cc owns the 4 bytes from cc * 4.
        signed char* col = m_pb.data() + j0 * kp + cc * 4;
        const signed char* src = b + (j0 + cc) * s.k;
        int64_t q = 0;
        for (; q + 4 <= kb; q += 4) std::memcpy(col + q * w, src + q, 4);
        // The tail goes into the group that starts at q / 4 * 4 * w. With kb = 6 and w = 4, q = 5
        // lands at 4 * 4 + 1 = 17 from the column's start.
        for (; q < kb; ++q) col[q / 4 * 4 * w + q % 4] = src[q];
      }
      j0 += w;
    }
  }

  const ixo::kernels::image_dotprod_kernel_aarch64_armv8a_A76<int, signed char> m_kern;
  std::vector<signed char> m_pa, m_pb;
};

// The dot-product path and the int/signed char kernel agree on a small odd shape.
bool paths_agree() {
  // The shape reaches the edge cases of the packing: 37 rows leave a panel of 5, 21 columns leave
  // a single one, and depth 1030 needs three blocks, the last with a partial group.
  const Shape s{37, 21, 1030};
  const auto a = random_operand<signed char>(s.m * s.k, 3);
  const auto b = random_operand<signed char>(s.k * s.n, 4);
  // c2 starts at 7 rather than 0, so the comparison fails if the first depth block adds to C
  // instead of overwriting it.
  std::vector<int32_t> c1(static_cast<size_t>(s.m * s.n)), c2(c1.size(), 7);
  const kernel_aarch64_armv8a_A57<int, signed char> kern(512, 64, 128);
  BlockedProduct<int, signed char>(kern).run(s, a.data(), b.data(), c1.data());
  DotProduct(s).run(s, a.data(), b.data(), c2.data());
  return c1 == c2;
}

void set_counters(benchmark::State& state, const Shape& s) {
  // As with the floating-point rates, a multiply-add counts as 2 operations; the library scales
  // this by iterations over time.
  state.counters["GOPS"] = benchmark::Counter(2.0 * double(s.m) * double(s.n) * double(s.k) * 1e-9,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Times product.run on random operands of type U.
template <typename U, typename Product>
void time_product(benchmark::State& state, const Shape& s, Product& product) {
  // Operands and C are allocated before the loop, so their cost is not timed; packing happens
  // inside run and is.
  const auto a = random_operand<U>(s.m * s.k, 1);
  const auto b = random_operand<U>(s.k * s.n, 2);
  std::vector<int32_t> c(static_cast<size_t>(s.m * s.n));
  for (auto _ : state) {
    product.run(s, a.data(), b.data(), c.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, s);
}

void BM_int8_kernel(benchmark::State& state, Shape s) {
  // Declared before product, which keeps a reference to it, so it is destroyed after it.
  const kernel_aarch64_armv8a_A57<int, signed char> kern(512, 64, 128);
  BlockedProduct<int, signed char> product(kern);
  time_product<signed char>(state, s, product);
}

void BM_int8_dotprod(benchmark::State& state, Shape s) {
  DotProduct product(s);
  time_product<signed char>(state, s, product);
}

void BM_int8_onednn(benchmark::State& state, DnnlGemm gemm, Shape s) {
  if (gemm == nullptr) {
    state.SkipWithError("oneDNN not found");
    return;
  }
  // The same seeds as in time_product give oneDNN the same sequence of values as the int8 kernels.
  const auto a = random_operand<int8_t>(s.m * s.k, 1);
  const auto b = random_operand<int8_t>(s.k * s.n, 2);
  std::vector<int32_t> c(static_cast<size_t>(s.m * s.n));
  const int32_t co = 0;
  for (auto _ : state) {
    // This interface is row-major, so the leading dimensions are k, n and n. Both operand offsets
    // are 0, and 'F' says that co is one fixed offset for all of C, here also 0.
    gemm('N', 'N', 'F', s.m, s.n, s.k, 1.0f, a.data(), s.k, 0, b.data(), s.n, 0, 0.0f, c.data(),
         s.n, &co);
    benchmark::ClobberMemory();
  }
  set_counters(state, s);
}

void BM_int16_kernel(benchmark::State& state, Shape s) {
  const kernel_aarch64_armv8a_A57<int, short> kern(1024, 126, 128);
  BlockedProduct<int, short> product(kern);
  time_product<short>(state, s, product);
}

std::string shape_name(const Shape& s) {
  return std::to_string(s.m) + "x" + std::to_string(s.n) + "x" + std::to_string(s.k);
}

// Keeps the best GOPS of every benchmark for the closing table.
class GopsReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregate rows and failed runs are left out. With repetitions the same name comes up several
  // times, and the highest rate is kept.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto it = r.counters.find("GOPS");
      if (it == r.counters.end()) continue;
      double& best = m_gops[r.run_name.str()];
      best = std::max(best, double(it->second));
    }
  }
  // The lookup names must match those registered in main exactly; one that was skipped or filtered
  // out is shown as 0.00.
  void print_table() const {
    std::printf("\n%-16s %10s %10s %10s %8s %10s\n", "shape", "int8", "int8 dot", "oneDNN",
                "ratio", "int16");
    for (const Shape& s : kShapes) {
      const std::string key = shape_name(s);
      const double kern = get("int8_kernel/" + key), dot = get("int8_dotprod/" + key);
      const double dnnl = get("int8_onednn/" + key), i16 = get("int16_kernel/" + key);
      // The ratio takes the faster int8 path: 60 and 90 GOPS against 100 for oneDNN print 0.90.
      // With no oneDNN figure it prints 0 instead of dividing by zero.
      std::printf("%-16s %10.2f %10.2f %10.2f %8.2f %10.2f\n", key.c_str(), kern, dot, dnnl,
                  dnnl > 0 ? std::max(kern, dot) / dnnl : 0.0, i16);
    }
  }

 private:
  double get(const std::string& name) const {
    auto it = m_gops.find(name);
    return it == m_gops.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_gops;
};

}  // namespace

int main(int argc, char** argv) {
  // The check comes before anything is registered, so no timings are printed for two paths that
  // disagree.
  if (!paths_agree()) {
    std::fprintf(stderr, "the dot-product and kernel products differ\n");
    return 1;
  }
  const DnnlGemm dnnl = load_dnnl();
  for (const Shape& s : kShapes) {
    const std::string key = shape_name(s);
    benchmark::RegisterBenchmark(("int8_kernel/" + key).c_str(), BM_int8_kernel, s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("int8_dotprod/" + key).c_str(), BM_int8_dotprod, s)
        ->Unit(benchmark::kMillisecond);
    // Registered even when dnnl is null; the benchmark itself then reports the skip.
    benchmark::RegisterBenchmark(("int8_onednn/" + key).c_str(), BM_int8_onednn, dnnl, s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("int16_kernel/" + key).c_str(), BM_int16_kernel, s)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  GopsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, since the table is built from what the reporter collected.
  reporter.print_table();
  brel_bench::printCallingThreadNote();
  benchmark::Shutdown();
  return 0;
}
