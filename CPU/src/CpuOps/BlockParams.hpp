// The "block_size" parameter of the depth and space-batch nodes.
#pragma once

#include <memory>
#include <vector>

#include "CPU/src/CpuOps/VynNode_Tflite.hpp"

namespace vyn {
namespace cpu {

// Depth nodes: the tensor's two values (block height, block width) must be equal and become
// node.m_params.block_size; unequal ones end the setup with Node::unequalBlockSides().
template <typename Node>
Vyn_ErrorCode_t readSquareBlock(Node& node, const Vyn_OpConfig_t* opConfig) {
  Node* n = &node;
  return node.readParams(opConfig, {{"block_size", VYN_PARAMTYPE_TENSOR, [n](const OpParam& p) {
                                       std::vector<int32_t> block;
                                       const Vyn_ErrorCode_t read = n->readTensorParam(p, 2, &block);
                                       if (read != VYN_SUCCESS) return read;
                                       if (block[0] != block[1]) return Node::unequalBlockSides();
                                       n->m_params.block_size = block[0];
                                       return Vyn_ErrorCode_t{VYN_SUCCESS};
                                     }}});
}

// Space-batch nodes: after the data, the kernel takes the block shape and then the paddings (or
// crops) tensor, whatever order the configuration lists them in. Node has members
// m_blockShapeTensor and m_spacingTensor.
template <typename Node>
Vyn_ErrorCode_t addSpaceBatchTensors(Node& node, const Vyn_OpConfig_t* opConfig,
                                     const char* spacingName) {
  Vyn_ErrorCode_t status =
      node.readParams(opConfig, {node.tensorField("block_size", node.m_blockShapeTensor),
                                 node.tensorField(spacingName, node.m_spacingTensor)});
  if (status != VYN_SUCCESS) return status;
  for (const std::shared_ptr<CpuTensor>* t : {&node.m_blockShapeTensor, &node.m_spacingTensor}) {
    if (!*t) continue;
    status = node.addInput(*t, false);
    if (status != VYN_SUCCESS) return status;
  }
  return VYN_SUCCESS;
}

}  // namespace cpu
}  // namespace vyn
