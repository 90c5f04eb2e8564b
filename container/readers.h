// The top-level block readers that the file scan calls.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"

namespace k32psp {

// General image attributes.
int32_t ReadImageAttributesV3(HFILE file, FioFileData* data, const BlockHeader* header);
int32_t ReadImageAttributesV4(HFILE file, FioFileData* data, const BlockHeader* header);

struct BitDepthMapping {
  uint32_t imageType;
  uint32_t bitsPerPixel;
};
BitDepthMapping MapBitDepth(uint16_t pspBitDepth);
uint32_t MapCompression(uint16_t pspCompression);

// The image record a mode delivers: the thumbnail's in ModeThumbnail, the
// image's otherwise.
inline const FioImageInfo& DeliveredImage(const FioFileData* data, ReadMode mode) {
  return mode == ModeThumbnail ? data->thumbnail : data->image;
}

// 1 when the image is delivered as greyscale, 0 otherwise.
inline uint32_t IsGreyImage(const FioImageInfo& image) {
  return image.imageType == kImageTypeGrey ? 1 : 0;
}

// Resolution as stored in the record: pixels per inch times 10000, truncated.
int32_t ConvertResolution(double resolution, uint8_t metric);

// Takes bytes from a count of what is left of a block. The count stops at 0:
// a block that holds less than was consumed has nothing left to skip, the
// same as a remainder of 0 or less computed from the lengths themselves.
inline uint32_t TakeFromCount(uint32_t count, uint64_t bytes) {
  return bytes >= count ? 0 : uint32_t(count - bytes);
}

// Colour palette. byteCount, when given, is reduced by every byte consumed.
enum PaletteTarget : uint32_t { kPaletteTargetImage = 0, kPaletteTargetThumbnail = 1 };
int32_t ReadPaletteV3(HFILE file, FioFileData* data, const BlockHeader* header,
                      uint32_t* byteCount, PaletteTarget target);
int32_t ReadPaletteV4(HFILE file, FioFileData* data, const BlockHeader* header,
                      uint32_t* byteCount, PaletteTarget target);

// Picture tubes.
int32_t ReadTubeV3(HFILE file, FioFileData* data, const BlockHeader* header);
int32_t ReadTubeV4(HFILE file, FioFileData* data, const BlockHeader* header);
int32_t AppendTubeAttachment(FioFileData* data, const uint8_t* tubeRecord /* 539 bytes */);

}  // namespace k32psp
