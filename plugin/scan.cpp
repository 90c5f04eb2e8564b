// The main block scans: every top-level block once, in file order.
#include "composite/composite.h"
#include "container/block_reader.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "plugin/scan.h"

namespace k32psp {

namespace {

// The creator block is not read: its position is kept and it is stepped over.
Status SkipCreatorBlock(HFILE file, FioFileData* data, const BlockHeader* header) {
  data->creatorPos = FilePosition(file);
  SkipForward(file, header->dataLength);
  return {};
}

// The selection block: its first bytes are read and not used, the rest is
// skipped. Version 4 and later read 8 bytes more than version 3.
Status SkipSelectionBlock(HFILE file, FioFileData* data, const BlockHeader* header,
                          bool version3) {
  data->selectionPos = FilePosition(file);
  // The head is read whole whatever the block's length says; the next
  // block follows the block's declared end (or the head, when shorter).
  const BlockReader block = BlockReader::Over(file, header->dataLength);
  const BlockReader stream = BlockReader::ToFileEnd(file);
  uint8_t head[kSelectionHeadSizeV3];
  K32PSP_TRY(stream.Read(head, sizeof head));
  if (!version3) {
    uint8_t extra[kSelectionHeadExtraV4];
    K32PSP_TRY(stream.Read(extra, sizeof extra));
  }
  block.LeaveAtEnd();
  return {};
}

// A bank or composite reader's status in the scan: a stop ends the scan,
// for the reason first recorded in the scan's request.
Status ScanResult(Status status, const FioReadRequest* request) {
  if (status.result() != 0) return {};
  return request->stopReason != StopReason::kNone ? request->stopReason
                                                  : StopReason::kUnknownBlock;
}

// What ScanBlocksV3 does with one block; a failure ends the scan.
Status DispatchBlockV3(HFILE file, FioFileData* data, const BlockHeader* header,
                       FioReadRequest* request) {
  switch (header->blockId) {
    case kBlockImageAttributes: return ReadImageAttributesV3(file, data, header);
    case kBlockCreator: return SkipCreatorBlock(file, data, header);
    case kBlockColourPalette:
      return ReadPaletteV3(file, data, header, kPaletteTargetImage);
    case kBlockLayerBank:
      data->layerBankPos = FilePosition(file);
      return ScanResult(ReadLayerBankV3(file, data, header, ModeScan, request), request);
    case kBlockSelection: return SkipSelectionBlock(file, data, header, true);
    case kBlockThumbnailOrComposite:
      data->compositeBankPos = FilePosition(file);
      return ScanResult(ReadThumbnailV3(file, data, header, ModeScan, request), request);
    case kBlockPictureTube: return ReadTubeV3(file, data, header);
    case kBlockNotInterpreted7:
    case kBlockNotInterpreted8:
    case kBlockNotInterpreted10:
      // Not interpreted, but framed like any block.
      SkipForward(file, header->dataLength);
      return {};
    default:
      // Layer and channel blocks do not stand at the top level of version 3,
      // nor do ids above 11: the next header is read from this block's data.
      return {};
  }
}

// What ScanBlocksV4 does with one block; a failure ends the scan.
Status DispatchBlockV4(HFILE file, FioFileData* data, const BlockHeader* header,
                       FioReadRequest* request) {
  switch (header->blockId) {
    case kBlockImageAttributes: return ReadImageAttributesV4(file, data, header);
    case kBlockCreator: return SkipCreatorBlock(file, data, header);
    case kBlockColourPalette:
      return ReadPaletteV4(file, data, header, kPaletteTargetImage);
    case kBlockLayerBank:
      data->layerBankPos = FilePosition(file);
      return ScanResult(ReadLayerBankV4(file, data, header, ModeScan, request, kVectorWalkV4),
                        request);
    case kBlockSelection: return SkipSelectionBlock(file, data, header, false);
    case kBlockPictureTube: return ReadTubeV4(file, data, header);
    case kBlockCompositeBank:
      data->compositeBankPos = FilePosition(file);
      return ScanResult(ReadCompositeBank(file, data, ModeScan, request), request);
    default:
      SkipForward(file, header->dataLength);
      return {};
  }
}

// The loop both scans share. Every pass reads a header and no reader moves
// the file back past it, so the loop always ends.
Status ScanBlocks(HFILE file, FioFileData* data, Status (*readHeader)(HFILE, BlockHeader*),
                  Status (*dispatch)(HFILE, FioFileData*, const BlockHeader*,
                                     FioReadRequest*)) {
  // The scan's own request: the readers it calls record their reasons there.
  FioReadRequest request{};
  request.mode = ModeScan;
  for (;;) {
    BlockHeader header;
    K32PSP_TRY(readHeader(file, &header));
    K32PSP_TRY(Require(header.magic == kBlockMagic, StopReason::kBadBlockHeader));
    K32PSP_TRY(dispatch(file, data, &header, &request));
    if (FilePosition(file) >= data->fileSize) return {};
  }
}

}  // namespace

Status ScanBlocksV3(HFILE file, FioFileData* data) {
  return ScanBlocks(file, data, ReadBlockHeaderV3, DispatchBlockV3);
}

Status ScanBlocksV4(HFILE file, FioFileData* data) {
  return ScanBlocks(file, data, ReadBlockHeaderV4, DispatchBlockV4);
}

}  // namespace k32psp
