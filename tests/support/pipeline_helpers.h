// Small helpers for tests of the pixel pipeline: planes as fixed global
// blocks, an open file handle over fixture bytes, and a check that a test
// leaves no block alive.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/winapi.h"
#include "layers/layer_record.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

// A zero-filled fixed block holding bytes (at least one byte long).
uint8_t* NewBlock(const std::vector<uint8_t>& bytes);

// Puts a copy of bytes into the slot of channelType, with its length.
void SetPlane(LayerRecord* record, uint32_t channelType, const std::vector<uint8_t>& bytes);

// A record with the bitmap rectangle, depth and plane count set, and stride
// as PrepareBitmap computes it.
LayerRecord BitmapRecord(Rect rect, uint16_t bitDepth, uint16_t planeCount, uint32_t planeKind);

// Fixture bytes in a temporary file, opened for reading.
class OpenFixture {
 public:
  explicit OpenFixture(const std::vector<uint8_t>& bytes);
  ~OpenFixture();
  OpenFixture(const OpenFixture&) = delete;
  OpenFixture& operator=(const OpenFixture&) = delete;
  HFILE handle() const { return handle_; }
  uint32_t Position() const;

 private:
  TempFile file_;
  HFILE handle_;
};

}  // namespace k32psp::test
