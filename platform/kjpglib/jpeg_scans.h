// What both the module and both builds of kJpgDecompress read from a JPEG
// stream before decoding it: the frame header and the scan count, from its
// markers, and the limits they are held to, so that every side refuses the
// same streams.
#pragma once

#include <stdint.h>

#include "base/limits.h"
#include "platform/kjpglib/kJpgRecords.h"

namespace k32psp::kjpg {

// The module's scan limits (base/limits.h), shared so that every side
// refuses the same streams.
constexpr uint32_t kMaxScans = kMaxJpegScans;
constexpr uint64_t kMaxScanPixels = kMaxJpegScanPixels;

// What the marker walk found.
struct StreamLayout {
  bool hasFrame;        // a start-of-frame segment was found before any scan
  uint32_t width;       // from the first frame header
  uint32_t height;
  uint32_t components;
  uint32_t scans;       // start-of-scan markers, counted up to the limit + 1
  bool ended;           // the walk reached the end-of-image marker
};

// Walks the marker segments by their lengths and the entropy-coded data up
// to the next marker, stopping at the end-of-image marker, at the end of the
// data or once the scan count passes `scanLimit`; never reads past `length`
// bytes. A stream that does not start with the start-of-image marker has
// no frame and no scans.
StreamLayout ReadLayout(const uint8_t* data, uint32_t length, uint32_t scanLimit);

// Counts the start-of-scan markers of the stream (ReadLayout's count).
uint32_t CountScans(const uint8_t* data, uint32_t length, uint32_t limit);

// Whether a stream of this layout may be decoded: it has a frame of at
// least one pixel, at most kMaxScans scans, and scans x pixels within
// kMaxScanPixels.
bool WithinLimits(const StreamLayout& layout);

// Clears the target's stride and head (when there is a target), then
// whether the call can be decoded: a source record of the known size with
// data, a target buffer, and a stream within the limits above.
bool AcceptCall(const JpegSource* source, JpegTarget* target);

}  // namespace k32psp::kjpg
