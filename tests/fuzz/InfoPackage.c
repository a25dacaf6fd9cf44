/* An op package whose interface and info record are whatever the caller set last. */
#include <stddef.h>
#include <string.h>

#include "VynOpPackage.h"

/* Hands out an op-package interface shaped by four file-wide settings. FuzzInfoPackage_set stores
   them, and FuzzInfoPackage_interfaceProvider then fills the caller's struct from them. The major
   version and the set of null methods are fixed when the provider runs, while pkgGetInfo reads
   g_info and g_infoStatus when it is called, so a later set also changes what an interface already
   handed out reports. */
static const VynOpPackage_Info_t* g_info;
static Vyn_ErrorCode_t g_infoStatus;
static uint32_t g_major = 1;
static uint32_t g_nullMethods;

/* Keeps the info pointer without copying the record, so the record must outlive each getInfo call
   that may return it. */
void FuzzInfoPackage_set(const VynOpPackage_Info_t* info, Vyn_ErrorCode_t infoStatus,
                         uint32_t major, uint32_t nullMethods) {
  g_info = info;
  g_infoStatus = infoStatus;
  g_major = major;
  g_nullMethods = nullMethods;
}

static Vyn_ErrorCode_t pkgInit(void* arg) {
  (void)arg;
  return 0;
}
static Vyn_ErrorCode_t pkgTerminate(void) { return 0; }
static Vyn_ErrorCode_t pkgGetInfo(const VynOpPackage_Info_t** info) {
  *info = g_info;
  return g_infoStatus;
}
static Vyn_ErrorCode_t pkgValidateOpConfig(Vyn_OpConfig_t opConfig) {
  (void)opConfig;
  return 0;
}
static Vyn_ErrorCode_t pkgCreateOpImpl(void* reserved, _VynOpPackage_Node_t* node,
                                       _VynOpPackage_OpImpl_t** opImpl) {
  (void)reserved;
  (void)node;
  (void)opImpl;
  /* Returns a nonzero status and leaves *opImpl unwritten. */
  return 3110;
}
static Vyn_ErrorCode_t pkgFreeOpImpl(_VynOpPackage_OpImpl_t* opImpl) {
  (void)opImpl;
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

Vyn_ErrorCode_t FuzzInfoPackage_interfaceProvider(VynOpPackage_Interface_t* iface) {
  /* Zeroing first gives every field not assigned below a defined value. */
  memset(iface, 0, sizeof(*iface));
  iface->interfaceVersion.major = g_major;
  /* Each mask bit drops one method, in the order of these lines: a mask of 5 (1 + 4) leaves init
     and getInfo null and sets the other seven. */
  iface->init = (g_nullMethods & 1) ? NULL : pkgInit;
  iface->terminate = (g_nullMethods & 2) ? NULL : pkgTerminate;
  iface->getInfo = (g_nullMethods & 4) ? NULL : pkgGetInfo;
  iface->validateOpConfig = (g_nullMethods & 8) ? NULL : pkgValidateOpConfig;
  iface->createOpImpl = (g_nullMethods & 16) ? NULL : pkgCreateOpImpl;
  iface->freeOpImpl = (g_nullMethods & 32) ? NULL : pkgFreeOpImpl;
  iface->logInitialize = (g_nullMethods & 64) ? NULL : pkgLogInitialize;
  iface->logSetLevel = (g_nullMethods & 128) ? NULL : pkgLogSetLevel;
  iface->logTerminate = (g_nullMethods & 256) ? NULL : pkgLogTerminate;
  return 0;
}
