#include "host/host_records.h"

#include <cstring>
#include <vector>

#include "platform/kfioutil/kFioUtil.h"

namespace fiohost {

namespace {

void WritePalette(JsonWriter& json, const char* key, HPALETTE palette) {
  if (!palette) {
    json.Null(key);
    return;
  }
  // Every entry: a logical palette describes up to 65535.
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(count ? count : 1);
  UINT got = count ? GetPaletteEntries(palette, 0, count, entries.data()) : 0;
  json.BeginArray(key);
  for (UINT i = 0; i < got; ++i) {
    json.BeginArray();
    json.Uint(nullptr, entries[i].peRed);
    json.Uint(nullptr, entries[i].peGreen);
    json.Uint(nullptr, entries[i].peBlue);
    json.EndArray();
  }
  json.EndArray();
}

void WriteImageInfo(JsonWriter& json, const char* key, const FioImageInfo& info) {
  json.BeginObject(key);
  json.Uint("present", info.present);
  json.Uint("bitsPerPixel", info.bitsPerPixel);
  json.Int("width", info.width);
  json.Int("height", info.height);
  json.Int("xResolution", info.xResolution);
  json.Int("yResolution", info.yResolution);
  json.Uint("imageType", info.imageType);
  WritePalette(json, "palette", info.palette);
  json.EndObject();
}

void WriteAttachments(JsonWriter& json, HGLOBAL list) {
  Locked<const uint8_t> bytes(list);
  if (!bytes) {
    json.Null("attachments");
    return;
  }
  FioAttachmentListHead head;
  std::memcpy(&head, bytes.get(), sizeof head);
  json.BeginObject("attachments");
  json.Uint("size", head.size);
  json.Uint("count", head.count);
  json.BeginArray("entries");
  SIZE_T blockSize = GlobalSize(list);
  for (uint32_t i = 0; i < head.count; ++i) {
    size_t at = sizeof head + size_t(i) * sizeof(FioAttachmentEntry);
    if (at + sizeof(FioAttachmentEntry) > blockSize) break;
    FioAttachmentEntry entry;
    std::memcpy(&entry, bytes.get() + at, sizeof entry);
    json.BeginObject();
    json.Uint("size", entry.size);
    json.Uint("kind", entry.kind);
    json.Uint("code", entry.code);
    json.Uint("dataSize", entry.dataSize);
    Locked<const uint8_t> data(entry.data);
    if (data) {
      SIZE_T n = GlobalSize(entry.data);
      json.Hex("data", data.get(), n < entry.dataSize ? n : entry.dataSize);
    } else {
      json.Null("data");
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace

void WriteLastError(JsonWriter& json) {
  KFioUtilError error;
  kFioUtilGetLastError(&error);
  if (!error.set) {
    json.Null("error");
    return;
  }
  json.BeginObject("error");
  json.Uint("facility", error.facility);
  json.Uint("entryPoint", error.entryPoint);
  json.Uint("spot", error.spot);
  json.Uint("errorCode", error.errorCode);
  json.EndObject();
}

void WriteFileData(JsonWriter& json, const FioFileData* d) {
  json.BeginObject("fileData");
  json.String("fileName", Cp1252ToUtf8(d->fileName, sizeof d->fileName));
  json.Uint("hasImageComposite", d->hasImageComposite);
  json.Uint("fileSize", d->fileSize);
  json.Uint("compression", d->compression);
  WriteImageInfo(json, "image", d->image);
  WriteImageInfo(json, "thumbnail", d->thumbnail);
  json.Uint("maskCount", d->maskCount);
  json.Uint("layerCount", d->layerCount);
  WriteAttachments(json, d->attachments);
  json.Uint("majorVersion", d->majorVersion);
  json.Uint("minorVersion", d->minorVersion);
  json.Uint("compositeBankPos", d->compositeBankPos);
  json.Int("imageCompositeIndex", d->imageCompositeIndex);
  json.Int("thumbnailCompositeIndex", d->thumbnailCompositeIndex);
  json.Uint("layerBankPos", d->layerBankPos);
  json.Uint("selectionPos", d->selectionPos);
  json.Uint("creatorPos", d->creatorPos);
  json.Uint("pspCompression", d->pspCompression);
  json.Uint("pspBitDepth", d->pspBitDepth);
  json.Uint("sampleDepth", d->sampleDepth);
  json.BeginObject("fixed");
  json.Uint("560", d->fixed560);
  json.Uint("562", d->fixed562);
  json.Uint("572", d->fixed572);
  json.Uint("682", d->fixed682);
  json.Uint("684", d->fixed684);
  json.Uint("692", d->fixed692);
  json.Uint("725", d->fixed725);
  json.String("730", std::string(d->formatTag, sizeof d->formatTag));
  json.Uint("734", d->fixed734);
  json.EndObject();
  // Bytes the module leaves alone; any of them set would be a fault.
  const auto* raw = reinterpret_cast<const uint8_t*>(d);
  struct Span {
    size_t offset, size;
  } reserved[] = {{0, 4},    {272, 288}, {564, 4},  {576, 4}, {650, 32}, {688, 4},
                  {696, 16}, {716, 6},   {724, 1},  {736, 4}};
  uint32_t nonZero = 0;
  for (const Span& s : reserved)
    for (size_t i = 0; i < s.size; ++i) nonZero += raw[s.offset + i] != 0;
  json.Uint("reservedNonZeroBytes", nonZero);
  json.EndObject();
}

void ReleaseOwnedBy(const FioFileData& d) {
  {
    PaletteHandle image(d.image.palette), thumbnail(d.thumbnail.palette);
  }
  HandedBlock list(d.attachments);
  Locked<const uint8_t> bytes(list.get());
  if (!bytes) return;
  FioAttachmentListHead head;
  std::memcpy(&head, bytes.get(), sizeof head);
  SIZE_T blockSize = GlobalSize(list.get());
  for (uint32_t i = 0; i < head.count; ++i) {
    size_t at = sizeof head + size_t(i) * sizeof(FioAttachmentEntry);
    if (at + sizeof(FioAttachmentEntry) > blockSize) break;
    FioAttachmentEntry entry;
    std::memcpy(&entry, bytes.get() + at, sizeof entry);
    HandedBlock data(entry.data);
  }
}

void ReleaseFileData(HGLOBAL record) {
  HandedBlock block(record);
  Locked<const FioFileData> d(record);
  if (d) ReleaseOwnedBy(*d);
}

}  // namespace fiohost
