#include "CPU/src/CpuOps/VynNode_TfBoxWithNmsLimit.hpp"

#include "CPU/src/CpuOps/CountedOutputs.hpp"

namespace vyn {
namespace cpu {

namespace {
constexpr Vyn_ErrorCode_t kOk = VYN_SUCCESS;
}  // namespace

VynNode_TfBoxWithNmsLimit::VynNode_TfBoxWithNmsLimit(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfBoxWithNmsLimit>());
  registerParams({"nms_kernel_method", "nms_score_threshold", "iou_threshold", "sigma"});
  m_params.scoreThreshold = 0.0f;
  m_params.preNmsLimit = -1;
  m_params.numOutputBoxes = 0;
}

VynNode_TfBoxWithNmsLimit::~VynNode_TfBoxWithNmsLimit() { releaseFromLast(&m_outputTensors); }

// Every parameter is a scalar.
Vyn_ErrorCode_t VynNode_TfBoxWithNmsLimit::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfBoxWithNmsLimit;
  initKernel();
  Vyn_ErrorCode_t status = addCheckedTensors(opConfig, 3, "opConfig->numOfInputs == 3", 4,
                                             "opConfig->numOfOutputs == 4", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  for (uint32_t i = 0; i < 4; ++i) m_outputTensors.push_back(getTensor(opConfig->outputTensors[i]));

  static const ParamRuleOf<Node> rules[] = {
      {"nms_kernel_method", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.nmsKernelMethod = getScalarValue<int32_t>(p.scalarParam);
         return kOk;
       }},
      {"nms_score_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.nmsScoreThreshold = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"score_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.scoreThreshold = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"pre_nms_limit", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.preNmsLimit = getScalarValue<int32_t>(p.scalarParam);
         return kOk;
       }},
      {"iou_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.iouThreshold = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"sigma", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.sigma = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

Vyn_ErrorCode_t VynNode_TfBoxWithNmsLimit::execute() {
  const Vyn_ErrorCode_t status = VynNode_Tflite::execute();
  if (status != VYN_SUCCESS) return status;
  setFirstExtent(m_outputTensors, m_params.numOutputBoxes);
  return VYN_SUCCESS;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfBoxWithNmsLimit)

}  // namespace cpu
}  // namespace vyn
