// The host's flattening, in integer arithmetic on 8-bit (or 16-bit) RGBA
// canvases: a group that changes nothing by being flattened on its own
// (normal mode, full opacity, only normal layers in it) paints straight into
// the canvas below it, so most files need the one canvas.
#include "host/flatten.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "host/bitmap_pictures.h"
#include "host/blend.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/large_pages.h"
#include "host/pixel_rows.h"
#include "host/png_output.h"
#include "host/read_shortfall.h"
#include "host/vector_draw.h"

namespace fiohost {

namespace {

constexpr uint8_t kTypeGroup = FIO_LAYER_TYPE_GROUP;
constexpr uint8_t kVisibleFlag = 1;

// The layer's enabled user mask and where its first pixel lies relative
// to the layer's own rectangle; null when none applies.
const Bitmap* UserMask(const ReadSession& s, const LayerCapture& l, const Picture& p,
                       int32_t* dx, int32_t* dy) {
  if (!l.hasExtra || !l.extra.maskPresent || l.extra.maskDisabled) return nullptr;
  const FioLayerProperties* props = FindProperties(s, l.desc.layerIndex);
  if (props) {
    const Bitmap* mask = FindBitmap(l.bitmaps, FIO_PLANE_USER_MASK);
    *dx = int32_t(int64_t(props->maskLeft) + props->savedMaskLeft - l.desc.left);
    *dy = int32_t(int64_t(props->maskTop) + props->savedMaskTop - l.desc.top);
    return mask;
  }
  *dx = *dy = 0;
  return FindBitmap(l.bitmaps, FIO_PLANE_USER_MASK, p.width, p.height);
}

// The layer's pixels and masks, row by row as RGBA: alpha from the
// transparency mask and the user mask (at its offset), each 255 where absent.
struct LayerSource {
  Picture picture;
  const Bitmap* transparency = nullptr;
  const Bitmap* user = nullptr;
  int32_t dx = 0, dy = 0;  // the user mask's first pixel in the layer
  uint8_t colours[256 * 4] = {};  // the colour of each sample value (formats but RGB)

  // Once the picture is set: the colour of every sample value, as PixelAt gives it.
  void Prepare() {
    if (picture.format == LineFormat::kRgb) return;
    Picture p;
    p.format = picture.format;
    p.palette = picture.palette;
    std::vector<uint8_t> line(1);
    for (uint32_t v = 0; v < 256; ++v) {
      line[0] = uint8_t(picture.format == LineFormat::kBits1 ? (v & 1) << 7 : v);
      const Rgba c = PixelAt(p, &line, 0);
      colours[v * 4] = c.r;
      colours[v * 4 + 1] = c.g;
      colours[v * 4 + 2] = c.b;
      colours[v * 4 + 3] = 255;
    }
  }

  void Row(int32_t y, uint8_t* px) const {
    RowOf(picture.pixels ? picture.pixels->Row(y) : std::span<const uint8_t>(), y, px);
  }

  // Row y of the layer from its colour line (row), which the picture need
  // not hold.
  void RowOf(std::span<const uint8_t> row, int32_t y, uint8_t* px) const {
    Colours(row, px);
    if (!transparency && !user) return;
    const std::span<const uint8_t> alpha = transparency ? transparency->Row(y) : Line();
    const int64_t uy = int64_t(y) - dy;
    const std::span<const uint8_t> mask =
        user && uy >= 0 && uy <= INT32_MAX ? user->Row(int32_t(uy)) : Line();
    for (int32_t x = 0; x < picture.width; ++x, px += 4) {
      unsigned a = 255, u = 255;
      if (transparency) a = size_t(x) < alpha.size() ? alpha[size_t(x)] : 0;
      if (user) {
        const int64_t ux = int64_t(x) - dx;
        u = ux >= 0 && uint64_t(ux) < mask.size() ? mask[size_t(ux)] : 0;
      }
      px[3] = uint8_t((a * u + 127) / 255);
    }
  }

 private:
  using Line = std::span<const uint8_t>;

  // The colours of one row, opaque; what the line lacks reads as zero.
  void Colours(std::span<const uint8_t> row, uint8_t* px) const {
    const size_t w = picture.width > 0 ? size_t(picture.width) : 0;
    const size_t size = row.size();
    const uint8_t* in = row.data();
    if (picture.format == LineFormat::kRgb) {
      const size_t have = size / 3 < w ? size / 3 : w;
      RgbToRgba(in, have, px);
      px += have * 4;
      for (size_t x = have; x < w; ++x, px += 4) {
        const Rgba c = PixelAt(picture, row, int32_t(x));
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
        px[3] = 255;
      }
      return;
    }
    for (size_t x = 0; x < w; ++x, px += 4) {
      uint32_t v;
      if (picture.format == LineFormat::kBits1)
        v = x / 8 < size ? (in[x / 8] >> (7 - x % 8)) & 1 : 0;
      else
        v = x < size ? in[x] : 0;
      std::memcpy(px, &colours[v * 4], 4);
    }
  }
};

// A layer of 16-bit samples, row by row as RGBA of 16 bits: colour lines of
// 6 bytes a pixel and masks of 2, little-endian; alpha from the transparency
// mask and the user mask, each 65535 where absent.
struct WideLayerSource {
  Picture picture;
  const Bitmap* transparency = nullptr;
  const Bitmap* user = nullptr;
  int32_t dx = 0, dy = 0;  // the user mask's first pixel in the layer

  using Line = std::span<const uint8_t>;

