#include "tests/support/module_harness.h"

#include <cstring>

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
  if (!record || record == FailedRecord()) return;
  auto* d = static_cast<FioFileData*>(GlobalLock(record));
  if (d) {
    if (d->image.palette) DeleteObject(d->image.palette);
    if (d->thumbnail.palette) DeleteObject(d->thumbnail.palette);
    if (d->attachments) {
      auto* bytes = static_cast<uint8_t*>(GlobalLock(d->attachments));
      if (bytes) {
        AttachmentListHead head;
        std::memcpy(&head, bytes, sizeof head);
        for (uint32_t i = 0; i < head.count; ++i) {
          AttachmentEntry entry;
          std::memcpy(&entry, bytes + sizeof head + i * sizeof entry, sizeof entry);
          if (entry.data) GlobalFree(entry.data);
        }
        GlobalUnlock(d->attachments);
      }
      GlobalFree(d->attachments);
    }
    GlobalUnlock(record);
  }
  GlobalFree(record);
}

FioFileData ReadRecord(HGLOBAL record) {
  FioFileData copy{};
  const void* p = GlobalLock(record);
  if (p) {
    std::memcpy(&copy, p, sizeof copy);
    GlobalUnlock(record);
  }
  return copy;
}

}  // namespace k32psp::test
