// Where a batch's worker was when it ended without a result: inside the
// module (one of its entry points, outside the host's callbacks) or in the
// host. Every job has one byte in memory that the batch's workers share
// with the process that started them; a worker marks there each call into
// the module and each call back into the host's callbacks, so that the
// summary of a job whose worker crashed or was stopped says which of the
// two it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/module_loader.h"

namespace fiohost {

enum class CrashSite : uint8_t { kUnknown = 0, kHost = 'H', kModule = 'M' };

// The shared bytes of a batch's jobs, made before its workers start. On
// Windows they have a name, which the workers started afterwards find in
// the environment (FIOHOST_CRASH_SITES); Linux workers fork with them.
class CrashSites {
 public:
  explicit CrashSites(size_t jobs);
  ~CrashSites();
  CrashSites(const CrashSites&) = delete;
  CrashSites& operator=(const CrashSites&) = delete;
  // Where job's worker last was (kUnknown when it never started, or when
  // the bytes could not be made).
  CrashSite Of(size_t job) const;

 private:
  uint8_t* sites_ = nullptr;
  size_t count_ = 0;
#ifdef _WIN32
  void* mapping_ = nullptr;  // the file mapping's handle
#endif
};

// Workers started before the batch's CrashSites exist (Windows workers
// started while the folders are scanned) learn the bytes' name from the
// environment set here; they open the bytes when their first job comes,
// after CrashSites made them.
void NameCrashSitesForWorkers();

// In the process that runs job: its byte is where the marks go from now
// on (a Windows worker opens the bytes by their name on first use).
void MarkSitesOfJob(size_t job);

// The module's entry points replaced by ones that mark each call into the
// module, and each call of a host callback it makes, before passing it on.
void MarkModuleCalls(FioModule* module);

// "the module", "the host", or "the reader" when it is not known.
std::string CrashSiteName(CrashSite site);

}  // namespace fiohost
