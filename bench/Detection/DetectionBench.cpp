// Detection post-processing against OpenCV's dnn module, single thread:
//   1. hard suppression (nmsFloat32) against cv::dnn::NMSBoxes on clustered boxes;
//   2. BoxWithNmsLimit's suppression (one image, two classes, linear and gaussian) against
//      cv::dnn::softNMSBoxes, once per class, on integer coordinates;
//   3. GenerateProposals for an 800 x 1088 image, beside its own suppression step alone and
//      case 1 at 6000 boxes.
// Inputs are converted before the timing. Ends with the peer's time over ours per case.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Isolation.hpp"
#include "detection_kernels.h"
#include "nms_util.h"

namespace {

namespace custom = tflite::ops::custom;

// n boxes clustered around 50 objects, corners (x1, y1, x2, y2); distinct scores.
struct Boxes {
  // Four floats per box, so box i starts at corners[4 * i]; the other three vectors use the same
  // index i.
  std::vector<float> corners;
  std::vector<float> scores;
  // The same boxes as x, y, width and height, the form cv::dnn::NMSBoxes takes.
  std::vector<cv::Rect2d> rects;
  // Filled by casts that drop the fraction, so these equal the corners only when clustered was
  // called with integer set.
  std::vector<cv::Rect> intRects;
};

// The seed is fixed, so two calls with the same arguments return identical boxes. The ours_ and
// opencv_ functions of a pair depend on this: each builds its own input, yet both work on the same
// data.
Boxes clustered(size_t n, bool integer) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> where(0.0f, 1000.0f);
  std::uniform_real_distribution<float> size(20.0f, 120.0f);
  std::normal_distribution<float> jitter(0.0f, 0.08f);
  struct Object {
    float cx, cy, w, h;
  };
  std::vector<Object> objects;
  for (int i = 0; i < 50; ++i) objects.push_back({where(rng), where(rng), size(rng), size(rng)});
  Boxes b;
  std::vector<float> scores(n);
  // The scores lie strictly between 0 and 1 (for n = 1000, from 1/1001 to 1000/1001), so a score
  // threshold of 0 drops no box. The shuffle then separates a box's score from its position and
  // its object.
  for (size_t i = 0; i < n; ++i) scores[i] = static_cast<float>(i + 1) / static_cast<float>(n + 1);
  std::shuffle(scores.begin(), scores.end(), rng);
  for (size_t i = 0; i < n; ++i) {
    // Objects are dealt out in turn: n = 1000 gives 20 overlapping boxes per object, n = 20000
    // gives 400. A larger n thus means denser clusters, not more of them.
    const Object& o = objects[i % objects.size()];
    float w = o.w * (1.0f + jitter(rng));
    float h = o.h * (1.0f + jitter(rng));
    // The jitter moves the centre by a fraction of the object's size, and half the box's own width
    // takes it to the left edge. For a 100 wide object, one standard deviation is a shift of 8.
    float x = o.cx + o.w * jitter(rng) - w * 0.5f;
    float y = o.cy + o.h * jitter(rng) - h * 0.5f;
    // Rounding comes before any of the three forms is stored, so corners, rects and intRects
    // describe the same box. The minimum of 1 rules out a box without area.
    if (integer) {
      x = std::round(x);
      y = std::round(y);
      w = std::max(1.0f, std::round(w));
      h = std::max(1.0f, std::round(h));
    }
    b.corners.insert(b.corners.end(), {x, y, x + w, y + h});
    b.rects.emplace_back(x, y, w, h);
    b.intRects.emplace_back(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                            static_cast<int>(h));
  }
  b.scores = scores;
  return b;
}

// Shared by Recorder, which fills it while the benchmarks run, and printRatios, which reads it
// afterwards. The key is the full benchmark name with its arguments.
std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

// ---- 1: hard suppression ----

void ours_nms(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // The IoU threshold travels as an integer argument in tenths: 7 becomes 0.7.
  const float iou = static_cast<float>(state.range(1)) / 10.0f;
  const int32_t limit = static_cast<int32_t>(state.range(2));
  const Boxes b = clustered(n, false);
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::vector<uint32_t> indices(n);
  const float* base = b.corners.data();
  size_t kept = 0;
  for (auto _ : state) {
    // The suppression leaves its result in indices, so the full list is restored before each pass.
    // The copy is part of the measured time, 80000 bytes at n = 20000.
    std::memcpy(indices.data(), order.data(), n * sizeof(uint32_t));
    // An argument of 0 stands for no limit and is passed as -1. BoxAt gets the address of the
    // pointer base, not of the boxes, so base has to outlive the call.
    uint32_t* end = custom::detection_output::nmsFloat32(b.scores.data(), limit ? limit : -1,
                                                         custom::BoxAt{&base}, indices.data(), n,
                                                         iou, 1.0f);
    kept = static_cast<size_t>(end - indices.data());
    benchmark::DoNotOptimize(end);
  }
  state.counters["kept"] = static_cast<double>(kept);
}

