#include "host/layered_document.h"

#include <algorithm>

#include "host/bitmap_pictures.h"
#include "host/blend.h"
#include "host/json.h"
#include "host/png_output.h"
#include "host/vector_draw.h"

namespace fiohost {

namespace {

constexpr uint8_t kVisibleFlag = 1;
constexpr uint8_t kMaskPresentFlag = 2;

LayeredKind KindOf(uint8_t storedType, uint16_t majorVersion) {
  if (majorVersion == 3 || storedType == FIO_LAYER_TYPE_RASTER) return LayeredKind::kRaster;
  if (storedType == FIO_LAYER_TYPE_FLOATING_SELECTION) return LayeredKind::kFloatingSelection;
  if (storedType == FIO_LAYER_TYPE_GROUP) return LayeredKind::kGroup;
  return LayeredKind::kPlaceholder;
}

// A node as the layer properties give it.
LayeredNode NodeOf(const FioLayerProperties& p, uint16_t majorVersion) {
  LayeredNode n;
  n.kind = KindOf(p.layerType, majorVersion);
  n.layerIndex = p.layerIndex;
  n.storedType = p.layerType;
  if (n.kind != LayeredKind::kGroup)
    n.rect = {p.imageLeft, p.imageTop, p.imageWidth > 0 ? p.imageWidth : 0,
              p.imageHeight > 0 ? p.imageHeight : 0};
  n.opacity = p.opacity;
  n.visible = (p.flags & kVisibleFlag) != 0;
  n.blendMode = p.blendMode;
  n.blendReproduced = BlendModeReproduced(p.blendMode);
  n.blendRangesLimit = p.blendRangesSet != 0;
  n.transparencyProtected = p.transparencyProtected != 0;
  n.mask.present = (p.flags & kMaskPresentFlag) != 0;
  if (n.mask.present) {
    n.mask.rect = {int32_t(int64_t(p.maskLeft) + p.savedMaskLeft),
                   int32_t(int64_t(p.maskTop) + p.savedMaskTop),
                   p.savedMaskWidth > 0 ? p.savedMaskWidth : 0,
                   p.savedMaskHeight > 0 ? p.savedMaskHeight : 0};
    n.mask.disabled = p.maskDisabled != 0;
    n.mask.linked = p.maskLinked != 0;
    n.mask.invertOnBlend = p.invertMaskOnBlend != 0;
  }
  return n;
}

// A node from the layer as action 26 announced it (a read without
// properties): no groups, no modes.
LayeredNode NodeOf(const LayerCapture& l, uint16_t majorVersion) {
  LayeredNode n;
  n.layerIndex = l.desc.layerIndex;
  n.storedType = l.hasExtra ? l.extra.layerType : 0;
  n.kind = l.hasExtra && !l.extra.hasRaster ? LayeredKind::kPlaceholder
                                            : KindOf(n.storedType, majorVersion);
  if (n.kind == LayeredKind::kGroup) n.kind = LayeredKind::kPlaceholder;
  n.rect = {l.desc.left, l.desc.top, l.desc.width > 0 ? l.desc.width : 0,
            l.desc.height > 0 ? l.desc.height : 0};
  n.mask.present = l.hasExtra && l.extra.maskPresent;
  n.mask.disabled = l.hasExtra && l.extra.maskDisabled;
  n.mask.rect = n.rect;
  return n;
}

// Parents and depths from the properties' group indexes: a group holds a
// node only when it comes before it (no cycles).
void LinkGroups(const std::vector<FioLayerProperties>& props, LayeredDocument* doc) {
  for (size_t i = 0; i < doc->nodes.size(); ++i) {
    LayeredNode& n = doc->nodes[i];
    const int32_t group = props[i].groupIndex;
    if (group <= 0) continue;
    for (size_t g = i; g-- > 0;) {
      if (doc->nodes[g].layerIndex == group && doc->nodes[g].kind == LayeredKind::kGroup) {
        n.parent = int32_t(g);
        n.depth = doc->nodes[g].depth + 1;
        break;
      }
    }
  }
}

void Count(LayeredDocument* doc) {
  doc->placeholders = 0;
  doc->unreproducedModes.clear();
  for (const LayeredNode& n : doc->nodes) {
    doc->placeholders += n.kind == LayeredKind::kPlaceholder;
    if (!n.blendReproduced &&
        std::find(doc->unreproducedModes.begin(), doc->unreproducedModes.end(), n.blendMode) ==
            doc->unreproducedModes.end())
      doc->unreproducedModes.push_back(n.blendMode);
  }
}

// The user mask's samples, at the bitmap's own size.
void MaskSamples(const ReadSession& s, const LayerCapture& l, LayeredPixels* out) {
  const Bitmap* mask = FindBitmap(l.bitmaps, FIO_PLANE_USER_MASK);
  if (!mask || mask->width <= 0 || mask->Height() <= 0) return;
  out->maskWidth = mask->width;
  out->maskHeight = mask->Height();
  const size_t w = size_t(out->maskWidth), h = size_t(out->maskHeight);
  if (s.wide)
    out->wideMask.assign(w * h, 0);
  else
    out->mask.assign(w * h, 0);
  for (size_t y = 0; y < h; ++y) {
    const std::span<const uint8_t> row = mask->Row(int32_t(y));
    if (s.wide) {
      for (size_t x = 0; x < w && 2 * x + 1 < row.size(); ++x)
        out->wideMask[y * w + x] = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
    } else {
      std::copy_n(row.begin(), std::min(w, row.size()), out->mask.begin() + ptrdiff_t(y * w));
    }
  }
}

// Whether the flattening paints the layer (it has pixels that are not the
// module's 1 x 1 stand-in for an empty bitmap).
bool HasPixels(const LayerCapture& l, const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         !(image.width == 1 && image.height == 1 && (l.desc.width != 1 || l.desc.height != 1));
}

// The tap on the layer read: builds the tree, hands each layer to the
// writer as it comes.
class LayeredTap : public LayerSink {
 public:
  LayeredTap(LayeredWriter* writer, LayeredDocument* doc) : writer_(writer), doc_(doc) {}

