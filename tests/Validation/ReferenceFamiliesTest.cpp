// Reference validators of the remaining op families, one table per family.
#include "API/OpDef/Reference/Validation/src/Operations/ReferenceValidators.hpp"
#include "CPU/OpValidation/src/CpuOpValidator.hpp"
#include "CPU/src/CpuOps/OpRegistry.hpp"
#include "ValidationFixture.hpp"

#include <set>

using namespace brel_test;

namespace {

class ReferenceFamiliesTest : public ReferenceCaseTest {};

TEST_F(ReferenceFamiliesTest, ArgbToRgbArgmaxArgmin) {
  auto argb = [](std::vector<uint32_t> in, std::vector<uint32_t> out) {
    return [=](OpBuilder& b) { b.in(kF32, in).out(kF32, out).scalar("reverse_output", kB8, 1); };
  };
  runCases({
      {"ArgbToRgb", "reverse only", argb({1, 8, 8, 4}, {1, 8, 8, 3}), 0, ""},
      {"ArgbToRgb", "three channels in", argb({1, 8, 8, 3}, {1, 8, 8, 3}), 3110,
       "Expected last input dimensions to be 4 but was 3.\n"},
      {"ArgbToRgb", "four channels out", argb({1, 8, 8, 4}, {1, 8, 8, 4}), 3110,
       "Incorrect output dimension at index 3. Expected 3 but got 4.\n"},
      {"ArgbToRgb", "input order 2",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 4}).out(kF32, {1, 2, 2, 3}).scalarU("input_order", 2).scalar(
             "reverse_output", kB8, 0);
       },
       3110, "Param[0] has incorrect Value 2.\n"},
      {"ArgbToRgb", "unknown second parameter",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 4}).out(kF32, {1, 2, 2, 3}).scalar("reverse_output", kB8, 0).scalarU(
             "order", 1);
       },
       3110, "Found incorrect number of found Parameters. Found 1 expected 2.\n"},
      {"ArgbToRgb", "only the input order",
       [](OpBuilder& b) { b.in(kF32, {1, 2, 2, 4}).out(kF32, {1, 2, 2, 3}).scalarU("input_order", 1); },
       3110, "Received NULL for mandatory Param at index 1.\n"},
      {"ArgbToRgb", "output data type",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 4}).out(kU32, {1, 2, 2, 3}).scalar("reverse_output", kB8, 0);
       },
       3110, "Tensor 1 and 2 have mismatching datatypes. 0x232 != 0x132.\n"},
      {"Argmax", "axis 1 dropped",
       [](OpBuilder& b) { b.in(kF32, {2, 5, 7}).out(kU32, {2, 7}).scalarU("axis", 1); }, 0, ""},
      {"Argmax", "axis 1 kept",
       [](OpBuilder& b) {
         b.in(kF32, {2, 5, 7}).out(kU32, {2, 1, 7}).scalarU("axis", 1).scalar("keep_dims", kB8, 1);
       },
       0, ""},
      {"Argmax", "kept axis missing",
       [](OpBuilder& b) {
         b.in(kF32, {2, 5, 7}).out(kU32, {2, 7}).scalarU("axis", 1).scalar("keep_dims", kB8, 1);
       },
       3110, "Incorrect Output Dimensions.\n"},
      {"Argmin", "rank 1 gives [1]",
       [](OpBuilder& b) { b.in(kF32, {5}).out(kU32, {1}).scalarU("axis", 0); }, 0, ""},
      {"Argmin", "axis equal to the rank",
       [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kU32, {2}).scalarU("axis", 2); }, 3110,
       "Param[0] has incorrect Value 2.\n"},
      {"Argmin", "signed axis", [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kU32, {2}).scalarI("axis", 1); },
       3110, "Param[0] has incorrect Datatype 0x32.\n"},
      {"Argmin", "float output is tolerated",
       [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kF32, {2}).scalarU("axis", 1); }, 0, ""},
      {"Argmax", "rank-0 input", [](OpBuilder& b) { b.in(kF32, {}).out(kU32, {1}).scalarU("axis", 0); },
       3110, "Input[0] has incorrect Rank 0.\n"},
  });
}

// A convolution with the given input, filter, output, stride, padding and extra parameters.
std::function<void(OpBuilder&)> conv(std::vector<uint32_t> in, std::vector<uint32_t> filter,
                                     std::vector<uint32_t> out, std::vector<uint32_t> stride,
                                     std::vector<uint32_t> pad,
                                     std::function<void(OpBuilder&)> extra = nullptr,
                                     uint32_t outType = kF32) {
  return [=](OpBuilder& b) {
    b.in(kF32, in).in(kF32, filter).out(outType, out);
    b.tensorParam("stride", kU32, {2}, stride).tensorParam("pad_amount", kU32, {2, 2}, pad);
    if (extra) extra(b);
  };
}

TEST_F(ReferenceFamiliesTest, Convolutions) {
  const std::vector<uint32_t> pad1 = {1, 1, 1, 1}, pad0 = {0, 0, 0, 0};
  runCases({
      {"Conv2d", "same padding", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1), 0, ""},
      {"Conv2d", "wrong height", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 3, 3, 16}, {1, 1}, pad1), 3110,
       "Incorrect output dimension at index 1. Expected 5 but got 3.\n"},
      {"Conv2d", "stride rounds down (7)", conv({1, 7, 7, 1}, {3, 3, 1, 1}, {1, 3, 3, 1}, {2, 2}, pad0),
       0, ""},
      {"Conv2d", "stride rounds down (8)", conv({1, 8, 8, 1}, {3, 3, 1, 1}, {1, 3, 3, 1}, {2, 2}, pad0),
       0, ""},
      {"Conv2d", "dilated filter too large",
       conv({1, 4, 9, 1}, {3, 3, 1, 1}, {1, 1, 5, 1}, {1, 1}, pad0,
            [](OpBuilder& b) { b.tensorParam("dilation", kU32, {2}, {2, 2}); }),
       3110, "Invalid filter length at output index 1, filter is larger than padded output.\n"},
      {"Conv2d", "groups and filter depth",
       conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
            [](OpBuilder& b) { b.scalarU("group", 2); }),
       3110, "Filters in[1] dimension 8 at index 2 not equal to channel_in 8 / groups 2.\n"},
      {"Conv2d", "grouped", conv({1, 5, 5, 8}, {3, 3, 4, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
                                 [](OpBuilder& b) { b.scalarU("group", 2); }),
       0, ""},
      {"Conv2d", "group 3", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
                                 [](OpBuilder& b) { b.scalarU("group", 3); }),
       3110, "Channel in 8 is not divisible by groups 3.\n"},
      {"Conv2d", "group 0", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
                                 [](OpBuilder& b) { b.scalarU("group", 0); }),
       3110, "Param[2] has incorrect Value 0.\n"},
      {"Conv2d", "zero stride", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {0, 1}, pad1), 3110,
       "Param[0] has incorrect Value 0.\n"},
      {"Conv2d", "scalar stride",
       [](OpBuilder& b) {
         b.in(kF32, {1, 5, 5, 8}).in(kF32, {3, 3, 8, 16}).out(kF32, {1, 5, 5, 16});
         b.scalarU("stride", 1).tensorParam("pad_amount", kU32, {2, 2}, {1, 1, 1, 1});
       },
       3110, "Param stride expected to be tensor but is of type 0x0.\n"},
      {"Conv2d", "stride buffer shorter than its shape",
       [](OpBuilder& b) {
         b.in(kF32, {1, 5, 5, 8}).in(kF32, {3, 3, 8, 16}).out(kF32, {1, 5, 5, 16});
         b.tensorParam("stride", kU32, {2}, {1}).tensorParam("pad_amount", kU32, {2, 2}, {1, 1, 1, 1});
       },
       3110, "Received NULL for mandatory Param at index 0.\n"},
      {"Conv2d", "stride of three", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
                                         [](OpBuilder& b) {
                                           b.param(0).tensorParam.maxDimensions[0] = 3;
                                         }),
       3110, "Stride expected dimension 2 but was 3.\n"},
      {"Conv2d", "pad of shape [2, 3]",
       conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, {1, 1, 1, 1, 0, 0},
            [](OpBuilder& b) { b.param(1).tensorParam.maxDimensions[1] = 3; }),
       3110, "Incorrect Pad Amount dimension at index 1. Expected 2 but got 3.\n"},
      {"Conv2d", "unknown parameter", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
                                           [](OpBuilder& b) { b.scalarU("groups", 1); }),
       3110, "Found incorrect number of found Parameters. Found 2 expected 3.\n"},
      {"Conv2d", "absent bias",
       conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1, [](OpBuilder& b) {
         b.in(kAbsent);
       }),
       0, ""},
      {"Conv2d", "bias of the wrong size",
       conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
            [](OpBuilder& b) { b.in(kF32, {8}); }),
       3110, "Channel out is different between in[2] and in[1]. 8 != 16.\n"},
      {"Conv2d", "quantized output", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
                                          nullptr, VYN_DATATYPE_SFIXED_POINT_8),
       0, ""},
      {"DepthWiseConv2d", "quantized output",
       [](OpBuilder& b) {
         conv({1, 5, 5, 8}, {3, 3, 1, 16}, {1, 5, 5, 16}, {1, 1}, {1, 1, 1, 1}, nullptr,
              VYN_DATATYPE_SFIXED_POINT_8)(b);
       },
       3110, "Tensor 1 and 3 have mismatching datatypes. 0x232 != 0x308.\n"},
      {"DepthWiseConv2d", "multiplier 2",
       conv({1, 5, 5, 8}, {3, 3, 1, 16}, {1, 5, 5, 16}, {1, 1}, pad1), 0, ""},
      {"DepthWiseConv2d", "not a multiple",
       conv({1, 5, 5, 8}, {3, 3, 1, 12}, {1, 5, 5, 12}, {1, 1}, pad1), 3110,
       "Channel out is not a multiple of channel in. 12 % 8 != 0.\n"},
      {"DepthWiseConv2d", "no input channels",
       conv({1, 5, 5, 0}, {3, 3, 1, 4}, {1, 5, 5, 4}, {1, 1}, pad1), 3110,
       "Channel out is not a multiple of channel in. 4 % 0 != 0.\n"},
      {"DepthWiseConv2d", "filter depth", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1),
       3110, "Filter dimensions are not 1 at index 2. Got 8.\n"},
      {"DepthWiseConv2d", "group is unknown",
       conv({1, 5, 5, 8}, {3, 3, 1, 16}, {1, 5, 5, 16}, {1, 1}, pad1,
            [](OpBuilder& b) { b.scalarU("group", 1); }),
       3110, "Found incorrect number of found Parameters. Found 2 expected 3.\n"},
      {"Correlation1D", "displacement 4",
       [](OpBuilder& b) {
         b.in(kF32, {1, 4, 6, 3}).in(kF32, {1, 4, 6, 3}).out(kF32, {1, 4, 6, 9});
         b.scalarU("displacement", 4).scalarI("shift", -1);
       },
       0, ""},
      {"Correlation1D", "depth",
       [](OpBuilder& b) {
         b.in(kF32, {1, 4, 6, 3}).in(kF32, {1, 4, 6, 3}).out(kF32, {1, 4, 6, 8});
         b.scalarU("displacement", 4).scalarI("shift", 0);
       },
       3110, "Incorrect output depth. Expected (2 * 4 + 1) but got 8.\n"},
      {"Correlation1D", "width",
       [](OpBuilder& b) {
         b.in(kF32, {1, 4, 6, 3}).in(kF32, {1, 4, 6, 3}).out(kF32, {1, 4, 5, 9});
         b.scalarU("displacement", 4).scalarI("shift", 0);
       },
       3110, "Incorrect output dimension at index 2. Expected 6 but got 5.\n"},
      {"Correlation1D", "inputs differ",
       [](OpBuilder& b) {
         b.in(kF32, {1, 4, 6, 3}).in(kF32, {1, 4, 7, 3}).out(kF32, {1, 4, 6, 9});
         b.scalarU("displacement", 4).scalarI("shift", 0);
       },
       3110, "Tensor 1 and 2 have mismatching dimension at index 2. 6 != 7.\n"},
      {"Batchnorm", "weight and bias",
       [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {3}).in(kF32, {3}).out(kF32, {1, 4, 4, 3}); },
       0, ""},
      {"Batchnorm", "weight of 4",
       [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {4}).out(kF32, {1, 4, 4, 3}); }, 3110,
       "Mismatching channel dimension in[0] and in[1]: 3 != 4"},
      {"Batchnorm", "bias of 2",
       [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {3}).in(kF32, {2}).out(kF32, {1, 4, 4, 3}); },
       3110, "Mismatching channel dimension in[0] and in[2]: 3 != 2"},
      {"Batchnorm", "a parameter",
       [](OpBuilder& b) {
         b.in(kF32, {1, 4, 4, 3}).in(kF32, {3}).out(kF32, {1, 4, 4, 3}).scalarF("epsilon", 0);
       },
       3110, "Wrong number of Parameters 1.\n"},
  });
}

