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
  const uint64_t blockEnd = header ? uint64_t(FilePosition(file)) + header->dataLength : 0;

  uint8_t info[kThumbnailInfoSizeV3];
  if (const Status s = ReadExact(file, info, sizeof info); !s) return Stop(request, s);
  if (mode == ModeScan) RecordThumbnail(data, ThumbnailBitmap(info));

  const uint32_t nextPos = FilePosition(file);
  BlockHeader next;
  if (const Status s = ReadBlockHeaderV3(file, &next); !s) return Stop(request, s);
  if (next.magic != kBlockMagic) return Stop(request, StopReason::kBadBlockHeader);
  if (next.blockId == kBlockColourPalette) {
    if (const Status s = ReadPaletteV3(file, data, &next, kPaletteTargetThumbnail); !s)
      return Stop(request, s);
  } else if (next.blockId == kBlockChannel) {
    // The channel loop reads this header again.
    SeekTo(file, nextPos);
  } else {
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
  if (header) BlockReader(file, blockEnd).LeaveAtEnd();
  return {};
}

}  // namespace k32psp
