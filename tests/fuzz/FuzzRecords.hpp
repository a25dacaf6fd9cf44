// Decoding of fuzz inputs into the records a client hands the library. Every array and client
// buffer is its own heap block of exactly the size the record claims, so the sanitizer sees a
// read or write past it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VynInterface.h"

namespace brel_fuzz {

// The library's provider table.
inline const VynInterface_EntryTable_t& api() {
  static const VynInterface_EntryTable_t* table = [] {
    const InterfaceProviderRecord* list = nullptr;
    uint32_t count = 0;
    if (VynInterface_getProviders(&list, &count) != VYN_SUCCESS || count == 0 || !list) {
      std::fprintf(stderr, "no provider table\n");
      std::abort();
    }
    return &list[0].entryPoints;
  }();
  return *table;
}

// Reads the input front to back; past its end every read gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  int64_t i64() { return static_cast<int64_t>(u32() | (static_cast<uint64_t>(u32()) << 32)); }
  float f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  bool empty() const { return m_pos >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Owns every block a decoded record points at.
class Arena {
 public:
  ~Arena() {
    for (void* p : m_blocks) std::free(p);
  }
  // A block of exactly n bytes; n == 0 still gives a distinct (empty) block.
  void* block(size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) std::abort();
    m_blocks.push_back(p);
    return p;
  }
  template <typename T>
  T* array(size_t n) {
    return static_cast<T*>(block(n * sizeof(T)));
  }
  // A NUL-terminated copy; the string ends exactly at its terminator.
  const char* text(const std::string& s) {
    char* p = array<char>(s.size() + 1);
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }

 private:
  std::vector<void*> m_blocks;
};

// Every data type code, then undefined and a code nobody knows.
inline Vyn_DataType_t pickDataType(uint8_t b) {
  static const Vyn_DataType_t kTypes[] = {
      VYN_DATATYPE_FLOAT_32,        VYN_DATATYPE_UFIXED_POINT_8, VYN_DATATYPE_INT_32,
      VYN_DATATYPE_UINT_32,         VYN_DATATYPE_SFIXED_POINT_8, VYN_DATATYPE_UFIXED_POINT_16,
      VYN_DATATYPE_SFIXED_POINT_16, VYN_DATATYPE_SFIXED_POINT_32, VYN_DATATYPE_UFIXED_POINT_32,
      VYN_DATATYPE_BOOL_8,          VYN_DATATYPE_INT_8,          VYN_DATATYPE_INT_16,
      VYN_DATATYPE_INT_64,          VYN_DATATYPE_UINT_8,         VYN_DATATYPE_UINT_16,
      VYN_DATATYPE_UINT_64,         VYN_DATATYPE_FLOAT_16,       VYN_DATATYPE_FLOAT_64,
      VYN_DATATYPE_UNDEFINED,       0x1234u};
  return kTypes[b % (sizeof kTypes / sizeof kTypes[0])];
}

// Names a node class might read; filled by the target (registry names and the parameter list).
struct Names {
  std::vector<std::string> opTypes;
  std::vector<std::string> params;
};

// Op type names as the registry lists them (property key 2).
inline std::vector<std::string> registeredOpTypes() {
  std::vector<std::string> names;
  const void* property = nullptr;
  if (api().propertyGet(VYN_PROPERTY_KEY_SUPPORTED_OPERATIONS, &property) != VYN_SUCCESS ||
      !property) {
    std::fprintf(stderr, "no supported operations\n");
    std::abort();
  }
  const auto* ops = static_cast<const SupportedOperations*>(property);
  for (uint32_t i = 0; i < ops->numOperations; ++i) names.emplace_back(ops->operations[i].typeName);
  api().propertyFree(property);
  return names;
}

// A log callback that formats every message, so a wrong argument list shows.
inline void formatLog(const char* fmt, VynLog_Level_t, uint64_t, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, args);
}

class Decoder {
 public:
  static constexpr uint32_t kMaxBufferBytes = 1u << 20;

