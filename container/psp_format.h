// The vocabulary of the PSP file format as the module reads it: block ids,
// magic numbers, the sizes of the fixed records and, one namespace a record,
// the offset of every field the readers take from them.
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
  kBlockTableBank = 20,  // the file's tables of paints (gradients, textures)
  kBlockTable = 21,
  kBlockGradient = 24,
  kBlockGroupExtension = 25,  // after a group layer's info chunk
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
  kLayerGroup = 5,
  kLayerMask = 6,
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

// Bit depth of files of 16 bits per channel: each colour channel, and each
// mask channel of such a file, holds little-endian 16-bit samples.
inline constexpr uint16_t kPspDepth48 = 48;

// Resolution metric: 2 is per centimetre; any other value is per inch.
inline constexpr uint8_t kMetricPerCentimetre = 2;

// Composite types: 1 is the thumbnail; every other value is an image composite.
inline constexpr uint16_t kCompositeTypeThumbnail = 1;

// Field offsets, in bytes from the start of each record as the readers hold
// it. A record that starts with its chunk length has it at offset 0.

namespace file_header {
inline constexpr uint32_t kMajorVersion = 32;
inline constexpr uint32_t kMinorVersion = 34;
}  // namespace file_header

namespace block_header {
inline constexpr uint32_t kMagic = 0;
inline constexpr uint32_t kBlockId = 4;
inline constexpr uint32_t kInitialDataLengthV3 = 6;  // version 3 only
inline constexpr uint32_t kDataLengthV3 = 10;
inline constexpr uint32_t kDataLengthV4 = 6;
}  // namespace block_header

// The general image attributes (after the chunk length in version 4).
namespace image_attributes {
inline constexpr uint32_t kChunkLengthSize = 4;  // version 4: the chunk length first
inline constexpr uint32_t kWidth = 0;
inline constexpr uint32_t kHeight = 4;
inline constexpr uint32_t kResolution = 8;
inline constexpr uint32_t kMetric = 16;
inline constexpr uint32_t kCompression = 17;
inline constexpr uint32_t kBitDepth = 19;
inline constexpr uint32_t kLayerCount = 36;
}  // namespace image_attributes

// The version 3 layer info: a 256-byte name field, the layer fields, then
// the bitmap and channel counts.
namespace layer_info_v3 {
inline constexpr uint32_t kSize = 375;
inline constexpr uint32_t kName = 0;
inline constexpr uint32_t kNameSize = 256;
inline constexpr uint32_t kLayerFields = 256;
inline constexpr uint32_t kChannelCount = 373;
}  // namespace layer_info_v3

// The version 4 layer info chunk: its length, the name length and the name,
// then the layer fields.
namespace layer_info_v4 {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kNameLength = 4;
inline constexpr uint32_t kHeadSize = 6;
}  // namespace layer_info_v4

// The layer fields from the layer type byte on: 115 bytes in version 4,
// the same fields at offset 256 of the version 3 layer info. Rectangles are
// four 32-bit values: left, top, right, bottom.
namespace layer_fields {
inline constexpr uint32_t kSize = 115;
inline constexpr uint32_t kType = 0;
inline constexpr uint32_t kImageRect = 1;
inline constexpr uint32_t kSavedImageRect = 17;
inline constexpr uint32_t kOpacity = 33;
inline constexpr uint32_t kFlags = 35;
inline constexpr uint32_t kMaskRect = 38;
inline constexpr uint32_t kSavedMaskRect = 54;
inline constexpr uint32_t kBlendMode = 34;
inline constexpr uint32_t kTransparencyProtected = 36;
inline constexpr uint32_t kLinkGroup = 37;
inline constexpr uint32_t kMaskLinked = 70;
inline constexpr uint32_t kMaskDisabled = 71;
inline constexpr uint32_t kInvertMaskOnBlend = 72;
inline constexpr uint32_t kBlendRangeCount = 73;
inline constexpr uint32_t kBlendRanges = 75;
inline constexpr uint32_t kBlendRangesSize = 40;  // ranges of 4 bytes: 0, 0, 255, 255 passes all
}  // namespace layer_fields

