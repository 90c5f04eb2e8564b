#include "host/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

namespace fiohost {

namespace {

std::string ExecutableDirectory() {
  char path[4096];
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return ".";
  std::string s(path, n);
  size_t slash = s.find_last_of("\\/");
#else
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, size_t(n));
  size_t slash = s.find_last_of('/');
#endif
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

void* Resolve(void* library, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

}  // namespace

std::string DefaultModulePath() {
#ifdef _WIN32
  return ExecutableDirectory() + "\\K32PSP.fio";
#else
  // Beside the program in a build folder; where it is installed, in the
  // module's folder named relative to the program's (so an installed tree
  // can be moved whole).
  const std::string beside = ExecutableDirectory() + "/K32PSP.fio";
#ifdef FIOHOST_INSTALLED_MODULE_DIR
  const std::string installed =
      ExecutableDirectory() + "/" FIOHOST_INSTALLED_MODULE_DIR "/K32PSP.fio";
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return beside;
#endif
}

bool LoadModule(const std::string& path, FioModule* module, std::string* error) {
#ifdef _WIN32
  module->library.reset(LoadLibraryA(path.c_str()));
  if (!module->library) {
    *error = "cannot load module " + path;
    return false;
  }
#else
  std::string p = path.find('/') == std::string::npos ? "./" + path : path;
  module->library.reset(dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module->library) {
    const char* why = dlerror();
    *error = "cannot load module " + path + (why ? std::string(": ") + why : "");
    return false;
  }
#endif
  struct Entry {
    const char* name;
    void** slot;
  } entries[] = {
      {FIO_NAME_GET_FILE_FMT_NUM, reinterpret_cast<void**>(&module->getFileFmtNum)},
      {FIO_NAME_GET_FORMAT_INFO, reinterpret_cast<void**>(&module->getFormatInfo)},
      {FIO_NAME_GET_FILE_DATA, reinterpret_cast<void**>(&module->getFileData)},
      {FIO_NAME_FILE_READ, reinterpret_cast<void**>(&module->fileRead)},
      {FIO_NAME_ACTION, reinterpret_cast<void**>(&module->action)},
      {FIO_NAME_SHOW_DLG_FILE_DATA, reinterpret_cast<void**>(&module->showDlgFileData)},
      {FIO_NAME_GET_PROPERTY, reinterpret_cast<void**>(&module->getProperty)},
  };
  for (const Entry& e : entries) {
    *e.slot = Resolve(module->library.get(), e.name);
    if (!*e.slot) {
      *error = std::string("module lacks entry point ") + e.name;
      UnloadModule(module);
      return false;
    }
  }
  return true;
}

bool ModuleVersion(const std::string& path, std::string* version, std::string* error) {
#ifdef _WIN32
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> block(size ? size : 1);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed) {
    *error = "cannot read the version resource of " + path;
    return false;
  }
  *version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
             std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
             std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
             std::to_string(LOWORD(fixed->dwFileVersionLS));
  return true;
#else
  if (access(path.c_str(), R_OK) != 0) {
    *error = "cannot open module " + path;
    return false;
  }
  *version = FIOHOST_MODULE_VERSION;
  return true;
#endif
}

void LibraryTraits::Close(void* library) {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

void UnloadModule(FioModule* module) { module->library.reset(); }

std::string ModulePath(const FioModule& module) {
#ifdef _WIN32
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module.library.get()), path, sizeof path);
  return module.library && n > 0 && n < sizeof path ? std::string(path, n) : std::string();
#else
  // A forked child has the module loaded already.
  return std::string();
#endif
}

}  // namespace fiohost
