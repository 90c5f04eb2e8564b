// The composite image bank of version 4 and later files.
//
// Two passes over the bank: the attributes blocks say which composite is the
// thumbnail and which the image; the composite blocks that follow, in the
// same order, hold their pixels. The scan records what the first pass finds
// and the palette a composite image block carries; the delivering modes take
// one composite and end the read with it.
#include "composite/composite.h"

#include <cstring>

#include "composite/jpeg_composite.h"
#include "composite/whole_bitmap.h"
#include "container/block_reader.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "layers/layer_record.h"

namespace k32psp {

namespace {

constexpr int32_t kNoComposite = -1;

// The chunks are read with BlockReader::ReadChunk: each starts with its length.
static_assert(composite_bank_info::kChunkLength == 0 && composite_attributes::kChunkLength == 0 &&
              composite_image_info::kChunkLength == 0);

// The composite's size, depth and compression from its attributes chunk.
WholeBitmap CompositeBitmap(const uint8_t* attributes) {
  return {LoadI32(attributes + composite_attributes::kWidth), LoadI32(attributes + composite_attributes::kHeight),
          LoadU16(attributes + composite_attributes::kBitDepth), LoadU16(attributes + composite_attributes::kCompression)};
}

// The bank's info chunk: the composite count, the reader after the chunk.
Expected<uint32_t> ReadBankInfo(const BlockReader& bank) {
  uint8_t info[kCompositeBankInfoSize];
  K32PSP_TRY(bank.ReadChunk(info, sizeof info));
  return LoadU32(info + composite_bank_info::kCompositeCount);
}

// One attributes block: its chunk into attributes (kCompositeAttributesSize
// bytes), the reader after the chunk: the next header follows the chunk,
// whatever the block's length says.
Status ReadAttributesBlock(const BlockReader& bank, uint8_t* attributes) {
  K32PSP_TRY(RequireBlock(K32PSP_TRY_VALUE(bank.ReadHeaderV4()), kBlockCompositeAttributes));
  return bank.ReadChunk(attributes, kCompositeAttributesSize);
}

// First pass: one attributes block per composite.
Status ReadCompositeAttributes(const BlockReader& bank, FioFileData* data, ReadMode mode,
                               uint32_t count, LayerRecord* record, FioReadRequest* request) {
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t attributes[kCompositeAttributesSize];
    K32PSP_TRY_STOP(request, ReadAttributesBlock(bank, attributes));

    bool thumbnail = LoadU16(attributes + composite_attributes::kCompositeType) == kCompositeTypeThumbnail;
    if (mode == ModeScan) {
      if (thumbnail) {
        RecordThumbnail(data, CompositeBitmap(attributes));
        data->thumbnailCompositeIndex = int32_t(k);
      } else {
        data->hasImageComposite = 1;
        data->imageCompositeIndex = int32_t(k);
      }
    } else if ((mode == ModeThumbnail && thumbnail) || (mode == ModeImage && !thumbnail)) {
      SetWholeBitmap(record, CompositeBitmap(attributes), data);
    }
  }
  return {};
}

// Delivers a composite image stored as channels, the file at its first
// channel block: the channel loop delivers the composite and each mask
// channel after it.
Status DeliverCompositeImage(HFILE file, FioFileData* data, LayerRecord* record,
                             uint16_t channelCount, ReadMode mode, FioReadRequest* request) {
  record->left = 0;
  record->top = 0;
  record->imageRect.left = 0;
  record->imageRect.top = 0;
  record->channelCount = channelCount;
  record->name.Reset();
  record->layerType = kLayerRaster;
  record->channelType = kChannelComposite;
  record->greyscale = IsGreyImage(DeliveredImage(data, mode));
  return ReadLayerChannelsV4(file, data, record, request);
}

// A composite image block (block id 9): its info chunk, an optional palette
// block, then its channels. The scan steps over the channels; the
// delivering modes deliver them.
Status ReadCompositeImageBlock(HFILE file, FioFileData* data, const BlockHeader* header,
                               ReadMode mode, LayerRecord* record, FioReadRequest* request) {
  // The block's data: the scan leaves the file at its end. Its chunk, the
  // palette and the channels are read as the file holds them, whatever the
  // block's length says.
  const BlockReader block = BlockReader::Over(file, header->dataLength);
  const BlockReader stream = BlockReader::ToFileEnd(file);
  uint8_t info[kCompositeImageInfoSize];
  K32PSP_TRY_STOP(request, stream.ReadChunk(info, sizeof info));
  uint16_t channelCount = LoadU16(info + composite_image_info::kChannelCount);

  // Any other block is the first channel block, which the channel loop reads.
  const BlockHeader next = K32PSP_TRY_VALUE_STOP(request, stream.PeekHeaderV4());
  if (RequireBlock(next, kBlockColourPalette)) {
    stream.Skip(kBlockHeaderSizeV4);
    K32PSP_TRY_STOP(request, ReadPaletteV4(file, data, &next, kPaletteTargetThumbnail));
  }

  if (mode == ModeScan) {
    block.LeaveAtEnd();
    return {};
  }
  return DeliverCompositeImage(file, data, record, channelCount, mode, request);
}

// Whether the composite about to be delivered has a size of at least one
// pixel and fits the canvas that the file data record declares (the image's
// for the image composite, the thumbnail's for the thumbnail composite). The
// host sizes its buffers and budget from the record, so a larger composite
// is refused before anything is allocated or decoded.
bool FitsCanvas(const FioFileData* data, ReadMode mode, const LayerRecord* record) {
  const FioImageInfo& canvas = DeliveredImage(data, mode);
  return record->width > 0 && record->height > 0 && record->width <= canvas.width &&
         record->height <= canvas.height;
}

bool IsSelected(const FioFileData* data, ReadMode mode, uint32_t k) {
  if (mode == ModeThumbnail) return int64_t(k) == data->thumbnailCompositeIndex;
  if (mode == ModeImage) return int64_t(k) == data->imageCompositeIndex;
  return true;  // the scan looks at every block
}

}  // namespace

