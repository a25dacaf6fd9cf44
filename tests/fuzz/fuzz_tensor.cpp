// Context and graph tensors created from decoded records, in any order, on real, made-up and
// freed handles, null records included.
#include "FuzzNames.hpp"

using namespace brel_fuzz;

namespace {
Vyn_ContextHandle_t g_context;
Vyn_ContextHandle_t g_freed;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  startBackend();
  // A freed context stays registered and empty: one serves every input.
  api().contextCreate(nullptr, &g_context);
  api().contextCreate(nullptr, &g_freed);
  api().contextFree(g_freed, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Arena arena;
  Decoder decode(in, arena, names());
  const Vyn_ContextHandle_t context = g_context;
  Vyn_GraphHandle_t graph = 0;
  api().graphCreate(context, "g", nullptr, &graph);
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    const uint8_t sel = in.u8();
    Vyn_TensorDesc_t t;
    decode.tensor(t);
    const Vyn_TensorDesc_t* record = (sel & 0x10) ? nullptr : &t;
    switch (sel & 7) {
      case 0: api().tensorCreateContextTensor(context, record); break;
      case 1: api().tensorCreateGraphTensor(graph, record); break;
      case 2: api().tensorCreateContextTensor(g_freed, record); break;
      case 3: api().tensorCreateContextTensor(in.u32(), record); break;
      case 4: api().tensorCreateGraphTensor(in.u32(), record); break;
      case 5: api().tensorCreateGraphTensor(context, record); break;  // a context as a graph
      case 6: api().graphFinalize(graph, 0); break;
      default: api().tensorCreateContextTensor(graph, record); break;  // a graph as a context
    }
  }
  api().contextFree(context, 0);
  return 0;
}
