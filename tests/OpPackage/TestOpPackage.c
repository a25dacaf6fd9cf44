/* An op package for the tests: one float "Add" (out = in0 + in1, also in place). Compile-time
 * switches make the faulty variants; TEST_PKG_SETTABLE makes one whose interface version,
 * methods and info record are whatever TestOpPackage_set gave last. */
#include <stdlib.h>
#include <string.h>

#include "TestOpPackage.h"
#include "VynOpPackage.h"

#ifndef TEST_PKG_NAME
#define TEST_PKG_NAME "test.add"
#endif
#ifndef TEST_PKG_OP
#define TEST_PKG_OP "Add"
#endif
#ifndef TEST_PKG_MAJOR
#define TEST_PKG_MAJOR 1
#endif

#define MAX_IMPLS 16

typedef struct {
  _VynOpPackage_OpImpl_t record; /* first, so the record's address is the impl's */
  const float* a;
  const float* b;
  float* out;
  size_t count;
} AddImpl;

static TestOpPackage_Stats g_stats;
static AddImpl* g_live[MAX_IMPLS];
#ifndef TEST_PKG_SETTABLE
static const char* const g_opNames[] = {TEST_PKG_OP};
static VynOpPackage_Info_t g_info;
#endif

static int isLive(AddImpl* impl, int removeIt) {
  for (int i = 0; i < MAX_IMPLS; ++i) {
    if (g_live[i] == impl) {
      if (removeIt) g_live[i] = NULL;
      return 1;
    }
  }
  return 0;
}

static Vyn_ErrorCode_t pkgInit(void* arg) {
  (void)arg;
  ++g_stats.initCalls;
#ifdef TEST_PKG_INIT_FAIL
  return TEST_PKG_INIT_FAILURE;
#else
  return 0;
#endif
}

static Vyn_ErrorCode_t pkgTerminate(void) {
  ++g_stats.terminateCalls;
  /* What was not handed back goes with the package. */
  for (int i = 0; i < MAX_IMPLS; ++i) {
    if (g_live[i]) {
      free(g_live[i]);
      g_live[i] = NULL;
      --g_stats.liveImpls;
    }
  }
  return 0;
}

#ifdef TEST_PKG_SETTABLE
static const VynOpPackage_Info_t* g_setInfo;
static Vyn_ErrorCode_t g_setInfoStatus;
static uint32_t g_setMajor = TEST_PKG_MAJOR;
static uint32_t g_setNullMethods;

void TestOpPackage_set(const void* info, uint64_t infoStatus, uint32_t major,
                       uint32_t nullMethods) {
  g_setInfo = (const VynOpPackage_Info_t*)info;
  g_setInfoStatus = infoStatus;
  g_setMajor = major;
  g_setNullMethods = nullMethods;
}
#endif

static Vyn_ErrorCode_t pkgGetInfo(const VynOpPackage_Info_t** info) {
#ifdef TEST_PKG_SETTABLE
  *info = g_setInfo;
  return g_setInfoStatus;
#else
  memset(&g_info, 0, sizeof(g_info));
#ifndef TEST_PKG_NULL_NAME
  g_info.packageName = TEST_PKG_NAME;
#endif
  g_info.operationNames = g_opNames;
#ifdef TEST_PKG_ZERO_OPS
  g_info.numOperations = 0;
#else
  g_info.numOperations = 1;
#endif
  *info = &g_info;
#if defined(TEST_PKG_NULL_INFO)
  *info = NULL;
#endif
#ifdef TEST_PKG_GETINFO_FAIL
  return 3000;
#else
  return 0;
#endif
#endif
}

static size_t elementCount(const VynOpPackage_Tensor_t* t) {
  size_t n = 1;
  for (uint32_t i = 0; i < t->rank; ++i) n *= t->currentDimensions[i];
  return n;
}

static int isFloatTensor(const VynOpPackage_Tensor_t* t) {
  return t && t->dataType == VYN_DATATYPE_FLOAT_32 && t->data && (t->rank == 0 || t->currentDimensions);
}

static Vyn_ErrorCode_t pkgValidateOpConfig(Vyn_OpConfig_t opConfig) {
  ++g_stats.validateCalls;
  if (!opConfig.typeName || strcmp(opConfig.typeName, TEST_PKG_OP) != 0) return TEST_PKG_REJECTED;
  if (opConfig.numOfInputs != 2 || opConfig.numOfOutputs != 1) return TEST_PKG_REJECTED;
  return 0;
}

static void copyText(char* dst, const char* src) {
  strncpy(dst, src ? src : "", 31);
  dst[31] = '\0';
}

static void recordNode(const _VynOpPackage_Node_t* node) {
  g_stats.numParams = node->numOfParams;
  g_stats.paramsNull = node->params == NULL;
  g_stats.numInputs = node->numOfInputs;
  g_stats.numOutputs = node->numOfOutputs;
  copyText(g_stats.nodeName, node->name);
  for (uint32_t i = 0; i < node->numOfParams && i < TEST_PKG_MAX_PARAMS; ++i) {
    const VynOpPackage_Param_t* p = node->params[i];
    g_stats.paramTypes[i] = p->paramType;
    copyText(g_stats.paramNames[i], p->name);
    if (p->paramType == VYN_OP_PACKAGE_PARAM_SCALAR) {
      g_stats.scalarValues[i] = p->scalarValue;
    } else {
      g_stats.tensorParamDataTypes[i] = p->tensorValue ? p->tensorValue->dataType : 0;
    }
  }
}

