// Builders for layer banks of both forms, with raster layers stored in
// every compression, masks, floating selections, and the extension blocks
// of vector and adjustment layers, all in the layouts the readers walk.
//
//   PspWriter w(5);
//   AddImageAttributes(w, {.width = 4, .height = 2, .compression = 1, .layerCount = 2});
//   AddLayerBankOf(w, {RasterLayer("a", {0, 0, 4, 2}, 24, 7), VectorLayerV5({PathShapeV5()})},
//                  kCompressionRle);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/psp_blocks.h"
#include "tests/support/psp_vocabulary.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

struct LayerRect {
  int32_t left = 0, top = 0, width = 1, height = 1;
};

// A channel as decoded (bitmap type 0 image, 1 transparency, 2 user mask,
// 3 selection, ...); the bank builder stores it in the file's compression.
using LayerChannel = Channel;

// What AddLayerBlock writes for one layer: its info fields, channels and
// the extra data of its kind.
struct LayerPlan {
  std::string name = "Layer";
  uint8_t layerType = 1;  // version 3 files store 0
  LayerRect image;        // the layer's rectangle on the canvas
  LayerRect mask;         // the user mask's rectangle
  uint8_t opacity = 255;
  uint8_t flags = 1;  // bit 0 visible, bit 1 mask present
  uint8_t maskDisabled = 0;
  uint8_t blendMode = 0;
  uint8_t transparencyProtected = 0;
  uint8_t linkGroup = 0;
  uint16_t blendRangeCount = 0;
  std::vector<uint32_t> blendRanges;  // the first ranges as stored; the rest let all through
  // The reader adds the image rectangle to the saved one: by default the
  // image rectangle is at (0, 0) and the saved one holds the placement;
  // placedByImageRect stores the placement in the image rectangle and the
  // saved one at (0, 0).
  bool placedByImageRect = false;
  // The saved mask rectangle's offset within the mask rectangle (its size
  // is the mask's).
  int32_t savedMaskLeft = 0, savedMaskTop = 0;
  uint16_t bitmapCount = 1;
  std::vector<LayerChannel> channels;
  // Vector and adjustment layers: the extension block(s) that follow the
  // info chunk (the builder adds the 8 bytes after them).
  std::vector<uint8_t> extension;
  uint32_t infoChunkExtra = 0;  // bytes at the end of the info chunk (later versions)
  uint32_t bitmapInfoExtra = 0;
  // Raster layers of later versions: whole blocks stored before the bitmap
  // info chunk (version 10 puts a block of id 33 there).
  std::vector<uint8_t> beforeBitmapInfo;
  // Layer types above 4 (groups, masks): the data after the info chunk.
  std::vector<uint8_t> otherData;
};

// Stored form of a plane: as it is, PSP RLE, or zlib.
std::vector<uint8_t> EncodeChannel(const std::vector<uint8_t>& plane, uint16_t compression);

// A channel block of the writer's form, with the stored data of `plane`.
PspWriter& AddLayerChannel(PspWriter& w, const LayerChannel& c, uint16_t compression);
// A layer block of the writer's form (version 3, or version 4 and later).
PspWriter& AddLayerBlock(PspWriter& w, const LayerPlan& l, uint16_t compression);
PspWriter& AddLayerBankOf(PspWriter& w, const std::vector<LayerPlan>& layers,
                          uint16_t compression = kCompressionNone);

// A whole file of version major holding the layers: its attributes (width x
// height at bitDepth, the compression, the layer count), the palette when
// one is given, and the layer bank.
std::vector<uint8_t> FileOfLayerBank(uint16_t major, int32_t width, int32_t height,
                                     const std::vector<LayerPlan>& layers, uint16_t bitDepth,
                                     uint16_t compression,
                                     const std::vector<PaletteEntry>& palette = {});

// A plane of width x height pixels at bitDepth: packed rows padded to 4
// bytes at 1 and 4 bits, one byte per pixel otherwise; pixel (x, y) gets
// value(x, y) (cut to the depth's bits).
std::vector<uint8_t> PatternPlane(int32_t width, int32_t height, uint16_t bitDepth,
                                  uint32_t seed);

// A raster layer with its image channels at bitDepth (three at 24 bits, one
// otherwise), patterned from seed.
LayerPlan RasterLayer(const std::string& name, LayerRect rect, uint16_t bitDepth, uint32_t seed);
// A layer of one bitmap at (0, 0), placed by its image rectangle: an index
// plane at 8 bits, or red, green, blue at 24 bits, each plane width x height
// bytes of `value`.
LayerPlan SolidLayer(const std::string& name, int32_t width, int32_t height, uint16_t bitDepth,
                     uint8_t value);
// The layer with the type byte version 3 files store for raster layers (0).
LayerPlan StoredAsV3(LayerPlan layer);
// An 8-bit mask channel of the layer's image rectangle (or `rect`).
LayerChannel MaskChannel(uint16_t bitmapType, LayerRect rect, uint32_t seed);

// Extension blocks (version 4 and later block headers), as bytes.
// Adjustment extension of `type` whose settings chunk holds `settingsExtra`
// bytes more than the walk reads.
std::vector<uint8_t> AdjustmentExtension(uint16_t type, uint32_t settingsExtra = 0);

// What AddShapeV4 and AddShapeV5 write for one shape of a vector layer.
struct ShapePlan {
  uint16_t type = 2;  // 1 element list, 2 to 4 path, 5 group (version 5)
  std::string name = "Shape";
  uint32_t nodes = 2;
  std::vector<uint16_t> elements = {1, 2, 3};  // element list: element types
  std::string text = "Text";                   // string of element type 2
  uint16_t styleType = 1;                      // version 4 paint styles
  uint16_t styleFlags = 1 | 2 | 8;             // version 5 paint styles
  uint16_t strokeA = 2, strokeB = 3;           // version 5 flag bit 1 counts
  uint32_t styleExtra = 4;                     // version 5: bytes passed over by the final skip
  std::vector<ShapePlan> children;             // group
  // Layouts of real files that differ from the walk's counts:
  uint32_t textExtra = 0;     // bytes more in the text chunk (its length then says so)
  bool shortStroke = false;   // a 16-byte flag bit 1 part with its own length 16
  uint32_t bodyBytes = 0;     // a body of this many bytes for a type without one
};
std::vector<uint8_t> VectorExtensionV4(const std::vector<ShapePlan>& shapes);
std::vector<uint8_t> VectorExtensionV5(const std::vector<ShapePlan>& shapes);
// The pieces alone, for the walks' own tests.
PspWriter& AddShapeV4(PspWriter& w, const ShapePlan& s);
PspWriter& AddShapeV5(PspWriter& w, const ShapePlan& s);
PspWriter& AddPaintStyleV4(PspWriter& w, uint16_t styleType);
PspWriter& AddPaintStyleV5(PspWriter& w, const ShapePlan& s);

LayerPlan VectorLayer(const std::string& name, std::vector<uint8_t> extension);
LayerPlan AdjustmentLayer(const std::string& name, uint16_t type);
// A floating selection: stored like a raster layer (bitmap info chunk and
// channels) with layer type 2; its image channels at bitDepth and a
// transparency mask.
LayerPlan FloatingSelection(const std::string& name, LayerRect rect, uint32_t seed = 5,
                            uint16_t bitDepth = 24);
// A group layer of version 6 and later holding the `layers` layers after it.
LayerPlan GroupLayer(const std::string& name, uint32_t layers);

}  // namespace k32psp::test
