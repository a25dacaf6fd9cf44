// TopK: the k largest values of the last axis and their indices; the "k" parameter becomes an
// internal one-element tensor, kernel input 1, owned by the node.
#pragma once

#include <memory>

#include "CPU/src/CpuOps/BuiltinOps.hpp"
#include "CPU/src/CpuOps/VynNode_Tflite.hpp"

namespace vyn {
namespace cpu {

class CpuTensor;

class VynNode_TfTopK : public VynNode_Tflite {
 public:
  explicit VynNode_TfTopK(Vyn_OpConfig_t opConfig);
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;

 private:
  std::shared_ptr<CpuTensor> m_kTensor;
};

}  // namespace cpu
}  // namespace vyn
