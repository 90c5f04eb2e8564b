// `show`: files' attributes and layers as text for people.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/bitmap_pictures.h"
#include "host/blend.h"
#include "host/commands/commands.h"
#include "host/convert_picture.h"
#include "host/document.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/json.h"
#include "host/output_paths.h"
#include "host/picture_choice.h"
#include "host/read_session.h"
#include "host/read_shortfall.h"
#include "host/vector_text.h"
#include "include/k32psp_fio.h"

namespace fiohost {

namespace {

std::string Masks(const LayerCapture& l) {
  std::string masks;
  for (const Bitmap& b : l.bitmaps) {
    if (b.planeKind == FIO_PLANE_IMAGE) continue;
    if (!masks.empty()) masks += ", ";
    masks += PlaneKindName(b.planeKind);
    if (b.planeKind == FIO_PLANE_USER_MASK && l.hasExtra && l.extra.maskDisabled)
      masks += " (disabled)";
  }
  if (masks.empty() && l.hasExtra && l.extra.maskPresent) masks = "mask flag set";
  return masks.empty() ? "-" : masks;
}

// text padded with spaces to width characters (UTF-8: one per code point).
std::string Pad(const std::string& text, size_t width) {
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars < width ? text + std::string(width - chars, ' ') : text;
}

// Takes every layer as soon as it is complete, to let go of its rows: the
// summary needs what the layers are, not their pixels.
class RowDropper : public LayerSink {
 public:
  bool Ready(const ReadSession&, const LayerCapture&) const override { return true; }
  void Layer(const ReadSession&, const LayerCapture&) override {}
};

// One file's summary; path is read, name is shown.
int ShowOne(FioModule& module, const std::string& path, const std::string& name) {
  ReadSession s;
  s.kind = ReadKind::kLayers;
  s.keepTrace = false;
  RowDropper dropper;
  s.layerSink = &dropper;
  if (!RunRead(module, path, &s)) return Fail(kExitIo, CannotOpen(name));
  if (!s.opened) return Fail(kExitFailure, RefusalText(name, path));
  const FioFileData& d = s.data;
  std::printf("%s\n", Printable(name).c_str());
  std::printf("  format:       PSP, file version %u.%u, %u bytes\n", d.majorVersion,
              d.minorVersion, d.fileSize);
  std::printf("  size:         %d x %d\n", d.image.width, d.image.height);
  std::printf("  depth:        %s\n", ImageDepthName(d).c_str());
  std::printf("  resolution:   %s dpi\n", DpiText(d.image.xResolution).c_str());
  std::printf("  compression:  %s\n", CompressionName(d.compression).c_str());
  std::string thumb = "none";
  if (d.thumbnail.present)
    thumb = std::to_string(d.thumbnail.width) + " x " + std::to_string(d.thumbnail.height) +
            ", " + ImageTypeName(d.thumbnail.imageType, d.thumbnail.bitsPerPixel);
  std::printf("  composites:   image %s; thumbnail %s\n",
              d.hasImageComposite ? "yes" : "none", thumb.c_str());
  if (s.palette.empty()) {
    std::printf("  palette:      none\n");
  } else {
    std::printf("  palette:      %zu entries:", s.palette.size());
    for (size_t i = 0; i < s.palette.size() && i < 8; ++i)
      std::printf(" #%02x%02x%02x", s.palette[i].peRed, s.palette[i].peGreen,
                  s.palette[i].peBlue);
    std::printf("%s\n", s.palette.size() > 8 ? " ..." : "");
  }
  std::printf("  tubes:        %u\n", s.attachmentCount);
  std::printf("  layers:       %u\n", d.layerCount);
  if (!s.layers.empty())
    std::printf("    %3s  %-24s %-18s %-22s %7s  %-7s %-11s %-5s %s\n", "#", "name", "type",
                "rectangle", "opacity", "visible", "blend", "group", "masks");
  for (const LayerCapture& l : s.layers) {
    std::string name = l.hasName ? Printable(Cp1252ToUtf8(l.name.c_str(), l.name.size())) : "";
    char rect[64];
    std::snprintf(rect, sizeof rect, "%dx%d at %d,%d", l.desc.width, l.desc.height, l.desc.left,
                  l.desc.top);
    char opacity[16] = "-";
    if (l.hasExtra) std::snprintf(opacity, sizeof opacity, "%u%%", (l.extra.opacity * 100 + 127) / 255);
    const FioLayerProperties* props = FindProperties(s, l.desc.layerIndex);
    const std::string blend = props ? BlendModeName(props->blendMode) : "-";
    const std::string group =
        props && props->groupIndex ? std::to_string(props->groupIndex) : std::string("-");
    std::printf("    %3d  %s %-18s %-22s %7s  %-7s %-11s %-5s %s\n", l.desc.layerIndex,
                Pad(name.empty() ? "(no name)" : name, 24).c_str(), LayerTypeName(l).c_str(), rect,
                opacity, l.hasExtra && l.extra.hidden ? "no" : "yes", blend.c_str(), group.c_str(),
                Masks(l).c_str());
  }
  // The fonts its text is drawn with, substitutes named.
  {
    Document doc(module, path);
    const std::vector<FontChoice> fonts = TextFontChoices(ReadVectorShapes(module, doc));
    std::string line;
    for (const FontChoice& f : fonts) line += (line.empty() ? "" : "; ") + DescribeFontChoice(f);
    if (!line.empty()) std::printf("  text fonts:   %s\n", line.c_str());
  }
  // What convert would write: convert's own reads and choice.
  const ConvertedPicture c = MakePicture(module, path, false);
  if (c.recordGiven) std::printf("  convert:      %s\n", Printable(OutcomeText(c.outcome)).c_str());
  // A canvas beyond the host's limits fails here as it fails in convert.
  const std::string over = CheckPictureSize("the canvas", d.image.width, d.image.height);
  if (!over.empty()) return Fail(kExitFailure, name + ": " + over);
  std::string shortfall = LayersShortfall(s);
  if (shortfall.empty()) return kExitOk;
  std::printf("  read:         %s\n", Printable(shortfall).c_str());
  return Fail(kExitFailure, name + ": " + shortfall);
}

}  // namespace

int RunShow(FioModule& module, const ParsedArgs& parsed) {
  const Args& args = parsed.words;
  // Every file first, so that a folder's files are shown in order and a
  // missing input is named where it stands.
  struct Item {
    std::string path, name;
    std::string skipped;  // why it is not shown, when it is not
  };
  std::vector<Item> items;
  for (const std::string& a : args) {
    if (IsFolder(a)) {
      FolderFiles files = FilesUnder(a);
      const size_t from = items.size();
      for (const std::string& f : files.psp) items.push_back({a + "/" + f, a + "/" + f, ""});
      for (const std::string& f : files.other)
        items.push_back({a + "/" + f, a + "/" + f, "not a PSP file"});
      for (const std::string& f : files.devices)
        items.push_back({a + "/" + f, a + "/" + f, DeviceSkipText(f)});
      for (const std::string& f : files.links)
        items.push_back({a + "/" + f, a + "/" + f, LinkSkipText(a + "/" + f)});
      std::sort(items.begin() + ptrdiff_t(from), items.end(),
                [](const Item& x, const Item& y) { return x.name < y.name; });
    } else {
      items.push_back({a, a == "-" ? std::string("(standard input)") : a, ""});
    }
  }
  std::unique_ptr<StdinCopy> stdinCopy;
  int worst = kExitOk;
  bool first = true;
  for (Item& item : items) {
    if (!item.skipped.empty()) {
      std::printf("%s%s: skipped, %s\n", first ? "" : "\n", Printable(item.name).c_str(),
                  item.skipped.c_str());
      first = false;
      continue;
    }
    if (item.path == "-") {
      if (stdinCopy) {
        worst = std::max(worst, Fail(kExitUsage, "standard input ('-') can be read once"));
        continue;
      }
      stdinCopy = std::make_unique<StdinCopy>();
      if (stdinCopy->path().empty()) {
        worst = std::max(worst, Fail(kExitIo, "cannot read standard input"));
        continue;
      }
      item.path = stdinCopy->path();
    }
    if (!first) std::printf("\n");
    first = false;
    std::fflush(stdout);
    worst = std::max(worst, ShowOne(module, item.path, item.name));
    std::fflush(stdout);
  }
  return worst;
}

}  // namespace fiohost
