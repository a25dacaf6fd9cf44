// The "Split" node: the input cut along the scalar "axis" at the points of the "split_index"
// tensor; the kernel gets the sizes of the pieces and the axis as tensors the node owns.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/builtin_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfSplit : public VynNode_Tflite {
 public:
  explicit VynNode_TfSplit(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteSplitVParams& params() const { return m_params; }

 private:
  // The sizes of the pieces from the split points (those not 0) and the data's extent at the
  // axis; sets num_splits.
  Vyn_ErrorCode_t makeSplitTensor(const std::shared_ptr<CpuTensor>& data,
                                  const OpParam& splitPoints, int32_t axis);

  std::shared_ptr<CpuTensor> m_axisTensor;
  std::shared_ptr<CpuTensor> m_splitSizesTensor;
  TfLiteSplitVParams m_params;
  // What the parameters gave, during setup.
  int32_t m_axis = 0;
  bool m_hasAxis = false;
  const OpParam* m_splitPoints = nullptr;
};

}  // namespace cpu
}  // namespace vyn
