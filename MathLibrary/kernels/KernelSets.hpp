// One kernel set per element type: the kernel object of each CPU cluster and an image kernel,
// chosen once for the running processor.
#pragma once

#include <complex>
#include <memory>

#include "ImageKernel.hpp"
#include "KernelObject.hpp"

namespace ixo {

// A set's record: the kernel object of each cluster and the image kernel.
template <typename Kernel, typename Image>
struct basic_kernel_set {
  const Kernel* cluster[3];
  const Image* image;
};

template <typename T>
using kernel_set =
    basic_kernel_set<kernels::kernel_object<T, T>, kernels::image_kernel_object<T, T>>;

using kernel_set_s = kernel_set<float>;
using kernel_set_d = kernel_set<double>;
using kernel_set_c = kernel_set<std::complex<float>>;
using kernel_set_z = kernel_set<std::complex<double>>;

// The set of T (float, double, complex<float> or complex<double>), built on the first call
// and kept for the life of the process.
template <typename T>
const kernel_set<T>* select_kernel_set();

inline const kernel_set_s* select_kernel_set_s() { return select_kernel_set<float>(); }
inline const kernel_set_d* select_kernel_set_d() { return select_kernel_set<double>(); }
inline const kernel_set_c* select_kernel_set_c() { return select_kernel_set<kernels::cfloat>(); }
inline const kernel_set_z* select_kernel_set_z() { return select_kernel_set<kernels::cdouble>(); }

// The family name recorded by the last selection that built a set ("none" before any).
const char* kernel_family_name();

namespace detail {

// What the selection looks at, gathered once.
struct selection_inputs {
  bool soc_group[10];  // is_soc_a .. is_soc_j
  bool asimd;
  int32_t num_clusters;
  bool first_cluster_a53;
};

selection_inputs current_selection_inputs();

// The row of the selection table (0 for A .. 8 for I) that the inputs choose.
int selection_row(const selection_inputs& in);
const char* family_name_of_row(int row);

// A new set of the given row (any other row: the generic 8 x 4 set); the caller owns it
// (release with free_kernel_set).
template <typename T>
kernel_set<T>* make_kernel_set_for_row(int row);

// A new set holding rest in entries 1 and 2 and first in entry 0 (rest there too when first
// is null); a failed allocation releases the pieces.
template <typename Kernel, typename Image>
basic_kernel_set<Kernel, Image>* assemble_kernel_set(std::unique_ptr<Kernel> first,
                                                     std::unique_ptr<Kernel> rest,
                                                     std::unique_ptr<Image> image) {
  std::unique_ptr<basic_kernel_set<Kernel, Image>> set(new basic_kernel_set<Kernel, Image>);
  Kernel* shared = rest.release();
  set->cluster[0] = first ? first.release() : shared;
  set->cluster[1] = shared;
  set->cluster[2] = shared;
  set->image = image.release();
  return set.release();
}

template <typename Kernel, typename Image>
void free_kernel_set(basic_kernel_set<Kernel, Image>* set) {
  if (set == nullptr) return;
  if (set->cluster[0] != set->cluster[1]) delete set->cluster[0];
  delete set->cluster[1];
  delete set->image;
  delete set;
}

// The vector bodies the generic 8 x 4 object of T gets on this processor.
template <typename T>
typename kernels::kernel_object<T, T>::fast_bodies generic_8x4_bodies();

}  // namespace detail

// The factories of the selection table.
kernel_set_s* make_kernel_set_s_group_a();
kernel_set_s* make_kernel_set_s_group_b();
kernel_set_s* make_kernel_set_s_group_c();
kernel_set_s* make_kernel_set_s_group_c_alt();
kernel_set_s* make_kernel_set_s_group_d();
kernel_set_s* make_kernel_set_s_a57();
kernel_set_s* make_kernel_set_s_a53();
kernel_set_s* make_kernel_set_s_multi_cluster();
kernel_set_d* make_kernel_set_d_group_a();
kernel_set_d* make_kernel_set_d_group_b();
kernel_set_d* make_kernel_set_d_group_c();
kernel_set_d* make_kernel_set_d_group_c_alt();
kernel_set_d* make_kernel_set_d_group_d();
kernel_set_d* make_kernel_set_d_a57();
kernel_set_d* make_kernel_set_d_a53();
kernel_set_d* make_kernel_set_d_multi_cluster();
kernel_set_c* make_kernel_set_c_group_a();
kernel_set_c* make_kernel_set_c_group_b();
kernel_set_c* make_kernel_set_c_group_c();
kernel_set_c* make_kernel_set_c_group_d();
kernel_set_c* make_kernel_set_c_a57();
kernel_set_c* make_kernel_set_c_multi_cluster();
kernel_set_z* make_kernel_set_z_group_a();
kernel_set_z* make_kernel_set_z_group_b();
kernel_set_z* make_kernel_set_z_group_c();
kernel_set_z* make_kernel_set_z_group_d();
kernel_set_z* make_kernel_set_z_a57();
kernel_set_z* make_kernel_set_z_multi_cluster();

}  // namespace ixo
