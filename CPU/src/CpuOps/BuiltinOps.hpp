// What the op table declares: every row's kernel registration function and, for each op type
// that has a node class, the class, its creator (instantiated in the class's source file) and
// the kernel the class is given.
#pragma once

#include "CPU/src/CpuOps/BuiltinKernels.hpp"
#include "CPU/src/CpuOps/NodeCreator.hpp"

namespace vyn {
namespace cpu {

// The kernel registration the op table gives a node class.
template <typename NodeClass>
TfLiteRegistration* builtinKernelOf();

#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL)
#define VYN_BUILTIN_NODE(Type, NodeClass, KernelSet, KERNEL)                              \
  class NodeClass;                                                                        \
  extern template util::Return<std::shared_ptr<IVynNode>> createNode<NodeClass>(          \
      Vyn_OpConfig_t, void*);                                                             \
  template <>                                                                             \
  inline TfLiteRegistration* builtinKernelOf<NodeClass>() {                               \
    return ::tflite::ops::KernelSet::Register_##KERNEL();                                 \
  }
#include "CPU/src/CpuOps/BuiltinOps.def"

}  // namespace cpu
}  // namespace vyn
