// One pixel read as a host makes it: the file data record, then a
// kFioFileRead (image or thumbnail) or a kFioAction 26 (layers), with
// callbacks that copy everything the module hands over during each call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "include/k32psp_fio.h"

namespace fiohost {

// kRecord asks for the file data record alone, without a pixel read.
enum class ReadKind { kImage, kThumbnail, kLayers, kRecord };

struct ReadSession;

// Takes the lines of an image or thumbnail read in place of the session's
// capture (a host that converts as the lines come, with no copy of them).
class LineSink {
 public:
  virtual ~LineSink() = default;
  // line holds length bytes (never more than the module's buffer).
  virtual void Line(const ReadSession& s, uint32_t planeKind, int32_t row, int32_t width,
                    const uint8_t* line, uint32_t length) = 0;
};

struct LayerCapture;
struct VectorLayerUse;

// Takes each layer of a layer read once its bitmaps are complete (when the
// next layer begins, or when the read ends), in file order; the session then
// drops the layer's rows and keeps the rest of it.
// With a sink the layer properties are read before the layers.
class LayerSink {
 public:
  virtual ~LayerSink() = default;
  // Whether the layer can be taken now; when not, it and every later layer
  // wait for the end of the read (s.palette is then the record's final one).
  virtual bool Ready(const ReadSession& s, const LayerCapture& layer) const = 0;
  virtual void Layer(const ReadSession& s, const LayerCapture& layer) = 0;
  // Offered each line of the layer being read once every layer before it
  // was taken: true when the sink used the line and it need not be kept
  // (bitmap: the index in layer.bitmaps of the bitmap it continues).
  virtual bool TakeLine(const ReadSession& s, const LayerCapture& layer, size_t bitmap,
                        int32_t row, const uint8_t* line, uint32_t length) {
    (void)s, (void)layer, (void)bitmap, (void)row, (void)line, (void)length;
    return false;
  }
};

// The context value the host passes to kFioAction.
inline constexpr uint32_t kLayerContext = 0x5053504B;

// One delivered bitmap: its rows in one buffer, each in its place (row y at
// y times the first line's length) while they come in order at that length;
// a line out of order, a repeat or one of another length goes to a second
// buffer with its row number, and the latest delivery of a row is the one
// Row gives.
struct Bitmap {
  uint32_t planeKind = 0;
  int32_t width = 0;           // line width in pixels
  uint32_t bytesPerPixel = 0;  // layer lines only
  uint32_t bytesPerLine = 0;   // layer lines only
  bool dropped = false;  // the rows were handed to a sink or taken by one: Row finds none
  uint64_t heldBytes = 0;  // what the rows take, as ReadSession::heldBytes counts it
  uint64_t deliveries = 0;  // lines delivered, repeats counted (kept or not)
  // expectedRows: how many rows the bitmap should have (0: not known); the
  // buffer is made that large at the first line when that fits the host's
  // memory limit beside the held bytes.
  void Append(int32_t row, const uint8_t* line, uint32_t length, int32_t expectedRows = 0,
              uint64_t heldBytes = 0);
  // A line delivered but not kept (a sink painted it).
  void Count(int32_t row);
  // What keeping this line adds to the held bytes.
  uint64_t KeepCost(int32_t row, uint32_t length) const;
  void DropRows();
  int32_t Height() const { return height_; }  // one past the highest row delivered
  // The latest delivery of a row; empty when it did not come (or was empty).
  std::span<const uint8_t> Row(int32_t row) const;

