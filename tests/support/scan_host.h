// What a host does with a file scan in the tests: write the bytes to a temp
// file, ask kFioGetFileData for the record, keep a copy of it, and release
// everything the host owns (palettes, the attachment list and its data
// blocks, the record). Also a direct way into the scans, for their result.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/fio_records.h"
#include "abi/winapi.h"

namespace k32psp::test {

struct Attachment {
  uint32_t size;
  uint16_t kind;
  uint16_t code;
  uint32_t reservedNonZero;  // of the 64 bytes that must stay 0
  uint32_t dataSize;
  std::vector<uint8_t> data;  // the data block's first dataSize bytes
};

struct AttachmentList {
  uint32_t blockSize = 0;  // GlobalSize of the list block
  uint32_t size = 0;
  uint32_t count = 0;
  std::vector<Attachment> entries;
};

// Palette entries as GetPaletteEntries gives them back.
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette);
AttachmentList ReadAttachments(HGLOBAL list);

// Frees what the host owns of a record, the record included.
void ReleaseFileData(HGLOBAL record);

class ScannedFile {
 public:
  // Runs kFioGetFileData on the bytes; record() is null when it failed.
  explicit ScannedFile(const std::vector<uint8_t>& bytes);
  ~ScannedFile();
  ScannedFile(const ScannedFile&) = delete;
  ScannedFile& operator=(const ScannedFile&) = delete;

  HGLOBAL handle() const { return handle_; }
  // A copy of the record as kFioGetFileData returned it.
  const FioFileData& data() const { return data_; }
  bool ok() const { return ok_; }
  std::vector<PALETTEENTRY> imagePalette() const { return PaletteEntries(data_.image.palette); }
  std::vector<PALETTEENTRY> thumbnailPalette() const {
    return PaletteEntries(data_.thumbnail.palette);
  }
  AttachmentList attachments() const { return ReadAttachments(data_.attachments); }

 private:
  HGLOBAL handle_ = nullptr;
  FioFileData data_{};
  bool ok_ = false;
};

// Runs ScanBlocksV3 (major version 3) or ScanBlocksV4 on the bytes from
// offset 36, with fileSize and the versions set as kFioGetFileData sets
// them. `data` receives the record; `endPosition` where the file was left.
// The palettes and attachments the scan made are released before it returns
// (their handles in `data` only tell whether they were made).
struct DirectScan {
  int32_t result = -1;
  uint32_t endPosition = 0;
  FioFileData data{};
};
DirectScan ScanDirect(const std::vector<uint8_t>& bytes);

}  // namespace k32psp::test