void opencv_nms(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const float iou = static_cast<float>(state.range(1)) / 10.0f;
  const int limit = static_cast<int>(state.range(2));
  const Boxes b = clustered(n, false);
  std::vector<int> indices;
  // The peer's top_k picks candidates before suppression; the same detections as ours are the
  // first limit it keeps from all boxes.
  for (auto _ : state) {
    indices.clear();
    cv::dnn::NMSBoxes(b.rects, b.scores, 0.0f, iou, indices, 1.0f, 0);
    // NMSBoxes returns indices by falling score, so cutting the tail leaves the best ones. The
    // suppression itself has run over all boxes by then, so a limit hardly changes the peer's
    // time.
    if (limit > 0 && indices.size() > static_cast<size_t>(limit)) indices.resize(limit);
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["kept"] = static_cast<double>(indices.size());
}

// Both functions of case 1 are registered with this list, which makes their names differ only in
// the prefix. printRatios also looks up the combination 6000, 7, 0 by name.
void nmsArgs(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 6000, 20000})
    for (int iou : {5, 7})
      for (int limit : {0, 300}) b->Args({n, iou, limit});
}

// ---- 2: soft suppression, one image, two classes ----

void ours_soft(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const int32_t method = static_cast<int32_t>(state.range(1));
  const Boxes b = clustered(n, true);
  // Rows of two classes: background and the box; the same box for both real classes is
  // represented by a second class column, so class 1 and class 2 each see all n boxes.
  std::vector<float> roi;
  std::vector<float> score;
  for (size_t i = 0; i < n; ++i) {
    const float* c = b.corners.data() + 4 * i;
    // One row is three boxes of four floats: a dummy for the background, then the same box twice.
    // This matches the 12 columns set in roiDims.
    roi.insert(roi.end(), {0, 0, 1, 1, c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3]});
    // Class 2 gives box i the score of box i + 7, wrapping at n: with n = 1000, box 995 takes the
    // score of box 2. The two classes therefore visit the same boxes in a different order.
    // opencv_soft builds its second score list by the same rule.
    score.insert(score.end(), {0.0f, b.scores[i], b.scores[(i + 7) % n]});
  }
  std::vector<int32_t> batches(n, 0);
  TfLiteIntArray* roiDims = TfLiteIntArrayCreate(2);
  roiDims->data[0] = static_cast<int>(n);
  roiDims->data[1] = 12;
  TfLiteIntArray* scoreDims = TfLiteIntArrayCreate(2);
  scoreDims->data[0] = static_cast<int>(n);
  scoreDims->data[1] = 3;
  TfLiteIntArray* batchDims = TfLiteIntArrayCreate(1);
  batchDims->data[0] = static_cast<int>(n);
  TfLiteTensor roiT{}, scoreT{}, batchT{};
  roiT.type = scoreT.type = kTfLiteFloat32;
  batchT.type = kTfLiteInt32;
  roiT.dims = roiDims;
  scoreT.dims = scoreDims;
  batchT.dims = batchDims;
  // The tensors only borrow the vectors' storage, so roi, score and batches must not grow or go
  // away from here on.
  roiT.data.raw = reinterpret_cast<char*>(roi.data());
  scoreT.data.raw = reinterpret_cast<char*>(score.data());
  batchT.data.raw = reinterpret_cast<char*>(batches.data());
  TfLiteContext context{};
  std::vector<float> work;
  std::vector<uint32_t> groups, kept, selected;
  for (auto _ : state) {
    // Soft suppression lowers scores, so each pass starts from a fresh copy; otherwise later
    // passes would work on scores that had already decayed.
    work = score;
    groups.clear();
    kept.clear();
    selected.clear();
    // The values 0.3, 0.5 and 0.001 are the overlap threshold, the sigma and the lowest score that
    // opencv_soft also passes, there in another order. They have to be changed in both places
    // together.
    custom::box_with_nms_limit::boxWithNmsLimitFloat32Compute(
        work.data(), &roiT, &scoreT, &batchT, 0.0f, -1, method, 0.3f, 0.5f, 0.001f, &groups,
        &kept, &selected, &context);
    benchmark::DoNotOptimize(selected.data());
  }
  state.counters["kept"] = static_cast<double>(selected.size());
  TfLiteIntArrayFree(roiDims);
  TfLiteIntArrayFree(scoreDims);
  TfLiteIntArrayFree(batchDims);
}

