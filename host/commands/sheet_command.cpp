// `sheet`: self-contained HTML pages that show what files hold: the
// thumbnail, the full image with its masks, every layer at its place on the
// canvas with its masks, the attributes, palettes, picture tubes, and what
// could not be read. Images are inlined as PNG data; a page needs no script
// and no network. One file gives one page; many give an index and a page
// per file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "host/bitmap_pictures.h"
#include "host/commands/commands.h"
#include "host/convert_picture.h"
#include "host/document.h"
#include "host/flatten.h"
#include "host/host_records.h"
#include "host/host_text.h"
#include "host/json.h"
#include "host/output_file.h"
#include "host/output_paths.h"
#include "host/owners.h"
#include "host/png_output.h"
#include "host/read_session.h"
#include "host/read_shortfall.h"
#include "include/k32psp_fio.h"

namespace fiohost {

namespace {

// Text as HTML: Printable (valid UTF-8, no control characters), then the
// characters HTML gives a meaning.
std::string Escape(const std::string& raw) {
  const std::string text = Printable(raw);
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out.push_back(kDigits[(n >> 18) & 63]);
    out.push_back(kDigits[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[n & 63] : '=');
  }
  return out;
}

// How many times a picture of this size is magnified on the page: small
// pictures (icons of 36 pixels) are shown at least about 160 pixels wide, each
// pixel a square block, up to 8 times.
int ScaleFor(int32_t width, int32_t height) {
  const int32_t side = width > height ? width : height;
  if (side <= 0 || side >= 80) return 1;
  const int32_t scale = 160 / side;
  return scale > 8 ? 8 : scale;
}

// "36 x 36 pixels, shown 4 times"; "" at 1:1.
std::string SizeNote(int32_t width, int32_t height, int scale) {
  if (scale <= 1) return "";
  return std::to_string(width) + " x " + std::to_string(height) + " pixels, shown " +
         std::to_string(scale) + " times";
}

// An <img> of the raster, magnified scale times without smoothing, named by
// `part` for whoever checks the page; "" when the raster is empty or cannot
// be encoded.
std::string Img(const Raster& raster, const std::string& part, int scale,
                const std::string& style = "") {
  std::vector<uint8_t> png;
  if (raster.width <= 0 || raster.height <= 0 || !EncodePng(raster, &png)) return "";
  char size[96];
  std::snprintf(size, sizeof size, " width=\"%d\" height=\"%d\" data-scale=\"%d\"",
                raster.width * scale, raster.height * scale, scale);
  return "<img data-part=\"" + Escape(part) + "\"" + size +
         (style.empty() ? "" : " style=\"" + style + "\"") + " alt=\"" + Escape(part) +
         "\" src=\"data:image/png;base64," + Base64(png) + "\">";
}

// A picture on a checkerboard (where it has alpha), or a mask framed on a
// dark ground (a white mask is otherwise white on white), with its caption
// and, when magnified, its true size.
std::string Figure(const Raster& raster, const std::string& part, const std::string& caption,
                   bool mask = false) {
  const int scale = ScaleFor(raster.width, raster.height);
  std::string img = Img(raster, part, scale);
  if (img.empty()) return "";
  std::string note = SizeNote(raster.width, raster.height, scale);
  return std::string("<figure><div class=\"") + (mask ? "framed" : "checker") + "\">" + img +
         "</div><figcaption>" + Escape(caption) + (note.empty() ? "" : " (" + note + ")") +
         "</figcaption></figure>\n";
}

// The canvas read's bitmaps as the `image` and `thumbnail` commands write
// them: the picture with its transparency mask as alpha, each mask as grey.
std::string CanvasFigures(const ReadSession& s, const std::string& what,
                          const std::string& caption) {
  const bool thumbnail = s.kind == ReadKind::kThumbnail;
  const FioImageInfo& target = thumbnail ? s.data.thumbnail : s.data.image;
  const std::vector<PALETTEENTRY>& palette = thumbnail ? s.thumbnailPalette : s.palette;
  std::string html;
  bool imageDone = false;
  for (const Bitmap& b : s.canvas) {
    Picture p;
    p.width = target.width;
    p.height = target.height;
    p.pixels = &b;
    std::string part = what;
    if (b.planeKind == FIO_PLANE_IMAGE) {
      p.format = CanvasFormat(target, palette);
      if (p.format != LineFormat::kGrey8 && target.imageType != FIO_IMAGE_TYPE_GREY)
        p.palette = palette;
    }
    if (b.planeKind == FIO_PLANE_IMAGE && !imageDone) {
      imageDone = true;
      p.alpha = FindBitmap(s.canvas, FIO_PLANE_TRANSPARENCY_MASK, p.width, p.height);
    } else {
      part += '-';
      part += b.planeKind == FIO_PLANE_IMAGE ? std::string("image") : PlaneKindName(b.planeKind);
    }
    const bool mask = b.planeKind != FIO_PLANE_IMAGE;
    html += Figure(ToRaster(p), part, part == what ? caption : PlaneKindName(b.planeKind), mask);
  }
  return html;
}

std::string Row(const std::string& name, const std::string& value) {
  return "<tr><th>" + Escape(name) + "</th><td>" + Escape(value) + "</td></tr>\n";
}

std::string Swatches(const std::vector<PALETTEENTRY>& palette) {
  std::string html = "<div class=\"swatches\">";
  for (size_t i = 0; i < palette.size(); ++i) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", palette[i].peRed, palette[i].peGreen,
                  palette[i].peBlue);
    html += "<span style=\"background:" + std::string(colour) + "\" title=\"" +
            std::to_string(i) + ": " + colour + "\"></span>";
  }
  return html + "</div>\n";
}

