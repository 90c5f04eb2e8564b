// The frame header and scan count of a JPEG stream, from its markers.
#include "platform/kjpglib/jpeg_scans.h"

#include <cstring>

namespace k32psp::kjpg {

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kRestartFirst = 0xD0;
constexpr uint8_t kRestartLast = 0xD7;
constexpr uint8_t kTemporary = 0x01;
// Start-of-frame markers are 0xC0 to 0xCF, except these three.
constexpr uint8_t kFrameFirst = 0xC0;
constexpr uint8_t kFrameLast = 0xCF;
constexpr uint8_t kHuffmanTables = 0xC4;
constexpr uint8_t kExtension = 0xC8;
constexpr uint8_t kArithmeticTables = 0xCC;
// A frame header: length (2), precision (1), height (2), width (2),
// component count (1).
constexpr uint32_t kFrameHeaderBytes = 8;

// Markers that stand alone, without a length.
bool StandsAlone(uint8_t marker) {
  return marker == kTemporary || (marker >= kRestartFirst && marker <= kRestartLast);
}

bool StartsFrame(uint8_t marker) {
  return marker >= kFrameFirst && marker <= kFrameLast && marker != kHuffmanTables &&
         marker != kExtension && marker != kArithmeticTables;
}

uint32_t LoadU16Big(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

}  // namespace

StreamLayout ReadLayout(const uint8_t* data, uint32_t length, uint32_t scanLimit) {
  StreamLayout layout{};
  if (length < 2 || data[0] != kMarkerPrefix || data[1] != kStartOfImage) return layout;
  uint32_t at = 2;
  while (at < length && layout.scans <= scanLimit) {
    // Anything before a marker is entropy-coded data (or garbage): a 0xFF
    // followed by 0x00 is a stuffed data byte, restart markers sit inside
    // a scan's data.
    if (data[at] != kMarkerPrefix) {
      ++at;
      continue;
    }
    while (at < length && data[at] == kMarkerPrefix) ++at;  // fill bytes
    if (at >= length) break;
    const uint8_t marker = data[at++];
    if (marker == 0 || StandsAlone(marker)) continue;
    if (marker == kEndOfImage) {
      layout.ended = true;
      break;
    }
    if (length - at < 2) break;
    const uint32_t segment = LoadU16Big(data + at);
    if (segment < 2 || segment > length - at) break;
    // The first frame header counts, and only before the first scan: the
    // decoder takes the picture's size from it.
    if (StartsFrame(marker) && !layout.hasFrame && layout.scans == 0 &&
        segment >= kFrameHeaderBytes) {
      layout.hasFrame = true;
      layout.height = LoadU16Big(data + at + 3);
      layout.width = LoadU16Big(data + at + 5);
      layout.components = data[at + 7];
    }
    at += segment;
    if (marker == kStartOfScan) ++layout.scans;
  }
  return layout;
}

uint32_t CountScans(const uint8_t* data, uint32_t length, uint32_t limit) {
  return ReadLayout(data, length, limit).scans;
}

bool WithinLimits(const StreamLayout& layout) {
  if (!layout.hasFrame || layout.width == 0 || layout.height == 0) return false;
  if (layout.scans > kMaxScans) return false;
  return uint64_t(layout.scans) * layout.width * layout.height <= kMaxScanPixels;
}

bool AcceptCall(const JpegSource* source, JpegTarget* target) {
  if (!target) return false;
  target->stride = 0;
  std::memset(&target->head, 0, sizeof target->head);
  if (!source || source->targetSize != kJpegTargetSize) return false;
  if (!source->data || source->compressedLength == 0) return false;
  if (!target->pixels || target->pixelLength == 0) return false;
  return WithinLimits(ReadLayout(source->data, source->compressedLength, kMaxScans));
}

}  // namespace k32psp::kjpg