void opencv_soft(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // Argument 1 selects linear and anything else gaussian; ours_soft hands the same number straight
  // to the kernel.
  const auto method = state.range(1) == 1 ? cv::dnn::SoftNMSMethod::SOFTNMS_LINEAR
                                          : cv::dnn::SoftNMSMethod::SOFTNMS_GAUSSIAN;
  const Boxes b = clustered(n, true);
  std::vector<float> second(n);
  for (size_t i = 0; i < n; ++i) second[i] = b.scores[(i + 7) % n];
  std::vector<float> updated;
  std::vector<int> indices;
  size_t kept = 0;
  for (auto _ : state) {
    kept = 0;
    // The cast gives both list elements one type: b is const and second is not, so their addresses
    // would otherwise have different types and the list could not be deduced.
    for (const std::vector<float>* s : {&b.scores, static_cast<const std::vector<float>*>(&second)}) {
      indices.clear();
      cv::dnn::softNMSBoxes(b.intRects, *s, updated, 0.001f, 0.3f, indices, 0, 0.5f, method);
      // Summed over both classes, to be comparable with the count from ours_soft, which handles
      // them in one call.
      kept += indices.size();
    }
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["kept"] = static_cast<double>(kept);
}

void softArgs(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 6000})
    for (int method : {1, 2}) b->Args({n, method});
}

// ---- 3: GenerateProposals, 800 x 1088 image ----

// One image of 50 x 68 cells with 15 anchors of five sizes and three ratios; random scores
// and small deltas.
struct ProposalInputs {
  // 50 x 68 cells at a stride of 16 pixels cover 800 x 1088. With 15 anchors per cell that makes
  // 51000 candidates.
  static constexpr int kHeight = 50, kWidth = 68, kAnchors = 15;
  std::vector<float> score, deltas, anchorBoxes, info = {800, 1088};
  TfLiteTensor s{}, d{}, an{}, im{};

  // The caller owns the returned array; the destructor frees the four made in the constructor.
  static TfLiteIntArray* dims(std::initializer_list<int> d) {
    TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(d.size()));
    int i = 0;
    for (int v : d) a->data[i++] = v;
    return a;
  }
  // The tensors point into this object's own vectors and the destructor frees their dims, so an
  // instance must stay where it was built and not be copied.
  ProposalInputs() {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> delta(0.0f, 0.1f);
    const size_t total = static_cast<size_t>(kHeight) * kWidth * kAnchors;
    score.resize(total);
    deltas.resize(total * 4);
    for (float& v : score) v = unit(rng);
    for (float& v : deltas) v = delta(rng);
    for (int a = 0; a < kAnchors; ++a) {
      // a % 5 picks the side from 16 to 256, a / 5 the ratio from 0.5 to 1.5. For a = 7 the side
      // is 64 and the ratio 1, giving the box from -24 to 40 on both axes. The width times the
      // height is side squared at any ratio.
      const float side = 16.0f * static_cast<float>(1 << (a % 5));
      const float ratio = 0.5f * static_cast<float>(1 + a / 5);
      const float w = side * std::sqrt(ratio), h = side / std::sqrt(ratio);
      anchorBoxes.insert(anchorBoxes.end(), {8 - w / 2, 8 - h / 2, 8 + w / 2, 8 + h / 2});
    }
    s.type = d.type = an.type = im.type = kTfLiteFloat32;
    s.dims = dims({1, kHeight, kWidth, kAnchors});
    d.dims = dims({1, kHeight, kWidth, kAnchors * 4});
    an.dims = dims({kAnchors, 4});
    im.dims = dims({1, 2});
    s.data.raw = reinterpret_cast<char*>(score.data());
    d.data.raw = reinterpret_cast<char*>(deltas.data());
    an.data.raw = reinterpret_cast<char*>(anchorBoxes.data());
    im.data.raw = reinterpret_cast<char*>(info.data());
  }
  ~ProposalInputs() {
    for (TfLiteTensor* t : {&s, &d, &an, &im}) TfLiteIntArrayFree(t->dims);
  }
  bool run(std::vector<float>* scoresOut, std::vector<float>* roiOut,
           std::vector<int32_t>* batchesOut, int32_t postNmsTopN, float iouThreshold) {
    TfLiteContext context{};
    // Both callers share the strides and the 6000 set here and choose only the final count and the
    // IoU threshold.
    return custom::generate_proposals::generateProposalsFloat32Compute(
        &s, &d, &an, &im, 16.0f, 16.0f, 6000, postNmsTopN, iouThreshold, 0.0f, scoresOut, roiOut,
        batchesOut, &context);
  }
};