// The picture tube records of the attachment list: leading value and the
// six values, read from a record of its own (released at once).
std::string TubesTable(FioModule& module, const std::string& path) {
  const Document document(module, path);
  if (!document.recordGiven()) return "";
  std::string rows;
  Locked<const FioFileData> d(document.record());
  Locked<const uint8_t> list(d ? d->attachments : nullptr);
  if (list) {
    FioAttachmentListHead head;
    std::memcpy(&head, list.get(), sizeof head);
    SIZE_T listSize = GlobalSize(d->attachments);
    for (uint32_t i = 0; i < head.count; ++i) {
      size_t at = sizeof head + size_t(i) * sizeof(FioAttachmentEntry);
      if (at + sizeof(FioAttachmentEntry) > listSize) break;
      FioAttachmentEntry entry;
      std::memcpy(&entry, list.get() + at, sizeof entry);
      const auto* tube = static_cast<const uint8_t*>(entry.data);
      if (!tube || GlobalSize(entry.data) < FIO_TUBE_RECORD_SIZE) continue;
      uint16_t lead;
      std::memcpy(&lead, tube, sizeof lead);
      rows += "<tr><td>" + std::to_string(i + 1) + "</td><td>" + std::to_string(lead) + "</td>";
      for (int v = 0; v < 6; ++v) {
        uint32_t value;
        std::memcpy(&value, tube + 515 + 4 * v, sizeof value);
        rows += "<td>" + std::to_string(value) + "</td>";
      }
      rows += "</tr>\n";
    }
  }
  if (rows.empty()) return "";
  return "<table class=\"grid\"><tr><th>#</th><th>leading value</th><th colspan=\"6\">six values"
         "</th></tr>\n" + rows + "</table>\n";
}