  // Sample i of a line; 0 past its end.
  static uint16_t SampleAt(Line line, uint64_t i) {
    if (2 * i + 1 >= line.size()) return 0;
    return uint16_t(line[size_t(2 * i)] | line[size_t(2 * i + 1)] << 8);
  }

  void Row(int32_t y, uint16_t* px) const {
    RowOf(picture.pixels ? picture.pixels->Row(y) : Line(), y, px);
  }

  void RowOf(Line row, int32_t y, uint16_t* px) const {
    const Line alpha = transparency ? transparency->Row(y) : Line();
    const int64_t uy = int64_t(y) - dy;
    const Line mask = user && uy >= 0 && uy <= INT32_MAX ? user->Row(int32_t(uy)) : Line();
    for (int32_t x = 0; x < picture.width; ++x, px += 4) {
      for (uint32_t c = 0; c < 3; ++c) px[c] = SampleAt(row, uint64_t(x) * 3 + c);
      uint64_t a = 65535, u = 65535;
      if (transparency) a = SampleAt(alpha, uint64_t(x));
      if (user) {
        const int64_t ux = int64_t(x) - dx;
        u = ux >= 0 ? SampleAt(mask, uint64_t(ux)) : 0;
      }
      px[3] = uint16_t((a * u + 32767) / 65535);
    }
  }
};

// The samples of a canvas: 8 or 16 bits.
template <class T>
struct Samples;
template <>
struct Samples<uint8_t> {
  static constexpr uint32_t kMax = 255;
  using Source = LayerSource;
  static std::vector<uint8_t>& Of(RgbaImage& image) { return image.pixels; }
};
template <>
struct Samples<uint16_t> {
  static constexpr uint32_t kMax = 65535;
  using Source = WideLayerSource;
  static std::vector<uint16_t>& Of(RgbaImage& image) { return image.wide; }
};

template <class T>
RgbaImage ToRgba(const typename Samples<T>::Source& src) {
  RgbaImage out;
  const Picture& p = src.picture;
  if (p.width <= 0 || p.height <= 0) return out;
  out.width = p.width;
  out.height = p.height;
  std::vector<T>& pixels = Samples<T>::Of(out);
  pixels.assign(size_t(p.width) * size_t(p.height) * 4, 0);
  for (int32_t y = 0; y < p.height; ++y) src.Row(y, &pixels[size_t(y) * size_t(p.width) * 4]);
  return out;
}

// The layer's source, or false when it has no image bitmap.
bool LayerSourceOf(const ReadSession& s, const LayerCapture& l, LayerSource* src) {
  const Bitmap* image = FindBitmap(l.bitmaps, FIO_PLANE_IMAGE);
  if (!image) return false;
  src->picture = LayerPicture(s, l, *image);
  src->transparency = FindBitmap(l.bitmaps, FIO_PLANE_TRANSPARENCY_MASK,
                                 src->picture.width, src->picture.height);
  src->user = UserMask(s, l, src->picture, &src->dx, &src->dy);
  src->Prepare();
  return true;
}

bool LayerSourceOf(const ReadSession& s, const LayerCapture& l, WideLayerSource* src) {
  const Bitmap* image = FindBitmap(l.bitmaps, FIO_PLANE_IMAGE);
  if (!image) return false;
  src->picture.width = image->width;
  src->picture.height = image->Height();
  src->picture.pixels = image;
  src->transparency = FindBitmap(l.bitmaps, FIO_PLANE_TRANSPARENCY_MASK,
                                 src->picture.width, src->picture.height);
  src->user = UserMask(s, l, src->picture, &src->dx, &src->dy);
  return true;
}

// A bitmap without data arrives as a 1 x 1 placeholder: nothing to paint.
bool Paintable(const LayerCapture& l, int32_t width, int32_t height) {
  return width > 0 && height > 0 &&
         !(width == 1 && height == 1 && (l.desc.width != 1 || l.desc.height != 1));
}

// One level of the group stack: the canvas its layers paint into.
struct Level {
  int32_t groupIndex = 0;     // 0: the image itself
  bool hidden = false;        // this group or one around it is hidden
  uint8_t opacity = 255;
  uint8_t mode = 0;
  RgbaImage* target = nullptr;           // where the group's layers paint
  int32_t x0 = 0, y0 = 0;                // the canvas position of target's first pixel
  std::unique_ptr<RgbaImage> own;        // its own canvas, when it needs one
};

// A rectangle on the canvas: x0, y0 inclusive, x1, y1 exclusive.
struct Area {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  void Add(const Area& a) {
    if (a.Empty()) return;
    if (Empty()) {
      *this = a;
      return;
    }
    x0 = std::min(x0, a.x0);
    y0 = std::min(y0, a.y0);
    x1 = std::max(x1, a.x1);
    y1 = std::max(y1, a.y1);
  }
};

// Composites one row of straight RGBA pixels (width, at left, cy) onto dst;
// opacity 0 to 255 at either depth.
template <class T>
void PaintRow(RgbaImage* dst, const T* row, int32_t width, int32_t left, int64_t cy,
              uint32_t opacity, uint8_t mode) {
  constexpr uint32_t kMax = Samples<T>::kMax;
  if (cy < 0 || cy >= dst->height) return;
  T* line = &Samples<T>::Of(*dst)[size_t(cy) * size_t(dst->width) * 4];
  // The columns of the row that fall on the canvas.
  const int64_t from = left < 0 ? -int64_t(left) : 0;
  const int64_t to = std::min<int64_t>(width, int64_t(dst->width) - left);
  const bool plain = mode == 0 || !BlendModeReproduced(mode);
  if (from >= to) return;
  // An opaque row in the normal mode at full opacity is the row itself, as
  // the pixels below give it one by one.
  if (opacity == 255 && plain) {
    int64_t x = from;
    while (x < to && row[size_t(x) * 4 + 3] == kMax) ++x;
    if (x == to) {
      std::memcpy(line + size_t(int64_t(left) + from) * 4, row + size_t(from) * 4,
                  size_t(to - from) * 4 * sizeof(T));
      return;
    }
  }
  for (int64_t x = from; x < to; ++x) {
    const T* px = row + size_t(x) * 4;
    T* d = line + size_t(int64_t(left) + x) * 4;
    const uint32_t alpha = opacity == 255 ? px[3] : (px[3] * opacity + 127) / 255;
    if (alpha == 0) continue;
    // What CompositePixel gives, at once: over a clear pixel (any mode) the
    // source at its coverage, and an opaque source in the normal mode.
    if (d[3] == 0 || (alpha == kMax && plain)) {
      d[0] = px[0];
      d[1] = px[1];
      d[2] = px[2];
      d[3] = T(alpha);
      continue;
    }
    CompositePixel(mode, d, px, alpha);
  }
}

// Paints a whole image (a group's canvas) onto dst, its first pixel at
// (left, top) of dst.
template <class T>
void Paint(RgbaImage* dst, RgbaImage& src, int32_t left, int32_t top, uint32_t opacity,
           uint8_t mode) {
  for (int32_t y = 0; y < src.height; ++y)
    PaintRow<T>(dst, &Samples<T>::Of(src)[size_t(y) * size_t(src.width) * 4], src.width, left,
                int64_t(top) + y, opacity, mode);
}

// Groups flattened on their own canvas at once, at most: a deeper group
// that would need one paints into the nearest (a file cannot make the host
// allocate a canvas per nesting level).
constexpr size_t kMaxOwnCanvases = 4;

template <class T>
class Flattener {
 public:
  Flattener(const ReadSession& s, RgbaImage* canvas) : s_(s) {
    levels_.emplace_back();
    levels_.back().target = canvas;
    held_ = uint64_t(Samples<T>::Of(*canvas).size()) * sizeof(T);
    // The groups whose layers blend in another mode than normal.
    for (const FioLayerProperties& p : s.properties)
      if (p.groupIndex > 0 && p.blendMode != 0 && BlendModeReproduced(p.blendMode))
        blendingGroups_.insert(p.groupIndex);
    MeasureGroups(canvas->width, canvas->height);
  }