std::function<void(OpBuilder&)> pool(std::vector<uint32_t> in, std::vector<uint32_t> out,
                                     std::vector<uint32_t> filter, std::vector<uint32_t> stride,
                                     std::vector<uint32_t> pad,
                                     std::function<void(OpBuilder&)> extra = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, in).out(kF32, out);
    b.tensorParam("filter_size", kU32, {2}, filter).tensorParam("stride", kU32, {2}, stride);
    b.tensorParam("pad_amount", kU32, {2, 2}, pad);
    if (extra) extra(b);
  };
}

std::function<void(OpBuilder&)> reduce(std::vector<uint32_t> in, std::vector<uint32_t> out,
                                       std::vector<uint32_t> axes,
                                       std::function<void(OpBuilder&)> extra = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, in).out(kF32, out);
    b.tensorParam("axes", kU32, {static_cast<uint32_t>(axes.size())}, axes);
    if (extra) extra(b);
  };
}

std::function<void(OpBuilder&)> roi(std::vector<uint32_t> boxes, std::vector<uint32_t> index,
                                    std::vector<uint32_t> out, uint32_t indexType = kU32,
                                    std::function<void(OpBuilder&)> extra = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {1, 8, 8, 3}).in(kF32, boxes).in(indexType, index).out(kF32, out);
    b.tensorParam("img_size_ratio", kF32, {2}, {0, 0});
    if (extra) extra(b);
  };
}

TEST_F(ReferenceFamiliesTest, PoolingReductionResizeRegionSoftmax) {
  const std::vector<uint32_t> pad1 = {1, 1, 1, 1}, pad0 = {0, 0, 0, 0};
  auto flag = [](const char* name, uint32_t v) {
    return [=](OpBuilder& b) { b.scalar(name, kB8, v); };
  };
  runCases({
      {"PoolMax2d", "padded 3x3 stride 2", pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1), 0, ""},
      {"L2Pool2d", "height rounds down", pool({1, 6, 5, 1}, {1, 3, 2, 1}, {3, 3}, {2, 2}, pad0), 3110,
       "Output height 3 does not match expected output height 2.\n"},
      {"L2Pool2d", "width", pool({1, 5, 5, 1}, {1, 3, 4, 1}, {3, 3}, {2, 2}, pad1), 3110,
       "Output width 4 does not match expected output width 3.\n"},
      {"PoolMax2d", "fourth parameter of any name",
       pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1, [](OpBuilder& b) { b.scalarU("x", 0); }),
       0, ""},
      {"PoolAvg2d", "float count flag",
       pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1,
            [](OpBuilder& b) { b.scalarF("count_pad_for_edges", 1); }),
       3110, "Param[4] has incorrect Datatype 0x232.\n"},
      {"PoolAvg2d", "boolean count flag",
       pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1,
            [](OpBuilder& b) { b.scalar("count_pad_for_edges", kB8, 1); }),
       0, ""},
      {"PoolMax2d", "two parameters",
       [](OpBuilder& b) {
         b.in(kF32, {1, 5, 5, 1}).out(kF32, {1, 3, 3, 1});
         b.tensorParam("filter_size", kU32, {2}, {3, 3}).tensorParam("stride", kU32, {2}, {2, 2});
       },
       3110, "Wrong number of Parameters 2.\n"},
      {"PoolMax2d", "zero stride", pool({1, 5, 5, 1}, {1, 1, 1, 1}, {3, 3}, {0, 2}, pad1), 3110,
       "Param[1] has incorrect Value 0.\n"},
      {"PoolAvg2d", "zero filter", pool({1, 5, 5, 1}, {1, 3, 3, 1}, {0, 3}, {2, 2}, pad1), 3110,
       "Param[0] has incorrect Value 0.\n"},
      {"PoolMax2d", "short pad buffer", pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, {1, 1}), 3110,
       "Received NULL for mandatory Param at index 2.\n"},
      {"PoolMax2d", "filter larger than the input",
       pool({1, 2, 2, 1}, {1, 1, 1, 1}, {3, 3}, {1, 1}, pad0), 3110,
       "Output height 1 does not match expected output height 0.\n"},
      {"ReduceSum", "axes 1 and 2 dropped", reduce({2, 3, 4, 5}, {2, 5}, {1, 2}), 0, ""},
      {"ReduceMean", "axes 1 and 2 kept", reduce({2, 3, 4, 5}, {2, 1, 1, 5}, {1, 2}, flag("keep_dims", 1)),
       0, ""},
      {"ReduceMax", "wrong kept dimension",
       reduce({2, 3, 4, 5}, {2, 1, 4, 5}, {1, 2}, flag("keep_dims", 1)), 3110,
       "Out[0] has incorrect dim at index 2. Got 4 but expected 1.\n"},
      {"ReduceMin", "duplicate axes", reduce({2, 3, 4, 5}, {2, 3, 4}, {3, 3}), 3110,
       "Duplicate value in axes 3 at indices 1 and 0.\n"},
      {"ReduceProd", "axis beyond the rank", reduce({2, 3, 4, 5}, {2, 3, 4}, {4}), 3110,
       "Param[0] has incorrect Value 4.\n"},
      {"ReduceSum", "five axes for rank 4", reduce({2, 3, 4, 5}, {1}, {0, 1, 2, 3, 0}), 3110,
       "Param[0] has incorrect Rank 5.\n"},
      {"ReduceSum", "every axis of rank 2", reduce({3, 4}, {7}, {0, 1}), 0, ""},
      {"ReduceSum", "second parameter unknown", reduce({3, 4}, {4}, {0}, flag("keepdims", 1)), 3110,
       "Found incorrect number of found Parameters. Found 1 expected 2.\n"},
      {"ReduceSum", "rank of the output", reduce({3, 4}, {4, 1}, {0}), 3110,
       "Output[0] has incorrect Rank 2.\n"},
      {"ReduceSum", "signed axes",
       [](OpBuilder& b) { b.in(kF32, {3, 4}).out(kF32, {4}).tensorParam("axes", kI32, {1}, {0}); },
       3110, "Param[0] has incorrect Datatype 0x32.\n"},
      {"ReduceMax", "axes buffer shorter than its shape",
       [](OpBuilder& b) { b.in(kF32, {3, 4}).out(kF32, {1}).tensorParam("axes", kU32, {2}, {0}); },
       3110, "Received NULL for mandatory Param at index 0.\n"},
      {"ResizeBilinear", "both flags",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 1}).out(kF32, {1, 4, 4, 1}).scalar("align_corners", kB8, 1).scalar(
             "half_pixel_centers", kB8, 1);
       },
       3110, "Param[1] has incorrect Value 1.\n"},
      {"ResizeNearestNeighbor", "half pixel centres",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 1}).out(kF32, {1, 4, 4, 1}).scalar("half_pixel_centers", kB8, 1);
       },
       0, ""},
      {"ResizeBilinear", "output data type",
       [](OpBuilder& b) { b.in(kF32, {1, 2, 2, 1}).out(kF16, {1, 4, 4, 1}); }, 3110,
       "Tensor 1 and 2 have mismatching datatypes. 0x232 != 0x216.\n"},
      {"RoiAlign", "accepted", roi({5, 4}, {5}, {5, 2, 2, 3}), 0, ""},
      {"RoiAlign", "boxes of five", roi({5, 5}, {5}, {5, 2, 2, 3}), 3110,
       "In[1] was 5 at dimension 1, expected 4.\n"},
      {"RoiPooling", "signed batch index is tolerated", roi({5, 4}, {5}, {5, 2, 2, 3}, kI32), 0, ""},
      {"RoiPooling", "index count", roi({5, 4}, {4}, {5, 2, 2, 3}), 3110,
       "Num Rois is different between in[1] and in[2]. 5 != 4.\n"},
      {"RoiAlign", "features", roi({5, 4}, {5}, {5, 2, 2, 4}), 3110,
       "Num features differs between out[0] and in[0]. 4 != 3.\n"},
      {"RoiAlign", "rois of the output", roi({5, 4}, {5}, {4, 2, 2, 3}), 3110,
       "Num Rois is different between inputs and out[0]. 5 != 4.\n"},
      {"RoiPooling", "two parameters",
       roi({5, 4}, {5}, {5, 2, 2, 3}, kU32, [](OpBuilder& b) { b.scalarI("num_samples_x", 2); }),
       3110, "Wrong number of Parameters 2.\n"},
      {"RoiAlign", "unknown parameter",
       roi({5, 4}, {5}, {5, 2, 2, 3}, kU32, [](OpBuilder& b) { b.scalarI("samples", 2); }), 3110,
       "Wrong number of Parameters 1.\n"},
      {"RoiAlign", "sample counts",
       roi({5, 4}, {5}, {5, 2, 2, 3}, kU32,
           [](OpBuilder& b) { b.scalarI("num_samples_y", 2).scalarI("num_samples_x", 2); }),
       0, ""},
      {"RoiAlign", "ratio of three",
       [](OpBuilder& b) {
         b.in(kF32, {1, 8, 8, 3}).in(kF32, {5, 4}).in(kU32, {5}).out(kF32, {5, 2, 2, 3});
         b.tensorParam("img_size_ratio", kF32, {3}, {0, 0, 0});
       },
       3110, "Image size ration had dimension 3 but expected 2.\n"},
      {"Softmax", "no parameters", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF16, {2, 3}); }, 0, ""},
      {"Softmax", "shape", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3, 2}); }, 3110,
       "Tensor 1 and 2 have mismatching dimension at index 0. 2 != 3.\n"},
      {"LogSoftmax", "no parameters", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 3}); }, 3110,
       "Wrong number of Parameters 0.\n"},
      {"LogSoftmax", "beta alone",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 3}).scalarF("beta", 1); }, 3110,
       "Received NULL for mandatory Param at index 0.\n"},
      {"LogSoftmax", "axis equal to the rank",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 3}).scalarU("axis", 2); }, 3110,
       "Param[0] has incorrect Value 2.\n"},
      {"LogSoftmax", "last axis",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 3}).scalarU("axis", 1).scalarF("beta", 1); },
       0, ""},
  });
}

