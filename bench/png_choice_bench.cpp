// The PNG encoder's settings measured on real pictures: each PNG given is
// decoded to RGBA and encoded again with every zlib level, strategy and row
// filter set of the table, through the host's own encoder (bands of rows on
// every core), and read back with libpng to check it; the table gives the
// total size against libpng's own defaults (its writer untouched) and the
// encoding time, beside two floors: libdeflate's level 1 of the unfiltered
// rows on one core, and the host's encoder on one core.
//
//   k32psp_png_bench [REPEATS] GROUP: FILE.png... [GROUP: FILE.png...]
//
// A word ending in ':' starts a group (e.g. "corpus:", "large:"); sizes and
// times are summed over each group.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/png_reference.h"
#include "host/png_deflate.h"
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

// A floor of compression alone: the rows as a PNG's unfiltered IDAT bytes,
// compressed whole by libdeflate at level 1 on one core (no chunks).
size_t DeflateFloor(const fiohost::Raster& r) {
  const size_t line = r.RowBytes() + 1;
  std::vector<uint8_t> rows(line * size_t(r.height), 0);
  for (int32_t y = 0; y < r.height; ++y)
    std::copy(r.Row(y), r.Row(y) + r.RowBytes(), &rows[size_t(y) * line + 1]);
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, rows.size()));
  const size_t n = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

// Whether png reads back with libpng as the RGBA it was made of.
bool ReadsBack(const std::vector<uint8_t>& png, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, back.data(), 0, nullptr) && back == rgba;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 3;
  int first = 1;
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
    if (groups.empty()) groups.push_back({"pictures", {}, {}});
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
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
  const std::vector<Choice> choices = {
      {"level 1, PAETH, RLE strategy (kPngFast)", fiohost::kPngFast},
      {"level 3, UP (before: repeated patterns)", {3, 0, 0x20}},
      {"level 1, every filter", {1, 0, 0xF8}},
      {"level 2, every filter", {2, 0, 0xF8}},
      {"level 3, every filter", {3, 0, 0xF8}},
      {"level 4, every filter, filtered strategy", {4, 1, 0xF8}},
      {"level 5, every filter, filtered strategy", {5, 1, 0xF8}},
      {"level 6, every filter, filtered strategy", {6, 1, 0xF8}},
      {"level 6, every filter, default strategy", {6, 0, 0xF8}},
      {"level 7, every filter, filtered strategy (kPngCompact)", fiohost::kPngCompact},
      {"level 8, every filter, filtered strategy", {8, 1, 0xF8}},
      {"level 6, UP, filtered strategy", {6, 1, 0x20}},
      {"level 7, UP, filtered strategy", {7, 1, 0x20}},
      {"level 6, PAETH, filtered strategy", {6, 1, 0x80}},
      {"level 9, every filter, filtered strategy (--smallest)", fiohost::kPngSmallest},
  };
  for (const Group& g : groups) {
    double pixels = 0;
    for (auto [w, h] : g.sizes) pixels += double(w) * h;
    std::printf("%s: %zu pictures, %.1f Mpixels (best of %d)\n\n", g.name.c_str(),
                g.pictures.size(), pixels / 1e6, repeats);
    std::printf("| settings | bytes | size / libpng defaults | ms | Mpixels/s |\n"
                "|---|---:|---:|---:|---:|\n");
    // libpng's own defaults, and the floor of compression alone.
    double baseBytes = 0, baseSeconds = 0, floorBytes = 0, floorSeconds = 0;
    for (size_t i = 0; i < g.pictures.size(); ++i) {
      fiohost::Raster r = fiohost::RgbaRaster(g.sizes[i].first, g.sizes[i].second, g.pictures[i]);
      double best = 1e30, bestFloor = 1e30;
      std::vector<uint8_t> png;
      size_t floor = 0;
      for (int k = 0; k < repeats; ++k) {
        auto t0 = std::chrono::steady_clock::now();
        png.clear();
        if (!bench::LibpngDefaultsPng(r, &png)) return 1;
        best = std::min(best, Since(t0));
        t0 = std::chrono::steady_clock::now();
        floor = DeflateFloor(r);
        bestFloor = std::min(bestFloor, Since(t0));
      }
      baseBytes += double(png.size());
      baseSeconds += best;
      floorBytes += double(floor);
      floorSeconds += bestFloor;
    }
    auto row = [&](const char* name, double bytes, double seconds) {
      std::printf("| %s | %.0f | %.3f | %.1f | %.1f |\n", name, bytes, bytes / baseBytes,
                  seconds * 1e3, pixels / seconds / 1e6);
    };
    row("libpng's defaults (level 6, filtered, every filter; one core)", baseBytes, baseSeconds);
    row("floor: libdeflate level 1 of the unfiltered rows, one core", floorBytes, floorSeconds);
    for (unsigned threads : {1u, 0u})
      for (const Choice& c : choices) {
        if (threads == 1 && std::getenv("PNG_BENCH_ONE_CORE") == nullptr) continue;
        double bytes = 0, seconds = 0;
        for (size_t i = 0; i < g.pictures.size(); ++i) {
          fiohost::Raster r =
              fiohost::RgbaRaster(g.sizes[i].first, g.sizes[i].second, g.pictures[i]);
          double best = 1e30;
          std::vector<uint8_t> png;
          for (int k = 0; k < repeats; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            png.clear();
            if (!fiohost::EncodePng(r, &png, c.png, threads)) return 1;
            best = std::min(best, Since(t0));
          }
          if (!ReadsBack(png, g.pictures[i])) {
            std::fprintf(stderr, "%s: picture %zu does not read back\n", c.name, i);
            return 1;
          }
          bytes += double(png.size());
          seconds += best;
        }
        std::string name = std::string(c.name) + (threads == 1 ? "; one core" : "; every core");
        row(name.c_str(), bytes, seconds);
      }
    // What convert does: the choice from a sample, then the encoding.
    double bytes = 0, seconds = 0;
    for (size_t i = 0; i < g.pictures.size(); ++i) {
      fiohost::Raster r = fiohost::RgbaRaster(g.sizes[i].first, g.sizes[i].second, g.pictures[i]);
      double best = 1e30;
      std::vector<uint8_t> png;
      for (int k = 0; k < repeats; ++k) {
        auto t0 = std::chrono::steady_clock::now();
        png.clear();
        if (!fiohost::EncodePng(r, &png, fiohost::FastChoiceFor(r))) return 1;
        best = std::min(best, Since(t0));
      }
      bytes += double(png.size());
      seconds += best;
    }
    row("convert's choice (kPngFast or kPngCompact from a sample, its time included)", bytes,
        seconds);
    std::printf("\n");
  }
  return 0;
}
