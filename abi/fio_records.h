// Records exchanged with the host, at the offsets the host reads them.
// Every record is packed and every named field is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/fio_abi.h"
#include "abi/global_heap.h"
#include "abi/winapi.h"

namespace k32psp {

// Error reporting through the host utility library.
inline constexpr uint32_t kErrFacility = 1010;
inline constexpr uint32_t kEntryGetFormatInfo = 1011;
inline constexpr uint32_t kEntryGetFileData = 1012;
inline constexpr uint32_t kEntryAction = 1015;
inline constexpr uint32_t kErrOutOfMemory = 1004;
inline constexpr uint32_t kErrNotPsp = 4006;
inline constexpr uint32_t kErrCannotRead = 4020;

// Spots that tell the failures of one entry point apart.
inline constexpr uint32_t kSpotFormatInfoAlloc = 66;
inline constexpr uint32_t kSpotFileDataAlloc = 56;
inline constexpr uint32_t kSpotHeaderRead = 69;
inline constexpr uint32_t kSpotSignature = 73;
inline constexpr uint32_t kSpotActionOpen = 67;
// A file name longer than the record can hold: refused before anything is read.
inline constexpr uint32_t kSpotNameTooLong = 57;

inline constexpr uint16_t kFormatCode = 1583;
inline constexpr uint32_t kActionReadLayers = 26;

// String resources.
inline constexpr UINT kStrShortName = 101;
inline constexpr UINT kStrDescription = 103;


// Plane kinds handed to the host with every line.
inline constexpr uint32_t kPlaneImage = 7;
inline constexpr uint32_t kPlaneTransparencyMask = 0x80000000u;
inline constexpr uint32_t kPlaneSelection = 0x40000000u;
inline constexpr uint32_t kPlaneUserMask = 0x20000000u;
inline constexpr uint32_t kPlaneAlphaMask = 0x10000000u;
inline constexpr uint32_t kPlaneAdjustment = 0x08000000u;

#pragma pack(push, 1)

struct FioFormatInfo {
  uint16_t formatCode;
  uint16_t reserved2;
  uint32_t reserved4[6];
  char shortName[4];
  char description[48];
  uint32_t reserved80[3];
  uint16_t reserved92;
  uint8_t reserved94[18];
};
static_assert(sizeof(FioFormatInfo) == 112);
static_assert(offsetof(FioFormatInfo, formatCode) == 0);
static_assert(offsetof(FioFormatInfo, shortName) == 28);
static_assert(offsetof(FioFormatInfo, description) == 32);
static_assert(offsetof(FioFormatInfo, reserved80) == 80);
static_assert(offsetof(FioFormatInfo, reserved92) == 92);
static_assert(offsetof(FioFormatInfo, reserved94) == 94);

struct FioPropertyInfo {
  uint32_t reserved0;
  uint32_t value;
  char text[48];
  uint8_t reserved56[8];
};
static_assert(sizeof(FioPropertyInfo) == 64);
static_assert(offsetof(FioPropertyInfo, value) == 4);
static_assert(offsetof(FioPropertyInfo, text) == 8);
static_assert(offsetof(FioPropertyInfo, reserved56) == 56);

struct FioImageInfo {
  uint32_t present;
  uint32_t bitsPerPixel;
  int32_t width;
  int32_t height;
  int32_t xResolution;
  int32_t yResolution;
  uint32_t imageType;
  HPALETTE palette;
};
static_assert(sizeof(FioImageInfo) == 32);
static_assert(offsetof(FioImageInfo, present) == 0);
static_assert(offsetof(FioImageInfo, bitsPerPixel) == 4);
static_assert(offsetof(FioImageInfo, width) == 8);
static_assert(offsetof(FioImageInfo, height) == 12);
static_assert(offsetof(FioImageInfo, xResolution) == 16);
static_assert(offsetof(FioImageInfo, yResolution) == 20);
static_assert(offsetof(FioImageInfo, imageType) == 24);
static_assert(offsetof(FioImageInfo, palette) == 28);

inline constexpr size_t kFileNameSize = 264;

// Host image types.
inline constexpr uint32_t kImageType1Bit = 64;
inline constexpr uint32_t kImageType4Bit = 8;
inline constexpr uint32_t kImageType8Bit = 4;
inline constexpr uint32_t kImageType24Bit = 2;
inline constexpr uint32_t kImageTypeGrey = 32;
inline constexpr uint32_t kImageTypeUnknown = 0xFFFFFFFFu;

struct FioFileData {
  uint32_t reserved0;
  char fileName[kFileNameSize];
  uint32_t hasImageComposite;
  uint8_t reserved272[288];
  uint16_t fixed560;  // 1
  uint16_t fixed562;  // 1
  uint32_t reserved564;
  uint32_t fileSize;
  uint32_t fixed572;  // 1
  uint32_t reserved576;
  uint32_t compression;
  FioImageInfo image;
  FioImageInfo thumbnail;
  uint8_t reserved648[34];
  uint16_t fixed682;  // 0
  uint32_t fixed684;  // 36
  uint32_t reserved688;
  uint32_t fixed692;  // all bits set
  uint8_t reserved696[16];
  uint32_t maskCount;
  uint8_t reserved716[6];
  uint16_t layerCount;
  uint8_t reserved724;
  uint8_t fixed725;  // 4
  HGLOBAL attachments;
  char formatTag[4];  // "PSPF", no NUL
  uint16_t fixed734;  // 100
  uint8_t reserved736[4];
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t compositeBankPos;
  int32_t imageCompositeIndex;
  int32_t thumbnailCompositeIndex;
  uint32_t layerBankPos;
  uint32_t selectionPos;
  uint32_t creatorPos;
  uint16_t pspCompression;
  uint16_t pspBitDepth;
};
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
inline constexpr uint32_t kTubeRecordSize = 539;
inline constexpr uint32_t kAttachmentListHeaderSize = 88;
inline constexpr uint16_t kAttachmentKindTube = 9;
inline constexpr uint16_t kAttachmentCodeTube = 4201;

struct AttachmentEntry {
  uint32_t size;  // 80
  uint16_t kind;  // 9
  uint16_t code;  // 4201
  uint8_t reserved8[64];
  uint32_t dataSize;  // 539
  HGLOBAL data;
};
static_assert(sizeof(AttachmentEntry) == 80);
static_assert(offsetof(AttachmentEntry, size) == 0);
static_assert(offsetof(AttachmentEntry, reserved8) == 8);
static_assert(offsetof(AttachmentEntry, kind) == 4);
static_assert(offsetof(AttachmentEntry, code) == 6);
static_assert(offsetof(AttachmentEntry, dataSize) == 72);
static_assert(offsetof(AttachmentEntry, data) == 76);

struct AttachmentListHead {
  uint32_t size;  // 88
  uint32_t count;
  // count entries of AttachmentEntry follow at offset 8
};
static_assert(sizeof(AttachmentListHead) == 8);
static_assert(offsetof(AttachmentListHead, size) == 0);
static_assert(offsetof(AttachmentListHead, count) == 4);

// Read requests and host callbacks.
enum ReadMode : uint32_t {
  ModeScan = 1,
  ModeThumbnail = 2,
  ModeImage = 3,
  ModeLayers = 4,
};

enum LayerEvent : uint32_t {
  LayerBegin = 1,
  LayerLine = 2,
  LayerEnd = 3,
};

// Offsets in the host's read parameters that the module looks at.
inline constexpr size_t kParamsFullImage = 0;
inline constexpr size_t kParamsThumbnail = 24;

// The host's own read parameters: the module reads the two fields below and
// otherwise only passes the record's address back to the line callback. The
// host's record may be longer; only these 28 bytes are ever read.
struct FioReadParams {
  uint32_t fullImage;  // not 0: read the full image
  uint8_t reserved4[20];
  uint32_t thumbnail;  // 1 (with fullImage 0): read the thumbnail
};
static_assert(sizeof(FioReadParams) == 28);
static_assert(offsetof(FioReadParams, fullImage) == kParamsFullImage);
static_assert(offsetof(FioReadParams, reserved4) == 4);
static_assert(offsetof(FioReadParams, thumbnail) == kParamsThumbnail);

typedef int32_t(FIOCALL* FioLineCallback)(void* params, uint32_t zero, int32_t row, int32_t width,
                                          uint32_t one, void** buffers, uint32_t flags,
                                          int32_t minusOne, uint32_t planeKind);
typedef int32_t(FIOCALL* FioLayerCallback)(uint32_t event, void* data, uint32_t context,
                                           uint32_t zero);

// Row flags of a canvas line.
inline constexpr uint32_t kRowFlagAny = 1;
inline constexpr uint32_t kRowFlagLast = 2;
inline constexpr uint32_t kRowFlagFirst = 4;

// The constant arguments of the line callback (2, 5 and 8) and of the layer
// callback (4), always passed with these values.
inline constexpr uint32_t kLineArgZero = 0;
inline constexpr uint32_t kLineArgOne = 1;
inline constexpr int32_t kLineArgMinusOne = -1;
inline constexpr uint32_t kLayerArgZero = 0;

// Record sizes announced in their size fields.
inline constexpr uint32_t kLayerDescSize = 1080;
inline constexpr uint32_t kLayerExtraSize = 32;
inline constexpr uint32_t kLineDescSize = 36;
inline constexpr uint32_t kLineBufferCount = 1;

// Layer selector value that admits every layer.
inline constexpr int32_t kSelectAllLayers = -1;

struct FioLayerExtra {
  uint32_t size;  // 32
  uint16_t producerVersion;
  uint8_t layerType;
  uint8_t reserved7;
  char* name;
  uint32_t opacity;
  uint32_t maskDisabled;
  uint32_t hidden;
  uint32_t maskPresent;
  uint32_t hasRaster;
};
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

struct FioLayerDesc {
  uint32_t size;  // 1080
  int32_t layerIndex;
  uint32_t imageType;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint8_t reserved28[1044];
  FioLayerExtra* extra;
  uint32_t reserved1076;
};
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

struct FioLineDesc {
  uint32_t size;  // 36
  uint32_t reserved4;
  int32_t row;
  int32_t width;
  uint32_t bufferCount;  // 1
  uint32_t bytesPerPixel;
  uint32_t bytesPerLine;
  void** buffers;
  uint32_t planeKind;
};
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

#pragma pack(pop)

// Why a read stopped before its end. The host sees only the result (1, 0 or
// its own callback's answer); the reason is the module's own, for tests and
// for the fuzzing host.
enum class StopReason : uint32_t {
  kNone = 0,          // not stopped (or stopped without a recorded reason)
  kShortRead,         // the file ended inside something the reader needed
  kBadBlockHeader,    // a block header with the wrong magic or block id
  kUnknownBlock,      // a block or record kind the reader cannot go on after
  kNoMemory,          // an allocation failed
  kHostStopped,       // a callback answered below 1
  kBadGeometry,       // sizes, depths or plane counts that cannot be delivered
  kTooLarge,          // a declared size beyond what the file or the canvas can hold
  kDecodeFailed,      // a compressed stream that could not be decoded
  kNoCallback,        // the request has no callback for its mode
};

// The module's own request record, built by an entry point for one read.
// The first six fields are the request as every reader knows it; stopReason
// is filled by the reader that ends a read early.
struct FioReadRequest {
  ReadMode mode;
  void* params;
  FioLineCallback lineCallback;
  FioLayerCallback layerCallback;
  uint32_t context;
  int32_t layerSelector;
  StopReason stopReason;
};
static_assert(sizeof(FioReadRequest) == 28);
static_assert(offsetof(FioReadRequest, mode) == 0);
static_assert(offsetof(FioReadRequest, params) == 4);
static_assert(offsetof(FioReadRequest, lineCallback) == 8);
static_assert(offsetof(FioReadRequest, layerCallback) == 12);
static_assert(offsetof(FioReadRequest, context) == 16);
static_assert(offsetof(FioReadRequest, layerSelector) == 20);
static_assert(offsetof(FioReadRequest, stopReason) == 24);

// Records why the read stops (the first reason given wins) and returns 0,
// the readers' failure result: `return Stop(request, StopReason::kShortRead);`.
inline int32_t Stop(FioReadRequest* request, StopReason why) {
  if (request && request->stopReason == StopReason::kNone) request->stopReason = why;
  return 0;
}

// Passes a callback's answer on, recording a stop when it is below 1.
inline int32_t HostAnswer(FioReadRequest* request, int32_t answer) {
  if (answer < 1 && request && request->stopReason == StopReason::kNone)
    request->stopReason = StopReason::kHostStopped;
  return answer;
}

}  // namespace k32psp
