// The scan count of a JPEG stream, read from its markers, so that both
// builds refuse the same streams before decoding them.
#pragma once

#include <stdint.h>

namespace k32psp::kjpg {

// Real files hold about ten scans; a progressive stream of many tiny scans
// makes the decoder pass over the whole image once per scan.
constexpr uint32_t kMaxScans = 64;

// Counts the start-of-scan markers of the stream, stopping once the count
// passes `limit`. Walks the marker segments by their lengths and the
// entropy-coded data up to the next marker; stops at the end-of-image marker
// or at the end of the data, never reading past `length` bytes.
uint32_t CountScans(const uint8_t* data, uint32_t length, uint32_t limit);

}  // namespace k32psp::kjpg
