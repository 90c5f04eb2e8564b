// libFuzzer target for the host's conversion: the input is a file a user
// converts. It goes through what `convert` does with it (the record, the
// layer properties, the layers, the choice of picture, the composite, the
// flattening and groups, the vector layers drawn with their text, and the
// PNG encoder on one thread, in memory; or the layered document written as
// OpenRaster or PSD into the fuzzer's scratch folder), with the module
// linked in, under host limits small enough for fast runs. Besides
// crashes it checks the host's work: the peak of heap bytes live during one
// conversion and its processor time, each against a bound of the input's
// size plus the pixels the limits let it hold and the picture it makes; a
// run past them traps like a crash.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "host/convert_picture.h"
#include "host/host_limits.h"
#include "host/layered_document.h"
#include "host/module_loader.h"
#include "host/ora_output.h"
#include "host/picture_choice.h"
#include "host/png_output.h"
#include "host/psd_output.h"
#include "plugin/exports.h"

namespace {

// The limits of the runs: pictures of up to a million pixels, 64 MiB of
// rows held.
constexpr uint64_t kMaxSide = 4096;
constexpr uint64_t kMaxArea = uint64_t(1) << 20;
constexpr uint64_t kMaxHeld = uint64_t(64) << 20;

// The work bound: a fixed part, per input byte, and per pixel of the
// largest picture the limits allow (canvas, group canvases, composite,
// encoder rows: a few copies at 8 bytes a pixel at most).
constexpr uint64_t kFixedBytes = uint64_t(16) << 20;
constexpr uint64_t kBytesPerInputByte = 2048;
// Time under the fuzzer's instrumentation: the module's lines and the
// painting follow the layers, which the input's bytes bound; the encoder
// follows the picture.
constexpr double kFixedSeconds = 4.0;
constexpr double kSecondsPerInputByte = 200e-6;
constexpr double kSecondsPerPicturePixel = 4e-6;
// A layered document encodes each layer, its mask and the merged image
// (each bounded by the limits, their number by the input's bytes).
constexpr double kSecondsPerWrittenPixel = 4e-6;

std::atomic<uint64_t> g_live{0}, g_peak{0};

void OnMalloc(const volatile void* p, size_t size) {
  const uint64_t now = g_live.fetch_add(size) + size;
  uint64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void OnFree(const volatile void* p) {
  if (p) g_live.fetch_sub(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

// The module as a loaded one would be, from the entry points linked in.
fiohost::FioModule& Module() {
  static fiohost::FioModule module = [] {
    fiohost::FioModule m;
    m.getFileFmtNum = &kfDLLGetFileFmtNum;
    m.getFormatInfo = &kFioGetFormatInfo;
    m.getFileData = &kFioGetFileData;
    m.fileRead = reinterpret_cast<FioFileReadProc>(&kFioFileRead);
    m.action = &kFioAction;
    return m;
  }();
  return module;
}

// Hands a layered document on to a writer and counts the pixels it was
// given to encode: the layers, their masks and the merged image.
class CountingWriter : public fiohost::LayeredWriter {
 public:
  explicit CountingWriter(fiohost::LayeredWriter* writer) : writer_(writer) {}
  bool Begin(const fiohost::LayeredDocument& doc) override { return writer_->Begin(doc); }
  bool Layer(const fiohost::LayeredDocument& doc, size_t node,
             const fiohost::LayeredPixels& pixels) override {
    pixels_ += double(pixels.image.width) * double(pixels.image.height) +
               double(pixels.maskWidth) * double(pixels.maskHeight);
    return writer_->Layer(doc, node, pixels);
  }
  bool Finish(const fiohost::LayeredDocument& doc, const fiohost::RgbaImage& merged) override {
    pixels_ += double(merged.width) * double(merged.height);
    return writer_->Finish(doc, merged);
  }
  std::string why() const override { return writer_->why(); }
  double pixels() const { return pixels_; }

 private:
  fiohost::LayeredWriter* writer_;
  double pixels_ = 0;
};

// Writes the file as a layered document (OpenRaster or PSD) into the
// scratch folder, removed again; the pixels handed to the writer.
double WriteLayeredDocument(bool ora, bool keepPartial) {
  const std::string out = k32psp::fuzzing::ScratchPath(ora ? "output.ora" : "output.psd");
  double pixels = 0;
  {
    std::unique_ptr<fiohost::LayeredWriter> writer;
    if (ora)
      writer = std::make_unique<fiohost::OraWriter>(out);
    else
      writer = std::make_unique<fiohost::PsdFileWriter>(out);
    CountingWriter counting(writer.get());
    fiohost::WriteLayered(Module(), k32psp::fuzzing::InputPath(), &counting, true, nullptr,
                          keepPartial);
    pixels = counting.pixels();
  }
  std::remove(out.c_str());
  return pixels;
}

// The picture convert writes as PNG, encoded in memory; its pixels.
double WritePicture(fiohost::PictureSource source, bool keepLayers, bool sixteen) {
  fiohost::ConvertedPicture c = fiohost::MakePicture(Module(), k32psp::fuzzing::InputPath(),
                                                     keepLayers, source, nullptr, sixteen);
  if (c.picture.width <= 0) return 0;
  const fiohost::RgbaImage& p = c.picture;
  fiohost::Raster raster = p.wide.empty() ? fiohost::RgbaRaster(p.width, p.height, p.pixels)
                                          : fiohost::Rgba16Raster(p.width, p.height, p.wide);
  std::vector<uint8_t> png;
  fiohost::EncodePng(raster, &png, fiohost::kPngFast, 1);
  return double(p.width) * double(p.height);
}

void Fault(const char* what, double value, double bound) {
  std::fprintf(stderr, "fiohost fuzz check failed: %s %.0f above the bound %.0f\n", what, value,
               bound);
  __builtin_trap();
}

}  // namespace

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fiohost::HostLimits limits;
  limits.width = limits.height = kMaxSide;
  limits.area = kMaxArea;
  limits.memory = kMaxHeld;
  fiohost::SetLimits(limits);
  __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!k32psp::fuzzing::WriteInput(data, size)) return 0;
  // The last byte chooses as a user would: the source, --layers, --depth 16
  // for a PNG; or a layered format (--format ora or psd) and --keep-partial.
  const uint8_t choice = size ? data[size - 1] : 0;
  const fiohost::PictureSource source = choice % 3 == 1   ? fiohost::PictureSource::kComposite
                                        : choice % 3 == 2 ? fiohost::PictureSource::kFlatten
                                                          : fiohost::PictureSource::kAuto;
  const bool keepLayers = choice & 8;
  const bool sixteen = choice & 16;
  const unsigned format = (choice >> 5) & 3;  // 0, 1: PNG; 2: OpenRaster; 3: PSD
  const bool keepPartial = choice & 4;

  const uint64_t before = g_live.load();
  g_peak.store(before);
  const std::clock_t t0 = std::clock();
  const double pixels = format < 2 ? WritePicture(source, keepLayers, sixteen)
                                   : WriteLayeredDocument(format == 2, keepPartial);
  const double seconds = double(std::clock() - t0) / CLOCKS_PER_SEC;
  const uint64_t peak = g_peak.load() - before;
  const double memoryBound = double(kFixedBytes) + double(kBytesPerInputByte) * double(size) +
                             double(kMaxHeld) + 24.0 * double(kMaxArea);
  if (double(peak) > memoryBound) Fault("peak heap bytes", double(peak), memoryBound);
  const double perPixel = format < 2 ? kSecondsPerPicturePixel : kSecondsPerWrittenPixel;
  const double timeBound =
      kFixedSeconds + kSecondsPerInputByte * double(size) + perPixel * pixels;
  if (seconds > timeBound) Fault("milliseconds", seconds * 1000, timeBound * 1000);
  return 0;
}