  // Why the flattening stopped (a group canvas beyond the host's memory
  // limit); "" when it is whole.
  const std::string& refused() const { return refused_; }

  // Layer by layer in file order.
  void Add(const LayerCapture& l) {
    if (live_.layer == &l) return EndLive(l);
    if (Enter(l)) PaintKept(l, levels_.size() - 1);
  }

  // Whether layer l's lines go to TakeLine's painting (its first line came).
  bool IsLive(const LayerCapture& l) const { return live_.layer == &l; }

  // A line of layer l, offered before the layer is complete (every layer
  // before it was added): true when the flattening took it, painting it at
  // once or knowing it paints nothing, so that it need not be kept. The
  // layer's first line decides for all of its lines: a raster layer is
  // painted as its lines come when it applies no user mask, when its first
  // bitmap is its image, and when either nothing lies below it yet (a
  // transparency mask after the image then sets the alpha of what was
  // painted) or no raster layer before it (two at least) had a transparency
  // mask (one coming after all makes the picture unfaithful: see Faithful).
  bool TakeLine(const LayerCapture& l, size_t bitmap, int32_t row, std::span<const uint8_t> line) {
    if (live_.layer != &l) {
      if (bitmap != 0 || !StartLive(l, row)) return false;
    }
    if (live_.mode == Live::kKept) return false;
    if (live_.mode == Live::kNothing) return true;
    const Bitmap& b = l.bitmaps[bitmap];
    if (bitmap == 0) {
      PaintLive(b, row, line);
    } else if (b.planeKind == FIO_PLANE_TRANSPARENCY_MASK) {
      AlphaLive(l, bitmap, row, line);
    }
    return true;
  }

  // False when a layer painted as its lines came may differ from what
  // Add would have made of it.
  bool faithful() const { return faithful_; }
  size_t paintedLive() const { return paintedLive_; }

  size_t Finish() {
    CloseUntil(-1);
    VectorLayerUse* use = s_.vectorLayers;
    if (use && !Samples<T>::Of(*levels_.front().target).empty()) {
      use->drawn = vectorDrawn_;
      use->notDrawn = std::move(vectorNotDrawn_);
    }
    return painted_;
  }

 private:
  // A layer painted as its lines come (TakeLine), and how far it came.
  struct Live {
    enum Mode { kKept, kNothing, kPaint };
    const LayerCapture* layer = nullptr;
    Mode mode = kKept;
    size_t level = 0;        // of levels_, where it paints
    bool clear = false;      // nothing lay below it: a transparency mask can follow
    int64_t left = 0, top = 0;  // its first pixel on the level's target
    int32_t width = 0;       // its image lines' width and layout
    uint32_t bytesPerPixel = 0, bytesPerLine = 0;
    int32_t rows = 0;        // image rows painted: 0 .. rows - 1
    size_t alphaBitmap = 0;  // the transparency mask applied (0: none yet)
    int32_t alphaRows = 0;   // its rows applied: 0 .. alphaRows - 1
    typename Samples<T>::Source src;
  };

