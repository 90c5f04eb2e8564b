// Whole-file reads against the physical bound, measured side by side in one
// run on the same bytes. Each case is a generated file (written by the
// fixture writer into the output folder, never stored): the module's time
// is kFioGetFileData plus the full-image read (or kFioAction for the layered
// file) with a host that copies every line into its own canvas; the bound
// is reading the file, the fastest inflate at hand for its streams
// (libdeflate), writing the decoded planes once for RLE, and one memcpy of
// the delivered lines; for the JPEG composite it is the JPEG decoder alone.
// Peak memory is the stand-in's most live bytes at once and the growth of
// the process's resident peak during the read, both as multiples of W x H.
//
//   k32psp_file_bench OUTDIR [REPEATS]
//
// prints a Markdown table, writes it to OUTDIR/whole_file.md and a bar
// chart of MB/s against the bound by path to OUTDIR/whole_file.svg.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/convert_picture.h"
#include "host/host_records.h"
#include "layers/layer_record.h"
#include "platform/winstub/winstub.h"
#include "plugin/exports.h"
#include "abi/fio_records.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace test;

constexpr int32_t kSide = 4096;
constexpr int32_t kLayerSide = 2048;
constexpr int kLayerCount = 10;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Image-like content: flat tiles and a noisy gradient, so that the
// compressors meet both runs and detail.
Bytes MakePlane(int32_t w, int32_t h, uint32_t seed) {
  Bytes plane(size_t(w) * h);
  uint32_t state = seed;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const bool flat = ((x / 64) + (y / 64)) % 3 == 0;
      plane[size_t(y) * w + x] =
          flat ? uint8_t(y >> 4) : uint8_t(((x + 3 * y + seed * 40) >> 4) + ((state >> 28) & 3));
    }
  return plane;
}

// 1-bit rows padded to 4 bytes.
Bytes MakeBits(int32_t w, int32_t h) {
  const size_t stride = ((size_t(w) + 31) / 32) * 4;
  Bytes plane(stride * h);
  for (int32_t y = 0; y < h; ++y)
    for (size_t k = 0; k < stride; ++k) plane[y * stride + k] = uint8_t((y / 8 + k / 16) & 1 ? 0xF0 : 0x3C);
  return plane;
}

struct Case {
  std::string name;
  std::string path;
  int32_t width = 0, height = 0;
  uint32_t lineBytes = 0;  // bytes of one delivered line
  bool layers = false;
  // The streams the file stores, for the bound: zlib streams to inflate,
  // RLE planes' decoded sizes, and the JPEG stream.
  std::vector<Bytes> zlibStreams;
  std::vector<uint32_t> zlibSizes;
  uint64_t rleDecodedBytes = 0;
  Bytes jpeg;
  uint64_t deliveredBytes = 0;
};

struct Result {
  double moduleSeconds = 1e30, boundSeconds = 1e30;
  double peakLive = 0, peakProcess = 0;
  int32_t readResult = 0;
};

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

LayerSpec Layer(const std::string& name, int32_t w, int32_t h, uint16_t depth,
                const std::vector<Bytes>& planes) {
  LayerSpec l;
  l.name = name;
  l.image = l.mask = {0, 0, w, h};
  if (depth == 24) {
    for (uint16_t ch = 0; ch < 3; ++ch) l.channels.push_back({0, uint16_t(ch + 1), planes[ch]});
  } else {
    l.channels.push_back({0, 0, planes[0]});
  }
  return l;
}

// A one-layer version 4 file, and what its bound needs.
Case LayerFile(const std::string& dir, const std::string& name, uint16_t depth,
               uint16_t compression) {
  Case c;
  c.name = name;
  c.path = dir + "/" + name + ".psp";
  c.width = c.height = kSide;
  std::vector<Bytes> planes;
  if (depth == 24) {
    for (uint32_t s = 1; s <= 3; ++s) planes.push_back(MakePlane(kSide, kSide, s));
  } else if (depth == 8) {
    planes.push_back(MakePlane(kSide, kSide, 4));
  } else {
    planes.push_back(MakeBits(kSide, kSide));
  }
  for (const Bytes& p : planes) {
    if (compression == kCompressionLz77) {
      c.zlibStreams.push_back(EncodeChannel(p, compression));
      c.zlibSizes.push_back(uint32_t(p.size()));
    } else if (compression == kCompressionRle) {
      c.rleDecodedBytes += p.size();
    }
  }
  PspWriter w(4, 0);
  AddImageAttributes(w, {kSide, kSide, 72.0, 1, compression, depth, 1});
  if (depth == 8) AddPalette(w, ColourPalette(256));
  if (depth == 1) AddPalette(w, ColourPalette(2));
  AddLayerBankOf(w, {Layer("Layer", kSide, kSide, depth, planes)}, compression);
  Write(c.path, w.bytes());
  c.lineBytes = depth == 24 ? kSide * 3 : depth == 8 ? kSide : kSide / 8;
  c.deliveredBytes = uint64_t(c.lineBytes) * kSide;
  return c;
}

