#include "CPU/src/CpuOps/TfliteAdapter.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "CPU/src/CpuTensor.hpp"
#include "Check.hpp"
#include "Logger.hpp"
#include "tensorflow/lite/util.h"

namespace vyn {
namespace cpu {
namespace {

constexpr size_t kReservedTensors = 16;

// Shared by every adapter. Each slot is atomic; kernels hold the process-wide kernel mutex
// (tflite::GetExternalContextMutex) around the counted changes that read and write them.
std::atomic<TfLiteExternalContext*> g_externalContexts[kTfLiteMaxExternalContexts] = {};

TfliteAdapter* adapterOf(TfLiteContext* context) {
  return context ? static_cast<TfliteAdapter*>(context->impl_) : nullptr;
}

TfLiteStatus resizeTensorCallback(TfLiteContext* context, TfLiteTensor* tensor,
                                  TfLiteIntArray* newSize) {
  TfliteAdapter* adapter = adapterOf(context);
  if (!adapter) {
    TfLiteIntArrayFree(newSize);
    return kTfLiteError;
  }
  return adapter->resizeTensor(tensor, newSize);
}

void reportErrorCallback(TfLiteContext* context, const char* format, ...) {
  TfliteAdapter* adapter = adapterOf(context);
  if (!adapter || !format) return;
  va_list args;
  va_start(args, format);
  adapter->reportError(format, args);
  va_end(args);
}

TfLiteStatus addTensorsCallback(TfLiteContext* context, int count, int* firstNewIndex) {
  TfliteAdapter* adapter = adapterOf(context);
  return adapter ? adapter->addTensors(count, firstNewIndex) : kTfLiteError;
}

TfLiteStatus getNodeAndRegistrationCallback(TfLiteContext* context, int nodeIndex,
                                            TfLiteNode** node, TfLiteRegistration** registration) {
  TfliteAdapter* adapter = adapterOf(context);
  if (!adapter) {
    if (node) *node = nullptr;
    if (registration) *registration = nullptr;
    return kTfLiteError;
  }
  return adapter->getNodeAndRegistration(nodeIndex, node, registration);
}

TfLiteExternalContext* getExternalContextCallback(TfLiteContext*, TfLiteExternalContextType type) {
  return sharedExternalContext(static_cast<int>(type));
}

void setExternalContextCallback(TfLiteContext*, TfLiteExternalContextType type,
                                TfLiteExternalContext* external) {
  const int slot = static_cast<int>(type);
  if (slot < 0 || slot >= kTfLiteMaxExternalContexts) return;
  g_externalContexts[slot].store(external, std::memory_order_release);
}

// Elements of the shape, or false for a negative extent or an overflow.
bool elementCount(const TfLiteIntArray* dims, uint64_t* count) {
  uint64_t n = 1;
  for (int i = 0; dims && i < dims->size; ++i) {
    if (dims->data[i] < 0) return false;
    const uint64_t extent = static_cast<uint64_t>(dims->data[i]);
    if (extent != 0 && n > std::numeric_limits<uint64_t>::max() / extent) return false;
    n *= extent;
  }
  *count = n;
  return true;
}

// Bytes of the shape for the type; false for a type without a size or a size that overflows.
bool byteSize(TfLiteType type, const TfLiteIntArray* dims, size_t* bytes) {
  const size_t elementSize = tfLiteElementSize(type);
  uint64_t count = 0;
  if (elementSize == 0 || !elementCount(dims, &count)) return false;
  if (count > std::numeric_limits<size_t>::max() / elementSize) return false;
  *bytes = static_cast<size_t>(count) * elementSize;
  return true;
}

// An imported tensor keeps its extents; only the first may be smaller than at import. A scalar
// is the same tensor as one element of any rank. The requested bytes never exceed the graph
// buffer, also when the kernel has changed the type.
bool fitsImportedShape(const TfLiteIntArray* current, const TfLiteIntArray* requested,
                       size_t requestedBytes, size_t bufferBytes, int32_t importedFirstExtent) {
  if (!current || requestedBytes > bufferBytes) return false;
  if (requested->size == 0) {
    uint64_t count = 0;
    return elementCount(current, &count) && count == 1;
  }
  if (current->size != requested->size) return false;
  for (int i = 1; i < current->size; ++i) {
    if (requested->data[i] != current->data[i]) return false;
  }
  return current->size == 0 || requested->data[0] <= importedFirstExtent;
}

}  // namespace

int toTfLiteType(uint32_t dataType, TfLiteType* type) {
  TfLiteType mapped;
  switch (dataType) {
    case VYN_DATATYPE_INT_8:
    case VYN_DATATYPE_SFIXED_POINT_8: mapped = kTfLiteInt8; break;
    case VYN_DATATYPE_UINT_8:
    case VYN_DATATYPE_UFIXED_POINT_8: mapped = kTfLiteUInt8; break;
    case VYN_DATATYPE_INT_16:
    case VYN_DATATYPE_UINT_16: mapped = kTfLiteInt16; break;
    case VYN_DATATYPE_INT_32:
    case VYN_DATATYPE_UINT_32: mapped = kTfLiteInt32; break;
    case VYN_DATATYPE_INT_64: mapped = kTfLiteInt64; break;
    case VYN_DATATYPE_FLOAT_16: mapped = kTfLiteFloat16; break;
    case VYN_DATATYPE_FLOAT_32: mapped = kTfLiteFloat32; break;
    case VYN_DATATYPE_BOOL_8: mapped = kTfLiteBool; break;
    default: return 1;
  }
  if (type) *type = mapped;
  return 0;
}

size_t tfLiteElementSize(TfLiteType type) {
  size_t bytes = 0;
  return tflite::GetSizeOfType(nullptr, type, &bytes) == kTfLiteOk ? bytes : 0;
}

TfLiteIntArray* toTfLiteIntArray(uint32_t rank, const uint32_t* dimensions) {
  std::vector<int> dims;
  dims.reserve(rank);
  for (uint32_t i = 0; i < rank; ++i) dims.push_back(static_cast<int32_t>(dimensions[i]));
  return tflite::ConvertVectorToTfLiteIntArray(dims);
}

TfLiteExternalContext* sharedExternalContext(int type) {
  if (type < 0 || type >= kTfLiteMaxExternalContexts) return nullptr;
  return g_externalContexts[type].load(std::memory_order_acquire);
}

TfliteAdapter::TfliteAdapter() : m_context(new TfLiteContext()), m_node(new TfLiteNode()) {
  m_tensors.reserve(kReservedTensors);
  m_entries.reserve(kReservedTensors);
  TfLiteContext& context = *m_context;
  context.impl_ = this;
  context.tensors = nullptr;
  context.tensors_size = 0;
  context.ResizeTensor = resizeTensorCallback;
  context.ReportError = reportErrorCallback;
  context.AddTensors = addTensorsCallback;
  context.GetNodeAndRegistration = getNodeAndRegistrationCallback;
  context.GetExternalContext = getExternalContextCallback;
  context.SetExternalContext = setExternalContextCallback;
  context.recommended_num_threads = 1;

  TfLiteNode& node = *m_node;
  node.temporaries = TfLiteIntArrayCreate(0);
  node.inputs = TfLiteIntArrayCreate(0);
  node.outputs = TfLiteIntArrayCreate(0);
  if (!node.temporaries || !node.inputs || !node.outputs) {
    TfLiteIntArrayFree(node.temporaries);
    TfLiteIntArrayFree(node.inputs);
    TfLiteIntArrayFree(node.outputs);
    throw std::bad_alloc();
  }
}

TfliteAdapter::~TfliteAdapter() {
  // Dimension arrays and quantization of every table entry belong to the adapter; data only
  // where the adapter allocated it. Graph tensors keep their buffers.
  for (size_t i = 0; i < m_tensors.size(); ++i) releaseTensor(i);
  TfLiteIntArrayFree(m_node->inputs);
  TfLiteIntArrayFree(m_node->outputs);
  TfLiteIntArrayFree(m_node->temporaries);
  m_node->inputs = m_node->outputs = m_node->temporaries = nullptr;
  freeKernel();
}

void TfliteAdapter::initKernel(const char* buffer, size_t length) {
  if (m_initialised || !m_registration || !m_registration->init) return;
  m_node->user_data = m_registration->init(m_context.get(), buffer, length);
  m_initialised = true;
}

TfLiteStatus TfliteAdapter::prepareKernel() {
  if (!rebuildNodeArrays()) throw std::bad_alloc();
  if (!m_registration || !m_registration->prepare) return kTfLiteOk;
  return m_registration->prepare(m_context.get(), m_node.get());
}

TfLiteStatus TfliteAdapter::invokeKernel() {
  if (!m_registration || !m_registration->invoke) return kTfLiteError;
  return m_registration->invoke(m_context.get(), m_node.get());
}

void TfliteAdapter::freeKernel() {
  if (m_freed) return;
  m_freed = true;
  if (m_registration && m_registration->free) {
    m_registration->free(m_context.get(), m_node->user_data);
  }
  m_node->user_data = nullptr;
}

const TfLiteTensor* TfliteAdapter::tensor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_tensors.size()) return nullptr;
  return &m_tensors[static_cast<size_t>(index)];
}

