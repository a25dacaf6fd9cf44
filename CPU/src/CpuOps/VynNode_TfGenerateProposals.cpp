#include "CPU/src/CpuOps/VynNode_TfGenerateProposals.hpp"

#include <vector>

#include "CPU/src/CpuOps/CountedOutputs.hpp"

namespace vyn {
namespace cpu {

namespace {
constexpr Vyn_ErrorCode_t kOk = VYN_SUCCESS;
}  // namespace

VynNode_TfGenerateProposals::VynNode_TfGenerateProposals(Vyn_OpConfig_t opConfig)
    : VynNode_Tflite(opConfig.name), m_params() {
  setRegistration(builtinKernelOf<VynNode_TfGenerateProposals>());
  registerParams({"img_size_ratio", "iou_threshold"});
  m_params.preNmsTopN = -1;
  m_params.postNmsTopN = -1;
  m_params.minSize = 0.0f;
  m_params.useNchw = false;
  m_params.numOutputBoxes = 0;
}

VynNode_TfGenerateProposals::~VynNode_TfGenerateProposals() { releaseFromLast(&m_outputTensors); }

Vyn_ErrorCode_t VynNode_TfGenerateProposals::setup(const Vyn_OpConfig_t* opConfig) {
  using Node = VynNode_TfGenerateProposals;
  initKernel();
  Vyn_ErrorCode_t status = addCheckedTensors(opConfig, 4, "opConfig->numOfInputs == 4", 3,
                                             "opConfig->numOfOutputs == 3", __FILE__, __LINE__);
  if (status != VYN_SUCCESS) return status;
  for (uint32_t i = 0; i < 3; ++i) m_outputTensors.push_back(getTensor(opConfig->outputTensors[i]));

  static const ParamRuleOf<Node> rules[] = {
      {"img_size_ratio", VYN_PARAMTYPE_TENSOR,
       [](Node& n, const OpParam& p) {
         std::vector<float> v;
         const Vyn_ErrorCode_t s = n.readTensorParam(p, 2, &v);
         if (s == VYN_SUCCESS) {
           n.m_params.heightStride = v[0];
           n.m_params.widthStride = v[1];
         }
         return s;
       }},
      {"iou_threshold", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.iouThreshold = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"min_size", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.minSize = getScalarValue<float>(p.scalarParam);
         return kOk;
       }},
      {"pre_nms_limit", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.preNmsTopN = getScalarValue<int32_t>(p.scalarParam);
         return kOk;
       }},
      {"post_nms_limit", VYN_PARAMTYPE_SCALAR,
       [](Node& n, const OpParam& p) {
         n.m_params.postNmsTopN = getScalarValue<int32_t>(p.scalarParam);
         return kOk;
       }},
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

Vyn_ErrorCode_t VynNode_TfGenerateProposals::execute() {
  const Vyn_ErrorCode_t status = VynNode_Tflite::execute();
  if (status != VYN_SUCCESS) return status;
  setFirstExtent(m_outputTensors, m_params.numOutputBoxes);
  return VYN_SUCCESS;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfGenerateProposals)

}  // namespace cpu
}  // namespace vyn