std::string LayerSection(const ReadSession& s, const LayerCapture& l) {
  const int32_t cw = s.data.image.width, ch = s.data.image.height;
  std::string name = l.hasName ? Cp1252ToUtf8(l.name.c_str(), l.name.size()) : "";
  std::string part = "layer-" + std::to_string(l.desc.layerIndex);
  char meta[256];
  // Opacity in percent, as `show` gives it.
  std::snprintf(meta, sizeof meta, "%s, %dx%d at %d,%d, opacity %u%%, %s", LayerTypeName(l).c_str(),
                l.desc.width, l.desc.height, l.desc.left, l.desc.top,
                l.hasExtra ? (l.extra.opacity * 100 + 127) / 255 : 0u,
                l.hasExtra && l.extra.hidden ? "hidden" : "visible");
  std::string html = "<div class=\"layer\"><h4>" + std::to_string(l.desc.layerIndex) + ". " +
                     Escape(name.empty() ? "(no name)" : name) + "</h4><p>" + Escape(meta) +
                     "</p>\n<div class=\"row\">";
  RgbaImage picture = LayerRgba(s, l);
  if (!picture.pixels.empty() && cw > 0 && ch > 0) {
    // The layer and its canvas at the canvas's scale.
    const int scale = ScaleFor(cw, ch);
    char box[96], at[96];
    std::snprintf(box, sizeof box, "width:%dpx;height:%dpx", cw * scale, ch * scale);
    std::snprintf(at, sizeof at, "left:%lldpx;top:%lldpx", (long long)l.desc.left * scale,
                  (long long)l.desc.top * scale);
    std::string img =
        Img(RgbaRaster(picture.width, picture.height, picture.pixels), part, scale, at);
    std::string note = SizeNote(cw, ch, scale);
    if (!img.empty())
      html += "<figure><div class=\"canvas checker\" style=\"" + std::string(box) + "\">" + img +
              "</div><figcaption>on the canvas" + (note.empty() ? "" : " (canvas " + note + ")") +
              "</figcaption></figure>\n";
  }
  for (const Bitmap& b : l.bitmaps) {
    if (b.planeKind == FIO_PLANE_IMAGE) continue;
    Picture p = LayerPicture(s, l, b);
    p.format = LineFormat::kGrey8;
    p.palette.clear();
    std::string kind = PlaneKindName(b.planeKind);
    if (b.planeKind == FIO_PLANE_USER_MASK && l.hasExtra && l.extra.maskDisabled)
      kind += " (disabled)";
    html += Figure(ToRaster(p), part + "-" + PlaneKindName(b.planeKind), kind, true);
  }
  return html + "</div></div>\n";
}

// What the index of a sheet of many files says of one file.
struct IndexEntry {
  std::string facts;                 // "version 7.0, 120 x 80, 3 layers"
  std::vector<std::string> problems;  // what could not be read
  std::vector<uint8_t> thumbnail;     // the thumbnail as PNG, or none
};

// The thumbnail read's picture as PNG, its transparency mask as alpha; none
// when it delivered no image bitmap.
std::vector<uint8_t> ThumbnailPng(const ReadSession& s) {
  std::vector<uint8_t> png;
  const Bitmap* b = FindBitmap(s.canvas, FIO_PLANE_IMAGE);
  if (!b) return png;
  Picture p;
  p.width = s.data.thumbnail.width;
  p.height = s.data.thumbnail.height;
  p.pixels = b;
  p.format = CanvasFormat(s.data.thumbnail, s.thumbnailPalette);
  if (p.format != LineFormat::kGrey8 && s.data.thumbnail.imageType != FIO_IMAGE_TYPE_GREY)
    p.palette = s.thumbnailPalette;
  p.alpha = FindBitmap(s.canvas, FIO_PLANE_TRANSPARENCY_MASK, p.width, p.height);
  const Raster raster = ToRaster(p);
  if (raster.width <= 0 || raster.height <= 0 || !EncodePng(raster, &png)) png.clear();
  return png;
}

