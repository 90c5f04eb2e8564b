#include "tests/support/pipeline_helpers.h"

#include <cstring>

#include "abi/fio_records.h"

namespace k32psp::test {

uint8_t* NewBlock(const std::vector<uint8_t>& bytes) {
  auto* block = static_cast<uint8_t*>(GlobalAlloc(kWorkBufferFlags, bytes.empty() ? 1 : bytes.size()));
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

void SetPlane(LayerRecord* record, uint32_t channelType, const std::vector<uint8_t>& bytes) {
  AttachPlane(record, channelType, WorkBuffer(NewBlock(bytes), uint32_t(bytes.size())));
}

LayerRecord BitmapRecord(Rect rect, uint16_t bitDepth, uint16_t planeCount, uint32_t planeKind) {
  LayerRecord record{};
  record.left = rect.left;
  record.top = rect.top;
  record.width = rect.width;
  record.height = rect.height;
  record.bitDepth = bitDepth;
  record.planeCount = planeCount;
  record.planeKind = planeKind;
  record.stride = BitmapStride(bitDepth, planeCount, rect.width);
  return record;
}

OpenFixture::OpenFixture(const std::vector<uint8_t>& bytes)
    : file_(bytes, ".bin"), handle_(_lopen(file_.path().c_str(), OF_READ)) {}

OpenFixture::~OpenFixture() {
  if (handle_ != HFILE_ERROR) _lclose(handle_);
}

uint32_t OpenFixture::Position() const { return uint32_t(_llseek(handle_, 0, FILE_CURRENT)); }

}  // namespace k32psp::test
