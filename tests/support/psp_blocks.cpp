#include "tests/support/psp_blocks.h"

#include <algorithm>

#include "tests/support/psp_vocabulary.h"
#include "tests/support/layer_blocks.h"

namespace k32psp::test {

namespace {

constexpr size_t kTubeRecordBytes = 539;

bool V3(const PspWriter& w) { return w.majorVersion() == 3; }

}  // namespace

PspWriter& ImageAttributesBody(PspWriter& w, const ImageAttributes& a) {
  if (!V3(w)) w.U32(46);
  w.I32(a.width).I32(a.height).F64(a.resolution).U8(a.metric);
  w.U16(a.compression).U16(a.bitDepth);
  w.Zeros(15);
  w.U16(a.layerCount);
  if (!V3(w)) w.Zeros(4);
  return w;
}

PspWriter& AddImageAttributes(PspWriter& w, const ImageAttributes& a) {
  w.BeginBlock(kIdImageAttributes);
  ImageAttributesBody(w, a);
  return w.EndBlock();
}

PspWriter& AddCreator(PspWriter& w, const std::string& title, size_t dataLength) {
  w.BeginBlock(kIdCreator);
  w.Text(title, dataLength);
  return w.EndBlock();
}

std::vector<PaletteEntry> GreyRamp() {
  std::vector<PaletteEntry> entries(256);
  for (int k = 0; k < 256; ++k) entries[k] = {uint8_t(k), uint8_t(k), uint8_t(k), 0};
  return entries;
}

std::vector<PaletteEntry> ColourPalette(uint32_t count) {
  std::vector<PaletteEntry> entries(count);
  for (uint32_t k = 0; k < count; ++k)
    entries[k] = {uint8_t(k * 3 + 1), uint8_t(k * 5 + 2), uint8_t(k * 7 + 3), 0};
  return entries;
}

PspWriter& PaletteBody(PspWriter& w, const std::vector<PaletteEntry>& entries,
                       int64_t countOverride) {
  uint32_t count = countOverride >= 0 ? uint32_t(countOverride) : uint32_t(entries.size());
  if (!V3(w)) w.U32(8);
  w.U32(count);
  for (const PaletteEntry& e : entries) w.U8(e.blue).U8(e.green).U8(e.red).U8(e.unused);
  return w;
}

PspWriter& AddPalette(PspWriter& w, const std::vector<PaletteEntry>& entries) {
  w.BeginBlock(kIdPalette);
  PaletteBody(w, entries);
  return w.EndBlock();
}

PspWriter& AddSelection(PspWriter& w, size_t extraBytes) {
  w.BeginBlock(kIdSelection);
  w.Fill(V3(w) ? 36 : 44, 0x5E);
  w.Fill(extraBytes, 0x5F);
  return w.EndBlock();
}

std::vector<uint8_t> TubeRecordPattern() {
  std::vector<uint8_t> record(kTubeRecordBytes);
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 3);
  return record;
}

PspWriter& AddTubeV3(PspWriter& w, const std::vector<uint8_t>& record3, size_t extraBytes) {
  w.BeginBlock(kIdTube);
  std::vector<uint8_t> record = record3;
  record.resize(kTubeRecordBytes);
  w.Bytes(record);
  w.Fill(extraBytes, 0x7B);
  return w.EndBlock();
}

PspWriter& AddTubeV4(PspWriter& w, uint16_t leading, const uint32_t (&values)[6],
                     size_t extraBytes) {
  w.BeginBlock(kIdTube);
  w.U32(30).U16(leading);
  for (uint32_t v : values) w.U32(v);
  w.Fill(extraBytes, 0x7B);
  return w.EndBlock();
}

PspWriter& AddChannel(PspWriter& w, const Channel& c) {
  return AddLayerChannel(w, c, kCompressionNone);
}

PspWriter& ThumbnailV3Body(PspWriter& w, const ThumbnailV3& t) {
  w.I32(t.width).I32(t.height).U16(t.bitDepth).U16(t.compression);
  w.U16(t.bitDepth == 24 ? 3 : 1).U32(t.palette.size()).Zeros(4);
  w.U16(uint16_t(t.channels.size()));
  if (!t.palette.empty()) AddPalette(w, t.palette);
  for (const Channel& c : t.channels) AddChannel(w, c);
  return w;
}

PspWriter& AddThumbnailV3(PspWriter& w, const ThumbnailV3& t) {
  w.BeginBlock(kIdThumbnailOrComposite);
  ThumbnailV3Body(w, t);
  return w.EndBlock();
}

PspWriter& AddCompositeAttributes(PspWriter& w, const Composite& c) {
  w.BeginBlock(kIdCompositeAttributes);
  w.BeginChunk();
  w.I32(c.width).I32(c.height).U16(c.bitDepth).U16(c.compression);
  w.U16(c.bitDepth >= 24 ? 3 : 1).U32(uint32_t(c.palette.size())).U16(c.type);
  w.Fill(c.attributesChunkExtra, 0x17);
  w.EndChunk();
  return w.EndBlock();
}

PspWriter& AddCompositeBlock(PspWriter& w, const Composite& c) {
  uint16_t id = c.jpeg ? kIdJpegComposite : kIdThumbnailOrComposite;
  if (c.blockIdOverride >= 0) id = uint16_t(c.blockIdOverride);
  w.BeginBlock(id);
  if (c.jpeg) {
    w.U32(14).U32(uint32_t(c.jpegData.size()));
    w.U32(uint32_t(size_t(c.width) * size_t(c.height) * (c.bitDepth == 24 ? 3 : 1)));
    w.U16(c.jpegBitmapType);
    w.Bytes(c.jpegData);
  } else {
    w.BeginChunk();
    w.U16(1).U16(uint16_t(c.channels.size()));
    w.EndChunk();
    if (!c.palette.empty()) AddPalette(w, c.palette);
    for (const Channel& ch : c.channels)
      AddLayerChannel(w, ch, c.storeCompressed ? c.compression : kCompressionNone);
  }
  return w.EndBlock();
}

PspWriter& AddCompositeBank(PspWriter& w, const std::vector<Composite>& composites) {
  w.BeginBlock(kIdCompositeBank);
  w.BeginChunk();
  w.U32(uint32_t(composites.size()));
  w.EndChunk();
  for (const Composite& c : composites) AddCompositeAttributes(w, c);
  for (const Composite& c : composites) AddCompositeBlock(w, c);
  return w.EndBlock();
}

PspWriter& AddOpaqueBlock(PspWriter& w, uint16_t blockId, size_t size, uint8_t fill) {
  w.BeginBlock(blockId);
  w.Fill(size, fill);
  return w.EndBlock();
}

std::vector<uint8_t> OpaqueBlock(uint16_t blockId, size_t size, uint8_t fill) {
  PspWriter w(PspWriter::NoHeader{}, 5);
  return AddOpaqueBlock(w, blockId, size, fill).bytes();
}

}  // namespace k32psp::test
