// Graphs under concurrent use through the provider table: threads with contexts of their own
// run one network many times while another thread churns graphs and the log level, and one
// graph moves from thread to thread between its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OpPackage/TestPackages.hpp"
#include "support/ApiGraph.hpp"
#include "support/ThreadCount.hpp"

using brel_test::api;
using brel_test::ApiGraph;
using brel_test::kF32;
using brel_test::OpBuilder;

namespace {

int countFromEnv(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  const int n = std::atoi(value);
  return n > 0 ? n : fallback;
}

// Under the emulator every count is small.
int stressThreads() { return countFromEnv("BREL_STRESS_THREADS", BREL_EMULATED ? 2 : 8); }
int stressRuns() { return countFromEnv("BREL_STRESS_RUNS", BREL_EMULATED ? 2 : 12); }

void onThread(const std::function<void()>& fn) {
  std::thread t(fn);
  t.join();
}

std::atomic<uint64_t> g_logRecords{0};

void countingLog(const char* fmt, VynLog_Level_t, uint64_t, va_list args) {
  char text[512];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, fmt, copy);
  va_end(copy);
  g_logRecords.fetch_add(1, std::memory_order_relaxed);
}

// The network: element-wise nodes from two inputs, then a node of each family on their result.
constexpr uint32_t kH = 8, kW = 8, kC = 4, kConvOut = 6, kUnits = 5, kCell = 3, kPlaces = 8;
constexpr size_t kPixels = size_t(kH) * kW, kElements = kPixels * kC;
constexpr uint32_t kX = 1, kY = 2, kSum = 3, kProduct = 4, kDiff = 5, kRows = 6, kBoxes = 7;
constexpr uint32_t kMaxOut = 10, kMinOut = 11, kFlatOut = 12, kTransposeOut = 13, kPoolOut = 14,
                   kConvOutId = 15, kDepthwiseOut = 16, kDenseOut = 17, kSoftmaxOut = 18,
                   kResizeOut = 19, kLayerNormOut = 20, kLstmState = 21, kLstmCell = 22,
                   kLstmOut = 23, kNmsBoxes = 24, kNmsScores = 25, kNmsClasses = 26,
                   kNmsCount = 27, kNmsFeatures = 28, kDetScores = 80, kDetBoxes = 81,
                   kDetClasses = 82, kDetCount = 83;

struct Output {
  uint32_t id;
  std::vector<uint32_t> dims;
  // Checked against the test's own values; the others against a single-threaded first run.
  bool exact;
  uint32_t dataType = VYN_DATATYPE_FLOAT_32;  // compared bit for bit whatever the type
};

const std::vector<Output>& outputs() {
  static const std::vector<Output> list = {
      {kMaxOut, {1, kH, kW, kC}, true},
      {kMinOut, {1, kH, kW, kC}, true},
      {kFlatOut, {uint32_t(kElements)}, true},
      {kTransposeOut, {1, kC, kH, kW}, true},
      {kPoolOut, {1, kH / 2, kW / 2, kC}, true},
      {kConvOutId, {1, kH, kW, kConvOut}, false},
      {kDepthwiseOut, {1, kH, kW, kC}, false},
      {kDenseOut, {uint32_t(kPixels), kUnits}, false},
      {kSoftmaxOut, {uint32_t(kPixels), kC}, false},
      {kResizeOut, {1, 2 * kH, 2 * kW, kC}, false},
      {kLayerNormOut, {uint32_t(kPixels), kC}, false},
      {kLstmState, {uint32_t(kPixels), kCell}, false},
      {kLstmCell, {uint32_t(kPixels), kCell}, false},
      {kLstmOut, {uint32_t(kPixels), kCell}, false},
      {kNmsBoxes, {1, kPlaces, 4}, false},
      {kNmsScores, {1, kPlaces}, false},
      {kNmsClasses, {1, kPlaces}, false, VYN_DATATYPE_INT_32},
      {kNmsCount, {1}, false, VYN_DATATYPE_UINT_32},
      {kNmsFeatures, {1, kPlaces, kC}, false},
      {kDetScores, {1, kPlaces}, false},
      {kDetBoxes, {1, kPlaces, 4}, false},
      {kDetClasses, {1, kPlaces}, false, VYN_DATATYPE_INT_32},
      {kDetCount, {1}, false, VYN_DATATYPE_UINT_32},
  };
  return list;
}

size_t countOf(const std::vector<uint32_t>& dims) {
  size_t n = 1;
  for (uint32_t d : dims) n *= d;
  return n;
}

std::vector<float> randomValues(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> v(count);
  for (float& x : v) x = d(rng);
  return v;
}

