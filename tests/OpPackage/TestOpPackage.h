/* What a test op package records about the calls it received. */
#ifndef TEST_OP_PACKAGE_H
#define TEST_OP_PACKAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TEST_PKG_MAX_PARAMS 16

typedef struct {
  uint32_t initCalls;
  uint32_t terminateCalls;
  uint32_t validateCalls;
  uint32_t createCalls;
  uint32_t freeCalls;
  uint32_t foreignFrees; /* freeOpImpl with a pointer createOpImpl did not hand out */
  uint32_t liveImpls;
  uint32_t kernelCalls;
  /* The node record of the last createOpImpl. */
  uint32_t numParams;
  int paramsNull;
  uint32_t paramTypes[TEST_PKG_MAX_PARAMS];
  double scalarValues[TEST_PKG_MAX_PARAMS];
  char paramNames[TEST_PKG_MAX_PARAMS][32];
  uint32_t tensorParamDataTypes[TEST_PKG_MAX_PARAMS];
  uint32_t numInputs;
  uint32_t numOutputs;
  char nodeName[32];
} TestOpPackage_Stats;

typedef void (*TestOpPackage_GetStatsFn)(TestOpPackage_Stats* stats);
/* The settable variant: info record (kept, not copied), getInfo's status, interface major
 * and a mask of methods left null (bit 0 init ... bit 8 logTerminate, in interface order). */
typedef void (*TestOpPackage_SetFn)(const void* info, uint64_t infoStatus, uint32_t major,
                                    uint32_t nullMethods);

#define TEST_PKG_PROVIDER "TestOpPackage_interfaceProvider"
#define TEST_PKG_STATS "TestOpPackage_getStats"
#define TEST_PKG_SET "TestOpPackage_set"
#define TEST_PKG_PROVIDER_FAILURE 1234u
#define TEST_PKG_INIT_FAILURE 3333u
#define TEST_PKG_REJECTED 3110u

#ifdef __cplusplus
}
#endif

#endif
