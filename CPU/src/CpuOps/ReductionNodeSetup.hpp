// The definitions the five reduction node classes share, one per class source file (count
// checks name that file). Inputs: the data, then each "axes" tensor; a scalar "axes" or a tensor
// "keep_dims" is passed over, any other name fails the setup.
#pragma once

#include "Check.hpp"

#define VYN_REDUCTION_PARAM_RULES(ClassName)                                                \
  static const ParamRuleOf<ClassName> rules[] = {                                             \
      {"axes", VYN_PARAMTYPE_TENSOR,                                                        \
       [](ClassName& node, const OpParam& param) {                                          \
         node.addInput(node.getTensor(param.tensorParam), false);                           \
         return Vyn_ErrorCode_t{VYN_SUCCESS};                                               \
       }},                                                                                  \
      {"keep_dims", VYN_PARAMTYPE_SCALAR,                                                   \
       [](ClassName& node, const OpParam& param) {                                          \
         node.m_params.keep_dims = getScalarValue<bool>(param.scalarParam);                 \
         return Vyn_ErrorCode_t{VYN_SUCCESS};                                               \
       }},                                                                                  \
  };                                                                                        \
  if (readParams(opConfig, rules, OtherParam::Fail, OtherParam::Skip) != VYN_SUCCESS) {     \
    return VYN_GRAPH_ERROR_GENERAL;                                                         \
  }                                                                                         \
  return setBuiltinData(&m_params);

#define VYN_DEFINE_REDUCTION_CONSTRUCTOR(ClassName)                                         \
  ClassName::ClassName(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name), m_params() { \
    setRegistration(builtinKernelOf<ClassName>());                                          \
    registerParams({"axes"});                                                               \
    m_params.keep_dims = false;                                                             \
  }

// Exactly one input and one output, then the parameters.
#define VYN_DEFINE_REDUCTION_NODE(ClassName)                                                \
  VYN_DEFINE_REDUCTION_CONSTRUCTOR(ClassName)                                               \
  Vyn_ErrorCode_t ClassName::setup(const Vyn_OpConfig_t* opConfig) {                        \
    initKernel();                                                                           \
    const Vyn_ErrorCode_t status =                                                          \
        addCheckedTensors(opConfig, 1, "opConfig->numOfInputs == 1", 1,                     \
                          "opConfig->numOfOutputs == 1", __FILE__, __LINE__);               \
    if (status != VYN_SUCCESS) return status;                                               \
    VYN_REDUCTION_PARAM_RULES(ClassName)                                                    \
  }                                                                                         \
  VYN_DEFINE_NODE_CREATOR(ClassName)
