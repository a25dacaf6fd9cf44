#include "CPU/src/CpuOps/VynNode_TfExpandDims.hpp"

#include <cstring>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"

namespace vyn {
namespace cpu {

namespace {
constexpr const char* VYN_CPU_OP_EXPAND_DIMS_PARAM_AXIS = "axis";
}  // namespace

VynNode_TfExpandDims::VynNode_TfExpandDims(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfExpandDims>());
  registerParams({VYN_CPU_OP_EXPAND_DIMS_PARAM_AXIS});
}

// The data, then the "axis" scalar (the only parameter) as an int32 tensor; one output.
Vyn_ErrorCode_t VynNode_TfExpandDims::setup(const Vyn_OpConfig_t* opConfig) {
  Vyn_ErrorCode_t status = addInputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfInputs == 1"));
  if (status != VYN_SUCCESS) return status;
  if (opConfig->numOfParams != 1 || !opConfig->params) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfParams == 1");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  const OpParam& param = opConfig->params[0];
  const std::string paramName = param.name ? param.name : "";
  if (paramName.compare(VYN_CPU_OP_EXPAND_DIMS_PARAM_AXIS)) {
    VYN_LOG_CHECK_FAILED("!paramName.compare(VYN_CPU_OP_EXPAND_DIMS_PARAM_AXIS)");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  // A tensor parameter holds no scalar to read.
  if (param.paramType != VYN_PARAMTYPE_SCALAR) {
    VYN_LOG_CHECK_FAILED("param.paramType == VYN_PARAMTYPE_SCALAR");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  markParamSet(VYN_CPU_OP_EXPAND_DIMS_PARAM_AXIS);
  const int32_t axis = getScalarValue<int32_t>(param.scalarParam);
  status = addOwnedInput(VYN_DATATYPE_INT_32, &axis, 1, &m_axisTensor);
  if (status != VYN_SUCCESS) return status;
  return addOutputs(opConfig, 1, 1, VYN_COUNT_TEXT("opConfig->numOfOutputs == 1"));
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfExpandDims)

}  // namespace cpu
}  // namespace vyn
