#include "host/read_shortfall.h"

#include "host/bitmap_pictures.h"
#include "host/host_text.h"
#include "include/k32psp_fio.h"

namespace fiohost {

std::string CanvasShortfall(const ReadSession& s) {
  const Bitmap* image = FindBitmap(s.canvas, FIO_PLANE_IMAGE);
  return CanvasShortfall(s, image != nullptr, image ? int32_t(image->deliveries) : 0);
}

std::string CanvasShortfall(const ReadSession& s, bool image, int32_t rows) {
  const bool thumbnail = s.kind == ReadKind::kThumbnail;
  const FioImageInfo& target = thumbnail ? s.data.thumbnail : s.data.image;
  const char* what = thumbnail ? "thumbnail" : "image";
  if (!s.refused.empty()) return s.refused;  // the host's limits refused or cut it
  if (s.result >= 1 && image && rows >= target.height) return "";
  std::string text = std::string(what) + ": ";
  if (!image && s.result == 0 && !thumbnail && s.data.majorVersion >= 4 &&
      s.data.layerCount > 1 && !s.data.hasImageComposite)
    return text + "nothing delivered: the file has " + std::to_string(s.data.layerCount) +
           " layers and no image composite (convert flattens the layers)";
  if (!image) return text + "nothing delivered (result " + std::to_string(s.result) + ")";
  return text + std::to_string(rows) + " of " + std::to_string(target.height) +
         " rows delivered (result " + std::to_string(s.result) + ")";
}

bool LayersRead(const ReadSession& s) { return s.kind == ReadKind::kLayers; }

size_t LayersAnnounced(const ReadSession& s) {
  size_t announced = 0;
  for (const LayerCapture& l : s.layers) announced += l.hasExtra || l.desc.size != 0;
  return announced;
}

std::string LayersShortfall(const ReadSession& s) {
  const size_t announced = LayersAnnounced(s);
  // A selector asks for one layer of the bank.
  size_t count = s.data.layerCount;
  if (s.selector != FIO_SELECT_ALL_LAYERS)
    count = s.selector >= 1 && size_t(s.selector) <= count ? 1 : 0;
  // A layer whose channels failed gets no LayerEnd, though the bank may go
  // on (and end with 1): it is not whole.
  // A layer the host refused or cut for its limits is not whole either.
  const LayerCapture* unended = nullptr;
  for (const LayerCapture& l : s.layers)
    if ((!l.ended || !l.refused.empty()) && !unended) unended = &l;
  if (s.result >= 1 && announced >= count && !unended && s.refused.empty()) return "";
  std::string text = "layers: " + std::to_string(announced) + " of " + std::to_string(count) +
                     " delivered";
  if (unended && !unended->refused.empty()) return text + "; " + unended->refused;
  if (!s.refused.empty()) return text + "; " + s.refused;
  if (unended) {
    const LayerCapture& l = *unended;
    return text + "; layer " + std::to_string(l.desc.layerIndex) + " (" + LayerTypeName(l) +
           ") ended early (result " + std::to_string(s.result) + ")";
  }
  if (announced < count) {
    std::string at = std::to_string(s.layers.empty() ? 1 : s.layers.back().desc.layerIndex + 1);
    return text + "; the read stopped at layer " + at + " (result " + std::to_string(s.result) +
           ")";
  }
  return text + " (result " + std::to_string(s.result) + ")";
}

}  // namespace fiohost