  static uint32_t Opacity(const LayerCapture& l) {
    return l.extra.opacity > 255 ? 255 : l.extra.opacity;
  }
  uint8_t Mode(const LayerCapture& l) const {
    const FioLayerProperties* props = FindProperties(s_, l.desc.layerIndex);
    return props ? props->blendMode : 0;
  }

  // What Add does for every layer before painting it (groups closed and
  // opened, vector layers drawn): the level a raster layer paints into,
  // or null when it paints nothing.
  Level* Enter(const LayerCapture& l) {
    const FioLayerProperties* props = FindProperties(s_, l.desc.layerIndex);
    CloseUntil(props ? props->groupIndex : 0);
    Level& parent = levels_.back();
    const bool hidden = parent.hidden || !l.hasExtra || l.extra.hidden;
    if (props && props->layerType == kTypeGroup) {
      Open(*props, hidden || !(props->flags & kVisibleFlag));
      return nullptr;
    }
    if (hidden || !refused_.empty()) return nullptr;
    if (IsVector(l, props)) {
      AddVector(l, props, parent);
      return nullptr;
    }
    if (!l.extra.hasRaster || EmptyLayer(s_, l)) return nullptr;
    return &parent;
  }

  // The part of a level's target painted so far grows by a rectangle.
  void MarkPainted(const Level& level, int64_t left, int64_t top, int64_t width, int64_t height) {
    painted_areas_[level.target].Add(Area{left, top, left + width, top + height});
  }
  bool Clear(const Level& level, const Area& a) const {
    const auto at = painted_areas_.find(level.target);
    if (at == painted_areas_.end() || at->second.Empty()) return true;
    const Area& p = at->second;
    return a.x1 <= p.x0 || p.x1 <= a.x0 || a.y1 <= p.y0 || p.y1 <= a.y0;
  }

  // The first line of layer l: whether it is painted as its lines come.
  bool StartLive(const LayerCapture& l, int32_t row) {
    live_ = Live();
    live_.layer = &l;
    Level* parent = Enter(l);
    if (!parent) {
      live_.mode = Live::kNothing;
      return true;
    }
    live_.level = levels_.size() - 1;
    const Bitmap& image = l.bitmaps.front();
    const int64_t left = int64_t(l.desc.left) - parent->x0;
    const bool userMask = l.extra.maskPresent && !l.extra.maskDisabled;
    // A 1-pixel-wide line of a taller layer may be the stand-in for an
    // empty bitmap, which is not painted.
    const bool standIn = image.width == 1 && (l.desc.width != 1 || l.desc.height != 1);
    if (image.planeKind != FIO_PLANE_IMAGE || row != 0 || userMask || standIn ||
        image.width != l.desc.width || image.width <= 0 || l.desc.height <= 0 ||
        Opacity(l) == 0 || left < INT32_MIN || left > INT32_MAX ||
        Samples<T>::Of(*parent->target).empty() || !LayerSourceOf(s_, l, &live_.src))
      return true;  // kept, painted by Add
    live_.src.transparency = nullptr;
    live_.src.user = nullptr;
    live_.left = left;
    live_.top = int64_t(l.desc.top) - parent->y0;
    live_.width = image.width;
    live_.bytesPerPixel = image.bytesPerPixel;
    live_.bytesPerLine = image.bytesPerLine;
    live_.clear = Clear(*parent, Area{left, live_.top, left + image.width,
                                      live_.top + l.desc.height});
    // Over what lies below, only where no transparency mask is expected.
    if (!live_.clear && (anyHadAlpha_ || rasterLayers_ < 2)) return true;
    live_.mode = Live::kPaint;
    row_.resize(size_t(image.width) * 4);
    MarkPainted(*parent, left, live_.top, image.width, l.desc.height);
    return true;
  }

  // Image row y of the live layer, and the rows it skipped (what Add paints
  // of a row that did not come).
  void PaintLive(const Bitmap& b, int32_t y, std::span<const uint8_t> line) {
    const LayerCapture& l = *live_.layer;
    if (y < live_.rows || y >= l.desc.height || b.width != live_.width ||
        b.bytesPerPixel != live_.bytesPerPixel || b.bytesPerLine != live_.bytesPerLine) {
      faithful_ = false;  // a repeat, a row out of order or of another layout
      return;
    }
    Level& level = levels_[live_.level];
    for (; live_.rows <= y; ++live_.rows) {
      const int64_t cy = live_.top + live_.rows;
      if (cy < 0 || cy >= level.target->height) continue;
      live_.src.RowOf(live_.rows == y ? line : std::span<const uint8_t>(), live_.rows,
                      row_.data());
      PaintRow<T>(level.target, row_.data(), live_.width, int32_t(live_.left), cy, Opacity(l),
                  Mode(l));
    }
  }

