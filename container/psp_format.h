// The vocabulary of the PSP file format as the module reads it:
// block ids, magic numbers and the sizes of the fixed records.
#pragma once

#include <cstdint>

namespace k32psp {

inline constexpr uint32_t kBlockMagic = 0x004B427E;  // "~BK" and 0
inline constexpr uint32_t kFileHeaderSize = 36;
inline constexpr uint32_t kSignatureSize = 32;
inline constexpr uint32_t kBlockHeaderSizeV3 = 14;
inline constexpr uint32_t kBlockHeaderSizeV4 = 10;
inline constexpr uint16_t kMajorVersion3 = 3;
inline constexpr uint16_t kMajorVersion4 = 4;

enum BlockId : uint16_t {
  kBlockImageAttributes = 0,
  kBlockCreator = 1,
  kBlockColourPalette = 2,
  kBlockLayerBank = 3,
  kBlockLayer = 4,
  kBlockChannel = 5,
  kBlockSelection = 6,
  kBlockNotInterpreted7 = 7,  // 7, 8 and 10: framed, never read
  kBlockNotInterpreted8 = 8,
  kBlockNotInterpreted10 = 10,
  kBlockThumbnailOrComposite = 9,  // version 3 thumbnail; later: composite image
  kBlockPictureTube = 11,
  kBlockAdjustmentExtension = 12,
  kBlockVectorExtension = 13,
  kBlockShape = 14,
  kBlockPaintStyle = 15,
  kBlockCompositeBank = 16,
  kBlockCompositeAttributes = 17,
  kBlockJpegComposite = 18,
  kBlockPathExtra = 19,
};

// PSP compression codes.
enum PspCompression : uint16_t {
  kPspCompressionNone = 0,
  kPspCompressionRle = 1,
  kPspCompressionLz77 = 2,
  kPspCompressionJpeg = 3,
};

// PSP bitmap types of a channel.
enum PspBitmapType : uint16_t {
  kBitmapImage = 0,
  kBitmapTransparencyMask = 1,
  kBitmapUserMask = 2,
  kBitmapSelection = 3,
  kBitmapAlphaMask = 4,
  kBitmapThumbnail = 5,
  kBitmapThumbnailTransparencyMask = 6,
  kBitmapAdjustmentLayer = 7,
  kBitmapComposite = 8,
  kBitmapCompositeTransparencyMask = 9,
};

// PSP channel types.
enum PspChannelType : uint32_t {
  kChannelComposite = 0,
  kChannelRed = 1,
  kChannelGreen = 2,
  kChannelBlue = 3,
};

// PSP layer types (version 4 and later).
enum PspLayerType : uint8_t {
  kLayerRaster = 1,
  kLayerFloatingSelection = 2,
  kLayerVector = 3,
  kLayerAdjustment = 4,
};

// Layer flag bits.
inline constexpr uint8_t kLayerFlagVisible = 1;
inline constexpr uint8_t kLayerFlagMaskPresent = 2;

// Producer versions announced in the layer descriptor's extra record.
inline constexpr uint16_t kProducerVersion3 = 5;
inline constexpr uint16_t kProducerVersion4 = 6;

// Fixed sizes of the records the file scan reads (bytes).
inline constexpr uint32_t kImageAttributesSizeV3 = 38;
inline constexpr uint32_t kImageAttributesSizeV4 = 46;  // first bytes of the chunk
inline constexpr uint32_t kSelectionHeadSizeV3 = 36;
inline constexpr uint32_t kSelectionHeadExtraV4 = 8;    // read after the 36 in version 4
inline constexpr uint32_t kPaletteHeadSizeV3 = 4;       // entry count
inline constexpr uint32_t kPaletteHeadSizeV4 = 8;       // chunk length, entry count
inline constexpr uint32_t kPaletteEntrySize = 4;        // blue, green, red, unused
inline constexpr uint32_t kTubeChunkSizeV4 = 30;
inline constexpr uint32_t kThumbnailInfoSizeV3 = 24;
inline constexpr uint32_t kCompositeBankInfoSize = 8;
inline constexpr uint32_t kCompositeAttributesSize = 24;
inline constexpr uint32_t kCompositeImageInfoSize = 8;
inline constexpr uint32_t kJpegInfoSize = 14;

// Resolution metric: 2 is per centimetre; any other value is per inch.
inline constexpr uint8_t kMetricPerCentimetre = 2;

// Composite types: 1 is the thumbnail; every other value is an image composite.
inline constexpr uint16_t kCompositeTypeThumbnail = 1;

}  // namespace k32psp
