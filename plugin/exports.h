// The module's exported entry points. The five a host calls take the types
// of the public header, which is their one definition; the others are the
// fixed exports a host of this kind expects to find.
#pragma once

#include <stdint.h>

#include "abi/fio_abi.h"
#include "abi/winapi.h"
#include "include/k32psp_fio.h"

#ifdef __cplusplus
extern "C" {
#endif

FIO_EXPORT FioI32 FIOCALL kfDLLGetFileFmtNum(void);
FIO_EXPORT FioI32 FIOCALL kFioAction(FioHGlobal record, FioU32 action,
                                     FioLayerCallback layerCallback, FioU32 context,
                                     FioI32 layerSelector);
FIO_EXPORT FioHGlobal FIOCALL kFioGetFormatInfo(void);
FIO_EXPORT FioHGlobal FIOCALL kFioGetFileData(FioHFile file, const char* fileName, FioU32 unused1,
                                              FioU32 unused2);
FIO_EXPORT FioI32 FIOCALL kFioFileRead(FioHFile file, FioU32 unused1, FioHGlobal record,
                                       void* readParams, FioLineCallback lineCallback,
                                       FioU32 unused2);

FIO_EXPORT int32_t FIOCALL kFioShowDlgFileData(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                               uint32_t a5, uint32_t a6);
FIO_EXPORT int32_t FIOCALL kFioShowDlgSaveOption(uint32_t a1, uint32_t a2, uint32_t a3,
                                                 uint32_t a4, uint32_t a5);
FIO_EXPORT int32_t FIOCALL kFioFileWrite(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
FIO_EXPORT int32_t FIOCALL kFioGetProperty(HANDLE unused, uint32_t* value);
FIO_EXPORT int32_t FIOCALL kFioSetProperty(uint32_t a1, uint32_t a2);
#ifndef _WIN32
// On Windows this export is a forwarder to the host utility library.
FIO_EXPORT int32_t FIOCALL kFioShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                            uint32_t a5);
#endif

typedef int32_t(FIOCALL* PFN_kFioShowDlgFileData)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                  uint32_t);
typedef int32_t(FIOCALL* PFN_kFioGetProperty)(HANDLE, uint32_t*);
typedef int32_t(FIOCALL* PFN_kFioShowProperty)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

#ifdef __cplusplus
}
#endif