  // Row y of a transparency mask of the live layer: where nothing lay below
  // the layer, the alpha its pixels get from the mask (the colours painted
  // stay, and a pixel the mask clears is clear again).
  void AlphaLive(const LayerCapture& l, size_t bitmap, int32_t y, std::span<const uint8_t> line) {
    const Bitmap& b = l.bitmaps[bitmap];
    if (live_.alphaBitmap == 0) live_.alphaBitmap = bitmap;
    if (!live_.clear || live_.alphaBitmap != bitmap || b.width != live_.width ||
        y != live_.alphaRows || y >= live_.rows) {
      // Add may use a mask that came otherwise; Faithful tells.
      if (!live_.clear || b.width == live_.width) faithful_ = false;
      return;
    }
    ++live_.alphaRows;
    Level& level = levels_[live_.level];
    const int64_t cy = live_.top + y;
    if (cy < 0 || cy >= level.target->height) return;
    constexpr bool kWide = sizeof(T) == 2;
    const uint32_t opacity = Opacity(l);
    T* out = &Samples<T>::Of(*level.target)[size_t(cy) * size_t(level.target->width) * 4];
    const int64_t from = live_.left < 0 ? -live_.left : 0;
    const int64_t to = std::min<int64_t>(live_.width, int64_t(level.target->width) - live_.left);
    for (int64_t x = from; x < to; ++x) {
      uint32_t a = 0;
      if (kWide)
        a = size_t(2 * x + 1) < line.size() ? uint32_t(line[size_t(2 * x)] | line[size_t(2 * x + 1)] << 8) : 0;
      else
        a = size_t(x) < line.size() ? line[size_t(x)] : 0;
      const uint32_t alpha = opacity == 255 ? a : (a * opacity + 127) / 255;
      T* d = out + size_t(live_.left + x) * 4;
      if (alpha == 0)
        d[0] = d[1] = d[2] = d[3] = 0;
      else
        d[3] = T(alpha);
    }
  }

  // The live layer complete: what Add would have painted of it, or the
  // picture is unfaithful.
  void EndLive(const LayerCapture& l) {
    const Live live = std::move(live_);
    live_ = Live();
    if (live.mode != Live::kPaint) {
      if (live.mode == Live::kKept) PaintKept(l, live.level);
      return;
    }
    const Bitmap* image = FindBitmap(l.bitmaps, FIO_PLANE_IMAGE);
    const int32_t height = image ? image->Height() : 0;
    const Bitmap* alpha = FindBitmap(l.bitmaps, FIO_PLANE_TRANSPARENCY_MASK, live.width, height);
    const bool sameAlpha = alpha ? live.clear && live.alphaBitmap != 0 &&
                                       alpha == &l.bitmaps[live.alphaBitmap] &&
                                       live.alphaRows == height
                                 : live.alphaRows == 0;
    if (image != &l.bitmaps.front() || image->width != live.width || height != live.rows ||
        !Paintable(l, live.width, height) || !sameAlpha)
      faithful_ = false;
    NoteRaster(FindBitmap(l.bitmaps, FIO_PLANE_TRANSPARENCY_MASK) != nullptr);
    ++painted_;
    ++paintedLive_;
  }

  void NoteRaster(bool alpha) {
    ++rasterLayers_;
    anyHadAlpha_ = anyHadAlpha_ || alpha;
  }

  // A raster layer painted from its kept rows onto the level it entered,
  // row by row: the layer never lies in memory as RGBA.
  void PaintKept(const LayerCapture& l, size_t level) {
    typename Samples<T>::Source src;
    if (!LayerSourceOf(s_, l, &src) || !Paintable(l, src.picture.width, src.picture.height))
      return;
    NoteRaster(src.transparency != nullptr);
    ++painted_;
    Level& parent = levels_[level];
    if (Samples<T>::Of(*parent.target).empty()) return;  // counting only
    const int64_t left = int64_t(l.desc.left) - parent.x0;
    if (left < INT32_MIN || left > INT32_MAX) return;
    MarkPainted(parent, left, int64_t(l.desc.top) - parent.y0, src.picture.width,
                src.picture.height);
    row_.resize(size_t(src.picture.width) * 4);
    for (int32_t y = 0; y < src.picture.height; ++y) {
      const int64_t cy = int64_t(l.desc.top) - parent.y0 + y;
      if (cy < 0 || cy >= parent.target->height) continue;
      src.Row(y, row_.data());
      PaintRow<T>(parent.target, row_.data(), src.picture.width, int32_t(left), cy, Opacity(l),
                  Mode(l));
    }
  }

  static bool IsVector(const LayerCapture& l, const FioLayerProperties* props) {
    return props ? props->layerType == FIO_LAYER_TYPE_VECTOR
                 : l.hasExtra && l.extra.layerType == FIO_LAYER_TYPE_VECTOR;
  }

  // A visible vector layer drawn from its shapes and painted as a raster
  // layer of the canvas's size, with its opacity and blend mode.
  void AddVector(const LayerCapture& l, const FioLayerProperties* props, Level& parent) {
    const VectorLayerUse* use = s_.vectorLayers;
    if (!VectorLayerDrawn(use, l.desc.layerIndex)) return;
    const VectorLayerShapes* shapes = use->shapes.Find(l.desc.layerIndex);
    if (!shapes || shapes->shapes.empty()) return;
    ++painted_;
    ++vectorDrawn_;
    if (Samples<T>::Of(*parent.target).empty()) return;  // counting only
    // Drawn at the canvas's depth: at 16 bits every composite of the
    // drawing keeps 16 bits.
    constexpr bool kWide = sizeof(T) == sizeof(uint16_t);
    VectorLayerDrawing d =
        DrawVectorLayer(*shapes, parent.target->width, parent.target->height, &budget_, kWide);
    for (std::string& why : d.notDrawn)
      vectorNotDrawn_.push_back("layer " + std::to_string(l.desc.layerIndex) + ": " + why);
    const uint32_t opacity = l.extra.opacity > 255 ? 255 : l.extra.opacity;
    const uint8_t mode = props ? props->blendMode : 0;
    const int32_t w = d.image.width;
    MarkPainted(parent, 0, 0, w, d.image.height);
    row_.resize(size_t(w) * 4);
    const std::vector<T>& drawn = Samples<T>::Of(d.image);
    if (drawn.size() != size_t(w) * size_t(d.image.height) * 4) return;
    for (int32_t y = 0; y < d.image.height; ++y) {
      const T* in = &drawn[size_t(y) * size_t(w) * 4];
      std::copy(in, in + size_t(w) * 4, row_.begin());
      PaintRow<T>(parent.target, row_.data(), w, 0, y, opacity, mode);
    }
  }