Case CompositeFile(const std::string& dir, const std::string& name, bool jpeg) {
  Case c;
  c.name = name;
  c.path = dir + "/" + name + ".psp";
  c.width = c.height = kSide;
  Composite comp;
  comp.width = comp.height = kSide;
  comp.bitDepth = 24;
  comp.type = 0;
  if (jpeg) {
    comp.jpeg = true;
    comp.jpegData = EncodeJpeg(GradientImage(kSide, kSide, 3), false);
    c.jpeg = comp.jpegData;
  } else {
    for (uint16_t ch = 1; ch <= 3; ++ch) comp.channels.push_back({8, ch, MakePlane(kSide, kSide, ch)});
  }
  PspWriter w(5, 0);
  AddImageAttributes(w, {kSide, kSide, 72.0, 1, 0, 24, 2});
  AddCompositeBank(w, {comp});
  Write(c.path, w.bytes());
  c.lineBytes = kSide * 3;
  c.deliveredBytes = uint64_t(c.lineBytes) * kSide;
  return c;
}

Case TenLayers(const std::string& dir) {
  Case c;
  c.name = "10 layers LZ77 (action)";
  c.path = dir + "/ten_layers.psp";
  c.width = c.height = kLayerSide;
  c.layers = true;
  std::vector<LayerSpec> layers;
  for (int i = 0; i < kLayerCount; ++i) {
    std::vector<Bytes> planes;
    for (uint32_t s = 1; s <= 3; ++s) planes.push_back(MakePlane(kLayerSide, kLayerSide, s + 3 * i));
    for (const Bytes& p : planes) {
      c.zlibStreams.push_back(EncodeChannel(p, kCompressionLz77));
      c.zlibSizes.push_back(uint32_t(p.size()));
    }
    layers.push_back(Layer("Layer " + std::to_string(i), kLayerSide, kLayerSide, 24, planes));
  }
  PspWriter w(4, 0);
  AddImageAttributes(w, {kLayerSide, kLayerSide, 72.0, 1, kCompressionLz77, 24, kLayerCount});
  AddLayerBankOf(w, layers, kCompressionLz77);
  Write(c.path, w.bytes());
  c.lineBytes = kLayerSide * 3;
  c.deliveredBytes = uint64_t(c.lineBytes) * kLayerSide * kLayerCount;
  return c;
}

// The host's canvas: every delivered line is copied into it.
struct Canvas {
  Bytes pixels;
  uint32_t lineBytes = 0;
  int32_t rows = 0;
};
Canvas* gCanvas = nullptr;

int32_t FIOCALL CopyLine(void*, uint32_t, int32_t row, int32_t, uint32_t, void** buffers, uint32_t,
                         int32_t, uint32_t planeKind) {
  if (planeKind == kPlaneImage && row >= 0 && row < gCanvas->rows)
    std::memcpy(gCanvas->pixels.data() + size_t(row) * gCanvas->lineBytes, buffers[0],
                gCanvas->lineBytes);
  return 1;
}

int32_t FIOCALL CopyLayerLine(uint32_t event, void* data, uint32_t, uint32_t) {
  if (event != LayerLine) return 1;
  const auto* d = static_cast<const FioLineDesc*>(data);
  if (d->planeKind == kPlaneImage && d->row >= 0 && d->row < gCanvas->rows &&
      d->bytesPerLine <= gCanvas->lineBytes)
    std::memcpy(gCanvas->pixels.data() + size_t(d->row) * gCanvas->lineBytes, d->buffers[0],
                d->bytesPerLine);
  return 1;
}

// Resident set figures of this process, in bytes (VmHWM, VmRSS).
uint64_t StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n + 1)) * 1024;
  return 0;
}
void ResetResidentPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