// One file's section; adds to *problems what could not be read, and fills
// the file's index entry.
std::string FileSection(FioModule& module, const std::string& path, size_t number,
                        int* problems, IndexEntry* entry) {
  std::string html = "<section id=\"file-" + std::to_string(number) + "\"><h2>" + Escape(path) +
                     "</h2>\n";
  ReadSession image, thumbnail, layers;
  image.kind = ReadKind::kImage;
  thumbnail.kind = ReadKind::kThumbnail;
  layers.kind = ReadKind::kLayers;
  // The page shows pixels, not the calls: no trace text.
  image.keepTrace = thumbnail.keepTrace = layers.keepTrace = false;
  if (!RunRead(module, path, &layers)) {
    ++*problems;
    entry->problems.push_back(CannotOpen(path));
    return html + "<ul class=\"problems\"><li>" + Escape(entry->problems.back()) +
           "</li></ul></section>\n";
  }
  if (!layers.opened) {
    ++*problems;
    entry->problems.push_back(RefusalText(path));
    return html + "<ul class=\"problems\"><li>" + Escape(entry->problems.back()) +
           "</li></ul></section>\n";
  }
  RunRead(module, path, &image);
  const FioFileData& d = layers.data;
  if (d.thumbnail.present) RunRead(module, path, &thumbnail);

  std::vector<std::string> missing;
  for (const std::string& m : {CanvasShortfall(image), d.thumbnail.present
                                                             ? CanvasShortfall(thumbnail)
                                                             : std::string(),
                               LayersShortfall(layers)})
    if (!m.empty()) missing.push_back(m);
  entry->problems = missing;
  entry->facts = "version " + std::to_string(d.majorVersion) + "." +
                 std::to_string(d.minorVersion) + ", " + std::to_string(d.image.width) + " x " +
                 std::to_string(d.image.height) + ", " + std::to_string(d.layerCount) +
                 (d.layerCount == 1 ? " layer" : " layers");
  entry->thumbnail = ThumbnailPng(thumbnail);
  if (!missing.empty()) {
    ++*problems;
    html += "<ul class=\"problems\">";
    for (const std::string& m : missing) html += "<li>" + Escape(m) + "</li>";
    html += "</ul>\n";
  }

  html += "<h3>Attributes</h3><table class=\"attributes\">\n";
  html += Row("file version", std::to_string(d.majorVersion) + "." + std::to_string(d.minorVersion));
  html += Row("file size", std::to_string(d.fileSize) + " bytes");
  html += Row("size", std::to_string(d.image.width) + " x " + std::to_string(d.image.height));
  html += Row("depth", ImageDepthName(d));
  html += Row("resolution", DpiText(d.image.xResolution) + " dpi");
  html += Row("compression", CompressionName(d.compression));
  html += Row("image composite", d.hasImageComposite ? "yes" : "none");
  html += Row("thumbnail", d.thumbnail.present ? std::to_string(d.thumbnail.width) + " x " +
                                                     std::to_string(d.thumbnail.height) + ", " +
                                                     ImageTypeName(d.thumbnail.imageType,
                                                                   d.thumbnail.bitsPerPixel)
                                               : "none");
  html += Row("layers", std::to_string(d.layerCount));
  html += Row("masks delivered", std::to_string(d.maskCount));
  html += Row("palette", layers.palette.empty() ? "none"
                                                : std::to_string(layers.palette.size()) + " entries");
  html += Row("picture tubes", std::to_string(layers.attachmentCount));
  html += "</table>\n";

  if (!layers.palette.empty()) html += "<h3>Palette</h3>\n" + Swatches(layers.palette);
  if (!thumbnail.thumbnailPalette.empty())
    html += "<h3>Thumbnail palette</h3>\n" + Swatches(thumbnail.thumbnailPalette);
  std::string tubes = layers.attachmentCount ? TubesTable(module, path) : "";
  if (!tubes.empty()) html += "<h3>Picture tubes</h3>\n" + tubes;

  std::string figures =
      thumbnail.canvas.empty() ? "" : CanvasFigures(thumbnail, "thumbnail", "thumbnail");
  if (!figures.empty()) html += "<h3>Thumbnail</h3>\n<div class=\"row\">" + figures + "</div>\n";
  // A version 3 file's full image is its first layer only (which may be
  // hidden): said so, with the picture convert writes beside it.
  const bool firstLayerOnly = d.majorVersion < 4;
  figures = CanvasFigures(image, "image",
                          firstLayerOnly ? "full image: the first layer only, as the module "
                                           "delivers a version 3 file"
                                         : "full image");
  if (firstLayerOnly) {
    ConvertedPicture c = MakePicture(module, path, false);
    if (c.outcome.status == PictureStatus::kComplete)
      figures += Figure(RgbaRaster(c.picture.width, c.picture.height, c.picture.pixels),
                        "converted", "converted: the layers flattened, as convert writes it");
  }
  // Vector layers: beside the composite, the flattening with them drawn.
  bool vector = false;
  for (const LayerCapture& l : layers.layers)
    vector = vector || (l.hasExtra && l.extra.layerType == FIO_LAYER_TYPE_VECTOR);
  if (vector && !firstLayerOnly) {
    ConvertedPicture c = MakePicture(module, path, false, PictureSource::kFlatten);
    const size_t drew = c.vectors ? c.vectors->drawn : 0;
    if (c.outcome.status == PictureStatus::kComplete && drew > 0 && !c.picture.pixels.empty())
      figures += Figure(RgbaRaster(c.picture.width, c.picture.height, c.picture.pixels), "drawn",
                        "drawn: the layers flattened with " + std::to_string(drew) +
                            (drew == 1 ? " vector layer" : " vector layers") +
                            " drawn (convert --flatten)");
  }
  if (!figures.empty()) html += "<h3>Full image</h3>\n<div class=\"row\">" + figures + "</div>\n";
  if (!layers.layers.empty()) {
    html += "<h3>Layers</h3>\n";
    for (const LayerCapture& l : layers.layers) html += LayerSection(layers, l);
  }
  return html + "</section>\n";
}

