// One LSTM step (one invoke): our evaluation against oneDNN's lstm_forward and a reference
// built from our cblas_sgemm (the gate products into one buffer, plain loops, the projection),
// with a copy of the weight bytes as the memory limit. One table on one thread, one with all
// threads; every library of every row is timed in a child process of its own.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dnnl.hpp>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "MathLibrary/blas/Cblas.hpp"
#include "MathLibrary/blas/Threads.hpp"
#include "bench/Layers/LayerBench.hpp"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/lstm_eval.h"

namespace {

// A repeating ramp of 13 values from -6 to 6 times scale, so -0.06 to 0.06 by default. It is the
// same in every run and small enough to keep the gates away from saturation.
std::vector<float> filled(size_t n, float scale = 0.01f) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (static_cast<float>(i % 13) - 6.0f) * scale;
  return v;
}

// A float tensor over a buffer the caller keeps.
struct Tensor {
  // The dims array is allocated here and freed by the destructor; the data pointer is only
  // borrowed.
  TfLiteTensor t{};
  Tensor(std::vector<int> dims, float* data) {
    t.type = kTfLiteFloat32;
    t.dims = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
    for (size_t i = 0; i < dims.size(); ++i) t.dims->data[i] = dims[i];
    t.data.f = data;
  }
  ~Tensor() { TfLiteIntArrayFree(t.dims); }
};

struct Shape {
  const char* name;
  // Without a projection, output must equal cell, because the hidden values then are the output.
  // main overwrites batch for each pass.
  int batch, input, cell, output;
  bool projection, peephole;
};

struct Row {
  std::string label;
  // Times are milliseconds per step. A library whose child failed has 0.
  double ours, reference, onednn, copy, weightBytes;
};

// The thread count of the table being measured.
int g_threads = 1;

// Milliseconds of `measure`, run in a child process at the table's thread count; 0 when the
// child failed.
double isolatedMs(const std::function<double()>& measure) {
  // The counts are set inside the child, so this process keeps its own thread settings.
  const double ms = brel_bench::inChildValue([&] {
    ixo::set_num_threads(g_threads);
    omp_set_num_threads(g_threads);
    return measure();
  });
  // NaN is the one value that differs from itself, so this test turns it into 0.
  return ms == ms ? ms : 0.0;
}