 private:
  struct Piece {
    int32_t row;
    uint32_t length;
    size_t offset;
  };
  int32_t height_ = 0;
  uint32_t stride_ = 0;      // the first line's length
  int32_t inPlace_ = 0;      // rows 0 .. inPlace_ - 1 lie in rows_
  bool irregular_ = false;   // a line went to pieces_: every later one does too
  std::vector<uint8_t> rows_;
  std::vector<uint8_t> pieceBytes_;
  std::vector<Piece> pieces_;
};

struct LayerCapture {
  FioLayerDesc desc{};
  bool hasExtra = false;
  FioLayerExtra extra{};
  bool hasName = false;
  std::string name;  // the name's bytes, as the module gave them
  uint32_t descReservedNonZero = 0;
  std::vector<Bitmap> bitmaps;
  bool ended = false;
  // Why the host refused the layer at LayerBegin, or cut one of its bitmaps
  // (host_limits.h); "" when it took all of it.
  std::string refused;
};

struct ReadSession {
  ReadKind kind = ReadKind::kImage;
  int32_t selector = FIO_SELECT_ALL_LAYERS;
  bool traceBytes = false;  // every line's bytes as hex in the trace too
  // When set, each trace line is written there as the callback makes it
  // (trace stays empty) and no rows are kept: the trace of any read fits.
  std::FILE* traceStream = nullptr;
  bool keepTrace = true;    // false: no trace text (a read that only wants the pixels)
  LineSink* sink = nullptr;  // image and thumbnail reads: lines go here, not to canvas
  LayerSink* layerSink = nullptr;  // layer reads: complete layers go here, then lose their rows
  // Asks the module for 16-bit samples (FIO_ACTION_SAMPLE_DEPTH) before the
  // read; wide says whether it gave them (files of 16 bits per channel):
  // lines of 8 and 24 bits then hold 2-byte little-endian samples.
  bool askWide = false;
  bool wide = false;

  // Filled by Run.
  bool opened = false;  // kFioGetFileData gave a record
  FioFileData data{};  // a copy of the record after the read
  std::vector<PALETTEENTRY> palette;  // of image.palette, read back (before and after the read)
  std::vector<PALETTEENTRY> thumbnailPalette;  // thumbnail.palette after the read
  uint32_t attachmentCount = 0;  // entries of the attachment list after the read
  int32_t result = 0;
  std::string trace;  // one line per callback, then the result
  std::vector<Bitmap> canvas;  // image and thumbnail reads
  std::vector<LayerCapture> layers;
  size_t layersHanded = 0;  // layers given to layerSink so far
  bool lateLines = false;   // lines came for a layer already handed (and were not kept)
  // Layer reads: kFioAction 27 before the layers (not in the trace): a
  // layer's user mask is measured at LayerBegin from them.
  int32_t propertiesResult = 0;
  std::vector<FioLayerProperties> properties;
  std::vector<FioCompositeProperties> composites;
  FioReadParams params{};
  // Why the host refused the read or cut part of it for its limits
  // (host_limits.h): the first reason; "" when it took everything.
  std::string refused;
  // The bytes of rows held now, with a row's own bookkeeping.
  uint64_t heldBytes = 0;
  // Set by the host before a layer read: the flattenings draw the vector
  // layers with these shapes (host/vector_draw.h) and say what they drew.
  VectorLayerUse* vectorLayers = nullptr;
};

// Opens the file, asks for its record, makes the read and releases what the
// host owns (record, palettes, attachments). False when the file cannot be
// opened; session.opened is false when the module refused the file.
// A host that makes several reads of one file opens a Document (document.h).
bool RunRead(FioModule& module, const std::string& path, ReadSession* session);

// What kFioAction 27 reported of a record: its result and every record.
struct LayerProperties {
  int32_t result = 0;
  std::vector<FioLayerProperties> layers;
  std::vector<FioCompositeProperties> composites;
};
LayerProperties ReadLayerProperties(FioModule& module, HGLOBAL record);

// A palette's entries (at most 256).
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette);

// The session's read on a record the host holds (file: the handle the
// record was made from, for kFioFileRead). known: the record's layer
// properties, when they were read already (a layer read then copies them
// rather than asking again); null asks the module.
void ReadOnRecord(FioModule& module, HFILE file, HGLOBAL record, ReadSession* session,
                  const LayerProperties* known);

// The properties of the layer with this layerIndex; null when none came.
const FioLayerProperties* FindProperties(const ReadSession& s, int32_t layerIndex);

// FNV-1a, 64 bits.
uint64_t Fnv1a64(const uint8_t* data, size_t size);

// Name of a plane kind in file names: transparency, user, selection, alpha,
// adjustment, or kind followed by the value in hex.
std::string PlaneKindName(uint32_t planeKind);

}  // namespace fiohost
