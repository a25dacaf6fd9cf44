// A back end, context and graph driven through the provider table of libBrelCpu.so, for
// end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Backend/TestDescs.hpp"
#include "support/Api.hpp"
#include "support/LogCapture.hpp"
#include "support/OpBuilder.hpp"

namespace brel_test {

// One back end, context and graph; tensors by id, static tensors with data, nodes by op type or
// from an OpBuilder, client buffers by id.
class ApiGraph {
 public:
  ApiGraph() : m_ownsBackend(true) {
    api().logFree();
    EXPECT_EQ(api().logCreate(LogCapture::callback, VYN_LOG_LEVEL_ERROR), VYN_SUCCESS);
    LogCapture::clear();
    EXPECT_EQ(api().backendCreate(nullptr), VYN_SUCCESS);
    createGraph();
  }
  // A graph in a context of its own on the back end and logger the caller made and frees, for
  // several graphs at once.
  struct SharedBackend {};
  explicit ApiGraph(SharedBackend) : m_ownsBackend(false) { createGraph(); }
  ~ApiGraph() {
    api().contextFree(m_context, 0);
    if (!m_ownsBackend) return;
    api().backendFree();
    api().logFree();
  }
  ApiGraph(const ApiGraph&) = delete;
  ApiGraph& operator=(const ApiGraph&) = delete;

  void input(uint32_t id, std::vector<uint32_t> dims, uint32_t dataType = VYN_DATATYPE_FLOAT_32) {
    EXPECT_EQ(api().tensorCreateContextTensor(m_context, record(id, VYN_TENSOR_TYPE_APP_WRITE,
                                                                dims, dataType)),
              VYN_SUCCESS);
  }
  void output(uint32_t id, std::vector<uint32_t> dims, uint32_t dataType = VYN_DATATYPE_FLOAT_32) {
    EXPECT_EQ(api().tensorCreateContextTensor(m_context, record(id, VYN_TENSOR_TYPE_APP_READ,
                                                                dims, dataType)),
              VYN_SUCCESS);
  }
  void inner(uint32_t id, std::vector<uint32_t> dims, uint32_t dataType = VYN_DATATYPE_FLOAT_32) {
    EXPECT_EQ(api().tensorCreateGraphTensor(m_graph, record(id, VYN_TENSOR_TYPE_NATIVE, dims,
                                                            dataType)),
              VYN_SUCCESS);
  }
  // A graph tensor of the null type: an absent optional input.
  void absent(uint32_t id) {
    EXPECT_EQ(api().tensorCreateGraphTensor(
                  m_graph, record(id, VYN_TENSOR_TYPE_NULL, {1}, VYN_DATATYPE_FLOAT_32)),
              VYN_SUCCESS);
  }
  Vyn_ErrorCode_t node(const char* type, std::vector<uint32_t> ins, std::vector<uint32_t> outs,
                       std::vector<OpParam> params = {}) {
    std::vector<Vyn_TensorDesc_t> inRecords, outRecords;
    for (uint32_t id : ins) inRecords.push_back(ref(id));
    for (uint32_t id : outs) outRecords.push_back(ref(id));
    const std::string& name = m_names.emplace_back(std::string(type) + "_" +
                                                    std::to_string(m_names.size()));
    Vyn_OpConfig_t op{name.c_str(), "zra.plon", type, static_cast<uint32_t>(params.size()),
                      params.empty() ? nullptr : params.data(),
                      static_cast<uint32_t>(inRecords.size()), inRecords.data(),
                      static_cast<uint32_t>(outRecords.size()), outRecords.data()};
    return api().graphAddNode(m_graph, op);
  }
  // A configuration with parameters. A tensor parameter naming a constant by id carries the
  // constant's whole record, data included, as a client passes it.
  Vyn_ErrorCode_t node(OpBuilder& op) {
    Vyn_OpConfig_t config = op.config();
    for (uint32_t i = 0; i < config.numOfParams; ++i) {
      Vyn_TensorDesc_t& t = op.param(i).tensorParam;
      if (op.param(i).paramType != VYN_PARAMTYPE_TENSOR) continue;
      for (const brel_test::DescHolder* c : m_constantRecords) {
        if (c->desc.id == t.id) t = c->desc;
      }
    }
    return api().graphAddNode(m_graph, op.config());
  }
  // A builder the graph keeps; addNodes() adds the kept nodes in order, build() then finalizes.
  OpBuilder& op(const char* type, const char* package = "zra.plon") {
    return m_ops.emplace_back(type, std::string(type) + std::to_string(m_ops.size()), package);
  }
  Vyn_ErrorCode_t addNodes() {
    for (OpBuilder& b : m_ops) {
      const Vyn_ErrorCode_t status = node(b);
      if (status != VYN_SUCCESS) return status;
    }
    return VYN_SUCCESS;
  }
  Vyn_ErrorCode_t build() {
    const Vyn_ErrorCode_t status = addNodes();
    return status != VYN_SUCCESS ? status : finalize();
  }
  // A static graph tensor holding values; parameters name it by id alone.
  template <typename T>
  void staticTensor(uint32_t id, std::vector<uint32_t> dims, const std::vector<T>& values,
                    uint32_t dataType) {
    staticRecord(id, std::move(dims), values.data(), values.size() * sizeof(T), dataType);
  }
  // A static graph tensor of 32-bit words for tensor parameters, whose records carry it whole.
  // The validators take paddings, crops and block sizes as unsigned, ranges as signed.
  void constant(uint32_t id, std::vector<uint32_t> dims, const std::vector<int32_t>& values,
                uint32_t dataType = VYN_DATATYPE_UINT_32) {
    m_constantRecords.push_back(&staticRecord(id, std::move(dims), values.data(),
                                              values.size() * sizeof(int32_t), dataType));
  }
  // A tensor with a quantization block of one scale and offset: a native one goes into the
  // graph, any other into the context.
  void quantized(uint32_t id, uint32_t type, std::vector<uint32_t> dims, uint32_t dataType,
                 uint32_t definition, float scale, int32_t offset) {
    Vyn_TensorDesc_t* r = record(id, type, dims, dataType);
    r->quantizeParams.definition = definition;
    r->quantizeParams.scaleOffsetEncoding.scale = scale;
    r->quantizeParams.scaleOffsetEncoding.offset = offset;
    EXPECT_EQ(type == VYN_TENSOR_TYPE_NATIVE ? api().tensorCreateGraphTensor(m_graph, r)
                                             : api().tensorCreateContextTensor(m_context, r),
              VYN_SUCCESS);
  }
  Vyn_ErrorCode_t finalize(Vyn_ProfileHandle_t profile = 0) {
    return api().graphFinalize(m_graph, profile);
  }

