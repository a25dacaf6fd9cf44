#include "CpuTensor.hpp"

#include <cstring>

#include "BlockCopy.hpp"
#include "Check.hpp"
#include "Logger.hpp"

namespace vyn {
namespace cpu {
namespace {

bool multiplyChecked(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}

}  // namespace

Vyn_ErrorCode_t CpuTensor::validate(const Vyn_TensorDesc_t* desc, uint32_t isContextTensor) {
  if (!desc) {
    VYN_LOG_ERROR("Tensor description is NULL");
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  const uint32_t id = desc->id;
  const bool isNull = desc->type == VYN_TENSOR_TYPE_NULL;
  if (desc->memType == VYN_TENSORMEMTYPE_UNDEFINED && !isNull) {
    VYN_LOG_ERROR("Tensor with ID: %u is misconfigured: invalid memType", id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  if (desc->dataType == VYN_DATATYPE_UNDEFINED && !isNull) {
    VYN_LOG_ERROR("Tensor with ID: %u is misconfigured: invalid dataType", id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  if (isContextTensor == 0 && desc->type == VYN_TENSOR_TYPE_APP_READWRITE) {
    VYN_LOG_ERROR(
        "Tensor with ID: %u is misconfigured, Graph tensor cannot be of type "
        "VYN_TENSOR_TYPE_APP_READWRITE",
        id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  if (isContextTensor == 1 && desc->type == VYN_TENSOR_TYPE_NATIVE) {
    VYN_LOG_ERROR(
        "Tensor with ID: %u is misconfigured: context tensor cannot be of type "
        "VYN_TENSOR_TYPE_NATIVE",
        id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  if (desc->type == VYN_TENSOR_TYPE_STATIC) {
    if (desc->memType == VYN_TENSORMEMTYPE_MEMHANDLE && !desc->memHandle) {
      VYN_LOG_ERROR("Tensor with ID: %u is misconfigured: invalid memHandle", id);
      return VYN_TENSOR_ERROR_MISCONFIGURED;
    }
    if (desc->memType == VYN_TENSORMEMTYPE_RAW && !desc->clientBuf.data) {
      VYN_LOG_ERROR("Tensor with ID: %u is misconfigured: invalid clientBuf.data", id);
      return VYN_TENSOR_ERROR_MISCONFIGURED;
    }
  } else if (desc->clientBuf.data) {
    VYN_LOG_ERROR(
        "Tensor with ID: %u is misconfigured: Non-static tensors cannot have a valid buffer", id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  if (desc->rank > 0 && (!desc->maxDimensions || !desc->currentDimensions)) {
    VYN_LOG_ERROR("Tensor with ID: %u is misconfigured: invalid dimensions", id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuTensor::getByteSize(const Vyn_TensorDesc_t& desc, uint64_t* byteSize) {
  *byteSize = 1;
  const uint32_t elementSize = VynDataType_elementSize(desc.dataType);
  if (elementSize == 0) return VYN_TENSOR_ERROR_UNKNOWN_DATATYPE;
  uint64_t product = elementSize;
  for (uint32_t i = 0; i < desc.rank; ++i) {
    if (!multiplyChecked(product, desc.currentDimensions[i], &product)) {
      VYN_LOG_ERROR("Tensor with ID: %u is misconfigured: byte size overflows", desc.id);
      return VYN_TENSOR_ERROR_UNKNOWN_DATATYPE;
    }
  }
  *byteSize = product;
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuTensor::init(const Vyn_TensorDesc_t* desc, uint32_t isContextTensor) {
  Vyn_ErrorCode_t status = validate(desc, isContextTensor);
  if (status != VYN_SUCCESS) {
    VYN_LOG_CHECK_FAILED("status == VYN_SUCCESS");
    return status;
  }
  freeBuffers();
  m_id = desc->id;
  m_type = desc->type;
  m_dataFormat = desc->dataFormat;
  m_dataType = desc->dataType;
  m_quantDefinition = desc->quantizeParams.definition;
  m_quantEncoding = desc->quantizeParams.encoding;
  std::memcpy(&m_quantScaleBits, &desc->quantizeParams.scaleOffsetEncoding.scale, 4);
  std::memcpy(&m_quantOffset, &desc->quantizeParams.scaleOffsetEncoding.offset, 4);
  m_rank = desc->rank;

  const size_t dimBytes = static_cast<size_t>(m_rank) * sizeof(uint32_t);
  m_maxDimensions = static_cast<uint32_t*>(m_allocator.allocate(dimBytes));
  m_currentDimensions = static_cast<uint32_t*>(m_allocator.allocate(dimBytes));
  if (!m_maxDimensions || !m_currentDimensions) {
    freeBuffers();
    return VYN_COMMON_ERROR_GENERAL;
  }
  if (dimBytes) {
    std::memcpy(m_maxDimensions, desc->maxDimensions, dimBytes);
    std::memcpy(m_currentDimensions, desc->currentDimensions, dimBytes);
  }
  if (m_type == VYN_TENSOR_TYPE_NULL) return VYN_SUCCESS;

  uint64_t byteSize = 1;
  status = getByteSize(*desc, &byteSize);
  if (status != VYN_SUCCESS) return status;
  const bool copiesClientData =
      m_type == VYN_TENSOR_TYPE_STATIC && desc->memType == VYN_TENSORMEMTYPE_RAW;
  if (copiesClientData && desc->clientBuf.dataSize < byteSize) {
    VYN_LOG_ERROR(
        "Tensor with ID: %u is misconfigured: clientBuf.dataSize %u is smaller than %llu bytes",
        m_id, desc->clientBuf.dataSize, static_cast<unsigned long long>(byteSize));
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  m_data = m_allocator.allocate(static_cast<size_t>(byteSize));
  if (!m_data) {
    VYN_LOG_ERROR("Tensor with ID: %u cannot be allocated (%llu bytes)", m_id,
                  static_cast<unsigned long long>(byteSize));
    return VYN_COMMON_ERROR_GENERAL;
  }
  m_byteSize = byteSize;
  if (copiesClientData) std::memcpy(m_data, desc->clientBuf.data, static_cast<size_t>(byteSize));
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuTensor::copyDataFrom(const void* source, uint64_t sourceSize) {
  if (!source || sourceSize < m_byteSize) return VYN_TENSOR_ERROR_MISCONFIGURED;
  vyn::util::copyBlock(m_data, source, static_cast<size_t>(m_byteSize));
  return VYN_SUCCESS;
}

Vyn_ErrorCode_t CpuTensor::copyDataTo(void* destination, uint64_t destinationSize) const {
  if (!destination) return VYN_TENSOR_ERROR_MISCONFIGURED;
  if (m_type > VYN_TENSOR_TYPE_APP_READWRITE) return VYN_SUCCESS;
  if (destinationSize < m_byteSize) return VYN_TENSOR_ERROR_MISCONFIGURED;
  vyn::util::copyBlock(destination, m_data, static_cast<size_t>(m_byteSize));
  return VYN_SUCCESS;
}

uint64_t CpuTensor::getNumElements() const {
  uint64_t count = 1;
  for (uint32_t i = 0; i < m_rank && m_currentDimensions; ++i) count *= m_currentDimensions[i];
  return count;
}

Vyn_ErrorCode_t CpuTensor::freeBuffers() {
  m_allocator.free(m_data);
  m_allocator.free(m_maxDimensions);
  m_allocator.free(m_currentDimensions);
  m_data = nullptr;
  m_maxDimensions = nullptr;
  m_currentDimensions = nullptr;
  m_byteSize = 0;
  return VYN_SUCCESS;
}

void CpuTensor::setQuantScaleOffset(float scale, int32_t offset) {
  std::memcpy(&m_quantScaleBits, &scale, sizeof(scale));
  m_quantOffset = static_cast<uint32_t>(offset);
}

float CpuTensor::getQuantScale() const {
  float scale;
  std::memcpy(&scale, &m_quantScaleBits, sizeof(scale));
  return scale;
}

Vyn_ErrorCode_t CpuTensor::convertLayout(uint32_t target) {
  if (m_layoutState == target) return VYN_SUCCESS;
  Vyn_ErrorCode_t status = VYN_SUCCESS;
  if (target == 1) {
    status = toLastAxisFirst();
  } else if (target == 3) {
    status = toSecondLastAxisFirst();
  } else {
    return VYN_SUCCESS;
  }
  if (status == VYN_SUCCESS) m_layoutState = target;
  return status;
}

// The data as a [rows, cols] matrix of blocks; block (r, c) moves to (c, r). The caller has
// checked that rows x cols x blockBytes lies within the buffer.
Vyn_ErrorCode_t CpuTensor::transposeBlocks(uint64_t rows, uint64_t cols, uint64_t blockBytes) {
  const uint64_t total = rows * cols * blockBytes;
  if (total == 0 || !m_data) return VYN_SUCCESS;
  auto* temp = static_cast<unsigned char*>(m_allocator.allocate(static_cast<size_t>(total)));
  if (!temp) return VYN_COMMON_ERROR_GENERAL;
  std::memcpy(temp, m_data, static_cast<size_t>(total));
  auto* data = static_cast<unsigned char*>(m_data);
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t c = 0; c < cols; ++c) {
      std::memcpy(data + (c * rows + r) * blockBytes, temp + (r * cols + c) * blockBytes,
                  static_cast<size_t>(blockBytes));
    }
  }
  m_allocator.free(temp);
  return VYN_SUCCESS;
}

// Element (o, c) of an [O, C] view moves to (c, o).
Vyn_ErrorCode_t CpuTensor::toLastAxisFirst() {
  if (m_rank == 0 || !m_currentDimensions || !m_maxDimensions) return VYN_SUCCESS;
  const uint64_t elementSize = VynDataType_elementSize(m_dataType);
  const uint64_t channels = m_currentDimensions[m_rank - 1];
  uint64_t outer = 1;
  for (uint32_t i = 0; i + 1 < m_rank; ++i) {
    if (!multiplyChecked(outer, m_currentDimensions[i], &outer)) return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  uint64_t total = 0;
  if (!multiplyChecked(outer, channels, &total) || !multiplyChecked(total, elementSize, &total) ||
      total > m_byteSize) {
    VYN_LOG_ERROR("Tensor with ID: %u: layout does not match its buffer", m_id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  Vyn_ErrorCode_t status = transposeBlocks(outer, channels, elementSize);
  if (status != VYN_SUCCESS) return status;
  for (uint32_t* dims : {m_maxDimensions, m_currentDimensions}) {
    const uint32_t last = dims[m_rank - 1];
    std::memmove(dims + 1, dims, (m_rank - 1) * sizeof(uint32_t));
    dims[0] = last;
  }
  return VYN_SUCCESS;
}

// Rows of d3 elements of a [d0, d1, d2, d3] tensor: row (o, w) moves to (w, o), o over d0 x d1.
Vyn_ErrorCode_t CpuTensor::toSecondLastAxisFirst() {
  if (m_rank != 4 || !m_currentDimensions || !m_maxDimensions) {
    VYN_LOG_ERROR("Tensor with ID: %u: layout conversion needs rank 4, has rank %u", m_id, m_rank);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  const uint64_t elementSize = VynDataType_elementSize(m_dataType);
  const uint32_t* d = m_currentDimensions;
  uint64_t outer = 0;
  uint64_t rowBytes = 0;
  uint64_t total = 0;
  if (!multiplyChecked(d[0], d[1], &outer) || !multiplyChecked(d[3], elementSize, &rowBytes) ||
      !multiplyChecked(outer, d[2], &total) || !multiplyChecked(total, rowBytes, &total) ||
      total > m_byteSize) {
    VYN_LOG_ERROR("Tensor with ID: %u: layout does not match its buffer", m_id);
    return VYN_TENSOR_ERROR_MISCONFIGURED;
  }
  Vyn_ErrorCode_t status = transposeBlocks(outer, d[2], rowBytes);
  if (status != VYN_SUCCESS) return status;
  for (uint32_t* dims : {m_maxDimensions, m_currentDimensions}) {
    const uint32_t reordered[4] = {dims[2], dims[0], dims[1], dims[3]};
    std::memcpy(dims, reordered, sizeof(reordered));
  }
  return VYN_SUCCESS;
}

}  // namespace cpu
}  // namespace vyn
