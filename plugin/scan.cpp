// The main block scans: every top-level block once, in file order.
#include "composite/composite.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "plugin/scan.h"

namespace k32psp {

namespace {

// The creator block is not read: its position is kept and it is stepped over.
int32_t SkipCreatorBlock(HFILE file, FioFileData* data, const BlockHeader* header) {
  data->creatorPos = FilePosition(file);
  SkipForward(file, header->dataLength);
  return 1;
}

// The selection block: its first bytes are read and not used, the rest is
// skipped. Version 4 and later read 8 bytes more than version 3.
int32_t SkipSelectionBlock(HFILE file, FioFileData* data, const BlockHeader* header,
                           bool version3) {
  data->selectionPos = FilePosition(file);
  uint8_t head[kSelectionHeadSizeV3];
  if (!ReadExact(file, head, sizeof head)) return 0;
  uint32_t consumed = sizeof head;
  if (!version3) {
    uint8_t extra[kSelectionHeadExtraV4];
    if (!ReadExact(file, extra, sizeof extra)) return 0;
    consumed += sizeof extra;
  }
  SkipRest(file, header->dataLength, consumed);
  return 1;
}

// What ScanBlocksV3 does with one block; 0 ends the scan.
int32_t DispatchBlockV3(HFILE file, FioFileData* data, const BlockHeader* header) {
  switch (header->blockId) {
    case kBlockImageAttributes: return ReadImageAttributesV3(file, data, header);
    case kBlockCreator: return SkipCreatorBlock(file, data, header);
    case kBlockColourPalette:
      return ReadPaletteV3(file, data, header, kPaletteTargetImage).ok() ? 1 : 0;
    case kBlockLayerBank:
      data->layerBankPos = FilePosition(file);
      return ReadLayerBankV3(file, data, header, ModeScan, nullptr);
    case kBlockSelection: return SkipSelectionBlock(file, data, header, true);
    case kBlockThumbnailOrComposite:
      data->compositeBankPos = FilePosition(file);
      return ReadThumbnailV3(file, data, header, ModeScan, nullptr);
    case kBlockPictureTube: return ReadTubeV3(file, data, header);
    case kBlockNotInterpreted7:
    case kBlockNotInterpreted8:
    case kBlockNotInterpreted10:
      // Not interpreted, but framed like any block.
      SkipForward(file, header->dataLength);
      return 1;
    default:
      // Layer and channel blocks do not stand at the top level of version 3,
      // nor do ids above 11: the next header is read from this block's data.
      return 1;
  }
}

// What ScanBlocksV4 does with one block; 0 ends the scan.
int32_t DispatchBlockV4(HFILE file, FioFileData* data, const BlockHeader* header) {
  switch (header->blockId) {
    case kBlockImageAttributes: return ReadImageAttributesV4(file, data, header);
    case kBlockCreator: return SkipCreatorBlock(file, data, header);
    case kBlockColourPalette:
      return ReadPaletteV4(file, data, header, kPaletteTargetImage).ok() ? 1 : 0;
    case kBlockLayerBank:
      data->layerBankPos = FilePosition(file);
      return ReadLayerBankV4(file, data, header, ModeScan, nullptr, kVectorWalkV4);
    case kBlockSelection: return SkipSelectionBlock(file, data, header, false);
    case kBlockPictureTube: return ReadTubeV4(file, data, header);
    case kBlockCompositeBank:
      data->compositeBankPos = FilePosition(file);
      return ReadCompositeBank(file, data, ModeScan, nullptr);
    default:
      SkipForward(file, header->dataLength);
      return 1;
  }
}

// The loop both scans share. Every pass reads a header and no reader moves
// the file back past it, so the loop always ends.
int32_t ScanBlocks(HFILE file, FioFileData* data, Status (*readHeader)(HFILE, BlockHeader*),
                   int32_t (*dispatch)(HFILE, FioFileData*, const BlockHeader*)) {
  for (;;) {
    BlockHeader header;
    if (!readHeader(file, &header)) return 0;
    if (header.magic != kBlockMagic) return 0;
    if (!dispatch(file, data, &header)) return 0;
    if (FilePosition(file) >= data->fileSize) return 1;
  }
}

}  // namespace

int32_t ScanBlocksV3(HFILE file, FioFileData* data) {
  return ScanBlocks(file, data, ReadBlockHeaderV3, DispatchBlockV3);
}

int32_t ScanBlocksV4(HFILE file, FioFileData* data) {
  return ScanBlocks(file, data, ReadBlockHeaderV4, DispatchBlockV4);
}

}  // namespace k32psp
