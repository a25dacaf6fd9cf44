// The creator of a built-in node class: the one path from an op configuration to a node.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "CPU/src/CpuOps/IVynNode.hpp"
#include "Return.hpp"
#include "VynInterface.h"

namespace vyn {
namespace cpu {

using NodeCreatorFn = util::Return<std::shared_ptr<IVynNode>>(Vyn_OpConfig_t opConfig,
                                                               void* graphHandle);

// Whether T runs a kernel init of its own (the built-in node classes do).
template <typename T, typename = void>
struct HasKernelInit : std::false_type {};
template <typename T>
struct HasKernelInit<T, std::void_t<decltype(std::declval<T&>().initKernel())>> : std::true_type {};

// Logs that a node's mandatory parameters were not all given.
void logMandatoryParamFailure(const char* nodeName);

// Makes a node of class T: construct, set the graph, validate, run the kernel's init (a built-in
// node class), set up, check mandatory params.
template <typename T>
util::Return<std::shared_ptr<IVynNode>> createNode(Vyn_OpConfig_t opConfig, void* graphHandle) {
  using Result = util::Return<std::shared_ptr<IVynNode>>;
  std::shared_ptr<T> node = std::make_shared<T>(opConfig);
  node->setGraphHandle(graphHandle);
  Vyn_ErrorCode_t status = node->validate(&opConfig);
  if (status != VYN_SUCCESS) return Result(status);
  if constexpr (HasKernelInit<T>::value) node->initKernel();
  status = node->setup(&opConfig);
  if (status != VYN_SUCCESS) return Result(status);
  status = node->checkAllParamsSet();
  if (status != VYN_SUCCESS) {
    logMandatoryParamFailure(opConfig.name);
    return Result(status);
  }
  return Result(VYN_SUCCESS, std::move(node));
}

}  // namespace cpu
}  // namespace vyn

// Instantiates the creator of a node class of the op table, in the class's own source file
// (inside namespace vyn::cpu); the registry sees only its declaration.
#define VYN_DEFINE_NODE_CREATOR(ClassName)                                            \
  template util::Return<std::shared_ptr<IVynNode>> createNode<ClassName>(Vyn_OpConfig_t, \
                                                                          void*);