  bool Ready(const ReadSession& s, const LayerCapture& l) const override {
    // Without properties the tree comes from every layer: wait for the end.
    if (s.properties.empty()) return false;
    return s.palette.size() != 0 || !LayerUsesPalette(s, l);
  }

  void Layer(const ReadSession& s, const LayerCapture& l) override {
    Begin(s);
    if (!ok_) return;
    size_t i = 0;
    while (i < doc_->nodes.size() && doc_->nodes[i].layerIndex != l.desc.layerIndex) ++i;
    if (i == doc_->nodes.size() || i < handed_) return;  // not in the tree, or again
    Through(i);
    LayeredNode& n = doc_->nodes[i];
    if (l.hasName) n.name = Cp1252ToUtf8(l.name.c_str(), l.name.size());
    if (l.hasExtra) {
      // What the flattening takes: the layer's own flag, and but for a
      // group (whose properties give it) its opacity.
      n.visible = n.visible && !l.extra.hidden;
      if (n.kind != LayeredKind::kGroup)
        n.opacity = uint8_t(l.extra.opacity > 255 ? 255 : l.extra.opacity);
    }
    LayeredPixels pixels;
    const bool raster = n.kind == LayeredKind::kRaster || n.kind == LayeredKind::kFloatingSelection;
    if (raster && l.hasExtra && l.extra.hasRaster && !EmptyLayer(s, l)) {
      pixels.image = LayerRgbaUnmasked(s, l);
      if (HasPixels(l, pixels.image)) {
        n.rect = {l.desc.left, l.desc.top, pixels.image.width, pixels.image.height};
        n.hasPixels = true;
        if (n.mask.present) MaskSamples(s, l, &pixels);
      } else {
        pixels = LayeredPixels();
      }
    }
    if (n.kind == LayeredKind::kPlaceholder && n.storedType == FIO_LAYER_TYPE_VECTOR)
      DrawVector(s, l, &n, &pixels);
    if (!n.hasPixels && raster) n.rect.width = n.rect.height = 0;
    Hand(i, pixels);
  }

  // After the read: the tree when no layer came, every node not handed.
  bool End(const ConvertedPicture& c, double* writerSeconds) {
    if (!begun_) {
      begun_ = true;
      doc_->width = c.picture.width;
      doc_->height = c.picture.height;
      doc_->wide = !c.picture.wide.empty();
      doc_->pixelsPerMetre = c.pixelsPerMetre;
      ok_ = Call([&] { return writer_->Begin(*doc_); });
    }
    if (ok_) Through(doc_->nodes.size());
    *writerSeconds = seconds_;
    return ok_;
  }

 private:
  void Begin(const ReadSession& s) {
    if (begun_) return;
    begun_ = true;
    doc_->width = s.data.image.width > 0 ? s.data.image.width : 0;
    doc_->height = s.data.image.height > 0 ? s.data.image.height : 0;
    doc_->wide = s.wide;
    doc_->pixelsPerMetre = PixelsPerMetre(s.data.image);
    if (!s.properties.empty()) {
      for (const FioLayerProperties& p : s.properties)
        doc_->nodes.push_back(NodeOf(p, s.data.majorVersion));
      LinkGroups(s.properties, doc_);
    } else {
      for (const LayerCapture& l : s.layers) doc_->nodes.push_back(NodeOf(l, s.data.majorVersion));
    }
    Count(doc_);
    ok_ = Call([&] { return writer_->Begin(*doc_); });
  }