  Decoder(Reader& in, Arena& arena, const Names& names) : m_in(in), m_arena(arena), m_names(names) {}

  // u8 length then bytes; 0xFF is a null pointer.
  const char* text() {
    const uint8_t len = m_in.u8();
    if (len == 0xFF) return nullptr;
    std::string s;
    for (uint8_t i = 0; i < (len & 0x3F); ++i) s.push_back(static_cast<char>(m_in.u8()));
    return m_arena.text(s);
  }

  const char* opType() {
    const uint8_t sel = m_in.u8();
    if (sel < 0x80 && !m_names.opTypes.empty())
      return m_arena.text(m_names.opTypes[sel % m_names.opTypes.size()]);
    return text();
  }

  const char* paramName() {
    const uint8_t sel = m_in.u8();
    if (sel < 0xC0 && !m_names.params.empty())
      return m_arena.text(m_names.params[sel % m_names.params.size()]);
    if (sel == 0xFE) return nullptr;
    return text();
  }

  // Size in bytes the dimensions and type claim, or 0 past kMaxBufferBytes.
  static uint64_t claimedBytes(const Vyn_TensorDesc_t& t) {
    uint64_t n = VynDataType_elementSize(t.dataType);
    const uint32_t* dims = t.currentDimensions ? t.currentDimensions : t.maxDimensions;
    if (t.rank > 0 && !dims) return 0;
    for (uint32_t i = 0; i < t.rank; ++i) {
      n *= dims[i];
      if (n > kMaxBufferBytes) return 0;
    }
    return n;
  }

