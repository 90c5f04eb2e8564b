#include "host/crash_site.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <string>

namespace fiohost {

namespace {

#ifdef _WIN32
constexpr const char* kSitesVariable = "FIOHOST_CRASH_SITES";

// The name of this process's batch bytes.
std::string SitesName() { return "fiohost-crash-sites-" + std::to_string(GetCurrentProcessId()); }
#endif

// The bytes of the batch (its jobs' sites: made here, inherited by a fork,
// or opened by a Windows worker), the byte of the job this process runs
// (null: none is marked), and what it holds.
uint8_t* g_sites = nullptr;
size_t g_siteCount = 0;
volatile uint8_t* g_site = nullptr;
CrashSite g_now = CrashSite::kHost;

CrashSite Mark(CrashSite site) {
  const CrashSite before = g_now;
  g_now = site;
  if (g_site) *g_site = uint8_t(site);
  return before;
}

// The module's own entry points, and the host callback of the call under
// way (one module call at a time in a process that marks them).
FioModule g_real;
FioLineCallback g_lineCallback = nullptr;
FioLayerCallback g_layerCallback = nullptr;

FioI32 FIOCALL MarkedLineCallback(void* params, FioU32 zero, FioI32 row, FioI32 width, FioU32 one,
                                  void** buffers, FioU32 flags, FioI32 minusOne,
                                  FioU32 planeKind) {
  const CrashSite before = Mark(CrashSite::kHost);
  const FioI32 r = g_lineCallback(params, zero, row, width, one, buffers, flags, minusOne, planeKind);
  Mark(before);
  return r;
}

FioI32 FIOCALL MarkedLayerCallback(FioU32 event, void* data, FioU32 context, FioU32 zero) {
  const CrashSite before = Mark(CrashSite::kHost);
  const FioI32 r = g_layerCallback(event, data, context, zero);
  Mark(before);
  return r;
}

FioI32 FIOCALL MarkedGetFileFmtNum() {
  const CrashSite before = Mark(CrashSite::kModule);
  const FioI32 r = g_real.getFileFmtNum();
  Mark(before);
  return r;
}

FioHGlobal FIOCALL MarkedGetFormatInfo() {
  const CrashSite before = Mark(CrashSite::kModule);
  const FioHGlobal r = g_real.getFormatInfo();
  Mark(before);
  return r;
}

FioHGlobal FIOCALL MarkedGetFileData(FioHFile file, const char* name, FioU32 a, FioU32 b) {
  const CrashSite before = Mark(CrashSite::kModule);
  const FioHGlobal r = g_real.getFileData(file, name, a, b);
  Mark(before);
  return r;
}

FioI32 FIOCALL MarkedFileRead(FioHFile file, FioU32 a, FioHGlobal record, void* params,
                              FioLineCallback callback, FioU32 b) {
  const FioLineCallback outer = g_lineCallback;
  g_lineCallback = callback;
  const CrashSite before = Mark(CrashSite::kModule);
  const FioI32 r = g_real.fileRead(file, a, record, params, callback ? &MarkedLineCallback : nullptr, b);
  Mark(before);
  g_lineCallback = outer;
  return r;
}

FioI32 FIOCALL MarkedAction(FioHGlobal record, FioU32 action, FioLayerCallback callback,
                            FioU32 context, FioI32 selector) {
  const FioLayerCallback outer = g_layerCallback;
  g_layerCallback = callback;
  const CrashSite before = Mark(CrashSite::kModule);
  const FioI32 r =
      g_real.action(record, action, callback ? &MarkedLayerCallback : nullptr, context, selector);
  Mark(before);
  g_layerCallback = outer;
  return r;
}

}  // namespace

CrashSites::CrashSites(size_t jobs) : count_(jobs) {
  if (jobs == 0) return;
#ifdef _WIN32
  const std::string name = SitesName();
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      DWORD(jobs), name.c_str());
  if (!mapping) return;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, jobs);
  if (!view) {
    CloseHandle(mapping);
    return;
  }
  mapping_ = mapping;
  sites_ = static_cast<uint8_t*>(view);
  SetEnvironmentVariableA(kSitesVariable, name.c_str());
#else
  void* view = mmap(nullptr, jobs, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return;
  sites_ = static_cast<uint8_t*>(view);
#endif
  g_sites = sites_;
  g_siteCount = jobs;
}

CrashSites::~CrashSites() {
  if (!sites_) return;
  g_site = nullptr;
  g_sites = nullptr;
  g_siteCount = 0;
#ifdef _WIN32
  SetEnvironmentVariableA(kSitesVariable, nullptr);
  UnmapViewOfFile(sites_);
  CloseHandle(static_cast<HANDLE>(mapping_));
#else
  munmap(sites_, count_);
#endif
}

CrashSite CrashSites::Of(size_t job) const {
  if (!sites_ || job >= count_) return CrashSite::kUnknown;
  const uint8_t site = static_cast<volatile uint8_t*>(sites_)[job];
  return site == uint8_t(CrashSite::kHost) || site == uint8_t(CrashSite::kModule) ? CrashSite(site)
                                                                                   : CrashSite::kUnknown;
}

void NameCrashSitesForWorkers() {
#ifdef _WIN32
  SetEnvironmentVariableA(kSitesVariable, SitesName().c_str());
#endif
}

void MarkSitesOfJob(size_t job) {
#ifdef _WIN32
  // A worker: the bytes its batch made, by the name in the environment
  // (the view is at least as long as the batch's jobs).
  if (!g_sites) {
    char name[64];
    const DWORD n = GetEnvironmentVariableA(kSitesVariable, name, sizeof name);
    if (n == 0 || n >= sizeof name) return;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    CloseHandle(mapping);
    MEMORY_BASIC_INFORMATION info;
    if (!view || !VirtualQuery(view, &info, sizeof info)) return;
    g_sites = static_cast<uint8_t*>(view);
    g_siteCount = info.RegionSize;
  }
#endif
  if (job >= g_siteCount) return;
  g_site = g_sites + job;
  Mark(g_now);
}

void MarkModuleCalls(FioModule* module) {
  if (module->getFileFmtNum == &MarkedGetFileFmtNum) return;
  g_real.getFileFmtNum = module->getFileFmtNum;
  g_real.getFormatInfo = module->getFormatInfo;
  g_real.getFileData = module->getFileData;
  g_real.fileRead = module->fileRead;
  g_real.action = module->action;
  if (module->getFileFmtNum) module->getFileFmtNum = &MarkedGetFileFmtNum;
  if (module->getFormatInfo) module->getFormatInfo = &MarkedGetFormatInfo;
  if (module->getFileData) module->getFileData = &MarkedGetFileData;
  if (module->fileRead) module->fileRead = &MarkedFileRead;
  if (module->action) module->action = &MarkedAction;
}

std::string CrashSiteName(CrashSite site) {
  return site == CrashSite::kModule ? "the module" : site == CrashSite::kHost ? "the host" : "the reader";
}

}  // namespace fiohost
