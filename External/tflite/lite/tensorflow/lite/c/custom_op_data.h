/* Parameter records of the system's own kernels. A node class fills its record and hands its
 * address to the kernel as the node's builtin_data; field order and widths are binding for both
 * sides. Records "laid out as" a builtin record keep that record's offsets for the shared
 * fields. */
#ifndef TENSORFLOW_LITE_C_CUSTOM_OP_DATA_H_
#define TENSORFLOW_LITE_C_CUSTOM_OP_DATA_H_

#include <stdbool.h>
#include <stdint.h>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Convolution; the first six fields are those of TfLiteConvParams. */
typedef struct TfLiteCustomConvParams {
  TfLitePadding padding;
  int32_t stride_width;
  int32_t stride_height;
  TfLiteFusedActivation activation;
  int32_t dilation_width_factor;
  int32_t dilation_height_factor;
  TfLitePaddingValues paddingValues;
  uint32_t group;
  bool dynamicWeights;
} TfLiteCustomConvParams;

/* Depthwise convolution; the first seven fields are those of TfLiteDepthwiseConvParams. */
typedef struct TfLiteCustomDepthwiseConvParams {
  TfLitePadding padding;
  int32_t stride_width;
  int32_t stride_height;
  int32_t depthMultiplier;
  TfLiteFusedActivation activation;
  int32_t dilation_width_factor;
  int32_t dilation_height_factor;
  TfLitePaddingValues paddingValues;
} TfLiteCustomDepthwiseConvParams;

typedef struct TfLiteCustomTransposeConvParams {
  TfLitePadding padding;
  int32_t strideWidth;
  int32_t strideHeight;
  TfLitePaddingValues paddingValues;
  uint32_t group;
  int32_t outputPaddingHeight;
  int32_t outputPaddingWidth;
} TfLiteCustomTransposeConvParams;

/* Laid out as TfLiteFullyConnectedParams. */
typedef struct TfLiteCustomFullyConnectedParams {
  TfLiteFusedActivation activation;
  TfLiteFullyConnectedWeightsFormat weights_format;
  bool keep_num_dims;
} TfLiteCustomFullyConnectedParams;

typedef struct TfLiteCustomMatMulParams {
  bool transposeIn0;
  bool transposeIn1;
} TfLiteCustomMatMulParams;

typedef struct TfLiteCustomCorrelation1DParams {
  uint32_t displacement;
  int32_t shift;
} TfLiteCustomCorrelation1DParams;

/* Max and L2 pooling; laid out as TfLitePoolParams (paddingValues at computed.padding). */
typedef struct TfLiteCustomPoolParams {
  TfLitePadding padding;
  int32_t stride_width;
  int32_t stride_height;
  int32_t filter_width;
  int32_t filter_height;
  TfLiteFusedActivation activation;
  TfLitePaddingValues paddingValues;
} TfLiteCustomPoolParams;

/* Average pooling: the pooling fields, then countPadForEdges. */
typedef struct TfLiteCustomAvgPoolParams {
  TfLitePadding padding;
  int32_t stride_width;
  int32_t stride_height;
  int32_t filter_width;
  int32_t filter_height;
  TfLiteFusedActivation activation;
  TfLitePaddingValues paddingValues;
  bool countPadForEdges;
} TfLiteCustomAvgPoolParams;

typedef struct TfLiteCustomSoftmaxParams {
  int32_t axis;
  float beta;
} TfLiteCustomSoftmaxParams;

typedef struct TfLiteCustomReluMinMaxParams {
  float minValue;
  float maxValue;
} TfLiteCustomReluMinMaxParams;

typedef struct TfLiteCustomEluParams {
  float alpha;
} TfLiteCustomEluParams;

typedef struct TfLiteCustomInstanceNormParams {
  float epsilon;
} TfLiteCustomInstanceNormParams;

typedef struct TfLiteCustomLayerNormParams {
  float epsilon;
} TfLiteCustomLayerNormParams;

