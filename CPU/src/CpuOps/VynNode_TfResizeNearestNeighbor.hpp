// "ResizeNearestNeighbor": images resized to the output's height and width, nearest pixel.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"
#include "tensorflow/lite/c/custom_op_data.h"

namespace vyn {
namespace cpu {

class VynNode_TfResizeNearestNeighbor : public VynNode_Tflite {
 public:
  explicit VynNode_TfResizeNearestNeighbor(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  const TfLiteCustomResizeNearestNeighborParams& params() const { return m_params; }
  // Makes the int32 [2] size tensor {height, width} from the output's dimensions 1 and 2 and
  // adds it as the next kernel input.
  Vyn_ErrorCode_t makeSizeTensor(const std::shared_ptr<CpuTensor>& output);

 private:
  TfLiteCustomResizeNearestNeighborParams m_params;
  std::shared_ptr<CpuTensor> m_sizeTensor;
};

}  // namespace cpu
}  // namespace vyn
