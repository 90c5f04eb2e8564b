#include "tests/support/layer_blocks.h"

#include <zlib.h>

#include <stdexcept>

#include <algorithm>

#include "tests/support/psp_vocabulary.h"

namespace k32psp::test {

namespace {

constexpr size_t kNodeRecord = 55;
// Bytes of the settings chunk the walk reads, by adjustment type.
constexpr uint32_t kSettingsRead[] = {0, 100, 267, 12, 41, 197, 53, 4, 8, 8};

bool V3(const PspWriter& w) { return w.majorVersion() == 3; }

void WriteCorners(PspWriter& w, int32_t left, int32_t top, int32_t width, int32_t height) {
  w.I32(left).I32(top).I32(left + width).I32(top + height);
}

// The layer fields from the type byte on (115 bytes).
void WriteFields(PspWriter& w, const LayerPlan& l) {
  const LayerRect& i = l.image;
  w.U8(l.layerType);
  if (l.placedByImageRect) {
    WriteCorners(w, i.left, i.top, i.width, i.height);
    WriteCorners(w, 0, 0, i.width, i.height);
  } else {
    WriteCorners(w, 0, 0, i.width, i.height);
    WriteCorners(w, i.left, i.top, i.width, i.height);
  }
  w.U8(l.opacity).U8(l.blendMode).U8(l.flags).U8(l.transparencyProtected).U8(l.linkGroup);
  WriteCorners(w, l.mask.left, l.mask.top, l.mask.width, l.mask.height);
  // The user mask's pixels lie at the mask rectangle plus the saved one's
  // offset; the module gives the saved one's size only.
  WriteCorners(w, l.savedMaskLeft, l.savedMaskTop, l.mask.width, l.mask.height);
  w.U8(0).U8(l.maskDisabled).U8(0);
  w.U16(l.blendRangeCount);
  // Ten ranges of four bytes; 0, 0, 255, 255 lets everything through.
  for (size_t i = 0; i < 10; ++i) {
    if (i < l.blendRanges.size())
      w.U32(l.blendRanges[i]);
    else
      w.U8(0).U8(0).U8(255).U8(255);
  }
}

std::vector<uint8_t> EncodeRle(const std::vector<uint8_t>& plane) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < plane.size()) {
    size_t run = 1;
    while (i + run < plane.size() && run < 127 && plane[i + run] == plane[i]) ++run;
    if (run >= 3) {
      out.push_back(uint8_t(128 + run));
      out.push_back(plane[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < plane.size() && n < 127) {
      if (i + n + 2 < plane.size() && plane[i + n] == plane[i + n + 1] &&
          plane[i + n] == plane[i + n + 2])
        break;
      ++n;
    }
    out.push_back(uint8_t(n));
    out.insert(out.end(), plane.begin() + long(i), plane.begin() + long(i + n));
    i += n;
  }
  return out;
}

// A zlib stream of the plane, as the file's LZ77 channels hold it.
std::vector<uint8_t> EncodeZlib(const std::vector<uint8_t>& plane) {
  uLongf size = compressBound(uLong(plane.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, plane.data(), uLong(plane.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib cannot compress the plane");
  out.resize(size);
  return out;
}

void WriteBytes(PspWriter& w, const std::string& s) { w.Bytes(s.data(), s.size()); }

void WriteElementList(PspWriter& w, const ShapePlan& s, bool v5) {
  w.U32(77).Fill(73, 0xE1);
  w.U32(8).U32(uint32_t(s.elements.size()));
  for (uint16_t type : s.elements) {
    w.U32(0).U16(type);
    if (type == 1 || type == 3) {
      w.Fill(8, 0xE2);
    } else if (type == 2) {
      // The text chunk's length: 0 (not looked at) unless it holds more.
      const uint32_t textChunk = uint32_t(6 + s.text.size() + 25 + s.textExtra);
      w.U32(s.textExtra ? textChunk : 0).U16(uint16_t(s.text.size()));
      WriteBytes(w, s.text);
      w.Fill(25, 0xE3);
      // Bytes that the fixed layout would take for a paint style header.
      w.Fill(s.textExtra, 0xFF);
      if (v5)
        AddPaintStyleV5(w, s);
      else
        AddPaintStyleV4(w, s.styleType);
    }
  }
}

void WriteNodes(PspWriter& w, uint32_t nodes) {
  w.U32(0).U32(nodes);
  w.Fill(size_t(nodes) * kNodeRecord, 0xD0);
}

}  // namespace

std::vector<uint8_t> EncodeChannel(const std::vector<uint8_t>& plane, uint16_t compression) {
  if (compression == kCompressionRle) return EncodeRle(plane);
  if (compression == kCompressionLz77) return EncodeZlib(plane);
  return plane;
}

PspWriter& AddLayerChannel(PspWriter& w, const LayerChannel& c, uint16_t compression) {
  std::vector<uint8_t> stored = EncodeChannel(c.data, compression);
  w.BeginBlock(kIdChannel);
  if (!V3(w)) w.U32(16);
  w.U32(uint32_t(stored.size())).U32(uint32_t(c.data.size()));
  w.U16(c.bitmapType).U16(c.channelType);
  w.Bytes(stored);
  return w.EndBlock();
}

PspWriter& AddLayerBlock(PspWriter& w, const LayerPlan& l, uint16_t compression) {
  w.BeginBlock(kIdLayer);
  if (V3(w)) {
    w.Text(l.name, 256);
    WriteFields(w, l);
    w.U16(l.bitmapCount).U16(uint16_t(l.channels.size()));
  } else {
    w.BeginChunk();
    w.U16(uint16_t(l.name.size()));
    WriteBytes(w, l.name);
    WriteFields(w, l);
    w.Fill(l.infoChunkExtra, 0xC1);
    w.EndChunk();
    if (l.layerType == 1 || l.layerType == 2) {  // raster layers, floating selections
      w.Bytes(l.beforeBitmapInfo);
      w.BeginChunk();
      w.U16(l.bitmapCount).U16(uint16_t(l.channels.size()));
      w.Fill(l.bitmapInfoExtra, 0xC2);
      w.EndChunk();
    } else if (l.layerType == 3 || l.layerType == 4) {
      w.Bytes(l.extension);
      w.Fill(8, 0xC4);
    } else {
      w.Bytes(l.otherData);
    }
  }
  for (const LayerChannel& c : l.channels) AddLayerChannel(w, c, compression);
  return w.EndBlock();
}

PspWriter& AddLayerBankOf(PspWriter& w, const std::vector<LayerPlan>& layers,
                          uint16_t compression) {
  w.BeginBlock(kIdLayerBank);
  for (const LayerPlan& l : layers) AddLayerBlock(w, l, compression);
  return w.EndBlock();
}

std::vector<uint8_t> FileOfLayerBank(uint16_t major, int32_t width, int32_t height,
                                     const std::vector<LayerPlan>& layers, uint16_t bitDepth,
                                     uint16_t compression,
                                     const std::vector<PaletteEntry>& palette) {
  PspWriter w(major, 0);
  ImageAttributes a;
  a.width = width;
  a.height = height;
  a.bitDepth = bitDepth;
  a.compression = compression;
  a.layerCount = uint16_t(layers.size());
  AddImageAttributes(w, a);
  if (!palette.empty()) AddPalette(w, palette);
  AddLayerBankOf(w, layers, compression);
  return w.bytes();
}

std::vector<uint8_t> PatternPlane(int32_t width, int32_t height, uint16_t bitDepth,
                                  uint32_t seed) {
  auto value = [&](int32_t x, int32_t y) { return uint32_t(x * 7 + y * 13 + seed * 29 + (x ^ y)); };
  if (bitDepth == 1 || bitDepth == 4) {
    size_t stride = ((size_t(bitDepth) * size_t(width) + 31) >> 3) & ~size_t(3);
    std::vector<uint8_t> plane(stride * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* row = &plane[size_t(y) * stride];
        if (bitDepth == 1)
          row[x / 8] |= uint8_t((value(x, y) & 1) << (7 - x % 8));
        else
          row[x / 2] |= uint8_t((value(x, y) & 15) << (x % 2 ? 0 : 4));
      }
    return plane;
  }
  std::vector<uint8_t> plane(size_t(width) * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) plane[size_t(y) * size_t(width) + size_t(x)] = uint8_t(value(x, y));
  return plane;
}

LayerPlan RasterLayer(const std::string& name, LayerRect rect, uint16_t bitDepth, uint32_t seed) {
  LayerPlan l;
  l.name = name;
  l.image = rect;
  l.mask = rect;
  if (bitDepth == 24) {
    for (uint16_t type = 1; type <= 3; ++type)
      l.channels.push_back({0, type, PatternPlane(rect.width, rect.height, 8, seed + type)});
  } else {
    l.channels.push_back({0, 0, PatternPlane(rect.width, rect.height, bitDepth, seed)});
  }
  return l;
}

LayerPlan SolidLayer(const std::string& name, int32_t width, int32_t height, uint16_t bitDepth,
                     uint8_t value) {
  LayerPlan l;
  l.name = name;
  l.image = {0, 0, width, height};
  l.mask = l.image;
  l.placedByImageRect = true;
  std::vector<uint8_t> plane(size_t(width) * size_t(height), value);
  if (bitDepth == 24) {
    for (uint16_t type = 1; type <= 3; ++type) l.channels.push_back({0, type, plane});
  } else {
    l.channels.push_back({0, 0, plane});
  }
  return l;
}

LayerPlan StoredAsV3(LayerPlan layer) {
  layer.layerType = 0;
  return layer;
}

LayerChannel MaskChannel(uint16_t bitmapType, LayerRect rect, uint32_t seed) {
  return {bitmapType, 0, PatternPlane(rect.width, rect.height, 8, seed)};
}

std::vector<uint8_t> AdjustmentExtension(uint16_t type, uint32_t settingsExtra) {
  PspWriter w(PspWriter::NoHeader{}, 5);
  w.BeginBlock(kIdAdjustment);
  w.U32(6).U16(type);
  if (type >= 1 && type <= 9) {
    uint32_t n = kSettingsRead[type] + settingsExtra;
    w.U32(n).Fill(n - 4, 0xAD);
  }
  w.EndBlock();
  return w.bytes();
}

PspWriter& AddPaintStyleV4(PspWriter& w, uint16_t styleType) {
  w.BeginBlock(kIdPaintStyle);
  w.U32(6).U16(styleType);
  if (styleType == 1) w.Fill(12, 0xF1);
  return w.EndBlock();
}

PspWriter& AddPaintStyleV5(PspWriter& w, const ShapePlan& s) {
  w.BeginBlock(kIdPaintStyle);
  w.U32(6).U16(s.styleFlags);
  if (s.styleFlags & 1) w.U32(12).Fill(8, 0xF2);
  if ((s.styleFlags & 2) && s.shortStroke) {
    // As real files of versions 8 and 9 store it: 16 bytes, their length
    // first; a fixed-layout reading takes its counts from what follows.
    w.U32(16).U16(0).Fill(10, 0xFF);
  } else if (s.styleFlags & 2) {
    w.U32(0).U16(uint16_t(s.name.size()));
    WriteBytes(w, s.name);
    w.Fill(25, 0xF3).U16(s.strokeA).U16(s.strokeB);
    w.Fill(size_t(s.strokeA) * 12 + size_t(s.strokeB) * 9, 0xF4);
  }
  if (s.styleFlags & 8) {
    w.U32(0).U16(uint16_t(s.text.size()));
    WriteBytes(w, s.text);
    w.Fill(14, 0xF5);
  }
  w.Fill(s.styleExtra, s.shortStroke ? 0xFF : 0xF6);
  return w.EndBlock();
}

PspWriter& AddShapeV4(PspWriter& w, const ShapePlan& s) {
  w.BeginBlock(kIdShape);
  w.U32(18).U16(s.type).Fill(12, 0xB1);
  if (s.type == 1) {
    WriteElementList(w, s, false);
  } else if (s.type >= 2 && s.type <= 4) {
    w.U32(uint32_t(20 + s.name.size())).U16(uint16_t(s.name.size()));
    WriteBytes(w, s.name);
    w.Fill(14, 0xB2);
    AddPaintStyleV4(w, s.styleType);
    AddPaintStyleV4(w, s.styleType);
    WriteNodes(w, s.nodes);
  } else {
    w.Fill(s.bodyBytes, 0x66);
  }
  return w.EndBlock();
}

PspWriter& AddShapeV5(PspWriter& w, const ShapePlan& s) {
  w.BeginBlock(kIdShape);
  w.U32(uint32_t(20 + s.name.size())).U16(uint16_t(s.name.size()));
  WriteBytes(w, s.name);
  w.U16(s.type).Fill(12, 0xB3);
  if (s.type == 1) {
    WriteElementList(w, s, true);
  } else if (s.type >= 2 && s.type <= 4) {
    w.U32(54).Fill(50, 0xB4);
    AddPaintStyleV5(w, s);
    AddPaintStyleV5(w, s);
    w.BeginBlock(kIdPathExtra);
    w.Fill(45 + 3, 0xB5);  // the record and 3 bytes the header's length passes over
    w.EndBlock();
    WriteNodes(w, s.nodes);
  } else if (s.type == 5) {
    w.U32(8).U32(uint32_t(s.children.size()));
    for (const ShapePlan& child : s.children) AddShapeV5(w, child);
  } else {
    w.Fill(s.bodyBytes, 0x66);
  }
  return w.EndBlock();
}

namespace {

// The vector extension block of a major version: its count chunk, then the
// shapes in that version's form.
std::vector<uint8_t> VectorExtension(uint16_t major, const std::vector<ShapePlan>& shapes) {
  PspWriter w(PspWriter::NoHeader{}, major);
  w.BeginBlock(kIdVector);
  w.U32(8).U32(uint32_t(shapes.size()));
  for (const ShapePlan& s : shapes) major == 4 ? AddShapeV4(w, s) : AddShapeV5(w, s);
  w.EndBlock();
  return w.bytes();
}

}  // namespace

std::vector<uint8_t> VectorExtensionV4(const std::vector<ShapePlan>& shapes) {
  return VectorExtension(4, shapes);
}

std::vector<uint8_t> VectorExtensionV5(const std::vector<ShapePlan>& shapes) {
  return VectorExtension(5, shapes);
}

LayerPlan VectorLayer(const std::string& name, std::vector<uint8_t> extension) {
  LayerPlan l;
  l.name = name;
  l.layerType = 3;
  l.image = {0, 0, 0, 0};
  l.extension = std::move(extension);
  return l;
}

LayerPlan AdjustmentLayer(const std::string& name, uint16_t type) {
  LayerPlan l;
  l.name = name;
  l.layerType = 4;
  l.image = {0, 0, 0, 0};
  l.extension = AdjustmentExtension(type);
  return l;
}

LayerPlan FloatingSelection(const std::string& name, LayerRect rect, uint32_t seed,
                            uint16_t bitDepth) {
  LayerPlan l = RasterLayer(name, rect, bitDepth, seed);
  l.layerType = 2;
  l.channels.push_back(MaskChannel(1, rect, seed + 4));
  return l;
}

LayerPlan GroupLayer(const std::string& name, uint32_t layers) {
  LayerPlan l;
  l.name = name;
  l.layerType = 5;
  l.image = {0, 0, 0, 0};
  l.mask = l.image;
  PspWriter w(PspWriter::NoHeader{}, 7);
  w.BeginBlock(kIdGroupExtension);
  w.U32(9).U32(layers).U8(0);  // chunk length, layer count, linked
  w.EndBlock();
  w.U32(8).U16(0).U16(0);  // a bitmap info chunk without channels
  l.otherData = w.bytes();
  return l;
}

}  // namespace k32psp::test