void ours_proposals(benchmark::State& state) {
  ProposalInputs in;
  std::vector<float> scoresOut, roiOut;
  std::vector<int32_t> batchesOut;
  for (auto _ : state) {
    scoresOut.clear();
    roiOut.clear();
    batchesOut.clear();
    in.run(&scoresOut, &roiOut, &batchesOut, 1000, 0.7f);
    benchmark::DoNotOptimize(scoresOut.data());
  }
  state.counters["kept"] = static_cast<double>(scoresOut.size());
}

// The suppression step alone, over the filtered candidates that a run with an IoU threshold
// no box reaches returns (by score), suppressed to 1000.
void ours_proposals_suppression(benchmark::State& state) {
  ProposalInputs in;
  std::vector<float> scores, boxes;
  std::vector<int32_t> batches;
  // Runs once, outside the timing. The fixed seed in ProposalInputs makes these the candidates of
  // ours_proposals too.
  in.run(&scores, &boxes, &batches, -1, 2.0f);
  std::vector<uint32_t> order(scores.size());
  std::iota(order.begin(), order.end(), 0u);
  std::vector<uint32_t> indices(order.size());
  const float* base = boxes.data();
  size_t kept = 0;
  for (auto _ : state) {
    std::memcpy(indices.data(), order.data(), order.size() * sizeof(uint32_t));
    // The limit of 1000 and the threshold of 0.7 repeat those of ours_proposals; the quotient
    // printed at the end is meaningful only while they agree.
    uint32_t* end = custom::detection_output::nmsFloat32(scores.data(), 1000, custom::BoxAt{&base},
                                                         indices.data(), indices.size(), 0.7f,
                                                         1.0f);
    kept = static_cast<size_t>(end - indices.data());
    benchmark::DoNotOptimize(end);
  }
  state.counters["candidates"] = static_cast<double>(scores.size());
  state.counters["kept"] = static_cast<double>(kept);
}

// The recorded times are in each benchmark's own unit, so all of them need the same one for the
// ratios to hold.
BENCHMARK(ours_nms)->Apply(nmsArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(opencv_nms)->Apply(nmsArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_soft)->Apply(softArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(opencv_soft)->Apply(softArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_proposals)->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_proposals_suppression)->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time by name.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Stores the time per iteration, then lets the base class print its usual table. A name reported
  // again replaces the earlier value.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times()[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

void printRatios() {
  std::printf("\npeer time / our time (above 1: we are faster)\n");
  for (const auto& [name, ours] : times()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("ours_", 0) != 0) continue;
    const std::string peer = "opencv_" + name.substr(5);
    auto it = times().find(peer);
    // A case without a peer, such as the proposals, or one left out by a benchmark filter prints
    // no line.
    if (it != times().end() && ours > 0) {
      std::printf("  %-28s %.2fx\n", name.substr(5).c_str(), it->second / ours);
    }
  }
  auto proposals = times().find("ours_proposals");
  auto suppression = times().find("ours_proposals_suppression");
  // Must match the generated name exactly: 6000 boxes, IoU 0.7, no limit. If nmsArgs loses this
  // combination, the last line silently disappears.
  auto nms = times().find("ours_nms/6000/7/0");
  if (proposals != times().end() && suppression != times().end() && suppression->second > 0) {
    std::printf("  proposals over their own suppression step: %.2fx\n",
                proposals->second / suppression->second);
  }
  if (proposals != times().end() && nms != times().end() && nms->second > 0) {
    std::printf("  proposals over case 1 at 6000 boxes, IoU 0.7: %.2fx\n",
                proposals->second / nms->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before Initialize, which removes the flags it recognises from argv, so this call still
  // sees the full command line.
  brel_bench::restartWithOneThreadBlas(argv);
  // The library's CPU time covers the calling thread by default, so work that OpenCV gave to other
  // threads would be missing from the peer's time.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  printRatios();
  brel_bench::printCallingThreadNote();
  benchmark::Shutdown();
  return 0;
}
