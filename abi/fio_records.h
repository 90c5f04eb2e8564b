// Records exchanged with the host, at the offsets the host reads them.
// The records themselves are the public C header's (include/k32psp_fio.h),
// which hosts include too; this header gives them the module's names and
// pins every named field once more for the C++ builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "abi/fio_abi.h"
#include "abi/winapi.h"
#include "include/k32psp_fio.h"

namespace k32psp {

// The header's field types are the module's own fixed-width types.
static_assert(std::is_same_v<FioU8, uint8_t> && std::is_same_v<FioU16, uint16_t> &&
              std::is_same_v<FioU32, uint32_t> && std::is_same_v<FioI32, int32_t>);
static_assert(std::is_same_v<FioHGlobal, HGLOBAL> && std::is_same_v<FioHPalette, HPALETTE> &&
              std::is_same_v<FioHFile, HFILE>);

// Error reporting through the host utility library.
inline constexpr uint32_t kErrFacility = FIO_ERR_FACILITY;
inline constexpr uint32_t kEntryGetFormatInfo = FIO_ENTRY_GET_FORMAT_INFO;
inline constexpr uint32_t kEntryGetFileData = FIO_ENTRY_GET_FILE_DATA;
inline constexpr uint32_t kEntryAction = FIO_ENTRY_ACTION;
inline constexpr uint32_t kErrOutOfMemory = FIO_ERR_OUT_OF_MEMORY;
inline constexpr uint32_t kErrNotPsp = FIO_ERR_NOT_PSP;
inline constexpr uint32_t kErrCannotRead = FIO_ERR_CANNOT_READ;

// Spots that tell the failures of one entry point apart.
inline constexpr uint32_t kSpotFormatInfoAlloc = FIO_SPOT_FORMAT_INFO_ALLOC;
inline constexpr uint32_t kSpotFileDataAlloc = FIO_SPOT_FILE_DATA_ALLOC;
inline constexpr uint32_t kSpotHeaderRead = FIO_SPOT_HEADER_READ;
inline constexpr uint32_t kSpotSignature = FIO_SPOT_SIGNATURE;
inline constexpr uint32_t kSpotActionOpen = FIO_SPOT_ACTION_OPEN;
// A file name longer than the record can hold: refused before anything is read.
inline constexpr uint32_t kSpotNameTooLong = FIO_SPOT_NAME_TOO_LONG;

inline constexpr uint16_t kFormatCode = FIO_FORMAT_CODE;
inline constexpr uint32_t kActionReadLayers = FIO_ACTION_READ_LAYERS;
inline constexpr uint32_t kActionLayerProperties = FIO_ACTION_LAYER_PROPERTIES;
inline constexpr uint32_t kActionSampleDepth = FIO_ACTION_SAMPLE_DEPTH;
inline constexpr uint32_t kActionVectorShapes = FIO_ACTION_VECTOR_SHAPES;
inline constexpr uint16_t kSampleDepth8 = FIO_SAMPLE_DEPTH_8;
inline constexpr uint16_t kSampleDepth16 = FIO_SAMPLE_DEPTH_16;

// String resources.
inline constexpr UINT kStrShortName = 101;
inline constexpr UINT kStrDescription = 103;


// Plane kinds handed to the host with every line.
inline constexpr uint32_t kPlaneImage = FIO_PLANE_IMAGE;
inline constexpr uint32_t kPlaneTransparencyMask = FIO_PLANE_TRANSPARENCY_MASK;
inline constexpr uint32_t kPlaneSelection = FIO_PLANE_SELECTION;
inline constexpr uint32_t kPlaneUserMask = FIO_PLANE_USER_MASK;
inline constexpr uint32_t kPlaneAlphaMask = FIO_PLANE_ALPHA_MASK;
inline constexpr uint32_t kPlaneAdjustment = FIO_PLANE_ADJUSTMENT;

using ::FioFormatInfo;
static_assert(sizeof(FioFormatInfo) == 112);
static_assert(offsetof(FioFormatInfo, formatCode) == 0);
static_assert(offsetof(FioFormatInfo, shortName) == 28);
static_assert(offsetof(FioFormatInfo, description) == 32);
static_assert(offsetof(FioFormatInfo, reserved80) == 80);
static_assert(offsetof(FioFormatInfo, reserved92) == 92);
static_assert(offsetof(FioFormatInfo, reserved94) == 94);

using ::FioPropertyInfo;
static_assert(sizeof(FioPropertyInfo) == 64);
static_assert(offsetof(FioPropertyInfo, value) == 4);
static_assert(offsetof(FioPropertyInfo, text) == 8);
static_assert(offsetof(FioPropertyInfo, reserved56) == 56);

using ::FioImageInfo;
static_assert(sizeof(FioImageInfo) == 32);
static_assert(offsetof(FioImageInfo, present) == 0);
static_assert(offsetof(FioImageInfo, bitsPerPixel) == 4);
static_assert(offsetof(FioImageInfo, width) == 8);
static_assert(offsetof(FioImageInfo, height) == 12);
static_assert(offsetof(FioImageInfo, xResolution) == 16);
static_assert(offsetof(FioImageInfo, yResolution) == 20);
static_assert(offsetof(FioImageInfo, imageType) == 24);
static_assert(offsetof(FioImageInfo, palette) == 28);

inline constexpr size_t kFileNameSize = FIO_FILE_NAME_SIZE;

// Host image types.
inline constexpr uint32_t kImageType1Bit = FIO_IMAGE_TYPE_1BIT;
inline constexpr uint32_t kImageType4Bit = FIO_IMAGE_TYPE_4BIT;
inline constexpr uint32_t kImageType8Bit = FIO_IMAGE_TYPE_8BIT;
inline constexpr uint32_t kImageType24Bit = FIO_IMAGE_TYPE_24BIT;
inline constexpr uint32_t kImageTypeGrey = FIO_IMAGE_TYPE_GREY;
inline constexpr uint32_t kImageTypeUnknown = FIO_IMAGE_TYPE_UNKNOWN;

using ::FioFileData;
static_assert(sizeof(FioFileData) == 772);
static_assert(offsetof(FioFileData, fileName) == 4);
static_assert(offsetof(FioFileData, hasImageComposite) == 268);
static_assert(offsetof(FioFileData, fixed560) == 560);
static_assert(offsetof(FioFileData, fixed562) == 562);
static_assert(offsetof(FioFileData, fileSize) == 568);
static_assert(offsetof(FioFileData, fixed572) == 572);
static_assert(offsetof(FioFileData, compression) == 580);
static_assert(offsetof(FioFileData, image) == 584);
static_assert(offsetof(FioFileData, thumbnail) == 616);
static_assert(offsetof(FioFileData, sampleDepth) == 648);
static_assert(offsetof(FioFileData, fixed682) == 682);
static_assert(offsetof(FioFileData, fixed684) == 684);
static_assert(offsetof(FioFileData, fixed692) == 692);
static_assert(offsetof(FioFileData, maskCount) == 712);
static_assert(offsetof(FioFileData, layerCount) == 722);
static_assert(offsetof(FioFileData, fixed725) == 725);
static_assert(offsetof(FioFileData, attachments) == 726);
static_assert(offsetof(FioFileData, formatTag) == 730);
static_assert(offsetof(FioFileData, fixed734) == 734);
static_assert(offsetof(FioFileData, majorVersion) == 740);
static_assert(offsetof(FioFileData, minorVersion) == 742);
static_assert(offsetof(FioFileData, compositeBankPos) == 744);
static_assert(offsetof(FioFileData, imageCompositeIndex) == 748);
static_assert(offsetof(FioFileData, thumbnailCompositeIndex) == 752);
static_assert(offsetof(FioFileData, layerBankPos) == 756);
static_assert(offsetof(FioFileData, selectionPos) == 760);
static_assert(offsetof(FioFileData, creatorPos) == 764);
static_assert(offsetof(FioFileData, pspCompression) == 768);
static_assert(offsetof(FioFileData, pspBitDepth) == 770);

// Attachment list built from picture tube blocks.
inline constexpr uint32_t kTubeRecordSize = FIO_TUBE_RECORD_SIZE;
inline constexpr uint32_t kAttachmentListHeaderSize = FIO_ATTACHMENT_LIST_HEADER_SIZE;
inline constexpr uint16_t kAttachmentKindTube = FIO_ATTACHMENT_KIND_TUBE;
inline constexpr uint16_t kAttachmentCodeTube = FIO_ATTACHMENT_CODE_TUBE;

using AttachmentEntry = ::FioAttachmentEntry;
static_assert(sizeof(AttachmentEntry) == 80);
static_assert(offsetof(AttachmentEntry, size) == 0);
static_assert(offsetof(AttachmentEntry, reserved8) == 8);
static_assert(offsetof(AttachmentEntry, kind) == 4);
static_assert(offsetof(AttachmentEntry, code) == 6);
static_assert(offsetof(AttachmentEntry, dataSize) == 72);
static_assert(offsetof(AttachmentEntry, data) == 76);

using AttachmentListHead = ::FioAttachmentListHead;
static_assert(sizeof(AttachmentListHead) == 8);
static_assert(offsetof(AttachmentListHead, size) == 0);
static_assert(offsetof(AttachmentListHead, count) == 4);

// Host callbacks.
enum LayerEvent : uint32_t {
  LayerBegin = FIO_LAYER_BEGIN,
  LayerLine = FIO_LAYER_LINE,
  LayerEnd = FIO_LAYER_END,
  LayerProperties = FIO_LAYER_PROPERTIES,  // action 27 only
  CompositeProperties = FIO_COMPOSITE_PROPERTIES,  // action 27 only
  ShapeEvent = FIO_SHAPE,  // action 29 only
};

// Offsets in the host's read parameters that the module looks at.
inline constexpr size_t kParamsFullImage = 0;
inline constexpr size_t kParamsThumbnail = 24;

// The host's own read parameters: the module reads the two fields below and
// otherwise only passes the record's address back to the line callback. The
// host's record may be longer; only these 28 bytes are ever read.
using ::FioReadParams;
static_assert(sizeof(FioReadParams) == 28);
static_assert(offsetof(FioReadParams, fullImage) == kParamsFullImage);
static_assert(offsetof(FioReadParams, reserved4) == 4);
static_assert(offsetof(FioReadParams, thumbnail) == kParamsThumbnail);

using ::FioLineCallback;
using ::FioLayerCallback;

// Row flags of a canvas line.
inline constexpr uint32_t kRowFlagAny = FIO_ROW_ANY;
inline constexpr uint32_t kRowFlagLast = FIO_ROW_LAST;
inline constexpr uint32_t kRowFlagFirst = FIO_ROW_FIRST;

// The constant arguments of the line callback (2, 5 and 8) and of the layer
// callback (4), always passed with these values.
inline constexpr uint32_t kLineArgZero = FIO_LINE_ARG_ZERO;
inline constexpr uint32_t kLineArgOne = FIO_LINE_ARG_ONE;
inline constexpr int32_t kLineArgMinusOne = FIO_LINE_ARG_MINUS_ONE;
inline constexpr uint32_t kLayerArgZero = FIO_LAYER_ARG_ZERO;

// Record sizes announced in their size fields.
inline constexpr uint32_t kLayerDescSize = FIO_LAYER_DESC_SIZE;
inline constexpr uint32_t kLayerExtraSize = FIO_LAYER_EXTRA_SIZE;
inline constexpr uint32_t kLineDescSize = FIO_LINE_DESC_SIZE;
inline constexpr uint32_t kLineBufferCount = FIO_LINE_BUFFER_COUNT;
inline constexpr uint32_t kLayerPropertiesSize = FIO_LAYER_PROPERTIES_SIZE;
inline constexpr uint32_t kCompositePropertiesSize = FIO_COMPOSITE_PROPERTIES_SIZE;
inline constexpr uint32_t kShapeSize = FIO_SHAPE_SIZE;
inline constexpr uint32_t kGradientSize = FIO_GRADIENT_SIZE;
inline constexpr uint32_t kTextRunSize = FIO_TEXT_RUN_SIZE;

// Layer selector value that admits every layer.
inline constexpr int32_t kSelectAllLayers = FIO_SELECT_ALL_LAYERS;

using ::FioLayerExtra;
static_assert(sizeof(FioLayerExtra) == 32);
static_assert(offsetof(FioLayerExtra, size) == 0);
static_assert(offsetof(FioLayerExtra, producerVersion) == 4);
static_assert(offsetof(FioLayerExtra, layerType) == 6);
static_assert(offsetof(FioLayerExtra, reserved7) == 7);
static_assert(offsetof(FioLayerExtra, name) == 8);
static_assert(offsetof(FioLayerExtra, opacity) == 12);
static_assert(offsetof(FioLayerExtra, maskDisabled) == 16);
static_assert(offsetof(FioLayerExtra, hidden) == 20);
static_assert(offsetof(FioLayerExtra, maskPresent) == 24);
static_assert(offsetof(FioLayerExtra, hasRaster) == 28);

using ::FioLayerDesc;
static_assert(sizeof(FioLayerDesc) == 1080);
static_assert(offsetof(FioLayerDesc, size) == 0);
static_assert(offsetof(FioLayerDesc, layerIndex) == 4);
static_assert(offsetof(FioLayerDesc, imageType) == 8);
static_assert(offsetof(FioLayerDesc, left) == 12);
static_assert(offsetof(FioLayerDesc, top) == 16);
static_assert(offsetof(FioLayerDesc, width) == 20);
static_assert(offsetof(FioLayerDesc, height) == 24);
static_assert(offsetof(FioLayerDesc, reserved28) == 28);
static_assert(offsetof(FioLayerDesc, extra) == 1072);
static_assert(offsetof(FioLayerDesc, reserved1076) == 1076);

using ::FioLineDesc;
static_assert(sizeof(FioLineDesc) == 36);
static_assert(offsetof(FioLineDesc, size) == 0);
static_assert(offsetof(FioLineDesc, reserved4) == 4);
static_assert(offsetof(FioLineDesc, row) == 8);
static_assert(offsetof(FioLineDesc, width) == 12);
static_assert(offsetof(FioLineDesc, bufferCount) == 16);
static_assert(offsetof(FioLineDesc, bytesPerPixel) == 20);
static_assert(offsetof(FioLineDesc, bytesPerLine) == 24);
static_assert(offsetof(FioLineDesc, buffers) == 28);
static_assert(offsetof(FioLineDesc, planeKind) == 32);

using ::FioLayerProperties;
static_assert(sizeof(FioLayerProperties) == 80);
static_assert(offsetof(FioLayerProperties, size) == 0);
static_assert(offsetof(FioLayerProperties, layerIndex) == 4);
static_assert(offsetof(FioLayerProperties, layerType) == 8);
static_assert(offsetof(FioLayerProperties, blendMode) == 9);
static_assert(offsetof(FioLayerProperties, opacity) == 10);
static_assert(offsetof(FioLayerProperties, flags) == 11);
static_assert(offsetof(FioLayerProperties, transparencyProtected) == 12);
static_assert(offsetof(FioLayerProperties, linkGroup) == 13);
static_assert(offsetof(FioLayerProperties, maskLinked) == 14);
static_assert(offsetof(FioLayerProperties, maskDisabled) == 15);
static_assert(offsetof(FioLayerProperties, invertMaskOnBlend) == 16);
static_assert(offsetof(FioLayerProperties, blendRangesSet) == 17);
static_assert(offsetof(FioLayerProperties, blendRangeCount) == 18);
static_assert(offsetof(FioLayerProperties, imageLeft) == 20);
static_assert(offsetof(FioLayerProperties, imageHeight) == 32);
static_assert(offsetof(FioLayerProperties, maskLeft) == 36);
static_assert(offsetof(FioLayerProperties, maskTop) == 40);
static_assert(offsetof(FioLayerProperties, maskWidth) == 44);
static_assert(offsetof(FioLayerProperties, maskHeight) == 48);
static_assert(offsetof(FioLayerProperties, savedMaskLeft) == 52);
static_assert(offsetof(FioLayerProperties, savedMaskTop) == 56);
static_assert(offsetof(FioLayerProperties, savedMaskWidth) == 60);
static_assert(offsetof(FioLayerProperties, savedMaskHeight) == 64);
static_assert(offsetof(FioLayerProperties, groupIndex) == 68);
static_assert(offsetof(FioLayerProperties, groupLayerCount) == 72);
static_assert(offsetof(FioLayerProperties, groupLinked) == 76);
static_assert(offsetof(FioLayerProperties, reserved77) == 77);

using ::FioCompositeProperties;
static_assert(sizeof(FioCompositeProperties) == 32);
static_assert(offsetof(FioCompositeProperties, size) == 0);
static_assert(offsetof(FioCompositeProperties, compositeIndex) == 4);
static_assert(offsetof(FioCompositeProperties, width) == 8);
static_assert(offsetof(FioCompositeProperties, height) == 12);
static_assert(offsetof(FioCompositeProperties, bitDepth) == 16);
static_assert(offsetof(FioCompositeProperties, compression) == 18);
static_assert(offsetof(FioCompositeProperties, compositeType) == 20);
static_assert(offsetof(FioCompositeProperties, reserved22) == 22);
static_assert(offsetof(FioCompositeProperties, isImage) == 24);
static_assert(offsetof(FioCompositeProperties, isThumbnail) == 28);

using ::FioShapeNode;
static_assert(sizeof(FioShapeNode) == FIO_SHAPE_NODE_SIZE);
static_assert(offsetof(FioShapeNode, x) == 0);
static_assert(offsetof(FioShapeNode, y) == 8);
static_assert(offsetof(FioShapeNode, inX) == 16);
static_assert(offsetof(FioShapeNode, inY) == 24);
static_assert(offsetof(FioShapeNode, outX) == 32);
static_assert(offsetof(FioShapeNode, outY) == 40);
static_assert(offsetof(FioShapeNode, flags) == 48);

using ::FioShape;
static_assert(sizeof(FioShape) == FIO_SHAPE_SIZE);
static_assert(offsetof(FioShape, size) == 0);
static_assert(offsetof(FioShape, layerIndex) == 4);
static_assert(offsetof(FioShape, shapeIndex) == 8);
static_assert(offsetof(FioShape, groupIndex) == 12);
static_assert(offsetof(FioShape, depth) == 16);
static_assert(offsetof(FioShape, shapeType) == 20);
static_assert(offsetof(FioShape, stroked) == 22);
static_assert(offsetof(FioShape, filled) == 23);
static_assert(offsetof(FioShape, shapeFlags) == 24);
static_assert(offsetof(FioShape, name) == 28);
static_assert(offsetof(FioShape, nodeCount) == 32);
static_assert(offsetof(FioShape, nodes) == 36);
static_assert(offsetof(FioShape, strokeStyle) == 40);
static_assert(offsetof(FioShape, fillStyle) == 42);
static_assert(offsetof(FioShape, strokeRed) == 44);
static_assert(offsetof(FioShape, strokeGreen) == 45);
static_assert(offsetof(FioShape, strokeBlue) == 46);
static_assert(offsetof(FioShape, strokeExtra) == 47);
static_assert(offsetof(FioShape, fillRed) == 48);
static_assert(offsetof(FioShape, fillGreen) == 49);
static_assert(offsetof(FioShape, fillBlue) == 50);
static_assert(offsetof(FioShape, fillExtra) == 51);
static_assert(offsetof(FioShape, antialias) == 52);
static_assert(offsetof(FioShape, firstCap) == 53);
static_assert(offsetof(FioShape, lastCap) == 54);
static_assert(offsetof(FioShape, join) == 55);
static_assert(offsetof(FioShape, strokeWidth) == 56);
static_assert(offsetof(FioShape, miterLimit) == 64);
static_assert(offsetof(FioShape, text) == 72);
static_assert(offsetof(FioShape, textLength) == 76);
static_assert(offsetof(FioShape, fontName) == 80);
static_assert(offsetof(FioShape, fontWeight) == 84);
static_assert(offsetof(FioShape, fontSize) == 88);
static_assert(offsetof(FioShape, textX) == 96);
static_assert(offsetof(FioShape, textY) == 100);
static_assert(offsetof(FioShape, textAlignment) == 104);
static_assert(offsetof(FioShape, hasTransform) == 105);
static_assert(offsetof(FioShape, fontSizeInPoints) == 106);
static_assert(offsetof(FioShape, reserved107) == 107);
static_assert(offsetof(FioShape, reserved108) == 108);
static_assert(offsetof(FioShape, transform) == 112);
static_assert(offsetof(FioShape, objectRect) == 160);
// Stroke ends and dashes.
static_assert(offsetof(FioShape, firstCapSized) == 192);
static_assert(offsetof(FioShape, lastCapSized) == 193);
static_assert(offsetof(FioShape, reserved194) == 194);
static_assert(offsetof(FioShape, dashCount) == 196);
static_assert(offsetof(FioShape, firstCapLength) == 200);
static_assert(offsetof(FioShape, firstCapWidth) == 208);
static_assert(offsetof(FioShape, lastCapLength) == 216);
static_assert(offsetof(FioShape, lastCapWidth) == 224);
static_assert(offsetof(FioShape, dashes) == 232);
static_assert(offsetof(FioShape, reserved236) == 236);
// Gradient and texture paints.
static_assert(offsetof(FioShape, strokeGradient) == 240);
static_assert(offsetof(FioShape, fillGradient) == 244);
static_assert(offsetof(FioShape, strokeTexture) == 248);
static_assert(offsetof(FioShape, fillTexture) == 252);

using ::FioGradientStop;
static_assert(sizeof(FioGradientStop) == FIO_GRADIENT_STOP_SIZE);
static_assert(offsetof(FioGradientStop, location) == 0);
static_assert(offsetof(FioGradientStop, midpoint) == 2);
static_assert(offsetof(FioGradientStop, red) == 4);
static_assert(offsetof(FioGradientStop, green) == 5);
static_assert(offsetof(FioGradientStop, blue) == 6);
static_assert(offsetof(FioGradientStop, opacity) == 7);

using ::FioGradient;
static_assert(sizeof(FioGradient) == FIO_GRADIENT_SIZE);
static_assert(offsetof(FioGradient, size) == 0);
static_assert(offsetof(FioGradient, index) == 4);
static_assert(offsetof(FioGradient, name) == 8);
static_assert(offsetof(FioGradient, kind) == 12);
static_assert(offsetof(FioGradient, repeats) == 14);
static_assert(offsetof(FioGradient, invert) == 16);
static_assert(offsetof(FioGradient, reserved13) == 17);
static_assert(offsetof(FioGradient, centreX) == 20);
static_assert(offsetof(FioGradient, centreY) == 24);
static_assert(offsetof(FioGradient, focusX) == 28);
static_assert(offsetof(FioGradient, focusY) == 32);
static_assert(offsetof(FioGradient, angle) == 36);
static_assert(offsetof(FioGradient, colourStopCount) == 44);
static_assert(offsetof(FioGradient, colourStops) == 48);
static_assert(offsetof(FioGradient, opacityStopCount) == 52);
static_assert(offsetof(FioGradient, opacityStops) == 56);
// Text runs.
static_assert(offsetof(FioShape, textRunCount) == 256);
static_assert(offsetof(FioShape, textRuns) == 260);

using ::FioTextRun;
static_assert(sizeof(FioTextRun) == FIO_TEXT_RUN_SIZE);
static_assert(offsetof(FioTextRun, textOffset) == 0);
static_assert(offsetof(FioTextRun, textBytes) == 4);
static_assert(offsetof(FioTextRun, fontName) == 8);
static_assert(offsetof(FioTextRun, fontWeight) == 12);
static_assert(offsetof(FioTextRun, fontFlags) == 16);
static_assert(offsetof(FioTextRun, outlineStyle) == 20);
static_assert(offsetof(FioTextRun, fillStyle) == 22);
static_assert(offsetof(FioTextRun, outlineRed) == 24);
static_assert(offsetof(FioTextRun, outlineGreen) == 25);
static_assert(offsetof(FioTextRun, outlineBlue) == 26);
static_assert(offsetof(FioTextRun, outlineExtra) == 27);
static_assert(offsetof(FioTextRun, fillRed) == 28);
static_assert(offsetof(FioTextRun, fillGreen) == 29);
static_assert(offsetof(FioTextRun, fillBlue) == 30);
static_assert(offsetof(FioTextRun, fillExtra) == 31);
static_assert(offsetof(FioTextRun, fontSize) == 32);
static_assert(offsetof(FioTextRun, letterSpacing) == 40);
static_assert(offsetof(FioTextRun, tracking) == 48);
static_assert(offsetof(FioTextRun, leading) == 56);
static_assert(offsetof(FioTextRun, outlineWidth) == 64);
static_assert(offsetof(FioTextRun, miterLimit) == 72);
static_assert(offsetof(FioTextRun, fontSizeInPoints) == 80);
static_assert(offsetof(FioTextRun, outlined) == 81);
static_assert(offsetof(FioTextRun, filled) == 82);
static_assert(offsetof(FioTextRun, antialias) == 83);
static_assert(offsetof(FioTextRun, join) == 84);
static_assert(offsetof(FioTextRun, autoKern) == 85);
static_assert(offsetof(FioTextRun, runAlignment) == 86);
static_assert(offsetof(FioTextRun, reserved87) == 87);

}  // namespace k32psp
