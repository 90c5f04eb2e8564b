// Loads a format module by path and resolves its entry points.
#pragma once

#include <string>

#include "host/owners.h"
#include "include/k32psp_fio.h"

namespace fiohost {

struct LibraryTraits {
  static void* None() { return nullptr; }
  static void Close(void* library);
};

// A loaded module (FreeLibrary; dlclose on Linux), with the entry points
// the host calls, typed as the public header declares them.
struct FioModule {
  Owner<void*, LibraryTraits> library;
  FioGetFileFmtNumProc getFileFmtNum = nullptr;
  FioGetFormatInfoProc getFormatInfo = nullptr;
  FioGetFileDataProc getFileData = nullptr;
  FioFileReadProc fileRead = nullptr;
  FioActionProc action = nullptr;
  FioShowDlgFileDataProc showDlgFileData = nullptr;
  FioGetPropertyProc getProperty = nullptr;
};

// The module file beside the running executable; on Linux, when there is
// none, the installed one (../lib/k32psp/K32PSP.fio from the executable's
// folder) when that is there.
std::string DefaultModulePath();

// Loads the module and resolves every entry point the host calls; on
// failure fills error and returns false.
bool LoadModule(const std::string& path, FioModule* module, std::string* error);
// Lets go of the module (its owner does so too when it goes).
void UnloadModule(FioModule* module);

// Windows: the loaded module's file, which a child process of this program
// loads again; "" when unknown (and on Linux, where children fork).
std::string ModulePath(const FioModule& module);

// The module's file version ("1.0.0.0"). Windows: from the version resource of
// the file at path. Linux (where the module carries no version resource): from
// the resource script the module is built from, once the file is found.
bool ModuleVersion(const std::string& path, std::string* version, std::string* error);

}  // namespace fiohost