int32_t ModuleRead(const Case& c) {
  HFILE file = _lopen(c.path.c_str(), OF_READ);
  if (file == HFILE_ERROR) return -2;
  HGLOBAL record = kFioGetFileData(file, c.path.c_str(), 0, 0);
  int32_t result = -3;
  if (record && record != reinterpret_cast<HGLOBAL>(intptr_t(-1))) {
    if (c.layers) {
      result = kFioAction(record, kActionReadLayers, reinterpret_cast<void*>(&CopyLayerLine), 0, -1);
    } else {
      FioReadParams params{};
      params.fullImage = 1;
      result = kFioFileRead(file, 0, record, &params, reinterpret_cast<void*>(&CopyLine), 0);
    }
    fiohost::ReleaseFileData(record);
  }
  _lclose(file);
  return result;
}

// File read, inflate or one write of the decoded planes, one memcpy of the
// delivered lines; for JPEG the decoder alone.
void Bound(const Case& c, Canvas* canvas, Bytes* scratch) {
  if (!c.jpeg.empty()) {
    JpegImage decoded = DecodeJpegReference(c.jpeg);
    if (decoded.pixels.empty()) std::fprintf(stderr, "JPEG decode failed\n");
    return;
  }
  const int fd = ::open(c.path.c_str(), O_RDONLY);
  // Buffers the bound fills are left uninitialised, as the module's
  // zero-filled blocks come from untouched pages.
  const size_t fileSize = size_t(::lseek(fd, 0, SEEK_END));
  std::unique_ptr<uint8_t[]> file(new uint8_t[fileSize]);
  ::lseek(fd, 0, SEEK_SET);
  size_t done = 0;
  while (done < fileSize) {
    const ssize_t n = ::read(fd, file.get() + done, fileSize - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  if (!c.zlibStreams.empty()) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (size_t i = 0; i < c.zlibStreams.size(); ++i) {
      std::unique_ptr<uint8_t[]> plane(new uint8_t[c.zlibSizes[i]]);
      size_t produced = 0;
      libdeflate_zlib_decompress(d, c.zlibStreams[i].data(), c.zlibStreams[i].size(), plane.get(),
                                 c.zlibSizes[i], &produced);
      scratch->push_back(plane[produced / 2]);
    }
    libdeflate_free_decompressor(d);
  } else if (c.rleDecodedBytes) {
    std::unique_ptr<uint8_t[]> planes(new uint8_t[c.rleDecodedBytes]);
    std::memset(planes.get(), 0x5A, c.rleDecodedBytes);
    scratch->push_back(planes[c.rleDecodedBytes / 2]);
  }
  // One memcpy of the delivered lines, from the file's bytes.
  const uint64_t lines = c.deliveredBytes / c.lineBytes;
  for (uint64_t y = 0; y < lines; ++y) {
    const size_t from = size_t((y * c.lineBytes) % (fileSize - c.lineBytes));
    std::memcpy(canvas->pixels.data() + size_t(y % canvas->rows) * canvas->lineBytes,
                file.get() + from, c.lineBytes);
  }
}

Result Measure(const Case& c, int repeats) {
  Result r;
  Canvas canvas;
  canvas.lineBytes = c.lineBytes;
  canvas.rows = c.height;
  canvas.pixels.assign(size_t(c.lineBytes) * c.height, 1);
  gCanvas = &canvas;
  const double pixels = double(c.width) * c.height;
  for (int i = 0; i < repeats; ++i) {
    Bytes scratch;
    double t0 = Now();
    Bound(c, &canvas, &scratch);
    r.boundSeconds = std::min(r.boundSeconds, Now() - t0);
    scratch = Bytes();

    const uint64_t rss = StatusBytes("VmRSS:");
    ResetResidentPeak();
    WinStubResetPeakLiveBytes();
    const uint64_t live = WinStubLiveBytes();
    t0 = Now();
    r.readResult = ModuleRead(c);
    r.moduleSeconds = std::min(r.moduleSeconds, Now() - t0);
    r.peakLive = std::max(r.peakLive, double(WinStubPeakLiveBytes() - live) / pixels);
    const uint64_t hwm = StatusBytes("VmHWM:");
    r.peakProcess = std::max(r.peakProcess, double(hwm > rss ? hwm - rss : 0) / pixels);
  }
  gCanvas = nullptr;
  return r;
}

// What `fiohost convert` does with the file, stage by stage, in this
// process: the picture made (read, and flattening where there is no
// composite), then encoded at the default settings; and once at libpng's
// defaults for the size comparison.
struct ConvertResult {
  fiohost::PictureStages best;
  double total = 1e30;
  double peakProcess = 0;
  size_t pngBytes = 0;
  size_t defaultPngBytes = 0;
  double defaultEncode = 0;
  const char* source = "";
};

fiohost::FioModule LinkedModule() {
  fiohost::FioModule m;
  m.getFileFmtNum = &kfDLLGetFileFmtNum;
  m.getFormatInfo = &kFioGetFormatInfo;
  m.getFileData = &kFioGetFileData;
  m.fileRead = &kFioFileRead;
  m.action = &kFioAction;
  return m;
}

ConvertResult MeasureConvert(const Case& c, int repeats) {
  ConvertResult r;
  fiohost::FioModule module = LinkedModule();
  const double pixels = double(c.width) * c.height;
  for (int i = 0; i < repeats; ++i) {
    const uint64_t rss = StatusBytes("VmRSS:");
    ResetResidentPeak();
    fiohost::PictureStages t;
    const double t0 = Now();
    std::vector<uint8_t> png;
    {
      fiohost::ConvertedPicture p = fiohost::MakePicture(module, c.path, false, &t);
      r.source = p.source == fiohost::PictureSource::kComposite ? "composite" : "flattened";
      if (p.picture.width == 0 || !fiohost::EncodePicture(p.picture, &png, false, &t))
        std::fprintf(stderr, "%s: no picture\n", c.name.c_str());
      if (i == 0) {
        std::vector<uint8_t> reference;
        const double e0 = Now();
        fiohost::EncodePng(fiohost::RgbaRaster(p.picture.width, p.picture.height, p.picture.pixels),
                           &reference, {6, 1, 0xF8});
        r.defaultEncode = Now() - e0;
        r.defaultPngBytes = reference.size();
      }
    }
    const double total = Now() - t0 - (i == 0 ? r.defaultEncode : 0);
    const uint64_t hwm = StatusBytes("VmHWM:");
    r.peakProcess = std::max(r.peakProcess, double(hwm > rss ? hwm - rss : 0) / pixels);
    r.pngBytes = png.size();
    if (total < r.total) {
      r.total = total;
      r.best = t;
    }
  }
  return r;
}

std::string Machine() {
  std::string cpu = "unknown processor";
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  return std::string(date) + ", " + cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
         " cores";
}

void WriteSvg(const std::string& path, const std::vector<Case>& cases,
              const std::vector<Result>& results, const std::string& machine) {
  double top = 1;
  for (size_t i = 0; i < cases.size(); ++i) {
    top = std::max(top, cases[i].deliveredBytes / results[i].moduleSeconds / 1e6);
    top = std::max(top, cases[i].deliveredBytes / results[i].boundSeconds / 1e6);
  }
  const int rowH = 44, left = 230, width = 560, height = int(cases.size()) * rowH + 90;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' "
               "font-family='sans-serif' font-size='13'>\n<rect width='100%%' height='100%%' "
               "fill='white'/>\n",
               left + width + 90, height);
  std::fprintf(f, "<text x='10' y='22' font-size='15'>Whole-file read, MB/s of delivered lines "
                  "(4096 x 4096; layers 10 x 2048 x 2048)</text>\n");
  std::fprintf(f, "<text x='10' y='40' fill='#555'>%s</text>\n", machine.c_str());
  for (size_t i = 0; i < cases.size(); ++i) {
    const int y = 60 + int(i) * rowH;
    const double m = cases[i].deliveredBytes / results[i].moduleSeconds / 1e6;
    const double b = cases[i].deliveredBytes / results[i].boundSeconds / 1e6;
    std::fprintf(f, "<text x='10' y='%d'>%s</text>\n", y + 20, cases[i].name.c_str());
    std::fprintf(f, "<rect x='%d' y='%d' width='%.1f' height='16' fill='#3572b0'/>\n", left, y + 2,
                 width * m / top);
    std::fprintf(f, "<text x='%.1f' y='%d'>%.0f</text>\n", left + width * m / top + 4, y + 15, m);
    std::fprintf(f, "<rect x='%d' y='%d' width='%.1f' height='16' fill='#bbbbbb'/>\n", left,
                 y + 20, width * b / top);
    std::fprintf(f, "<text x='%.1f' y='%d'>%.0f</text>\n", left + width * b / top + 4, y + 33, b);
  }
  const int ly = height - 18;
  std::fprintf(f,
               "<rect x='%d' y='%d' width='14' height='12' fill='#3572b0'/><text x='%d' y='%d'>"
               "module</text><rect x='%d' y='%d' width='14' height='12' fill='#bbbbbb'/><text "
               "x='%d' y='%d'>bound (same bytes, same run)</text>\n</svg>\n",
               left, ly - 10, left + 18, ly, left + 90, ly - 10, left + 108, ly);
  std::fclose(f);
}

}  // namespace
}  // namespace k32psp

