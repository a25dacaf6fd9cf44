// "Lstm": one LSTM layer. The op gives the weights in an order of its own and the initial
// states as inputs 10 and 11; the kernel reads and overwrites its state tensors in place, so
// op outputs 0 and 1 are those tensors and every execution first copies the initial states
// into them.
#pragma once

#include <memory>
#include <vector>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfLstm : public VynNode_Tflite {
 public:
  explicit VynNode_TfLstm(Vyn_OpConfig_t opConfig);
  ~VynNode_TfLstm() override;
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  // Copies both initial states into the state outputs, then runs the kernel.
  Vyn_ErrorCode_t execute() override;
  const TfLiteCustomLstmParams& params() const { return m_params; }

  // The 24 kernel inputs in the kernel's order, from the 24-slot list of op input tensors.
  Vyn_ErrorCode_t addKernelInputs(std::vector<std::shared_ptr<CpuTensor>> inputs,
                                  const std::shared_ptr<CpuTensor>& outputState,
                                  const std::shared_ptr<CpuTensor>& cellState);

 private:
  TfLiteCustomLstmParams m_params;
  std::shared_ptr<CpuTensor> m_initialOutputState;
  std::shared_ptr<CpuTensor> m_initialCellState;
  std::shared_ptr<CpuTensor> m_outputState;
  std::shared_ptr<CpuTensor> m_cellState;
};

}  // namespace cpu
}  // namespace vyn
