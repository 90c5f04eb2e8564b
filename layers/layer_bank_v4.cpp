// The layers of a layer bank of version 4 and later, in the delivering modes.
//
// Each layer block starts with a layer info chunk (its length, the name and
// the layer fields), then holds by layer type: a bitmap info chunk and the
// channels (raster layers and floating selections, which are read alike),
// or an extension block that a walk moves past followed by 8 bytes (vector,
// adjustment); later versions add layer types (groups, masks) whose data
// the module does not read. Only layers with channels carry lines; the
// others are announced without any. Every layer block is left at its
// declared end, and nothing after its header is read past that end: each
// layer's work follows its own block's bytes, and no byte of the file is
// read for two layers.
#include <cstring>

#include "base/checked_size.h"
#include "layers/layer_bank_parts.h"
#include "layers/layer_desc.h"
#include "layers/vector_walk.h"

namespace k32psp {

namespace {

// What the info chunk holds besides the name: its head and the layer fields.
constexpr uint32_t kInfoChunkFixed = layer_info_v4::kHeadSize + layer_fields::kSize;
// Room for a name and its NUL; the bytes of a longer name are read past.
constexpr uint32_t kNameBufferSize = 256;
constexpr uint32_t kBlockMagicSize = 4;

// The empty-layer report: a layer without lines is announced in ModeLayers
// whatever the selector. False when its descriptor cannot be allocated.
bool ReportEmptyLayer(ReadMode mode, FioReadRequest* request, LayerRecord* record, uint32_t n) {
  if (mode != ModeLayers) return true;
  LayerDescHold desc;
  if (!BuildLayerDesc(record, 0, desc.get())) return false;
  desc->layerIndex = int32_t(n);
  RaiseLayerEvent(request, LayerBegin, desc.get());
  desc.Reset();
  RaiseLayerEvent(request, LayerEnd, nullptr);
  return true;
}

// Reads the name of nameLength bytes into buffer (what fits, with a NUL)
// and reads past the rest, all inside the layer block. False on a short
// read.
bool ReadName(HFILE file, uint16_t nameLength, char* buffer, uint64_t layerEnd) {
  uint32_t kept = nameLength < kNameBufferSize - 1 ? nameLength : kNameBufferSize - 1;
  if (nameLength > RoomBefore(file, layerEnd)) return false;
  if (!ReadExact(file, buffer, kept)) return false;
  buffer[kept] = '\0';
  return DiscardBytes(file, nameLength - kept);
}

// Reads the layer bitmap info chunk head of a raster layer into head and
// steps over the rest of the chunk, inside the layer block. Version 10
// files put blocks (with the block magic) before the chunk: they are
// stepped over by their declared lengths. False on a short read or when
// such a block does not end inside the layer block.
bool ReadBitmapInfo(HFILE file, uint64_t layerEnd, uint8_t* head) {
  while (true) {
    if (!ReadWithin(file, head, kBlockMagicSize, layerEnd)) return false;
    if (LoadU32(head + block_header::kMagic) != kBlockMagic) break;
    uint8_t rest[kBlockHeaderSizeV4 - kBlockMagicSize];
    if (!ReadWithin(file, rest, sizeof rest, layerEnd)) return false;
    uint64_t blockEnd = uint64_t(FilePosition(file)) +
                        LoadU32(rest + block_header::kDataLengthV4 - kBlockMagicSize);
    if (blockEnd > layerEnd) return false;
    SkipForward(file, int64_t(blockEnd - FilePosition(file)));
  }
  if (!ReadWithin(file, head + kBlockMagicSize, bitmap_info::kHeadSize - kBlockMagicSize, layerEnd))
    return false;
  SkipWithin(file, int64_t(LoadU32(head + bitmap_info::kChunkLength)) - bitmap_info::kHeadSize,
             layerEnd);
  return true;
}

}  // namespace

int32_t ReadBankLayersV4(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                         LayerRecord* record, VectorWalk walk) {
  char nameBuffer[kNameBufferSize];
  std::memset(nameBuffer, 0, sizeof nameBuffer);
  int32_t result = 1;

  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    BlockHeader header;
    const StopReason refused = CheckBlockV4(file, kBlockLayer, &header);
    if (refused != StopReason::kNone) return Stop(request, refused);
    // Whatever the handling of the layer reads or skips, the next layer
    // header is read at this layer block's declared end; it lies after this
    // header, so the bank always moves forward.
    const uint64_t layerEnd = uint64_t(FilePosition(file)) + header.dataLength;
    // The walks are bounded by the layer block.
    const uint32_t walkEnd = SaturateU32(layerEnd);
    // Nothing of the layer is read past its declared end: an info chunk
    // that does not fit is a short read, and every skip stops at the end.
    uint8_t head[layer_info_v4::kHeadSize];
    if (!ReadWithin(file, head, sizeof head, layerEnd))
      return Stop(request, StopReason::kShortRead);
    const uint32_t infoLength = LoadU32(head + layer_info_v4::kChunkLength);
    const uint16_t nameLength = LoadU16(head + layer_info_v4::kNameLength);
    if (!ReadName(file, nameLength, nameBuffer, layerEnd))
      return Stop(request, StopReason::kShortRead);
    uint8_t fields[layer_fields::kSize];
    if (!ReadWithin(file, fields, sizeof fields, layerEnd))
      return Stop(request, StopReason::kShortRead);
    SkipWithin(file, int64_t(infoLength) - nameLength - kInfoChunkFixed, layerEnd);

    FillLayerFields(record, fields, data);
    record->name = CopyName(nameBuffer, kNameBufferSize);

    switch (record->layerType) {
      case kLayerRaster:
      case kLayerFloatingSelection: {
        uint8_t bitmapInfo[bitmap_info::kHeadSize];
        if (!ReadBitmapInfo(file, layerEnd, bitmapInfo)) return Stop(request, StopReason::kShortRead);
        record->channelCount = LoadU16(bitmapInfo + bitmap_info::kChannelCount);
        record->channelsEnd = layerEnd;
        record->greyscale = IsGreyImage(DeliveredImage(data, mode));
        if (!Admitted(mode, request, n)) break;
        {
          LayerSelection selection(request, n);
          // A failing loop does not end the bank.
          result = ReadLayerChannelsV4(file, data, record, request);
        }
        if (mode == ModeImage || int64_t(request->layerSelector) == n) return result;
        break;
      }
      case kLayerVector:
        // The walk's result is not looked at: the bank reads on at the
        // layer's end.
        if (walk == kVectorWalkV4)
          WalkVectorExtensionV4(file, walkEnd);
        else
          WalkVectorExtensionV5(file, walkEnd);
        if (!ReportEmptyLayer(mode, request, record, n)) return Stop(request, StopReason::kNoMemory);
        break;
      case kLayerAdjustment:
        WalkAdjustmentExtension(file, walkEnd);
        if (!ReportEmptyLayer(mode, request, record, n)) return Stop(request, StopReason::kNoMemory);
        break;
      default:
        // Groups, masks and other types of later versions: announced
        // without lines, like the other layers that carry none.
        if (!ReportEmptyLayer(mode, request, record, n)) return Stop(request, StopReason::kNoMemory);
        break;
    }
    SeekTo(file, layerEnd);
  }
  return result;
}

}  // namespace k32psp