TEST_F(ReferenceFamiliesTest, Normalisations) {
  auto l2 = [](std::function<void(OpBuilder&)> params) {
    return [=](OpBuilder& b) {
      b.in(kF32, {1, 2, 3, 4}).out(kF32, {1, 2, 3, 4});
      params(b);
    };
  };
  auto layer = [](std::vector<uint32_t> gamma, std::vector<uint32_t> beta,
                  std::function<void(OpBuilder&)> params = nullptr) {
    return [=](OpBuilder& b) {
      b.in(kF32, {2, 3, 4}).in(gamma.empty() ? kAbsent : kF32, gamma).in(kF32, beta);
      b.out(kF32, {2, 3, 4}).tensorParam("axes", kU32, {1}, {2});
      if (params) params(b);
    };
  };
  auto lrn = [](std::vector<uint32_t> in, std::function<void(OpBuilder&)> params) {
    return [=](OpBuilder& b) {
      b.in(kF32, in).out(kI32, in);
      params(b);
    };
  };
  runCases({
      {"L2Norm", "epsilon alone", l2([](OpBuilder& b) { b.scalarF("epsilon", 0); }), 3110,
       "At least one of either axis (scalar) or axes (tensor) must be specified."},
      {"L2Norm", "axis 3", l2([](OpBuilder& b) { b.scalarU("axis", 3); }), 0, ""},
      {"L2Norm", "axis 4", l2([](OpBuilder& b) { b.scalarU("axis", 4); }), 3110,
       "Param[0] has incorrect Value 4.\n"},
      {"L2Norm", "repeated axes", l2([](OpBuilder& b) { b.tensorParam("axes", kU32, {2}, {1, 1}); }),
       3110, "Duplicate value in axes 1 at indices 1 and 0.\n"},
      {"L2Norm", "signed axes are refused before their count",
       l2([](OpBuilder& b) { b.tensorParam("axes", kI32, {6}, {0, 1, 2, 3, 0, 1}); }), 3110,
       "Param[0] has incorrect Datatype 0x32.\n"},
      {"L2Norm", "axes and axis with epsilon",
       l2([](OpBuilder& b) {
         b.scalarU("axis", 9).tensorParam("axes", kU32, {1}, {3}).scalarF("epsilon", 0);
       }),
       0, ""},
      {"L2Norm", "negative epsilon",
       l2([](OpBuilder& b) { b.scalarU("axis", 3).scalarF("epsilon", -1); }), 3110,
       "Epsilon has negative value -1.\n"},
      {"L2Norm", "NaN epsilon",
       l2([](OpBuilder& b) { b.scalarU("axis", 3).scalar("epsilon", kF32, 0x7FC00000u); }), 3110,
       "Epsilon has negative value 0.\n"},
      {"LayerNorm", "gamma and beta", layer({4}, {4}), 0, ""},
      {"LayerNorm", "gamma of 3", layer({3}, {4}), 3110,
       "Gamma parameter shape 3 at index 0 does not match input shape 4 at axis 2"},
      {"LayerNorm", "beta of rank 2", layer({}, {1, 4}), 3110, "Input[0] has incorrect Rank 2.\n"},
      {"LayerNorm", "unknown second parameter",
       layer({4}, {4}, [](OpBuilder& b) { b.scalarF("eps", 0); }), 3110,
       "Found incorrect number of found Parameters. Found 1 expected 2.\n"},
      {"LayerNorm", "output shape",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3, 4}).out(kF32, {2, 4, 4}).tensorParam("axes", kU32, {1}, {2});
       },
       3110, "Tensor 2 and 1 have mismatching dimension at index 1. 4 != 3.\n"},
      {"Lrn", "within channel on rank 3",
       lrn({2, 3, 4}, [](OpBuilder& b) { b.scalarI("radius", 2).scalarU("region", 1); }), 3110,
       "In[0] does not have rank 4 for within channel LRN. Rank was 3.\n"},
      {"Lrn", "region 2", lrn({1, 2, 3, 4}, [](OpBuilder& b) { b.scalarI("radius", 2).scalarU("region", 2); }),
       3110, "Param[1] has incorrect Value 2.\n"},
      {"Lrn", "unsigned radius", lrn({1, 2, 3, 4}, [](OpBuilder& b) { b.scalarU("radius", 2); }), 3110,
       "Param[0] has incorrect Datatype 0x132.\n"},
      {"Lrn", "missing radius",
       lrn({1, 2, 3, 4}, [](OpBuilder& b) { b.scalarF("alpha", 1).scalarF("beta", 1); }), 3110,
       "Received NULL for mandatory Param at index 2.\n"},
      {"Lrn", "all parameters",
       lrn({1, 2, 3, 4},
           [](OpBuilder& b) {
             b.scalarF("alpha", 1).scalarF("beta", 1).scalarF("bias", 1).scalarI("radius", 2).scalarU(
                 "region", 1);
           }),
       0, ""},
  });
}

TEST_F(ReferenceFamiliesTest, LayerNormRestartsTheInputSection) {
  OpBuilder b("LayerNorm");
  b.in(kF32, {2, 3, 4}).in(kAbsent).in(kF32, {4}).out(kF32, {2, 3, 4});
  b.tensorParam("axes", kU32, {1}, {2});
  EXPECT_EQ(vyn::cpu::LayerNormValidator::validate(b.config()), 0u);
  EXPECT_TRUE(traced("Validating Input[0] of ID 3.\n"));
}

TEST_F(ReferenceFamiliesTest, ShapeAndDataMovement) {
  auto split = [](std::vector<uint32_t> indices, std::vector<std::vector<uint32_t>> outs) {
    return [=](OpBuilder& b) {
      b.in(kF32, {4, 6}).scalarU("axis", 1);
      b.tensorParam("split_index", kU32, {static_cast<uint32_t>(indices.size())}, indices);
      for (const auto& o : outs) b.out(kF32, o);
    };
  };
  runCases({
      {"Reshape", "six elements", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kI32, {6}); }, 0, ""},
      {"Reshape", "five elements", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {5}); }, 3110,
       "Number of input elements 6 does not match number of output elements 5.\n"},
      {"Reshape", "a parameter",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {6}).scalarU("shape", 6); }, 3110,
       "Wrong number of Parameters 1.\n"},
      {"Squeeze", "to rank 0", [](OpBuilder& b) { b.in(kF32, {1, 1}).out(kF32, {}); }, 0, ""},
      {"Squeeze", "rank-1 input", [](OpBuilder& b) { b.in(kF32, {3}).out(kF32, {3}); }, 3110,
       "Input[0] has incorrect Rank 1.\n"},
      {"Squeeze", "output rank above the input's",
       [](OpBuilder& b) { b.in(kF32, {1, 3}).out(kF32, {1, 1, 3}); }, 3110,
       "Output[0] has incorrect Rank 3.\n"},
      {"OneHot", "last axis",
       [](OpBuilder& b) { b.in(kI32, {3}).out(kF32, {3, 4}).scalarU("depth", 4); }, 0, ""},
      {"OneHot", "axis 0",
       [](OpBuilder& b) { b.in(kU32, {3}).out(kF32, {4, 3}).scalarU("depth", 4).scalarU("axis", 0); },
       0, ""},
      {"OneHot", "axis 0 with the last-axis shape",
       [](OpBuilder& b) { b.in(kU32, {3}).out(kF32, {3, 4}).scalarU("depth", 4).scalarU("axis", 0); },
       3110, "Expected 4 at axis 0 in output shape but got 3 instead.\n"},
      {"OneHot", "axis 2",
       [](OpBuilder& b) { b.in(kU32, {3}).out(kF32, {3, 4}).scalarU("depth", 4).scalarU("axis", 2); },
       3110, "Param[1] has incorrect Value 2.\n"},
      {"OneHot", "float indices", [](OpBuilder& b) { b.in(kF32, {3}).out(kF32, {3, 4}).scalarU("depth", 4); },
       3110, "Input[0] has incorrect Datatype 0x232.\n"},
      {"OneHot", "on value of another type",
       [](OpBuilder& b) {
         b.in(kU32, {3}).out(kF32, {3, 4}).scalarU("depth", 4).scalarI("on_value", 1);
       },
       3110, "Param[1] has incorrect Datatype 0x32.\n"},
      {"OneHot", "off value of another type than on value",
       [](OpBuilder& b) {
         b.in(kU32, {3}).out(kF32, {3, 4}).scalarU("depth", 4).scalarF("on_value", 1).scalarU(
             "off_value", 0);
       },
       3110, "Param[2] has incorrect Datatype 0x132.\n"},
      {"Pack", "two inputs on axis 1",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {2, 3}).out(kF32, {2, 2, 3}).scalarU("axis", 1); },
       0, ""},
      {"Pack", "a rank-0 input", [](OpBuilder& b) { b.in(kF32, {}).out(kF32, {1}).scalarU("axis", 0); },
       3110, "Input[4294967295] has incorrect Rank 0.\n"},
      {"Pack", "an absent first input",
       [](OpBuilder& b) { b.in(kAbsent).out(kF32, {1}).scalarU("axis", 0); }, 3110,
       "Input[-1] of ID 1 was NULL but is mandatory.\n"},
      {"Pack", "ranks differ",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {6}).out(kF32, {2, 2, 3}).scalarU("axis", 1); },
       3110, "Input[0] has incorrect Rank 1.\n"},
      {"Pack", "wrong packed dimension",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {2, 3}).out(kF32, {2, 3, 2}).scalarU("axis", 1); },
       3110, "Incorrect out[0] dimension at index 1. Expected 2 but got 3.\n"},
      {"Split", "two parts", split({2}, {{4, 2}, {4, 4}}), 0, ""},
      {"Split", "indices not increasing", split({2, 2}, {{4, 2}, {4, 4}}), 3110,
       "Param[1] has incorrect Value 2.\n"},
      {"Split", "sum of the parts", split({2}, {{4, 2}, {4, 3}}), 3110,
       "Total dimensions along axis 1 in outputs, 5, does not match dimensions in input 6.\n"},
      {"Split", "other dimension", split({2}, {{4, 2}, {3, 4}}), 3110,
       "Output 1 has incorrect dimension at index 0. Expected 4 but got 3.\n"},
      {"Split", "no outputs", split({2}, {}), 3110, "Number of outputs needs to be >= 1.\n"},
      {"Split", "too many indices", split({1, 2, 3, 4, 5, 6, 7}, {{4, 6}}), 3110,
       "Number of split indices 7 exceeds dimensions along in[0] at axis 6.\n"},
      {"Tile", "doubled",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {4, 3}).tensorParam("multiples", kU32, {2}, {2, 1}); },
       0, ""},
      {"Tile", "wrong product",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {4, 6}).tensorParam("multiples", kU32, {2}, {2, 1}); },
       3110, "Output dimension at index 1 does not match replicated dimension. 6 != 3.\n"},
      {"Tile", "multiples of another rank",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {4, 3}).tensorParam("multiples", kU32, {3}, {2, 1, 1}); },
       3110, "Number of elements for parameter multiples 3 does not match rank(in[0]).\n"},
      {"TopK", "k of 0",
       [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kF32, {2, 0}).out(kI32, {2, 0}).scalarU("k", 0); }, 0,
       ""},
      {"TopK", "k above the last dimension",
       [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kF32, {2, 6}).out(kI32, {2, 6}).scalarU("k", 6); },
       3110, "Param[0] has incorrect Value 6.\n"},
      {"TopK", "values shape",
       [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kF32, {2, 2}).out(kI32, {2, 3}).scalarU("k", 3); },
       3110, "Incorrect output dimension at index 1. Expected 3 and got 2.\n"},
      {"TopK", "float indices",
       [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kF32, {2, 3}).out(kF32, {2, 3}).scalarU("k", 3); },
       3110, "Output[1] has incorrect Datatype 0x232.\n"},
      {"Transpose", "swap",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3, 2}).tensorParam("perm", kU32, {2}, {1, 0}); },
       0, ""},
      {"Transpose", "repeated axis",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 2}).tensorParam("perm", kU32, {2}, {0, 0}); },
       3110, "Perm has repeated value 0 at index 1.\n"},
      {"Transpose", "axis out of range",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3, 2}).tensorParam("perm", kU32, {2}, {2, 0}); },
       3110, "Param[0] has incorrect Value 2.\n"},
      {"Transpose", "output", [](OpBuilder& b) {
         b.in(kF32, {2, 3}).out(kF32, {2, 3}).tensorParam("perm", kU32, {2}, {1, 0});
       },
       3110, "Incorrect output dimension at index 0. Expected 3 but got 2.\n"},
      {"Transpose", "perm of another length",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3, 2}).tensorParam("perm", kU32, {1}, {1}); },
       3110, "Permute dimensions are not equal to input rank. 1 != 2.\n"},
      {"UnPack", "empty axis without outputs",
       [](OpBuilder& b) { b.in(kF32, {0, 3}).scalarU("axis", 0); }, 0, ""},
      {"UnPack", "two slices",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3}).out(kF32, {3}).scalarU("axis", 0); }, 0, ""},
      {"UnPack", "wrong count",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3}).scalarU("axis", 0); }, 3110,
       "Wrong number of Outputs 1.\n"},
      {"UnPack", "slice shape",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2}).out(kF32, {2}).out(kF32, {2}).scalarU("axis", 1); },
       0, ""},
      {"UnPack", "wrong slice",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3}).out(kF32, {2}).scalarU("axis", 0); }, 3110,
       "Output 1 has incorrect dimensions at index 0. Expected 3 but got 2.\n"},
  });
}

std::function<void(OpBuilder&)> slice(std::vector<uint32_t> in, std::vector<uint32_t> out,
                                      std::vector<int32_t> ranges,
                                      std::function<void(OpBuilder&)> extra = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, in).out(kF32, out);
    std::vector<uint32_t> words(ranges.begin(), ranges.end());
    b.tensorParam("ranges", kI32, {static_cast<uint32_t>(ranges.size() / 3), 3}, words);
    if (extra) extra(b);
  };
}