Row step(const Shape& s) {
  const int B = s.batch, I = s.input, C = s.cell, O = s.output;
  std::vector<float> wx[4], wh[4], bias[4], peep[4];
  // Gate order is 0 input, 1 forget, 2 cell candidate, 3 output, here and in the reference below.
  // The candidate has no peephole, so peep[2] stays empty.
  for (int g = 0; g < 4; ++g) {
    wx[g] = filled(static_cast<size_t>(C) * I);
    wh[g] = filled(static_cast<size_t>(C) * O);
    bias[g] = filled(C);
    if (s.peephole && g != 2) peep[g] = filled(C);
  }
  std::vector<float> proj = s.projection ? filled(static_cast<size_t>(O) * C) : std::vector<float>();
  std::vector<float> x = filled(static_cast<size_t>(B) * I, 0.1f);
  // The states start at zero. Each library runs in its own child process, so what one writes to h
  // or c does not reach the next.
  std::vector<float> h(static_cast<size_t>(B) * O, 0.0f), c(static_cast<size_t>(B) * C, 0.0f);
  std::vector<float> out(static_cast<size_t>(B) * O), scratch(static_cast<size_t>(B) * 4 * C);
  // Gate and projection weights only, without biases and peepholes. The 640-2048-640 projected
  // shape has 4 * 2048 * 640 * 2 + 640 * 2048 = 11796480 floats, or 47185920 bytes.
  const double weightBytes =
      4.0 * (4.0 * C * I + 4.0 * C * O + (s.projection ? double(O) * C : 0.0));
  Row r{std::string(s.name) + " b" + std::to_string(B), 0, 0, 0, 0, weightBytes};

  // Ours.
  r.ours = isolatedMs([&] {
    Tensor input({B, I}, x.data()), state({B, O}, h.data()), cell({B, C}, c.data()),
        output({B, O}, out.data()), scratchT({B, 4 * C}, scratch.data());
    // Holds pointers rather than Tensors, so the addresses already handed to w stay valid when the
    // vector grows. They are deleted after the timing.
    std::vector<Tensor*> keep;
    auto make = [&](std::vector<float>& v, std::vector<int> dims) -> const TfLiteTensor* {
      // An empty vector becomes a null pointer, marking a peephole or projection weight that this
      // shape does not have.
      if (v.empty()) return nullptr;
      keep.push_back(new Tensor(std::move(dims), v.data()));
      return &keep.back()->t;
    };
    tflite::ops::builtin::lstm_eval::LstmWeights w{};
    w.input_to_input_weights = make(wx[0], {C, I});
    w.input_to_forget_weights = make(wx[1], {C, I});
    w.input_to_cell_weights = make(wx[2], {C, I});
    w.input_to_output_weights = make(wx[3], {C, I});
    w.recurrent_to_input_weights = make(wh[0], {C, O});
    w.recurrent_to_forget_weights = make(wh[1], {C, O});
    w.recurrent_to_cell_weights = make(wh[2], {C, O});
    w.recurrent_to_output_weights = make(wh[3], {C, O});
    w.cell_to_input_weights = make(peep[0], {C});
    w.cell_to_forget_weights = make(peep[1], {C});
    w.cell_to_output_weights = make(peep[3], {C});
    w.input_gate_bias = make(bias[0], {C});
    w.forget_gate_bias = make(bias[1], {C});
    w.cell_bias = make(bias[2], {C});
    w.output_gate_bias = make(bias[3], {C});
    w.projection_weights = make(proj, {O, C});
    // The gate weights packed as the kernel packs constant weights at prepare.
    int64_t inputSize = 0, recurrentSize = 0;
    // The sizes come first because the caller allocates both buffers. w then points into them, so
    // they must live until timing ends.
    tflite::ops::builtin::lstm_eval::PackedGateWeightsSizes(w, &inputSize, &recurrentSize);
    std::vector<float> packedInput(static_cast<size_t>(inputSize));
    std::vector<float> packedRecurrent(static_cast<size_t>(recurrentSize));
    tflite::ops::builtin::lstm_eval::PackGateWeights(w, packedInput.data(), packedRecurrent.data());
    w.packed_input_weights = packedInput.data();
    w.packed_recurrent_weights = packedRecurrent.data();
    // The zeros are the cell and projection clips, which TFLite takes as no clipping.
    const TfLiteLSTMParams params{kTfLiteActTanh, 0, 0, kTfLiteLSTMFullKernel};
    const double ms = brel_bench::bestMs([&] {
      tflite::ops::builtin::lstm_eval::EvalFloat(&input.t, w, &params, true, true, 0,
                                                 &scratchT.t, &state.t, &cell.t, &output.t);
    });
    for (Tensor* t : keep) delete t;
    return ms;
  });

  // The reference: one [B, 4C] gate buffer from two products, plain loops, the projection.
  r.reference = isolatedMs([&] {
    std::vector<float> wxAll, whAll, biasAll;
    for (int g = 0; g < 4; ++g) {
      wxAll.insert(wxAll.end(), wx[g].begin(), wx[g].end());
      whAll.insert(whAll.end(), wh[g].begin(), wh[g].end());
      biasAll.insert(biasAll.end(), bias[g].begin(), bias[g].end());
    }
    std::vector<float> gates(static_cast<size_t>(B) * 4 * C), hidden(static_cast<size_t>(B) * C);
    auto sigmoid = [](float v) { return 1.0f / (1.0f + std::exp(-v)); };
    return brel_bench::bestMs([&] {
      // The gate buffer starts each step as the bias, and both products add to it through beta 1.
      // Without this refill the sums of earlier steps would pile up.
      for (int b = 0; b < B; ++b) std::copy(biasAll.begin(), biasAll.end(), &gates[b * 4 * C]);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, B, 4 * C, I, 1.0f, x.data(), I,
                  wxAll.data(), I, 1.0f, gates.data(), 4 * C);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, B, 4 * C, O, 1.0f, h.data(), O,
                  whAll.data(), O, 1.0f, gates.data(), 4 * C);
      for (int b = 0; b < B; ++b) {
        // One batch row holds the four gates one after another, C values each. With C = 512 the
        // output gate of cell j is at g[1536 + j].
        float* g = &gates[static_cast<size_t>(b) * 4 * C];
        for (int j = 0; j < C; ++j) {
          // A reference, so the new cell value is kept for the next step. The input and forget
          // peepholes must read it before the update.
          float& cj = c[static_cast<size_t>(b) * C + j];
          const float pi = s.peephole ? peep[0][j] * cj : 0.0f;
          const float pf = s.peephole ? peep[1][j] * cj : 0.0f;
          const float i = sigmoid(g[j] + pi), f = sigmoid(g[C + j] + pf);
          cj = f * cj + i * std::tanh(g[2 * C + j]);
          // The output gate's peephole looks at the updated cell, so this line has to follow the
          // assignment to cj.
          const float o = sigmoid(g[3 * C + j] + (s.peephole ? peep[3][j] * cj : 0.0f));
          hidden[static_cast<size_t>(b) * C + j] = o * std::tanh(cj);
        }
      }
      if (s.projection) {
        // Beta 0 overwrites out, so nothing is left over from the step before.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, B, O, C, 1.0f, hidden.data(), C,
                    proj.data(), C, 0.0f, out.data(), O);
      } else {
        std::copy(hidden.begin(), hidden.end(), out.begin());
      }
    });
  });

  // oneDNN: one layer, one direction, one step.
  r.onednn = isolatedMs([&] {
    using namespace dnnl;
    using tag = memory::format_tag;
    const memory::data_type f32 = memory::data_type::f32;
    engine eng(engine::kind::cpu, 0);
    stream st(eng);
    // The weight layouts are left to oneDNN through the any tag, and the plain weights are
    // reordered to its choice below. The 4 in the dimensions is the gate axis.
    memory::desc src({1, B, I}, f32, tag::tnc), srcIter({1, 1, B, O}, f32, tag::ldnc),
        srcIterC({1, 1, B, C}, f32, tag::ldnc), wl({1, 1, I, 4, C}, f32, tag::any),
        wi({1, 1, O, 4, C}, f32, tag::any), bd({1, 1, 4, C}, f32, tag::ldgo),
        dst({1, B, O}, f32, tag::tnc), dstIter({1, 1, B, O}, f32, tag::ldnc),
        dstIterC({1, 1, B, C}, f32, tag::ldnc);
    // An empty descriptor tells oneDNN that the peepholes, or the projection below, are absent.
    memory::desc wp = s.peephole ? memory::desc({1, 1, 3, C}, f32, tag::ldgo) : memory::desc();
    memory::desc wproj =
        s.projection ? memory::desc({1, 1, C, O}, f32, tag::any) : memory::desc();
    lstm_forward::primitive_desc pd(
        lstm_forward::desc(prop_kind::forward_inference, rnn_direction::unidirectional_left2right,
                           src, srcIter, srcIterC, wl, wi, wp, wproj, bd, dst, dstIter, dstIterC),
        eng);
    // Fills a plain tensor from the same generator and reorders it to the layout the primitive
    // chose, outside the timing. The values follow the same ramp but are not the same matrices as
    // wx and wh, so the work can be compared, not the outputs. The wait must come before user is
    // destroyed.
    auto reordered = [&](const memory::desc& want, memory::dims dims, tag t) {
      memory user({dims, f32, t}, eng);
      float* p = static_cast<float*>(user.get_data_handle());
      const std::vector<float> v = filled(user.get_desc().get_size() / sizeof(float));
      std::copy(v.begin(), v.end(), p);
      memory m(want, eng);
      reorder(user, m).execute(st, user, m);
      st.wait();
      return m;
    };
    memory wlm = reordered(pd.weights_layer_desc(), {1, 1, I, 4, C}, tag::ldigo);
    memory wim = reordered(pd.weights_iter_desc(), {1, 1, O, 4, C}, tag::ldigo);
    std::vector<float> biasAll(static_cast<size_t>(4) * C, 0.01f), peepAll(3 * C, 0.01f);
    memory bm(bd, eng, biasAll.data()), sm(src, eng, x.data()),
        sim(srcIter, eng, h.data()), sicm(srcIterC, eng, c.data()), dm(dst, eng, out.data());
    // The new states go to separate buffers and are not fed back, so every timed call starts again
    // from the zero h and c.
    std::vector<float> dh(h.size()), dc(c.size());
    memory dim(dstIter, eng, dh.data()), dicm(dstIterC, eng, dc.data());
    std::unordered_map<int, memory> args = {
        {DNNL_ARG_SRC_LAYER, sm},      {DNNL_ARG_SRC_ITER, sim},     {DNNL_ARG_SRC_ITER_C, sicm},
        {DNNL_ARG_WEIGHTS_LAYER, wlm}, {DNNL_ARG_WEIGHTS_ITER, wim}, {DNNL_ARG_BIAS, bm},
        {DNNL_ARG_DST_LAYER, dm},      {DNNL_ARG_DST_ITER, dim},     {DNNL_ARG_DST_ITER_C, dicm}};
    if (s.peephole) args.insert({DNNL_ARG_WEIGHTS_PEEPHOLE, memory(wp, eng, peepAll.data())});
    if (s.projection) {
      args.insert({DNNL_ARG_WEIGHTS_PROJECTION,
                   reordered(pd.weights_projection_desc(), {1, 1, C, O}, tag::ldio)});
    }
    // A size of 0 means the primitive asks for no such buffer, so the workspace here and the
    // scratchpad below are passed only on demand.
    if (pd.workspace_desc().get_size() > 0) {
      args.insert({DNNL_ARG_WORKSPACE, memory(pd.workspace_desc(), eng)});
    }
    if (pd.scratchpad_desc().get_size() > 0) {
      args.insert({DNNL_ARG_SCRATCHPAD, memory(pd.scratchpad_desc(), eng)});
    }
    lstm_forward lstm(pd);
    return brel_bench::bestMs([&] {
      lstm.execute(st, args);
      st.wait();
    });
  });

  // A plain copy of the weight bytes.
  {
    const size_t floats = static_cast<size_t>(weightBytes / 4);
    // Runs in this process as a single memcpy, so it is a one-thread figure in both tables.
    std::vector<float> a = filled(floats), b(floats);
    r.copy = brel_bench::bestMs([&] { std::memcpy(b.data(), a.data(), floats * sizeof(float)); });
  }
  return r;
}

