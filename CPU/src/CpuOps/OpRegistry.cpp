#include "CPU/src/CpuOps/OpRegistry.hpp"

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "Logger.hpp"

namespace vyn {
namespace cpu {
namespace {

struct BuiltinOp {
  const char* typeName;
  NodeCreatorFn* create;
};

// The built-in op types, in the op table's order.
const BuiltinOp kBuiltinOps[] = {
#define VYN_BUILTIN_OP(Type, KernelSet, KERNEL) {#Type, &createUnsupportedNode},
#define VYN_BUILTIN_NODE(Type, NodeClass, KernelSet, KERNEL) {#Type, &createNode<NodeClass>},
#include "CPU/src/CpuOps/BuiltinOps.def"
};
static_assert(sizeof(kBuiltinOps) / sizeof(kBuiltinOps[0]) == kBuiltinOpCount,
              "kBuiltinOpCount is the number of rows of the op table");

}  // namespace

NodeCreatorRegistry& nodeCreatorRegistry() {
  static NodeCreatorRegistry registry = [] {
    NodeCreatorRegistry empty;
    empty.max_load_factor(1.0f);
    return empty;
  }();
  return registry;
}

util::Return<std::shared_ptr<IVynNode>> createUnsupportedNode(Vyn_OpConfig_t opConfig, void*) {
  VYN_LOG_ERROR("%s Unsupported Node Type : %s", "getNode",
                opConfig.typeName ? opConfig.typeName : "");
  return util::Return<std::shared_ptr<IVynNode>>(VYN_COMMON_ERROR_NOT_SUPPORTED);
}

size_t builtinOpCount() { return sizeof(kBuiltinOps) / sizeof(kBuiltinOps[0]); }

const char* builtinOpName(size_t index) {
  return index < builtinOpCount() ? kBuiltinOps[index].typeName : nullptr;
}

void registerNodeCreators() {
  NodeCreatorRegistry& registry = nodeCreatorRegistry();
  for (const BuiltinOp& op : kBuiltinOps) {
    registry.emplace(op.typeName, std::function<NodeCreatorFn>(op.create));
  }
}

}  // namespace cpu
}  // namespace vyn
