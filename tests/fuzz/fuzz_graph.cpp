// One decoded op configuration built into a graph and run: its tensors created in the context
// (client tensors) or the graph (native, static, null and unknown types), the node added, the
// graph finalized and executed with client buffers of the claimed sizes, the context freed.
#include "FuzzNames.hpp"

using namespace brel_fuzz;

namespace {

bool isClientType(uint32_t type) {
  return type == VYN_TENSOR_TYPE_APP_WRITE || type == VYN_TENSOR_TYPE_APP_READ ||
         type == VYN_TENSOR_TYPE_APP_READWRITE;
}

}  // namespace

namespace {
Vyn_ContextHandle_t g_context;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  startBackend();
  // A freed context stays registered and empty: one serves every input.
  api().contextCreate(nullptr, &g_context);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Arena arena;
  Decoder decode(in, arena, names());
  const uint8_t flags = in.u8();
  const Vyn_OpConfig_t op = decode.opConfig();

  const Vyn_ContextHandle_t context = g_context;
  Vyn_GraphHandle_t graph = 0;
  const char* graphName = (flags & 1) ? decode.text() : "g";
  if (api().graphCreate(context, graphName, nullptr, &graph) == VYN_SUCCESS) {
    std::vector<Vyn_TensorDesc_t> inputs, outputs;
    auto create = [&](const Vyn_TensorDesc_t* list, uint32_t count) {
      for (uint32_t i = 0; list && i < count; ++i) {
        const Vyn_TensorDesc_t& t = list[i];
        if (isClientType(t.type)) {
          api().tensorCreateContextTensor(context, &t);
          if (t.type != VYN_TENSOR_TYPE_APP_READ) inputs.push_back(t);
          if (t.type != VYN_TENSOR_TYPE_APP_WRITE) outputs.push_back(t);
        } else {
          api().tensorCreateGraphTensor(graph, &t);
        }
      }
    };
    create(op.inputTensors, op.numOfInputs);
    create(op.outputTensors, op.numOfOutputs);
    for (uint32_t i = 0; op.params && i < op.numOfParams; ++i) {
      if (op.params[i].paramType == VYN_PARAMTYPE_TENSOR)
        api().tensorCreateGraphTensor(graph, &op.params[i].tensorParam);
    }
    api().graphAddNode(graph, op);
    if (!(flags & 2)) api().graphAddNode(graph, op);  // the same node name twice
    if (api().graphFinalize(graph, 0) == VYN_SUCCESS) {
      // The buffers as decoded: sizes may differ from the claim; execute has to notice.
      for (int run = 0; run < 1 + ((flags >> 2) & 1); ++run) {
        api().graphExecute(graph, inputs.data(), static_cast<uint32_t>(inputs.size()),
                           outputs.data(), static_cast<uint32_t>(outputs.size()), 0);
      }
    }
  }
  api().contextFree(context, 0);
  return 0;
}