const char kStyle[] =
    "body{font:14px sans-serif;margin:16px;color:#222;background:#fff}"
    "h2{border-bottom:2px solid #888;margin-top:32px}"
    "table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:2px 8px;text-align:left}"
    ".row{display:flex;flex-wrap:wrap;align-items:flex-start;gap:16px}"
    "figure{margin:0}figcaption{font-size:12px;color:#555}"
    "img{display:block;max-width:none;image-rendering:pixelated}"
    ".framed{display:inline-block;background:#303030;padding:6px}"
    ".checker{display:inline-block;background-color:#fff;background-image:"
    "linear-gradient(45deg,#ccc 25%,transparent 25%,transparent 75%,#ccc 75%),"
    "linear-gradient(45deg,#ccc 25%,transparent 25%,transparent 75%,#ccc 75%);"
    "background-size:16px 16px;background-position:0 0,8px 8px}"
    ".canvas{position:relative;overflow:hidden;outline:1px solid #888}"
    ".canvas img{position:absolute}"
    ".layer{margin:12px 0;padding:8px;border-left:4px solid #ccc}.layer h4{margin:0}"
    ".swatches span{display:inline-block;width:14px;height:14px;border:1px solid #888;margin:1px}"
    ".problems{color:#a00}"
    ".index td.thumb{width:100px;text-align:center}"
    ".index td.thumb img{display:inline-block;max-width:96px;max-height:96px;"
    "image-rendering:auto}";

// A file name as part of a link: every byte but letters, digits and
// "-._~" percent-encoded, so that a name with '#', '%' or '?' still links.
std::string UrlPart(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += keep ? std::string(1, char(c)) : std::string(hex);
  }
  return out;
}

// The start of a page, up to its body.
std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         Escape(title) + "</title><style>" + std::string(kStyle) + "</style></head><body>\n";
}

// A name of a page or a picture the sheet of many files writes: NNNN.html
// and NNNN.thumb.png (decimal digits).
bool IsSheetOutput(const std::string& name) {
  const size_t digits = name.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return false;
  const std::string rest = name.substr(digits);
  return rest == ".html" || rest == ".thumb.png";
}

