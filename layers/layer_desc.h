// Building and releasing the layer descriptor announced with LayerBegin.
#pragma once

#include <cstdint>

#include "abi/fio_records.h"
#include "base/status.h"
#include "layers/layer_record.h"

namespace k32psp {

// Fills desc from the record (zeroed first; size, imageType by MapBitDepth
// or 32 for a greyscale layer, the current bitmap rectangle) and allocates
// its FioLayerExtra (a fixed, zero-filled block), moving the record's name
// into it: the record's name is cleared, and the descriptor owns it until
// ReleaseLayerDesc. layerIndex is left 0 for the caller to set.
//
// kNoMemory when the extra record cannot be allocated: desc then holds no
// extra record, the record keeps its name, and the layer cannot be announced.
// The channel loops end the read with 0 before LayerBegin in that case
// (a host cannot be shown a layer without its attributes, and the failure
// is the same as every other failed allocation of a read).
Status BuildLayerDesc(LayerRecord* record, uint32_t hasRaster, FioLayerDesc* desc);

// Frees the name (if any) and the extra record, and clears desc->extra.
// Safe on a descriptor without an extra record and on a second call.
void ReleaseLayerDesc(FioLayerDesc* desc);

// A layer descriptor that is released when it leaves scope: the host sees
// it only for the duration of the callbacks it is passed to.
class LayerDescHold {
 public:
  LayerDescHold() { desc_.extra = nullptr; }
  LayerDescHold(const LayerDescHold&) = delete;
  LayerDescHold& operator=(const LayerDescHold&) = delete;
  ~LayerDescHold() { ReleaseLayerDesc(&desc_); }

  FioLayerDesc* get() { return &desc_; }
  FioLayerDesc* operator->() { return &desc_; }
  // Releases the descriptor now.
  void Reset() { ReleaseLayerDesc(&desc_); }

 private:
  FioLayerDesc desc_;
};

}  // namespace k32psp
