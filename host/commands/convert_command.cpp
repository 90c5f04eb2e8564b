// `convert`: what a user wants from a PSP file, as RGBA PNG. The picture is
// the image composite or the layers flattened by the host, whichever holds
// the whole picture best (picture_choice.h). Many files and folders at once,
// several in parallel on a few worker processes (batch_pool.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "host/batch_pool.h"
#include "host/batch_report.h"
#include "host/crash_site.h"
#include "host/bitmap_pictures.h"
#include "host/blend.h"
#include "host/commands/commands.h"
#include "host/convert_picture.h"
#include "host/flatten.h"
#include "host/vector_draw.h"
#include "host/host_text.h"
#include "host/input_kind.h"
#include "host/json.h"
#include "host/output_file.h"
#include "host/layered_document.h"
#include "host/ora_output.h"
#include "host/psd_output.h"
#include "host/output_paths.h"
#include "host/owners.h"
#include "host/png_output.h"
#include "host/read_session.h"
#include "host/read_shortfall.h"
#include "include/k32psp_fio.h"

namespace fiohost {

namespace {

enum class ConvertStatus { kConverted, kPartial, kFailed, kIoError };

// A file whose worker is still on it after this long is taken to hang: far
// beyond the slowest whole file (seconds for the largest canvas the host
// takes).
constexpr double kDefaultSecondsPerFile = 600;

constexpr uint8_t kMaskPresentFlag = 2;  // FioLayerProperties.flags

// What convert writes: the picture as PNG, or a layered document.
enum class OutputFormat { kPng, kOra, kPsd };

struct FormatName {
  OutputFormat format;
  const char* word;    // --format's
  const char* suffix;  // the output's
  const char* title;   // in messages
};
constexpr FormatName kFormats[] = {
    {OutputFormat::kPng, "png", ".png", "PNG"},
    {OutputFormat::kOra, "ora", ".ora", "OpenRaster"},
    {OutputFormat::kPsd, "psd", ".psd", "PSD"},
};

const FormatName& NameOf(OutputFormat f) {
  for (const FormatName& n : kFormats)
    if (n.format == f) return n;
  return kFormats[0];
}
const char* Suffix(OutputFormat f) { return NameOf(f).suffix; }
const char* Word(OutputFormat f) { return NameOf(f).word; }
const char* Title(OutputFormat f) { return NameOf(f).title; }

// The format of a --format word; false when it names none.
bool FormatOf(const std::string& word, OutputFormat* f) {
  for (const FormatName& n : kFormats)
    if (word == n.word) {
      *f = n.format;
      return true;
    }
  return false;
}
OutputFormat FormatOfWord(const std::string& word) {
  OutputFormat f = OutputFormat::kPng;
  FormatOf(word, &f);
  return f;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The format an output's name asks for by its suffix (any case); false for
// another name.
bool FormatOfName(const std::string& path, OutputFormat* f) {
  const std::string lower = Lower(path);
  for (const FormatName& n : kFormats) {
    const size_t len = std::strlen(n.suffix);
    if (lower.size() > len && lower.compare(lower.size() - len, len, n.suffix) == 0) {
      *f = n.format;
      return true;
    }
  }
  return false;
}

// Empty when convert can write path (a .png, .ora or .psd name, or "-"
// where allowStdout); else the message that refuses it.
std::string CheckOutputName(const std::string& path, bool allowStdout) {
  OutputFormat f;
  if (path == "-") return CheckPngName(path, allowStdout);
  if (FormatOfName(path, &f)) return "";
  return path + ": convert writes PNG (.png), OpenRaster (.ora) and PSD (.psd) files; give the "
                "output one of those names";
}

struct Job {
  std::string input;      // as given (or the file under a folder)
  std::string readPath;   // the file read (a copy of standard input for "-")
  std::string output;     // the picture's PNG, or "-"
  std::string layersDir;  // with --layers
  std::string renamed;    // why output is not the usual name
  // The folder the user named that holds an output the host names (-d, or
  // the input's own folder); "" when the user named the output itself (-o).
  std::string outputWithin;
  PictureSource source = PictureSource::kAuto;
  bool sixteenBits = true;  // 16-bit PNG for files of 16 bits per channel (not --depth 8)
  bool keepPartial = false;  // --keep-partial: a partial picture is written too
  unsigned encoderThreads = 0;  // the PNG encoder's threads (0: one a core)
  OutputFormat format = OutputFormat::kPng;
};

struct Outcome {
  Outcome() = default;
  Outcome(ConvertStatus s, std::string m) : status(s), message(std::move(m)) {}
  ConvertStatus status = ConvertStatus::kConverted;
  std::string message;  // what is missing or why it failed
  std::string source;   // which picture was written, and why
  bool written = false;  // the picture's file was written
  PictureOutcome picture;  // the picture's source, completeness and rows, when one was read
  int32_t height = -1;    // rows of the picture read; -1 when there is none
};

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string out, outDir;
  std::string report;     // --report FILE
  std::string filesFrom;  // --files-from FILE|-
  char listSeparator = '\n';
  bool withLayers = false;
  bool smallest = false;
  PictureSource source = PictureSource::kAuto;
  bool keepPartial = false;
  unsigned workers = 1;
  double secondsPerFile = kDefaultSecondsPerFile;  // --time-limit
  bool sixteenBits = true;
  OutputFormat format = OutputFormat::kPng;
  bool formatGiven = false;  // --format
};

const char* StatusName(ConvertStatus s) {
  switch (s) {
    case ConvertStatus::kConverted: return "converted";
    case ConvertStatus::kPartial: return "partial";
    case ConvertStatus::kFailed: return "failed";
    case ConvertStatus::kIoError: return "error";
  }
  return "";
}

// "cannot write OUT: " and why the writer stopped.
std::string CannotWriteLayered(const Job& job, const std::string& why) {
  return "cannot write " + job.output + ": " + (why.empty() ? "the writer stopped" : why);
}

// Writes the picture as PNG; "" or why it could not ("cannot write X: reason").
std::string WriteRgba(const OutputPlace& place, const RgbaImage& image, bool smallest,
                      unsigned threads) {
  const std::string& path = place.path;
  if (path != "-") {
    std::string refused = RefusedOutput(place);
    if (!refused.empty()) return refused;
    if (!MakeFolders(FolderOf(path))) return CannotWrite(path);
  }
  std::vector<uint8_t> png;
  if (!EncodePicture(image, &png, smallest, nullptr, threads)) {
    const std::string limit = PngSizeLimit(image.width, image.height);
    return "cannot encode " + path + " as PNG" + (limit.empty() ? "" : ": " + limit);
  }
  if (path == "-") return WriteWholeFile(path, png) ? "" : CannotWrite(path);
  return WriteOutput(place, png);
}

// Where a job's picture goes, and its layers' folder (a name the host
// chose beside the picture).
OutputPlace PictureOutput(const Job& job) {
  return job.outputWithin.empty() ? Named(job.output) : Chosen(job.output, job.outputWithin);
}
OutputPlace LayersOutput(const Job& job) {
  const std::string folder = FolderOf(job.output);
  return Chosen(job.layersDir, !job.outputWithin.empty() ? job.outputWithin
                               : folder.empty()         ? std::string(".")
                                                        : folder);
}

// A layer's name as a file name part: letters, digits, '-' and '_' kept,
// anything else one '_', at most 40 characters; "" for no name.
std::string NamePart(const LayerCapture& l) {
  std::string out;
  if (!l.hasName) return out;
  for (unsigned char c : l.name) {
    if (out.size() >= 40) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (keep)
      out.push_back(char(c));
    else if (out.empty() || out.back() != '_')
      out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  while (!out.empty() && out.front() == '_') out.erase(out.begin());
  return out;
}

// Where the layer stands in the stack, from its properties: its blend mode,
// the group holding it (its index; null for none) and its user mask's
// rectangle on the canvas (null for none).
void WriteStackPlace(const ReadSession& s, const LayerCapture& l, JsonWriter* json) {
  const FioLayerProperties* p = FindProperties(s, l.desc.layerIndex);
  if (!p) return;
  json->String("blendMode", BlendModeName(p->blendMode));
  if (p->groupIndex > 0)
    json->Int("group", p->groupIndex);
  else
    json->Null("group");
  if (!(p->flags & kMaskPresentFlag)) return json->Null("mask");
  json->BeginObject("mask");
  json->Int("left", int64_t(p->maskLeft) + p->savedMaskLeft);
  json->Int("top", int64_t(p->maskTop) + p->savedMaskTop);
  json->Int("width", p->savedMaskWidth);
  json->Int("height", p->savedMaskHeight);
  json->Bool("disabled", p->maskDisabled != 0);
  json->Bool("linked", p->maskLinked != 0);
  json->EndObject();
}

// Each layer with an image bitmap, and each vector layer the host draws, as
// dir/NN-name.png, and dir/layer-files.json mapping every layer to its file
// (null for layers without pixels); false
// with the message of the first failing write.
bool WriteLayers(const ReadSession& s, const OutputPlace& place, bool smallest, unsigned threads,
                 std::string* failed) {
  const std::string& dir = place.path;
  // A link at the folder's name is never followed: the cleaning below
  // touches the folder the host made or made before, nothing else.
  *failed = RefusedOutput(place);
  if (!failed->empty()) return false;
  if (!MakeFolders(dir)) {
    *failed = CannotWrite(dir);
    return false;
  }
  RemoveLayerOutputs(dir);
  OutputFile list;
  if (!list.Open(Chosen(dir + "/layer-files.json", dir))) {
    *failed = list.why();
    return false;
  }
  JsonWriter json(list.stream());
  json.BeginObject();
  json.BeginArray("layers");
  bool ok = true;
  for (const LayerCapture& l : s.layers) {
    json.BeginObject();
    json.Int("index", l.desc.layerIndex);
    json.String("name", l.hasName ? Cp1252ToUtf8(l.name.c_str(), l.name.size()) : "");
    json.String("type", LayerTypeName(l));
    json.Int("left", l.desc.left);
    json.Int("top", l.desc.top);
    json.Int("width", l.desc.width);
    json.Int("height", l.desc.height);
    if (l.hasExtra) {
      json.Uint("opacityPercent", (l.extra.opacity * 100 + 127) / 255);
      json.Bool("visible", !l.extra.hidden);
    }
    WriteStackPlace(s, l, &json);
    RgbaImage image = ok ? LayerRgba(s, l) : RgbaImage();
    // A vector layer: its shapes drawn on a transparent canvas of the
    // image's size (placed at 0, 0).
    if (ok && image.width == 0 && l.hasExtra && l.extra.layerType == FIO_LAYER_TYPE_VECTOR) {
      VectorLayerDrawing d = DrawnVectorLayer(s.vectorLayers, l.desc.layerIndex,
                                              s.data.image.width, s.data.image.height, s.wide);
      if (d.drawn > 0) {
        image = std::move(d.image);
        json.Bool("drawn", true);
      }
    }
    image.pixelsPerMetre = PixelsPerMetre(s.data.image);
    if (image.width == 0) {
      json.Null("file");
    } else {
      char index[16];
      std::snprintf(index, sizeof index, "%02d", l.desc.layerIndex);
      std::string part = NamePart(l);
      std::string name = std::string(index) + "-" + (part.empty() ? "layer" : part) + ".png";
      json.String("file", name);
      std::string why = WriteRgba(Chosen(dir + "/" + name, dir), image, smallest, threads);
      if (!why.empty()) {
        *failed = why;
        ok = false;
      }
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.Finish();
  if (!list.Commit() && ok) {
    *failed = list.why();
    ok = false;
  }
  return ok;
}

// The outcome of an input that gave no record: it could not be opened, or
// the module refused it; false when the record came.
bool Unread(bool opened, bool recordGiven, const Job& job, Outcome* o) {
  if (!opened) {
    const std::string why = WhyCannotOpen(job.readPath);
    *o = {ConvertStatus::kIoError, "cannot open the file" + (why.empty() ? "" : ": " + why)};
    return true;
  }
  if (recordGiven) return false;
  const std::string why = RefusalWhy(job.readPath);
  *o = {ConvertStatus::kFailed, why.empty() ? "the module refused the file" : why};
  return true;
}

Outcome ConvertOrThrow(FioModule& module, const Job& job, bool smallest) {
  Outcome o;
  ConvertedPicture c = MakePicture(module, job.readPath, !job.layersDir.empty(), job.source,
                                   nullptr, job.sixteenBits);
  if (Unread(c.fileOpened, c.recordGiven, job, &o)) return o;
  const PictureOutcome& p = c.outcome;
  o.picture = p;
  if (p.status == PictureStatus::kFailed) {
    o.status = ConvertStatus::kFailed;
    o.message = p.missing;
    return o;
  }
  o.message = p.missing;
  o.source = p.why;
  o.height = c.picture.height;
  // A partial picture is never written as if it were whole: only when asked.
  const bool write = p.status == PictureStatus::kComplete || job.keepPartial;
  if (p.status == PictureStatus::kPartial)
    o.message += write ? "; the partial picture written (--keep-partial)"
                       : "; not written (--keep-partial writes the partial picture)";
  // What PNG files as libpng writes them cannot hold fails here, named as
  // libpng's limit, not as a write that went wrong.
  if (write) {
    std::string limit = PngSizeLimit(c.picture.width, c.picture.height);
    for (const LayerCapture& l : c.layers.layers)
      for (const Bitmap& b : l.bitmaps)
        if (limit.empty() && !(limit = PngSizeLimit(b.width, b.Height())).empty())
          limit = "layer " + std::to_string(l.desc.layerIndex) + ": " + limit;
    if (!limit.empty()) return {ConvertStatus::kFailed, "cannot be written as PNG: " + limit};
  }
  if (!job.layersDir.empty() && write) {
    std::string failed;
    if (!WriteLayers(c.layers, LayersOutput(job), smallest, job.encoderThreads, &failed))
      return {ConvertStatus::kIoError, failed};
  }
  c.layers = ReadSession();
  c.picture.pixelsPerMetre = c.pixelsPerMetre;
  if (write) {
    std::string failed = WriteRgba(PictureOutput(job), c.picture, smallest, job.encoderThreads);
    if (!failed.empty()) return {ConvertStatus::kIoError, failed};
  }
  o.written = write;
  o.status = p.status == PictureStatus::kComplete ? ConvertStatus::kConverted : ConvertStatus::kPartial;
  return o;
}

// The writer of a layered format; null when the host has none built in.
std::unique_ptr<LayeredWriter> LayeredWriterFor(OutputFormat format, const std::string& path) {
  if (format == OutputFormat::kOra) return std::make_unique<OraWriter>(path);
  if (format == OutputFormat::kPsd) return std::make_unique<PsdFileWriter>(path);
  return nullptr;
}

// What the summary adds of a layered document: its placeholders and the
// blend modes written as normal.
std::string LayeredNotes(const LayeredDocument& doc, const LayeredWriter& writer) {
  std::string notes;
  if (doc.drawnVectorLayers)
    notes += "; drew " + std::to_string(doc.drawnVectorLayers) + " vector layer" +
             (doc.drawnVectorLayers == 1 ? "" : "s");
  if (doc.placeholders)
    notes += "; " + std::to_string(doc.placeholders) + " placeholder layer" +
             (doc.placeholders == 1 ? "" : "s") + " (vector, adjustment or mask: empty)";
  const std::string modes = LayeredModeList(writer.ModesWrittenAsNormal(doc));
  if (!modes.empty()) notes += "; written as normal: " + modes;
  return notes;
}

// A layered document from one read: the layers, the merged image (the
// picture a PNG conversion writes) and the document's own parts.
Outcome ConvertLayered(FioModule& module, const Job& job) {
  // A link at a name the host chose is never written through.
  const std::string refused = RefusedOutput(PictureOutput(job));
  if (!refused.empty()) return {ConvertStatus::kIoError, refused};
  if (!MakeFolders(FolderOf(job.output))) return {ConvertStatus::kIoError, CannotWrite(job.output)};
  std::unique_ptr<LayeredWriter> writer = LayeredWriterFor(job.format, job.output);
  if (!writer) return {ConvertStatus::kFailed, "this format is not built in"};
  const LayeredOutcome lo =
      WriteLayered(module, job.readPath, writer.get(), job.sixteenBits, nullptr, job.keepPartial);
  Outcome o;
  if (Unread(lo.fileOpened, lo.recordGiven, job, &o)) return o;
  const PictureOutcome& p = lo.outcome;
  o.picture = p;
  o.message = p.missing;
  if (p.status == PictureStatus::kFailed) {
    o.status = ConvertStatus::kFailed;
    return o;
  }
  o.source = p.why + LayeredNotes(lo.document, *writer);
  o.height = lo.document.height;
  const bool write = p.status == PictureStatus::kComplete || job.keepPartial;
  if (p.status == PictureStatus::kPartial)
    o.message += write ? "; the partial document written (--keep-partial)"
                       : "; not written (--keep-partial writes the partial document)";
  if (write && !lo.written) {
    // What the format cannot hold is the file's size, not a write that went wrong.
    const bool beyondFormat = job.format == OutputFormat::kPsd && !PsdRefusal(lo.document).empty();
    return {beyondFormat ? ConvertStatus::kFailed : ConvertStatus::kIoError,
            CannotWriteLayered(job, lo.writeWhy)};
  }
  o.written = write;
  o.status = p.status == PictureStatus::kComplete ? ConvertStatus::kConverted : ConvertStatus::kPartial;
  return o;
}

Outcome Convert(FioModule& module, const Job& job, bool smallest) {
  try {
    if (job.format != OutputFormat::kPng) return ConvertLayered(module, job);
    return ConvertOrThrow(module, job, smallest);
  } catch (const std::bad_alloc&) {
    return {ConvertStatus::kFailed, "not enough memory for the picture"};
  } catch (const std::length_error&) {
    return {ConvertStatus::kFailed, "not enough memory for the picture"};
  }
}

// An outcome as one line of tab-separated fields, for a worker's result.
std::string Encode(const Outcome& o) {
  const PictureOutcome& p = o.picture;
  std::string text;
  for (int n : {int(o.status), int(o.written), int(p.status), int(p.flattened), p.compositeRows,
                p.compositeRowsDelivered, p.layers, p.layersDelivered, o.height})
    text += std::to_string(n) + "\t";
  for (const std::string* f : {&p.why, &p.missing, &o.source}) text += *f + "\t";
  return text + o.message;
}

Outcome Decode(const std::string& text) {
  std::vector<std::string> f;
  size_t from = 0;
  for (size_t tab; f.size() < 12 && (tab = text.find('\t', from)) != std::string::npos;
       from = tab + 1)
    f.push_back(text.substr(from, tab - from));
  if (f.size() != 12) return {ConvertStatus::kFailed, "the worker ended without a result"};
  auto n = [&](size_t i) { return std::atoi(f[i].c_str()); };
  if (n(0) < 0 || n(0) > int(ConvertStatus::kIoError))
    return {ConvertStatus::kFailed, "the worker ended without a result"};
  Outcome o{ConvertStatus(n(0)), text.substr(from)};
  o.written = n(1) != 0;
  o.picture.status = PictureStatus(n(2));
  o.picture.flattened = n(3) != 0;
  o.picture.compositeRows = n(4);
  o.picture.compositeRowsDelivered = n(5);
  o.picture.layers = n(6);
  o.picture.layersDelivered = n(7);
  o.height = n(8);
  o.picture.why = f[9];
  o.picture.missing = f[10];
  o.source = f[11];
  return o;
}

// The source as one word for a worker's command line, and back.
const char* SourceWord(PictureSource s) {
  return s == PictureSource::kComposite       ? "composite"
         : s == PictureSource::kFlatten       ? "flatten"
         : s == PictureSource::kFlattenRaster ? "flatten-raster"
                                              : "auto";
}

PictureSource SourceOfWord(const std::string& w) {
  return w == "composite" ? PictureSource::kComposite
         : w == "flatten" ? PictureSource::kFlatten
         : w == "flatten-raster" ? PictureSource::kFlattenRaster
                          : PictureSource::kAuto;
}

// Seconds as the user gave them: "600", "2.5".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// A job as a worker of the Windows host is sent it: its fields and its
// number in the batch, each ended by a NUL (which no file name holds), and
// back.
std::string Describe(const Job& job, bool smallest, size_t index) {
  std::string text;
  for (const std::string& f :
       {job.input, job.readPath, job.output, job.layersDir,
        std::string(smallest ? "smallest" : "fast"), std::string(SourceWord(job.source)),
        std::string(job.sixteenBits ? "16" : "8"),
        std::string(job.keepPartial ? "keep-partial" : "whole-only"),
        std::to_string(job.encoderThreads), job.outputWithin, std::string(Word(job.format)),
        std::to_string(index)})
    text += f + '\0';
  return text;
}

bool JobOfDescription(const std::string& text, Job* job, bool* smallest, size_t* index) {
  std::vector<std::string> f;
  for (size_t from = 0, end; (end = text.find('\0', from)) != std::string::npos; from = end + 1)
    f.push_back(text.substr(from, end - from));
  if (f.size() != 12) return false;
  *job = Job{f[0], f[1], f[2], f[3], "", f[9], SourceOfWord(f[5]), f[6] != "8",
             f[7] == "keep-partial", unsigned(std::strtoul(f[8].c_str(), nullptr, 10)),
             FormatOfWord(f[10])};
  *smallest = f[4] == "smallest";
  *index = size_t(std::strtoul(f[11].c_str(), nullptr, 10));
  return true;
}

// Standard error is a terminal. On Windows a console: the C runtime takes any
// character device for a terminal, NUL among them.
bool ErrorIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// The line shown on a terminal while the batch runs.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), on_(ErrorIsTerminal()) {}
  void Show(size_t done, size_t errors, const std::string& current) {
    if (!on_) return;
    // The file's own name: a whole path would wrap the line.
    std::string name = Printable(current.substr(current.find_last_of("/\\") + 1));
    std::string tail = errors ? ", " + std::to_string(errors) + " not converted so far" : "";
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s%s", done, total_, name.c_str(), tail.c_str());
    std::fflush(stderr);
  }
  void Clear() {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  size_t total_;
  bool on_;
};

// What the report says of a job: its outcome's source, why, status and rows.
ReportEntry ReportOf(const Job& job, const Outcome& o, double seconds) {
  ReportEntry e;
  e.input = job.input;
  e.status = StatusName(o.status);
  e.message = o.message;
  e.renamed = job.renamed;
  e.seconds = seconds;
  if (o.written) {
    e.outputs.push_back(job.output);
    if (!job.layersDir.empty()) e.outputs.push_back(job.layersDir);
  }
  if (o.status == ConvertStatus::kConverted || o.status == ConvertStatus::kPartial) {
    const PictureOutcome& p = o.picture;
    e.source = p.flattened ? "flattening" : "composite";
    e.why = o.source;
    // The flattening has every row when it is whole; a cut one, unknown.
    e.rows = p.flattened ? (p.status == PictureStatus::kComplete ? o.height : -1)
                         : p.compositeRowsDelivered;
    e.height = o.height;
  }
  return e;
}

// What starts a worker of the Windows host (none when the module's path is
// unknown: every job runs here).
std::vector<std::string> WorkerArgs(FioModule& module) {
  const std::string fio = ModulePath(module);
  if (fio.empty()) return {};
  return {"--module", fio, "convert", "--worker"};
}

#ifdef _WIN32
// The files of the inputs, up to `most`, by their entries alone (the scan
// reads each file's first bytes later): the workers worth starting while
// the folders are scanned.
unsigned FilesUpTo(const std::vector<std::string>& inputs, unsigned most) {
  unsigned n = 0;
  for (const std::string& input : inputs) {
    if (!IsFolder(input)) {
      ++n;
      continue;
    }
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        input, std::filesystem::directory_options::skip_permission_denied, ec);
    for (std::filesystem::recursive_directory_iterator end; !ec && it != end && n < most;
         it.increment(ec))
      if (!it->is_directory(ec)) ++n;
    if (n >= most) break;
  }
  return std::min(n, most);
}
#endif

// Runs every job; with a report, each job's line goes to it as the job ends.
// False when the report could not be written.
bool RunAll(FioModule& module, const std::vector<Job>& jobs, const ConvertOptions& opt,
            std::vector<Outcome>* outcomes, BatchReport* report, EarlyWorkers* early) {
  const bool smallest = opt.smallest;
  Progress progress(jobs.size());
  size_t done = 0, errors = 0;
  bool reported = true;
  std::vector<double> startedAt(jobs.size(), 0.0);
  // Where a worker was when it crashed or was stopped: the module or the host.
  CrashSites sites(jobs.size());
  MarkModuleCalls(&module);
  BatchJobs batch;
  batch.count = jobs.size();
  batch.run = [&](size_t i) {
    MarkSitesOfJob(i);
    return Encode(Convert(module, jobs[i], smallest));
  };
  batch.workerArgs = WorkerArgs(module);
  // A picture for standard output is written here: a worker's output is its pipe.
  batch.describe = [&](size_t i) {
    return jobs[i].output == "-" ? std::string() : Describe(jobs[i], smallest, i);
  };
  batch.secondsPerJob = opt.secondsPerFile;
  batch.weight = [&](size_t i) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(jobs[i].readPath, ec);
    return ec ? uint64_t(0) : uint64_t(size);
  };
  batch.started = [&](size_t i) {
    startedAt[i] = Seconds();
    progress.Show(done, errors, jobs[i].input);
  };
  batch.finished = [&](size_t i, const std::string& result, JobEnd end) {
    const std::string site = CrashSiteName(sites.Of(i));
    const Outcome o =
        end == JobEnd::kCrashed ? Outcome{ConvertStatus::kFailed, site + " crashed on this file"}
        : end == JobEnd::kTimedOut
            ? Outcome{ConvertStatus::kFailed, site + " was stopped after " +
                                                  SecondsText(opt.secondsPerFile) +
                                                  " s on this file (--time-limit)"}
            : Decode(result);
    (*outcomes)[i] = o;
    if (report->IsOpen()) reported &= report->Write(ReportOf(jobs[i], o, Seconds() - startedAt[i]));
    ++done;
    if (o.status != ConvertStatus::kConverted) ++errors;
    progress.Show(done, errors, jobs[i].input);
  };
  RunBatch(batch, opt.workers, early);
  progress.Clear();
  return reported;
}

// The usual output of an input: -o, under -d at its path below the folder
// given, or beside it.
std::string OutputOf(const ConvertOptions& opt, const std::string& input,
                     const std::string& relative) {
  if (!opt.out.empty()) return opt.out;
  const char* suffix = Suffix(opt.format);
  if (!opt.outDir.empty()) return opt.outDir + "/" + ReplaceSuffix(relative, suffix);
  if (input == "-") return "-";
  return ReplaceSuffix(input, suffix);
}

// Outputs that two inputs would share, or that would overwrite an input, get
// the input's whole name (a.psp.png, a.pspimage.png) and, if that is taken
// too, a number; each says why. Names compare without case, as on Windows.
void MakeOutputsUnique(std::vector<Job>* jobs) {
  std::map<std::string, std::vector<size_t>> users;
  std::set<std::string> taken;
  for (size_t i = 0; i < jobs->size(); ++i) {
    const Job& j = (*jobs)[i];
    if (j.output != "-") users[Lower(j.output)].push_back(i);
    taken.insert(Lower(j.input));
  }
  std::set<std::string> inputs = taken;
  for (auto& [name, list] : users) {
    if (list.size() < 2 && !inputs.count(name)) continue;
    const std::string usual = (*jobs)[list[0]].output;
    for (size_t i : list) {
      Job& j = (*jobs)[i];
      const std::string stem = FolderOf(j.output).empty()
                                   ? std::string()
                                   : FolderOf(j.output) + "/";
      const std::string base = j.input.substr(j.input.find_last_of("/\\") + 1);
      const std::string suffix = Suffix(j.format);
      std::string candidate = stem + base + suffix;
      for (int n = 2; taken.count(Lower(candidate)) || users.count(Lower(candidate)); ++n)
        candidate = stem + base + "-" + std::to_string(n) + suffix;
      taken.insert(Lower(candidate));
      j.renamed = inputs.count(name) ? usual + " is an input"
                                     : usual + " is the output of " +
                                           std::to_string(list.size()) + " inputs";
      j.output = candidate;
    }
  }
}

// Whether a word names a folder: an existing one, or a name that ends in a
// slash (a folder to create), as cp takes its last word.
bool NamesFolder(const std::string& word) {
  return IsFolder(word) || (!word.empty() && (word.back() == '/' || word.back() == '\\'));
}

// A folder's name without the slashes it ends in ("out/" -> "out"), unless
// they are all it is ("/") or follow a drive ("C:\\").
std::string FolderName(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') &&
         dir[dir.size() - 2] != ':' && dir[dir.size() - 2] != '/' && dir[dir.size() - 2] != '\\')
    dir.pop_back();
  return dir;
}

// The suffix of an image format other than PNG (which convert does not write).
bool HasOtherImageSuffix(const std::string& word) {
  static const char* const kSuffixes[] = {
      ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".bmp", ".dib", ".tif", ".tiff", ".webp", ".tga",
      ".ico", ".jp2", ".jxl", ".avif", ".heic", ".xcf", ".exr", ".ppm", ".pgm",
      ".pbm", ".pnm", ".svg"};
  const std::string lower = Lower(word);
  for (const char* suffix : kSuffixes) {
    const size_t n = std::strlen(suffix);
    if (lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0) return true;
  }
  return false;
}

// The last word as an output, as people type it: an existing folder (or a
// name ending in a slash) is the output folder, as cp takes it; with one
// input, a name ending .png that is not itself a PSP file is the output; a
// name of another image format that is not a PSP file is a usage error.
int OutputFromLastWord(ConvertOptions* opt) {
  std::vector<std::string>& in = opt->inputs;
  // The last word is an output only after an input (a word, or a list).
  if (in.empty() || (in.size() == 1 && opt->filesFrom.empty())) return kExitOk;
  if (!opt->out.empty() || !opt->outDir.empty()) return kExitOk;
  const std::string last = in.back();
  if (last == "-") return kExitOk;
  if (NamesFolder(last)) {
    opt->outDir = FolderName(last);
    in.pop_back();
  } else if (in.size() == 2 && opt->filesFrom.empty() && CheckOutputName(last, false).empty() &&
             !HasPspSignature(last) && !IsFolder(in[0])) {
    opt->out = last;
    in.pop_back();
  } else if (HasOtherImageSuffix(last) && !HasPspSignature(last)) {
    return Fail(kExitUsage, CheckOutputName(last, false));
  }
  return kExitOk;
}

int ConvertOptionsOf(const ParsedArgs& args, ConvertOptions* opt) {
  opt->workers = std::thread::hardware_concurrency();
  if (opt->workers == 0) opt->workers = 1;
  opt->inputs = args.words;
  if (const std::string* v = args.Value("-o")) opt->out = *v;
  if (const std::string* v = args.Value("-d")) opt->outDir = FolderName(*v);
  if (const std::string* v = args.Value("--report")) opt->report = *v;
  if (const std::string* v = args.Value("--files-from")) opt->filesFrom = *v;
  if (args.Has("-0")) opt->listSeparator = '\0';
  if (args.Has("-0") && opt->filesFrom.empty())
    return Fail(kExitUsage, "-0 says how --files-from separates names; give --files-from FILE");
  if (opt->report == "-")
    return Fail(kExitUsage, "--report writes a file (standard output holds the summary)");
  if (opt->inputs.empty() && opt->filesFrom.empty()) return Fail(kExitUsage, UsageLine("convert"));
  if (!opt->out.empty() && opt->out != "-" && NamesFolder(opt->out))
    return Fail(kExitUsage, "-o names one file; for the folder " + opt->out + " give -d " +
                                FolderName(opt->out));
  if (const std::string* v = args.Value("-j")) {
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end != '\0' || n < 1 || n > 256)
      return Fail(kExitUsage, "-j needs a number of workers from 1 to 256, not '" + *v + "'");
    opt->workers = unsigned(n);
  }
  if (const std::string* v = args.Value("--time-limit")) {
    char* end = nullptr;
    const double seconds = std::strtod(v->c_str(), &end);
    if (v->empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e6)
      return Fail(kExitUsage,
                  "--time-limit needs seconds from 0 (none) to 1000000, not '" + *v + "'");
    opt->secondsPerFile = seconds;
  }
  opt->withLayers = args.Has("--layers");
  opt->smallest = args.Has("--smallest");
  opt->keepPartial = args.Has("--keep-partial");
  if (args.Has("--composite") && args.Has("--flatten"))
    return Fail(kExitUsage, "give --composite or --flatten, not both");
  if (args.Has("--composite")) opt->source = PictureSource::kComposite;
  if (args.Has("--flatten")) opt->source = PictureSource::kFlatten;
  if (args.Has("--raster-only")) {
    if (!args.Has("--flatten")) return Fail(kExitUsage, "--raster-only goes with --flatten");
    opt->source = PictureSource::kFlattenRaster;
  }
  if (const std::string* v = args.Value("--depth")) {
    if (*v != "8" && *v != "16")
      return Fail(kExitUsage, "--depth needs 8 or 16, not '" + *v + "'");
    opt->sixteenBits = *v == "16";
  }
  if (const std::string* v = args.Value("--format")) {
    if (!FormatOf(*v, &opt->format))
      return Fail(kExitUsage, "--format needs png, ora or psd, not '" + *v + "'");
    opt->formatGiven = true;
  }
  return OutputFromLastWord(opt);
}

// The output format: -o's suffix, else --format (PNG by default); a
// layered format needs a file to write (not standard output) and no
// --layers.
int ChooseFormat(ConvertOptions* opt) {
  if (!opt->out.empty()) {
    std::string bad = CheckOutputName(opt->out, !opt->withLayers);
    if (!bad.empty()) return Fail(kExitUsage, bad);
    OutputFormat named = OutputFormat::kPng;
    if (opt->out != "-") FormatOfName(opt->out, &named);
    if (opt->formatGiven && named != opt->format && opt->out != "-")
      return Fail(kExitUsage, opt->out + " names a " + Title(named) + " file, --format " +
                                  Word(opt->format) + " asks for " + Title(opt->format) +
                                  ": give one of them");
    if (opt->out != "-") opt->format = named;
  }
  if (opt->format == OutputFormat::kPng) return kExitOk;
  if (opt->out == "-")
    return Fail(kExitUsage, std::string(Title(opt->format)) +
                                " documents cannot go to standard output; give -o OUT" +
                                Suffix(opt->format));
  if (opt->withLayers)
    return Fail(kExitUsage, std::string("--layers writes PNG files; ") + Title(opt->format) +
                                " documents hold every layer already");
  return kExitOk;
}

// The inputs --files-from names, after those of the command line; exit 3
// when the list cannot be read.
int ReadFilesFrom(ConvertOptions* opt) {
  if (opt->filesFrom.empty()) return kExitOk;
  const bool fromStdin = opt->filesFrom == "-";
  if (fromStdin && std::count(opt->inputs.begin(), opt->inputs.end(), std::string("-")))
    return Fail(kExitUsage, "standard input holds the list of --files-from -; '-' cannot be an "
                            "input too");
#ifdef _WIN32
  if (fromStdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
  StdioFile owned(fromStdin ? nullptr : std::fopen(opt->filesFrom.c_str(), "rb"));
  std::FILE* list = fromStdin ? stdin : owned.get();
  if (!list) return Fail(kExitIo, CannotOpen(opt->filesFrom));
  std::string text;
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, list)) > 0;) text.append(buffer, n);
  if (std::ferror(list)) return Fail(kExitIo, "cannot read " + opt->filesFrom + ": " + SystemReason());
  // A name "-" in a list is a file of that name, not standard input.
  for (std::string& name : SplitNameList(text, opt->listSeparator))
    opt->inputs.push_back(name == "-" ? "./-" : std::move(name));
  return kExitOk;
}

