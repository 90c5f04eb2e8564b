// What the host owns after kFioGetFileData: the record, its palettes and
// its attachment list; printing it and releasing it.
#pragma once

#include "abi/fio_records.h"
#include "abi/winapi.h"
#include "host/json.h"

namespace fiohost {

// The _SetErrInfo call the module made, or null when none.
void WriteLastError(JsonWriter& json);

// Every field of the file data record under its own name.
void WriteFileData(JsonWriter& json, const k32psp::FioFileData* data);

// Releases what a record's content owns: its palettes, its attachment list
// with every entry's data block.
void ReleaseOwnedBy(const k32psp::FioFileData& data);

// Releases what the host owns of a record: what its content owns, and the
// record itself.
void ReleaseFileData(HGLOBAL record);

}  // namespace fiohost
