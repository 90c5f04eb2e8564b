#include "host/convert_picture.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "host/bitmap_pictures.h"
#include "host/document.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/large_pages.h"
#include "host/pixel_rows.h"
#include "host/read_shortfall.h"

namespace fiohost {

namespace {

// Copies a composite read's lines into an RGBA picture as they come: the
// first image bitmap gives the colour, the first transparency mask of the
// picture's width the alpha. The result is the picture CanvasRgba makes from
// a captured read, without the capture; at 16 bits for a read of 16-bit
// samples (wide).
class CompositeSink : public LineSink {
 public:
  CompositeSink(const ReadSession& s, RgbaImage* out, bool wide = false)
      : out_(out), wide_(wide) {
    const FioImageInfo& target = s.data.image;
    width_ = target.width > 0 ? target.width : 0;
    height_ = target.height > 0 ? target.height : 0;
    format_ = CanvasFormat(target, s.palette);
    const bool palette = format_ != LineFormat::kGrey8 && target.imageType != FIO_IMAGE_TYPE_GREY;
    // Every sample value a line can hold, as the colour PixelAt gives it.
    Picture p;
    p.format = format_ == LineFormat::kBits1 ? LineFormat::kBits1 : LineFormat::kGrey8;
    if (palette) p.palette = s.palette;
    for (uint32_t v = 0; v < 256; ++v) {
      std::vector<uint8_t> line(1, uint8_t(format_ == LineFormat::kBits1 ? (v & 1) << 7 : v));
      Rgba c = format_ == LineFormat::kRgb ? Rgba{0, 0, 0, 255} : PixelAt(p, &line, 0);
      colours_[v * 4] = c.r;
      colours_[v * 4 + 1] = c.g;
      colours_[v * 4 + 2] = c.b;
      colours_[v * 4 + 3] = 255;
    }
    out_->width = width_;
    out_->height = height_;
    const size_t samples = size_t(width_) * size_t(height_) * 4;
    if (wide_) {
      AssignZeros(&out_->wide, samples);
    } else {
      // The picture's fresh pages are zeroed (the kernel clears each as it
      // is first touched, then the fill) on a thread of their own while the
      // module reads, which for a JPEG composite decodes the whole picture
      // before its first line; that line waits for the fill. A fill that
      // fails is rethrown by Finish, outside the module's call.
      try {
        filler_ = std::thread([this, samples] {
          try {
            AssignZeros(&out_->pixels, samples);
          } catch (...) {
            fillFailure_ = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        AssignZeros(&out_->pixels, samples);
      }
    }
    imageRowSeen_.assign(size_t(height_), 0);
  }
  ~CompositeSink() override { PictureFilled(); }

  void Line(const ReadSession&, uint32_t planeKind, int32_t row, int32_t width, const uint8_t* line,
            uint32_t length) override {
    PictureFilled();
    if (fillFailure_) return;
    if (!started_ || row == 0 || planeKind != lastKind_) {
      // A new bitmap, as the capture would start one.
      current_ = kIgnore;
      if (planeKind == FIO_PLANE_IMAGE && !imageClaimed_) {
        imageClaimed_ = true;
        current_ = kImage;
      } else if (planeKind == FIO_PLANE_TRANSPARENCY_MASK && !maskClaimed_ &&
                 width == width_) {
        maskClaimed_ = true;
        current_ = kMask;
        maskRowSeen_.assign(size_t(height_), 0);
      }
    }
    started_ = true;
    lastKind_ = planeKind;
    if (current_ == kMask && row >= maskHeight_) maskHeight_ = row + 1;
    if (current_ == kIgnore || row < 0 || row >= height_ || !line) return;
    if (wide_) return WideLine(row, line, length);
    // Rows are reached through data(): a canvas of width 0 has none.
    uint8_t* px = out_->pixels.data() + (size_t(row) * size_t(width_) * 4);
    if (current_ == kMask) {
      maskRowSeen_[size_t(row)] = 1;
      const size_t have = length < uint32_t(width_) ? length : size_t(width_);
      for (size_t x = 0; x < have; ++x) px[x * 4 + 3] = line[x];
      for (size_t x = have; x < size_t(width_); ++x) px[x * 4 + 3] = 0;
      return;
    }
    imageRowSeen_[size_t(row)] = 1;
    ImageRow(line, length, px);
  }

  // Rows the read did not deliver, and the alpha of a mask that did not
  // cover the picture.
  void Finish() {
    PictureFilled();
    if (fillFailure_) std::rethrow_exception(fillFailure_);
    if (wide_) return FinishWide();
    for (int32_t y = 0; y < height_; ++y)
      if (!imageRowSeen_[size_t(y)])
        ImageRow(nullptr, 0, out_->pixels.data() + (size_t(y) * size_t(width_) * 4));
    if (!maskClaimed_) return;
    const bool covers = maskHeight_ == height_;
    for (int32_t y = 0; y < height_; ++y) {
      if (covers && maskRowSeen_[size_t(y)]) continue;
      uint8_t* px = out_->pixels.data() + (size_t(y) * size_t(width_) * 4);
      for (int32_t x = 0; x < width_; ++x) px[size_t(x) * 4 + 3] = covers ? 0 : 255;
    }
  }

  bool imageDelivered() const { return imageClaimed_; }
  bool maskDelivered() const { return maskClaimed_; }

  // Distinct image rows delivered, and the first row missing (the height
  // when none is).
  int32_t RowsSeen(int32_t* firstMissing) const {
    int32_t seen = 0;
    *firstMissing = height_;
    for (int32_t y = 0; y < height_; ++y) {
      if (imageRowSeen_[size_t(y)])
        ++seen;
      else if (*firstMissing == height_)
        *firstMissing = y;
    }
    return seen;
  }

  // What the composite read did not deliver ("rows 48-479 of 480 missing
  // (result 0)"); "" when the read ended with 1 and every row of the image
  // came.
  std::string Shortfall(int32_t result) const {
    const std::string end = " (result " + std::to_string(result) + ")";
    if (!imageClaimed_) return "nothing delivered" + end;
    int32_t first = 0;
    const int32_t seen = RowsSeen(&first);
    const std::string of = " of " + std::to_string(height_);
    if (seen < height_ && seen == first)
      return "rows " + std::to_string(first) + "-" + std::to_string(height_ - 1) + of +
             " missing" + end;
    if (seen < height_) return std::to_string(height_ - seen) + of + " rows missing" + end;
    if (result < 1) return "every row came, then the read failed" + end;
    return "";
  }

 private:
  enum Target { kIgnore, kImage, kMask };

  // Waits for the picture's fill, when it runs on its thread.
  void PictureFilled() {
    if (filler_.joinable()) filler_.join();
  }

  // One image line as RGBA; bytes the line lacks read as zero.
  void ImageRow(const uint8_t* line, uint32_t length, uint8_t* px) const {
    const size_t w = size_t(width_);
    if (format_ == LineFormat::kRgb) {
      const size_t have = line ? (length / 3 < w ? length / 3 : w) : 0;
      if (have) RgbToRgba(line, have, px);
      px += have * 4;
      // The bytes of a last pixel the line cuts, at their place in the line.
      uint8_t rest[3] = {0, 0, 0};
      for (size_t x = have, k = have * 3; x < w; ++x, px += 4) {
        for (int c = 0; c < 3; ++c, ++k) rest[c] = line && k < length ? line[k] : 0;
        px[0] = rest[0];
        px[1] = rest[1];
        px[2] = rest[2];
        px[3] = 255;
      }
      return;
    }
    for (size_t x = 0; x < w; ++x, px += 4) {
      uint32_t v;
      if (format_ == LineFormat::kBits1)
        v = line && x / 8 < length ? (line[x / 8] >> (7 - x % 8)) & 1 : 0;
      else
        v = line && x < length ? line[x] : 0;
      std::memcpy(px, &colours_[v * 4], 4);
    }
  }

  // Sample i of a line of 2-byte little-endian samples; 0 past its end.
  static uint16_t WideSample(const uint8_t* line, uint32_t length, size_t i) {
    return line && 2 * i + 1 < length ? uint16_t(line[2 * i] | line[2 * i + 1] << 8) : 0;
  }

  // A line of 16-bit samples: red, green, blue (6 bytes a pixel) or a mask
  // (2 bytes); what the line lacks reads as zero.
  void WideLine(int32_t row, const uint8_t* line, uint32_t length) {
    uint16_t* px = out_->wide.data() + (size_t(row) * size_t(width_) * 4);
    if (current_ == kMask) {
      maskRowSeen_[size_t(row)] = 1;
      for (size_t x = 0; x < size_t(width_); ++x) px[x * 4 + 3] = WideSample(line, length, x);
      return;
    }
    imageRowSeen_[size_t(row)] = 1;
    for (size_t x = 0; x < size_t(width_); ++x, px += 4) {
      for (size_t c = 0; c < 3; ++c) px[c] = WideSample(line, length, x * 3 + c);
      px[3] = 65535;
    }
  }

  // Finish at 16 bits.
  void FinishWide() {
    for (int32_t y = 0; y < height_; ++y)
      if (!imageRowSeen_[size_t(y)]) {
        uint16_t* px = out_->wide.data() + (size_t(y) * size_t(width_) * 4);
        for (int32_t x = 0; x < width_; ++x) px[size_t(x) * 4 + 3] = 65535;
      }
    if (!maskClaimed_) return;
    const bool covers = maskHeight_ == height_;
    for (int32_t y = 0; y < height_; ++y) {
      if (covers && maskRowSeen_[size_t(y)]) continue;
      uint16_t* px = out_->wide.data() + (size_t(y) * size_t(width_) * 4);
      for (int32_t x = 0; x < width_; ++x) px[size_t(x) * 4 + 3] = covers ? 0 : 65535;
    }
  }

  RgbaImage* out_;
  bool wide_;
  int32_t width_ = 0, height_ = 0;
  LineFormat format_ = LineFormat::kRgb;
  uint8_t colours_[256 * 4] = {};
  bool started_ = false;
  uint32_t lastKind_ = 0;
  Target current_ = kIgnore;
  bool imageClaimed_ = false, maskClaimed_ = false;
  int32_t maskHeight_ = 0;
  std::vector<uint8_t> imageRowSeen_, maskRowSeen_;
  std::thread filler_;
  std::exception_ptr fillFailure_;
};

// Hands each layer to two sinks: the flattening and a tap.
class TeeSink : public LayerSink {
 public:
  TeeSink(LayerSink* a, LayerSink* b) : a_(a), b_(b) {}
  bool Ready(const ReadSession& s, const LayerCapture& l) const override {
    return a_->Ready(s, l) && b_->Ready(s, l);
  }
  void Layer(const ReadSession& s, const LayerCapture& l) override {
    a_->Layer(s, l);
    b_->Layer(s, l);
  }

 private:
  LayerSink* a_;
  LayerSink* b_;
};

// The picture is held whole, 4 bytes a pixel (8 at 16 bits), in a 32-bit
// process: a canvas beyond the host's limits is refused before anything is
// read, and one of 16 bits only when it fits them at 8 bytes a pixel.
// One conversion on one document: its record, its layer read (one, with the
// properties; again only when a stream could not give the picture the
// captured layers give), the choice, the composite read when the choice
// wants it, and the flattening.
class Conversion {
 public:
  Conversion(FioModule& module, const std::string& path, bool keepLayers, PictureSource source,
             PictureStages* stages, bool sixteenBits, LayerSink* tap)
      : document_(module, path, sixteenBits), keepLayers_(keepLayers), source_(source),
        t_(stages ? *stages : local_), tap_(tap), tapped_(tap != nullptr) {}

  ConvertedPicture Run();

 private:
  bool Open();
  void ReadShapes();
  void ReadLayers(bool paint, bool capture);
  RgbaImage Flattened(size_t* count);
  void ReadComposite(const PictureDecision& d);
  void CompositeWhole(const PictureDecision& d, bool maskDelivered, const std::string& layersCut);
  bool FlattenPicture(double t1);
  void CountLayers();

  Document document_;
  const bool keepLayers_;
  const PictureSource source_;
  PictureStages local_;
  PictureStages& t_;
  LayerSink* tap_;  // takes the first layer read's layers too; null after it
  // A tap writes the layers themselves: a cut layer read leaves its output
  // partial even when the composite is whole.
  const bool tapped_;
  ConvertedPicture c_;
  bool composite_ = false;  // the file stores an image composite
  bool wide_ = false;       // the reads give 16-bit samples
  // The layers flattened as they came, when that flattening is the one the
  // captured layers give (valid).
  RgbaImage streamed_;
  bool streamedValid_ = false;
  size_t streamedCount_ = 0;
  bool flatten_ = false;         // the flattening is the picture
  bool flattenWhole_ = true;     // it is the whole picture: chosen for it, or the layers give it
  std::string flattenWhy_;
  std::string compositeCut_;     // what the composite read lacks
  std::string flattenRefused_;   // why the flattening stopped short (the host's limits)
};

// The record: its resolution, the size bound, the composite and the depth.
bool Conversion::Open() {
  c_.fileOpened = document_.opened();
  c_.recordGiven = document_.recordGiven();
  if (!c_.recordGiven) return false;
  const FioImageInfo& canvas = document_.data().image;
  c_.pixelsPerMetre = PixelsPerMetre(canvas);
  const uint64_t bytes = uint64_t(canvas.width > 0 ? canvas.width : 0) *
                         uint64_t(canvas.height > 0 ? canvas.height : 0) * 4;
  c_.outcome.missing = CheckPictureSize("the canvas", canvas.width, canvas.height);
  if (c_.outcome.missing.empty()) c_.outcome.missing = CheckMemory("the canvas", 0, bytes);
  if (!c_.outcome.missing.empty()) return false;
  composite_ = document_.data().majorVersion >= 4 && document_.data().hasImageComposite;
  // 16-bit samples, when asked for and the file has them, and when the
  // picture at 8 bytes a pixel stays within the bound (else 8 bits).
  wide_ = document_.wide() && CheckMemory("the canvas", 0, 2 * bytes).empty();
  return true;
}

// The shapes of the vector layers, when the properties show a visible one
// (one kFioAction 29, no pixels): the flattenings draw them, all of them
// when flattening is asked for, else only those drawn as the editor does.
void Conversion::ReadShapes() {
  if ((source_ == PictureSource::kComposite && !keepLayers_) ||
      source_ == PictureSource::kFlattenRaster)
    return;
  bool vector = false;
  for (const FioLayerProperties& p : document_.Properties().layers)
    vector = vector || p.layerType == FIO_LAYER_TYPE_VECTOR;
  // Version 4 files store a shape form action 29 does not read.
  if (!vector || document_.data().majorVersion < 5) return;
  c_.vectors = std::make_unique<VectorLayerUse>();
  c_.vectors->shapes = ReadVectorShapes(document_.module(), document_);
  // Without a composite the flattening is the picture: every shape it can
  // draw is drawn, as with --flatten.
  c_.vectors->faithfulOnly = source_ != PictureSource::kFlatten && composite_;
}

// The layer read. Unless its rows are kept (capture, for --layers), each
// layer is flattened once complete and its rows freed: the choice needs only
// what the layers are. The flattening is made whenever the picture may come
// from it: forced, chosen from the properties, or (chosen by the host) to
// see whether the layers have a transparency a composite lacks.
void Conversion::ReadLayers(bool paint, bool capture) {
  c_.layers = ReadSession();
  c_.layers.kind = ReadKind::kLayers;
  c_.layers.keepTrace = false;
  c_.layers.askWide = wide_;
  c_.layers.vectorLayers = c_.vectors.get();
  std::unique_ptr<StreamingFlattener> f;
  LayerSink* tap = tap_;
  tap_ = nullptr;
  std::unique_ptr<TeeSink> tee;
  if (!capture) {
    f = std::make_unique<StreamingFlattener>([&](const ReadSession& s) {
      return paint || source_ == PictureSource::kAuto || MayFlatten(composite_, s, source_);
    });
    c_.layers.layerSink = f.get();
    if (tap) {
      tee = std::make_unique<TeeSink>(f.get(), tap);
      c_.layers.layerSink = tee.get();
    }
  }
  document_.Read(&c_.layers);
  c_.layers.layerSink = nullptr;
  if (capture && tap)
    for (const LayerCapture& l : c_.layers.layers) tap->Layer(c_.layers, l);
  if (f) {
    streamed_ = f->Finish(c_.layers, &streamedCount_);
    flattenRefused_ = f->refused();
    streamedValid_ = f->painting() && f->Faithful(c_.layers) && flattenRefused_.empty();
    if (!streamedValid_) streamed_ = RgbaImage();
    t_.flatten += f->seconds();
  }
}

// The layers flattened: streamed when that gives the picture, else from the
// captured layers (read again, captured, when they were streamed).
RgbaImage Conversion::Flattened(size_t* count) {
  if (!keepLayers_ && !streamedValid_ && flattenRefused_.empty()) ReadLayers(false, true);
  *count = 0;
  if (!flattenRefused_.empty()) return RgbaImage();
  // A stream without layers made no canvas: the flattening of no layer is
  // the transparent canvas, made now.
  if (streamedValid_ && streamed_.width == 0 && c_.layers.layers.empty()) streamedValid_ = false;
  if (streamedValid_) {
    streamedValid_ = false;
    *count = streamedCount_;
    return std::move(streamed_);
  }
  const double f0 = Seconds();
  RgbaImage out = FlattenLayers(c_.layers, &flattenRefused_);
  if (!flattenRefused_.empty()) return RgbaImage();
  *count = FlattenedLayerCount(c_.layers);
  t_.flatten += Seconds() - f0;
  return out;
}

// The composite read into the picture, and what it says of the choice: a
// whole composite stays (unless the layers have a transparency it lacks), a
// cut one gives way to the layers when they may give the whole picture.
void Conversion::ReadComposite(const PictureDecision& d) {
  PictureOutcome& o = c_.outcome;
  ReadSession image;
  image.kind = ReadKind::kImage;
  image.keepTrace = false;
  image.data = document_.data();
  image.palette = document_.palette();
  image.askWide = wide_;
  CompositeSink sink(image, &c_.picture, wide_);
  image.sink = &sink;
  document_.Read(&image);
  sink.Finish();
  int32_t firstMissing = 0;
  o.compositeRows = document_.data().image.height > 0 ? document_.data().image.height : 0;
  o.compositeRowsDelivered = sink.RowsSeen(&firstMissing);
  const std::string compositeShort = sink.Shortfall(image.result);
  if (!compositeShort.empty()) compositeCut_ = "composite: " + compositeShort;
  o.why = d.why;
  const std::string layersCut = LayersRead(c_.layers) ? LayersShortfall(c_.layers) : "";
  if (compositeCut_.empty()) {
    CompositeWhole(d, sink.maskDelivered(), layersCut);
  } else if (d.plan == PicturePlan::kLosslessComposite || !sink.imageDelivered()) {
    flatten_ = true;
    flattenWhole_ = d.plan == PicturePlan::kLosslessComposite;
    flattenWhy_ = "the composite is cut; " + compositeCut_;
    c_.picture = RgbaImage();
  } else {
    o.status = PictureStatus::kPartial;
    o.missing = compositeCut_ + (layersCut.empty() ? "" : "; " + layersCut);
  }
  if (!flatten_) streamed_ = RgbaImage();  // the composite took its place
  streamedValid_ = streamedValid_ && flatten_;
}

// A whole composite: kept or tapped layers cut make the file partial; without a
// transparency, the layers' flattening takes its place when it has one and
// the composite is lossless (a JPEG composite is kept, with the trade-off).
void Conversion::CompositeWhole(const PictureDecision& d, bool maskDelivered,
                                const std::string& layersCut) {
  PictureOutcome& o = c_.outcome;
  o.status = PictureStatus::kComplete;
  if (!layersCut.empty()) o.why += "; " + layersCut;
  if ((keepLayers_ || tapped_) && !layersCut.empty()) {
    o.status = PictureStatus::kPartial;
    o.missing = layersCut;
  }
  if (maskDelivered || source_ != PictureSource::kAuto || !layersCut.empty() ||
      !LayersRead(c_.layers))
    return;
  size_t count = 0;
  RgbaImage layers = Flattened(&count);
  if (!HasTransparency(layers)) return;
  if (d.plan == PicturePlan::kLosslessComposite) {
    c_.picture = std::move(layers);
    o.flattened = true;
    o.why = FlattenedReason(count, "the composite has no transparency", c_.layers);
  } else if (!c_.layers.layers.empty()) {
    o.why += "; " + std::string(kNoTransparencyTradeOff);
  }
}

void Conversion::CountLayers() {
  c_.outcome.layers = int32_t(c_.layers.data.layerCount);
  c_.outcome.layersDelivered = int32_t(LayersAnnounced(c_.layers));
}

// The flattening as the picture; false when there is none to make (a file
// without layers, or layers none of which has pixels, unless they give the
// whole picture: empty layers).
bool Conversion::FlattenPicture(double t1) {
  PictureOutcome& o = c_.outcome;
  if (!LayersRead(c_.layers)) ReadLayers(true, keepLayers_);
  CountLayers();
  const std::string layersCut = LayersShortfall(c_.layers);
  const std::string cut = compositeCut_.empty() ? "" : compositeCut_ + "; ";
  size_t painted = 0;
  for (const LayerCapture& l : c_.layers.layers)
    painted += FindBitmap(l.bitmaps, FIO_PLANE_IMAGE) != nullptr && !EmptyLayer(c_.layers, l);
  const std::string shortOfPicture = LayersShortOfPicture(c_.layers);
  if (c_.layers.layers.empty() && layersCut.empty()) {
    o.missing = cut + "the file has no layers to flatten";
    return false;
  }
  if (painted == 0 && !shortOfPicture.empty()) {
    o.missing = cut + (layersCut.empty() ? "no raster layer to flatten" : layersCut);
    return false;
  }
  const double flattenBefore = t_.flatten;
  size_t count = 0;
  c_.picture = Flattened(&count);
  if (!flattenRefused_.empty()) {
    o.missing = cut + flattenRefused_;
    return false;
  }
  o.flattened = true;
  o.why = FlattenedReason(count, flattenWhy_, c_.layers);
  const bool whole = flattenWhole_ || shortOfPicture.empty();
  o.status = layersCut.empty() && whole ? PictureStatus::kComplete : PictureStatus::kPartial;
  if (o.status == PictureStatus::kPartial)
    o.missing = cut + (layersCut.empty() ? shortOfPicture : layersCut);
  // Vector shapes cut short: the drawn layers are not whole. Version 5
  // files' shape data is known from one real file only: there a failed
  // shapes read leaves the vector layers out, as before they were drawn.
  if (c_.vectors && !c_.vectors->shapes.complete && document_.data().majorVersion >= 6) {
    const std::string shapesCut = "vector shapes: " + c_.vectors->shapes.shortfall + " (result " +
                                  std::to_string(c_.vectors->shapes.result) + ")";
    o.missing = o.status == PictureStatus::kPartial ? o.missing + "; " + shapesCut : cut + shapesCut;
    o.status = PictureStatus::kPartial;
  }
  // A read here counts as reading; the painting as flattening.
  const double spent = Seconds() - t1;
  const double painting = t_.flatten - flattenBefore;
  t_.read += spent - painting;
  return true;
}

ConvertedPicture Conversion::Run() {
  const double t0 = Seconds();
  if (!Open()) return std::move(c_);
  // The layers first: the choice needs their properties, and a flattening
  // chosen from them leaves the composite unread.
  if (keepLayers_ || tap_ || !(source_ == PictureSource::kComposite && composite_)) {
    ReadShapes();
    ReadLayers(false, keepLayers_);
  }
  const PictureDecision d = DecidePicture(composite_, c_.layers, source_);
  flattenWhy_ = d.why;
  flatten_ = d.plan == PicturePlan::kFlatten;
  if (!flatten_) ReadComposite(d);
  const double t1 = Seconds();
  t_.read = t1 - t0 - t_.flatten;
  if (flatten_) {
    if (!FlattenPicture(t1)) return std::move(c_);
  } else if (LayersRead(c_.layers)) {
    CountLayers();
  }
  // The captured layers are not needed past here unless they are written.
  if (!keepLayers_) c_.layers = ReadSession();
  if (c_.picture.width <= 0 || c_.picture.height <= 0) {
    c_.picture = RgbaImage();
    c_.outcome.status = PictureStatus::kFailed;
    if (c_.outcome.missing.empty()) c_.outcome.missing = "empty picture";
  }
  return std::move(c_);
}

}  // namespace

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ConvertedPicture MakePicture(FioModule& module, const std::string& path, bool keepLayers,
                             PictureSource source, PictureStages* stages, bool sixteenBits,
                             LayerSink* tap) {
  return Conversion(module, path, keepLayers, source, stages, sixteenBits, tap).Run();
}

std::string OutcomeText(const PictureOutcome& o) {
  switch (o.status) {
    case PictureStatus::kComplete:
      return o.why;
    case PictureStatus::kPartial:
      return "partial: " + o.missing + " (" + o.why + ")";
    case PictureStatus::kFailed:
      break;
  }
  return "failed: " + o.missing;
}

bool EncodePicture(const RgbaImage& picture, std::vector<uint8_t>* png, bool smallest,
                   PictureStages* stages, unsigned threads) {
  const double t0 = Seconds();
  Raster raster = picture.wide.empty()
                      ? RgbaRaster(picture.width, picture.height, picture.pixels)
                      : Rgba16Raster(picture.width, picture.height, picture.wide);
  raster.pixelsPerMetre = picture.pixelsPerMetre;
  const bool ok =
      EncodePng(raster, png, smallest ? kPngSmallest : FastChoiceFor(raster), threads);
  if (stages) stages->encode = Seconds() - t0;
  return ok;
}

}  // namespace fiohost