typedef struct TfLiteCustomL2NormParams {
  int32_t axis;
  float epsilon;
} TfLiteCustomL2NormParams;

typedef struct TfLiteCustomLrnParams {
  int32_t radius;
  float bias;
  float alpha;
  float beta;
  uint32_t region; /* 0 across channels, 1 within the channel */
} TfLiteCustomLrnParams;

typedef struct TfLiteCustomQuantizeParams {
  bool hasScaleOffset; /* false: the kernel derives offset and scale at every invoke */
  int32_t offset;
  float scale;
} TfLiteCustomQuantizeParams;

typedef struct TfLiteCustomDequantizeParams {
  int32_t offset;
  float scale;
} TfLiteCustomDequantizeParams;

/* The first four fields are a TfLiteLSTMParams. */
typedef struct TfLiteCustomLstmParams {
  TfLiteFusedActivation activation;
  float cell_clip;
  float proj_clip;
  TfLiteLSTMKernelType kernel_type;
  bool forwardSequence;
  /* The gate weights may change between invokes: they are read where they are, never copied. */
  bool dynamicWeights;
} TfLiteCustomLstmParams;

typedef struct TfLiteCustomArgMinMaxParams {
  TfLiteType output_type;
  bool keep_dims;
} TfLiteCustomArgMinMaxParams;

typedef struct TfLiteCustomMomentsParams {
  bool keep_dims;
} TfLiteCustomMomentsParams;

/* Bit i of a mask stands for dimension i. */
typedef struct TfLiteCustomStridedSliceParams {
  int32_t begin_mask;
  int32_t end_mask;
  int32_t ellipsis_mask;
  int32_t new_axis_mask;
  int32_t shrink_axis_mask;
} TfLiteCustomStridedSliceParams;

typedef struct TfLiteCustomPadParams {
  uint32_t scheme;
} TfLiteCustomPadParams;

typedef struct TfLiteCustomDepthToSpaceParams {
  int32_t block_size;
} TfLiteCustomDepthToSpaceParams;

typedef struct TfLiteCustomChannelShuffleParams {
  int32_t num_groups;
  int32_t axis;
} TfLiteCustomChannelShuffleParams;

/* Carries nothing the convert kernel reads. */
typedef struct TfLiteCustomConvertParams {
  uint8_t reserved;
} TfLiteCustomConvertParams;

typedef struct TfLiteCustomDetectionOutputParams {
  float scaleYScalar;
  float scaleXScalar;
  float scaleHScalar;
  float scaleWScalar;
  int32_t maxNumDetections;
  int32_t maxClassesPerDetection;
  int32_t maxNumDetectionsPerClass;
  float scoreThresholdScalar;
  float ioUThresholdScalar;
  bool outputBackground;
  uint32_t backgroundClassIdx;
  bool useRegularNms;
  bool shareLocation;
  float nmsEta;
  bool useBgInNms;
} TfLiteCustomDetectionOutputParams;

typedef struct TfLiteCustomGenerateProposalsParams {
  float heightStride;
  float widthStride;
  int32_t preNmsTopN;
  int32_t postNmsTopN;
  float iouThreshold;
  float minSize;
  bool useNchw;
  uint32_t numOutputBoxes; /* written by the kernel at every invoke */
} TfLiteCustomGenerateProposalsParams;

typedef struct TfLiteCustomBoxWithNmsLimitParams {
  float scoreThreshold;
  int32_t preNmsLimit;
  int32_t nmsKernelMethod;
  float iouThreshold;
  float sigma;
  float nmsScoreThreshold;
  uint32_t numOutputBoxes; /* written by the kernel at every invoke */
} TfLiteCustomBoxWithNmsLimitParams;

typedef struct TfLiteCustomMultiClassNmsParams {
  float iouThreshold;
  float scoreThreshold;
  float softNmsSigma;
  int32_t maxNumBoxes;
} TfLiteCustomMultiClassNmsParams;

