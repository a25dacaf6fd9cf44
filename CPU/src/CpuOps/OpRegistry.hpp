// The map from built-in op type name to the creator of its node class.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "CPU/src/CpuOps/IVynNode.hpp"
#include "CPU/src/CpuOps/NodeCreator.hpp"
#include "Logger.hpp"
#include "Return.hpp"
#include "VynInterface.h"

namespace vyn {
namespace cpu {

// The number of built-in op types, the rows of the op table (checked where the table is read).
constexpr size_t kBuiltinOpCount = 101;

using NodeCreatorRegistry = std::unordered_map<std::string, std::function<NodeCreatorFn>>;

// The process-wide registry, made empty on first use.
NodeCreatorRegistry& nodeCreatorRegistry();

// Fills the registry with the built-in op types (load time).
void registerNodeCreators();

// The creator of an op type whose node class is not available: logs and answers 1000.
util::Return<std::shared_ptr<IVynNode>> createUnsupportedNode(Vyn_OpConfig_t opConfig,
                                                              void* graphHandle);

// The built-in op type names in registration order.
size_t builtinOpCount();
const char* builtinOpName(size_t index);

// Enters name with the creator of T unless the name is taken; true when it was entered.
template <typename T>
bool registerNodeCreator(NodeCreatorRegistry& registry, const std::string& name) {
  return registry.emplace(name, std::function<NodeCreatorFn>(&createNode<T>)).second;
}

}  // namespace cpu
}  // namespace vyn
