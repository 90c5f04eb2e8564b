// The layer info chunk of version 4 and later, and the rectangles of the
// layer fields.
#include "layers/layer_info.h"

namespace k32psp {

namespace {

// What the info chunk holds besides the name: its head and the layer fields.
constexpr uint32_t kInfoChunkFixed = layer_info_v4::kHeadSize + layer_fields::kSize;

// A rectangle as the layer fields store it: left, top, right, bottom.
struct Corners {
  int32_t left, top, right, bottom;
};

Corners LoadCorners(const uint8_t* p) {
  return {LoadI32(p + rect_fields::kLeft), LoadI32(p + rect_fields::kTop),
          LoadI32(p + rect_fields::kRight), LoadI32(p + rect_fields::kBottom)};
}
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

Rect RectOf(const Corners& c) {
  return Rect{c.left, c.top, WrapSub(c.right, c.left), WrapSub(c.bottom, c.top)};
}

// Reads the name of nameLength bytes into buffer (what fits, with a NUL)
// and reads past the rest.
Status ReadName(const BlockReader& layer, uint16_t nameLength, char* buffer) {
  const uint32_t kept = nameLength < kLayerNameRoom - 1 ? nameLength : kLayerNameRoom - 1;
  K32PSP_TRY(Require(nameLength <= layer.Left(), StopReason::kShortRead));
  K32PSP_TRY(layer.Read(buffer, kept));
  buffer[kept] = '\0';
  return layer.Discard(nameLength - kept);
}

}  // namespace

Expected<LayerInfoV4> ReadLayerInfoV4(const BlockReader& layer) {
  uint8_t head[layer_info_v4::kHeadSize];
  K32PSP_TRY(layer.Read(head, sizeof head));
  const uint32_t infoLength = LoadU32(head + layer_info_v4::kChunkLength);
  const uint16_t nameLength = LoadU16(head + layer_info_v4::kNameLength);
  LayerInfoV4 info;
  K32PSP_TRY(ReadName(layer, nameLength, info.name));
  K32PSP_TRY(layer.Read(info.fields, layer_fields::kSize));
  layer.Skip(int64_t(infoLength) - nameLength - kInfoChunkFixed);
  return info;
}

StoredRects LoadStoredRects(const uint8_t* fields) {
  const Rect image = RectOf(LoadCorners(fields + layer_fields::kImageRect));
  const Rect saved = RectOf(LoadCorners(fields + layer_fields::kSavedImageRect));
  return {Rect{WrapAdd(image.left, saved.left), WrapAdd(image.top, saved.top), saved.width,
               saved.height},
          RectOf(LoadCorners(fields + layer_fields::kMaskRect)),
          RectOf(LoadCorners(fields + layer_fields::kSavedMaskRect))};
}

}  // namespace k32psp
