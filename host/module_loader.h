// Loads a format module by path and resolves its entry points.
#pragma once

#include <string>

#include "plugin/exports.h"

namespace fiohost {

struct FioModule {
  void* library = nullptr;
  FioGetFileFmtNumProc getFileFmtNum = nullptr;
  FioGetFormatInfoProc getFormatInfo = nullptr;
  FioGetFileDataProc getFileData = nullptr;
  FioFileReadProc fileRead = nullptr;
  FioActionProc action = nullptr;
  PFN_kFioShowDlgFileData showDlgFileData = nullptr;
  PFN_kFioGetProperty getProperty = nullptr;
};

// The module file beside the running executable.
std::string DefaultModulePath();

// Loads the module and resolves every entry point the host calls; on
// failure fills error and returns false.
bool LoadModule(const std::string& path, FioModule* module, std::string* error);
void UnloadModule(FioModule* module);

// The module's file version ("1.0.0.0"). Windows: from the version resource of
// the file at path. Linux (where the module carries no version resource): from
// the resource script the module is built from, once the file is found.
bool ModuleVersion(const std::string& path, std::string* version, std::string* error);

}  // namespace fiohost