// A file of a folder that is not converted, and why.
struct Skipped {
  std::string path, why;
};

// Why a file of a folder was skipped: "not a PSP file", and what it looks like.
std::string NotPspText(const std::string& path) {
  const std::string looks = WhatFileLooksLike(path);
  return "not a PSP file" + (looks.empty() ? "" : " (it looks like " + looks + ")");
}

}  // namespace

int RunConvertWorker(FioModule& module, const Args& args) {
  // A worker of the Windows host: job after job from standard input, each
  // outcome on standard output.
  if (args.size() != 1) return Fail(kExitUsage, UsageLine("convert"));
  MarkModuleCalls(&module);
  return ServeBatchJobs([&](const std::string& description) {
    Job job;
    bool smallest = false;
    size_t index = 0;
    if (!JobOfDescription(description, &job, &smallest, &index)) return std::string();
    MarkSitesOfJob(index);
    return Encode(Convert(module, job, smallest));
  });
}

namespace {

// One line per file and the totals (counts: by status); with "-",
// standard output holds the picture: the summary goes to stderr.
void PrintSummary(const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes,
                  const std::vector<Skipped>& skipped, size_t counts[4]) {
  for (const Outcome& o : outcomes) ++counts[int(o.status)];
  bool toStdout = false;
  for (const Job& j : jobs) toStdout = toStdout || j.output == "-";
  std::FILE* summary = toStdout ? stderr : stdout;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Outcome& o = outcomes[i];
    // Names and messages may hold anything a folder or a file holds.
    auto shown = [](const std::string& text) { return Printable(text); };
    std::fprintf(summary, "%-9s %s", StatusName(o.status), shown(jobs[i].input).c_str());
    if (o.written) std::fprintf(summary, " -> %s", shown(jobs[i].output).c_str());
    if (!o.source.empty() && (o.status == ConvertStatus::kConverted || o.status == ConvertStatus::kPartial))
      std::fprintf(summary, " (%s)", shown(o.source).c_str());
    if (!jobs[i].renamed.empty())
      std::fprintf(summary, " (renamed: %s)", shown(jobs[i].renamed).c_str());
    if (!o.message.empty()) std::fprintf(summary, ": %s", shown(o.message).c_str());
    std::fprintf(summary, "\n");
  }
  for (const Skipped& s : skipped)
    std::fprintf(summary, "%-9s %s: %s\n", "skipped", Printable(s.path).c_str(),
                 Printable(s.why).c_str());
  std::fprintf(summary, "%zu file%s: %zu converted, %zu partial, %zu failed, %zu input/output errors",
               jobs.size(), jobs.size() == 1 ? "" : "s", counts[0], counts[1], counts[2], counts[3]);
  if (!skipped.empty()) std::fprintf(summary, "; %zu other files skipped", skipped.size());
  std::fprintf(summary, "\n");
}

}  // namespace