void printRow(const Row& r) {
  // Bytes over milliseconds times 1e6 is GB/s: 47185920 bytes in 2 ms give 23.6. The copy is rated
  // by its weight bytes once, not as read plus write the way copyBandwidth counts, so the two
  // columns compare directly.
  const double gbs = r.weightBytes / (r.ours * 1e6);
  const double copyGbs = r.weightBytes / (r.copy * 1e6);
  std::printf("%-40s %9.3f %9.3f %9.3f %9.3f %8.2f %8.2f %7.1f %7.1f\n", r.label.c_str(), r.ours,
              r.reference, r.onednn, r.copy, r.reference / r.ours, r.onednn / r.ours, gbs,
              copyGbs);
}

}  // namespace

int main() {
  for (int threads : {1, brel_bench::allThreads()}) {
    // Set before the rows are measured, since isolatedMs reads it for each child.
    g_threads = threads;
    std::printf(
        "\nLSTM step, %s (ms per step; ratios > 1: ours faster; goals ref/us >= 1.0, "
        "dnnl/us >= 0.9)\n%s\n",
        threads == 1 ? "one thread" : "all threads", brel_bench::kIsolationNote);
    std::printf("%-40s %9s %9s %9s %9s %8s %8s %7s %7s\n", "case", "ours", "sgemm-ref", "onednn",
                "copy", "ref/us", "dnnl/us", "GB/s", "copyGB/s");
    const Shape shapes[] = {
        {"640-2048-640 projected", 1, 640, 2048, 640, true, false},
        {"640-2048-640 projected, peepholes", 1, 640, 2048, 640, true, true},
        {"512-512-512", 1, 512, 512, 512, false, false},
    };
    for (int batch : {1, 8}) {
      // Taken by value so that the batch can be changed without touching the table.
      for (Shape s : shapes) {
        s.batch = batch;
        printRow(step(s));
      }
    }
  }
  return 0;
}