// The sheet of many files: OUT.html an index (one row per file: its
// thumbnail as a picture beside the page, its facts and what could not be
// read, a link to its page) and OUT.files/NNNN.html one self-contained page
// per file, so that a large folder's sheet opens at once and each page stays
// small. The earlier pages of the folder go first.
int WriteIndexAndPages(FioModule& module, const std::vector<std::string>& files,
                       const std::string& out, int* problems) {
  const std::string dir = ReplaceSuffix(out, ".files");
  const std::string dirLink = UrlPart(dir.substr(dir.find_last_of("/\\") + 1));
  const std::string indexLink = UrlPart(out.substr(out.find_last_of("/\\") + 1));
  // OUT.files is the host's name beside OUT: a link there is not followed
  // and the cleaning below stays in the folder the host made.
  const std::string folder = FolderOf(out).empty() ? std::string(".") : FolderOf(out);
  const std::string refused = RefusedOutput(Chosen(dir, folder));
  if (!refused.empty()) return Fail(kExitIo, refused);
  if (!MakeFolders(dir)) return Fail(kExitIo, CannotWrite(dir));
  {
    std::error_code ec;
    std::vector<std::filesystem::path> doomed;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && IsSheetOutput(it->path().filename().string()))
        doomed.push_back(it->path());
    for (const auto& p : doomed) std::filesystem::remove(p, ec);
  }
  OutputFile index;
  if (!index.Open(Named(out))) return Fail(kExitIo, index.why());
  std::string head = PageHead("PSP sheet") + "<h1>PSP sheet: " + std::to_string(files.size()) +
                     " files</h1>\n<table class=\"index\"><tr><th>#</th><th>thumbnail</th>"
                     "<th>file</th><th>what it holds</th><th>not read</th></tr>\n";
  std::fputs(head.c_str(), index.stream());
  for (size_t i = 0; i < files.size(); ++i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%04zu", i + 1);
    IndexEntry entry;
    const std::string nav = "<p class=\"nav\"><a href=\"../" + indexLink +
                            "\">index</a> &middot; file " + std::to_string(i + 1) + " of " +
                            std::to_string(files.size()) + "</p>\n";
    const std::string page = PageHead(files[i]) + nav +
                             FileSection(module, files[i], i + 1, problems, &entry) +
                             "</body></html>\n";
    const std::string pagePath = dir + "/" + stem + ".html";
    std::string failed = WriteOutput(Chosen(pagePath, dir), page);
    if (!failed.empty()) return Fail(kExitIo, failed);
    std::string thumb;
    if (!entry.thumbnail.empty()) {
      const std::string thumbPath = dir + "/" + stem + ".thumb.png";
      failed = WriteOutput(Chosen(thumbPath, dir), entry.thumbnail);
      if (!failed.empty()) return Fail(kExitIo, failed);
      thumb = "<img loading=\"lazy\" alt=\"thumbnail\" src=\"" + dirLink + "/" + stem +
              ".thumb.png\">";
    }
    std::string notRead;
    for (const std::string& p : entry.problems) notRead += (notRead.empty() ? "" : "; ") + p;
    std::string row = "<tr><td>" + std::to_string(i + 1) + "</td><td class=\"thumb\">" + thumb +
                      "</td><td><a href=\"" + dirLink + "/" + stem + ".html\">" +
                      Escape(files[i]) + "</a></td><td>" + Escape(entry.facts) +
                      "</td><td class=\"problems\">" + Escape(notRead) + "</td></tr>\n";
    std::fputs(row.c_str(), index.stream());
  }
  std::fputs("</table>\n</body></html>\n", index.stream());
  if (!index.Commit()) return Fail(kExitIo, index.why());
  return kExitOk;
}

}  // namespace

int RunSheet(FioModule& module, const ParsedArgs& parsed) {
  const std::vector<std::string>& inputs = parsed.words;
  const std::string* named = parsed.Value("-o");
  if (!named) return Fail(kExitUsage, UsageLine("sheet"));
  const std::string& out = *named;
  for (const std::string& in : inputs)
    if (in == "-") return Fail(kExitUsage, "sheet: standard input ('-') cannot be an input");
  if (out.size() < 5 || (out.compare(out.size() - 5, 5, ".html") != 0 &&
                         out.compare(out.size() - 5, 5, ".HTML") != 0))
    return Fail(kExitUsage, "the sheet must be named .html: " + out);
  std::vector<std::string> files;
  for (const std::string& in : inputs) {
    if (IsFolder(in)) {
      const FolderFiles found = FilesUnder(in);
      for (const std::string& f : found.psp) files.push_back(in + "/" + f);
      for (const std::string& f : found.devices)
        Fail(kExitOk, "skipped " + in + "/" + f + ": " + DeviceSkipText(f));
      for (const std::string& f : found.links)
        Fail(kExitOk, "skipped " + in + "/" + f + ": " + LinkSkipText(in + "/" + f));
    } else if (IsFile(in)) {
      files.push_back(in);
    } else {
      return Fail(kExitIo, CannotOpen(in));
    }
  }
  if (files.empty()) return Fail(kExitIo, "no PSP file in the inputs");
  if (!MakeFolders(FolderOf(out))) return Fail(kExitIo, CannotWrite(out));

  int problems = 0;
  if (files.size() == 1) {
    IndexEntry entry;
    const std::string html = PageHead("PSP sheet") + "<h1>PSP sheet: 1 file</h1>\n" +
                             FileSection(module, files[0], 1, &problems, &entry) +
                             "</body></html>\n";
    std::string failed = WriteOutput(Named(out), html);
    if (!failed.empty()) return Fail(kExitIo, failed);
  } else if (int code = WriteIndexAndPages(module, files, out, &problems)) {
    return code;
  }
  std::printf("%s: %zu files, %d with something that could not be read\n", Printable(out).c_str(),
              files.size(), problems);
  return problems ? kExitFailure : kExitOk;
}

}  // namespace fiohost