void TfliteAdapter::releaseTensor(size_t index) {
  TfLiteTensor& tensor = m_tensors[index];
  TfLiteIntArrayFree(tensor.dims);
  tensor.dims = nullptr;
  TfLiteQuantizationFree(&tensor.quantization);
  void* owned = m_entries[index].ownedData;
  if (owned) {
    if (tensor.data.raw == owned) tensor.data.raw = nullptr;
    std::free(owned);
    m_entries[index].ownedData = nullptr;
  }
}

void TfliteAdapter::refreshContextTable() {
  m_context->tensors = m_tensors.empty() ? nullptr : m_tensors.data();
  m_context->tensors_size = m_tensors.size();
}

bool TfliteAdapter::appendTensors(int count) {
  try {
    TfLiteTensor blank;
    std::memset(&blank, 0, sizeof(blank));
    blank.buffer_handle = kTfLiteNullBufferHandle;
    m_entries.reserve(m_entries.size() + count);
    m_tensors.insert(m_tensors.end(), static_cast<size_t>(count), blank);
    m_entries.insert(m_entries.end(), static_cast<size_t>(count), Entry{});
  } catch (...) {
    m_tensors.resize(m_entries.size());
    refreshContextTable();
    return false;
  }
  refreshContextTable();
  return true;
}