  // Fills a client buffer of the record: exact claimed size, none, or a size of its own.
  void clientBuffer(Vyn_TensorDesc_t& t) {
    const uint8_t sel = m_in.u8();
    uint32_t size = 0;
    switch (sel & 3) {
      case 0: size = static_cast<uint32_t>(claimedBytes(t)); break;
      case 1: t.clientBuf = {nullptr, 0}; return;
      case 2: t.clientBuf = {nullptr, static_cast<uint32_t>(claimedBytes(t))}; return;
      default: size = m_in.u16() & 0x3FFF; break;
    }
    uint8_t* data = static_cast<uint8_t*>(m_arena.block(size));
    if (sel & 8) {  // the bytes themselves
      for (uint32_t i = 0; i < size; ++i) data[i] = m_in.u8();
      t.clientBuf = {data, size};
      return;
    }
    // Small values mostly (float 0x3F.. bytes give numbers near 1), specials where the seed says.
    uint32_t state = m_in.u8() * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
      state = state * 1103515245u + 12345u;
      data[i] = static_cast<uint8_t>(state >> 16);
      if ((sel & 4) && (i & 3) == 3) data[i] = 0x3F;
    }
    t.clientBuf = {data, size};
  }

  void tensor(Vyn_TensorDesc_t& t) {
    std::memset(&t, 0, sizeof t);
    t.id = m_in.u8();
    t.type = m_in.u8() % 8;
    t.dataFormat = m_in.u8() & 1;
    t.dataType = pickDataType(m_in.u8());
    t.rank = m_in.u8() % 8;
    const uint8_t dimFlags = m_in.u8();
    if (!(dimFlags & 1)) t.maxDimensions = dims(t.rank);
    if (!(dimFlags & 2)) {
      if (dimFlags & 4 || !t.maxDimensions) {
        t.currentDimensions = dims(t.rank);
      } else {
        t.currentDimensions = m_arena.array<uint32_t>(t.rank);
        std::memcpy(t.currentDimensions, t.maxDimensions, t.rank * sizeof(uint32_t));
      }
    }
    quantization(t.quantizeParams);
    const uint8_t mem = m_in.u8();
    t.memType = mem % 3 == 2 ? VYN_TENSORMEMTYPE_UNDEFINED : mem % 3;
    if (t.memType == VYN_TENSORMEMTYPE_MEMHANDLE) {
      t.memHandle = (mem & 0x80) ? m_arena.block(16) : nullptr;
    } else {
      clientBuffer(t);
    }
  }

  void param(OpParam& p) {
    std::memset(&p, 0, sizeof p);
    const uint8_t kind = m_in.u8();
    p.paramType = kind % 3 == 2 ? kind : kind % 3;
    p.name = paramName();
    if (p.paramType == VYN_PARAMTYPE_TENSOR) {
      tensor(p.tensorParam);
    } else {
      p.scalarParam.dataType = pickDataType(m_in.u8());
      p.scalarParam.uint32Value = m_in.u32();
    }
  }

  // One op configuration; the tensor records are in the arena.
  Vyn_OpConfig_t opConfig() {
    Vyn_OpConfig_t op{};
    op.name = text();
    const uint8_t pkg = m_in.u8() % 4;
    op.packageName = pkg == 1 ? text() : pkg == 2 ? nullptr : m_arena.text("zra.plon");
    op.typeName = opType();
    op.numOfInputs = m_in.u8() % 25;
    op.numOfOutputs = m_in.u8() % 7;
    op.numOfParams = m_in.u8() % 9;
    const uint8_t nulls = m_in.u8();
    op.inputTensors = (nulls & 1) ? nullptr : m_arena.array<Vyn_TensorDesc_t>(op.numOfInputs);
    op.outputTensors = (nulls & 2) ? nullptr : m_arena.array<Vyn_TensorDesc_t>(op.numOfOutputs);
    op.params = (nulls & 4) ? nullptr : m_arena.array<OpParam>(op.numOfParams);
    Vyn_TensorDesc_t scratch;
    for (uint32_t i = 0; i < op.numOfInputs; ++i) tensor(op.inputTensors ? op.inputTensors[i] : scratch);
    for (uint32_t i = 0; i < op.numOfOutputs; ++i)
      tensor(op.outputTensors ? op.outputTensors[i] : scratch);
    OpParam scratchParam;
    for (uint32_t i = 0; i < op.numOfParams; ++i) param(op.params ? op.params[i] : scratchParam);
    return op;
  }

 private:
  // rank dimensions: a byte each (small), 0xFF then a full word (large, overflowing products).
  uint32_t* dims(uint32_t rank) {
    uint32_t* d = m_arena.array<uint32_t>(rank);
    long double product = 1;
    for (uint32_t i = 0; i < rank; ++i) {
      const uint8_t b = m_in.u8();
      d[i] = b == 0xFF ? m_in.u32() : b % 9;
      product *= d[i];
    }
    // A size that could be allocated stays small, so a run touches little memory; sizes past
    // what the allocator gives (2^43 elements) and products that overflow pass unchanged.
    if (product * 8 > kMaxBufferBytes && product <= 8796093022208.0L) {
      for (uint32_t i = 0; i < rank; ++i) d[i] = d[i] % 9;
    }
    return d;
  }

  void quantization(Vyn_QuantizeParams_t& q) {
    const uint8_t def = m_in.u8();
    q.definition = def % 3 == 2 ? VYN_DEFINITION_UNDEFINED : def % 3;
    const uint8_t enc = m_in.u8();
    q.encoding = enc % 3 == 2 ? m_in.u32() : enc % 3;
    if (q.encoding == 0) {
      q.scaleOffsetEncoding.scale = m_in.f32();
      q.scaleOffsetEncoding.offset = static_cast<int32_t>(m_in.u32());
    } else {
      const uint32_t count = m_in.u8() % 9;
      q.axisScaleOffsetEncoding.numScaleOffsets = count;
      if (enc & 0x80) {
        q.axisScaleOffsetEncoding.scaleOffsets = nullptr;
      } else {
        Vyn_ScaleOffset_t* so = m_arena.array<Vyn_ScaleOffset_t>(count);
        for (uint32_t i = 0; i < count; ++i) so[i] = {m_in.f32(), static_cast<int32_t>(m_in.u32())};
        q.axisScaleOffsetEncoding.scaleOffsets = so;
      }
    }
  }

  Reader& m_in;
  Arena& m_arena;
  const Names& m_names;
};

}  // namespace brel_fuzz
