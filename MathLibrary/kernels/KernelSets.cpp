/*
 * Builds the per-CPU kernel sets of float, double and the two complex types and picks one for the
 * running processor. select_kernel_set gathers the CPU facts, turns them into a row number, and
 * calls the factory of that row, or the generic 8 x 4 builder when the row has no factory. The
 * factories wrap tuned or generic kernel objects in unique_ptrs and hand them to assemble, which
 * fills the three cluster entries. Selection runs once per element type, and the types share a
 * single family name string, written after a set has been built.
 */
#include "KernelSets.hpp"

#include <atomic>
#include <memory>

#include "GenericBodies.hpp"
#include "MathLibrary/blas/SystemInfo.hpp"
#include "TunedKernels.hpp"
#include "x86/GenericBodiesX86.hpp"

using cfloat_t = std::complex<float>;
using cdouble_t = std::complex<double>;

namespace ixo {
namespace {

using kernels::image_kernel_object;
using kernels::kernel_object;

// Shared by the selections of all element types, each of which stores here. It points to string
// literals, so a reader may keep the pointer for the life of the process.
std::atomic<const char*> g_family_name{"none"};

// Tuned kernels are held through this base pointer too; the virtual destructor of kernel_object
// makes deleting them this way correct.
template <typename T>
using KernelPtr = std::unique_ptr<kernel_object<T, T>>;
template <typename T>
using ImagePtr = std::unique_ptr<image_kernel_object<T, T>>;

// Assembles a set; a failed allocation releases what was built so far.
template <typename T>
kernel_set<T>* assemble(KernelPtr<T> first, KernelPtr<T> rest, ImagePtr<T> image) {
  return detail::assemble_kernel_set(std::move(first), std::move(rest), std::move(image));
}

// The null first argument puts the same object in all three cluster entries. free_kernel_set
// relies on that: it compares entries 0 and 1 and deletes a shared object only once.
template <typename T>
kernel_set<T>* uniform(KernelPtr<T> one, ImagePtr<T> image) {
  return assemble<T>(nullptr, std::move(one), std::move(image));
}

// The register tile size mr_nr is derived, so 8 x 4 gives 32, and the tuning word is 0.
template <typename T>
KernelPtr<T> generic(int32_t mc, int32_t nc, int32_t kc, int32_t mr, int32_t nr) {
  return KernelPtr<T>(new kernel_object<T, T>(mc, nc, kc, mr, nr, mr * nr, 0));
}

template <typename T>
ImagePtr<T> generic_image(uint32_t mr, uint32_t nr) {
  return ImagePtr<T>(new image_kernel_object<T, T>(mr, nr));
}

// Only the blocking sizes are chosen here; the tile shape is not an argument but belongs to the
// kernel class.
template <typename T>
KernelPtr<T> a57(int32_t mc, int32_t nc, int32_t kc) {
  return KernelPtr<T>(new kernels::kernel_aarch64_armv8a_A57<T, T>(mc, nc, kc));
}

template <typename T>
KernelPtr<T> a53(int32_t mc, int32_t nc, int32_t kc) {
  return KernelPtr<T>(new kernels::kernel_aarch64_armv8a_A53<T, T>(mc, nc, kc));
}

// The complex A53 objects are built in place with all seven fields.
template <typename T>
KernelPtr<T> a53_complex() {
  return KernelPtr<T>(new kernels::kernel_aarch64_armv8a_A53<T, T>(256, 64, 128, 8, 4, 32, 32));
}

template <typename T>
kernel_set<T>* generic_8x4_set() {
  KernelPtr<T> kernel = generic<T>(512, 16, 256, 8, 4);
  // The bodies have to be installed before the object moves into the set, because the set keeps it
  // as a pointer to const and set_fast_bodies is not a const method.
  kernel->set_fast_bodies(detail::generic_8x4_bodies<T>());
  return uniform<T>(std::move(kernel), generic_image<T>(8, 4));
}

// No fast bodies are installed, so they stay null and the work goes through the generic slots of
// kernel_object.
template <typename T>
kernel_set<T>* generic_8x8_set() {
  return uniform<T>(generic<T>(256, 64, 128, 8, 8), generic_image<T>(8, 8));
}

ImagePtr<float> a57_image() {
  return ImagePtr<float>(new kernels::image_kernel_aarch64_armv8a_A57<float, float>());
}

template <typename T>
kernel_set<T>* complex_group_ab() {
  // The image tile narrows as the element grows: complex<float> gets 4 x 4, complex<double> gets 4
  // x 2.
  const uint32_t nr = sizeof(T) == sizeof(std::complex<float>) ? 4 : 2;
  return assemble<T>(a57<T>(256, 64, 128), a57<T>(512, 64, 128), generic_image<T>(4, nr));
}

template <typename T>
kernel_set<T>* complex_group_c() {
  const uint32_t nr = sizeof(T) == sizeof(std::complex<float>) ? 4 : 2;
  return assemble<T>(a53_complex<T>(), a57<T>(512, 64, 128), generic_image<T>(4, nr));
}

// Both kernels have the same 8 x 8 tile and differ only in mc: 256 for cluster 0, 512 for entries
// 1 and 2.
template <typename T>
kernel_set<T>* complex_multi_cluster() {
  return assemble<T>(generic<T>(256, 64, 128, 8, 8), generic<T>(512, 64, 128, 8, 8),
                     generic_image<T>(8, 8));
}

// The factories of rows A to H of the selection table for one type; row F differs between
// the real and the complex types.
template <typename T>
using factory = kernel_set<T>* (*)();
template <typename T>
struct row_factories;
// The array index is the row number from selection_row, so the order of the entries must follow
// its return values. Rows 4 and 6 share the a57 factory. Row 5 is a parameter because the complex
// types have no a53 factory and use the generic 8 x 8 set instead.
#define IXO_ROW_FACTORIES(x, T, row_f)                                                       \
  template <>                                                                                \
  struct row_factories<T> {                                                                  \
    static constexpr factory<T> rows[8] = {                                                  \
        make_kernel_set_##x##_group_a, make_kernel_set_##x##_group_b,                        \
        make_kernel_set_##x##_group_c, make_kernel_set_##x##_group_d,                        \
        make_kernel_set_##x##_a57,     row_f,                                                \
        make_kernel_set_##x##_a57,     make_kernel_set_##x##_multi_cluster};                 \
  };
IXO_ROW_FACTORIES(s, float, make_kernel_set_s_a53)
IXO_ROW_FACTORIES(d, double, make_kernel_set_d_a53)
IXO_ROW_FACTORIES(c, cfloat_t, generic_8x8_set<cfloat_t>)
IXO_ROW_FACTORIES(z, cdouble_t, generic_8x8_set<cdouble_t>)
#undef IXO_ROW_FACTORIES

}  // namespace

// The two objects differ only in nc, 32 for cluster 0 against 64 for the others, so code that
// blocks by nc must read it from the object of the cluster it runs on.
kernel_set_s* make_kernel_set_s_group_a() {
  return assemble<float>(a57<float>(1024, 32, 128), a57<float>(1024, 64, 128),
                         generic_image<float>(8, 8));
}
kernel_set_s* make_kernel_set_s_group_b() {
  return assemble<float>(a57<float>(512, 64, 128), a57<float>(1024, 64, 128),
                         generic_image<float>(8, 8));
}
kernel_set_s* make_kernel_set_s_group_c() {
  return assemble<float>(a53<float>(408, 84, 320), a57<float>(512, 64, 128),
                         generic_image<float>(8, 8));
}
kernel_set_s* make_kernel_set_s_group_c_alt() { return make_kernel_set_s_group_c(); }
// The group D sizes of the four types scale with the element size. An mc x kc block here is 512 x
// 192 x 4 bytes = 384 KiB, and double gives 256 x 192 x 8, the same; nc x kc is 24 KiB in each.
// Changing one type alone breaks that match.
kernel_set_s* make_kernel_set_s_group_d() {
  return uniform<float>(a57<float>(512, 32, 192), a57_image());
}
kernel_set_s* make_kernel_set_s_a57() {
  return uniform<float>(a57<float>(1024, 64, 128), a57_image());
}
kernel_set_s* make_kernel_set_s_a53() {
  return uniform<float>(a53<float>(360, 60, 120), generic_image<float>(24, 4));
}
// Entry 0 gets the A53 kernel and entries 1 and 2 share the A57 one, so callers must index the set
// by cluster in that order.
kernel_set_s* make_kernel_set_s_multi_cluster() {
  return assemble<float>(a53<float>(360, 60, 120), a57<float>(512, 64, 128),
                         generic_image<float>(8, 8));
}

kernel_set_d* make_kernel_set_d_group_a() {
  return assemble<double>(a57<double>(512, 32, 128), a57<double>(1024, 32, 128),
                          generic_image<double>(8, 4));
}
// Delegating still builds a separate set on each call, so the results for groups A and B are never
// the same object and each has its own owner.
kernel_set_d* make_kernel_set_d_group_b() { return make_kernel_set_d_group_a(); }
kernel_set_d* make_kernel_set_d_group_c() {
  return assemble<double>(a53<double>(240, 32, 128), a57<double>(256, 32, 128),
                          generic_image<double>(8, 4));
}
kernel_set_d* make_kernel_set_d_group_c_alt() { return make_kernel_set_d_group_c(); }
kernel_set_d* make_kernel_set_d_group_d() {
  return uniform<double>(a57<double>(256, 16, 192), generic_image<double>(8, 4));
}
kernel_set_d* make_kernel_set_d_a57() {
  return uniform<double>(a57<double>(256, 32, 128), generic_image<double>(8, 4));
}
kernel_set_d* make_kernel_set_d_a53() {
  return uniform<double>(a53<double>(240, 60, 120), generic_image<double>(12, 4));
}
kernel_set_d* make_kernel_set_d_multi_cluster() {
  return assemble<double>(a53<double>(240, 32, 120), a57<double>(256, 32, 128),
                          generic_image<double>(8, 4));
}

kernel_set_c* make_kernel_set_c_group_a() { return complex_group_ab<cfloat_t>(); }
kernel_set_c* make_kernel_set_c_group_b() { return complex_group_ab<cfloat_t>(); }
kernel_set_c* make_kernel_set_c_group_c() { return complex_group_c<cfloat_t>(); }
kernel_set_c* make_kernel_set_c_group_d() {
  return uniform<cfloat_t>(a57<cfloat_t>(256, 16, 192), generic_image<cfloat_t>(4, 4));
}
kernel_set_c* make_kernel_set_c_a57() {
  return uniform<cfloat_t>(a57<cfloat_t>(256, 32, 128), generic_image<cfloat_t>(4, 4));
}
kernel_set_c* make_kernel_set_c_multi_cluster() { return complex_multi_cluster<cfloat_t>(); }

kernel_set_z* make_kernel_set_z_group_a() { return complex_group_ab<cdouble_t>(); }
kernel_set_z* make_kernel_set_z_group_b() { return complex_group_ab<cdouble_t>(); }
kernel_set_z* make_kernel_set_z_group_c() { return complex_group_c<cdouble_t>(); }
kernel_set_z* make_kernel_set_z_group_d() {
  return uniform<cdouble_t>(a57<cdouble_t>(128, 8, 192), generic_image<cdouble_t>(4, 2));
}
// Both mc and nc are half those of the complex<float> set, since the element is twice as large:
// 128 x 128 x 16 bytes equals 256 x 128 x 8, 256 KiB.
kernel_set_z* make_kernel_set_z_a57() {
  return uniform<cdouble_t>(a57<cdouble_t>(128, 16, 128), generic_image<cdouble_t>(4, 2));
}
kernel_set_z* make_kernel_set_z_multi_cluster() { return complex_multi_cluster<cdouble_t>(); }

namespace detail {

#if defined(__x86_64__)
namespace {
bool has_avx512() {
  // Fills the CPU data that __builtin_cpu_supports reads, which matters if a selection runs before
  // the static constructors; repeated calls do no harm.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512f");
}
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
}  // namespace
#endif

// Starts from the portable bodies and lets each supported instruction set overwrite them, the
// widest last, so the order of the two tests decides which wins. pack_a_panels stays portable in
// every case.
template <>
kernel_object<float, float>::fast_bodies generic_8x4_bodies<float>() {
  kernel_object<float, float>::fast_bodies b{kernels::sgemm_8x4_generic_portable,
                                             kernels::spack_a_8_generic_portable,
                                             kernels::spack_b_4_generic_portable, nullptr};
#if defined(__x86_64__)
  if (has_avx2()) {
    b.row_tiles = kernels::sgemm_8x4_generic_avx2;
    b.row_tile_pairs = kernels::sgemm_8x4_generic_pairs_avx2;
    b.pack_b_panels = kernels::spack_b_4_generic_avx2;
    b.pack_a_trans_panels = kernels::spack_a_trans_8_generic_avx2;
  }
  if (has_avx512()) {
    b.row_tiles = kernels::sgemm_8x4_generic_avx512;
    // The AVX2 step may have set a pair body, which would otherwise take pairs away from the
    // AVX-512 row_tiles. Null sends pairs back to row_tiles.
    b.row_tile_pairs = nullptr;
    b.pack_b_panels = kernels::spack_b_4_generic_avx512;
    b.pack_a_trans_panels = kernels::spack_a_trans_8_generic_avx512;
  }
#endif
  return b;
}

template <>
kernel_object<double, double>::fast_bodies generic_8x4_bodies<double>() {
  kernel_object<double, double>::fast_bodies b{kernels::dgemm_8x4_generic_portable,
                                               kernels::dpack_a_8_generic_portable,
                                               kernels::dpack_b_4_generic_portable, nullptr};
#if defined(__x86_64__)
  if (has_avx2()) {
    b.row_tiles = kernels::dgemm_8x4_generic_avx2;
    b.pack_b_panels = kernels::dpack_b_4_generic_avx2;
  }
  // Replaces the tile body only; a CPU with both extensions keeps the AVX2 pack_b_panels set
  // above.
  if (has_avx512()) b.row_tiles = kernels::dgemm_8x4_generic_avx512;
#endif
  return b;
}

// The three packing bodies are null for complex elements, so packing goes through the slots and
// only the tile product is vectorised.
template <>
kernel_object<cfloat_t, cfloat_t>::fast_bodies generic_8x4_bodies<cfloat_t>() {
  kernel_object<cfloat_t, cfloat_t>::fast_bodies b{kernels::cgemm_8x4_generic_portable, nullptr,
                                                   nullptr, nullptr};
#if defined(__x86_64__)
  if (has_avx2()) b.row_tiles = kernels::cgemm_8x4_generic_avx2;
  if (has_avx512()) b.row_tiles = kernels::cgemm_8x4_generic_avx512;
#endif
  return b;
}

template <>
kernel_object<cdouble_t, cdouble_t>::fast_bodies generic_8x4_bodies<cdouble_t>() {
  kernel_object<cdouble_t, cdouble_t>::fast_bodies b{kernels::zgemm_8x4_generic_portable,
                                                     nullptr, nullptr, nullptr};
#if defined(__x86_64__)
  if (has_avx2()) b.row_tiles = kernels::zgemm_8x4_generic_avx2;
  if (has_avx512()) b.row_tiles = kernels::zgemm_8x4_generic_avx512;
#endif
  return b;
}

selection_inputs current_selection_inputs() {
  selection_inputs in{};
  // The position in this array becomes the index in soc_group that selection_row tests, so
  // reordering the predicates changes which row is chosen.
  bool (*const predicates[10])() = {is_soc_a, is_soc_b, is_soc_c, is_soc_d, is_soc_e,
                                    is_soc_f, is_soc_g, is_soc_h, is_soc_i, is_soc_j};
  for (int i = 0; i < 10; ++i) in.soc_group[i] = predicates[i]();
  in.asimd = cpu_has_asimd();
  in.num_clusters = get_system_info()->num_clusters;
  in.first_cluster_a53 = first_cluster_is_a53_class();
  return in;
}

// The first match wins, and the SoC groups come before the generic tests. If groups 5 and 7 both
// match, the result is row 0. With no group matched, asimd set and 4 clusters, the result is row
// 7, whatever first_cluster_a53 says. Without asimd it is row 8.
int selection_row(const selection_inputs& in) {
  const bool* g = in.soc_group;
  if (g[5] || g[0] || g[1] || g[3] || g[2] || g[4]) return 0;  // A
  if (g[6]) return 1;                                          // B
  if (g[7]) return 2;                                          // C
  if (g[8]) return 3;                                          // D
  if (g[9]) return 4;                                          // E
  if (in.asimd && in.num_clusters == 1 && in.first_cluster_a53) return 5;  // F
  if (in.asimd && in.num_clusters == 1) return 6;                          // G
  if (in.asimd) return 7;                                                  // H
  return 8;                                                                // I
}

// Row 4 and row 6 use the same factories but report different names. Row 8 reports "none", the
// same text as before any selection, so that value does not prove that no set was built.
const char* family_name_of_row(int row) {
  switch (row) {
    case 0: case 1: case 2: case 4: return "AARCH64 A57";
    case 3: return "Vatra";
    case 5: case 6: case 7: return "AARCH64 GENERIC";
    default: return "none";
  }
}

template <typename T>
kernel_set<T>* make_kernel_set_for_row(int row) {
  // Keeps the index inside the eight-entry table; row 8 and values out of range, negative ones
  // included, get the generic 8 x 4 set.
  if (row < 0 || row >= 8) return generic_8x4_set<T>();
  return row_factories<T>::rows[row]();
}

// These instantiations must stay below the generic_8x4_bodies specializations: they instantiate
// generic_8x4_set, which calls them, and a specialization has to be declared before its first such
// use.
template kernel_set<float>* make_kernel_set_for_row<float>(int);
template kernel_set<double>* make_kernel_set_for_row<double>(int);
template kernel_set<cfloat_t>* make_kernel_set_for_row<cfloat_t>(int);
template kernel_set<cdouble_t>* make_kernel_set_for_row<cdouble_t>(int);

}  // namespace detail

template <typename T>
const kernel_set<T>* select_kernel_set() {
  // A local static per element type: concurrent first callers wait until one has finished the
  // build. If the build throws, the static stays uninitialised and the next call tries again.
  static const kernel_set<T>* const set = [] {
    const int row = detail::selection_row(detail::current_selection_inputs());
    kernel_set<T>* s = detail::make_kernel_set_for_row<T>(row);
    // Stored only after the set exists, so a failed build leaves the earlier name in place.
    g_family_name.store(detail::family_name_of_row(row), std::memory_order_release);
    return s;
  }();
  return set;
}

template const kernel_set<float>* select_kernel_set<float>();
template const kernel_set<double>* select_kernel_set<double>();
template const kernel_set<cfloat_t>* select_kernel_set<cfloat_t>();
template const kernel_set<cdouble_t>* select_kernel_set<cdouble_t>();

// Does not trigger a selection itself; call select_kernel_set first to get the name for this
// processor.
const char* kernel_family_name() { return g_family_name.load(std::memory_order_acquire); }

}  // namespace ixo
