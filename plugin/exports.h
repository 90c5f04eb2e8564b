// The module's exported entry points, with the signatures a host uses.
#pragma once

#include <stdint.h>

#include "abi/fio_abi.h"
#include "abi/winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

FIO_EXPORT int32_t FIOCALL kfDLLGetFileFmtNum(void);
FIO_EXPORT int32_t FIOCALL kFioAction(HGLOBAL record, uint32_t action, void* layerCallback,
                                      uint32_t context, int32_t layerSelector);
FIO_EXPORT HGLOBAL FIOCALL kFioGetFormatInfo(void);
FIO_EXPORT HGLOBAL FIOCALL kFioGetFileData(HFILE file, const char* fileName, uint32_t unused1,
                                           uint32_t unused2);
FIO_EXPORT int32_t FIOCALL kFioShowDlgFileData(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                               uint32_t a5, uint32_t a6);
FIO_EXPORT int32_t FIOCALL kFioShowDlgSaveOption(uint32_t a1, uint32_t a2, uint32_t a3,
                                                 uint32_t a4, uint32_t a5);
FIO_EXPORT int32_t FIOCALL kFioFileRead(HFILE file, uint32_t unused1, HGLOBAL record,
                                        void* readParams, void* lineCallback, uint32_t unused2);
FIO_EXPORT int32_t FIOCALL kFioFileWrite(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
FIO_EXPORT int32_t FIOCALL kFioGetProperty(HANDLE unused, uint32_t* value);
FIO_EXPORT int32_t FIOCALL kFioSetProperty(uint32_t a1, uint32_t a2);
#ifndef _WIN32
// On Windows this export is a forwarder to the host utility library.
FIO_EXPORT int32_t FIOCALL kFioShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                            uint32_t a5);
#endif

typedef int32_t(FIOCALL* PFN_kfDLLGetFileFmtNum)(void);
typedef int32_t(FIOCALL* PFN_kFioAction)(HGLOBAL, uint32_t, void*, uint32_t, int32_t);
typedef HGLOBAL(FIOCALL* PFN_kFioGetFormatInfo)(void);
typedef HGLOBAL(FIOCALL* PFN_kFioGetFileData)(HFILE, const char*, uint32_t, uint32_t);
typedef int32_t(FIOCALL* PFN_kFioShowDlgFileData)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                  uint32_t);
typedef int32_t(FIOCALL* PFN_kFioShowDlgSaveOption)(uint32_t, uint32_t, uint32_t, uint32_t,
                                                    uint32_t);
typedef int32_t(FIOCALL* PFN_kFioFileRead)(HFILE, uint32_t, HGLOBAL, void*, void*, uint32_t);
typedef int32_t(FIOCALL* PFN_kFioFileWrite)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t(FIOCALL* PFN_kFioGetProperty)(HANDLE, uint32_t*);
typedef int32_t(FIOCALL* PFN_kFioSetProperty)(uint32_t, uint32_t);
typedef int32_t(FIOCALL* PFN_kFioShowProperty)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

#ifdef __cplusplus
}
#endif
