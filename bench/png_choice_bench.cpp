// The PNG encoder's settings measured on real pictures: each PNG given is
// decoded to RGBA and encoded again with every zlib level, strategy and row
// filter set of the table, through the host's own encoder; the table gives
// the total size against libpng's defaults and the encoding time.
//
//   k32psp_png_bench [REPEATS] GROUP: FILE.png... [GROUP: FILE.png...]
//
// A word ending in ':' starts a group (e.g. "corpus:", "large:"); sizes and
// times are summed over each group.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/png_output.h"

namespace {

// pictures[i] and sizes[i] describe the same picture; main appends to both together.
struct Group {
  std::string name;
  std::vector<std::vector<uint8_t>> pictures;  // RGBA
  std::vector<std::pair<int32_t, int32_t>> sizes;
};

bool DecodeRgba(const std::string& path, std::vector<uint8_t>* rgba, int32_t* w, int32_t* h) {
  // libpng's simplified reader needs the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be chosen before PNG_IMAGE_SIZE, which depends on it: with four bytes per
  // pixel, 100 x 50 needs 20000 bytes. The row stride of 0 below means tightly packed rows.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *w = int32_t(image.width);
  *h = int32_t(image.height);
  return true;
}

struct Choice {
  const char* name;
  fiohost::PngChoice png;
};

}  // namespace

int main(int argc, char** argv) {
  int repeats = 3;
  int first = 1;
  // A first word that starts with a digit is taken as the repeat count, and "0" is raised to 1. A
  // group or file in first place must therefore start with something else.
  if (argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9') {
    repeats = std::max(1, std::atoi(argv[1]));
    first = 2;
  }
  std::vector<Group> groups;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.empty() && a.back() == ':') {
      groups.push_back({a.substr(0, a.size() - 1), {}, {}});
      continue;
    }
    // Files named before any group word go into a group called "pictures".
    if (groups.empty()) groups.push_back({"pictures", {}, {}});
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    // Pictures are decoded up front and kept in memory, so the timings below hold encoding without
    // file reading. One that cannot be decoded ends the program.
    if (!DecodeRgba(a, &rgba, &w, &h)) {
      std::fprintf(stderr, "cannot decode %s\n", a.c_str());
      return 1;
    }
    groups.back().pictures.push_back(std::move(rgba));
    groups.back().sizes.push_back({w, h});
  }
  if (groups.empty()) {
    std::fprintf(stderr, "usage: k32psp_png_bench [REPEATS] GROUP: FILE.png...\n");
    return 2;
  }
  // The three values are the zlib level, the zlib strategy (1 filtered, 3 RLE) and libpng's filter
  // mask. 0xF8 joins NONE 0x08, SUB 0x10, UP 0x20, AVG 0x40 and PAETH 0x80.
  const Choice defaults = {"libpng defaults (level 6, filtered, every filter)", {6, 1, 0xF8}};
  // The defaults must stay first, because the first row's total becomes the base of the size
  // column.
  const std::vector<Choice> choices = {
      defaults,
      {"level 1, SUB", {1, 0, 0x10}},
      {"level 1, UP", {1, 0, 0x20}},
      {"level 1, PAETH", {1, 0, 0x80}},
      {"level 1, NONE", {1, 0, 0x08}},
      {"level 1, every filter", {1, 0, 0xF8}},
      {"level 1, SUB, RLE strategy", {1, 3, 0x10}},
      {"level 1, UP, RLE strategy", {1, 3, 0x20}},
      {"level 1, PAETH, RLE strategy", {1, 3, 0x80}},
      {"level 1, every filter, RLE strategy", {1, 3, 0xF8}},
      {"level 2, UP", {2, 0, 0x20}},
      {"level 3, UP", {3, 0, 0x20}},
      {"level 2, SUB", {2, 0, 0x10}},
      {"level 3, SUB", {3, 0, 0x10}},
      {"level 3, PAETH", {3, 0, 0x80}},
      {"level 6, SUB", {6, 1, 0x10}},
      {"level 9, every filter", {9, 1, 0xF8}},
  };
  for (const Group& g : groups) {
    double pixels = 0;
    // One side is made a double before multiplying, so a very large picture cannot overflow 32
    // bits.
    for (auto [w, h] : g.sizes) pixels += double(w) * h;
    std::printf("%s: %zu pictures, %.1f Mpixels (best of %d)\n\n", g.name.c_str(),
                g.pictures.size(), pixels / 1e6, repeats);
    std::printf("| settings | bytes | size / defaults | ms | Mpixels/s |\n|---|---:|---:|---:|---:|\n");
    double baseBytes = 0;
    for (const Choice& c : choices) {
      double bytes = 0, seconds = 0;
      for (size_t i = 0; i < g.pictures.size(); ++i) {
        fiohost::Raster r = fiohost::RgbaRaster(g.sizes[i].first, g.sizes[i].second, g.pictures[i]);
        double best = 1e30;
        std::vector<uint8_t> png;
        for (int k = 0; k < repeats; ++k) {
          auto t0 = std::chrono::steady_clock::now();
          png.clear();
          if (!fiohost::EncodePng(r, &png, c.png)) return 1;
          // Keeps the shortest repeat, since other load on the machine can only lengthen a run.
          // The output size is taken after the last repeat.
          best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                                    .count());
        }
        bytes += double(png.size());
        seconds += best;
      }
      // Set by the first choice and kept for the group: 1.2 MB against a base of 1.0 MB prints
      // 1.20.
      if (baseBytes == 0) baseBytes = bytes;
      std::printf("| %s | %.0f | %.2f | %.1f | %.1f |\n", c.name, bytes, bytes / baseBytes,
                  seconds * 1e3, pixels / seconds / 1e6);
    }
    std::printf("\n");
  }
  return 0;
}
