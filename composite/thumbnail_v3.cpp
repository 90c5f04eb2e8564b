// The thumbnail block of version 3 files: its info, an optional palette
// block, then its channels.
#include <cstring>

#include "composite/composite.h"
#include "composite/whole_bitmap.h"
#include "container/block_reader.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "layers/layer_record.h"

namespace k32psp {

namespace {

WholeBitmap ThumbnailBitmap(const uint8_t* info) {
  return {LoadI32(info + thumbnail_info_v3::kWidth), LoadI32(info + thumbnail_info_v3::kHeight), LoadU16(info + thumbnail_info_v3::kBitDepth),
          LoadU16(info + thumbnail_info_v3::kCompression)};
}

}  // namespace

Status ReadThumbnailV3(HFILE file, FioFileData* data, const BlockHeader* header, ReadMode mode,
                       FioReadRequest* request) {
  LayerRecord record{};
  record.producerVersion = kProducerVersion3;
  // The block's data, when its header was given: the scan leaves it there.
  // Its info, the palette and the channels are read as the file holds
  // them, whatever the block's length says.
  const BlockReader block = BlockReader::Over(file, header ? header->dataLength : 0);
  const BlockReader stream = BlockReader::ToFileEnd(file);

  uint8_t info[kThumbnailInfoSizeV3];
  K32PSP_TRY_STOP(request, stream.Read(info, sizeof info));
  if (mode == ModeScan) RecordThumbnail(data, ThumbnailBitmap(info));

  // A palette block, or the first channel block, which the channel loop reads.
  const BlockHeader next = K32PSP_TRY_VALUE_STOP(request, stream.PeekHeaderV3());
  K32PSP_TRY_STOP(request, Require(next.magic == kBlockMagic, StopReason::kBadBlockHeader));
  if (next.blockId == kBlockColourPalette) {
    stream.Skip(kBlockHeaderSizeV3);
    K32PSP_TRY_STOP(request, ReadPaletteV3(file, data, &next, kPaletteTargetThumbnail));
  } else if (next.blockId != kBlockChannel) {
    return Stop(request, StopReason::kUnknownBlock);
  }

  if (mode == ModeThumbnail) {
    SetWholeBitmap(&record, ThumbnailBitmap(info), data);
    record.channelCount = LoadU16(info + thumbnail_info_v3::kChannelCount);
    record.greyscale = IsGreyImage(data->thumbnail);
    // The channel loop reads the channels, delivers each bitmap and frees
    // the planes.
    return ReadLayerChannelsV3(file, data, &record, request);
  }
  // The scan: the file ends at the end of the block.
  if (header) block.LeaveAtEnd();
  return {};
}

}  // namespace k32psp
