// The base of the built-in node classes: one kernel registration behind the node interface,
// driven through the node's own TfliteAdapter.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CPU/src/CpuOps/IVynNode.hpp"
#include "CPU/src/CpuOps/TfliteAdapter.hpp"
#include "VynInterface.h"

namespace vyn {
namespace cpu {

class CpuTensor;

// What a node class does with a parameter it cannot use: end the setup with 6000 (no message)
// or pass over it.
enum class OtherParam { Fail, Skip };

// One parameter a node class reads: its exact name, the paramType it is read with and how its
// value is stored. The rules of a setup are made in that setup, bound to the node's members.
struct ParamRule {
  const char* name;
  uint32_t paramType;
  std::function<Vyn_ErrorCode_t(const OpParam& param)> read;
};

// What a failed count check logs ("%s:%d %s was not true."): the condition text, and the node
// class's source file and line. A null condition fails without a message.
struct CountText {
  const char* condition;
  const char* file;
  int line;
};
#define VYN_COUNT_TEXT(condition) ::vyn::cpu::CountText{(condition), __FILE__, __LINE__}
constexpr CountText kSilentCount{nullptr, nullptr, 0};
// No upper bound on a record count; no optional input.
constexpr uint32_t kAnyCount = UINT32_MAX;
constexpr uint32_t kNoOptional = UINT32_MAX;

// A node class's setup is a run of the steps below (records, parameters, owned tensors, the
// record), each answering 0 or the code that ends the setup; the creator has run the kernel's
// init before it.
class VynNode_Tflite : public IVynNode {
 public:
  explicit VynNode_Tflite(const char* nodeName);
  ~VynNode_Tflite() override;

  Vyn_ErrorCode_t finalize() override;
  Vyn_ErrorCode_t execute() override;
  Vyn_ErrorCode_t release() override { return VYN_SUCCESS; }
  std::string getName() const override { return m_name; }
  Vyn_ErrorCode_t validate(const Vyn_OpConfig_t* opConfig) override;
  Vyn_ErrorCode_t setup(const Vyn_OpConfig_t* opConfig) override;
  void setGraphHandle(void* graphHandle) override { m_graphHandle = graphHandle; }

  void setRegistration(TfLiteRegistration* registration) {
    m_adapter->setRegistration(registration);
  }
  TfLiteRegistration* getRegistration() const { return m_adapter->getRegistration(); }

  // Enters the mandatory parameter names, each not yet seen.
  void registerParams(const std::vector<std::string>& names);
  // 6000 for a name not registered; otherwise marks it seen.
  Vyn_ErrorCode_t markParamSet(const std::string& name);
  // 6000 at the first mandatory name (in name order) not seen; 0 otherwise.
  Vyn_ErrorCode_t checkAllParamsSet() const;

  // Runs the kernel's init once (null buffer, length 0); its result becomes the user data.
  // createNode runs it before the setup.
  void initKernel();
  // 0, or 6000 (logged) when the tensor is missing or cannot be handed to the kernel. A null
  // optional input, or a tensor of type VYN_TENSOR_TYPE_NULL, becomes an absent input.
  Vyn_ErrorCode_t addInput(const std::shared_ptr<CpuTensor>& tensor, bool optional = false);
  Vyn_ErrorCode_t addOutput(const std::shared_ptr<CpuTensor>& tensor);
  Vyn_ErrorCode_t setBuiltinData(void* data);

  // The graph tensor of an input, output or tensor parameter record.
  std::shared_ptr<CpuTensor> getTensor(const Vyn_TensorDesc_t& record) const;
  // Reads count 32-bit values (int32_t or float) of a tensor parameter; 6000 (logged) when the
  // tensor is unknown, has no data, is not of a 32-bit type or holds fewer elements.
  template <typename T>
  Vyn_ErrorCode_t readTensorParam(const OpParam& param, size_t count, std::vector<T>* values) const;

  // The scalar converted to T (uint32_t, int32_t, float or bool) by its data type code.
  template <typename T>
  static T getScalarValue(const Vyn_Scalar_t& scalar);

  // Reads the configuration's parameters in order, each by the rule of its name; a mandatory
  // name is marked after its value is stored. A reader's non-zero code ends the setup. An
  // unknown name, or a known name with another paramType, fails (6000, nothing logged) or is
  // passed over as the class's policy says; parameters before it stay applied.
  Vyn_ErrorCode_t readParams(const Vyn_OpConfig_t* opConfig, std::initializer_list<ParamRule> rules,
                             OtherParam unknownName = OtherParam::Fail,
                             OtherParam otherType = OtherParam::Fail);

