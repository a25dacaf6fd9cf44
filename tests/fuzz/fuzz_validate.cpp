// One decoded op configuration through the back end's validation entry.
#include "FuzzNames.hpp"

using namespace brel_fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  startBackend();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Arena arena;
  Decoder decode(in, arena, names());
  const Vyn_OpConfig_t op = decode.opConfig();
  api().backendValidateOpConfig(op);
  return 0;
}