  void Open(const FioLayerProperties& g, bool hidden) {
    Level level;
    level.groupIndex = g.layerIndex;
    level.hidden = hidden;
    level.opacity = g.opacity;
    level.mode = g.blendMode;
    level.target = levels_.back().target;
    level.x0 = levels_.back().x0;
    level.y0 = levels_.back().y0;
    if (!hidden && refused_.empty() && !Samples<T>::Of(*level.target).empty() &&
        ownCanvases_ < kMaxOwnCanvases && NeedsOwnCanvas(g)) {
      // The group's own canvas covers only what its layers cover.
      const auto at = covered_.find(g.layerIndex);
      const Area a = at == covered_.end() ? Area() : at->second;
      const uint64_t bytes = a.Empty() ? 0
                                       : uint64_t(a.x1 - a.x0) * uint64_t(a.y1 - a.y0) * 4 *
                                             sizeof(T);
      refused_ = CheckMemory("the canvas of group layer " + std::to_string(g.layerIndex), held_,
                             bytes);
      if (!refused_.empty()) return levels_.push_back(std::move(level));
      held_ += bytes;
      ++ownCanvases_;
      level.own = std::make_unique<RgbaImage>();
      if (!a.Empty()) {
        level.own->width = int32_t(a.x1 - a.x0);
        level.own->height = int32_t(a.y1 - a.y0);
        level.x0 = int32_t(a.x0);
        level.y0 = int32_t(a.y0);
      }
      Samples<T>::Of(*level.own).assign(size_t(bytes / sizeof(T)), 0);
      level.target = level.own.get();
    }
    levels_.push_back(std::move(level));
  }

  // The part of the canvas each group's layers cover (its layers' stored
  // rectangles, those of the groups inside it included), once for all: each
  // layer into its group, then each group into the one around it, inner
  // groups first (a group comes before what it holds).
  void MeasureGroups(int32_t width, int32_t height) {
    std::map<int32_t, int32_t> parentOf;
    for (const FioLayerProperties& p : s_.properties)
      if (p.layerType == kTypeGroup) parentOf[p.layerIndex] = p.groupIndex;
    const Area canvas{0, 0, width, height};
    for (const FioLayerProperties& p : s_.properties) {
      if (p.layerType == kTypeGroup || p.groupIndex <= 0 || p.imageWidth <= 0 ||
          p.imageHeight <= 0)
        continue;
      const Area a{std::max<int64_t>(p.imageLeft, canvas.x0),
                   std::max<int64_t>(p.imageTop, canvas.y0),
                   std::min<int64_t>(int64_t(p.imageLeft) + p.imageWidth, canvas.x1),
                   std::min<int64_t>(int64_t(p.imageTop) + p.imageHeight, canvas.y1)};
      if (!a.Empty()) covered_[p.groupIndex].Add(a);
    }
    for (auto g = parentOf.rbegin(); g != parentOf.rend(); ++g) {
      const auto inner = covered_.find(g->first);
      if (g->second > 0 && g->second < g->first && inner != covered_.end())
        covered_[g->second].Add(inner->second);
    }
  }

  // Closes groups until the innermost open one is groupIndex (every group
  // but the image for -1; the image when groupIndex is not open).
  void CloseUntil(int32_t groupIndex) {
    while (levels_.size() > 1 && levels_.back().groupIndex != groupIndex) {
      Level level = std::move(levels_.back());
      levels_.pop_back();
      if (!level.own) continue;
      const Level& parent = levels_.back();
      Paint<T>(parent.target, *level.own, level.x0 - parent.x0, level.y0 - parent.y0,
               level.opacity, level.mode);
      MarkPainted(parent, level.x0 - parent.x0, level.y0 - parent.y0, level.own->width,
                  level.own->height);
      painted_areas_.erase(level.own.get());
      held_ -= uint64_t(Samples<T>::Of(*level.own).size()) * sizeof(T);
      --ownCanvases_;
    }
  }

  // Whether group g must be flattened on its own to come out right: it has
  // an opacity or a mode, or layers that blend in a mode.
  bool NeedsOwnCanvas(const FioLayerProperties& g) const {
    return g.opacity != 255 || (g.blendMode != 0 && BlendModeReproduced(g.blendMode)) ||
           blendingGroups_.count(g.layerIndex) != 0;
  }