  // Rules that only store. scalarField: the scalar converted to Read (the field's own type
  // unless given), then to the field's type. pairField: a tensor's first two 32-bit values.
  // tensorField: the parameter's graph tensor (null for an unknown id). tensorInput: the
  // parameter's graph tensor added as the next required input.
  template <typename Read = void, typename Field>
  static ParamRule scalarField(const char* name, Field& field);
  template <typename T>
  ParamRule pairField(const char* name, T& first, T& second) const;
  ParamRule tensorField(const char* name, std::shared_ptr<CpuTensor>& tensor) const;
  ParamRule tensorInput(const char* name);
  // A parameter the class accepts and does not read.
  static ParamRule ignoredParam(const char* name, uint32_t paramType = VYN_PARAMTYPE_SCALAR);

  // 0 when count lies in [min, max] and its records are present (or count is 0); otherwise the
  // text is logged and the answer is 6000.
  static Vyn_ErrorCode_t checkCount(uint32_t count, const void* records, uint32_t min, uint32_t max,
                                    const CountText& text);
  // Checks the input count, then adds each input record in order; records from optionalFrom on
  // are optional inputs. 6000 for a null configuration; the first failed add ends the step.
  Vyn_ErrorCode_t addInputs(const Vyn_OpConfig_t* opConfig, uint32_t min, uint32_t max,
                            const CountText& text, uint32_t optionalFrom = kNoOptional);
  // The same for the output records.
  Vyn_ErrorCode_t addOutputs(const Vyn_OpConfig_t* opConfig, uint32_t min, uint32_t max,
                             const CountText& text);
  // Makes a native tensor of the data type and dimensions, zero-filled or holding the values
  // given (its whole byte size), owned by the node until it is destroyed (its buffers are freed
  // first) and never seen by the client; *tensor holds it on success. The tensor's own code
  // otherwise. The short form makes a rank-1 tensor of n elements.
  Vyn_ErrorCode_t ownTensor(uint32_t dataType, const std::vector<uint32_t>& dims,
                            const void* values, std::shared_ptr<CpuTensor>* tensor);
  Vyn_ErrorCode_t ownTensor(uint32_t dataType, const void* values, uint32_t n,
                            std::shared_ptr<CpuTensor>* tensor) {
    return ownTensor(dataType, std::vector<uint32_t>{n}, values, tensor);
  }
  // ownTensor, then the tensor added as the next required input.
  Vyn_ErrorCode_t addOwnedInput(uint32_t dataType, const void* values, uint32_t n,
                                std::shared_ptr<CpuTensor>* tensor);

  // What the kernel has been handed, for tests.
  const TfliteAdapter& adapter() const { return *m_adapter; }
  void* getGraphHandle() const { return m_graphHandle; }

 private:
  std::unique_ptr<TfliteAdapter> m_adapter;
  void* m_graphHandle = nullptr;
  std::string m_name;
  std::map<std::string, bool> m_expectedParams;
  bool m_prepared = false;
  std::vector<std::shared_ptr<CpuTensor>> m_ownedTensors;
};

template <typename Read, typename Field>
ParamRule VynNode_Tflite::scalarField(const char* name, Field& field) {
  using R = std::conditional_t<std::is_void<Read>::value, Field, Read>;
  Field* target = &field;
  return {name, VYN_PARAMTYPE_SCALAR, [target](const OpParam& param) {
            *target = static_cast<Field>(getScalarValue<R>(param.scalarParam));
            return Vyn_ErrorCode_t{VYN_SUCCESS};
          }};
}

template <typename T>
ParamRule VynNode_Tflite::pairField(const char* name, T& first, T& second) const {
  T* a = &first;
  T* b = &second;
  return {name, VYN_PARAMTYPE_TENSOR, [this, a, b](const OpParam& param) {
            std::vector<T> values;
            const Vyn_ErrorCode_t status = readTensorParam(param, 2, &values);
            if (status != VYN_SUCCESS) return status;
            *a = values[0];
            *b = values[1];
            return Vyn_ErrorCode_t{VYN_SUCCESS};
          }};
}

template <>
uint32_t VynNode_Tflite::getScalarValue<uint32_t>(const Vyn_Scalar_t& scalar);
template <>
int32_t VynNode_Tflite::getScalarValue<int32_t>(const Vyn_Scalar_t& scalar);
template <>
float VynNode_Tflite::getScalarValue<float>(const Vyn_Scalar_t& scalar);
template <>
bool VynNode_Tflite::getScalarValue<bool>(const Vyn_Scalar_t& scalar);
extern template Vyn_ErrorCode_t VynNode_Tflite::readTensorParam<int32_t>(
    const OpParam&, size_t, std::vector<int32_t>*) const;
extern template Vyn_ErrorCode_t VynNode_Tflite::readTensorParam<float>(
    const OpParam&, size_t, std::vector<float>*) const;

}  // namespace cpu
}  // namespace vyn
