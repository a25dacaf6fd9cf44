#include "CPU/src/CpuOps/VynNode_TfLstm.hpp"

#include "CPU/src/CpuTensor.hpp"
#include "Common/Check.hpp"

namespace vyn {
namespace cpu {

namespace {

constexpr Vyn_ErrorCode_t kOk = VYN_SUCCESS;
constexpr size_t kKernelInputs = 24;
constexpr uint32_t kRequiredInputs = 12;
constexpr int kOutputStateSlot = -1;
constexpr int kCellStateSlot = -2;

// Per kernel input: the op input it comes from (or a state output) and whether it may be absent.
struct KernelInput {
  int opInput;
  bool optional;
};
constexpr KernelInput kKernelOrder[kKernelInputs] = {
    {0, false},  {16, true}, {1, false}, {2, false},  {3, false},  {17, true},
    {4, false},  {5, false}, {6, false}, {18, true},  {19, true},  {20, true},
    {21, true},  {7, false}, {8, false}, {9, false},  {22, true},  {23, true},
    {kOutputStateSlot, false}, {kCellStateSlot, false}, {12, true}, {13, true},
    {14, true},  {15, true},
};

// Copies an initial state into its state output; nothing when both are the same tensor.
Vyn_ErrorCode_t copyState(const std::shared_ptr<CpuTensor>& initial,
                          const std::shared_ptr<CpuTensor>& state) {
  if (!initial || !state) return VYN_TENSOR_ERROR_MISCONFIGURED;
  if (initial == state) return VYN_SUCCESS;
  return state->copyDataFrom(initial->getData(), initial->getByteSize());
}

}  // namespace

VynNode_TfLstm::VynNode_TfLstm(Vyn_OpConfig_t opConfig) : VynNode_Tflite(opConfig.name) {
  setRegistration(builtinKernelOf<VynNode_TfLstm>());
  m_params.activation = kTfLiteActTanh;
  m_params.cell_clip = 0.0f;
  m_params.proj_clip = 0.0f;
  m_params.kernel_type = kTfLiteLSTMFullKernel;
  m_params.forwardSequence = true;
  m_params.dynamicWeights = false;
}

VynNode_TfLstm::~VynNode_TfLstm() {
  m_cellState.reset();
  m_outputState.reset();
  m_initialCellState.reset();
  m_initialOutputState.reset();
}

Vyn_ErrorCode_t VynNode_TfLstm::addKernelInputs(std::vector<std::shared_ptr<CpuTensor>> inputs,
                                                const std::shared_ptr<CpuTensor>& outputState,
                                                const std::shared_ptr<CpuTensor>& cellState) {
  inputs.resize(kKernelInputs);
  for (const KernelInput& k : kKernelOrder) {
    const std::shared_ptr<CpuTensor>& tensor = k.opInput == kOutputStateSlot ? outputState
                                               : k.opInput == kCellStateSlot ? cellState
                                                                             : inputs[k.opInput];
    const Vyn_ErrorCode_t status = addInput(tensor, k.optional);
    if (status != VYN_SUCCESS) return status;
  }
  return VYN_SUCCESS;
}

// Input records 12 to 23 are optional; records after the 24th are ignored.
Vyn_ErrorCode_t VynNode_TfLstm::setup(const Vyn_OpConfig_t* opConfig) {
  std::vector<std::shared_ptr<CpuTensor>> inputs;
  inputs.reserve(kKernelInputs);
  if (!opConfig) return VYN_GRAPH_ERROR_GENERAL;
  if (opConfig->numOfInputs < kRequiredInputs || !opConfig->inputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfInputs >= 12");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  if (opConfig->numOfOutputs != 3 || !opConfig->outputTensors) {
    VYN_LOG_CHECK_FAILED("opConfig->numOfOutputs == 3");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  for (uint32_t i = 0; i < opConfig->numOfInputs && inputs.size() < kKernelInputs; ++i) {
    inputs.push_back(getTensor(opConfig->inputTensors[i]));
  }
  inputs.resize(kKernelInputs);
  // An unknown required tensor would shift the kernel's inputs or leave a state to copy from
  // nothing.
  for (uint32_t i = 0; i < kRequiredInputs; ++i) {
    if (!inputs[i]) {
      VYN_LOG_CHECK_FAILED("requiredInputKnown");
      return VYN_GRAPH_ERROR_GENERAL;
    }
  }
  // The kernel keeps its own copy of gate weights that cannot change.
  for (int op : {1, 2, 3, 4, 5, 6, 16, 17}) {
    if (inputs[op] && inputs[op]->getType() != VYN_TENSOR_TYPE_STATIC) {
      m_params.dynamicWeights = true;
    }
  }
  Vyn_ErrorCode_t status = addOutput(getTensor(opConfig->outputTensors[2]));
  if (status != VYN_SUCCESS) return status;
  m_outputState = getTensor(opConfig->outputTensors[0]);
  m_cellState = getTensor(opConfig->outputTensors[1]);
  m_initialOutputState = inputs[10];
  m_initialCellState = inputs[11];
  // The state copies move exactly the state outputs' bytes.
  if (m_outputState && m_cellState &&
      (m_initialOutputState->getByteSize() != m_outputState->getByteSize() ||
       m_initialCellState->getByteSize() != m_cellState->getByteSize())) {
    VYN_LOG_CHECK_FAILED("initialStateBytes == stateBytes");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  status = addKernelInputs(inputs, m_outputState, m_cellState);
  if (status != VYN_SUCCESS) return status;

  const std::initializer_list<ParamRule> rules = {
      {"direction", VYN_PARAMTYPE_SCALAR,
       [this](const OpParam& p) {
         m_params.forwardSequence = getScalarValue<uint32_t>(p.scalarParam) == 0;
         return kOk;
       }},
      scalarField<float>("cell_clip_threshold", m_params.cell_clip),
      scalarField<float>("output_clip_threshold", m_params.proj_clip),
      ignoredParam("input_gate_qscale"),
      ignoredParam("forget_gate_qscale"),
      ignoredParam("cell_gate_qscale"),
      ignoredParam("output_gate_qscale"),
      ignoredParam("hidden_state_offset"),
      ignoredParam("hidden_state_qscale"),
  };
  status = readParams(opConfig, rules);
  if (status != VYN_SUCCESS) return status;
  return setBuiltinData(&m_params);
}

Vyn_ErrorCode_t VynNode_TfLstm::execute() {
  Vyn_ErrorCode_t status = copyState(m_initialOutputState, m_outputState);
  if (status != VYN_SUCCESS) {
    VYN_LOG_CHECK_FAILED("status == VYN_SUCCESS");
    return status;
  }
  status = copyState(m_initialCellState, m_cellState);
  if (status != VYN_SUCCESS) {
    VYN_LOG_CHECK_FAILED("status == VYN_SUCCESS");
    return status;
  }
  if (VynNode_Tflite::execute() != VYN_SUCCESS) {
    VYN_LOG_CHECK_FAILED("tfStatus == kTfLiteOk");
    return VYN_GRAPH_ERROR_GENERAL;
  }
  return VYN_SUCCESS;
}

VYN_DEFINE_NODE_CREATOR(VynNode_TfLstm)

}  // namespace cpu
}  // namespace vyn