int RunConvert(FioModule& module, const ParsedArgs& args) {
  ConvertOptions opt;
  if (int code = ConvertOptionsOf(args, &opt)) return code;
  if (int code = ReadFilesFrom(&opt)) return code;
  if (!opt.out.empty() && !opt.outDir.empty()) return Fail(kExitUsage, "give -o or -d, not both");
  if (int code = ChooseFormat(&opt)) return code;
  if (std::count(opt.inputs.begin(), opt.inputs.end(), std::string("-")) > 1)
    return Fail(kExitUsage, "standard input ('-') can be read once");

  std::vector<Job> jobs;
  std::vector<Skipped> skipped;
  std::unique_ptr<StdinCopy> stdinCopy;
  auto target = [&](const std::string& input, const std::string& relative) {
    Job job;
    job.input = input;
    job.readPath = input;
    job.output = OutputOf(opt, input, relative);
    if (opt.out.empty()) {
      const std::string beside = FolderOf(input);
      job.outputWithin = !opt.outDir.empty() ? opt.outDir : beside.empty() ? "." : beside;
    }
    job.source = opt.source;
    job.sixteenBits = opt.sixteenBits;
    job.keepPartial = opt.keepPartial;
    job.format = opt.format;
    jobs.push_back(job);
  };
  // A folder's workers start while it is scanned (Windows: a worker is a
  // process of its own, slow to start).
  EarlyWorkers early;
#ifdef _WIN32
  if (std::any_of(opt.inputs.begin(), opt.inputs.end(), IsFolder) && opt.out.empty()) {
    NameCrashSitesForWorkers();
    early.Start(WorkerArgs(module), FilesUpTo(opt.inputs, opt.workers));
  }
#endif
  for (const std::string& input : opt.inputs) {
    if (input == "-") {
      if (opt.withLayers && opt.out.empty() && opt.outDir.empty())
        return Fail(kExitUsage, "--layers with standard input needs -o OUT.png or -d OUTDIR");
      if (opt.format != OutputFormat::kPng && opt.out.empty() && opt.outDir.empty())
        return Fail(kExitUsage, std::string(Title(opt.format)) +
                                    " documents of standard input need -o OUT" +
                                    Suffix(opt.format) + " or -d OUTDIR");
      stdinCopy = std::make_unique<StdinCopy>();
      if (stdinCopy->path().empty()) return Fail(kExitIo, "cannot read standard input");
      target(input, "stdin.psp");
      jobs.back().readPath = stdinCopy->path();
    } else if (IsFolder(input)) {
      FolderFiles files = FilesUnder(input);
      for (const std::string& rel : files.psp) target(input + "/" + rel, rel);
      for (const std::string& rel : files.other)
        skipped.push_back({input + "/" + rel, NotPspText(input + "/" + rel)});
      for (const std::string& rel : files.devices)
        skipped.push_back({input + "/" + rel, DeviceSkipText(rel)});
      for (const std::string& rel : files.links)
        skipped.push_back({input + "/" + rel, LinkSkipText(input + "/" + rel)});
#ifdef _WIN32
    } else if (!WindowsDeviceOf(input.substr(input.find_last_of("/\\") + 1)).empty()) {
      skipped.push_back({input, DeviceSkipText(input)});
#endif
    } else {
      target(input, input.substr(input.find_last_of("/\\") + 1));
    }
  }
  if (jobs.empty())
    return Fail(kExitIo, "no PSP file found" +
                             (skipped.empty() ? std::string()
                                              : " (" + std::to_string(skipped.size()) +
                                                    " other files skipped)"));
  if (!opt.out.empty() && jobs.size() > 1)
    return Fail(kExitUsage, "-o names one output; use -d OUTDIR for " +
                                std::to_string(jobs.size()) + " files");
  MakeOutputsUnique(&jobs);
  // The encoder's threads shared out between the workers: one a core in all.
  const unsigned threads =
      EncoderThreadsPerWorker(unsigned(std::min<size_t>(opt.workers, jobs.size())));
  for (Job& job : jobs) {
    if (opt.withLayers) job.layersDir = ReplaceSuffix(job.output, ".layers");
    job.encoderThreads = threads;
    // A named output that is an input under another name (a link to it, a
    // hard link) would destroy what is being read.
    if (job.output != "-" && job.input != "-" && IsSameFile(job.output, job.readPath))
      return Fail(kExitUsage, job.output + " is the input " + job.input + " itself");
  }

  BatchReport report;
  if (!opt.report.empty() && (!MakeFolders(FolderOf(opt.report)) || !report.Open(opt.report)))
    return Fail(kExitIo, CannotWrite(opt.report));
  std::vector<Outcome> outcomes(jobs.size());
  bool reported = RunAll(module, jobs, opt, &outcomes, &report, &early);
  for (const Skipped& s : skipped) {
    if (!report.IsOpen()) break;
    ReportEntry e;
    e.input = s.path;
    e.status = "skipped";
    e.message = s.why;
    reported &= report.Write(e);
  }
  reported = report.Close() && reported;

  size_t counts[4] = {};
  PrintSummary(jobs, outcomes, skipped, counts);
  if (!reported) return Fail(kExitIo, CannotWrite(opt.report));
  if (counts[int(ConvertStatus::kIoError)]) return kExitIo;
  if (counts[int(ConvertStatus::kPartial)] || counts[int(ConvertStatus::kFailed)]) return kExitFailure;
  return kExitOk;
}

}  // namespace fiohost