  // A vector layer whose shapes the host draws becomes a raster layer of the
  // canvas's size, with its name; what draws nothing stays a placeholder.
  void DrawVector(const ReadSession& s, const LayerCapture& l, LayeredNode* n,
                  LayeredPixels* pixels) {
    if (!s.vectorLayers || doc_->width <= 0 || doc_->height <= 0) return;
    // Drawn at the document's depth.
    VectorLayerDrawing d = DrawnVectorLayer(s.vectorLayers, l.desc.layerIndex, doc_->width,
                                            doc_->height, doc_->wide);
    if (d.image.width != doc_->width || d.image.height != doc_->height) return;
    // What the flattening paints: every shape drawn, those drawn otherwise
    // than the editor draws them (named in notDrawn) too.
    bool painted = d.drawn > 0;
    for (size_t k = 3; !painted && k < d.image.pixels.size(); k += 4) painted = d.image.pixels[k] != 0;
    for (size_t k = 3; !painted && k < d.image.wide.size(); k += 4) painted = d.image.wide[k] != 0;
    if (!painted) return;
    pixels->image = std::move(d.image);
    n->kind = LayeredKind::kRaster;
    n->rect = {0, 0, doc_->width, doc_->height};
    n->hasPixels = true;
    if (n->mask.present) MaskSamples(s, l, pixels);
    if (doc_->placeholders > 0) --doc_->placeholders;
    ++doc_->drawnVectorLayers;
  }

  // Hands every node before i that did not come (no pixels).
  void Through(size_t i) {
    const LayeredPixels none;
    while (ok_ && handed_ < i) {
      LayeredNode& n = doc_->nodes[handed_];
      if (n.kind != LayeredKind::kGroup) n.rect.width = n.rect.height = 0;
      Hand(handed_, none);
    }
  }

  void Hand(size_t i, const LayeredPixels& pixels) {
    handed_ = i + 1;
    ok_ = Call([&] { return writer_->Layer(*doc_, i, pixels); });
  }

  template <class F>
  bool Call(F f) {
    const double t0 = Seconds();
    const bool ok = f();
    seconds_ += Seconds() - t0;
    return ok;
  }

  LayeredWriter* writer_;
  LayeredDocument* doc_;
  bool begun_ = false;
  bool ok_ = true;
  size_t handed_ = 0;
  double seconds_ = 0;
};

}  // namespace

uint32_t MaskAt(const LayeredNode& node, const LayeredPixels& pixels, bool wide, int64_t x,
                int64_t y) {
  const uint32_t full = wide ? 65535 : 255;
  if (!node.mask.present || node.mask.disabled) return full;
  const int64_t mx = x - node.mask.rect.left, my = y - node.mask.rect.top;
  if (mx < 0 || my < 0 || mx >= pixels.maskWidth || my >= pixels.maskHeight)
    return wide ? node.mask.background * 257u : node.mask.background;
  const size_t at = size_t(my) * size_t(pixels.maskWidth) + size_t(mx);
  if (wide) return at < pixels.wideMask.size() ? pixels.wideMask[at] : 0;
  return at < pixels.mask.size() ? pixels.mask[at] : 0;
}

RgbaImage MaskedImage(const LayeredNode& node, const LayeredPixels& pixels, bool wide) {
  RgbaImage out = pixels.image;
  if (!node.mask.present || node.mask.disabled) return out;
  const uint64_t full = wide ? 65535 : 255;
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      const size_t at = (size_t(y) * size_t(out.width) + size_t(x)) * 4 + 3;
      const uint64_t u = MaskAt(node, pixels, wide, int64_t(node.rect.left) + x,
                                int64_t(node.rect.top) + y);
      if (wide)
        out.wide[at] = uint16_t((out.wide[at] * u + full / 2) / full);
      else
        out.pixels[at] = uint8_t((out.pixels[at] * u + full / 2) / full);
    }
  return out;
}

LayeredOutcome WriteLayered(FioModule& module, const std::string& path, LayeredWriter* writer,
                            bool sixteenBits, PictureStages* stages, bool keepPartial) {
  LayeredOutcome out;
  LayeredTap tap(writer, &out.document);
  PictureStages local;
  PictureStages& t = stages ? *stages : local;
  ConvertedPicture c =
      MakePicture(module, path, false, PictureSource::kAuto, &t, sixteenBits, &tap);
  out.fileOpened = c.fileOpened;
  out.recordGiven = c.recordGiven;
  out.outcome = c.outcome;
  if (!c.recordGiven || c.outcome.status == PictureStatus::kFailed) return out;
  double inWriter = 0;
  bool ok = tap.End(c, &inWriter);
  t.read -= std::min(t.read, inWriter);
  const double t0 = Seconds();
  c.picture.pixelsPerMetre = out.document.pixelsPerMetre;
  if (ok && c.outcome.status == PictureStatus::kPartial && !keepPartial) return out;
  if (ok) ok = writer->Finish(out.document, c.picture);
  t.encode = inWriter + (Seconds() - t0);
  out.written = ok;
  if (!ok) out.writeWhy = writer->why();
  return out;
}

std::string LayeredModeList(const LayeredDocument& doc) {
  return LayeredModeList(doc.unreproducedModes);
}

std::string LayeredModeList(const std::vector<uint8_t>& modes) {
  std::string list;
  for (uint8_t mode : modes) list += (list.empty() ? "" : ", ") + BlendModeName(mode);
  return list;
}

}  // namespace fiohost