// One set of inputs and the outputs the test derives from them itself.
struct InputSet {
  std::vector<float> x, y;
  std::vector<std::vector<float>> exact;  // by index into outputs(); empty where not exact
};

InputSet makeInputSet(uint32_t seed) {
  InputSet s{randomValues(kElements, seed), randomValues(kElements, seed + 1000), {}};
  std::vector<float> diff(kElements);
  for (size_t i = 0; i < kElements; ++i) {
    const float sum = s.x[i] + s.y[i];
    const float product = sum * s.x[i];
    diff[i] = product - s.y[i];
  }
  auto at = [&](uint32_t h, uint32_t w, uint32_t c) { return diff[(size_t(h) * kW + w) * kC + c]; };
  for (const Output& o : outputs()) {
    std::vector<float> v;
    if (o.id == kMaxOut || o.id == kMinOut) {
      for (size_t i = 0; i < kElements; ++i) {
        v.push_back(o.id == kMaxOut ? std::max(diff[i], s.x[i]) : std::min(diff[i], s.y[i]));
      }
    } else if (o.id == kFlatOut) {
      v = diff;
    } else if (o.id == kTransposeOut) {
      for (uint32_t c = 0; c < kC; ++c)
        for (uint32_t h = 0; h < kH; ++h)
          for (uint32_t w = 0; w < kW; ++w) v.push_back(at(h, w, c));
    } else if (o.id == kPoolOut) {
      for (uint32_t h = 0; h < kH; h += 2)
        for (uint32_t w = 0; w < kW; w += 2)
          for (uint32_t c = 0; c < kC; ++c) {
            v.push_back(std::max(std::max(at(h, w, c), at(h, w + 1, c)),
                                 std::max(at(h + 1, w, c), at(h + 1, w + 1, c))));
          }
    }
    s.exact.push_back(std::move(v));
  }
  return s;
}

