// The scan count of a JPEG stream, from its markers.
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

// Markers that stand alone, without a length.
bool StandsAlone(uint8_t marker) {
  return marker == kTemporary || (marker >= kRestartFirst && marker <= kRestartLast);
}

}  // namespace

uint32_t CountScans(const uint8_t* data, uint32_t length, uint32_t limit) {
  if (length < 2 || data[0] != kMarkerPrefix || data[1] != kStartOfImage) return 0;
  uint32_t scans = 0;
  uint32_t at = 2;
  while (at < length && scans <= limit) {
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
    if (marker == kEndOfImage) break;
    if (length - at < 2) break;
    const uint32_t segment = (uint32_t(data[at]) << 8) | data[at + 1];
    if (segment < 2 || segment > length - at) break;
    at += segment;
    if (marker == kStartOfScan) ++scans;
  }
  return scans;
}

bool AcceptCall(const JpegSource* source, JpegTarget* target) {
  if (!target) return false;
  target->stride = 0;
  std::memset(&target->head, 0, sizeof target->head);
  if (!source || source->targetSize != kJpegTargetSize) return false;
  if (!source->data || source->compressedLength == 0) return false;
  if (!target->pixels || target->pixelLength == 0) return false;
  return CountScans(source->data, source->compressedLength, kMaxScans) <= kMaxScans;
}

}  // namespace k32psp::kjpg