int TfliteAdapter::importTensor(const std::shared_ptr<CpuTensor>& tensor, int* index) {
  if (!tensor) return 1;
  TfLiteType type = kTfLiteNoType;
  if (toTfLiteType(tensor->getDataType(), &type) != 0) return 1;
  // A resize is confirmed only within the bytes the graph tensor really holds (none for a
  // tensor without a buffer, such as one of type VYN_TENSOR_TYPE_NULL).
  const uint64_t held = tensor->getData() ? tensor->getByteSize() : 0;
  return importRecord(type, tensor->getRank(), tensor->getCurrentDimensions(), held, index);
}

int TfliteAdapter::importRecord(TfLiteType type, uint32_t rank, const uint32_t* dimensions,
                                uint64_t bytesHeld, int* index) {
  const size_t elementSize = tfLiteElementSize(type);
  if (elementSize == 0) return 1;
  if (rank > 0 && !dimensions) return 1;
  for (uint32_t i = 0; i < rank; ++i) {
    if (dimensions[i] > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return 1;
  }
  TfLiteIntArray* dims = toTfLiteIntArray(rank, dimensions);
  if (!dims) return 1;
  size_t bytes = 0;
  if (!byteSize(type, dims, &bytes) || !appendTensors(1)) {
    TfLiteIntArrayFree(dims);
    return 1;
  }
  const int added = static_cast<int>(m_tensors.size() - 1);
  TfLiteTensor& entry = m_tensors[added];
  entry.allocation_type = kTfLiteMmapRo;
  entry.type = type;
  entry.bytes = bytes;
  entry.dims = dims;
  m_entries[added].importedBytes = bytesHeld < bytes ? static_cast<size_t>(bytesHeld) : bytes;
  m_entries[added].importedFirstExtent = rank > 0 ? dims->data[0] : 0;
  if (index) *index = added;
  return 0;
}

void TfliteAdapter::setTensorData(int index, void* data) {
  if (index >= 0 && static_cast<size_t>(index) < m_tensors.size()) {
    m_tensors[static_cast<size_t>(index)].data.raw = static_cast<char*>(data);
  }
}

int TfliteAdapter::addInputTensor(const std::shared_ptr<CpuTensor>& tensor, bool optional) {
  if (!tensor) {
    if (!optional) return 1;
    recordInput(kOptionalTensor);
    return 0;
  }
  if (tensor->getType() == VYN_TENSOR_TYPE_NULL) {
    recordInput(kOptionalTensor);
    return 0;
  }
  m_inputIndices.reserve(m_inputIndices.size() + 1);
  int index = -1;
  if (importTensor(tensor, &index) != 0) return 1;
  m_tensors[index].data.raw = static_cast<char*>(tensor->getData());
  recordInput(index);
  return 0;
}

int TfliteAdapter::addOutputTensor(const std::shared_ptr<CpuTensor>& tensor) {
  if (!tensor) return 1;
  m_outputIndices.reserve(m_outputIndices.size() + 1);
  int index = -1;
  if (importTensor(tensor, &index) != 0) return 1;
  m_tensors[index].data.raw = static_cast<char*>(tensor->getData());
  recordOutput(index);
  return 0;
}

TfLiteStatus TfliteAdapter::addTensors(int count, int* firstNewIndex) {
  if (count < 0) return kTfLiteError;
  const int first = static_cast<int>(m_tensors.size());
  if (count > std::numeric_limits<int>::max() - first) return kTfLiteError;
  if (!appendTensors(count)) return kTfLiteError;
  if (firstNewIndex) *firstNewIndex = first;
  return kTfLiteOk;
}

TfLiteStatus TfliteAdapter::getNodeAndRegistration(int nodeIndex, TfLiteNode** node,
                                                   TfLiteRegistration** registration) {
  // The adapter holds one node, index 0.
  const bool found = nodeIndex == 0 && node && registration;
  if (node) *node = found ? m_node.get() : nullptr;
  if (registration) *registration = found ? m_registration : nullptr;
  return found ? kTfLiteOk : kTfLiteError;
}

TfLiteStatus TfliteAdapter::resizeTensor(TfLiteTensor* tensor, TfLiteIntArray* newSize) {
  if (!tensor || !newSize || tensor < m_tensors.data() ||
      tensor >= m_tensors.data() + m_tensors.size()) {
    TfLiteIntArrayFree(newSize);
    return kTfLiteError;
  }
  const size_t index = static_cast<size_t>(tensor - m_tensors.data());
  const TfLiteAllocationType allocation = tensor->allocation_type;
  if (allocation == kTfLiteArenaRw || allocation == kTfLiteArenaRwPersistent ||
      allocation == kTfLiteDynamic) {
    if (tensor->type != kTfLiteString) {
      size_t bytes = 0;
      if (!byteSize(tensor->type, newSize, &bytes)) {
        TfLiteIntArrayFree(newSize);
        return kTfLiteError;
      }
      void* owned = m_entries[index].ownedData;
      if (!owned || tensor->data.raw != owned) {
        // No buffer of ours yet (or the kernel pointed it elsewhere): a fresh one.
        void* fresh = std::malloc(bytes > 0 ? bytes : 1);
        if (!fresh) {
          TfLiteIntArrayFree(newSize);
          return kTfLiteError;
        }
        std::free(owned);
        m_entries[index].ownedData = fresh;
        tensor->data.raw = static_cast<char*>(fresh);
      } else if (bytes > tensor->bytes) {
        void* grown = std::realloc(owned, bytes);
        if (!grown) {
          TfLiteIntArrayFree(newSize);
          return kTfLiteError;
        }
        m_entries[index].ownedData = grown;
        tensor->data.raw = static_cast<char*>(grown);
      }
      tensor->bytes = bytes;
    }
    TfLiteIntArrayFree(tensor->dims);
    tensor->dims = newSize;
    return kTfLiteOk;
  }

  // Imported tensors: the buffer belongs to the graph tensor, so the shape is only confirmed.
  size_t requestedBytes = 0;
  const bool fits = byteSize(tensor->type, newSize, &requestedBytes) &&
                    fitsImportedShape(tensor->dims, newSize, requestedBytes,
                                      m_entries[index].importedBytes,
                                      m_entries[index].importedFirstExtent);
  TfLiteIntArrayFree(tensor->dims);
  tensor->dims = newSize;
  if (fits) {
    tensor->bytes = requestedBytes;
    return kTfLiteOk;
  }
  VYN_LOG_CHECK_FAILED("status == kTfLiteOk");
  return kTfLiteError;
}

void TfliteAdapter::reportError(const char* format, va_list args) {
  log::logMessageVaNoSource(VYN_LOG_LEVEL_ERROR, format, args);
}

bool TfliteAdapter::rebuildNodeArrays() {
  TfLiteIntArray* inputs = TfLiteIntArrayCreate(static_cast<int>(m_inputIndices.size()));
  TfLiteIntArray* outputs = TfLiteIntArrayCreate(static_cast<int>(m_outputIndices.size()));
  if (!inputs || !outputs) {
    TfLiteIntArrayFree(inputs);
    TfLiteIntArrayFree(outputs);
    return false;
  }
  for (size_t i = 0; i < m_inputIndices.size(); ++i) inputs->data[i] = m_inputIndices[i];
  for (size_t i = 0; i < m_outputIndices.size(); ++i) outputs->data[i] = m_outputIndices[i];
  TfLiteIntArrayFree(m_node->inputs);
  TfLiteIntArrayFree(m_node->outputs);
  m_node->inputs = inputs;
  m_node->outputs = outputs;
  return true;
}

}  // namespace cpu
}  // namespace vyn