  const ReadSession& s_;
  std::set<int32_t> blendingGroups_;
  std::map<int32_t, Area> covered_;  // by group layerIndex
  uint64_t held_ = 0;                // bytes of the canvases
  std::string refused_;
  size_t ownCanvases_ = 0;
  std::vector<Level> levels_;
  std::vector<T> row_;  // one layer row as RGBA
  Live live_;
  bool faithful_ = true;
  size_t paintedLive_ = 0;  // layers painted as their lines came
  // Raster layers painted so far, and whether one had a transparency mask.
  size_t rasterLayers_ = 0;
  bool anyHadAlpha_ = false;
  std::map<const RgbaImage*, Area> painted_areas_;  // by target: what was painted on it
  size_t painted_ = 0;
  VectorDrawBudget budget_;  // shared by the file's vector layers
  size_t vectorDrawn_ = 0;
  std::vector<std::string> vectorNotDrawn_;
};

}  // namespace

bool EmptyLayer(const ReadSession& s, const LayerCapture& l) {
  const FioLayerProperties* p = FindProperties(s, l.desc.layerIndex);
  const bool raster = s.data.majorVersion == 3
                          ? p && p->layerType == 0
                          : p && (p->layerType == FIO_LAYER_TYPE_RASTER ||
                                  p->layerType == FIO_LAYER_TYPE_FLOATING_SELECTION);
  return raster && (p->imageWidth <= 0 || p->imageHeight <= 0);
}

namespace {

// The layer as RGBA at the session's depth, with its user mask or without.
template <class T>
RgbaImage LayerAsRgba(const ReadSession& s, const LayerCapture& l, bool userMask) {
  typename Samples<T>::Source src;
  if (!LayerSourceOf(s, l, &src)) return {};
  if (!userMask) src.user = nullptr;
  return ToRgba<T>(src);
}

}  // namespace

RgbaImage LayerRgba(const ReadSession& s, const LayerCapture& l) {
  return s.wide ? LayerAsRgba<uint16_t>(s, l, true) : LayerAsRgba<uint8_t>(s, l, true);
}

RgbaImage LayerRgbaUnmasked(const ReadSession& s, const LayerCapture& l) {
  return s.wide ? LayerAsRgba<uint16_t>(s, l, false) : LayerAsRgba<uint8_t>(s, l, false);
}

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A transparent canvas of the image's size, of samples T.
template <class T = uint8_t>
void ImageCanvas(const ReadSession& s, RgbaImage* canvas) {
  canvas->width = s.data.image.width > 0 ? s.data.image.width : 0;
  canvas->height = s.data.image.height > 0 ? s.data.image.height : 0;
  AssignZeros(&Samples<T>::Of(*canvas), size_t(canvas->width) * size_t(canvas->height) * 4);
}

template <class T>
RgbaImage Flatten(const ReadSession& s, std::string* refused) {
  RgbaImage canvas;
  ImageCanvas<T>(s, &canvas);
  Flattener<T> f(s, &canvas);
  for (const LayerCapture& l : s.layers) f.Add(l);
  f.Finish();
  if (refused) *refused = f.refused();
  return canvas;
}

// Whether the layer's picture takes its colours from the session's palette
// (or its format from whether there is one).
bool UsesPalette(const ReadSession& s, const LayerCapture& l) {
  const Bitmap* image = FindBitmap(l.bitmaps, FIO_PLANE_IMAGE);
  if (!image) return false;
  const LineFormat f = LayerFormat(*image, l.desc.imageType, true);
  return f != LayerFormat(*image, l.desc.imageType, false) ||
         (f == LineFormat::kBits1 && l.desc.imageType != FIO_IMAGE_TYPE_GREY);
}

bool SamePalette(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue ||
        a[i].peFlags != b[i].peFlags)
      return false;
  return true;
}

}  // namespace

bool LayerUsesPalette(const ReadSession& s, const LayerCapture& l) { return UsesPalette(s, l); }

struct StreamingFlattener::State {
  std::function<bool(const ReadSession&)> wanted;
  bool decided = false, painting = false;
  double seconds = 0;
  RgbaImage canvas;
  std::unique_ptr<Flattener<uint8_t>> flattener;
  std::unique_ptr<Flattener<uint16_t>> wideFlattener;  // a read of 16-bit samples
  bool paletteUsed = false;     // a painted layer took its colours from the palette
  bool paletteChanged = false;  // painted layers used different palettes
  std::vector<PALETTEENTRY> palette;  // the one the first such layer used
  std::string refused;  // why the flattening stopped, after Finish
  bool liveFaithful = true;  // the layers painted as their lines came are Add's, after Finish
  size_t paintedLive = 0;    // how many of them, after Finish

  // Whether the layer's lines are being painted as they come.
  bool Live(const LayerCapture& l) const {
    return wideFlattener ? wideFlattener->IsLive(l) : flattener && flattener->IsLive(l);
  }

  // A layer takes its colours from the session's palette now.
  void NotePalette(const ReadSession& s) {
    if (!paletteUsed) {
      palette = s.palette;
      paletteUsed = true;
    } else if (!SamePalette(palette, s.palette)) {
      paletteChanged = true;
    }
  }

  // The first layer (or the end of the read) decides whether to paint: the
  // properties are there by then.
  void Decide(const ReadSession& s) {
    if (decided) return;
    decided = true;
    painting = !wanted || wanted(s);
  }

  // The canvas, made for the first layer painted (or at the end of a read
  // that announced layers), so that a read without layers makes none.
  void Make(const ReadSession& s) {
    if (!painting || flattener || wideFlattener) return;
    if (s.wide) {
      ImageCanvas<uint16_t>(s, &canvas);
      wideFlattener = std::make_unique<Flattener<uint16_t>>(s, &canvas);
      return;
    }
    ImageCanvas(s, &canvas);
    flattener = std::make_unique<Flattener<uint8_t>>(s, &canvas);
  }
};

StreamingFlattener::StreamingFlattener(std::function<bool(const ReadSession&)> wanted)
    : state_(std::make_unique<State>()) {
  state_->wanted = std::move(wanted);
}
StreamingFlattener::~StreamingFlattener() = default;