  // Client buffers by tensor id, as raw bytes.
  template <typename T>
  void feed(uint32_t id, const std::vector<T>& values) {
    auto& bytes = m_buffers.emplace_back(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    Vyn_TensorDesc_t r = ref(id);
    r.clientBuf = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    m_inputs.push_back(r);
  }
  void expectOutput(uint32_t id, size_t bytes) {
    auto& buffer = m_buffers.emplace_back(bytes);
    Vyn_TensorDesc_t r = ref(id);
    r.clientBuf = {buffer.data(), static_cast<uint32_t>(buffer.size())};
    m_outputs.push_back(r);
  }
  Vyn_ErrorCode_t execute(Vyn_ProfileHandle_t profile = 0) {
    return api().graphExecute(m_graph, m_inputs.data(), static_cast<uint32_t>(m_inputs.size()),
                              m_outputs.data(), static_cast<uint32_t>(m_outputs.size()), profile);
  }
  // Drops the buffers bound so far, for another run of the same graph.
  void clearFeeds() {
    m_inputs.clear();
    m_outputs.clear();
    m_buffers.clear();
  }
  // The whole output buffer, or its first count values.
  template <typename T>
  std::vector<T> result(size_t outputIndex) const {
    return result<T>(outputIndex, m_outputs[outputIndex].clientBuf.dataSize / sizeof(T));
  }
  template <typename T>
  std::vector<T> result(size_t outputIndex, size_t count) const {
    std::vector<T> values(count);
    std::memcpy(values.data(), m_outputs[outputIndex].clientBuf.data, count * sizeof(T));
    return values;
  }

 private:
  void createGraph() {
    EXPECT_EQ(api().contextCreate(nullptr, &m_context), VYN_SUCCESS);
    EXPECT_EQ(api().graphCreate(m_context, "g", nullptr, &m_graph), VYN_SUCCESS);
  }
  static Vyn_TensorDesc_t ref(uint32_t id) {
    Vyn_TensorDesc_t d{};
    d.id = id;
    return d;
  }
  Vyn_TensorDesc_t* record(uint32_t id, uint32_t type, const std::vector<uint32_t>& dims,
                           uint32_t dataType) {
    return &m_records.emplace_back(id, type, dims, dataType).desc;
  }
  const brel_test::DescHolder& staticRecord(uint32_t id, std::vector<uint32_t> dims,
                                            const void* values, size_t bytes, uint32_t dataType) {
    std::vector<uint8_t>& data = m_constants.emplace_back(bytes);
    if (bytes != 0) std::memcpy(data.data(), values, bytes);
    brel_test::DescHolder& h =
        m_records.emplace_back(id, VYN_TENSOR_TYPE_STATIC, std::move(dims), dataType);
    h.withData(data.data(), static_cast<uint32_t>(bytes));
    EXPECT_EQ(api().tensorCreateGraphTensor(m_graph, &h.desc), VYN_SUCCESS);
    return h;
  }

  bool m_ownsBackend;
  Vyn_ContextHandle_t m_context = 0;
  Vyn_GraphHandle_t m_graph = 0;
  std::deque<brel_test::DescHolder> m_records;
  std::deque<std::string> m_names;
  std::deque<std::vector<uint8_t>> m_buffers;
  std::deque<std::vector<uint8_t>> m_constants;
  std::deque<OpBuilder> m_ops;
  std::vector<const brel_test::DescHolder*> m_constantRecords;
  std::vector<Vyn_TensorDesc_t> m_inputs, m_outputs;
};

}  // namespace brel_test
