// General image attributes and the two code maps.
#include "container/readers.h"

#include "container/block_reader.h"

namespace k32psp {

namespace {

// Field offsets of the version 3 record. The version 4 chunk holds the same
// record after its 4-byte length field.

constexpr double kPerCentimetreFactor = 25400.0;  // 2.54 cm per inch, times 10000
constexpr double kPerInchFactor = 10000.0;
constexpr double kTwoTo63 = 9223372036854775808.0;

// Host compression codes.
constexpr uint32_t kHostCompressionNone = 0;
constexpr uint32_t kHostCompressionRle = 2;
constexpr uint32_t kHostCompressionLz77 = 10;
constexpr uint32_t kHostCompressionJpeg = 5;

void StoreImageAttributes(FioFileData* data, const uint8_t* fields) {
  data->image.width = LoadI32(fields + image_attributes::kWidth);
  data->image.height = LoadI32(fields + image_attributes::kHeight);
  int32_t resolution = ConvertResolution(LoadF64(fields + image_attributes::kResolution), fields[image_attributes::kMetric]);
  data->image.xResolution = resolution;
  data->image.yResolution = resolution;
  uint16_t compression = LoadU16(fields + image_attributes::kCompression);
  uint16_t bitDepth = LoadU16(fields + image_attributes::kBitDepth);
  BitDepthMapping mapped = MapBitDepth(bitDepth);
  data->image.imageType = mapped.imageType;
  data->image.bitsPerPixel = mapped.bitsPerPixel;
  data->compression = MapCompression(compression);
  data->pspCompression = compression;
  data->pspBitDepth = bitDepth;
  data->layerCount = LoadU16(fields + image_attributes::kLayerCount);
}

}  // namespace

BitDepthMapping MapBitDepth(uint16_t pspBitDepth) {
  switch (pspBitDepth) {
    case 1: return {kImageType1Bit, 1};
    case 4: return {kImageType4Bit, 8};  // unpacked to a byte per pixel
    case 8: return {kImageType8Bit, 8};
    case 24: return {kImageType24Bit, 24};
    // 16 bits per channel: delivered as 24-bit pictures (8 bits per channel).
    case kPspDepth48: return {kImageType24Bit, 24};
    default: return {kImageTypeUnknown, kImageTypeUnknown};
  }
}

uint32_t MapCompression(uint16_t pspCompression) {
  switch (pspCompression) {
    case kPspCompressionNone: return kHostCompressionNone;
    case kPspCompressionRle: return kHostCompressionRle;
    case kPspCompressionLz77: return kHostCompressionLz77;
    case kPspCompressionJpeg: return kHostCompressionJpeg;
    default: return kHostCompressionNone;
  }
}

int32_t ConvertResolution(double resolution, uint8_t metric) {
  double factor = metric == kMetricPerCentimetre ? kPerCentimetreFactor : kPerInchFactor;
  // Rounded to a double before it is truncated: the 32-bit x87 unit would
  // otherwise keep extra bits and truncate 2999993.99999... instead of 2999994.
  volatile double product = resolution * factor;
  double p = product;
  // Not a number, or beyond the 64-bit range: 0.
  if (!(p >= -kTwoTo63 && p < kTwoTo63)) return 0;
  // Truncated toward zero to 64 bits; the record keeps the low 32.
  return int32_t(uint32_t(uint64_t(int64_t(p))));
}

namespace {

// The record of size bytes, its fields at fieldsAt, is read whole whatever
// the block's length says; the next block follows the block's declared end
// (or the record, when the block is shorter).
Status ReadImageAttributes(HFILE file, FioFileData* data, const BlockHeader* header,
                           uint32_t size, uint32_t fieldsAt) {
  const BlockReader block = BlockReader::Over(file, header->dataLength);
  static_assert(kImageAttributesSizeV4 >= kImageAttributesSizeV3);
  uint8_t raw[kImageAttributesSizeV4];
  K32PSP_TRY(BlockReader::ToFileEnd(file).Read(raw, size));
  StoreImageAttributes(data, raw + fieldsAt);
  block.LeaveAtEnd();
  return {};
}

}  // namespace

Status ReadImageAttributesV3(HFILE file, FioFileData* data, const BlockHeader* header) {
  return ReadImageAttributes(file, data, header, kImageAttributesSizeV3, 0);
}

Status ReadImageAttributesV4(HFILE file, FioFileData* data, const BlockHeader* header) {
  return ReadImageAttributes(file, data, header, kImageAttributesSizeV4,
                             image_attributes::kChunkLengthSize);
}

}  // namespace k32psp