bool StreamingFlattener::painting() const { return state_->painting; }
const std::string& StreamingFlattener::refused() const { return state_->refused; }
double StreamingFlattener::seconds() const { return state_->seconds; }
size_t StreamingFlattener::paintedLive() const { return state_->paintedLive; }

// Rows held for layers that wait for a palette, at most: past them the
// waiting layers are painted with the palette there is (none), and should a
// palette come later the picture is made again from a captured read.
constexpr uint64_t kPaletteWaitBytes = uint64_t(64) << 20;

bool StreamingFlattener::Ready(const ReadSession& s, const LayerCapture& l) const {
  State& st = *state_;
  st.Decide(s);
  // A layer painted as its lines came is done; one of palette colours
  // waits until a palette has come.
  return !st.painting || st.Live(l) || s.palette.size() != 0 || !UsesPalette(s, l) ||
         s.heldBytes > kPaletteWaitBytes;
}

void StreamingFlattener::Layer(const ReadSession& s, const LayerCapture& l) {
  State& st = *state_;
  st.Decide(s);
  if (!st.painting) return;
  const double t0 = Now();
  if (UsesPalette(s, l)) st.NotePalette(s);
  st.Make(s);
  if (st.wideFlattener)
    st.wideFlattener->Add(l);
  else
    st.flattener->Add(l);
  st.seconds += Now() - t0;
}

bool StreamingFlattener::TakeLine(const ReadSession& s, const LayerCapture& l, size_t bitmap,
                                  int32_t row, const uint8_t* line, uint32_t length) {
  State& st = *state_;
  st.Decide(s);
  if (!st.painting) return true;  // nothing is painted: no line is needed
  if (!st.Live(l) && UsesPalette(s, l)) {
    // A layer of palette colours waits for a palette (Ready), and is
    // painted with the one it begins with.
    if (s.palette.empty()) return false;
    st.NotePalette(s);
  }
  const double t0 = Now();
  st.Make(s);
  const std::span<const uint8_t> bytes(line, line ? length : 0);
  const bool taken = st.wideFlattener ? st.wideFlattener->TakeLine(l, bitmap, row, bytes)
                                      : st.flattener->TakeLine(l, bitmap, row, bytes);
  st.seconds += Now() - t0;
  return taken;
}

bool StreamingFlattener::Faithful(const ReadSession& s) const {
  const State& st = *state_;
  return !s.lateLines && !st.paletteChanged && st.liveFaithful &&
         (!st.paletteUsed || SamePalette(st.palette, s.palette)) &&
         ((!st.flattener && !st.wideFlattener) || (st.canvas.width == (s.data.image.width > 0 ? s.data.image.width : 0) &&
                            st.canvas.height == (s.data.image.height > 0 ? s.data.image.height : 0)));
}

RgbaImage StreamingFlattener::Finish(const ReadSession& s, size_t* painted) {
  State& st = *state_;
  st.Decide(s);
  *painted = 0;
  if (!st.painting) return {};
  const double t0 = Now();
  if (s.layers.empty() && !st.flattener && !st.wideFlattener) return {};  // no layer came
  st.Make(s);
  *painted = st.wideFlattener ? st.wideFlattener->Finish() : st.flattener->Finish();
  st.refused = st.wideFlattener ? st.wideFlattener->refused() : st.flattener->refused();
  st.liveFaithful = st.wideFlattener ? st.wideFlattener->faithful() : st.flattener->faithful();
  st.paintedLive =
      st.wideFlattener ? st.wideFlattener->paintedLive() : st.flattener->paintedLive();
  st.flattener.reset();
  st.wideFlattener.reset();
  st.seconds += Now() - t0;
  return std::move(st.canvas);
}

RgbaImage FlattenLayers(const ReadSession& s, std::string* refused) {
  return s.wide ? Flatten<uint16_t>(s, refused) : Flatten<uint8_t>(s, refused);
}

size_t FlattenedLayerCount(const ReadSession& s) {
  RgbaImage none;  // a canvas of no pixels: only the count is wanted
  Flattener<uint8_t> f(s, &none);
  for (const LayerCapture& l : s.layers) f.Add(l);
  return f.Finish();
}

RgbaImage CanvasRgba(const ReadSession& s) {
  const Bitmap* image = FindBitmap(s.canvas, FIO_PLANE_IMAGE);
  const bool thumbnail = s.kind == ReadKind::kThumbnail;
  const FioImageInfo& target = thumbnail ? s.data.thumbnail : s.data.image;
  const std::vector<PALETTEENTRY>& palette = thumbnail ? s.thumbnailPalette : s.palette;
  if (s.wide) {
    WideLayerSource src;
    src.picture.width = target.width;
    src.picture.height = target.height;
    src.picture.pixels = image;
    src.transparency = FindBitmap(s.canvas, FIO_PLANE_TRANSPARENCY_MASK, target.width,
                                  target.height);
    return ToRgba<uint16_t>(src);
  }
  LayerSource src;
  Picture& p = src.picture;
  p.width = target.width;
  p.height = target.height;
  p.format = CanvasFormat(target, palette);
  p.pixels = image;
  if (p.format != LineFormat::kGrey8 && target.imageType != FIO_IMAGE_TYPE_GREY)
    p.palette = palette;
  src.transparency = FindBitmap(s.canvas, FIO_PLANE_TRANSPARENCY_MASK, p.width, p.height);
  src.Prepare();
  return ToRgba<uint8_t>(src);
}

}  // namespace fiohost
