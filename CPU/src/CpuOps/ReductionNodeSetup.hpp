// The definitions the five reduction node classes share, one per class source file (count
// checks name that file). Inputs: the data, then each "axes" tensor; a scalar "axes" or a tensor
// "keep_dims" is passed over, any other name fails the setup.
#pragma once

#include "Check.hpp"

#define VYN_REDUCTION_PARAM_RULES(ClassName)                                                 \
  if (readParams(opConfig,                                                                   \
                 {tensorInput("axes"), scalarField<bool>("keep_dims", m_params.keep_dims)},  \
                 OtherParam::Fail, OtherParam::Skip) != VYN_SUCCESS) {                       \
    return VYN_GRAPH_ERROR_GENERAL;                                                          \
  }                                                                                          \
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
    Vyn_ErrorCode_t status =                                                                \
        addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));            \
    if (status != VYN_SUCCESS) return status;                                               \
    status = addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));     \
    if (status != VYN_SUCCESS) return status;                                               \
    VYN_REDUCTION_PARAM_RULES(ClassName)                                                    \
  }                                                                                         \
  VYN_DEFINE_NODE_CREATOR(ClassName)