TEST_F(ReferenceFamiliesTest, PadBlockAndStridedSlice) {
  auto pad = [](std::vector<uint32_t> out, uint32_t scheme) {
    return [=](OpBuilder& b) {
      b.in(kF32, {2, 3}).out(kF32, out).scalarU("scheme", scheme);
      b.tensorParam("pad_amount", kU32, {2, 2}, {1, 1, 0, 2});
    };
  };
  auto block = [](std::vector<uint32_t> out, std::vector<uint32_t> blockSize, bool withPad = false) {
    return [=](OpBuilder& b) {
      b.in(kF32, {1, 4, 4, 3}).out(kF32, out).tensorParam("block_size", kU32, {2}, blockSize);
      if (withPad) b.tensorParam("pad_amount", kU32, {2, 2}, {1, 1, 0, 0});
    };
  };
  runCases({
      {"Pad", "two sides", pad({4, 5}, 0), 0, ""},
      {"Pad", "wrong width", pad({4, 4}, 3), 3110, "Out 0 expected 5 shape at index 1 but got 4.\n"},
      {"Pad", "scheme 4", pad({4, 5}, 4), 3110, "Param[0] has incorrect Value 4.\n"},
      {"Pad", "pad rows",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3}).out(kF32, {4, 5}).scalarU("scheme", 0);
         b.tensorParam("pad_amount", kU32, {3, 2}, {1, 1, 0, 2, 0, 0});
       },
       3110, "Pad amount has incorrect dimensions at index 0. Got 3 but expected 2.\n"},
      {"Pad", "short pad buffer",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3}).out(kF32, {4, 5}).scalarU("scheme", 0);
         b.tensorParam("pad_amount", kU32, {2, 2}, {1, 1, 0});
       },
       3110, "Received NULL for mandatory Param at index 1.\n"},
      {"SpaceToBatch", "no padding", block({4, 2, 2, 3}, {2, 2}), 0, ""},
      {"SpaceToBatch", "padded height", block({4, 3, 2, 3}, {2, 2}, true), 0, ""},
      {"SpaceToBatch", "height not divisible", block({3, 2, 4, 3}, {3, 1}), 3110,
       "Padded height 4 is not divisible by block_height 3.\n"},
      {"SpaceToBatch", "zero block", block({4, 2, 2, 3}, {0, 2}), 3110,
       "Param[0] has incorrect Value 0.\n"},
      {"SpaceToBatch", "wrong batch", block({2, 2, 2, 3}, {2, 2}), 3110,
       "Output dimension at index 0 is incorrect. Expected 4 but got 2.\n"},
      {"SpaceToDepth", "block 2", block({1, 2, 2, 12}, {2, 2}), 0, ""},
      {"SpaceToDepth", "width not divisible", block({1, 4, 1, 9}, {1, 3}), 3110,
       "Width 4 is not divisible by block_width 3.\n"},
      {"SpaceToDepth", "zero block", block({1, 4, 4, 3}, {1, 0}), 3110,
       "Param[0] has incorrect Value 0.\n"},
      {"SpaceToDepth", "block buffer of one value", block({1, 2, 2, 12}, {2}), 3110,
       "Received NULL for mandatory Param at index 0.\n"},
      {"StridedSlice", "defaults cover the whole axis", slice({5}, {5}, {-1, -1, -1}), 0, ""},
      {"StridedSlice", "empty range is raised to 1", slice({5}, {1}, {1, 1, 1}), 0, ""},
      {"StridedSlice", "begin beyond the axis", slice({5}, {1}, {5, 5, 1}), 3110,
       "Incorrect begin range value 5 at index 0.\n"},
      {"StridedSlice", "end beyond the axis", slice({5}, {1}, {0, 6, 1}), 3110,
       "Incorrect end range value 6 at index 0.\n"},
      {"StridedSlice", "wrong direction", slice({5}, {1}, {3, 1, 1}), 3110,
       "End 1, begin 3, and stride 1 values are invalid at index 0.\n"},
      {"StridedSlice", "zero stride", slice({5}, {1}, {0, 3, 0}), 3110, "Stride is zero at index 0.\n"},
      {"StridedSlice", "stride 2", slice({6, 4}, {3, 4}, {0, 6, 2, 0, 4, 1}), 0, ""},
      {"StridedSlice", "shrunk axis", slice({6, 4}, {4}, {2, 3, 1, 0, 4, 1}, [](OpBuilder& b) {
         b.scalarU("shrink_axes", 1);
       }),
       0, ""},
      {"StridedSlice", "masks",
       slice({6, 4}, {6, 4}, {3, 3, 1, 2, 2, 1},
             [](OpBuilder& b) { b.scalarU("begin_mask", 3).scalarU("end_mask", 3); }),
       0, ""},
      {"StridedSlice", "new axis at position 1",
       slice({5}, {5, 1}, {0, 5, 1, 0, 0, 0}, [](OpBuilder& b) { b.scalarU("new_axes_mask", 2); }), 0,
       ""},
      {"StridedSlice", "new axis mask with too many clear bits",
       slice({5}, {5, 1}, {0, 5, 1, 0, 0, 0}, [](OpBuilder& b) { b.scalarU("new_axes_mask", 4); }),
       3110,
       "New Axis Mask is invalid. Expected <= 1 number of unset bits before the most significant bit "
       "but got 2"},
      {"StridedSlice", "rows", slice({5, 2}, {5}, {0, 5, 1}), 3110,
       "Ranges has invalid dimension at index 0. Expected 2 but got 1.\n"},
      {"StridedSlice", "output rank", slice({6, 4}, {3}, {0, 6, 2, 0, 4, 1}), 3110,
       "Output[0] has incorrect Rank 1.\n"},
      {"StridedSlice", "output dimension", slice({6, 4}, {2, 4}, {0, 6, 2, 0, 4, 1}), 3110,
       "Out[0] has incorrect dimension at index 0. Expected 3 but got 2.\n"},
      {"StridedSlice", "unsigned ranges",
       [](OpBuilder& b) { b.in(kF32, {5}).out(kF32, {5}).tensorParam("ranges", kU32, {1, 3}, {0, 5, 1}); },
       3110, "Param[0] has incorrect Datatype 0x132.\n"},
  });
}

std::function<void(OpBuilder&)> nms(uint32_t extraInputs, uint32_t outputs,
                                    std::function<void(OpBuilder&)> tweak = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {1, 10, 4}).in(kF32, {1, 10, 3});
    for (uint32_t k = 0; k < extraInputs; ++k) b.in(kI32, {1, 10});
    b.out(kF32, {1, 5, 4}).out(kF32, {1, 5}).out(kI32, {1, 5}).out(kU32, {1});
    for (uint32_t j = 4; j < outputs; ++j) b.out(kI32, {1, 5});
    b.scalarF("iou_threshold", 0.5f);
    if (tweak) tweak(b);
  };
}

std::function<void(OpBuilder&)> transposeConv(std::vector<uint32_t> out, std::vector<uint32_t> pad,
                                              std::function<void(OpBuilder&)> extra = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {1, 2, 2, 8}).in(kF32, {3, 3, 8, 4}).out(kF32, out);
    b.tensorParam("stride", kU32, {2}, {2, 2}).tensorParam("pad_amount", kU32, {2, 2}, pad);
    if (extra) extra(b);
  };
}

TEST_F(ReferenceFamiliesTest, MatrixStatisticsDetectionColourQuantize) {
  const std::vector<uint32_t> pad0 = {0, 0, 0, 0};
  runCases({
      {"MatMul", "plain", [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3, 4}).out(kF32, {2, 4}); }, 0, ""},
      {"MatMul", "transposed operands, batch not compared",
       [](OpBuilder& b) {
         b.in(kF32, {5, 3, 2}).in(kF32, {5, 4, 3}).out(kF32, {7, 2, 4});
         b.scalar("transpose_in0", kB8, 1).scalar("transpose_in1", kB8, 1);
       },
       0, ""},
      {"MatMul", "inner dimensions differ",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {4, 4}).out(kF32, {2, 4}); }, 3110,
       "Inner dimension does not match between in[0] and in[1]. 3 != 4.\n"},
      {"MatMul", "rank-1 second operand",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3}).out(kF32, {2}); }, 3110,
       "Input[0] has incorrect Rank 1.\n"},
      {"MatMul", "output rows", [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3, 4}).out(kF32, {3, 4}); },
       3110, "Out[0] outer dimension not as expected. 3 != 2.\n"},
      {"MatMul", "rank-1 output is read safely",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3, 4}).out(kF32, {4}); }, 3110,
       "Out[0] outer dimension not as expected. 0 != 2.\n"},
      {"Moments", "axes 1 and 2 dropped",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3, 4, 5}).out(kF32, {2, 5}).out(kF32, {2, 5});
         b.tensorParam("axes", kI32, {2}, {1, 2}).scalar("keep_dims", kB8, 0);
       },
       0, ""},
      {"Moments", "negative axis",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3}).out(kF32, {2}).out(kF32, {2});
         b.tensorParam("axes", kI32, {1}, {0xFFFFFFFFu}).scalar("keep_dims", kB8, 0);
       },
       3110, "Param[0] has incorrect Value -1.\n"},
      {"Moments", "kept axis",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3}).out(kF32, {2, 3}).out(kF32, {2, 3});
         b.tensorParam("axes", kI32, {1}, {1}).scalar("keep_dims", kB8, 1);
       },
       3110, "Out[0] has incorrect dimension at index 1. Expected 1 but got 3.\n"},
      {"Moments", "variance shape",
       [](OpBuilder& b) {
         b.in(kF32, {2, 3}).out(kF32, {2}).out(kF32, {3});
         b.tensorParam("axes", kI32, {1}, {1}).scalar("keep_dims", kB8, 0);
       },
       3110, "Tensor 2 and 3 have mismatching dimension at index 0. 2 != 3.\n"},
      {"MultiClassNms", "four outputs", nms(0, 4), 0, ""},
      {"MultiClassNms", "an extra input and output", nms(1, 5), 0, ""},
      {"MultiClassNms", "counts disagree", nms(1, 4), 3110,
       "(M - 3) outputs value 1 not equal to (m-1) inputs of value 2.\n"},
      {"MultiClassNms", "boxes of five",
       nms(0, 4, [](OpBuilder& b) { b.input(0).maxDimensions[2] = 5; }), 3110,
       "Last dimension of in[0] was 5 but exepected 4.\n"},
      {"MultiClassNms", "scores batch",
       nms(0, 4, [](OpBuilder& b) { b.input(1).maxDimensions[0] = 2; }), 3110,
       "Mismatch in batch dimension. In[0] batch was 1 but got 2.\n"},
      {"MultiClassNms", "extra input boxes",
       nms(1, 5, [](OpBuilder& b) { b.input(2).maxDimensions[1] = 9; }), 3110,
       "Mismatch in num boxes dimension. In[0] num boxes was 10 but got 9.\n"},
      {"MultiClassNms", "class output type",
       nms(0, 4, [](OpBuilder& b) { b.output(2).dataType = kF32; }), 3110,
       "Output[2] has incorrect Datatype 0x232.\n"},
      {"MultiClassNms", "extra output boxes",
       nms(1, 5, [](OpBuilder& b) { b.output(4).maxDimensions[1] = 4; }), 3110,
       "Max num boxes does not match between out[0] and out[4]. 5 != 4.\n"},
      {"MultiClassNms", "missing iou threshold",
       nms(0, 4, [](OpBuilder& b) { b.param(0).name = "iou"; }), 3110,
       "Received NULL for mandatory Param at index 0.\n"},
      {"Nv21ToRgb", "twice the elements",
       [](OpBuilder& b) { b.in(kF32, {6, 4}).out(kF32, {1, 4, 4, 3}).scalarI("output_order", 1); }, 0,
       ""},
      {"Nv21ToRgb", "element count",
       [](OpBuilder& b) { b.in(kF32, {6, 4}).out(kF32, {1, 4, 4, 2}).scalarI("output_order", 0); },
       3110, "Incorrect total number of output dims. Expected 48 but got 32.\n"},
      {"Nv21ToRgb", "order 2",
       [](OpBuilder& b) { b.in(kF32, {6, 4}).out(kF32, {1, 4, 4, 3}).scalarI("output_order", 2); },
       3110, "Param[0] has incorrect Value 2.\n"},
      {"Prelu", "per-channel slope",
       [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {3}).out(kF32, {1, 4, 4, 3}).scalarU("x", 0); },
       0, ""},
      {"Prelu", "slope of higher rank",
       [](OpBuilder& b) { b.in(kF32, {3}).in(kF32, {1, 3}).out(kF32, {3}); }, 3110,
       "Input[1] has incorrect Rank 2.\n"},
      {"Prelu", "slope data type",
       [](OpBuilder& b) { b.in(kF32, {3}).in(kF16, {3}).out(kF32, {3}); }, 3110,
       "Tensor 1 and 2 have mismatching datatypes. 0x232 != 0x216.\n"},
      {"Quantize", "unsigned bytes",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(VYN_DATATYPE_UFIXED_POINT_8, {2, 3}); }, 0, ""},
      {"Quantize", "half input is tolerated",
       [](OpBuilder& b) { b.in(kF16, {2, 3}).out(VYN_DATATYPE_SFIXED_POINT_8, {2, 3}); }, 0, ""},
      {"Quantize", "16-bit output",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).out(VYN_DATATYPE_SFIXED_POINT_16, {2, 3}); }, 3110,
       "Output[0] has incorrect Datatype 0x316.\n"},
      {"TransposeConv2d", "no padding accepts larger outputs", transposeConv({1, 6, 7, 4}, pad0), 0, ""},
      {"TransposeConv2d", "no padding smallest output", transposeConv({1, 5, 5, 4}, pad0), 0, ""},
      {"TransposeConv2d", "no padding, output too small", transposeConv({1, 4, 5, 4}, pad0), 3110,
       "Incorrect output dimension at index 1. Expected 5 but got 4.\n"},
      {"TransposeConv2d", "padded output is exact", transposeConv({1, 3, 3, 4}, {1, 1, 1, 1}), 0, ""},
      {"TransposeConv2d", "padded output differs", transposeConv({1, 4, 3, 4}, {1, 1, 1, 1}), 3110,
       "Incorrect output dimension at index 1. Expected 3 but got 4.\n"},
      {"TransposeConv2d", "output padding of 2",
       transposeConv({1, 5, 5, 4}, pad0,
                     [](OpBuilder& b) { b.tensorParam("output_padding", kU32, {2}, {2, 0}); }),
       3110, "Param[2] has incorrect Value 2.\n"},
      {"TransposeConv2d", "padding swallows the output", transposeConv({1, 5, 5, 4}, {3, 3, 0, 0}), 3110,
       "Pad size at output index 1 exceeds padded output dimension.\n"},
      {"TransposeConv2d", "filter channels",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 8}).in(kF32, {3, 3, 4, 4}).out(kF32, {1, 5, 5, 4});
         b.tensorParam("stride", kU32, {2}, {2, 2}).tensorParam("pad_amount", kU32, {2, 2}, {0, 0, 0, 0});
       },
       3110, "Channel in is different between in[0] and in[1]. 8 != 4.\n"},
      {"TransposeConv2d", "groups",
       transposeConv({1, 5, 5, 8}, pad0, [](OpBuilder& b) { b.scalarU("group", 2); }), 0, ""},
      {"TransposeConv2d", "group 3", transposeConv({1, 5, 5, 4}, pad0, [](OpBuilder& b) { b.scalarU("group", 3); }),
       3110, "Channel in 8 is not divisible by groups 3.\n"},
  });
}

