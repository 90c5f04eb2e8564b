// Pictures made by the host from what the module delivers: a layer as one
// RGBA image, and the layers flattened onto the canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/read_session.h"

namespace fiohost {

struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes per pixel, rows top to bottom, straight alpha
  // A picture of 16 bits a sample (from a read of 16-bit samples): 4 samples
  // per pixel here, as pixels has them, and pixels empty.
  std::vector<uint16_t> wide;
  uint32_t pixelsPerMetre = 0;  // the file's resolution for the PNG; 0: none
};

// Pictures of a read of 16-bit samples (ReadSession::wide) are made at 16
// bits (RgbaImage::wide), the others at 8.

// A layer's image bitmap as RGBA at its own size, its transparency mask as
// alpha, multiplied by its user mask when that is enabled: at the mask's
// own rectangle when the layer properties give it (0 outside the mask),
// else when it covers the layer's rectangle. Empty when the layer has no
// image bitmap.
RgbaImage LayerRgba(const ReadSession& s, const LayerCapture& layer);
// The same without the user mask (a format that stores masks of its own).
RgbaImage LayerRgbaUnmasked(const ReadSession& s, const LayerCapture& layer);

// Whether the layer's colours come from the session's palette (a layer
// sink then waits for one before it takes the layer).
bool LayerUsesPalette(const ReadSession& s, const LayerCapture& layer);

// Every visible layer with pixels of a layer read, in file order (bottom
// first), at its position, with its opacity, masks and blend mode, onto a
// transparent canvas of the image's size. Groups (from the layer
// properties) are flattened on their own and composited with their own
// opacity and blend mode; a hidden group hides its layers. Layers without
// pixels (vector, adjustment, group masks) are not applied; blend modes
// the host does not reproduce blend as normal.
// refused: why the flattening stopped short (a group's canvas beyond the
// host's memory limit, host_limits.h), "" when it is whole.
RgbaImage FlattenLayers(const ReadSession& s, std::string* refused = nullptr);

// FlattenLayers while the layers are read: set as the session's layerSink
// (the properties then come first), each layer is painted once complete and its
// rows freed, so one layer's rows at most lie beside the canvas; a raster
// layer that needs none of its rows kept (no user mask, nothing below it or no
// transparency mask expected) is painted as its lines come and keeps none. The
// picture is FlattenLayers' of the same read, or Faithful says it may not be.
class StreamingFlattener : public LayerSink {
 public:
  // wanted, asked once the properties are read: whether to paint at all
  // (when not, the layers only lose their rows). Null: always.
  explicit StreamingFlattener(std::function<bool(const ReadSession&)> wanted = nullptr);
  ~StreamingFlattener() override;
  bool Ready(const ReadSession& s, const LayerCapture& layer) const override;
  void Layer(const ReadSession& s, const LayerCapture& layer) override;
  // Paints a layer as its lines come where nothing later needs them.
  bool TakeLine(const ReadSession& s, const LayerCapture& layer, size_t bitmap, int32_t row,
                const uint8_t* line, uint32_t length) override;
  // After the read: false when the picture may differ from FlattenLayers'
  // (a layer painted with a palette the read later replaced, or lines that
  // came after their layer ended); then flatten a captured read instead.
  bool Faithful(const ReadSession& s) const;
  // The canvas (the image's size; empty when nothing was wanted or the read
  // announced no layer) and how many layers were painted.
  RgbaImage Finish(const ReadSession& s, size_t* painted);
  bool painting() const;
  // After Finish: why the flattening stopped short, as FlattenLayers says it.
  const std::string& refused() const;
  double seconds() const;  // spent painting
  // After Finish: how many layers were painted as their lines came.
  size_t paintedLive() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether the layer properties give the layer an empty stored rectangle
// (the module announces it 1 x 1 at 0, 0, with placeholder bitmaps when it
// has channels): it contributes nothing to the flattening.
bool EmptyLayer(const ReadSession& s, const LayerCapture& layer);

// How many layers FlattenLayers paints (empty layers are not painted).
size_t FlattenedLayerCount(const ReadSession& s);

// The canvas read's image bitmap as RGBA (the thumbnail's for a thumbnail
// read), its transparency mask as alpha (opaque without one).
RgbaImage CanvasRgba(const ReadSession& s);

}  // namespace fiohost
