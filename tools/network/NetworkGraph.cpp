/*
 * Turns a Network into a finalized provider graph and runs it on float buffers.
 * NetworkGraph::build creates the graph, then the tensors, then the nodes, and finalizes last;
 * execute comes after that. Nodes and execute calls name tensors by id alone, so ids must agree
 * across these steps. GraphBuilder's entry calls that return a status go through check, whose bool
 * result stops the build at the first failed step, while failure() keeps the entry and code.
 */
#include "NetworkGraph.hpp"

#include <algorithm>

namespace brel_net {
namespace {

uint32_t u32(int v) { return static_cast<uint32_t>(v); }

Vyn_TensorDesc_t idOnly(uint32_t id) {
  Vyn_TensorDesc_t d{};
  d.id = id;
  return d;
}

// Makes the per-run records: an id plus the caller's memory, with the size in bytes rather than
// elements, so a count of 3 floats gives a dataSize of 12. The buffers are not copied here and
// must outlive the execute call.
std::vector<Vyn_TensorDesc_t> bound(const std::vector<Binding>& bindings) {
  std::vector<Vyn_TensorDesc_t> records;
  for (const Binding& b : bindings) {
    Vyn_TensorDesc_t d = idOnly(b.id);
    d.clientBuf.data = b.data;
    d.clientBuf.dataSize = static_cast<uint32_t>(b.count * sizeof(float));
    records.push_back(d);
  }
  return records;
}

}  // namespace

// Success leaves m_failure untouched, so a recorded failure survives later successful calls;
// another failure replaces it.
bool GraphBuilder::check(Vyn_ErrorCode_t status, const char* entry) {
  if (status == VYN_SUCCESS) return true;
  m_failure.entry = entry;
  m_failure.code = status;
  return false;
}

// Must run before any tensor or node is added, because those calls use the context and graph
// handles stored here.
bool GraphBuilder::create(Vyn_ContextHandle_t context, const char* graphName) {
  m_context = context;
  return check(m_api.graphCreate(context, graphName, nullptr, &m_graph), "VynGraph_create");
}

// The descriptor points into the dims vector of its own Record. Appending to a deque leaves
// existing elements in place, so these pointers and the returned reference stay valid while the
// builder adds more records; a std::vector of Record could relocate them and leave the reference
// dangling.
Vyn_TensorDesc_t& GraphBuilder::record(uint32_t id, uint32_t type, std::vector<uint32_t> dims,
                                       uint32_t dataType) {
  Record& r = m_records.emplace_back();
  r.dims = std::move(dims);
  r.desc = Vyn_TensorDesc_t{};
  r.desc.id = id;
  r.desc.type = type;
  r.desc.dataType = dataType;
  r.desc.memType = VYN_TENSORMEMTYPE_RAW;
  r.desc.rank = static_cast<uint32_t>(r.dims.size());
  r.desc.maxDimensions = r.dims.data();
  r.desc.currentDimensions = r.dims.data();
  return r.desc;
}

// Tensors the client writes or reads are created on the context, and the remaining types, native
// and static, on the graph.
bool GraphBuilder::create(Vyn_TensorDesc_t& desc) {
  if (desc.type == VYN_TENSOR_TYPE_APP_WRITE || desc.type == VYN_TENSOR_TYPE_APP_READ) {
    return check(m_api.tensorCreateContextTensor(m_context, &desc),
                 "VynTensor_createContextTensor");
  }
  return check(m_api.tensorCreateGraphTensor(m_graph, &desc), "VynTensor_createGraphTensor");
}

bool GraphBuilder::tensor(uint32_t id, uint32_t type, std::vector<uint32_t> dims) {
  return create(record(id, type, std::move(dims), VYN_DATATYPE_FLOAT_32));
}

bool GraphBuilder::staticFloats(uint32_t id, std::vector<uint32_t> dims,
                                std::vector<float> values) {
  // The values move into m_floats, which the builder owns, before their address is taken, so the
  // descriptor's data pointer holds for the builder's lifetime.
  std::vector<float>& data = m_floats.emplace_back(std::move(values));
  Vyn_TensorDesc_t& d = record(id, VYN_TENSOR_TYPE_STATIC, std::move(dims), VYN_DATATYPE_FLOAT_32);
  d.clientBuf.data = data.data();
  d.clientBuf.dataSize = static_cast<uint32_t>(data.size() * sizeof(float));
  return create(d);
}

OpParam GraphBuilder::wordsParam(const char* name, std::vector<uint32_t> dims,
                                 std::vector<uint32_t> values) {
  std::vector<uint32_t>& data = m_words.emplace_back(std::move(values));
  Vyn_TensorDesc_t& d = record(freshId(), VYN_TENSOR_TYPE_STATIC, std::move(dims),
                               VYN_DATATYPE_UINT_32);
  d.clientBuf.data = data.data();
  d.clientBuf.dataSize = static_cast<uint32_t>(data.size() * sizeof(uint32_t));
  // The return value is the parameter itself, so a failed creation is remembered in this flag. The
  // flag is not cleared, and node() refuses to add anything once it is set.
  if (!create(d)) m_paramFailed = true;
  OpParam p{};
  p.paramType = VYN_PARAMTYPE_TENSOR;
  p.name = name;
  p.tensorParam = d;
  return p;
}

bool GraphBuilder::node(const std::string& name, const char* type,
                        const std::vector<uint32_t>& ins, const std::vector<uint32_t>& outs,
                        std::vector<OpParam> params) {
  if (m_paramFailed) return false;
  std::vector<Vyn_TensorDesc_t> inRecords, outRecords;
  for (uint32_t id : ins) inRecords.push_back(idOnly(id));
  for (uint32_t id : outs) outRecords.push_back(idOnly(id));
  // The config points into name, params and the two local vectors, so these have to stay alive and
  // unchanged until graphAddNode returns.
  Vyn_OpConfig_t op{name.c_str(),
                    "zra.plon",
                    type,
                    static_cast<uint32_t>(params.size()),
                    params.empty() ? nullptr : params.data(),
                    static_cast<uint32_t>(inRecords.size()),
                    inRecords.data(),
                    static_cast<uint32_t>(outRecords.size()),
                    outRecords.data()};
  if (!check(m_api.graphAddNode(m_graph, op), "VynGraph_addNode")) return false;
  // Recorded only after the back end accepted the node, so nodes() lists accepted nodes in the
  // order they were added.
  m_nodes.push_back({name, type});
  return true;
}

bool GraphBuilder::finalize(Vyn_ProfileHandle_t profile) {
  return check(m_api.graphFinalize(m_graph, profile), "VynGraph_finalize");
}

bool GraphBuilder::execute(const std::vector<Binding>& inputs, const std::vector<Binding>& outputs,
                           Vyn_ProfileHandle_t profile) {
  const std::vector<Vyn_TensorDesc_t> ins = bound(inputs);
  std::vector<Vyn_TensorDesc_t> outs = bound(outputs);
  return check(m_api.graphExecute(m_graph, ins.data(), static_cast<uint32_t>(ins.size()),
                                  outs.data(), static_cast<uint32_t>(outs.size()), profile),
               "VynGraph_execute");
}

NetworkGraph::NetworkGraph(const VynInterface_EntryTable_t& api, const Network& net,
                           std::vector<int> readable)
    : m_net(net), m_readable(std::move(readable)), m_graph(api) {
  // Network tensor t has id t + 1, so 5 tensors take ids 1 to 5 and the first fresh id for
  // weights, parameters or intermediates is 6.
  m_graph.reserveIds(static_cast<uint32_t>(net.tensorShapes.size()) + 1);
}

bool NetworkGraph::addLayer(const Layer& l) {
  const uint32_t in = tensorId(l.input), out = tensorId(l.output);
  switch (l.kind) {
    case LayerKind::Conv2d:
    case LayerKind::DepthwiseConv2d: {
      const bool dw = l.kind == LayerKind::DepthwiseConv2d;
      const uint32_t filter = m_graph.freshId(), bias = m_graph.freshId();
      std::vector<float> w;
      if (dw) {
        w = l.weights;  // [kh][kw][C] is the node's [kh][kw][1][C]
      } else {
        // [outC][kh][kw][inC] to the node's [kh][kw][inC][outC].
        const size_t taps = static_cast<size_t>(l.kh) * l.kw * l.inC;
        w.resize(l.weights.size());
        // The output channel moves from the outermost to the innermost position. With outC = 2 and
        // taps = 3, the source index for o = 1, t = 0 is 1 * 3 + 0 = 3 and its value lands at 0 *
        // 2 + 1 = 1.
        for (int o = 0; o < l.outC; ++o)
          for (size_t t = 0; t < taps; ++t) w[t * l.outC + o] = l.weights[o * taps + t];
      }
      const uint32_t filterIn = dw ? 1u : u32(l.inC);
      if (!m_graph.staticFloats(filter, {u32(l.kh), u32(l.kw), filterIn, u32(l.outC)},
                                std::move(w)) ||
          !m_graph.staticFloats(bias, {u32(l.outC)}, l.bias)) {
        return false;
      }
      uint32_t convOut = out;
      // With relu6 the convolution writes to an extra native tensor of the same shape, and the
      // Relu6 node below fills the layer's real output. A client reading that output therefore
      // sees the clamped values.
      if (l.relu6) {
        convOut = m_graph.freshId();
        if (!m_graph.tensor(convOut, VYN_TENSOR_TYPE_NATIVE, m_net.tensorShapes[l.output]))
          return false;
      }
      std::vector<OpParam> params = {
          m_graph.wordsParam("stride", {2}, {u32(l.stride), u32(l.stride)}),
          m_graph.wordsParam("pad_amount", {2, 2},
                             {u32(l.padTop), u32(l.padBottom), u32(l.padLeft), u32(l.padRight)})};
      if (!m_graph.node(l.name, dw ? "DepthWiseConv2d" : "Conv2d", {in, filter, bias}, {convOut},
                        std::move(params))) {
        return false;
      }
      return !l.relu6 || m_graph.node(l.name + "_relu6", "Relu6", {convOut}, {out});
    }
    case LayerKind::Add:
      return m_graph.node(l.name, "ElementWiseAdd", {in, tensorId(l.input2)}, {out});
    case LayerKind::GlobalAvgPool: {
      // The window is the layer's kh by kw with no padding; when that equals the input's height
      // and width, a single position remains per channel.
      std::vector<OpParam> params = {
          m_graph.wordsParam("filter_size", {2}, {u32(l.kh), u32(l.kw)}),
          m_graph.wordsParam("stride", {2}, {1, 1}),
          m_graph.wordsParam("pad_amount", {2, 2}, {0, 0, 0, 0})};
      return m_graph.node(l.name, "PoolAvg2d", {in}, {out}, std::move(params));
    }
    case LayerKind::FullyConnected: {
      const uint32_t weights = m_graph.freshId(), bias = m_graph.freshId();
      // The && chain creates both static tensors before the node that names them and stops at the
      // first failure. Weights go in as [outC][inC] without reordering.
      return m_graph.staticFloats(weights, {u32(l.outC), u32(l.inC)}, l.weights) &&
             m_graph.staticFloats(bias, {u32(l.outC)}, l.bias) &&
             m_graph.node(l.name, "FullyConnected", {in, weights, bias}, {out});
    }
    case LayerKind::Reshape:
      return m_graph.node(l.name, "Reshape", {in}, {out});
    case LayerKind::Softmax:
      return m_graph.node(l.name, "Softmax", {in}, {out});
  }
  return false;
}

bool NetworkGraph::build(Vyn_ContextHandle_t context, const char* graphName,
                         Vyn_ProfileHandle_t profile) {
  if (!m_graph.create(context, graphName)) return false;
  for (size_t t = 0; t < m_net.tensorShapes.size(); ++t) {
    const int index = static_cast<int>(t);
    uint32_t type = VYN_TENSOR_TYPE_NATIVE;
    if (index == 0) type = VYN_TENSOR_TYPE_APP_WRITE;
    // Tested after the input check, so the network output and the readable tensors get the type
    // that lets the client read them; other tensors past index 0 stay native.
    if (index == m_net.output ||
        std::find(m_readable.begin(), m_readable.end(), index) != m_readable.end()) {
      type = VYN_TENSOR_TYPE_APP_READ;
    }
    if (!m_graph.tensor(tensorId(index), type, m_net.tensorShapes[t])) return false;
  }
  // Runs after the loop above because addLayer refers to the network's tensors by id and creates
  // only the extra ones a layer needs.
  for (const Layer& l : m_net.layers) {
    if (!addLayer(l)) return false;
  }
  return m_graph.finalize(profile);
}

bool NetworkGraph::execute(const std::vector<float>& input, Vyn_ProfileHandle_t profile) {
  // This order fixes the layout of outputs(): with output 9 and readable {4, 7}, entries 0, 1 and
  // 2 hold tensors 9, 4 and 7.
  std::vector<int> read = {m_net.output};
  read.insert(read.end(), m_readable.begin(), m_readable.end());
  m_outputs.resize(read.size());
  std::vector<Binding> outs;
  for (size_t k = 0; k < read.size(); ++k) {
    // Each buffer is sized from its tensor's shape and zeroed before its address is bound. The run
    // is given m_outputs as its destination, so the next execute overwrites these results.
    m_outputs[k].assign(elementCount(m_net, read[k]), 0.0f);
    outs.push_back({tensorId(read[k]), m_outputs[k].data(), m_outputs[k].size()});
  }
  // Binding has one non-const pointer for inputs and outputs alike, hence the cast; this buffer is
  // passed as an input only.
  const Binding in{tensorId(0), const_cast<float*>(input.data()), input.size()};
  return m_graph.execute({in}, outs, profile);
}

}  // namespace brel_net