std::function<void(OpBuilder&)> axisAligned(std::function<void(OpBuilder&)> tweak = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {8, 4}).in(kF32, {8, 20}).in(kI32, {8}).in(kF32, {2, 3}).out(kF32, {8, 20});
    if (tweak) tweak(b);
  };
}

std::function<void(OpBuilder&)> boxNms(std::function<void(OpBuilder&)> tweak = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {10, 12}).in(kF32, {10, 3}).in(kI32, {10});
    b.out(kF32, {5, 4}).out(kF32, {5}).out(kI32, {5}).out(kI32, {5});
    b.scalarI("nms_kernel_method", 1).scalarF("nms_score_threshold", 0.1f);
    b.scalarF("iou_threshold", 0.5f).scalarF("sigma", 0.5f);
    if (tweak) tweak(b);
  };
}

std::function<void(OpBuilder&)> detection(std::vector<uint32_t> deltas,
                                          std::function<void(OpBuilder&)> params = nullptr,
                                          std::vector<uint32_t> classesOut = {2, 10}) {
  return [=](OpBuilder& b) {
    b.in(kF32, {2, 100, 5}).in(kF32, deltas).in(kF32, {200, 4});
    b.out(kF32, {2, 10}).out(kF32, {2, 10, 4}).out(kI32, classesOut).out(kU32, {2});
    b.tensorParam("delta_scaling_factors", kF32, {4}, {0, 0, 0, 0});
    b.scalarF("confidence_threshold", 0.5f).scalarF("iou_threshold", 0.5f);
    if (params) params(b);
  };
}

std::function<void(OpBuilder&)> crop(std::vector<uint32_t> out,
                                     std::function<void(OpBuilder&)> params = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {1, 32, 32, 3}).in(kF32, {4, 4}).in(kU32, {4}).out(kF32, out);
    b.tensorParam("resize_dims", kU32, {2}, {7, 7});
    if (params) params(b);
  };
}

TEST_F(ReferenceFamiliesTest, DetectionAndBoxes) {
  runCases({
      {"AxisAlignedBboxTransform", "accepted", axisAligned(), 0, ""},
      {"AxisAlignedBboxTransform", "unsigned batch index",
       axisAligned([](OpBuilder& b) { b.input(2).dataType = kU32; }), 3110,
       "Input[2] has incorrect Datatype 0x132.\n"},
      {"AxisAlignedBboxTransform", "deltas of 7",
       axisAligned([](OpBuilder& b) { b.input(1).maxDimensions[0] = 7; }), 3110,
       "First dimension of input 1 do not match numRois."},
      {"AxisAlignedBboxTransform", "a parameter",
       axisAligned([](OpBuilder& b) { b.scalarU("x", 1); }), 3110, "Wrong number of Parameters 1.\n"},
      {"BboxTransform", "boxes of four",
       [](OpBuilder& b) { b.in(kF32, {8, 4}).in(kF32, {8, 4}).in(kF32, {1, 3}).out(kF32, {8, 4}).out(kF32, {8}); },
       3110, "In[0] has incorrect dims 4 at index 1.\n"},
      {"BboxTransform", "absent second output",
       [](OpBuilder& b) {
         b.in(kF32, {8, 5}).in(kF32, {8, 5}).in(kF32, {1, 3}).out(kF32, {8, 5}).out(kAbsent);
         b.scalarF("angle_clip_threshold", 1);
       },
       0, ""},
      {"BboxTransform", "weights beside the three optional parameters",
       [](OpBuilder& b) {
         b.in(kF32, {8, 5}).in(kF32, {8, 5}).in(kF32, {1, 3}).out(kF32, {8, 5}).out(kF32, {8});
         b.tensorParam("weights", kF32, {4}, {0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u});
         b.scalarI("apply_scale", 1);
         b.tensorParam("angle_bounds", kI32, {2}, {0, 90}).scalarF("angle_clip_threshold", 1);
       },
       0, ""},
      {"BboxTransform", "integer weights",
       [](OpBuilder& b) {
         b.in(kF32, {8, 5}).in(kF32, {8, 5}).in(kF32, {1, 3}).out(kF32, {8, 5}).out(kF32, {8});
         b.tensorParam("weights", kI32, {4}, {1, 1, 1, 1});
       },
       3110, "Param[0] has incorrect Datatype 0x32.\n"},
      {"BboxTransform", "boolean apply_scale",
       [](OpBuilder& b) {
         b.in(kF32, {8, 5}).in(kF32, {8, 5}).in(kF32, {1, 3}).out(kF32, {8, 5}).out(kF32, {8});
         b.scalar("apply_scale", kB8, 1);
       },
       3110, "Param[0] has incorrect Datatype 0x508.\n"},
      {"BoxWithNmsLimit", "accepted", boxNms(), 0, ""},
      {"BoxWithNmsLimit", "classes differ", boxNms([](OpBuilder& b) { b.input(1).maxDimensions[1] = 4; }),
       3110, "In[0] and In[1] have mismatching num_classes 3 != 4.\n"},
      {"BoxWithNmsLimit", "kernel method 3", boxNms([](OpBuilder& b) { b.param(0).scalarParam.int32Value = 3; }),
       3110, "Kernel Method has invalid value 3\n."},
      {"BoxWithNmsLimit", "negative kernel method",
       boxNms([](OpBuilder& b) { b.param(0).scalarParam.int32Value = -1; }), 3110,
       "Kernel Method has invalid value 4294967295\n."},
      {"BoxWithNmsLimit", "kept boxes of five", boxNms([](OpBuilder& b) { b.output(0).maxDimensions[1] = 5; }),
       3110, "Out[0] has incorrect dimension at index 1 5."},
      {"BoxWithNmsLimit", "float pre-NMS limit",
       boxNms([](OpBuilder& b) { b.scalarF("pre_nms_limit", 10); }), 3110,
       "Param[2] has incorrect Datatype 0x232.\n"},
      {"DetectionOutput", "shared locations", detection({2, 100, 4}), 0, ""},
      {"DetectionOutput", "separate locations",
       detection({2, 100, 4}, [](OpBuilder& b) { b.scalar("share_location", kB8, 0); }), 3110,
       "Num boxes 100 was not expected value 500.\n"},
      {"DetectionOutput", "separate locations with enough boxes",
       detection({2, 500, 4}, [](OpBuilder& b) { b.scalar("share_location", kB8, 0); }), 0, ""},
      {"DetectionOutput", "NMS type 2",
       detection({2, 100, 4}, [](OpBuilder& b) { b.scalarU("nms_type", 2); }), 3110,
       "Param[3] has incorrect Value 2.\n"},
      {"DetectionOutput", "detections differ", detection({2, 100, 4}, nullptr, {2, 8}), 3110,
       "Max num detections is not the same between out[0] and out[2]. 10 != 8.\n"},
      {"DetectionOutput", "anchors for batch 2",
       [](OpBuilder& b) {
         detection({2, 100, 4})(b);
         b.input(2).maxDimensions[0] = 100;
       },
       3110, "Num anchors is not the same between in[1] and in[2]. 200 != 100.\n"},
      {"CropAndResize", "accepted", crop({4, 7, 7, 3}), 0, ""},
      {"CropAndResize", "crop width", crop({4, 7, 6, 3}), 3110,
       "Incorrect out[0] dimension at index 2. Expected 7 but got 6.\n"},
      {"CropAndResize", "interpolation mode 2",
       crop({4, 7, 7, 3}, [](OpBuilder& b) { b.scalarU("interpolation_mode", 2); }), 3110,
       "Param[1] has incorrect Value 2.\n"},
      {"CropAndResize", "short resize buffer",
       [](OpBuilder& b) {
         b.in(kF32, {1, 32, 32, 3}).in(kF32, {4, 4}).in(kU32, {4}).out(kF32, {4, 7, 7, 3});
         b.tensorParam("resize_dims", kU32, {2}, {7});
       },
       3110, "Received NULL for mandatory Param at index 0.\n"},
  });
}

