// A stand-in module for the batch tests: every entry point is passed on to
// the K32PSP.fio beside it, but a file whose name holds "planted-crash"
// makes the process crash (a write through a null pointer), one whose
// name holds "planted-hang" never returns, and on one whose name holds
// "planted-host-crash" the module hands the host's callbacks an address
// that is no memory, so that the host crashes. Only the tests load it
// (fiohost --module); the module a user runs has no such behaviour.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>

#include "include/k32psp_fio.h"

#ifdef _WIN32
#define PLANTED_EXPORT extern "C" __declspec(dllexport)
#else
#define PLANTED_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

char anchor;

// The real module's entry point `name`, loaded once from this file's folder.
void* Real(const char* name) {
#ifdef _WIN32
  static HMODULE real = [] {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       &anchor, &self);
    char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    std::string dir(path, n < sizeof path ? n : 0);
    dir = dir.substr(0, dir.find_last_of("\\/") + 1);
    return LoadLibraryA((dir + "K32PSP.fio").c_str());
  }();
  return real ? reinterpret_cast<void*>(GetProcAddress(real, name)) : nullptr;
#else
  static void* real = [] {
    Dl_info info{};
    dladdr(&anchor, &info);
    std::string dir = info.dli_fname ? info.dli_fname : "";
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    return dlopen((dir + "K32PSP.fio").c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return real ? dlsym(real, name) : nullptr;
#endif
}

template <typename Proc>
Proc RealProc(const char* name) {
  return reinterpret_cast<Proc>(Real(name));
}

// The last file opened makes the host crash.
bool g_hostCrash = false;
// An address no memory is mapped at, as a callback's data.
void* const kNowhere = reinterpret_cast<void*>(16);

void PlantedFault(const char* fileName) {
  if (!fileName) return;
  g_hostCrash = std::strstr(fileName, "planted-host-crash") != nullptr;
  if (std::strstr(fileName, "planted-crash")) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (std::strstr(fileName, "planted-hang")) {
    for (;;) {
#ifdef _WIN32
      Sleep(1000);
#else
      sleep(1);
#endif
    }
  }
}

}  // namespace

PLANTED_EXPORT FioI32 FIOCALL kfDLLGetFileFmtNum(void) {
  return RealProc<FioGetFileFmtNumProc>(FIO_NAME_GET_FILE_FMT_NUM)();
}

PLANTED_EXPORT FioHGlobal FIOCALL kFioGetFormatInfo(void) {
  return RealProc<FioGetFormatInfoProc>(FIO_NAME_GET_FORMAT_INFO)();
}

PLANTED_EXPORT FioHGlobal FIOCALL kFioGetFileData(FioHFile file, const char* fileName,
                                                  FioU32 unused1, FioU32 unused2) {
  PlantedFault(fileName);
  return RealProc<FioGetFileDataProc>(FIO_NAME_GET_FILE_DATA)(file, fileName, unused1, unused2);
}

PLANTED_EXPORT FioI32 FIOCALL kFioFileRead(FioHFile file, FioU32 unused1, FioHGlobal record,
                                           void* readParams, FioLineCallback lineCallback,
                                           FioU32 unused2) {
  if (g_hostCrash && lineCallback)
    lineCallback(readParams, 0, 0, 1, 1, static_cast<void**>(kNowhere), FIO_ROW_ANY, -1, 0);
  return RealProc<FioFileReadProc>(FIO_NAME_FILE_READ)(file, unused1, record, readParams,
                                                       lineCallback, unused2);
}

PLANTED_EXPORT FioI32 FIOCALL kFioAction(FioHGlobal record, FioU32 action,
                                         FioLayerCallback layerCallback, FioU32 context,
                                         FioI32 layerSelector) {
  if (g_hostCrash && layerCallback)
    layerCallback(action == FIO_ACTION_READ_LAYERS ? FIO_LAYER_BEGIN : FIO_LAYER_PROPERTIES,
                  kNowhere, context, 0);
  return RealProc<FioActionProc>(FIO_NAME_ACTION)(record, action, layerCallback, context,
                                                  layerSelector);
}

PLANTED_EXPORT FioI32 FIOCALL kFioShowDlgFileData(FioU32 a1, FioU32 a2, FioU32 a3, FioU32 a4,
                                                  FioU32 a5, FioU32 a6) {
  return RealProc<FioShowDlgFileDataProc>(FIO_NAME_SHOW_DLG_FILE_DATA)(a1, a2, a3, a4, a5, a6);
}

PLANTED_EXPORT FioI32 FIOCALL kFioGetProperty(void* unused, FioU32* value) {
  return RealProc<FioGetPropertyProc>(FIO_NAME_GET_PROPERTY)(unused, value);
}
