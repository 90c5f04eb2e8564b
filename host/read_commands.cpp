// `trace`, `image`, `layers` and `leaks`: the pixel reads of the reference host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>

#include "abi/fio_records.h"
#include "host/commands.h"
#include "host/host_records.h"
#include "host/json.h"
#include "host/output_paths.h"
#include "host/png_output.h"
#include "host/read_outcome.h"
#include "host/read_session.h"

#ifndef _WIN32
#include "platform/winstub/winstub.h"
#endif

namespace fiohost {

namespace {

// Reads a whole decimal number. An empty text is refused first, because strtol would give 0 for it
// with the end pointer on the terminator; "12x" is refused because the end pointer stops at the x.
// Leading blanks and a sign pass, as strtol takes them. The value is left alone on failure.
bool ParseInt(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

}  // namespace

namespace {

// The exit code and message of a read that did not give everything.
int ReadFailed(const ReadSession& s, const std::string& path, const std::string& shortfall) {
  // A file that was refused has its own message, and the shortfall is ignored; that is why callers
  // pass "" when the read was not opened.
  if (!s.opened) return Fail(kExitFailure, RefusalText(path));
  return Fail(kExitFailure, path + ": " + shortfall);
}

// OUT.png, or OUT.<kind>.png beside it.
std::string Beside(const std::string& out, const std::string& kind) {
  // Drops the last four characters without looking at them, so the name has to end in ".png":
  // "out/03.png" with the kind "image" gives "out/03.image.png".
  std::string stem = out;
  if (stem.size() > 4) stem.resize(stem.size() - 4);
  return stem + "." + kind + ".png";
}

// Writes every bitmap of one read: the first image bitmap to `image`, each
// mask as grey beside it (not when `image` is standard output). Lists what
// was written into json; false with the failing path when a write fails.
bool WriteBitmaps(const std::vector<Bitmap>& bitmaps, const std::string& image,
                  const std::function<Picture(const Bitmap&)>& picture, bool lineLayout,
                  JsonWriter& json, std::string* failed) {
  // The paths in used belong to this call alone, so names are kept apart within one read or one
  // layer, not between calls.
  bool ok = true, imageDone = false;
  std::vector<std::string> used;
  json.BeginArray("bitmaps");
  for (const Bitmap& b : bitmaps) {
    std::string path;
    Picture p = picture(b);
    // Only the first image bitmap gets the plain name and a transparency mask of its own size as
    // alpha. That mask is still written as a grey file of its own when its turn comes in the loop.
    if (b.planeKind == k32psp::kPlaneImage && !imageDone) {
      path = image;
      imageDone = true;
      p.alpha = FindBitmap(bitmaps, k32psp::kPlaneTransparencyMask, p.width, p.height);
    } else {
      // Standard output can hold one PNG, so the other bitmaps are neither written nor listed.
      if (image == "-") continue;
      std::string kind = b.planeKind == k32psp::kPlaneImage ? "image" : PlaneKindName(b.planeKind);
      path = Beside(image, kind);
      // A second bitmap of the same kind gets "-2" after the kind, a third "-3", so none
      // overwrites an earlier one.
      for (int copy = 2; std::find(used.begin(), used.end(), path) != used.end(); ++copy)
        path = Beside(image, kind + "-" + std::to_string(copy));
      // Masks come as one byte per pixel whatever the image's depth.
      if (b.planeKind != k32psp::kPlaneImage) {
        p.format = LineFormat::kGrey8;
        p.palette.clear();
      }
    }
    used.push_back(path);
    json.BeginObject();
    json.Uint("planeKind", b.planeKind);
    json.Int("width", b.width);
    json.Int("height", b.Height());
    if (lineLayout) {
      json.Uint("bytesPerPixel", b.bytesPerPixel);
      json.Uint("bytesPerLine", b.bytesPerLine);
    }
    bool written = WritePicture(path, p);
    if (written)
      json.String("file", path);
    else
      json.Null("file");
    // An empty bitmap has nothing to write; a failing write is an error.
    if (!written && p.width > 0 && p.height > 0 && ok) {
      ok = false;
      *failed = path;
    }
    json.EndObject();
  }
  json.EndArray();
  return ok;
}

}  // namespace

// The image or the thumbnail as canvas lines, written as PNG. The JSON
// summary comes once every file is written, and not at all for "-".
static int RunCanvas(FioModule& module, const Args& args, ReadKind kind, const char* usage) {
  // Both arguments are checked and the output folder is made before the read, so a bad name costs
  // no decoding.
  if (args.size() != 2) return Fail(kExitUsage, usage);
  std::string bad = CheckPngName(args[1], true);
  if (!bad.empty()) return Fail(kExitUsage, bad);
  if (args[1] != "-" && !MakeFolders(FolderOf(args[1])))
    return Fail(kExitIo, "cannot create the folder of " + args[1]);
  ReadSession s;
  s.kind = kind;
  if (!RunRead(module, args[0], &s)) return Fail(kExitIo, "cannot open " + args[0]);
  if (!s.opened) return ReadFailed(s, args[0], "");
  const bool thumbnail = kind == ReadKind::kThumbnail;
  // The size and the palette come from the record of the picture asked for, so the thumbnail is
  // never drawn with the image's palette.
  const k32psp::FioImageInfo& target = thumbnail ? s.data.thumbnail : s.data.image;
  const std::vector<PALETTEENTRY>& palette = thumbnail ? s.thumbnailPalette : s.palette;
  std::FILE* summary = args[1] == "-" ? nullptr : tmpfile();
  JsonWriter json(summary ? summary : stderr);
  json.BeginObject();
  json.Int("result", s.result);
  std::string failedPath;
  bool ok = WriteBitmaps(s.canvas, args[1],
                         [&](const Bitmap& b) {
                           Picture p;
                           // The size is the one the record gives, not the bitmap's own; ToRaster
                           // leaves rows that were not delivered at zero.
                           p.width = target.width;
                           p.height = target.height;
                           p.format = CanvasFormat(target, palette);
                           p.pixels = &b;
                           // Grey pictures go without a palette even when one was delivered. A
                           // 1-bit grey picture then has its bits written as black and white
                           // rather than as palette indexes.
                           if (p.format != LineFormat::kGrey8 &&
                               target.imageType != k32psp::kImageTypeGrey)
                             p.palette = palette;
                           return p;
                         },
                         false, json, &failedPath);
  json.EndObject();
  if (summary) {
    json.Finish();
    // The stream was written until now; C requires a repositioning before it may be read.
    std::rewind(summary);
    char buffer[4096];
    // Copies until a read gives nothing: a summary of 5000 bytes goes out as 4096 and then 904.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, summary)) > 0;)
      std::fwrite(buffer, 1, n, stdout);
    std::fclose(summary);
  }
  // A failed write is reported before a shortfall of the read, and by then the summary is already
  // printed. A shortfall changes only the exit code and message: the files written so far stay.
  if (!ok) return Fail(kExitIo, "cannot write " + failedPath);
  std::string shortfall = CanvasShortfall(s);
  return shortfall.empty() ? kExitOk : ReadFailed(s, args[0], shortfall);
}

int RunImage(FioModule& module, const Args& args) {
  return RunCanvas(module, args, ReadKind::kImage, "usage: fiohost image FILE OUT.png|-");
}

int RunThumbnail(FioModule& module, const Args& args) {
  return RunCanvas(module, args, ReadKind::kThumbnail, "usage: fiohost thumbnail FILE OUT.png|-");
}

// Adds members to an object the caller has opened and closes after it. RunLayers puts the
// properties and the bitmaps of the same layer into that object.
static void WriteLayerJson(JsonWriter& json, const LayerCapture& l) {
  json.Uint("size", l.desc.size);
  json.Int("layerIndex", l.desc.layerIndex);
  json.Uint("imageType", l.desc.imageType);
  json.Int("left", l.desc.left);
  json.Int("top", l.desc.top);
  json.Int("width", l.desc.width);
  json.Int("height", l.desc.height);
  json.Uint("reservedNonZeroBytes", l.descReservedNonZero);
  // The key is written as null when the layer came without the record, so a reader finds "extra"
  // in every layer.
  if (!l.hasExtra) {
    json.Null("extra");
  } else {
    json.BeginObject("extra");
    json.Uint("size", l.extra.size);
    json.Uint("producerVersion", l.extra.producerVersion);
    json.Uint("layerType", l.extra.layerType);
    // A layer without a name gives null, which stays distinct from an empty name. The text is
    // converted because JSON is UTF-8.
    if (l.hasName)
      json.String("name", Cp1252ToUtf8(l.name.c_str(), l.name.size()));
    else
      json.Null("name");
    json.Uint("opacity", l.extra.opacity);
    json.Uint("maskDisabled", l.extra.maskDisabled);
    json.Uint("hidden", l.extra.hidden);
    json.Uint("maskPresent", l.extra.maskPresent);
    json.Uint("hasRaster", l.extra.hasRaster);
    json.EndObject();
  }
  json.Bool("ended", l.ended);
}

// kFioAction 27's record of one layer, every field.
static void WritePropertiesJson(JsonWriter& json, const k32psp::FioLayerProperties* p) {
  // Layers without a properties record still get the key, as null.
  if (!p) {
    json.Null("properties");
    return;
  }
  json.BeginObject("properties");
  json.Uint("size", p->size);
  json.Uint("layerType", p->layerType);
  json.Uint("blendMode", p->blendMode);
  json.Uint("opacity", p->opacity);
  json.Uint("flags", p->flags);
  json.Uint("transparencyProtected", p->transparencyProtected);
  json.Uint("linkGroup", p->linkGroup);
  json.Uint("maskLinked", p->maskLinked);
  json.Uint("maskDisabled", p->maskDisabled);
  json.Uint("invertMaskOnBlend", p->invertMaskOnBlend);
  json.Uint("blendRangesSet", p->blendRangesSet);
  json.Uint("blendRangeCount", p->blendRangeCount);
  json.Int("imageLeft", p->imageLeft);
  json.Int("imageTop", p->imageTop);
  json.Int("imageWidth", p->imageWidth);
  json.Int("imageHeight", p->imageHeight);
  json.Int("maskLeft", p->maskLeft);
  json.Int("maskTop", p->maskTop);
  json.Int("maskWidth", p->maskWidth);
  json.Int("maskHeight", p->maskHeight);
  json.Int("savedMaskLeft", p->savedMaskLeft);
  json.Int("savedMaskTop", p->savedMaskTop);
  json.Int("savedMaskWidth", p->savedMaskWidth);
  json.Int("savedMaskHeight", p->savedMaskHeight);
  json.Int("groupIndex", p->groupIndex);
  json.Uint("groupLayerCount", p->groupLayerCount);
  json.Uint("groupLinked", p->groupLinked);
  json.EndObject();
}

int RunLayers(FioModule& module, const Args& args) {
  const char* usage = "usage: fiohost layers FILE OUTDIR [--select N]";
  ReadSession s;
  s.kind = ReadKind::kLayers;
  // The selector is taken only as the third and fourth arguments; three arguments, or four with
  // another word in third place, end in the usage message.
  if (args.size() == 4 && args[2] == "--select") {
    if (!ParseInt(args[3], &s.selector)) return Fail(kExitUsage, "--select needs a number");
  } else if (args.size() != 2) {
    return Fail(kExitUsage, usage);
  }
  const std::string& dir = args[1];
  if (dir == "-") return Fail(kExitUsage, "layers writes a folder; '-' cannot be used");
  // The read comes before anything in the folder is touched: a file that cannot be opened or is
  // refused leaves the results of an earlier run as they were.
  if (!RunRead(module, args[0], &s)) return Fail(kExitIo, "cannot open " + args[0]);
  if (!s.opened) return ReadFailed(s, args[0], "");
  if (!MakeFolders(dir)) return Fail(kExitIo, "cannot create the folder " + dir);
  RemoveLayerOutputs(dir);

  bool ok = true;
  std::string failedPath;
  std::FILE* out = std::fopen((dir + "/layers.json").c_str(), "w");
  if (!out) return Fail(kExitIo, "cannot write " + dir + "/layers.json");
  {
    // The inner scope ends the writer before the stream it writes to is closed below.
    JsonWriter json(out);
    json.BeginObject();
    json.Int("result", s.result);
    json.Uint("maskCount", s.data.maskCount);
    json.BeginArray("layers");
    for (const LayerCapture& l : s.layers) {
      json.BeginObject();
      WriteLayerJson(json, l);
      WritePropertiesJson(json, FindProperties(s, l.desc.layerIndex));
      char stem[32];
      // Layer 3 becomes "03.png" and layer 120 "120.png"; the width is a minimum, and 32
      // characters hold any 32-bit index. Beside derives the mask names from this one.
      std::snprintf(stem, sizeof stem, "%02d.png", l.desc.layerIndex);
      // &= evaluates the call whatever ok holds, so a layer that fails to write does not keep the
      // later ones from being written and listed.
      ok &= WriteBitmaps(l.bitmaps, dir + "/" + stem,
                         [&](const Bitmap& b) { return LayerPicture(s, l, b); }, true, json,
                         &failedPath);
      json.EndObject();
    }
    json.EndArray();
    json.Int("propertiesResult", s.propertiesResult);
    json.BeginArray("composites");
    for (const k32psp::FioCompositeProperties& c : s.composites) {
      json.BeginObject();
      json.Uint("size", c.size);
      json.Int("compositeIndex", c.compositeIndex);
      json.Int("width", c.width);
      json.Int("height", c.height);
      json.Uint("bitDepth", c.bitDepth);
      json.Uint("compression", c.compression);
      json.Uint("compositeType", c.compositeType);
      json.Uint("isImage", c.isImage);
      json.Uint("isThumbnail", c.isThumbnail);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    json.Finish();
  }
  // Buffered text may reach the disk only at the close, so a full disk can show up here first. An
  // earlier picture failure keeps its place in the message.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    failedPath = dir + "/layers.json";
  }
  if (!ok) return Fail(kExitIo, "cannot write " + failedPath);
  // The short summary is printed even when the read fell short; the shortfall then decides the
  // exit code.
  std::printf("{\"result\": %d, \"layers\": %u}\n", s.result, unsigned(s.layers.size()));
  std::string shortfall = LayersShortfall(s);
  return shortfall.empty() ? kExitOk : ReadFailed(s, args[0], shortfall);
}

int RunTrace(FioModule& module, const Args& args) {
  const char* usage = "usage: fiohost trace FILE image|thumbnail|layers [N] [--bytes]";
  ReadSession s;
  Args rest;
  // "--bytes" may stand anywhere; what remains is counted and read by position.
  for (const std::string& a : args) {
    if (a == "--bytes")
      s.traceBytes = true;
    else
      rest.push_back(a);
  }
  if (rest.size() < 2 || rest.size() > 3) return Fail(kExitUsage, usage);
  if (rest[1] == "image")
    s.kind = ReadKind::kImage;
  else if (rest[1] == "thumbnail")
    s.kind = ReadKind::kThumbnail;
  else if (rest[1] == "layers")
    s.kind = ReadKind::kLayers;
  else
    return Fail(kExitUsage, usage);
  // Only a layer read takes a number. The kind is tested first, so a third argument after "image"
  // or "thumbnail" is a usage error whatever it holds.
  if (rest.size() == 3 && (s.kind != ReadKind::kLayers || !ParseInt(rest[2], &s.selector)))
    return Fail(kExitUsage, usage);

  s.traceStream = stdout;  // lines as they come: a large read's trace need not fit in memory
  if (!RunRead(module, rest[0], &s)) return Fail(kExitIo, "cannot open " + rest[0]);
  // The trace of a refused file still gets a line on standard output, while the message goes
  // through Fail.
  if (!s.opened) {
    std::printf("fileData -1\n");
    return Fail(kExitFailure, RefusalText(rest[0]));
  }
  // The exit code says only that the file was opened and traced. The result of the read is not
  // looked at here, so a read that stopped early also ends in kExitOk.
  return kExitOk;
}

#ifndef _WIN32
int RunLeaks(FioModule& module, const Args& args) {
  if (args.size() != 1) return Fail(kExitUsage, "usage: fiohost leaks FILE");
  HFILE file = HFILE_ERROR;
  // A first open and release without a read tells a missing file from a refused one, and puts this
  // path under the count as well.
  HGLOBAL record = OpenFileData(module, args[0], &file);
  if (file == HFILE_ERROR) return Fail(kExitIo, "cannot open " + args[0]);
  _lclose(file);
  ReleaseFileData(record);
  int32_t results[3] = {};
  const ReadKind kinds[3] = {ReadKind::kImage, ReadKind::kThumbnail, ReadKind::kLayers};
  for (int i = 0; i < 3; ++i) {
    // Each session lives for one turn of the loop, so what it owns is gone before the blocks are
    // counted.
    ReadSession s;
    s.kind = kinds[i];
    RunRead(module, args[0], &s);
    results[i] = s.result;
  }
  uint32_t blocks = WinStubLiveBlocks(), palettes = WinStubLivePalettes();
  std::printf("{\"image\": %d, \"thumbnail\": %d, \"layers\": %d, \"liveBlocks\": %u, "
              "\"livePalettes\": %u}\n", results[0], results[1], results[2], blocks, palettes);
  // The counts are printed first, so they can be seen when the check fails. The three results are
  // only reported: a refused read with nothing left alive still passes.
  if (blocks != 0 || palettes != 0) return Fail(kExitFailure, "blocks or palettes left alive");
  return kExitOk;
}
#endif

}  // namespace fiohost