// Detection and box ops test a tensor's rank before its data type, tensor parameters included.
TEST_F(ReferenceFamiliesTest, DetectionParametersTestRankBeforeDataType) {
  auto detection = [](std::function<void(OpBuilder&)> factors) {
    return [=](OpBuilder& b) {
      b.in(kF32, {2, 100, 5}).in(kF32, {2, 100, 4}).in(kF32, {200, 4});
      factors(b);
      b.scalarF("confidence_threshold", 0.5f).scalarF("iou_threshold", 0.5f);
      b.out(kF32, {2, 10}).out(kF32, {2, 10, 4}).out(kI32, {2, 10}).out(kU32, {2});
    };
  };
  auto crop = [](std::function<void(OpBuilder&)> dims) {
    return [=](OpBuilder& b) {
      b.in(kF32, {1, 32, 32, 3}).in(kF32, {4, 4}).in(kU32, {4});
      dims(b);
      b.out(kF32, {4, 7, 7, 3});
    };
  };
  auto bbox = [](std::function<void(OpBuilder&)> bounds) {
    return [=](OpBuilder& b) {
      b.in(kF32, {8, 5}).in(kF32, {8, 5}).in(kF32, {2, 3}).out(kF32, {8, 5}).out(kF32, {8});
      bounds(b);
    };
  };
  runCases({
      {"DetectionOutput", "factors of rank 2 and a wrong data type",
       detection([](OpBuilder& b) { b.tensorParam("delta_scaling_factors", kU32, {2, 2}, {0, 0, 0, 0}); }),
       3110, "Param[0] has incorrect Rank 2.\n"},
      {"DetectionOutput", "factors of rank 1 and a wrong data type",
       detection([](OpBuilder& b) { b.tensorParam("delta_scaling_factors", kU32, {4}, {0, 0, 0, 0}); }),
       3110, "Param[0] has incorrect Datatype 0x132.\n"},
      {"CropAndResize", "resize dims of rank 2 and a wrong data type",
       crop([](OpBuilder& b) { b.tensorParam("resize_dims", kI32, {1, 2}, {7, 7}); }), 3110,
       "Param[0] has incorrect Rank 2.\n"},
      {"CropAndResize", "resize dims of rank 1 and a wrong data type",
       crop([](OpBuilder& b) { b.tensorParam("resize_dims", kI32, {2}, {7, 7}); }), 3110,
       "Param[0] has incorrect Datatype 0x32.\n"},
      {"BboxTransform", "angle bounds of rank 2 and a wrong data type",
       bbox([](OpBuilder& b) { b.tensorParam("angle_bounds", kF32, {1, 2}, {0, 0}); }), 3110,
       "Param[0] has incorrect Rank 2.\n"},
      {"BboxTransform", "angle bounds of rank 1", bbox([](OpBuilder& b) {
         b.tensorParam("angle_bounds", kI32, {2}, {0, 0});
       }),
       0, ""},
  });
}

TEST_F(ReferenceFamiliesTest, TypeAndLayout) {
  auto depthToSpace = [](std::vector<uint32_t> in, std::vector<uint32_t> out, const char* name) {
    return [=](OpBuilder& b) { b.in(kF32, in).out(kF32, out).tensorParam(name, kU32, {2}, {2, 2}); };
  };
  runCases({
      {"BatchToSpace", "block and crops",
       [](OpBuilder& b) {
         b.in(kF32, {4, 2, 2, 1}).out(kF32, {9, 9, 9, 9}).tensorParam("block_size", kU32, {2}, {2, 2});
         b.tensorParam("crops", kU32, {2, 2}, {0, 0, 0, 0});
       },
       0, ""},
      {"BatchToSpace", "crops of rank 1 and float",
       [](OpBuilder& b) {
         b.in(kF32, {4, 2, 2, 1}).out(kF32, {1, 4, 4, 1}).tensorParam("block_size", kU32, {2}, {2, 2});
         b.tensorParam("crops", kF32, {4}, {0, 0, 0, 0});
       },
       3110, "Param[1] has incorrect Rank 1.\n"},
      {"BatchToSpace", "two parameters without crops",
       [](OpBuilder& b) {
         b.in(kF32, {4, 2, 2, 1}).out(kF32, {1, 4, 4, 1}).tensorParam("block_size", kU32, {2}, {2, 2});
         b.scalarU("x", 0);
       },
       3110, "Received NULL for mandatory Param at index 1.\n"},
      {"Cast", "to boolean", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kB8, {2, 3}); }, 0, ""},
      {"Cast", "transposed shape", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kB8, {3, 2}); }, 3110,
       "Tensor 1 and 2 have mismatching dimension at index 0. 2 != 3.\n"},
      {"Cast", "absent input", [](OpBuilder& b) { b.in(kAbsent).out(kB8, {3, 2}); }, 3110,
       "Input[-1] of ID 1 was NULL but is mandatory.\n"},
      {"ChannelShuffle", "axis equal to the rank",
       [](OpBuilder& b) { b.in(kF32, {1, 4}).out(kF32, {1, 4}).scalarU("num_groups", 2).scalarU("axis", 2); },
       3110, "Param[1] has incorrect Value 2.\n"},
      {"ChannelShuffle", "output rank",
       [](OpBuilder& b) { b.in(kF32, {1, 4}).out(kF32, {4}).scalarU("num_groups", 2); }, 3110,
       "Output[0] has incorrect Rank 1.\n"},
      {"ChannelShuffle", "dimensions are not compared",
       [](OpBuilder& b) { b.in(kF32, {1, 4}).out(kF32, {7, 7}).scalarU("num_groups", 2); }, 0, ""},
      {"Concat", "along axis 1",
       [](OpBuilder& b) { b.in(kF32, {2, 3, 4}).in(kF32, {2, 5, 4}).out(kF32, {2, 8, 4}).scalarU("axis", 1); },
       0, ""},
      {"Concat", "default axis is the last",
       [](OpBuilder& b) { b.in(kF32, {2, 3, 4}).in(kF32, {2, 5, 4}).out(kF32, {2, 8, 4}); }, 3110,
       "Inputs 0 and 1 have mismatching dimension at index 1. 5 != 3.\n"},
      {"Concat", "single input", [](OpBuilder& b) { b.in(kF32, {4, 4}).out(kF32, {4, 5}); }, 3110,
       "Output 0 had incorrect value at axis dim 1. Expected 4 got 5.\n"},
      {"Concat", "output off the axis",
       [](OpBuilder& b) { b.in(kF32, {4, 4}).in(kF32, {4, 2}).out(kF32, {3, 6}); }, 3110,
       "Tensor 3 and 1 have mismatching dimension at index 0. 3 != 4.\n"},
      {"Concat", "rank-0 first input", [](OpBuilder& b) { b.in(kF32, {}).out(kF32, {}); }, 3110,
       "Input[0] has incorrect Rank 0.\n"},
      {"Concat", "second input rank",
       [](OpBuilder& b) { b.in(kF32, {4, 4}).in(kF32, {4}).out(kF32, {4, 8}); }, 3110,
       "Input[1] has incorrect Rank 1.\n"},
      {"DepthToSpace", "block 2", depthToSpace({1, 2, 2, 12}, {1, 4, 4, 3}, "block_size"), 0, ""},
      {"DepthToSpace", "channels round down", depthToSpace({1, 2, 2, 13}, {1, 4, 4, 3}, "block_size"), 0, ""},
      {"DepthToSpace", "own text", depthToSpace({1, 2, 2, 12}, {1, 4, 4, 4}, "block_size"), 3110,
       "Incorrect output dimension at index 3. Expected 3 got 4.\n"},
      {"DepthToSpace", "other name", depthToSpace({1, 2, 2, 12}, {1, 4, 4, 3}, "block"), 3110,
       "Received NULL for mandatory Param at index 0.\n"},
      {"DepthToSpace", "zero block",
       [](OpBuilder& b) {
         b.in(kF32, {1, 2, 2, 12}).out(kF32, {1, 0, 4, 0}).tensorParam("block_size", kU32, {2}, {0, 2});
       },
       0, ""},
      {"Dequantize", "integer input", [](OpBuilder& b) { b.in(kI32, {2}).out(kF32, {2}); }, 3110,
       "Input[0] has incorrect Datatype 0x32.\n"},
      {"Dequantize", "half output is tolerated",
       [](OpBuilder& b) { b.in(VYN_DATATYPE_SFIXED_POINT_8, {2}).out(kF16, {2}); }, 0, ""},
  });
}

// A quantized conversion between tensors of type 3 with the given scales and offsets.
std::function<void(OpBuilder&)> convert(uint32_t inType, float inScale, int32_t inOffset,
                                        uint32_t outType, float outScale, int32_t outOffset) {
  return [=](OpBuilder& b) {
    b.in(inType, {2, 2}).out(outType, {2, 2});
    b.input(0).type = VYN_TENSOR_TYPE_NATIVE;
    b.output(0).type = VYN_TENSOR_TYPE_NATIVE;
    b.input(0).quantizeParams.scaleOffsetEncoding = {inScale, inOffset};
    b.output(0).quantizeParams.scaleOffsetEncoding = {outScale, outOffset};
  };
}

TEST_F(ReferenceFamiliesTest, Convert) {
  constexpr uint32_t kQs8 = VYN_DATATYPE_SFIXED_POINT_8;
  constexpr uint32_t kQs16 = VYN_DATATYPE_SFIXED_POINT_16;
  constexpr uint32_t kQu8 = VYN_DATATYPE_UFIXED_POINT_8;
  runCases({
      {"Convert", "same quantization", convert(kQs8, 0.5f, 3, kQs8, 0.5f, 3), 0, ""},
      {"Convert", "offset change alone", convert(kQs8, 0.5f, 0, kQs8, 0.5f, 10), 0, ""},
      {"Convert", "same range at 16 bits", convert(kQs8, 1.0f, 0, kQs16, 0.00390625f, 0), 0, ""},
      {"Convert", "range doubled", convert(kQu8, 1.0f, 0, kQu8, 2.0f, 0), 3110,
       "Quantization was not preserved between input and output"},
      {"Convert", "client output is left alone",
       [](OpBuilder& b) {
         convert(kQu8, 1.0f, 0, kQu8, 2.0f, 0)(b);
         b.output(0).type = VYN_TENSOR_TYPE_APP_READWRITE;
       },
       0, ""},
      {"Convert", "32-bit quantized types",
       convert(VYN_DATATYPE_SFIXED_POINT_32, 1.0f, 0, VYN_DATATYPE_SFIXED_POINT_32, 1.0f, 0), 0, ""},
      {"Convert", "shape", [](OpBuilder& b) { b.in(kF32, {2, 2}).out(kF32, {4}); }, 3110,
       "Tensor 2 and 1 have mismatching rank. 1 != 2"},
      {"Convert", "dynamic input on a native tensor",
       [](OpBuilder& b) {
         convert(kQs8, 0.5f, 3, kQs8, 0.5f, 3)(b);
         b.scalar("dynamic_input_data", kB8, 1);
       },
       3110, "Dynamic input data was true but in[0] was not APP_WRITE or APP_READWRITE. Got 0x3."},
      {"Convert", "dynamic input false",
       [](OpBuilder& b) {
         convert(kQs8, 0.5f, 3, kQs8, 0.5f, 3)(b);
         b.scalar("dynamic_input_data", kB8, 0);
       },
       0, ""},
      {"Convert", "dynamic flag as integer",
       [](OpBuilder& b) {
         convert(kQs8, 0.5f, 3, kQs8, 0.5f, 3)(b);
         b.scalarU("dynamic_output_data", 1);
       },
       3110, "Param[0] has incorrect Datatype 0x132.\n"},
  });
}

TEST_F(ReferenceFamiliesTest, ConvertWarnsAboutEachDeviation) {
  OpBuilder b("Convert");
  convert(VYN_DATATYPE_UFIXED_POINT_8, 1.0f, 0, VYN_DATATYPE_UFIXED_POINT_8, 2.0f, 0)(b);
  EXPECT_EQ(vyn::cpu::ConvertValidator::validate(b.config()), 3110u);
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "Test Scale not preserved between input and output. 1.000000 != 2.000000.\n",
                            "Min/max range not preserved between input and output. 256.000000 != 512.000000.\n",
                            "Min/max range not preserved between input and output. 255.000000 != 510.000000.\n"}));
}

TEST_F(ReferenceFamiliesTest, ConvertPerAxisListsAreReadWithinBothLists) {
  Vyn_ScaleOffset_t inPairs[3] = {{1.0f, 0}, {1.0f, 0}, {1.0f, 0}};
  Vyn_ScaleOffset_t outPairs[3] = {{1.0f, 0}, {2.0f, 0}, {1.0f, 0}};
  OpBuilder b("Convert");
  convert(VYN_DATATYPE_UFIXED_POINT_8, 0, 0, VYN_DATATYPE_UFIXED_POINT_8, 0, 0)(b);
  b.input(0).quantizeParams.encoding = 1;
  b.input(0).quantizeParams.axisScaleOffsetEncoding = {3, inPairs};
  b.output(0).quantizeParams.encoding = 1;
  b.output(0).quantizeParams.axisScaleOffsetEncoding = {3, outPairs};
  EXPECT_EQ(vyn::cpu::ConvertValidator::validate(b.config()), 3110u);
  EXPECT_EQ(firstError(), "Quantization was not preserved between input and output at index 1");

  // An output list shorter than the input's is refused where it ends.
  outPairs[1] = {1.0f, 0};
  b.output(0).quantizeParams.axisScaleOffsetEncoding = {2, outPairs};
  LogCapture::clear();
  EXPECT_EQ(vyn::cpu::ConvertValidator::validate(b.config()), 3110u);
  EXPECT_EQ(firstError(), "Quantization was not preserved between input and output at index 2");
  EXPECT_EQ(vyn::cpu::getDataTypeSize(b.input(0)), 1u);
}

