// The parameter steps the arg-max and arg-min nodes share: "axis" becomes the internal int32
// tensor of kernel input 1, "keep_dims" the record's flag, and the index type comes from the
// output tensor. Node has m_params and m_axisTensor and befriends readArgMinMaxParams.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/TfliteAdapter.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "CPU/src/CpuTensor.hpp"

namespace vyn {
namespace cpu {

template <typename Node>
Vyn_ErrorCode_t readArgMinMaxParams(Node& node, const Vyn_OpConfig_t* opConfig,
                                    const std::shared_ptr<CpuTensor>& output) {
  // A tensor "axis" is passed over: the mandatory test then fails unless a scalar follows.
  Node* n = &node;
  const std::initializer_list<ParamRule> rules = {
      {"axis", VYN_PARAMTYPE_SCALAR,
       [n](const OpParam& p) {
         // The kernel reads the first tensor's buffer: a repeated parameter is refused.
         if (n->m_axisTensor) return Vyn_ErrorCode_t{VYN_GRAPH_ERROR_GENERAL};
         const int32_t axis = VynNode_Tflite::getScalarValue<int32_t>(p.scalarParam);
         return n->addOwnedInput(VYN_DATATYPE_INT_32, &axis, 1, &n->m_axisTensor);
       }},
      VynNode_Tflite::scalarField<bool>("keep_dims", node.m_params.keep_dims),
  };
  Vyn_ErrorCode_t status = node.readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip);
  if (status != VYN_SUCCESS) return status;
  // A data type without a kernel counterpart leaves kTfLiteNoType, which the kernel refuses.
  if (output) toTfLiteType(output->getDataType(), &node.m_params.output_type);
  return node.setBuiltinData(&node.m_params);
}

}  // namespace cpu
}  // namespace vyn
