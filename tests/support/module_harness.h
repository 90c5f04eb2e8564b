// Helpers for tests that drive the module through its entry points as a
// host does, and check what the host is left owning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/fio_records.h"
#include "abi/winapi.h"
#include "platform/kfioutil/kFioUtil.h"
#include "platform/winstub/winstub.h"
#include "plugin/exports.h"

namespace k32psp::test {

inline HGLOBAL FailedRecord() { return reinterpret_cast<HGLOBAL>(intptr_t(-1)); }

// Resets the stand-in's controls and the utility library's last error.
void ResetHostState();

// The last _SetErrInfo as {entryPoint, spot, errorCode}, or {} when none.
struct ReportedError {
  uint32_t entryPoint = 0, spot = 0, errorCode = 0;
  bool operator==(const ReportedError&) const = default;
};
ReportedError LastError();

// kFioGetFileData on a file with these bytes, under the given name (a
// temporary file is written and removed). The result as the module gave it.
HGLOBAL GetFileData(const std::vector<uint8_t>& bytes);
HGLOBAL GetFileDataAt(const std::string& path);

// Releases what the host owns of a record (palettes, attachments, record).
void ReleaseRecord(HGLOBAL record);

// Copy of the record's content.
FioFileData ReadRecord(HGLOBAL record);

}  // namespace k32psp::test
