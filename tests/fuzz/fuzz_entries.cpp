// The remaining entries in decoded order, on real, freed and made-up handles: properties and
// capabilities, the back end, loggers and levels, contexts and graphs, profiling, op-package
// registration of the test packages and the binary entries.
#include <dlfcn.h>

#include "FuzzNames.hpp"
#include "TestOpPackage.h"

using namespace brel_fuzz;

namespace {

// Runs each input as a sequence of up to 48 API calls, each chosen by one selector byte. Handles
// that successful calls return go into pools, and later steps draw from them; freeing a handle
// does not take it out, so stale handles keep coming up. Pools and buffers belong to one input,
// while the count of contexts made lasts for the whole process. After the last step, contexts,
// profiles and properties are freed, then the back end and the logger.
struct Pool {
  // Slot 0 is the zero handle, so the list is never empty, the modulo in pick has a nonzero
  // divisor, and the cleanup loops can start at 1.
  std::vector<uint64_t> handles{0};
  uint64_t pick(Reader& in) {
    const uint8_t s = in.u8();
    // An odd selector also sets bit 40, so 0xF1 followed by the value 5 gives 2^40 + 5, a handle
    // wider than 32 bits.
    if (s >= 0xF0) return in.u32() | (static_cast<uint64_t>(s & 1) << 40);  // made up
    return handles[s % handles.size()];  // live or freed
  }
};

const char* const kPackages[] = {
    BREL_FUZZ_PKG_DIR "/fuzzpkg_good.so",     BREL_FUZZ_PKG_DIR "/fuzzpkg_null_info.so",
    BREL_FUZZ_PKG_DIR "/fuzzpkg_zero_ops.so", BREL_FUZZ_PKG_DIR "/fuzzpkg_info.so",
    BREL_FUZZ_PKG_DIR "/missing.so",          "",
    nullptr};
const char* const kProviders[] = {TEST_PKG_PROVIDER, "nope", "", nullptr};
const char* const kGraphNames[] = {"g", "h", "", nullptr};

void notify(void*, Vyn_ErrorCode_t) {}

// A freed context stays registered until the library is unloaded, so the records of every
// context a process makes add up over a long run. Past this many, inputs pass no handle out,
// which runs the refusal paths and registers nothing.
constexpr size_t kMaxContextsPerProcess = size_t{1} << 16;
// Counts creations and is not lowered when a context is freed.
size_t g_contextsMade = 0;

// Gives a null out pointer when the top bit of sel is set or the limit is reached; a caller
// passing sel 0 gets null at the limit alone.
uint64_t* contextOut(uint64_t* c, uint8_t sel) {
  return (sel & 0x80) || g_contextsMade >= kMaxContextsPerProcess ? nullptr : c;
}
void madeContext(Pool& contexts, uint64_t c) {
  ++g_contextsMade;
  contexts.handles.push_back(c);
}

// Taking the array by reference lets N be deduced, so the modulo follows the list when entries are
// added or removed.
template <typename T, size_t N>
T pickFrom(Reader& in, T (&list)[N]) {
  return list[in.u8() % N];
}

// A context tensor or graph with an element-wise sum of two [2] floats, for profiling events.
void addNodeGraph(uint64_t context, uint64_t graph, uint8_t seed) {
  static uint32_t dims[] = {2};
  Vyn_TensorDesc_t t[3] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    // Seeds give overlapping id ranges: seed 0 yields 100 to 102 and seed 2 yields 102 to 104. The
    // execute steps use the same formula, so their tensors can match the ones made here, or miss
    // them.
    t[i].id = 100 + i + (seed & 3);
    t[i].type = i < 2 ? VYN_TENSOR_TYPE_APP_WRITE : VYN_TENSOR_TYPE_APP_READ;
    t[i].dataType = VYN_DATATYPE_FLOAT_32;
    t[i].rank = 1;
    t[i].maxDimensions = dims;
    t[i].currentDimensions = dims;
    // The status is ignored, so the node below is added even when a tensor was refused.
    api().tensorCreateContextTensor(context, &t[i]);
  }
  // The three descriptors serve as two inputs (t) and one output (t + 2).
  Vyn_OpConfig_t op{"add", "zra.plon", "ElementWiseAdd", 0, nullptr, 2, t, 1, t + 2};
  api().graphAddNode(graph, op);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  api().backendCreate(nullptr);
  names();
  api().backendFree();
  // Kept open: an unloaded instrumented module would take its coverage counters with it.
  for (const char* path : kPackages) {
    // A null path would make dlopen return the main program, so null and empty entries are
    // skipped. A path that cannot be opened is simply passed over.
    if (path && *path) dlopen(path, RTLD_NOW);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Pool contexts, graphs, profiles, events;
  std::vector<const void*> properties;
  std::vector<uint8_t> binary;
  float inA[2] = {1, 2}, inB[2] = {3, 4}, out[2] = {};
  for (int step = 0; step < 48 && !in.empty(); ++step) {
    const uint8_t sel = in.u8();
    // The same byte picks the step and, through its high bits, null arguments: 8 and 128 both
    // reach case 8 (128 = 4 * 30 + 8), but only 128 has bit 0x80 set. Remainders 28 and 29 go to
    // default.
    switch (sel % 30) {
      case 0: api().propertyHasCapability(in.u32() % 64); break;
      case 1: {
        const void* p = nullptr;
        if (api().propertyGet(in.u8() % 4, (sel & 0x80) ? nullptr : &p) == VYN_SUCCESS && p)
          properties.push_back(p);
        break;
      }
      case 2: {
        int local = 0;
        // With nothing held, or with the top bit set, the address of a local goes in, which is a
        // pointer propertyGet did not hand out.
        const void* p = properties.empty() || (sel & 0x80) ? &local : properties.front();
        // The entry is dropped only once its free succeeded, so the cleanup loop does not free it
        // a second time.
        if (api().propertyFree(p) == VYN_SUCCESS && !properties.empty() && p == properties.front())
          properties.erase(properties.begin());
        break;
      }
      case 3: api().backendCreate(nullptr); break;
      case 4: api().backendFree(); break;
      case 5: {
        Vyn_ApiVersion_t v;
        api().backendGetApiVersion((sel & 0x80) ? nullptr : &v);
        const char* id = nullptr;
        api().backendGetBuildId((sel & 0x40) ? nullptr : &id);
        break;
      }
      case 6:
        api().backendUnsupported();
        api().contextUnsupported();
        api().reserved[in.u8() % 9]();
        break;
      case 7: api().backendRegisterOpPackage(pickFrom(in, kPackages), pickFrom(in, kProviders)); break;
      case 8: {
        uint64_t c = 0;
        if (api().contextCreate(nullptr, contextOut(&c, sel)) == VYN_SUCCESS)
          madeContext(contexts, c);
        break;
      }
      // The context stays in its pool, so later steps can use it after the free or free it again.
      case 9: api().contextFree(contexts.pick(in), profiles.pick(in)); break;
      case 10: {
        uint64_t g = 0;
        // Picking the context in its own statement fixes the order of reads; as call arguments,
        // the two picks could be evaluated in either order.
        const uint64_t c = contexts.pick(in);
        if (api().graphCreate(c, pickFrom(in, kGraphNames), nullptr, (sel & 0x80) ? nullptr : &g) ==
            VYN_SUCCESS)
          graphs.handles.push_back(g);
        break;
      }
      case 11: {
        uint64_t g = 0;
        const uint64_t c = contexts.pick(in);
        if (api().graphRetrieve(c, pickFrom(in, kGraphNames), (sel & 0x80) ? nullptr : &g) ==
            VYN_SUCCESS)
          graphs.handles.push_back(g);
        break;
      }
      case 12: api().graphFinalize(graphs.pick(in), profiles.pick(in)); break;
      case 13: {
        const uint64_t c = contexts.pick(in);
        addNodeGraph(c, graphs.pick(in), in.u8());
        break;
      }
      case 14:
      case 15: {
        static uint32_t dims[] = {2};
        Vyn_TensorDesc_t t[3] = {};
        const uint8_t base = in.u8() & 3;
        void* bufs[] = {inA, inB, out};
        for (uint32_t i = 0; i < 3; ++i) {
          t[i].id = 100 + i + base;
          t[i].type = i < 2 ? VYN_TENSOR_TYPE_APP_WRITE : VYN_TENSOR_TYPE_APP_READ;
          t[i].dataType = VYN_DATATYPE_FLOAT_32;
          t[i].rank = 1;
          t[i].maxDimensions = dims;
          t[i].currentDimensions = dims;
          // The size is 8 bytes, two floats, which matches the single dimension of 2.
          t[i].clientBuf = {bufs[i], sizeof inA};
        }
        const uint64_t g = graphs.pick(in);
        const uint64_t p = profiles.pick(in);
        if (sel % 30 == 14) {
          api().graphExecute(g, t, 2, t + 2, 1, p);
        } else {
          api().graphExecuteAsync(g, t, 2, t + 2, 1, p, (sel & 0x80) ? nullptr : notify, nullptr);
        }
        break;
      }
      case 16: api().logCreate((sel & 0x80) ? nullptr : formatLog, in.u8() % 7); break;
      case 17: api().logSetLogLevel(in.u8() % 7); break;
      case 18: api().logFree(); break;
      case 19: {
        uint64_t p = 0;
        if (api().profileCreate(in.u8() % 4, (sel & 0x80) ? nullptr : &p) == VYN_SUCCESS)
          profiles.handles.push_back(p);
        break;
      }
      case 20: {
        const Vyn_ProfileEventHandle_t* list = nullptr;
        uint32_t count = 0;
        if (api().profileGetEvents(profiles.pick(in), (sel & 0x80) ? nullptr : &list, &count) ==
            VYN_SUCCESS) {
          // Event handles are copied out of the returned list and stay in the pool after their
          // profile is freed, so later steps can query stale events.
          for (uint32_t i = 0; i < count; ++i)
            events.handles.push_back(reinterpret_cast<uintptr_t>(list[i]));
        }
        break;
      }
      case 21: {
        const Vyn_ProfileEventHandle_t* list = nullptr;
        uint32_t count = 0;
        const auto e = reinterpret_cast<Vyn_ProfileEventHandle_t>(events.pick(in));
        // Here the count pointer is the one that may be null; count then stays 0 and the loop
        // copies nothing.
        if (api().profileGetSubEvents(e, &list, (sel & 0x80) ? nullptr : &count) == VYN_SUCCESS) {
          for (uint32_t i = 0; i < count; ++i)
            events.handles.push_back(reinterpret_cast<uintptr_t>(list[i]));
        }
        break;
      }
      case 22: {
        VynProfile_EventData_t d;
        const auto e = reinterpret_cast<Vyn_ProfileEventHandle_t>(events.pick(in));
        // Walking the identifier to its terminator makes a dangling or unterminated string show up
        // under a memory checker. The length itself is not needed.
        if (api().profileGetEventData(e, (sel & 0x80) ? nullptr : &d) == VYN_SUCCESS && d.identifier)
          (void)std::strlen(d.identifier);
        break;
      }
      case 23: api().profileFree(profiles.pick(in)); break;
      case 24: {
        uint32_t n = 0;
        // Sizes of 1 MiB and more are not taken over, which bounds the buffer allocated in case
        // 25.
        if (api().contextGetBinarySize(contexts.pick(in), (sel & 0x80) ? nullptr : &n) ==
                VYN_SUCCESS &&
            n < (1u << 20))
          binary.resize(n);
        break;
      }
      case 25: {
        uint32_t written = 0;
        // Claims one byte less, the same or one more than the last size stored: for 100 that is
        // 99, 100 or 101. The call below cuts 101 back to 100, so the claim does not exceed the
        // allocation. An empty buffer goes in as null with size 0, which hides the wrapped value
        // of 0 - 1.
        const uint32_t claimed = static_cast<uint32_t>(binary.size()) + (in.u8() % 3) - 1;
        std::vector<uint8_t> buffer(binary.size());
        api().contextGetBinary(contexts.pick(in), buffer.empty() ? nullptr : buffer.data(),
                               buffer.empty() ? 0 : (claimed > buffer.size() ? static_cast<uint32_t>(buffer.size()) : claimed),
                               (sel & 0x80) ? nullptr : &written);
        break;
      }
      case 26: {
        const uint32_t n = in.u8();
        // A heap block of exactly n bytes lets a memory checker catch a read past the end. One
        // byte is requested for n = 0 because malloc(0) may return null.
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        for (uint32_t i = 0; i < n; ++i) bytes[i] = in.u8();
        uint64_t c = 0;
        if (api().contextCreateFromBinary(nullptr, (sel & 0x80) ? nullptr : bytes, n,
                                          contextOut(&c, 0), profiles.pick(in)) == VYN_SUCCESS)
          madeContext(contexts, c);
        std::free(bytes);
        break;
      }
      case 27: {
        Vyn_OpConfig_t op{"v", "zra.plon", nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
        // Bound by reference, so the c_str pointer taken below refers to the string in the list
        // itself, not to one in a temporary copy.
        const auto& types = names().opTypes;
        op.typeName = types[in.u8() % types.size()].c_str();
        api().backendValidateOpConfig(op);
        break;
      }
      default: {
        const uint64_t g = graphs.pick(in);
        Vyn_OpConfig_t op{"n", "zra.plon", "Relu", 0, nullptr, 0, nullptr, 0, nullptr};
        api().graphAddNode(g, op);
        break;
      }
    }
  }
  // Some of these were already freed by a step. They are freed again and the status is ignored.
  for (size_t i = 1; i < contexts.handles.size(); ++i) api().contextFree(contexts.handles[i], 0);
  for (size_t i = 1; i < profiles.handles.size(); ++i) api().profileFree(profiles.handles[i]);
  for (const void* p : properties) api().propertyFree(p);
  api().backendFree();
  api().logFree();
  return 0;
}