Status ReadCompositeProperties(HFILE file, const FioFileData* data, FioReadRequest* request) {
  // The bank as the file holds it: the scan has checked its frame.
  const BlockReader bank = BlockReader::ToFileEnd(file);
  const uint32_t count = K32PSP_TRY_VALUE_STOP(request, ReadBankInfo(bank));
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t attributes[kCompositeAttributesSize];
    K32PSP_TRY_STOP(request, ReadAttributesBlock(bank, attributes));
    const WholeBitmap bitmap = CompositeBitmap(attributes);
    FioCompositeProperties props{};
    props.size = kCompositePropertiesSize;
    props.compositeIndex = int32_t(k);
    props.width = bitmap.width;
    props.height = bitmap.height;
    props.bitDepth = bitmap.bitDepth;
    props.compression = bitmap.compression;
    props.compositeType = LoadU16(attributes + composite_attributes::kCompositeType);
    props.isImage = data->hasImageComposite && data->imageCompositeIndex == int32_t(k);
    props.isThumbnail = data->thumbnail.present && data->thumbnailCompositeIndex == int32_t(k);
    if (!request->layerCallback) return Stop(request, StopReason::kNoCallback);
    K32PSP_TRY(HostAnswer(request, request->layerCallback(CompositeProperties, &props,
                                                          request->context, kLayerArgZero)));
  }
  return {};
}

Status ReadCompositeBank(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request) {
  LayerRecord record{};
  record.producerVersion = kProducerVersion4;

  const BlockReader bank = BlockReader::ToFileEnd(file);
  const uint32_t count = K32PSP_TRY_VALUE_STOP(request, ReadBankInfo(bank));
  if (mode == ModeScan) {
    data->imageCompositeIndex = kNoComposite;
    data->thumbnailCompositeIndex = kNoComposite;
  }

  K32PSP_TRY(ReadCompositeAttributes(bank, data, mode, count, &record, request));

  // Second pass. Every pass reads a header, so a count larger than the file
  // can hold ends with a short read.
  for (uint32_t k = 0; k < count; ++k) {
    const BlockHeader header = K32PSP_TRY_VALUE_STOP(request, bank.ReadHeaderV4());
    K32PSP_TRY_STOP(request, Require(header.magic == kBlockMagic, StopReason::kBadBlockHeader));
    if (!IsSelected(data, mode, k)) {
      bank.Skip(header.dataLength);
      continue;
    }
    switch (header.blockId) {
      case kBlockThumbnailOrComposite:
        if (mode == ModeScan) {
          K32PSP_TRY(ReadCompositeImageBlock(file, data, &header, mode, &record, request));
          break;
        }
        K32PSP_TRY_STOP(request, Require(FitsCanvas(data, mode, &record), StopReason::kTooLarge));
        return ReadCompositeImageBlock(file, data, &header, mode, &record, request);
      case kBlockJpegComposite:
        if (mode == ModeScan) {
          bank.Skip(header.dataLength);
          break;
        }
        K32PSP_TRY_STOP(request, Require(FitsCanvas(data, mode, &record), StopReason::kTooLarge));
        return ReadJpegComposite(file, data, &record, mode, request);
      default:
        bank.Skip(header.dataLength);
        break;
    }
  }
  return {};
}

}  // namespace k32psp
