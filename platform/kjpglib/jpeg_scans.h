// What both builds of kJpgDecompress check before decoding: the call's
// arguments, and the scan count of the stream read from its markers, so
// that both refuse the same calls and streams.
#pragma once

#include <stdint.h>

#include "platform/kjpglib/kJpgRecords.h"

namespace k32psp::kjpg {

// Real files hold about ten scans; a progressive stream of many tiny scans
// makes the decoder pass over the whole image once per scan.
constexpr uint32_t kMaxScans = 64;

// Counts the start-of-scan markers of the stream, stopping once the count
// passes `limit`. Walks the marker segments by their lengths and the
// entropy-coded data up to the next marker; stops at the end-of-image marker
// or at the end of the data, never reading past `length` bytes.
uint32_t CountScans(const uint8_t* data, uint32_t length, uint32_t limit);

// Clears the target's stride and head (when there is a target), then
// whether the call can be decoded: a source record of the known size with
// data, a target buffer, and no more than kMaxScans scans.
bool AcceptCall(const JpegSource* source, JpegTarget* target);

}  // namespace k32psp::kjpg
