// The host's utility library: keeps the last error and the last property
// request so that a host (or a test) can read them back.
#define KFIOUTIL_BUILD
#include "platform/kfioutil/kFioUtil.h"

#include <cstring>

namespace {
KFioUtilError g_error;
KFioUtilProperty g_property;
uint32_t g_versionChecks;
}  // namespace

extern "C" {

int32_t FIOCALL _SetErrInfo(HINSTANCE instance, uint32_t facility, uint32_t entryPoint,
                            uint32_t spot, uint32_t errorCode) {
  g_error.set = 1;
  g_error.instance = instance;
  g_error.facility = facility;
  g_error.entryPoint = entryPoint;
  g_error.spot = spot;
  g_error.errorCode = errorCode;
  return 1;
}

int32_t FIOCALL CheckFIOVersion(HINSTANCE) {
  ++g_versionChecks;
  return 1;
}

int32_t FIOCALL kFioShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
  ++g_property.calls;
  uint32_t args[5] = {a1, a2, a3, a4, a5};
  std::memcpy(g_property.args, args, sizeof args);
  std::memset(g_property.info, 0, sizeof g_property.info);
  if (a2) std::memcpy(g_property.info, reinterpret_cast<const void*>(uintptr_t(a2)), 64);
  return 1;
}

void FIOCALL kFioUtilGetLastError(KFioUtilError* out) {
  if (out) *out = g_error;
}
void FIOCALL kFioUtilClearError(void) { std::memset(&g_error, 0, sizeof g_error); }
void FIOCALL kFioUtilGetLastProperty(KFioUtilProperty* out) {
  if (out) *out = g_property;
}
uint32_t FIOCALL kFioUtilVersionChecks(void) { return g_versionChecks; }

}  // extern "C"
