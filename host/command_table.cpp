// The command table and the help built from it.
#include <cstdio>
#include <limits>

#include "host/commands.h"

namespace fiohost {

namespace {

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

const char kConvertDetails[] =
    "The picture\n"
    "  The better of two sources. The image composite (version 4 and later) is\n"
    "  the editor's own rendering of every layer, but often stored as JPEG and\n"
    "  often without transparency. The layers, flattened by the host, are exact\n"
    "  when they give the whole picture: every visible layer raster (or a\n"
    "  floating selection) in a blend mode the host reproduces, no visible\n"
    "  vector, adjustment or mask layer, and the layer read complete. convert\n"
    "  flattens when the layers give the whole picture and the composite is\n"
    "  JPEG, lacks the layers' transparency or is missing (version 3 files);\n"
    "  otherwise it writes the composite, its transparency mask as alpha.\n"
    "  --composite, --flatten: force either source. The summary says which\n"
    "  source was used and why; `show` says what convert would write.\n"
    "  Empty raster layers (a stored rectangle of no pixel) add nothing.\n"
    "  A composite without transparency is opaque where the layers are clear:\n"
    "  when the layers have transparency but cannot give the whole picture\n"
    "  (a visible vector layer, say), the summary says so; --flatten keeps the\n"
    "  transparency but draws only the layers the host can.\n"
    "Whole or partial\n"
    "  A source is whole when its read ended well: every row of the composite,\n"
    "  every layer the flattening needs. When one source is cut and the other\n"
    "  whole, the whole one is written and the summary says what was cut. When\n"
    "  none is, the file is partial (exit 1), the summary names what is missing,\n"
    "  and nothing is written unless --keep-partial asks for the partial\n"
    "  picture. A file with no layers to flatten and no composite fails.\n"
    "Inputs\n"
    "  Files; folders: every file below them that starts with the PSP signature,\n"
    "  whatever its name (other files are listed as skipped); - reads one file\n"
    "  from standard input.\n"
    "Outputs\n"
    "  convert IN.psp OUT.png, or -o OUT.png, for one input (-o -: standard\n"
    "  output, where - as input writes by default). -d OUTDIR: each file at its\n"
    "  path below the folder given. Otherwise beside the input, .png for its\n"
    "  suffix. Inputs that would write one name (a.psp, a.pspimage) are written\n"
    "  under their whole names (a.psp.png, a.pspimage.png), and the summary says\n"
    "  so; nothing is overwritten by the same run.\n"
    "  --layers: also every raster layer as OUT.layers/NN-name.png (NN its index,\n"
    "  name from its name) and OUT.layers/layers.json, which maps every layer to\n"
    "  its file (null for layers without pixels).\n"
    "Defaults\n"
    "  PNG: RGBA, zlib's run-length strategy after the PAETH filter, 3 to 7 times\n"
    "  as fast as libpng's defaults for about 10 % more bytes; --smallest: zlib\n"
    "  level 9 and every filter, the tightest libpng gives, many times slower.\n"
    "  -j N: N files at once, each in its own process (default: the cores).\n"
    "Summary\n"
    "  One line per file on stdout (stderr when the picture goes to stdout):\n"
    "  converted, partial (what is missing), failed (why), error (input or\n"
    "  output), skipped (not a PSP file); then the counts. On a terminal a\n"
    "  progress line on stderr. Exit 0 when every file converted, 1 when one is\n"
    "  partial or failed, 3 on an input or output error.\n";

// name, run, usage, about, example, details, words (fewest, most), options;
// convert also its worker.
const std::vector<Command> kCommands = {
    {"convert", RunConvert,
     "convert FILE|DIR|-... [OUT.png | -o OUT.png | -d OUTDIR] [--layers] [--composite | --flatten]"
     " [--keep-partial] [--smallest] [-j N]",
     "the picture as RGBA PNG: the image composite or the layers flattened, the better",
     "fiohost convert photos/ -d png/ -j 4", kConvertDetails, 1, kNoLimit,
     {{"-o", "OUT.png"}, {"-d", "OUTDIR"}, {"-j", "N"}, {"--layers"}, {"--composite"},
      {"--flatten"}, {"--keep-partial"}, {"--smallest"}},
     "--job", RunConvertJob},
    {"show", RunShow, "show FILE|DIR|-...", "the file's attributes and layers, for people",
     "fiohost show a.psp b.psp", nullptr, 1, kNoLimit, {}},
    {"info", RunInfo, "info FILE", "every field of the file data record as JSON",
     "fiohost info a.psp", nullptr, 1, 1, {}},
    {"image", RunImage, "image FILE OUT.png|-", "the module's full image as delivered, masks beside",
     "fiohost image a.psp a.png", nullptr, 2, 2, {}},
    {"thumbnail", RunThumbnail, "thumbnail FILE OUT.png|-", "the thumbnail as delivered",
     "fiohost thumbnail a.psp thumb.png", nullptr, 2, 2, {}},
    {"layers", RunLayers, "layers FILE OUTDIR [--select N]",
     "every layer's bitmaps as NN.png and NN.<mask>.png, and layers.json",
     "fiohost layers a.psp a.layers", nullptr, 2, 2, {{"--select", "N"}}},
    {"trace", RunTrace, "trace FILE image|thumbnail|layers [N] [--bytes]",
     "every callback of one read as text", "fiohost trace a.psp layers", nullptr, 2, 3,
     {{"--bytes"}}},
    {"sheet", RunSheet, "sheet FILE|DIR... -o OUT.html",
     "one HTML page of everything the files hold, images inlined",
     "fiohost sheet photos/ -o sheet.html", nullptr, 1, kNoLimit, {{"-o", "OUT.html"}}},
    {"format", RunFormat, "format", "the module's format record as JSON", "fiohost format",
     nullptr, 0, 0, {}},
#ifndef _WIN32
    {"leaks", RunLeaks, "leaks FILE", "every read, then the blocks and palettes left alive",
     "fiohost leaks a.psp", nullptr, 1, 1, {}},
#endif
};

}  // namespace

const std::vector<Command>& Commands() { return kCommands; }

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string UsageLine(const Command& command) {
  return std::string("usage: fiohost ") + command.usage;
}

std::string UsageLine(const std::string& name) {
  const Command* c = FindCommand(name);
  return c ? UsageLine(*c) : "usage: fiohost " + name;
}

int PrintHelp(const Command* only) {
  if (only) {
    std::printf("usage: fiohost [--module PATH] %s\n  %s\n  example: %s\n", only->usage,
                only->about, only->example);
    if (only->details) std::printf("\n%s", only->details);
    return kExitOk;
  }
  std::printf(
      "usage: fiohost [--module PATH] COMMAND ARGS...\n"
      "       fiohost --help | help COMMAND | --version\n\n"
      "Reads Paint Shop Pro files through a format module (default: K32PSP.fio beside\n"
      "this program).\n\ncommands:\n");
  for (const Command& c : kCommands)
    std::printf("  %-10s %s\n             e.g. %s\n", c.name, c.about, c.example);
  std::printf(
      "\nexit codes:\n"
      "  0  success\n"
      "  1  the module failed, or delivered only part (the message says which part)\n"
      "  2  wrong usage\n"
      "  3  an input cannot be opened or an output cannot be written\n");
  return kExitOk;
}

}  // namespace fiohost
