// Op-package registration of a package whose interface version, methods and info record
// (names, counts, null pointers, status) come from the input.
#include <dlfcn.h>

#include "FuzzRecords.hpp"
#include "TestOpPackage.h"
#include "VynOpPackage.h"

using namespace brel_fuzz;

namespace {

TestOpPackage_SetFn g_set;
const char* const kPackage = BREL_FUZZ_PKG_DIR "/fuzzpkg_info.so";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  api().logCreate(formatLog, VYN_LOG_LEVEL_VERBOSE);
  // Kept open, so the package's state outlives the back end's handle on it.
  void* handle = dlopen(kPackage, RTLD_NOW);
  g_set = handle ? reinterpret_cast<TestOpPackage_SetFn>(dlsym(handle, TEST_PKG_SET)) : nullptr;
  if (!g_set) {
    std::fprintf(stderr, "cannot load %s\n", kPackage);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Arena arena;
  Names none;
  Decoder decode(in, arena, none);
  const uint8_t flags = in.u8();
  VynOpPackage_Info_t* info = arena.array<VynOpPackage_Info_t>(1);
  std::memset(info, 0, sizeof *info);
  info->packageName = decode.text();
  const uint32_t count = in.u8() % 17;
  info->numOperations = count;
  if (!(flags & 1)) {
    const char** ops = arena.array<const char*>(count);
    for (uint32_t i = 0; i < count; ++i) ops[i] = decode.text();
    info->operationNames = ops;
  }
  info->buildId = (flags & 2) ? decode.text() : nullptr;
  if (flags & 4) {
    uint32_t* version = arena.array<uint32_t>(6);
    for (int i = 0; i < 6; ++i) version[i] = in.u8() % 4;
    info->apiVersion = version;
  }
  const Vyn_ErrorCode_t status = (flags & 8) ? in.u16() : 0;
  const uint32_t major = (flags & 0x20) ? in.u8() % 3 : 1;
  const uint32_t nullMethods = (flags & 0x40) ? (1u << (in.u8() % 9)) : 0;
  g_set((flags & 0x80) ? nullptr : info, status, major, nullMethods);

  api().backendCreate(nullptr);
  const Vyn_ErrorCode_t first =
      api().backendRegisterOpPackage(kPackage, TEST_PKG_PROVIDER);
  if (first == VYN_SUCCESS) {
    // Registered twice: the second must not replace or duplicate the first.
    api().backendRegisterOpPackage(kPackage, TEST_PKG_PROVIDER);
    if (info->packageName && info->operationNames && info->numOperations > 0 &&
        info->operationNames[0]) {
      Vyn_OpConfig_t op{"n", info->packageName, info->operationNames[0], 0, nullptr,
                        0,   nullptr,           0,                        nullptr};
      api().backendValidateOpConfig(op);
    }
    const void* property = nullptr;
    if (api().propertyGet(VYN_PROPERTY_KEY_SUPPORTED_OPERATIONS, &property) == VYN_SUCCESS)
      api().propertyFree(property);
  }
  api().backendFree();
  return 0;
}
