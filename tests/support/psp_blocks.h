// Builders for the blocks a PSP file holds, on top of PspWriter. Each
// Add... writes one whole block with its true length, in the form of the
// writer's major version; each ...Body writes only the block's data, for
// tests that frame it themselves (a wrong dataLength, a cut file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/psp_writer.h"

namespace k32psp::test {

struct ImageAttributes {
  int32_t width = 1;
  int32_t height = 1;
  double resolution = 72.0;
  uint8_t metric = 1;  // 2 per centimetre, else per inch
  uint16_t compression = 0;
  uint16_t bitDepth = 24;
  uint16_t layerCount = 0;
};
// Version 3: the 38-byte record; later: the 46-byte chunk.
PspWriter& ImageAttributesBody(PspWriter& w, const ImageAttributes& a);
PspWriter& AddImageAttributes(PspWriter& w, const ImageAttributes& a);

// A creator block: a title field and a few more bytes that nobody reads.
PspWriter& AddCreator(PspWriter& w, const std::string& title, size_t dataLength = 20);

// Palette entries as the file stores them: blue, green, red, unused.
struct PaletteEntry {
  uint8_t blue, green, red, unused;
};
std::vector<PaletteEntry> GreyRamp();  // 256 entries, entry k = (k, k, k, 0)
std::vector<PaletteEntry> ColourPalette(uint32_t count);  // entries that are not grey
// Version 3: u32 count then entries; later: an 8-byte chunk then entries.
// countOverride stores another entry count than entries.size().
PspWriter& PaletteBody(PspWriter& w, const std::vector<PaletteEntry>& entries,
                       int64_t countOverride = -1);
PspWriter& AddPalette(PspWriter& w, const std::vector<PaletteEntry>& entries);

// A selection block: the bytes the scan reads (36, or 44 later) and extra.
PspWriter& AddSelection(PspWriter& w, size_t extraBytes = 0);

// A picture tube block. Version 3: the 539-byte record of `record3`
// (padded or cut to 539); later: the 30-byte chunk with leading and values.
PspWriter& AddTubeV3(PspWriter& w, const std::vector<uint8_t>& record3, size_t extraBytes = 0);
PspWriter& AddTubeV4(PspWriter& w, uint16_t leading, const uint32_t (&values)[6],
                     size_t extraBytes = 0);
// The 539 bytes i * 7 + 3 (mod 256): a record whose every byte is checked.
std::vector<uint8_t> TubeRecordPattern();

// A channel block stored uncompressed (the file's compression code must
// be 0 for readers to take the data as it stands); layer_blocks.h stores
// the same channel in any compression.
struct Channel {
  uint16_t bitmapType = 0;
  uint16_t channelType = 0;  // 0 index, 1 red, 2 green, 3 blue
  std::vector<uint8_t> data;
};
PspWriter& AddChannel(PspWriter& w, const Channel& c);

// The version 3 thumbnail block: its info, a palette block when given, and
// its channels.
struct ThumbnailV3 {
  int32_t width = 1, height = 1;
  uint16_t bitDepth = 24;
  uint16_t compression = 0;
  std::vector<PaletteEntry> palette;  // none when empty
  std::vector<Channel> channels;
};
PspWriter& ThumbnailV3Body(PspWriter& w, const ThumbnailV3& t);
PspWriter& AddThumbnailV3(PspWriter& w, const ThumbnailV3& t);

// One composite of the composite image bank: its attributes block, and its
// composite block (channels with an optional palette, or JPEG data).
struct Composite {
  int32_t width = 1, height = 1;
  uint16_t bitDepth = 24;
  uint16_t compression = 0;
  uint16_t type = 0;  // 1 thumbnail, anything else image
  bool jpeg = false;
  std::vector<PaletteEntry> palette{};  // channels form only; none when empty
  std::vector<Channel> channels{};
  std::vector<uint8_t> jpegData{};
  uint16_t jpegBitmapType = 8;
  uint32_t attributesChunkExtra = 0;  // bytes after the 24 that readers skip
  int32_t blockIdOverride = -1;       // another id for the composite block
  // Channels stored in `compression` (as layer channels are) rather than
  // as they stand.
  bool storeCompressed = false;
};
PspWriter& AddCompositeBank(PspWriter& w, const std::vector<Composite>& composites);
PspWriter& AddCompositeAttributes(PspWriter& w, const Composite& c);
PspWriter& AddCompositeBlock(PspWriter& w, const Composite& c);

// A block of any id holding `size` bytes of `fill`.
PspWriter& AddOpaqueBlock(PspWriter& w, uint16_t blockId, size_t size, uint8_t fill = 0xA5);
// The same block alone, as bytes with a version 4 header, for data that
// nests blocks (a layer's extra blocks).
std::vector<uint8_t> OpaqueBlock(uint16_t blockId, size_t size, uint8_t fill = 0xA5);

}  // namespace k32psp::test
