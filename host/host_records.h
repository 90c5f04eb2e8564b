// What the host owns after kFioGetFileData: the record, its palettes and
// its attachment list; printing it and releasing it.
#pragma once

#include <string>

#include "host/json.h"
#include "host/module_loader.h"
#include "host/owners.h"
#include "include/k32psp_fio.h"
#include "include/k32psp_win32.h"

namespace fiohost {

// The _SetErrInfo call the module made, or null when none.
void WriteLastError(JsonWriter& json);

// Every field of the file data record under its own name.
void WriteFileData(JsonWriter& json, const FioFileData* data);

// Releases what a record's content owns: its palettes, its attachment list
// with every entry's data block.
void ReleaseOwnedBy(const FioFileData& data);

// Releases what the host owns of a record: what its content owns, and the
// record itself.
void ReleaseFileData(HGLOBAL record);

struct FileDataTraits {
  static HGLOBAL None() { return nullptr; }
  static void Close(HGLOBAL record) { ReleaseFileData(record); }
};
// A record from kFioGetFileData with everything its content owns.
using FileDataRecord = Owner<HGLOBAL, FileDataTraits>;

}  // namespace fiohost
