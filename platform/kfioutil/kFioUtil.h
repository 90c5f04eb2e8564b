// The host's utility library, as the module and the reference host see it.
#pragma once

#include <stdint.h>

#include "abi/fio_abi.h"
#include "abi/winapi.h"

#if defined(_WIN32) && defined(KFIOUTIL_BUILD)
#define KFIOUTIL_API __declspec(dllexport)
#elif defined(_WIN32)
#define KFIOUTIL_API __declspec(dllimport)
#else
#define KFIOUTIL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// What the module calls.
KFIOUTIL_API int32_t FIOCALL _SetErrInfo(HINSTANCE instance, uint32_t facility, uint32_t entryPoint,
                                         uint32_t spot, uint32_t errorCode);
KFIOUTIL_API int32_t FIOCALL CheckFIOVersion(HINSTANCE instance);
KFIOUTIL_API int32_t FIOCALL kFioShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                              uint32_t a5);

// What the host reads back: the last error set, and the last property call.
typedef struct KFioUtilError {
  uint32_t set;  // 0 when no error was set since the last clear
  HINSTANCE instance;
  uint32_t facility;
  uint32_t entryPoint;
  uint32_t spot;
  uint32_t errorCode;
} KFioUtilError;

typedef struct KFioUtilProperty {
  uint32_t calls;
  uint32_t args[5];
  uint8_t info[64];  // the 64 bytes at the second argument, when it was not 0
} KFioUtilProperty;

KFIOUTIL_API void FIOCALL kFioUtilGetLastError(KFioUtilError* out);
KFIOUTIL_API void FIOCALL kFioUtilClearError(void);
KFIOUTIL_API void FIOCALL kFioUtilGetLastProperty(KFioUtilProperty* out);
KFIOUTIL_API uint32_t FIOCALL kFioUtilVersionChecks(void);

#ifdef __cplusplus
}
#endif