int main(int argc, char** argv) {
  using namespace k32psp;
  if (argc < 2) {
    std::fprintf(stderr, "usage: k32psp_file_bench OUTDIR [REPEATS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::fprintf(stderr, "generating the files in %s ...\n", dir.c_str());
  std::vector<Case> cases;
  cases.push_back(LayerFile(dir, "24-bit raw", 24, kCompressionNone));
  cases.push_back(LayerFile(dir, "24-bit RLE", 24, kCompressionRle));
  cases.push_back(LayerFile(dir, "24-bit LZ77", 24, kCompressionLz77));
  cases.push_back(LayerFile(dir, "8-bit paletted LZ77", 8, kCompressionLz77));
  cases.push_back(LayerFile(dir, "1-bit raw", 1, kCompressionNone));
  cases.push_back(CompositeFile(dir, "JPEG image composite", true));
  cases.push_back(CompositeFile(dir, "channel image composite", false));
  cases.push_back(TenLayers(dir));

  std::vector<Result> results;
  for (const Case& c : cases) {
    std::fprintf(stderr, "%s ...\n", c.name.c_str());
    results.push_back(Measure(c, repeats));
  }
  std::vector<ConvertResult> converts;
  for (const Case& c : cases) {
    std::fprintf(stderr, "convert %s ...\n", c.name.c_str());
    converts.push_back(MeasureConvert(c, std::min(repeats, 3)));
  }

  const std::string machine = Machine();
  std::string table = "Figures of " + machine + " (Release i386, best of " +
                      std::to_string(repeats) + "):\n\n";
  table +=
      "| file | module ms | bound ms | ratio | module MB/s | bound MB/s | peak live / WxH | "
      "process peak / WxH |\n|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    char row[512];
    std::snprintf(row, sizeof row, "| %s%s | %.1f | %.1f | %.2f | %.0f | %.0f | %.2f | %.2f |\n",
                  c.name.c_str(), r.readResult == 1 ? "" : " (read failed)",
                  r.moduleSeconds * 1e3, r.boundSeconds * 1e3, r.moduleSeconds / r.boundSeconds,
                  c.deliveredBytes / r.moduleSeconds / 1e6, c.deliveredBytes / r.boundSeconds / 1e6,
                  r.peakLive, r.peakProcess);
    table += row;
  }
  table +=
      "\nConvert, as `fiohost convert` makes the picture and its PNG (best of " +
      std::to_string(std::min(repeats, 3)) +
      "; bound: the module's read above plus the encoder alone on the same picture; PNG sizes "
      "against libpng's defaults, level 6 and every filter, whose encoding time is the last "
      "column):\n\n"
      "| file | picture | read ms | flatten ms | encode ms | total ms | bound ms | ratio | "
      "process peak / WxH | PNG MB | / libpng defaults | defaults encode ms |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    const ConvertResult& v = converts[i];
    const double bound = results[i].moduleSeconds + v.best.encode;
    char row[512];
    std::snprintf(row, sizeof row,
                  "| %s | %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f | %.1f | %.2f | %.0f |\n",
                  cases[i].name.c_str(), v.source, v.best.read * 1e3, v.best.flatten * 1e3,
                  v.best.encode * 1e3, v.total * 1e3, bound * 1e3, v.total / bound,
                  v.peakProcess, v.pngBytes / 1e6, double(v.pngBytes) / double(v.defaultPngBytes),
                  v.defaultEncode * 1e3);
    table += row;
  }
  std::fputs(table.c_str(), stdout);
  std::ofstream(dir + "/whole_file.md") << table;
  WriteSvg(dir + "/whole_file.svg", cases, results, machine);
  for (const Case& c : cases) std::remove(c.path.c_str());
  return 0;
}