static Vyn_ErrorCode_t addKernel(uint64_t opData) {
  AddImpl* impl = (AddImpl*)(uintptr_t)opData;
  if (!isLive(impl, 0)) return TEST_PKG_REJECTED;
  ++g_stats.kernelCalls;
  for (size_t i = 0; i < impl->count; ++i) impl->out[i] = impl->a[i] + impl->b[i];
  return 0;
}

static Vyn_ErrorCode_t pkgCreateOpImpl(void* reserved, _VynOpPackage_Node_t* node,
                                       _VynOpPackage_OpImpl_t** opImpl) {
  (void)reserved;
  ++g_stats.createCalls;
  if (!node || !opImpl) return TEST_PKG_REJECTED;
  recordNode(node);
  if (!node->typeName || strcmp(node->typeName, TEST_PKG_OP) != 0) return TEST_PKG_REJECTED;
  if (node->numOfInputs != 2 || node->numOfOutputs != 1) return TEST_PKG_REJECTED;
  const VynOpPackage_Tensor_t* a = node->inputs[0];
  const VynOpPackage_Tensor_t* b = node->inputs[1];
  const VynOpPackage_Tensor_t* out = node->outputs[0];
  if (!isFloatTensor(a) || !isFloatTensor(b) || !isFloatTensor(out)) return TEST_PKG_REJECTED;
  size_t n = elementCount(out);
  if (elementCount(a) != n || elementCount(b) != n) return TEST_PKG_REJECTED;
  int slot = -1;
  for (int i = 0; i < MAX_IMPLS && slot < 0; ++i)
    if (!g_live[i]) slot = i;
  if (slot < 0) return TEST_PKG_REJECTED;
  AddImpl* impl = (AddImpl*)calloc(1, sizeof(AddImpl));
  if (!impl) return TEST_PKG_REJECTED;
  impl->record.kernel = addKernel;
  impl->record.opData = (uint64_t)(uintptr_t)impl;
  impl->a = (const float*)a->data;
  impl->b = (const float*)b->data;
  impl->out = (float*)out->data;
  impl->count = n;
  g_live[slot] = impl;
  ++g_stats.liveImpls;
  *opImpl = &impl->record;
  return 0;
}

static Vyn_ErrorCode_t pkgFreeOpImpl(_VynOpPackage_OpImpl_t* opImpl) {
  ++g_stats.freeCalls;
  AddImpl* impl = (AddImpl*)opImpl;
  if (!impl || !isLive(impl, 1)) {
    ++g_stats.foreignFrees;
    return TEST_PKG_REJECTED;
  }
  --g_stats.liveImpls;
  free(impl);
  return 0;
}

static Vyn_ErrorCode_t pkgLogInitialize(VynLog_Callback_t callback, VynLog_Level_t level) {
  (void)callback;
  (void)level;
  return 0;
}
static Vyn_ErrorCode_t pkgLogSetLevel(VynLog_Level_t level) {
  (void)level;
  return 0;
}
static Vyn_ErrorCode_t pkgLogTerminate(void) { return 0; }

Vyn_ErrorCode_t TestOpPackage_interfaceProvider(VynOpPackage_Interface_t* iface) {
  memset(iface, 0, sizeof(*iface));
  iface->interfaceVersion.major = TEST_PKG_MAJOR;
  iface->interfaceVersion.minor = 0;
  iface->init = pkgInit;
  iface->terminate = pkgTerminate;
  iface->getInfo = pkgGetInfo;
  iface->validateOpConfig = pkgValidateOpConfig;
  iface->createOpImpl = pkgCreateOpImpl;
  iface->freeOpImpl = pkgFreeOpImpl;
  iface->logInitialize = pkgLogInitialize;
  iface->logSetLevel = pkgLogSetLevel;
  iface->logTerminate = pkgLogTerminate;
#ifdef TEST_PKG_MISSING
  iface->TEST_PKG_MISSING = NULL;
#endif
#ifdef TEST_PKG_SETTABLE
  iface->interfaceVersion.major = g_setMajor;
  if (g_setNullMethods & 0x001u) iface->init = NULL;
  if (g_setNullMethods & 0x002u) iface->terminate = NULL;
  if (g_setNullMethods & 0x004u) iface->getInfo = NULL;
  if (g_setNullMethods & 0x008u) iface->validateOpConfig = NULL;
  if (g_setNullMethods & 0x010u) iface->createOpImpl = NULL;
  if (g_setNullMethods & 0x020u) iface->freeOpImpl = NULL;
  if (g_setNullMethods & 0x040u) iface->logInitialize = NULL;
  if (g_setNullMethods & 0x080u) iface->logSetLevel = NULL;
  if (g_setNullMethods & 0x100u) iface->logTerminate = NULL;
#endif
#ifdef TEST_PKG_PROVIDER_FAIL
  return TEST_PKG_PROVIDER_FAILURE;
#else
  return 0;
#endif
}

void TestOpPackage_getStats(TestOpPackage_Stats* stats) { *stats = g_stats; }
