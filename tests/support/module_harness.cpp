/*
 * Lets tests load a file through kFioGetFileData, from a path or from bytes put in a temporary
 * file, then copy and release the record it returns.
 */
#include "tests/support/module_harness.h"

#include <cstring>

#include "host/host_records.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

void ResetHostState() {
  WinStubResetControls();
  kFioUtilClearError();
}

ReportedError LastError() {
  KFioUtilError e;
  kFioUtilGetLastError(&e);
  if (!e.set) return {};
  return {e.entryPoint, e.spot, e.errorCode};
}

HGLOBAL GetFileDataAt(const std::string& path) {
  HFILE file = _lopen(path.c_str(), OF_READ);
  if (file == HFILE_ERROR) return nullptr;
  HGLOBAL record = kFioGetFileData(file, path.c_str(), 0, 0);
  _lclose(file);
  return record;
}

HGLOBAL GetFileData(const std::vector<uint8_t>& bytes) {
  TempFile file(bytes);
  return GetFileDataAt(file.path());
}

void ReleaseRecord(HGLOBAL record) {
  // The failure marker is not a loaded record, so it must not reach the release call.
  if (record == FailedRecord()) return;
  fiohost::ReleaseFileData(record);
}

FioFileData ReadRecord(HGLOBAL record) {
  // Zeroed first, so a handle that cannot be locked yields an empty record.
  FioFileData copy{};
  const void* p = GlobalLock(record);
  if (p) {
    std::memcpy(&copy, p, sizeof copy);
    GlobalUnlock(record);
  }
  return copy;
}

}  // namespace k32psp::test
