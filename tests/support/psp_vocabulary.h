// The codes of the PSP format that the fixture writers, the sweeps, the
// fuzzer and the benchmarks use, written down once from the format
// description (never taken from the module's own headers, so that a wrong
// code in the module cannot hide in the fixtures).
#pragma once

#include <cstddef>
#include <cstdint>

namespace k32psp::test {

inline constexpr uint16_t kIdImageAttributes = 0;
inline constexpr uint16_t kIdCreator = 1;
inline constexpr uint16_t kIdPalette = 2;
inline constexpr uint16_t kIdLayerBank = 3;
inline constexpr uint16_t kIdLayer = 4;
inline constexpr uint16_t kIdChannel = 5;
inline constexpr uint16_t kIdSelection = 6;
inline constexpr uint16_t kIdThumbnailOrComposite = 9;
inline constexpr uint16_t kIdTube = 11;
inline constexpr uint16_t kIdAdjustment = 12;
inline constexpr uint16_t kIdVector = 13;
inline constexpr uint16_t kIdShape = 14;
inline constexpr uint16_t kIdPaintStyle = 15;
inline constexpr uint16_t kIdCompositeBank = 16;
inline constexpr uint16_t kIdCompositeAttributes = 17;
inline constexpr uint16_t kIdJpegComposite = 18;
inline constexpr uint16_t kIdPathExtra = 19;
inline constexpr uint16_t kIdTableBank = 20;
inline constexpr uint16_t kIdTable = 21;
inline constexpr uint16_t kIdGradient = 24;
inline constexpr uint16_t kIdGroupExtension = 25;

// The file header, and a block header of version 3 and of later versions.
inline constexpr uint32_t kFileHeaderBytes = 36;
inline constexpr uint16_t kMajorV3 = 3;
inline constexpr size_t kBlockHeaderV3 = 14;
inline constexpr size_t kBlockHeaderV4 = 10;
// Where a block header of the later form keeps its dataLength.
inline constexpr size_t kDataLengthAt = 6;
// The bitmap info chunk, the last 8 bytes of a raster layer's info before
// its channels: its length, the bitmap count, the channel count (the last 2).
inline constexpr size_t kBitmapInfoBytes = 8;
inline constexpr size_t kChannelCountBack = 2;
// A channel block of the later form: the 10-byte header, the chunk length,
// the packed length (14 bytes into the block, in either form), then the
// rest of its 16-byte information.
inline constexpr size_t kChannelHeadBytes = 26;
inline constexpr size_t kPackedLengthAt = 14;

// Compression codes of the image attributes (and of every channel).
inline constexpr uint16_t kCompressionNone = 0;
inline constexpr uint16_t kCompressionRle = 1;
inline constexpr uint16_t kCompressionLz77 = 2;

// Bitmap types of a channel block.
inline constexpr uint16_t kBitmapImage = 0;
inline constexpr uint16_t kBitmapTransparency = 1;
inline constexpr uint16_t kBitmapUserMask = 2;
inline constexpr uint16_t kBitmapThumbnail = 5;
inline constexpr uint16_t kBitmapThumbnailMask = 6;
inline constexpr uint16_t kBitmapComposite = 8;
inline constexpr uint16_t kBitmapCompositeMask = 9;

// Channel types: the one plane of grey and index bitmaps and of masks, or
// a colour.
inline constexpr uint16_t kChannelIndex = 0;
inline constexpr uint16_t kChannelRed = 1;
inline constexpr uint16_t kChannelGreen = 2;
inline constexpr uint16_t kChannelBlue = 3;

// Composite types of the composite image bank.
inline constexpr uint16_t kCompositeImage = 0;
inline constexpr uint16_t kCompositeThumbnail = 1;

}  // namespace k32psp::test