void addNetwork(ApiGraph& g) {
  const std::vector<uint32_t> image = {1, kH, kW, kC};
  g.input(kX, image);
  g.input(kY, image);
  g.inner(kSum, image);
  g.inner(kProduct, image);
  g.inner(kDiff, image);
  g.inner(kRows, {uint32_t(kPixels), kC});
  g.inner(kBoxes, {1, uint32_t(kPixels), kC});
  for (const Output& o : outputs()) g.output(o.id, o.dims, o.dataType);
  g.staticTensor<float>(30, {3, 3, kC, kConvOut}, randomValues(9 * kC * kConvOut, 7), kF32);
  g.staticTensor<float>(31, {kConvOut}, randomValues(kConvOut, 8), kF32);
  g.staticTensor<float>(32, {3, 3, 1, kC}, randomValues(9 * kC, 9), kF32);
  g.staticTensor<float>(33, {kC}, randomValues(kC, 10), kF32);
  g.staticTensor<float>(34, {kUnits, kC}, randomValues(kUnits * kC, 11), kF32);
  g.staticTensor<float>(35, {kUnits}, randomValues(kUnits, 12), kF32);
  g.constant(40, {2}, {1, 1});
  g.constant(41, {2, 2}, {1, 1, 1, 1});
  g.constant(42, {2}, {2, 2});
  g.constant(43, {2, 2}, {0, 0, 0, 0});
  g.constant(44, {4}, {0, 3, 1, 2});
  g.constant(45, {1}, {1});

  g.op("ElementWiseAdd").inId(kX).inId(kY).outId(kSum);
  g.op("ElementWiseMultiply").inId(kSum).inId(kX).outId(kProduct);
  g.op("ElementWiseSubtract").inId(kProduct).inId(kY).outId(kDiff);
  g.op("ElementWiseMaximum").inId(kDiff).inId(kX).outId(kMaxOut);
  g.op("ElementWiseMinimum").inId(kDiff).inId(kY).outId(kMinOut);
  g.op("Reshape").inId(kDiff).outId(kFlatOut);
  g.op("Reshape").inId(kDiff).outId(kRows);
  g.op("Transpose").inId(kDiff).outId(kTransposeOut).tensorParamId("perm", 44);
  g.op("PoolMax2d")
      .inId(kDiff)
      .outId(kPoolOut)
      .tensorParamId("filter_size", 42)
      .tensorParamId("stride", 42)
      .tensorParamId("pad_amount", 43);
  g.op("Conv2d")
      .inId(kDiff)
      .inId(30)
      .inId(31)
      .outId(kConvOutId)
      .tensorParamId("stride", 40)
      .tensorParamId("dilation", 40)
      .tensorParamId("pad_amount", 41);
  g.op("DepthWiseConv2d")
      .inId(kDiff)
      .inId(32)
      .inId(33)
      .outId(kDepthwiseOut)
      .tensorParamId("stride", 40)
      .tensorParamId("dilation", 40)
      .tensorParamId("pad_amount", 41);
  g.op("FullyConnected").inId(kRows).inId(34).inId(35).outId(kDenseOut);
  g.op("Softmax").inId(kRows).outId(kSoftmaxOut).scalarF("beta", 0.75f);
  g.op("ResizeBilinear").inId(kDiff).outId(kResizeOut).scalar("align_corners", VYN_DATATYPE_BOOL_8, 0);
  g.op("LayerNorm").inId(kRows).outId(kLayerNormOut).tensorParamId("axes", 45);
  // One LSTM step over the rows, without input gate, from zero states: input, three input and
  // three recurrent weights, three biases, state and cell.
  OpBuilder& lstm = g.op("Lstm");
  lstm.inId(kRows);
  uint32_t id = 50;
  for (const std::vector<uint32_t>& dims :
       {std::vector<uint32_t>{kCell, kC}, {kCell, kC}, {kCell, kC}, {kCell, kCell},
        {kCell, kCell}, {kCell, kCell}, {kCell}, {kCell}, {kCell}}) {
    g.staticTensor<float>(id, dims, randomValues(countOf(dims), id), kF32);
    lstm.inId(id++);
  }
  for (int k = 0; k < 2; ++k) {
    g.staticTensor<float>(id, {uint32_t(kPixels), kCell},
                          std::vector<float>(kPixels * kCell, 0.0f), kF32);
    lstm.inId(id++);
  }
  lstm.outId(kLstmState).outId(kLstmCell).outId(kLstmOut);
  // Suppression over the pixels as boxes, with their values as class scores and features.
  g.op("Reshape").inId(kDiff).outId(kBoxes);
  g.op("MultiClassNms")
      .inId(kBoxes)
      .inId(kBoxes)
      .inId(kBoxes)
      .outId(kNmsBoxes)
      .outId(kNmsScores)
      .outId(kNmsClasses)
      .outId(kNmsCount)
      .outId(kNmsFeatures)
      .scalarF("iou_threshold", 0.5f)
      .scalarF("score_threshold", 0.5f);
  // Detections with the pixels as class scores and box deltas against fixed anchors.
  std::vector<float> anchors(kPixels * 4);
  for (size_t i = 0; i < kPixels; ++i) {
    const float y = float(i / kW), x = float(i % kW);
    anchors[i * 4 + 0] = y;
    anchors[i * 4 + 1] = x;
    anchors[i * 4 + 2] = y + 1.5f;
    anchors[i * 4 + 3] = x + 2.0f;
  }
  g.staticTensor<float>(70, {uint32_t(kPixels), 4}, anchors, kF32);
  g.staticTensor<float>(71, {4}, {10, 10, 5, 5}, kF32);
  g.op("DetectionOutput")
      .inId(kBoxes)
      .inId(kBoxes)
      .inId(70)
      .outId(kDetScores)
      .outId(kDetBoxes)
      .outId(kDetClasses)
      .outId(kDetCount)
      .tensorParamId("delta_scaling_factors", 71)
      .scalarF("confidence_threshold", 0.5f)
      .scalarF("iou_threshold", 0.5f)
      .scalarI("detection_limit", int32_t(kPlaces))
      .scalar("output_background", VYN_DATATYPE_BOOL_8, 0);
}

// One run with fresh buffers; the outputs in the order of outputs().
Vyn_ErrorCode_t runNetwork(ApiGraph& g, const InputSet& in, std::vector<std::vector<float>>* out,
                           Vyn_ProfileHandle_t profile = 0) {
  g.clearFeeds();
  g.feed(kX, in.x);
  g.feed(kY, in.y);
  for (const Output& o : outputs()) g.expectOutput(o.id, countOf(o.dims) * sizeof(float));
  const Vyn_ErrorCode_t status = g.execute(profile);
  out->clear();
  for (size_t k = 0; k < outputs().size(); ++k) out->push_back(g.result<float>(k));
  return status;
}