std::function<void(OpBuilder&)> proposals(std::function<void(OpBuilder&)> tweak = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {1, 8, 8, 3}).in(kF32, {1, 8, 8, 12}).in(kF32, {3, 4}).in(kF32, {1, 2});
    b.out(kF32, {6}).out(kF32, {6, 4}).out(kI32, {6});
    b.tensorParam("img_size_ratio", kF32, {2}, {0, 0}).scalarF("iou_threshold", 0.7f);
    if (tweak) tweak(b);
  };
}

std::function<void(OpBuilder&)> heatMap(std::function<void(OpBuilder&)> tweak = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {4, 56, 56, 17}).in(kF32, {4, 4}).out(kF32, {4, 17}).out(kF32, {4, 17, 2});
    if (tweak) tweak(b);
  };
}

std::function<void(OpBuilder&)> instanceNorm(std::vector<uint32_t> gamma,
                                             std::function<void(OpBuilder&)> params = nullptr) {
  return [=](OpBuilder& b) {
    b.in(kF32, {1, 8, 8, 16}).in(kF32, gamma).in(kF32, {16}).out(kF32, {1, 8, 8, 16});
    if (params) params(b);
  };
}

TEST_F(ReferenceFamiliesTest, DenseDetectionImage) {
  auto fc = [](std::vector<uint32_t> in, std::vector<uint32_t> out) {
    return [=](OpBuilder& b) { b.in(kF32, in).in(kF32, {10, 12}).out(kF32, out); };
  };
  runCases({
      {"FullyConnected", "reshaped batch", fc({2, 3, 4}, {2, 10}), 0, ""},
      {"FullyConnected", "rank-1 output", fc({2, 3, 4}, {10}), 0, ""},
      {"FullyConnected", "batch", fc({2, 3, 4}, {3, 10}), 3110,
       "Mismatch in batch between inputs and outputs. 2 != 3.\n"},
      {"FullyConnected", "units", fc({2, 3, 4}, {2, 11}), 3110,
       "Out[0] dimension at index 1 was not equal to outer weights dim. 11 != 10.\n "},
      {"FullyConnected", "not reshapable", fc({2, 3, 5}, {2, 10}), 3110,
       "Input 0 was not reshapable to [batch, n]. Expected total activation dims 30 to be a multiple "
       "of n 12.\n"},
      {"FullyConnected", "vector input", fc({12}, {1, 10}), 0, ""},
      {"FullyConnected", "vector of 11", fc({11}, {10}), 3110,
       "Mistmatch in n between in[0] and in[1]. 11 != 12.\n"},
      {"FullyConnected", "empty weights",
       [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {10, 0}).out(kF32, {2, 10}); }, 3110,
       "Input 0 was not reshapable to [batch, n]. Expected total activation dims 6 to be a multiple "
       "of n 0.\n"},
      {"FullyConnected", "bias of 9",
       [](OpBuilder& b) { b.in(kF32, {12}).in(kF32, {10, 12}).in(kF32, {9}).out(kF32, {10}); }, 3110,
       "Mismatch in dimension of biases in[2] 9 and weights outer dimension in[1] 10.\n"},
      {"FullyConnected", "absent bias",
       [](OpBuilder& b) { b.in(kF32, {12}).in(kF32, {10, 12}).in(kAbsent).out(kF32, {10}); }, 0, ""},
      {"FullyConnected", "a parameter",
       [](OpBuilder& b) { b.in(kF32, {12}).in(kF32, {10, 12}).out(kF32, {10}).scalarU("x", 0); }, 3110,
       "Wrong number of Parameters 1.\n"},
      {"GenerateProposals", "accepted", proposals(), 0, ""},
      {"GenerateProposals", "deltas", proposals([](OpBuilder& b) { b.input(1).maxDimensions[3] = 3; }),
       3110, "Incorrect in[1] dimension at index 3. Expected 12 but got 3.\n"},
      {"GenerateProposals", "missing iou threshold",
       proposals([](OpBuilder& b) {
         b.param(1).name = "iou";
         b.scalarU("pre_nms_limit", 10);
       }),
       3110, "Received NULL for mandatory Param at index 2.\n"},
      {"GenerateProposals", "scalar ratio",
       [](OpBuilder& b) {
         b.in(kF32, {1, 8, 8, 3}).in(kF32, {1, 8, 8, 12}).in(kF32, {3, 4}).in(kF32, {1, 2});
         b.out(kF32, {6}).out(kF32, {6, 4}).out(kI32, {6});
         b.scalarF("img_size_ratio", 1).scalarF("iou_threshold", 0.7f);
       },
       3110, "Param img_size_ratio expected to be tensor but is of type 0x0.\n"},
      {"GenerateProposals", "unknown third parameter",
       proposals([](OpBuilder& b) { b.scalarF("nms", 1); }), 3110,
       "Found incorrect number of found Parameters. Found 2 expected 3.\n"},
      {"GenerateProposals", "float batch indices",
       proposals([](OpBuilder& b) { b.output(2).dataType = kF32; }), 3110,
       "Output[2] has incorrect Datatype 0x232.\n"},
      {"GenerateProposals", "image information of three",
       proposals([](OpBuilder& b) { b.input(3).maxDimensions[1] = 3; }), 3110,
       "Last dimension of in[3] was 3 but expected 2.\n"},
      {"ExtractGlimpse", "accepted",
       [](OpBuilder& b) {
         b.in(kF32, {2, 32, 32, 3}).in(kF32, {2, 2}).out(kF32, {2, 5, 7, 3});
         b.tensorParam("size", kI32, {2}, {5, 7}).scalarI("noise", 2);
       },
       0, ""},
      {"ExtractGlimpse", "noise 3",
       [](OpBuilder& b) {
         b.in(kF32, {2, 32, 32, 3}).in(kF32, {2, 2}).out(kF32, {2, 5, 7, 3});
         b.tensorParam("size", kI32, {2}, {5, 7}).scalarI("noise", 3);
       },
       3110, "Param[1] has incorrect Value 3.\n"},
      {"ExtractGlimpse", "glimpse size",
       [](OpBuilder& b) {
         b.in(kF32, {2, 32, 32, 3}).in(kF32, {2, 2}).out(kF32, {2, 5, 5, 3});
         b.tensorParam("size", kI32, {2}, {5, 7});
       },
       3110, "Incorrect out[0] dimension at index 2. Expected 7 but got 5.\n"},
      {"HeatMapMaxKeyPoint", "accepted", heatMap(), 0, ""},
      {"HeatMapMaxKeyPoint", "boxes of five", heatMap([](OpBuilder& b) { b.input(1).maxDimensions[1] = 5; }),
       3110, "In[1] does not have dimension 4 at index 1. Got 5.\n"},
      {"HeatMapMaxKeyPoint", "keypoints", heatMap([](OpBuilder& b) { b.output(1).maxDimensions[1] = 16; }),
       3110, "Num keypoints not equal between in[0] and out[1]. 17 != 16\n"},
      {"ImageProjectionTransform", "another output type",
       [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {1, 8}).out(kI32, {1, 4, 4, 3}); }, 0, ""},
      {"ImageProjectionTransform", "mode 2",
       [](OpBuilder& b) {
         b.in(kF32, {1, 4, 4, 3}).in(kF32, {1, 8}).out(kF32, {1, 4, 4, 3}).scalarU("interpolation_mode", 2);
       },
       3110, "Param[0] has incorrect Value 2.\n"},
      {"InstanceNorm", "per channel", instanceNorm({16}), 0, ""},
      {"InstanceNorm", "broadcast", instanceNorm({1}), 0, ""},
      {"InstanceNorm", "eight", instanceNorm({8}), 3110, "Channel does not match between in[0] and in[1].\n"},
      {"InstanceNorm", "region 3", instanceNorm({16}, [](OpBuilder& b) { b.scalarU("region", 3); }), 3110,
       "Param[0] has incorrect Value 3.\n"},
      {"InstanceNorm", "mode 2", instanceNorm({16}, [](OpBuilder& b) { b.scalarU("mode", 2); }), 3110,
       "Param[0] has incorrect Value 2.\n"},
      {"InstanceNorm", "unknown parameter", instanceNorm({16}, [](OpBuilder& b) { b.scalarU("eps", 0); }),
       3110, "Found incorrect number of found Parameters. Found 0 expected 1.\n"},
  });
}

const char* const kReferenceOpTypes[] = {
    "ArgbToRgb", "Argmax", "Argmin", "AxisAlignedBboxTransform", "Batchnorm", "BatchToSpace",
    "BboxTransform", "BoxWithNmsLimit", "Cast", "ChannelShuffle", "Concat", "Conv2d", "Convert",
    "Correlation1D", "CropAndResize", "DepthToSpace", "DepthWiseConv2d", "Dequantize",
    "DetectionOutput", "ElementWiseAbs", "ElementWiseAdd", "ElementWiseAnd", "ElementWiseCeil",
    "ElementWiseCos", "ElementWiseDivide", "ElementWiseEqual", "ElementWiseExp", "ElementWiseFloor",
    "ElementWiseFloorDiv", "ElementWiseGreater", "ElementWiseGreaterEqual", "ElementWiseLess",
    "ElementWiseLessEqual", "ElementWiseLog", "ElementWiseMaximum", "ElementWiseMinimum",
    "ElementWiseMultiply", "ElementWiseNeg", "ElementWiseNot", "ElementWiseNotEqual", "ElementWiseOr",
    "ElementWisePower", "ElementWiseRound", "ElementWiseRsqrt", "ElementWiseSelect", "ElementWiseSin",
    "ElementWiseSquareRoot", "ElementWiseSubtract", "Elu", "ExpandDims", "ExtractGlimpse",
    "FullyConnected", "Gather", "Gelu", "GenerateProposals", "HardSwish", "HeatMapMaxKeyPoint",
    "ImageProjectionTransform", "InstanceNorm", "L2Norm", "L2Pool2d", "LayerNorm", "LogSoftmax", "Lrn",
    "Lstm", "Moments", "MultiClassNms", "Nv21ToRgb", "OneHot", "Pack", "MatMul", "Pad", "PoolAvg2d",
    "PoolMax2d", "Prelu", "Quantize", "ReduceMax", "ReduceMean", "ReduceMin", "ReduceProd",
    "ReduceSum", "Relu", "Relu1", "Relu6", "ReluMinMax", "Reshape", "ResizeBilinear",
    "ResizeNearestNeighbor", "RoiAlign", "RoiPooling", "Sigmoid", "Softmax", "SpaceToBatch",
    "SpaceToDepth", "Split", "Squeeze", "StridedSlice", "Tanh", "Tile", "TopK", "Transpose",
    "TransposeConv2d", "UnPack"};

TEST_F(ReferenceFamiliesTest, MapsHoldEveryOpType) {
  auto reference = vyn::cpu::buildReferenceValidatorMap();
  std::set<std::string> expected(std::begin(kReferenceOpTypes), std::end(kReferenceOpTypes));
  std::set<std::string> held;
  for (const auto& entry : *reference) {
    held.insert(entry.first);
    EXPECT_NE(entry.second, nullptr) << entry.first;
  }
  EXPECT_EQ(expected.size(), 103u);
  EXPECT_EQ(held, expected);

  std::set<std::string> registry;
  for (size_t i = 0; i < vyn::cpu::builtinOpCount(); ++i) registry.insert(vyn::cpu::builtinOpName(i));
  std::set<std::string> cpu;
  auto cpuMap = vyn::cpu::buildCpuValidatorMap();
  for (const auto& entry : *cpuMap) cpu.insert(entry.first);
  EXPECT_EQ(registry.size(), vyn::cpu::kBuiltinOpCount);
  EXPECT_EQ(cpu, registry);
}

