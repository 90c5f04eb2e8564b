// Pieces shared by the two layer banks: the layer fields both forms store,
// the layer events, and the walks over a bank's layers in the delivering
// modes.
#pragma once

#include <cstdint>

#include "base/global_heap.h"
#include "base/read_request.h"
#include "container/file_io.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "layers/layer_record.h"

namespace k32psp {

// Fills the layer attributes, both rectangles and the bitmap rectangle,
// bitDepth and compression from the file data record. Rectangle arithmetic
// wraps as 32-bit values do; a rectangle that comes out negative or huge is
// refused later, where a bitmap is delivered.
void FillLayerFields(LayerRecord* record, const uint8_t* fields, const FioFileData* data);

// A new fixed block holding the first `length` bytes of text (up to its
// first NUL) and a NUL; empty for an empty text or a failed allocation.
WorkBuffer CopyName(const char* text, uint32_t length);

// Whether layer n (from 1) is read in this mode: every layer up to the
// first raster layer for the image, the selected one (or every one) for
// the layers.
bool Admitted(ReadMode mode, const FioReadRequest* request, uint32_t n);

// While a layer is read under "every layer", the selector names that layer
// (the channel loop announces it with that index); it is restored when the
// selection leaves scope.
class LayerSelection {
 public:
  LayerSelection(FioReadRequest* request, uint32_t n)
      : request_(request), all_(request->layerSelector == kSelectAllLayers) {
    if (all_) request_->layerSelector = int32_t(n);
  }
  LayerSelection(const LayerSelection&) = delete;
  LayerSelection& operator=(const LayerSelection&) = delete;
  ~LayerSelection() {
    if (all_) request_->layerSelector = kSelectAllLayers;
  }

 private:
  FioReadRequest* request_;
  bool all_;
};

// Raises a layer event through the request's callback: its answer, not
// recorded as a stop (an answer of 0 without a callback).
Status RaiseLayerEvent(FioReadRequest* request, uint32_t event, void* eventData);

// The delivering modes' walk over a bank's layers (ModeImage, ModeThumbnail
// or ModeLayers), the file at the first layer block: what ReadLayerBankV3
// and ReadLayerBankV4 do between their start and their end.
Status DeliverLayersV3(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                       LayerRecord* record);
Status DeliverLayersV4(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                       LayerRecord* record, VectorWalk walk);

}  // namespace k32psp