// The first difference of a run from what it must give, or empty.
std::string mismatch(const InputSet& in, const std::vector<std::vector<float>>& reference,
                     const std::vector<std::vector<float>>& got) {
  for (size_t k = 0; k < outputs().size(); ++k) {
    const std::vector<float>& want = outputs()[k].exact ? in.exact[k] : reference[k];
    if (got[k].size() != want.size()) return "output " + std::to_string(outputs()[k].id) + " size";
    for (size_t i = 0; i < want.size(); ++i) {
      if (std::memcmp(&got[k][i], &want[i], sizeof(float)) != 0) {
        return "output " + std::to_string(outputs()[k].id) + " element " + std::to_string(i) +
               ": " + std::to_string(got[k][i]) + ", want " + std::to_string(want[i]);
      }
    }
  }
  return "";
}

constexpr uint32_t kInputSets = 4;

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sanitizer's runtime starts a thread of its own with the process's first one.
    onThread([] {});
    m_startThreads = brel_test::threadCount();
    ASSERT_EQ(api().logCreate(countingLog, VYN_LOG_LEVEL_ERROR), VYN_SUCCESS);
    ASSERT_EQ(api().backendCreate(nullptr), VYN_SUCCESS);
    for (uint32_t k = 0; k < kInputSets; ++k) m_inputs.push_back(makeInputSet(100 + 2 * k));
    // The reference runs on a thread of its own, which takes its workers with it when it ends.
    onThread([this] {
      ApiGraph g(ApiGraph::SharedBackend{});
      addNetwork(g);
      ASSERT_EQ(g.build(), VYN_SUCCESS);
      for (const InputSet& in : m_inputs) {
        std::vector<std::vector<float>> out;
        ASSERT_EQ(runNetwork(g, in, &out), VYN_SUCCESS);
        // The exact outputs hold already on the first run.
        ASSERT_EQ(mismatch(in, out, out), "");
        m_references.push_back(std::move(out));
      }
    });
    ASSERT_EQ(m_references.size(), kInputSets);
    // A run given another set's inputs cannot pass (the counts of kept boxes may agree; the
    // boxes do not).
    for (size_t k = 0; k < outputs().size(); ++k) {
      if (outputs()[k].id == kNmsCount || outputs()[k].id == kDetCount) continue;
      EXPECT_NE(m_references[0][k], m_references[1][k]) << outputs()[k].id;
    }
  }
  void TearDown() override {
    EXPECT_EQ(api().backendFree(), VYN_SUCCESS);
    EXPECT_EQ(api().logFree(), VYN_SUCCESS);
    // Under the emulator its own threads are listed too.
    if (!BREL_EMULATED) {
      EXPECT_EQ(brel_test::threadCountSettlingAt(m_startThreads), m_startThreads);
    }
  }

  // Runs input set (first + r) % kInputSets for r below runs; the first failure, or empty.
  // With a profile every run leaves its one execution event there.
  std::string runAndCheck(ApiGraph& g, uint32_t first, int runs,
                          Vyn_ProfileHandle_t profile = 0) const {
    for (int r = 0; r < runs; ++r) {
      const std::string run = "run " + std::to_string(r);
      const uint32_t k = (first + static_cast<uint32_t>(r)) % kInputSets;
      std::vector<std::vector<float>> out;
      if (runNetwork(g, m_inputs[k], &out, profile) != VYN_SUCCESS) return run + " failed";
      std::string bad = mismatch(m_inputs[k], m_references[k], out);
      if (!bad.empty()) return run + ": " + bad;
      if (profile != 0 && !executionProfiled(profile)) return run + ": profile";
    }
    return "";
  }
  static bool executionProfiled(Vyn_ProfileHandle_t profile) {
    const Vyn_ProfileEventHandle_t* events = nullptr;
    uint32_t count = 0;
    VynProfile_EventData_t data{};
    return api().profileGetEvents(profile, &events, &count) == VYN_SUCCESS && count == 1 &&
           api().profileGetEventData(events[0], &data) == VYN_SUCCESS &&
           std::string(data.identifier) == "GRAPH_EXECUTE";
  }

  size_t m_startThreads = 0;
  std::vector<InputSet> m_inputs;
  std::vector<std::vector<std::vector<float>>> m_references;
};

// The operation list of the properties, taken and handed back.
bool listsTheBuiltinOps() {
  const void* property = nullptr;
  if (api().propertyGet(VYN_PROPERTY_KEY_SUPPORTED_OPERATIONS, &property) != VYN_SUCCESS) {
    return false;
  }
  const bool listed = static_cast<const SupportedOperations*>(property)->numOperations >= 101;
  return api().propertyFree(property) == VYN_SUCCESS && listed;
}