// The group layer extension chunk: how many layers follow in the group.
namespace group_extension {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kLayerCount = 4;
inline constexpr uint32_t kLinked = 8;
inline constexpr uint32_t kSize = 9;
}  // namespace group_extension

namespace rect_fields {
inline constexpr uint32_t kLeft = 0;
inline constexpr uint32_t kTop = 4;
inline constexpr uint32_t kRight = 8;
inline constexpr uint32_t kBottom = 12;
}  // namespace rect_fields

// The layer bitmap info chunk (version 4).
namespace bitmap_info {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kBitmapCount = 4;
inline constexpr uint32_t kChannelCount = 6;
inline constexpr uint32_t kHeadSize = 8;
}  // namespace bitmap_info

// The channel information: 12 bytes in version 3; in version 4 the same
// fields follow a chunk length that is not used.
namespace channel_info {
inline constexpr uint32_t kSizeV3 = 12;
inline constexpr uint32_t kSizeV4 = 16;
inline constexpr uint32_t kFieldsV4 = 4;  // where the fields start in version 4
inline constexpr uint32_t kPackedLength = 0;
inline constexpr uint32_t kUnpackedLength = 4;
inline constexpr uint32_t kBitmapType = 8;
inline constexpr uint32_t kChannelType = 10;
}  // namespace channel_info

// The version 3 thumbnail info.
namespace thumbnail_info_v3 {
inline constexpr uint32_t kWidth = 0;
inline constexpr uint32_t kHeight = 4;
inline constexpr uint32_t kBitDepth = 8;
inline constexpr uint32_t kCompression = 10;
inline constexpr uint32_t kChannelCount = 22;
}  // namespace thumbnail_info_v3

namespace composite_bank_info {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kCompositeCount = 4;
}  // namespace composite_bank_info

namespace composite_attributes {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kWidth = 4;
inline constexpr uint32_t kHeight = 8;
inline constexpr uint32_t kBitDepth = 12;
inline constexpr uint32_t kCompression = 14;
inline constexpr uint32_t kCompositeType = 22;
}  // namespace composite_attributes

namespace composite_image_info {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kChannelCount = 6;
}  // namespace composite_image_info

namespace jpeg_info {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kCompressedLength = 4;
inline constexpr uint32_t kUncompressedLength = 8;
inline constexpr uint32_t kBitmapType = 12;
}  // namespace jpeg_info

// The picture tube chunk (version 4) and where its fields go in the tube
// record of the attachment.
namespace tube_chunk {
inline constexpr uint32_t kLeading = 4;
inline constexpr uint32_t kLeadingSize = 2;
inline constexpr uint32_t kValues = 6;
inline constexpr uint32_t kValuesSize = 24;  // six 32-bit values
inline constexpr uint32_t kRecordValues = 515;
}  // namespace tube_chunk

// The items of vector and adjustment extensions. Most start with a 32-bit
// chunk length (or an unused 32-bit value) followed by the 16- or 32-bit
// field named here at offset 4.
namespace vector_items {
inline constexpr uint32_t kChunkLength = 0;
inline constexpr uint32_t kNameLength = 4;      // shape (version 5), path (version 4), style name
inline constexpr uint32_t kShapeType = 4;       // shape chunk (version 4 and 5)
inline constexpr uint32_t kShapeCount = 4;      // vector info, group info
inline constexpr uint32_t kStyleType = 4;       // paint style (version 4)
inline constexpr uint32_t kStyleFlags = 4;      // paint style (version 5)
inline constexpr uint32_t kElementCount = 4;    // element list info
inline constexpr uint32_t kElementType = 4;     // element head
inline constexpr uint32_t kStringLength = 4;    // text element head
inline constexpr uint32_t kNodeCount = 4;       // node list head
inline constexpr uint32_t kAdjustmentType = 4;  // adjustment info
inline constexpr uint32_t kStrokeCountA = 25;   // stroke part of a paint style
inline constexpr uint32_t kStrokeCountB = 27;
}  // namespace vector_items

}  // namespace k32psp
