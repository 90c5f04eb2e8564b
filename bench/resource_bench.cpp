// The hand-built files that try to make the module work or allocate far
// beyond their size, timed on this build with the host that stops every
// bitmap at its first line (and checks each entry point's work), and
// written out so that the Windows build can be timed on the same bytes.
//
//   k32psp_resource_bench OUTDIR
//
// prints one Markdown row per file: its size, the drive's time (every entry
// point: record, image, thumbnail, layers), the stand-in's peak of live
// bytes, the callbacks, and the host's finding when the work passed its
// bound. The files are OUTDIR/<name>.psp.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/checking_host.h"
#include "platform/winstub/winstub.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/resource_cases.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace test;

struct File {
  std::string name;
  Bytes bytes;
};

std::vector<File> Files() {
  std::vector<File> files;
  files.push_back({"shared-channel-run", LayersSharingOneChannelRun(3000, 3000)});
  for (size_t kb : {512, 1024, 2048})
    files.push_back({"nested-channels-" + std::to_string(kb) + "k",
                     LayersNestedInRawChannels(kb * 1024)});
  files.push_back({"jpeg-junk-16384", JpegCompositeFile(16384, 16384, Bytes(300, 0x5A))});
  files.push_back({"jpeg-16x16-as-26000",
                   JpegCompositeFile(26000, 26000, EncodeJpeg(GradientImage(16, 16, 3), false))});
  files.push_back({"jpeg-64-scans-8192", JpegCompositeFile(8192, 8192, ManyScansJpeg(8192))});
  // A real progressive picture of 8192 x 8192 (10 scans): within the
  // decoding budget, decoded in full.
  files.push_back({"jpeg-progressive-8192",
                   JpegCompositeFile(8192, 8192, EncodeJpeg(GradientImage(8192, 8192, 3), true))});
  files.push_back({"one-layer-no-thumbnail", OneLayerWithoutThumbnail()});
  return files;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Run(const std::string& outdir) {
  std::printf("| file | bytes | ms | peak live KiB | callbacks | image | thumbnail | layers | finding |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const File& f : Files()) {
    const std::string path = outdir + "/" + f.name + ".psp";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) {
      std::fprintf(stderr, "resource_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(out);
    robust::HostOptions options;
    options.stopEveryBitmap = true;
    robust::CheckingHost host(options);
    uint8_t head[robust::kHeaderBytes] = {};
    std::memcpy(head, f.bytes.data(), sizeof head);
    WinStubResetControls();
    const double start = Now();
    const robust::DriveResult r = host.Drive(path, f.bytes.size(), head);
    const double ms = (Now() - start) * 1000;
    std::printf("| %s | %zu | %.1f | %.1f | %u | %d | %d | %d | %s |\n", f.name.c_str(),
                f.bytes.size(), ms, double(WinStubPeakLiveBytes()) / 1024, r.callbacks,
                r.image.result, r.thumbnail.result, r.layers.result,
                r.fault.empty() ? "none" : r.fault.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace k32psp

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: k32psp_resource_bench OUTDIR\n");
    return 2;
  }
  return k32psp::Run(argv[1]);
}