// Makes, validates, runs and frees small graphs, registers an op package and flips the log
// level until told to stop.
void churn(const std::atomic<bool>& stop, std::atomic<int>& rounds, std::string& failure) {
  const std::string package = brel_test::testPackagePath("testpkg_good");
  for (int i = 0; !stop.load() || i < 2; ++i) {
    api().logSetLogLevel(i % 2 ? VYN_LOG_LEVEL_VERBOSE : VYN_LOG_LEVEL_ERROR);
    // The first registration takes; the others find the package there already.
    if ((api().backendRegisterOpPackage(package.c_str(), TEST_PKG_PROVIDER) == VYN_SUCCESS) !=
            (i == 0) ||
        !listsTheBuiltinOps()) {
      failure = "registration " + std::to_string(i);
      return;
    }
    OpBuilder good("ElementWiseAdd");
    good.in(kF32, {4}).in(kF32, {4}).out(kF32, {4});
    OpBuilder bad("ElementWiseAdd");
    bad.in(kF32, {4}).out(kF32, {4});
    if (api().backendValidateOpConfig(good.config()) != VYN_SUCCESS ||
        api().backendValidateOpConfig(bad.config()) == VYN_SUCCESS) {
      failure = "validation";
      return;
    }
    ApiGraph g(ApiGraph::SharedBackend{});
    g.input(1, {4});
    g.input(2, {4});
    g.output(3, {4});
    g.output(4, {4});
    g.op("ElementWiseAdd").inId(1).inId(2).outId(3);
    g.op("Add", "test.add").inId(1).inId(2).outId(4);
    // A node the graph refuses leaves it usable.
    if (g.node("ElementWiseAdd", {1}, {3}) == VYN_SUCCESS || g.build() != VYN_SUCCESS) {
      failure = "graph " + std::to_string(i);
      return;
    }
    const float f = static_cast<float>(i);
    g.feed<float>(1, {f, 1, 2, 3});
    g.feed<float>(2, {0.5f, f, -2, 4});
    g.expectOutput(3, 16);
    g.expectOutput(4, 16);
    const std::vector<float> sum = {f + 0.5f, 1 + f, 0, 7};
    if (g.execute() != VYN_SUCCESS || g.result<float>(0) != sum || g.result<float>(1) != sum) {
      failure = "run " + std::to_string(i);
      return;
    }
    rounds.fetch_add(1);
  }
}

TEST_F(StressTest, ContextsPerThreadRunWhileGraphsAndLogLevelsChurn) {
  const int threads = stressThreads(), runs = stressRuns();
  std::vector<std::string> failures(static_cast<size_t>(threads));
  std::atomic<bool> stop{false};
  std::atomic<int> churned{0};
  std::string churnFailure;
  std::thread churner(churn, std::cref(stop), std::ref(churned), std::ref(churnFailure));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Every other thread records its calls in a profile of its own.
      Vyn_ProfileHandle_t profile = 0;
      if (t % 2 == 1 && api().profileCreate(2, &profile) != VYN_SUCCESS) {
        failures[size_t(t)] = "profile";
        return;
      }
      {
        ApiGraph g(ApiGraph::SharedBackend{});
        addNetwork(g);
        if (g.addNodes() != VYN_SUCCESS || g.finalize(profile) != VYN_SUCCESS ||
            !listsTheBuiltinOps()) {
          failures[size_t(t)] = "finalize";
        } else {
          failures[size_t(t)] = runAndCheck(g, static_cast<uint32_t>(t), runs, profile);
        }
      }
      if (profile != 0 && api().profileFree(profile) != VYN_SUCCESS) failures[size_t(t)] += " free";
    });
  }
  for (std::thread& w : workers) w.join();
  stop = true;
  churner.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[size_t(t)], "") << "thread " << t;
  EXPECT_EQ(churnFailure, "");
  EXPECT_GE(churned.load(), 2);
  EXPECT_GT(g_logRecords.load(), 0u);
}

// Each step of one graph on a thread of its own: build, finalize, runs, free.
TEST_F(StressTest, GraphStepsOnDifferentThreads) {
  std::unique_ptr<ApiGraph> g;
  onThread([&] {
    g = std::make_unique<ApiGraph>(ApiGraph::SharedBackend{});
    addNetwork(*g);
    ASSERT_EQ(g->addNodes(), VYN_SUCCESS);
  });
  Vyn_ErrorCode_t finalized = 1;
  onThread([&] { finalized = g->finalize(); });
  ASSERT_EQ(finalized, VYN_SUCCESS);
  for (uint32_t t = 0; t < 3; ++t) {
    std::string failure;
    onThread([&] { failure = runAndCheck(*g, t, 2); });
    EXPECT_EQ(failure, "") << "thread " << t;
  }
  onThread([&] { g.reset(); });
}

}  // namespace