// One configuration per CPU op type that the whole chain accepts.
std::vector<std::pair<const char*, std::function<void(OpBuilder&)>>> chainConfigs() {
  const std::vector<uint32_t> pad1 = {1, 1, 1, 1}, pad0 = {0, 0, 0, 0};
  auto unary = [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 3}); };
  auto binary = [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3}).out(kF32, {2, 3}); };
  auto compare = [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3}).out(kB8, {2, 3}); };
  auto logical = [](OpBuilder& b) { b.in(kB8, {4}).in(kB8, {4}).out(kB8, {4}); };
  std::vector<std::pair<const char*, std::function<void(OpBuilder&)>>> list;
  for (const char* op : {"ElementWiseAbs", "ElementWiseNeg", "ElementWiseSquareRoot", "ElementWiseCeil",
                         "ElementWiseExp", "ElementWiseFloor", "ElementWiseLog", "ElementWiseRound",
                         "ElementWiseRsqrt", "ElementWiseSin", "Gelu", "HardSwish", "Elu", "Relu",
                         "Relu6", "Sigmoid", "Tanh", "Cast", "Convert", "Softmax"})
    list.push_back({op, unary});
  for (const char* op : {"ElementWiseAdd", "ElementWiseDivide", "ElementWiseFloorDiv",
                         "ElementWiseMaximum", "ElementWiseMinimum", "ElementWiseMultiply",
                         "ElementWiseSubtract", "ElementWisePower"})
    list.push_back({op, binary});
  for (const char* op : {"ElementWiseEqual", "ElementWiseGreater", "ElementWiseGreaterEqual",
                         "ElementWiseLess", "ElementWiseLessEqual", "ElementWiseNotEqual"})
    list.push_back({op, compare});
  list.push_back({"ElementWiseAnd", logical});
  list.push_back({"ElementWiseOr", logical});
  list.push_back({"ElementWiseNot", [](OpBuilder& b) { b.in(kB8, {4}).out(kB8, {4}); }});
  list.push_back({"ElementWiseSelect", [](OpBuilder& b) { b.in(kB8, {4}).in(kF32, {4}).in(kF32, {4}).out(kF32, {4}); }});
  list.push_back({"ReluMinMax", [unary](OpBuilder& b) { unary(b); b.scalarF("min_value", 0).scalarF("max_value", 6); }});
  list.push_back({"ExpandDims", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 1, 3}).scalarU("axis", 1); }});
  list.push_back({"Gather", [](OpBuilder& b) { b.in(kF32, {5, 4}).in(kU32, {2}).out(kF32, {2, 4}).scalarI("axis", 0); }});
  list.push_back({"Lstm", [](OpBuilder& b) {
                    const std::vector<std::vector<uint32_t>> dims = {{2, 3}, {4, 3}, {4, 3}, {4, 3}, {4, 4}, {4, 4},
                                                                     {4, 4}, {4},    {4},    {4},    {2, 4}, {2, 4}};
                    for (const auto& d : dims) b.in(kF32, d);
                    b.out(kF32, {2, 4}).out(kF32, {2, 4}).out(kF32, {2, 4});
                  }});
  list.push_back({"ArgbToRgb", [](OpBuilder& b) { b.in(kF32, {1, 2, 2, 4}).out(kF32, {1, 2, 2, 3}).scalar("reverse_output", kB8, 0); }});
  list.push_back({"Argmax", [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kU32, {2}).scalarU("axis", 1); }});
  list.push_back({"Argmin", [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kU32, {5}).scalarU("axis", 0); }});
  list.push_back({"Conv2d", conv({1, 5, 5, 8}, {3, 3, 8, 16}, {1, 5, 5, 16}, {1, 1}, pad1)});
  list.push_back({"DepthWiseConv2d", conv({1, 5, 5, 8}, {3, 3, 1, 16}, {1, 5, 5, 16}, {1, 1}, pad1)});
  list.push_back({"TransposeConv2d", transposeConv({1, 5, 5, 4}, pad0)});
  list.push_back({"Correlation1D", [](OpBuilder& b) {
                    b.in(kF32, {1, 4, 6, 3}).in(kF32, {1, 4, 6, 3}).out(kF32, {1, 4, 6, 9});
                    b.scalarU("displacement", 4).scalarI("shift", 0);
                  }});
  list.push_back({"Batchnorm", [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {3}).in(kF32, {3}).out(kF32, {1, 4, 4, 3}); }});
  list.push_back({"FullyConnected", [](OpBuilder& b) { b.in(kF32, {2, 12}).in(kF32, {10, 12}).in(kF32, {10}).out(kF32, {2, 10}); }});
  list.push_back({"MatMul", [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {3, 4}).out(kF32, {2, 4}); }});
  list.push_back({"Prelu", [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {3}).out(kF32, {1, 4, 4, 3}); }});
  list.push_back({"LayerNorm", [](OpBuilder& b) {
                    b.in(kF32, {2, 3, 4}).in(kF32, {4}).in(kF32, {4}).out(kF32, {2, 3, 4});
                    b.tensorParam("axes", kU32, {1}, {2});
                  }});
  list.push_back({"L2Norm", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {2, 3}).scalarU("axis", 1); }});
  list.push_back({"Lrn", [](OpBuilder& b) { b.in(kF32, {1, 2, 3, 4}).out(kF32, {1, 2, 3, 4}).scalarI("radius", 2); }});
  list.push_back({"InstanceNorm", instanceNorm({16})});
  list.push_back({"LogSoftmax", [unary](OpBuilder& b) { unary(b); b.scalarU("axis", 1).scalarF("beta", 1); }});
  list.push_back({"L2Pool2d", pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1)});
  list.push_back({"PoolAvg2d", pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1)});
  list.push_back({"PoolMax2d", pool({1, 5, 5, 1}, {1, 3, 3, 1}, {3, 3}, {2, 2}, pad1)});
  for (const char* op : {"ReduceMax", "ReduceMean", "ReduceMin", "ReduceProd", "ReduceSum"})
    list.push_back({op, reduce({2, 3, 4, 5}, {2, 5}, {1, 2})});
  for (const char* op : {"ResizeBilinear", "ResizeNearestNeighbor"})
    list.push_back({op, [](OpBuilder& b) { b.in(kF32, {1, 2, 2, 1}).out(kF32, {1, 4, 4, 1}); }});
  list.push_back({"RoiAlign", roi({5, 4}, {5}, {5, 2, 2, 3})});
  list.push_back({"RoiPooling", roi({5, 4}, {5}, {5, 2, 2, 3})});
  list.push_back({"Reshape", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {6}); }});
  list.push_back({"Squeeze", [](OpBuilder& b) { b.in(kF32, {1, 3}).out(kF32, {3}); }});
  list.push_back({"OneHot", [](OpBuilder& b) { b.in(kI32, {3}).out(kF32, {3, 4}).scalarU("depth", 4); }});
  list.push_back({"Pack", [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kF32, {2, 3}).out(kF32, {2, 2, 3}).scalarU("axis", 1); }});
  list.push_back({"Split", [](OpBuilder& b) {
                    b.in(kF32, {4, 6}).scalarU("axis", 1).tensorParam("split_index", kU32, {1}, {2});
                    b.out(kF32, {4, 2}).out(kF32, {4, 4});
                  }});
  list.push_back({"UnPack", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3}).out(kF32, {3}).scalarU("axis", 0); }});
  list.push_back({"Tile", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {4, 3}).tensorParam("multiples", kU32, {2}, {2, 1}); }});
  list.push_back({"TopK", [](OpBuilder& b) { b.in(kF32, {2, 5}).out(kF32, {2, 3}).out(kI32, {2, 3}).scalarU("k", 3); }});
  list.push_back({"Transpose", [](OpBuilder& b) { b.in(kF32, {2, 3}).out(kF32, {3, 2}).tensorParam("perm", kU32, {2}, {1, 0}); }});
  list.push_back({"Pad", [](OpBuilder& b) {
                    b.in(kF32, {2, 3}).out(kF32, {4, 5}).scalarU("scheme", 0);
                    b.tensorParam("pad_amount", kU32, {2, 2}, {1, 1, 0, 2}).scalarF("pad_constant_value", 0);
                  }});
  list.push_back({"SpaceToBatch", [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).out(kF32, {4, 2, 2, 3}).tensorParam("block_size", kU32, {2}, {2, 2}); }});
  list.push_back({"SpaceToDepth", [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).out(kF32, {1, 2, 2, 12}).tensorParam("block_size", kU32, {2}, {2, 2}); }});
  list.push_back({"BatchToSpace", [](OpBuilder& b) { b.in(kF32, {4, 2, 2, 3}).out(kF32, {1, 4, 4, 3}).tensorParam("block_size", kU32, {2}, {2, 2}); }});
  list.push_back({"DepthToSpace", [](OpBuilder& b) { b.in(kF32, {1, 2, 2, 12}).out(kF32, {1, 4, 4, 3}).tensorParam("block_size", kU32, {2}, {2, 2}); }});
  list.push_back({"ChannelShuffle", [](OpBuilder& b) { b.in(kF32, {1, 4}).out(kF32, {1, 4}).scalarU("num_groups", 2); }});
  list.push_back({"StridedSlice", slice({6, 4}, {3, 4}, {0, 6, 2, 0, 4, 1})});
  list.push_back({"Concat", [](OpBuilder& b) { b.in(kF32, {2, 3}).in(kU32, {2, 5}).out(kF32, {2, 8}); }});
  list.push_back({"Dequantize", [](OpBuilder& b) { b.in(VYN_DATATYPE_UFIXED_POINT_8, {2}).out(kF32, {2}); }});
  list.push_back({"Quantize", [](OpBuilder& b) { b.in(kF32, {2}).out(VYN_DATATYPE_SFIXED_POINT_8, {2}); }});
  list.push_back({"Moments", [](OpBuilder& b) {
                    b.in(kF32, {2, 3}).out(kF32, {2}).out(kF32, {2});
                    b.tensorParam("axes", kI32, {1}, {1}).scalar("keep_dims", kB8, 0);
                  }});
  list.push_back({"Nv21ToRgb", [](OpBuilder& b) { b.in(kF32, {6, 4}).out(kF32, {1, 4, 4, 3}).scalarI("output_order", 0); }});
  list.push_back({"AxisAlignedBboxTransform", axisAligned()});
  list.push_back({"BboxTransform", [](OpBuilder& b) {
                    b.in(kF32, {8, 5}).in(kF32, {8, 5}).in(kF32, {1, 3}).out(kF32, {8, 5}).out(kF32, {8});
                  }});
  list.push_back({"BoxWithNmsLimit", boxNms()});
  list.push_back({"MultiClassNms", nms(0, 4)});
  list.push_back({"DetectionOutput", detection({2, 100, 4})});
  list.push_back({"GenerateProposals", proposals()});
  list.push_back({"CropAndResize", crop({4, 7, 7, 3})});
  list.push_back({"ExtractGlimpse", [](OpBuilder& b) {
                    b.in(kF32, {2, 32, 32, 3}).in(kF32, {2, 2}).out(kF32, {2, 5, 7, 3});
                    b.tensorParam("size", kI32, {2}, {5, 7});
                  }});
  list.push_back({"HeatMapMaxKeyPoint", heatMap([](OpBuilder& b) {
                    b.input(1).dataType = kI32;
                    b.output(1).dataType = kI32;
                  })});
  list.push_back({"ImageProjectionTransform", [](OpBuilder& b) { b.in(kF32, {1, 4, 4, 3}).in(kF32, {1, 8}).out(kF32, {1, 4, 4, 3}); }});
  return list;
}

TEST_F(ReferenceFamiliesTest, EveryCpuOpTypeHasAnAcceptedConfiguration) {
  vyn::cpu::CpuOpValidator* shared = vyn::cpu::sharedCpuOpValidator();
  ASSERT_NE(shared, nullptr);
  vyn::cpu::CpuOpValidator& validator = *shared;
  std::set<std::string> covered;
  for (auto& entry : chainConfigs()) {
    SCOPED_TRACE(entry.first);
    LogCapture::clear();
    OpBuilder b(entry.first);
    entry.second(b);
    EXPECT_EQ(validator.validate(b.config()), 0u);
    EXPECT_EQ(firstError(), "");
    covered.insert(entry.first);
  }
  EXPECT_EQ(covered.size(), vyn::cpu::kBuiltinOpCount);
  EXPECT_EQ(validator.registeredBackendValidators(), vyn::cpu::kBuiltinOpCount);
}

}  // namespace
