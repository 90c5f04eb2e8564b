// The reference host's pixel reads and the canonical trace of their callbacks.
//
// The trace never shows an address (they differ between builds): pointers
// appear only as whether they are set, or whether they are the host's own.
#include "host/read_session.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/document.h"
#include "host/host_limits.h"
#include "host/host_records.h"
#include "host/owners.h"
#include "include/k32psp_fio.h"
#include "platform/kfioutil/kFioUtil.h"


namespace fiohost {

namespace {

// The session the callbacks of the running read write into, and its record;
// the properties kFioAction 27 is reporting.
ReadSession* g_session;
HGLOBAL g_record;
LayerProperties* g_properties;

void ReadPalette(HPALETTE palette, std::vector<PALETTEENTRY>* entries);

// Hands the layers read so far to the session's layer sink, in order, and
// drops their rows; final: the read is over, every layer goes. A layer goes
// when the next one begins rather than at its end: by then the module has let
// go of the planes it delivered the layer from, which would otherwise lie
// beside the layer's rows and the sink's canvas. Before the end
// the palette is the record's at this moment (a palette may arrive during the
// read); a layer the sink cannot take yet stops the handing until the end.
void HandLayers(ReadSession* s, bool final) {
  if (!s->layerSink || s->layersHanded >= s->layers.size()) return;
  if (!final) {
    if (Locked<const FioFileData> d(g_record); d) ReadPalette(d->image.palette, &s->palette);
  }
  for (; s->layersHanded < s->layers.size(); ++s->layersHanded) {
    LayerCapture& l = s->layers[s->layersHanded];
    if (!final && !s->layerSink->Ready(*s, l)) return;
    s->layerSink->Layer(*s, l);
    for (Bitmap& b : l.bitmaps) {
      s->heldBytes -= b.heldBytes;
      b.DropRows();
    }
  }
}

// Canvas line length at the delivered image's bits per pixel (1, 8 or 24).
uint32_t CanvasLineBytes(uint32_t bitsPerPixel, int32_t width) {
  if (width <= 0) return 0;
  uint64_t w = uint64_t(width);
  switch (bitsPerPixel) {
    case 1:
      return uint32_t(((w + 31) >> 3) & ~uint64_t(3));
    case 8:
      return uint32_t(w);
    case 24:
      return uint32_t(3 * w);
    default:
      return 0;
  }
}

// Never reads past the module's line buffer, whatever the arguments claim:
// the buffer is a fixed global block.
uint32_t Clamp(const void* buffer, uint32_t length) {
  if (!buffer) return 0;
  SIZE_T size = GlobalSize(const_cast<void*>(buffer));
  return size < length ? uint32_t(size) : length;
}

void Appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string* out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out->append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

void AppendBytes(std::string* out, const uint8_t* bytes, uint32_t length) {
  Appendf(out, " length=%u fnv=%016" PRIx64, length, Fnv1a64(bytes, length));
  if (!g_session->traceBytes) return;
  static const char kHex[] = "0123456789abcdef";
  out->append(" bytes=");
  // A streaming trace writes the hex in pieces as it makes it: a line of a
  // gigabyte never needs two in memory.
  std::FILE* stream = out == &g_session->trace ? g_session->traceStream : nullptr;
  constexpr uint32_t kPiece = 32768;
  for (uint32_t i = 0; i < length; ++i) {
    out->push_back(kHex[bytes[i] >> 4]);
    out->push_back(kHex[bytes[i] & 15]);
    if (stream && out->size() >= 2 * kPiece) {
      std::fwrite(out->data(), 1, out->size(), stream);
      out->clear();
    }
  }
}

// Whether a row of length bytes may be kept in b: false, with the session's
// reason set, when it would take the rows held past the host's limit.
bool MayKeep(ReadSession* s, Bitmap* b, int32_t row, uint32_t length, const std::string& what) {
  const uint64_t bytes = b->KeepCost(row, length);
  const std::string over = CheckMemory(what, s->heldBytes, bytes);
  if (!over.empty()) {
    if (s->refused.empty()) s->refused = over;
    return false;
  }
  s->heldBytes += bytes;
  b->heldBytes += bytes;
  return true;
}

// Ends the trace line being built: a streaming trace writes it out at once,
// so that the trace of a large read never has to fit in memory.
void EndTraceLine(ReadSession* s) {
  s->trace += '\n';
  if (!s->traceStream) return;
  std::fwrite(s->trace.data(), 1, s->trace.size(), s->traceStream);
  s->trace.clear();
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}

// The bitmap that a line with this kind continues, or a new one.
Bitmap& CurrentBitmap(std::vector<Bitmap>& bitmaps, uint32_t planeKind, int32_t row) {
  if (bitmaps.empty() || row == 0 || bitmaps.back().planeKind != planeKind) {
    bitmaps.emplace_back();
    bitmaps.back().planeKind = planeKind;
  }
  return bitmaps.back();
}

int32_t FIOCALL LineCallback(void* params, uint32_t zero, int32_t row, int32_t width, uint32_t one,
                             void** buffers, uint32_t flags, int32_t minusOne,
                             uint32_t planeKind) {
  ReadSession* s = g_session;
  const FioFileData& d = s->data;
  uint32_t bits = s->kind == ReadKind::kThumbnail ? d.thumbnail.bitsPerPixel : d.image.bitsPerPixel;
  // Masks come at 8 bits, one byte per pixel.
  if (planeKind != FIO_PLANE_IMAGE) bits = 8;
  const uint8_t* line = buffers ? static_cast<const uint8_t*>(buffers[0]) : nullptr;
  uint32_t length = CanvasLineBytes(bits, width);
  // 16-bit samples: twice the bytes (a line that long fits 32 bits, as the
  // module built it).
  if (s->wide && (bits == 8 || bits == 24) && length <= UINT32_MAX / 2) length *= 2;
  length = Clamp(line, length);

  if (s->keepTrace) {
    Appendf(&s->trace, "line row=%d width=%d flags=%u planeKind=0x%08x args=%u,%u,%d params=%s "
            "buffers=%s", row, width, flags, planeKind, zero, one, minusOne,
            params == &s->params ? "host" : params ? "other" : "null",
            line ? "set" : "null");
    AppendBytes(&s->trace, line, length);
    EndTraceLine(s);
  }
  if (s->traceStream) return 1;  // a streaming trace keeps no rows
  if (s->sink) {
    s->sink->Line(*s, planeKind, row, width, line, length);
    return 1;
  }
  Bitmap& bitmap = CurrentBitmap(s->canvas, planeKind, row);
  bitmap.width = width;
  if (!MayKeep(s, &bitmap, row, length, "the image")) return 0;
  const FioImageInfo& target = s->kind == ReadKind::kThumbnail ? d.thumbnail : d.image;
  bitmap.Append(row, line, length, target.height, s->heldBytes);
  return 1;
}

uint32_t NonZero(const uint8_t* bytes, size_t size) {
  uint32_t n = 0;
  for (size_t i = 0; i < size; ++i) n += bytes[i] != 0;
  return n;
}

// Why the host does not take the layer (its rectangle or its user mask
// beyond the host's limits), or "".
std::string LayerRefusal(const ReadSession& s, const FioLayerDesc& desc) {
  const std::string name = "layer " + std::to_string(desc.layerIndex);
  std::string why = CheckPictureSize(name, desc.width, desc.height);
  if (!why.empty()) return why;
  // The user mask comes at the size of its saved part, which only the
  // properties give; whatever the mask flag says (a version 3 layer
  // delivers its mask channel all the same).
  const FioLayerProperties* p = FindProperties(s, desc.layerIndex);
  if (p) why = CheckPictureSize("the user mask of " + name, p->savedMaskWidth, p->savedMaskHeight);
  return why;
}

// The layer begins; false when the host refuses it.
bool TraceBegin(ReadSession* s, const FioLayerDesc* desc) {
  LayerCapture layer;
  std::memcpy(&layer.desc, desc, sizeof layer.desc);
  layer.descReservedNonZero = NonZero(desc->reserved28, sizeof desc->reserved28) +
                              (desc->reserved1076 != 0 ? 1 : 0);
  Appendf(&s->trace, "begin size=%u layerIndex=%d imageType=%u left=%d top=%d width=%d height=%d "
          "reservedNonZero=%u", desc->size, desc->layerIndex, desc->imageType, desc->left,
          desc->top, desc->width, desc->height, layer.descReservedNonZero);
  if (desc->extra) {
    layer.hasExtra = true;
    std::memcpy(&layer.extra, desc->extra, sizeof layer.extra);
    const FioLayerExtra& e = layer.extra;
    Appendf(&s->trace, " extra: size=%u producerVersion=%u layerType=%u reserved7=%u",
            e.size, e.producerVersion, e.layerType, e.reserved7);
    if (e.name) {
      layer.hasName = true;
      // The name is a NUL-terminated fixed block.
      SIZE_T room = GlobalSize(e.name);
      layer.name.assign(e.name, strnlen(e.name, room));
      s->trace += " name=" + Quoted(layer.name);
    } else {
      s->trace += " name=null";
    }
    Appendf(&s->trace, " opacity=%u maskDisabled=%u hidden=%u maskPresent=%u hasRaster=%u",
            e.opacity, e.maskDisabled, e.hidden, e.maskPresent, e.hasRaster);
  } else {
    s->trace += " extra=null";
  }
  HandLayers(s, false);  // the layers before this one are complete
  layer.refused = LayerRefusal(*s, *desc);
  if (!layer.refused.empty() && s->refused.empty()) s->refused = layer.refused;
  s->layers.push_back(std::move(layer));
  return s->layers.back().refused.empty();
}

// One layer line; false when the host cuts its bitmap.
bool TraceLine(ReadSession* s, const FioLineDesc* desc) {
  const uint8_t* line =
      desc->buffers ? static_cast<const uint8_t*>(desc->buffers[0]) : nullptr;
  uint32_t length = Clamp(line, desc->bytesPerLine);
  if (s->keepTrace) {
    Appendf(&s->trace, "line size=%u reserved4=%u row=%d width=%d bufferCount=%u bytesPerPixel=%u "
            "bytesPerLine=%u planeKind=0x%08x buffers=%s", desc->size, desc->reserved4, desc->row,
            desc->width, desc->bufferCount, desc->bytesPerPixel, desc->bytesPerLine,
            desc->planeKind, line ? "set" : "null");
    AppendBytes(&s->trace, line, length);
  }
  if (s->traceStream) return true;  // a streaming trace keeps no rows
  if (s->layers.empty()) s->layers.emplace_back();  // lines without a LayerBegin
  // A line for a layer already handed to the sink would be lost: say so.
  if (s->layerSink && s->layersHanded == s->layers.size()) s->lateLines = true;
  LayerCapture& layer = s->layers.back();
  Bitmap& bitmap = CurrentBitmap(layer.bitmaps, desc->planeKind, desc->row);
  bitmap.width = desc->width;
  bitmap.bytesPerPixel = desc->bytesPerPixel;
  bitmap.bytesPerLine = desc->bytesPerLine;
  // The sink may paint the line at once, once every earlier layer is taken.
  if (s->layerSink && s->layersHanded + 1 == s->layers.size() &&
      s->layerSink->TakeLine(*s, layer, layer.bitmaps.size() - 1, desc->row, line, length)) {
    bitmap.Count(desc->row);
    return true;
  }
  if (!MayKeep(s, &bitmap, desc->row, length, "layer " + std::to_string(layer.desc.layerIndex))) {
    if (layer.refused.empty()) layer.refused = s->refused;
    return false;
  }
  // A bitmap of the layer's width has its height (its image and
  // transparency mask).
  const int32_t expected = desc->width == layer.desc.width ? layer.desc.height : 0;
  bitmap.Append(desc->row, line, length, expected, s->heldBytes);
  return true;
}

int32_t FIOCALL LayerCallback(uint32_t event, void* eventData, uint32_t context, uint32_t zero) {
  ReadSession* s = g_session;
  // Lines are most of the events: without a trace they leave no text.
  if (!s->keepTrace && event == FIO_LAYER_LINE && eventData)
    return TraceLine(s, static_cast<const FioLineDesc*>(eventData)) ? 1 : 0;
  int32_t answer = 1;
  Appendf(&s->trace, "event=%u context=%s zero=%u ", event,
          context == kLayerContext ? "host" : "other", zero);
  if (event == FIO_LAYER_BEGIN && eventData) {
    answer = TraceBegin(s, static_cast<const FioLayerDesc*>(eventData)) ? 1 : 0;
  } else if (event == FIO_LAYER_LINE && eventData) {
    answer = TraceLine(s, static_cast<const FioLineDesc*>(eventData)) ? 1 : 0;
  } else if (event == FIO_LAYER_END) {
    Appendf(&s->trace, "end data=%s", eventData ? "set" : "null");
    if (!s->layers.empty()) s->layers.back().ended = true;
  } else {
    Appendf(&s->trace, "data=%s", eventData ? "set" : "null");
  }
  EndTraceLine(s);
  return answer;
}

// kFioAction 27: copies each record; the trace is left alone.
int32_t FIOCALL PropertiesCallback(uint32_t event, void* eventData, uint32_t, uint32_t) {
  LayerProperties* s = g_properties;
  if (!s || !eventData) return 1;
  if (event == FIO_LAYER_PROPERTIES) {
    FioLayerProperties p;
    std::memcpy(&p, eventData, sizeof p);
    s->layers.push_back(p);
  } else if (event == FIO_COMPOSITE_PROPERTIES) {
    FioCompositeProperties p;
    std::memcpy(&p, eventData, sizeof p);
    s->composites.push_back(p);
  }
  return 1;
}

void ReadPalette(HPALETTE palette, std::vector<PALETTEENTRY>* entries) {
  entries->clear();
  if (!palette) return;
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  if (count > 256) count = 256;
  entries->resize(count);
  UINT got = count ? GetPaletteEntries(palette, 0, count, entries->data()) : 0;
  entries->resize(got);
}

uint32_t AttachmentCount(HGLOBAL list) {
  Locked<const uint8_t> bytes(list);
  if (!bytes) return 0;
  FioAttachmentListHead head{};
  if (GlobalSize(list) >= sizeof head) std::memcpy(&head, bytes.get(), sizeof head);
  return head.count;
}

}  // namespace

void Bitmap::DropRows() {
  dropped = true;
  heldBytes = 0;
  std::vector<uint8_t>().swap(rows_);
  std::vector<uint8_t>().swap(pieceBytes_);
  std::vector<Piece>().swap(pieces_);
  inPlace_ = 0;
}

uint64_t Bitmap::KeepCost(int32_t row, uint32_t length) const {
  const bool inPlace = !irregular_ && row == inPlace_ && (inPlace_ == 0 || length == stride_);
  return inPlace ? length : uint64_t(length) + sizeof(Piece);
}

void Bitmap::Count(int32_t row) {
  ++deliveries;
  dropped = true;
  if (row >= height_) height_ = row + 1;
}

void Bitmap::Append(int32_t row, const uint8_t* line, uint32_t length, int32_t expectedRows,
                    uint64_t held) {
  ++deliveries;
  if (row >= height_) height_ = row + 1;
  if (!irregular_ && row == inPlace_ && (inPlace_ == 0 || length == stride_)) {
    if (inPlace_ == 0) {
      stride_ = length;
      // The whole bitmap's buffer at once, when the host may hold it.
      const uint64_t whole = uint64_t(expectedRows > 0 ? expectedRows : 0) * length;
      if (whole > length && whole <= SIZE_MAX / 2 &&
          CheckMemory("", held, whole - length).empty())
        rows_.reserve(size_t(whole));
    }
    rows_.insert(rows_.end(), line, line + length);
    ++inPlace_;
    return;
  }
  irregular_ = true;
  pieces_.push_back({row, length, pieceBytes_.size()});
  pieceBytes_.insert(pieceBytes_.end(), line, line + length);
}

std::span<const uint8_t> Bitmap::Row(int32_t row) const {
  if (dropped) return {};
  for (size_t i = pieces_.size(); i-- > 0;)
    if (pieces_[i].row == row) return {pieceBytes_.data() + pieces_[i].offset, pieces_[i].length};
  if (row >= 0 && row < inPlace_) return {rows_.data() + size_t(row) * stride_, stride_};
  return {};
}

const FioLayerProperties* FindProperties(const ReadSession& s, int32_t layerIndex) {
  // Every layer reported, in order: layer n is the n-th.
  if (layerIndex >= 1 && size_t(layerIndex) <= s.properties.size() &&
      s.properties[size_t(layerIndex) - 1].layerIndex == layerIndex)
    return &s.properties[size_t(layerIndex) - 1];
  for (const FioLayerProperties& p : s.properties)
    if (p.layerIndex == layerIndex) return &p;
  return nullptr;
}

uint64_t Fnv1a64(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string PlaneKindName(uint32_t planeKind) {
  switch (planeKind) {
    case FIO_PLANE_TRANSPARENCY_MASK:
      return "transparency";
    case FIO_PLANE_USER_MASK:
      return "user";
    case FIO_PLANE_SELECTION:
      return "selection";
    case FIO_PLANE_ALPHA_MASK:
      return "alpha";
    case FIO_PLANE_ADJUSTMENT:
      return "adjustment";
    default: {
      char name[24];
      std::snprintf(name, sizeof name, "kind%08x", planeKind);
      return name;
    }
  }
}

bool RunRead(FioModule& module, const std::string& path, ReadSession* session) {
  Document document(module, path);
  if (!document.opened()) return false;
  session->opened = document.recordGiven();
  if (session->opened) ReadOnRecord(module, document.file(), document.record(), session, nullptr);
  return true;
}

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
  std::vector<PALETTEENTRY> entries;
  ReadPalette(palette, &entries);
  return entries;
}

LayerProperties ReadLayerProperties(FioModule& module, HGLOBAL record) {
  LayerProperties p;
  g_properties = &p;
  p.result = module.action(record, FIO_ACTION_LAYER_PROPERTIES, &PropertiesCallback, kLayerContext,
                           FIO_SELECT_ALL_LAYERS);
  g_properties = nullptr;
  return p;
}

namespace {

// The session's layer properties: those known, or kFioAction 27 now.
void TakeProperties(FioModule& module, HGLOBAL record, const LayerProperties* known,
                    ReadSession* session) {
  LayerProperties p = known ? *known : ReadLayerProperties(module, record);
  session->propertiesResult = p.result;
  session->properties = std::move(p.layers);
  session->composites = std::move(p.composites);
}

// The session's pixel read: kFioFileRead of the image or the thumbnail, or
// kFioAction 26 with the properties before the layers (a sink takes each
// layer as it ends, and the host measures each user mask at LayerBegin:
// both need them first). An image or thumbnail beyond the host's limits is
// not read.
void ReadPixels(FioModule& module, HFILE file, HGLOBAL record, const LayerProperties* known,
                ReadSession* session) {
  switch (session->kind) {
    case ReadKind::kRecord:
      break;
    case ReadKind::kImage:
    case ReadKind::kThumbnail: {
      const bool image = session->kind == ReadKind::kImage;
      const FioImageInfo& target = image ? session->data.image : session->data.thumbnail;
      session->refused =
          CheckPictureSize(image ? "the image" : "the thumbnail", target.width, target.height);
      if (!session->refused.empty()) break;
      session->params = {};
      if (session->kind == ReadKind::kImage)
        session->params.fullImage = 1;
      else
        session->params.thumbnail = 1;
      session->result = module.fileRead(file, 0, record, &session->params, &LineCallback, 0);
      break;
    }
    case ReadKind::kLayers:
      TakeProperties(module, record, known, session);
      session->result = module.action(record, FIO_ACTION_READ_LAYERS, &LayerCallback,
                                      kLayerContext, session->selector);
      break;
  }
}

}  // namespace

void ReadOnRecord(FioModule& module, HFILE file, HGLOBAL record, ReadSession* session,
                  const LayerProperties* known) {
  g_session = session;
  g_record = record;
  if (session->askWide) {
    const int32_t answer =
        module.action(record, FIO_ACTION_SAMPLE_DEPTH, nullptr, FIO_SAMPLE_DEPTH_16, 0);
    session->wide = answer == 1;
    if (session->keepTrace) {
      Appendf(&session->trace, "sampleDepth 16 result %d", answer);
      EndTraceLine(session);
    }
  }
  if (Locked<const FioFileData> d(record); d) {
    session->data = *d;
    ReadPalette(d->image.palette, &session->palette);
  }
  ReadPixels(module, file, record, known, session);
  Appendf(&session->trace, "result %d", session->result);
  EndTraceLine(session);
  // The record after the read (maskCount grows; a palette may come late).
  if (Locked<const FioFileData> d(record); d) {
    session->data = *d;
    ReadPalette(d->image.palette, &session->palette);
    ReadPalette(d->thumbnail.palette, &session->thumbnailPalette);
    session->attachmentCount = AttachmentCount(d->attachments);
  }
  HandLayers(session, true);  // the layers still held, with the final palette
  g_session = nullptr;
  g_record = nullptr;
}

}  // namespace fiohost
