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

#include "base/checked_size.h"
#include "container/block_reader.h"
#include "layers/layer_bank_parts.h"
#include "layers/layer_desc.h"
#include "layers/layer_info.h"
#include "layers/vector_walk.h"

namespace k32psp {

namespace {

constexpr uint32_t kBlockMagicSize = 4;

// The empty-layer report: a layer without lines is announced in ModeLayers
// whatever the selector. kNoMemory when its descriptor cannot be allocated.
Status ReportEmptyLayer(ReadMode mode, FioReadRequest* request, LayerRecord* record, uint32_t n) {
  if (mode != ModeLayers) return {};
  LayerDescHold desc;
  K32PSP_TRY(BuildLayerDesc(record, 0, desc.get()));
  desc->layerIndex = int32_t(n);
  // The host's answers do not end the bank.
  static_cast<void>(RaiseLayerEvent(request, LayerBegin, desc.get()));
  desc.Reset();
  static_cast<void>(RaiseLayerEvent(request, LayerEnd, nullptr));
  return {};
}

// Reads the layer bitmap info chunk head of a raster layer into head and
// steps over the rest of the chunk. Version 10 files put blocks (with the
// block magic) before the chunk: they are stepped over by their declared
// lengths. kShortRead on a short read or when such a block does not end
// inside the layer block.
Status ReadBitmapInfo(const BlockReader& layer, uint8_t* head) {
  while (true) {
    K32PSP_TRY(layer.Read(head, kBlockMagicSize));
    if (LoadU32(head + block_header::kMagic) != kBlockMagic) break;
    uint8_t rest[kBlockHeaderSizeV4 - kBlockMagicSize];
    K32PSP_TRY(layer.Read(rest, sizeof rest));
    const uint32_t blockLength = LoadU32(rest + block_header::kDataLengthV4 - kBlockMagicSize);
    K32PSP_TRY(Require(blockLength <= layer.Left(), StopReason::kShortRead));
    layer.Skip(blockLength);
  }
  K32PSP_TRY(layer.Read(head + kBlockMagicSize, bitmap_info::kHeadSize - kBlockMagicSize));
  layer.Skip(int64_t(LoadU32(head + bitmap_info::kChunkLength)) - bitmap_info::kHeadSize);
  return {};
}

}  // namespace

Status DeliverLayersV4(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                       LayerRecord* record, VectorWalk walk) {
  Status result;
  const BlockReader bank = BlockReader::ToFileEnd(file);
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    // Whatever the handling of the layer reads or skips, the next layer
    // header is read at this layer block's declared end; it lies after this
    // header, so the bank always moves forward. Nothing of the layer is read
    // past that end: an info chunk that does not fit is a short read, and
    // every skip stops at the end.
    const BlockReader layer = K32PSP_TRY_VALUE_STOP(request, bank.EnterBlockV4(kBlockLayer));
    const uint64_t layerEnd = layer.end();
    // The walks are bounded by the layer block.
    const uint32_t walkEnd = SaturateU32(layerEnd);
    const LayerInfoV4 info = K32PSP_TRY_VALUE_STOP(request, ReadLayerInfoV4(layer));

    FillLayerFields(record, info.fields, data);
    record->name = CopyName(info.name, kLayerNameRoom);

    // Only raster layers and floating selections carry lines; every other
    // layer is announced without any once the bank has moved past its data.
    bool empty = true;
    switch (record->layerType) {
      case kLayerRaster:
      case kLayerFloatingSelection: {
        empty = false;
        uint8_t bitmapInfo[bitmap_info::kHeadSize];
        K32PSP_TRY_STOP(request, ReadBitmapInfo(layer, bitmapInfo));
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
      // A walk's failure is not looked at: the bank reads on at the layer's
      // end.
      case kLayerVector:
        static_cast<void>(walk == kVectorWalkV4 ? WalkVectorExtensionV4(file, walkEnd)
                                                : WalkVectorExtensionV5(file, walkEnd));
        break;
      case kLayerAdjustment:
        static_cast<void>(WalkAdjustmentExtension(file, walkEnd));
        break;
      default:
        // Groups, masks and other types of later versions.
        break;
    }
    if (empty) K32PSP_TRY_STOP(request, ReportEmptyLayer(mode, request, record, n));
    SeekTo(file, layerEnd);
  }
  return result;
}

}  // namespace k32psp
