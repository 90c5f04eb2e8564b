// The top-level block readers that the file scan calls.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"

namespace k32psp {

// General image attributes.
Status ReadImageAttributesV3(HFILE file, FioFileData* data, const BlockHeader* header);
Status ReadImageAttributesV4(HFILE file, FioFileData* data, const BlockHeader* header);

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

// Colour palette: the file is left after the entries, also when they are
// stepped over (a palette already given) or cannot be kept (no memory).
enum PaletteTarget : uint32_t { kPaletteTargetImage = 0, kPaletteTargetThumbnail = 1 };
Status ReadPaletteV3(HFILE file, FioFileData* data, const BlockHeader* header,
                     PaletteTarget target);
Status ReadPaletteV4(HFILE file, FioFileData* data, const BlockHeader* header,
                     PaletteTarget target);

// Picture tubes.
// A list that cannot take another entry is kNoMemory (its block cannot be
// had) or kTooLarge (the entries would not fit a block); the list held
// before stays as it was.
Status ReadTubeV3(HFILE file, FioFileData* data, const BlockHeader* header);
Status ReadTubeV4(HFILE file, FioFileData* data, const BlockHeader* header);
Status AppendTubeAttachment(FioFileData* data, const uint8_t* tubeRecord /* 539 bytes */);

}  // namespace k32psp
