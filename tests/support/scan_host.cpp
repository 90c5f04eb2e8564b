/*
 * Runs bytes through a temp file and the module's scans, then copies results out of global memory
 * for the tests to compare. A ScannedFile owns its record until it is destroyed, and its palettes
 * and attachments are read through handles in that record, so they must be fetched before then.
 * ScanDirect releases what its scan made before it returns.
 */
#include "tests/support/scan_host.h"

#include <cstring>

#include "container/file_io.h"
#include "container/readers.h"
#include "host/host_records.h"
#include "plugin/exports.h"
#include "plugin/scan.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
  if (!palette) return {};
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(count);
  // Shrinks to the number of entries really copied, so a failed call gives an empty list.
  if (count) entries.resize(GetPaletteEntries(palette, 0, count, entries.data()));
  return entries;
}

AttachmentList ReadAttachments(HGLOBAL list) {
  AttachmentList out;
  if (!list) return out;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(list));
  if (!bytes) return out;
  out.blockSize = uint32_t(GlobalSize(list));
  std::memcpy(&out.size, bytes, 4);
  std::memcpy(&out.count, bytes + 4, 4);
  for (uint32_t i = 0; i < out.count; ++i) {
    size_t at = sizeof(AttachmentListHead) + size_t(i) * sizeof(AttachmentEntry);
    // The count comes from the block itself, so entries stop where the block ends while out.count
    // keeps the stored number.
    if (at + sizeof(AttachmentEntry) > out.blockSize) break;
    AttachmentEntry e;
    std::memcpy(&e, bytes + at, sizeof e);
    Attachment a{e.size, e.kind, e.code, 0, e.dataSize, {}};
    for (uint8_t b : e.reserved8) a.reservedNonZero += b != 0;
    // A data block smaller than dataSize is not read: the entry is still listed, with empty data.
    if (e.data && GlobalSize(e.data) >= e.dataSize) {
      const auto* d = static_cast<const uint8_t*>(GlobalLock(e.data));
      a.data.assign(d, d + e.dataSize);
      GlobalUnlock(e.data);
    }
    out.entries.push_back(std::move(a));
  }
  GlobalUnlock(list);
  return out;
}

void ReleaseFileData(HGLOBAL record) { fiohost::ReleaseFileData(record); }

ScannedFile::ScannedFile(const std::vector<uint8_t>& bytes) {
  TempFile file(bytes);
  HFILE h = _lopen(file.path().c_str(), OF_READ);
  if (h == HFILE_ERROR) return;
  HGLOBAL record = kFioGetFileData(h, file.path().c_str(), 0, 0);
  _lclose(h);
  if (!record || record == reinterpret_cast<HGLOBAL>(intptr_t(-1))) return;
  // Kept before locking, so the destructor releases the record even when the lock fails and ok_
  // stays false.
  handle_ = record;
  auto* d = static_cast<const FioFileData*>(GlobalLock(record));
  if (!d) return;
  std::memcpy(&data_, d, sizeof data_);
  GlobalUnlock(record);
  ok_ = true;
}

ScannedFile::~ScannedFile() { ReleaseFileData(handle_); }

DirectScan ScanDirect(const std::vector<uint8_t>& bytes) {
  DirectScan out;
  TempFile file(bytes);
  HFILE h = _lopen(file.path().c_str(), OF_READ);
  if (h == HFILE_ERROR) return out;
  out.data.fileSize = uint32_t(bytes.size());
  // Little-endian at offset 32: bytes 05 00 give 5. Input under 34 bytes gets version 0, which
  // goes to ScanBlocksV4 like everything but version 3.
  out.data.majorVersion = bytes.size() >= 34 ? uint16_t(bytes[32] | (bytes[33] << 8)) : 0;
  _llseek(h, LONG(kFileHeaderSize), FILE_BEGIN);
  const Status scan = out.data.majorVersion == kMajorVersion3 ? ScanBlocksV3(h, &out.data)
                                                              : ScanBlocksV4(h, &out.data);
  out.result = scan.ok() ? 1 : 0;
  out.endPosition = FilePosition(h);
  _lclose(h);
  fiohost::ReleaseOwnedBy(out.data);
  return out;
}

}  // namespace k32psp::test