typedef struct TfLiteCustomBboxTransformParams {
  float weights[4];
  bool applyScale;
  bool angleBoundOn;
  int32_t angleBoundLo;
  int32_t angleBoundHi;
  float angleClipThreshold;
} TfLiteCustomBboxTransformParams;

typedef struct TfLiteCustomRoiAlignParams {
  float heightRatio;
  float widthRatio;
  int32_t numSamplesY;
  int32_t numSamplesX;
} TfLiteCustomRoiAlignParams;

typedef struct TfLiteCustomRoiPoolingParams {
  float heightRatio;
  float widthRatio;
} TfLiteCustomRoiPoolingParams;

typedef struct TfLiteCustomRoiCropResizeParams {
  uint32_t interpolationMode; /* 0 bilinear, 1 nearest neighbour */
  float extrapolationValue;
} TfLiteCustomRoiCropResizeParams;

typedef struct TfLiteCustomExtractGlimpseParams {
  int32_t size[2]; /* height, width */
  bool centered;
  bool normalized;
  int32_t noise;
} TfLiteCustomExtractGlimpseParams;

typedef struct TfLiteCustomImageProjectionTransformParams {
  uint32_t interpolationMode; /* 0 bilinear, 1 nearest neighbour */
} TfLiteCustomImageProjectionTransformParams;

typedef struct TfLiteCustomResizeBilinearParams {
  bool align_corners;
  bool half_pixel_centers;
} TfLiteCustomResizeBilinearParams;

typedef struct TfLiteCustomResizeNearestNeighborParams {
  bool align_corners;
  bool half_pixel_centers;
} TfLiteCustomResizeNearestNeighborParams;

typedef struct TfLiteCustomArgbToRgbParams {
  uint32_t inputOrder;
  bool reverseOutput;
} TfLiteCustomArgbToRgbParams;

typedef struct TfLiteCustomNv21ToRgbParams {
  uint32_t outputOrder;
  int32_t outputHeight;
  int32_t outputWidth;
} TfLiteCustomNv21ToRgbParams;

#ifdef __cplusplus
}  /* extern "C" */

#include <cstddef>

#define TFLITE_CUSTOM_SAME_FIELD(Own, ownField, Base, baseField) \
  static_assert(offsetof(Own, ownField) == offsetof(Base, baseField) && \
                    sizeof(((Own*)nullptr)->ownField) == sizeof(((Base*)nullptr)->baseField), \
                #Own "::" #ownField " must overlay " #Base "::" #baseField)

static_assert(sizeof(TfLitePadding) == 4 && sizeof(TfLiteFusedActivation) == 4 &&
                  sizeof(TfLiteType) == 4 && sizeof(TfLiteLSTMKernelType) == 4 &&
                  sizeof(TfLiteFullyConnectedWeightsFormat) == 4,
              "enumerations in records are 32 bits");

TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomConvParams, padding, TfLiteConvParams, padding);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomConvParams, stride_width, TfLiteConvParams, stride_width);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomConvParams, stride_height, TfLiteConvParams, stride_height);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomConvParams, activation, TfLiteConvParams, activation);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomConvParams, dilation_width_factor, TfLiteConvParams,
                         dilation_width_factor);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomConvParams, dilation_height_factor, TfLiteConvParams,
                         dilation_height_factor);
static_assert(offsetof(TfLiteCustomConvParams, paddingValues) == 24 &&
                  offsetof(TfLiteCustomConvParams, group) == 40 &&
                  offsetof(TfLiteCustomConvParams, dynamicWeights) == 44 &&
                  sizeof(TfLiteCustomConvParams) == 48,
              "TfLiteCustomConvParams layout");

TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, padding, TfLiteDepthwiseConvParams,
                         padding);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, stride_width,
                         TfLiteDepthwiseConvParams, stride_width);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, stride_height,
                         TfLiteDepthwiseConvParams, stride_height);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, depthMultiplier,
                         TfLiteDepthwiseConvParams, depth_multiplier);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, activation, TfLiteDepthwiseConvParams,
                         activation);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, dilation_width_factor,
                         TfLiteDepthwiseConvParams, dilation_width_factor);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomDepthwiseConvParams, dilation_height_factor,
                         TfLiteDepthwiseConvParams, dilation_height_factor);
static_assert(offsetof(TfLiteCustomDepthwiseConvParams, paddingValues) == 28 &&
                  sizeof(TfLiteCustomDepthwiseConvParams) == 44,
              "TfLiteCustomDepthwiseConvParams layout");

static_assert(offsetof(TfLiteCustomTransposeConvParams, strideWidth) == 4 &&
                  offsetof(TfLiteCustomTransposeConvParams, strideHeight) == 8 &&
                  offsetof(TfLiteCustomTransposeConvParams, paddingValues) == 12 &&
                  offsetof(TfLiteCustomTransposeConvParams, group) == 28 &&
                  offsetof(TfLiteCustomTransposeConvParams, outputPaddingHeight) == 32 &&
                  offsetof(TfLiteCustomTransposeConvParams, outputPaddingWidth) == 36 &&
                  sizeof(TfLiteCustomTransposeConvParams) == 40,
              "TfLiteCustomTransposeConvParams layout");

TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomFullyConnectedParams, activation,
                         TfLiteFullyConnectedParams, activation);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomFullyConnectedParams, weights_format,
                         TfLiteFullyConnectedParams, weights_format);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomFullyConnectedParams, keep_num_dims,
                         TfLiteFullyConnectedParams, keep_num_dims);
static_assert(sizeof(TfLiteCustomFullyConnectedParams) == sizeof(TfLiteFullyConnectedParams),
              "TfLiteCustomFullyConnectedParams layout");

static_assert(sizeof(TfLiteCustomMatMulParams) == 2 &&
                  offsetof(TfLiteCustomCorrelation1DParams, shift) == 4,
              "MatMul and Correlation1D layouts");

// Both pooling records overlay TfLitePoolParams.
#define TFLITE_CUSTOM_POOL_LAYOUT(Own)                                                    \
  TFLITE_CUSTOM_SAME_FIELD(Own, padding, TfLitePoolParams, padding);                      \
  TFLITE_CUSTOM_SAME_FIELD(Own, stride_width, TfLitePoolParams, stride_width);            \
  TFLITE_CUSTOM_SAME_FIELD(Own, stride_height, TfLitePoolParams, stride_height);          \
  TFLITE_CUSTOM_SAME_FIELD(Own, filter_width, TfLitePoolParams, filter_width);            \
  TFLITE_CUSTOM_SAME_FIELD(Own, filter_height, TfLitePoolParams, filter_height);          \
  TFLITE_CUSTOM_SAME_FIELD(Own, activation, TfLitePoolParams, activation);                \
  TFLITE_CUSTOM_SAME_FIELD(Own, paddingValues, TfLitePoolParams, computed.padding)
TFLITE_CUSTOM_POOL_LAYOUT(TfLiteCustomPoolParams);
TFLITE_CUSTOM_POOL_LAYOUT(TfLiteCustomAvgPoolParams);
#undef TFLITE_CUSTOM_POOL_LAYOUT
static_assert(sizeof(TfLiteCustomPoolParams) == sizeof(TfLitePoolParams),
              "TfLiteCustomPoolParams layout");
static_assert(offsetof(TfLiteCustomAvgPoolParams, countPadForEdges) ==
                  sizeof(TfLiteCustomPoolParams),
              "TfLiteCustomAvgPoolParams layout");

TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomLstmParams, activation, TfLiteLSTMParams, activation);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomLstmParams, cell_clip, TfLiteLSTMParams, cell_clip);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomLstmParams, proj_clip, TfLiteLSTMParams, proj_clip);
TFLITE_CUSTOM_SAME_FIELD(TfLiteCustomLstmParams, kernel_type, TfLiteLSTMParams, kernel_type);
static_assert(offsetof(TfLiteCustomLstmParams, forwardSequence) == sizeof(TfLiteLSTMParams) &&
                  sizeof(((TfLiteCustomLstmParams*)nullptr)->forwardSequence) == 1,
              "TfLiteCustomLstmParams layout");

static_assert(offsetof(TfLiteCustomQuantizeParams, offset) == 4 &&
                  offsetof(TfLiteCustomQuantizeParams, scale) == 8 &&
                  offsetof(TfLiteCustomDequantizeParams, scale) == 4 &&
                  offsetof(TfLiteCustomLrnParams, region) == 16 &&
                  offsetof(TfLiteCustomL2NormParams, epsilon) == 4 &&
                  offsetof(TfLiteCustomSoftmaxParams, beta) == 4 &&
                  offsetof(TfLiteCustomArgMinMaxParams, keep_dims) == 4 &&
                  sizeof(TfLiteCustomMomentsParams) == 1 &&
                  sizeof(TfLiteCustomStridedSliceParams) == 20 &&
                  offsetof(TfLiteCustomChannelShuffleParams, axis) == 4,
              "small record layouts");

static_assert(offsetof(TfLiteCustomDetectionOutputParams, maxNumDetections) == 16 &&
                  offsetof(TfLiteCustomDetectionOutputParams, ioUThresholdScalar) == 32 &&
                  offsetof(TfLiteCustomDetectionOutputParams, outputBackground) == 36 &&
                  offsetof(TfLiteCustomDetectionOutputParams, backgroundClassIdx) == 40 &&
                  offsetof(TfLiteCustomDetectionOutputParams, useRegularNms) == 44 &&
                  offsetof(TfLiteCustomDetectionOutputParams, shareLocation) == 45 &&
                  offsetof(TfLiteCustomDetectionOutputParams, nmsEta) == 48 &&
                  offsetof(TfLiteCustomDetectionOutputParams, useBgInNms) == 52,
              "TfLiteCustomDetectionOutputParams layout");
static_assert(offsetof(TfLiteCustomGenerateProposalsParams, useNchw) == 24 &&
                  offsetof(TfLiteCustomGenerateProposalsParams, numOutputBoxes) == 28 &&
                  offsetof(TfLiteCustomBoxWithNmsLimitParams, numOutputBoxes) == 24 &&
                  offsetof(TfLiteCustomMultiClassNmsParams, maxNumBoxes) == 12,
              "suppression record layouts");
static_assert(offsetof(TfLiteCustomBboxTransformParams, applyScale) == 16 &&
                  offsetof(TfLiteCustomBboxTransformParams, angleBoundOn) == 17 &&
                  offsetof(TfLiteCustomBboxTransformParams, angleBoundLo) == 20 &&
                  offsetof(TfLiteCustomBboxTransformParams, angleClipThreshold) == 28 &&
                  offsetof(TfLiteCustomRoiAlignParams, numSamplesX) == 12 &&
                  offsetof(TfLiteCustomRoiCropResizeParams, extrapolationValue) == 4 &&
                  offsetof(TfLiteCustomExtractGlimpseParams, centered) == 8 &&
                  offsetof(TfLiteCustomExtractGlimpseParams, noise) == 12,
              "box and region record layouts");
static_assert(sizeof(TfLiteCustomResizeBilinearParams) == 2 &&
                  sizeof(TfLiteCustomResizeNearestNeighborParams) == 2 &&
                  offsetof(TfLiteCustomArgbToRgbParams, reverseOutput) == 4 &&
                  offsetof(TfLiteCustomNv21ToRgbParams, outputWidth) == 8,
              "image record layouts");

#undef TFLITE_CUSTOM_SAME_FIELD

#endif /* __cplusplus */

#endif /* TENSORFLOW_LITE_C_CUSTOM_OP_DATA_H_ */
