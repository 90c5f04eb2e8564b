// The thumbnail block of version 3 files: its info, an optional palette
// block, then its channels.
#include <cstring>

#include "composite/composite.h"
#include "composite/whole_bitmap.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "layers/layer_record.h"

namespace k32psp {

namespace {

// What the block holds beyond the bytes consumed so far, when its header
// was given.
struct BlockCount {
  bool known;
  uint32_t left;
  void Take(uint64_t bytes) {
    if (known) left = TakeFromCount(left, bytes);
  }
};

WholeBitmap ThumbnailBitmap(const uint8_t* info) {
  return {LoadI32(info + thumbnail_info_v3::kWidth), LoadI32(info + thumbnail_info_v3::kHeight), LoadU16(info + thumbnail_info_v3::kBitDepth),
          LoadU16(info + thumbnail_info_v3::kCompression)};
}

}  // namespace

int32_t ReadThumbnailV3(HFILE file, FioFileData* data, const BlockHeader* header, ReadMode mode,
                        FioReadRequest* request) {
  LayerRecord record{};
  record.producerVersion = kProducerVersion3;
  BlockCount count{header != nullptr, header ? header->dataLength : 0};

  uint8_t info[kThumbnailInfoSizeV3];
  if (!ReadExact(file, info, sizeof info)) return 0;
  count.Take(sizeof info);
  if (mode == ModeScan) RecordThumbnail(data, ThumbnailBitmap(info));

  BlockHeader next;
  if (!ReadBlockHeaderV3(file, &next) || next.magic != kBlockMagic) return 0;
  if (next.blockId == kBlockColourPalette) {
    count.Take(kBlockHeaderSizeV3);
    // A count that has come down to 0 is not passed on.
    uint32_t* byteCount = count.known && count.left != 0 ? &count.left : nullptr;
    if (ReadPaletteV3(file, data, &next, byteCount, kPaletteTargetThumbnail) < 1) return 0;
  } else if (next.blockId == kBlockChannel) {
    // The channel loop reads this header again.
    StepBack(file, kBlockHeaderSizeV3);
  } else {
    return 0;
  }

  if (mode == ModeThumbnail) {
    SetWholeBitmap(&record, ThumbnailBitmap(info));
    record.channelCount = LoadU16(info + thumbnail_info_v3::kChannelCount);
    record.greyscale = IsGreyImage(data->thumbnail);
    // The channel loop reads the channels, delivers each bitmap and frees
    // the planes.
    return ReadLayerChannelsV3(file, data, &record, request);
  }
  // The scan: the file ends at the end of the block.
  if (count.known) SkipForward(file, count.left);
  return 1;
}

}  // namespace k32psp
