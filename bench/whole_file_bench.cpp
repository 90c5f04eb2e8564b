// Whole-file reads against the physical bound, measured side by side in one
// run on the same bytes. Each case is a generated file (written by the
// fixture writer into the output folder, never stored): the module's time
// is kFioGetFileData plus the full-image read (or kFioAction for the layered
// file) with a host that copies every line into its own canvas. The bound
// does what the fastest reader of the same bytes must do and nothing the
// module avoids: it reads the file through one reused piece buffer, holds
// whole only the streams a decoder needs whole, inflates them with the
// fastest inflate at hand (libdeflate) into planes reused from layer to
// layer, decodes the packets of RLE a band of rows at a time, with the
// fastest RLE decoder at hand, into reused band buffers,
// decodes a JPEG stream with the module's decoder settings into one reused
// line buffer, builds each line with the module's pixel kernels and copies
// it into the same canvas.
// The first repeat checks that the bound's lines are the module's.
// Every figure is kept per repeat: the table gives the best and the median,
// and the range of the per-repeat ratios as the noise.
// Peak memory is the stand-in's most live bytes at once and the growth of
// the process's resident peak during the read, both as multiples of W x H.
// With --wine, the Windows build reads each file too, under Wine
// (k32psp_file_read.exe of that folder, beside its K32PSP.fio), taking turns
// with the Linux build's reads.
//
//   k32psp_file_bench OUTDIR [REPEATS] [--wine WIN32_DIR]
//
// prints a Markdown table, writes it to OUTDIR/whole_file.md and a bar
// chart of MB/s against the bound by path to OUTDIR/whole_file.svg.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/global_heap.h"
#include "bench/bench_support.h"
#include "bench/host_read.h"
#include "bench/png_reference.h"
#include "host/convert_picture.h"
#include "host/host_records.h"
#include "layers/channels.h"
#include "layers/layer_record.h"
#include "platform/winstub/winstub.h"
#include "raster/pixel_kernels.h"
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

using bench::LinkedModule;
using bench::MakePlane;
using bench::Now;
using bench::ResetResidentPeak;
using bench::StatusBytes;

// Image-like content: flat tiles and a noisy gradient, so that the
// compressors meet both runs and detail.

// 16-bit samples, little-endian: the 8-bit content as the high byte and a
// noisy low byte, as 16-bit pictures have.
Bytes MakeWidePlane(int32_t w, int32_t h, uint32_t seed) {
  const Bytes high = MakePlane(w, h, seed);
  Bytes plane(high.size() * 2);
  uint32_t state = seed * 7919u;
  for (size_t i = 0; i < high.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    plane[2 * i] = uint8_t(state >> 24);
    plane[2 * i + 1] = high[i];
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

// A stored stream that the bound decodes whole: where it lies in the file
// and, for a zlib stream, its decoded size.
struct Stream {
  uint64_t offset = 0;
  uint32_t length = 0;
  uint32_t decoded = 0;
};

struct Case {
  std::string name;
  std::string path;
  int32_t width = 0, height = 0;
  uint32_t lineBytes = 0;  // bytes of one delivered line
  bool layers = false;
  // What the bound decodes: zlib streams in file order (delivered a layer's
  // planes at a time), RLE streams, stored planes, or the JPEG stream; and
  // the planes' shape, one or three of 8 or 16-bit samples.
  std::vector<Stream> zlibStreams;
  std::vector<Stream> rleStreams;
  std::vector<Stream> storedPlanes;
  Stream jpeg;
  size_t planesPerLayer = 1;
  uint32_t planeRowBytes = 0;
  bool wide = false;
  uint64_t deliveredBytes = 0;
};

// Seconds of each repeat, and the best and median of them.
struct Samples {
  std::vector<double> seconds;
  double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Median() const {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
};

struct Result {
  Samples module, bound, wine;  // wine: empty when not measured
  double lowRatio = 1e30, highRatio = 0;  // module / bound of each repeat
  double peakLive = 0, peakProcess = 0;
  int32_t readResult = 0;
  int32_t wineResult = 0;
};

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Where each stream lies in the written file, searched in file order.
std::vector<Stream> Locate(const Bytes& file, const std::vector<Bytes>& streams,
                           const std::vector<uint32_t>& decoded) {
  std::vector<Stream> found;
  auto from = file.begin();
  for (size_t i = 0; i < streams.size(); ++i) {
    from = std::search(from, file.end(),
                       std::boyer_moore_horspool_searcher(streams[i].begin(), streams[i].end()));
    if (from == file.end()) {
      std::fprintf(stderr, "stream %zu not found in the written file\n", i);
      std::exit(1);
    }
    found.push_back({uint64_t(from - file.begin()), uint32_t(streams[i].size()), decoded[i]});
    from += ptrdiff_t(streams[i].size());
  }
  return found;
}

LayerPlan Layer(const std::string& name, int32_t w, int32_t h, uint16_t depth,
                const std::vector<Bytes>& planes) {
  LayerPlan l;
  l.name = name;
  l.image = l.mask = {0, 0, w, h};
  if (depth >= 24) {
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
  if (depth == 48) {
    for (uint32_t s = 1; s <= 3; ++s) planes.push_back(MakeWidePlane(kSide, kSide, s));
  } else if (depth == 24) {
    for (uint32_t s = 1; s <= 3; ++s) planes.push_back(MakePlane(kSide, kSide, s));
  } else if (depth == 8) {
    planes.push_back(MakePlane(kSide, kSide, 4));
  } else {
    planes.push_back(MakeBits(kSide, kSide));
  }
  std::vector<Bytes> streams;
  std::vector<uint32_t> decoded;
  for (const Bytes& p : planes) {
    if (compression != kCompressionNone) {
      streams.push_back(EncodeChannel(p, compression));
      decoded.push_back(uint32_t(p.size()));
    }
  }
  c.planesPerLayer = planes.size();
  c.planeRowBytes = uint32_t(planes[0].size() / kSide);
  c.wide = depth == 48;
  PspWriter w(4, 0);
  AddImageAttributes(w, {kSide, kSide, 72.0, 1, compression, depth, 1});
  if (depth == 8) AddPalette(w, ColourPalette(256));
  if (depth == 1) AddPalette(w, ColourPalette(2));
  AddLayerBankOf(w, {Layer("Layer", kSide, kSide, depth, planes)}, compression);
  Write(c.path, w.bytes());
  (compression == kCompressionRle ? c.rleStreams : c.zlibStreams) =
      Locate(w.bytes(), streams, decoded);
  if (compression == kCompressionNone)
    c.storedPlanes = Locate(w.bytes(), planes, std::vector<uint32_t>(planes.size(), 0));
  // 48-bit files are delivered at 24 bits.
  c.lineBytes = depth >= 24 ? kSide * 3 : depth == 8 ? kSide : kSide / 8;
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
  } else {
    for (uint16_t ch = 1; ch <= 3; ++ch) comp.channels.push_back({8, ch, MakePlane(kSide, kSide, ch)});
    c.planesPerLayer = 3;
    c.planeRowBytes = kSide;
  }
  PspWriter w(5, 0);
  AddImageAttributes(w, {kSide, kSide, 72.0, 1, 0, 24, 2});
  AddCompositeBank(w, {comp});
  Write(c.path, w.bytes());
  if (jpeg) {
    c.jpeg = Locate(w.bytes(), {comp.jpegData}, {0})[0];
  } else {
    std::vector<Bytes> planes;
    for (const auto& channel : comp.channels) planes.push_back(channel.data);
    c.storedPlanes = Locate(w.bytes(), planes, {0, 0, 0});
  }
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
  std::vector<LayerPlan> layers;
  std::vector<Bytes> streams;
  std::vector<uint32_t> decoded;
  for (int i = 0; i < kLayerCount; ++i) {
    std::vector<Bytes> planes;
    for (uint32_t s = 1; s <= 3; ++s) planes.push_back(MakePlane(kLayerSide, kLayerSide, s + 3 * i));
    for (const Bytes& p : planes) {
      streams.push_back(EncodeChannel(p, kCompressionLz77));
      decoded.push_back(uint32_t(p.size()));
    }
    layers.push_back(Layer("Layer " + std::to_string(i), kLayerSide, kLayerSide, 24, planes));
  }
  c.planesPerLayer = 3;
  c.planeRowBytes = kLayerSide;
  PspWriter w(4, 0);
  AddImageAttributes(w, {kLayerSide, kLayerSide, 72.0, 1, kCompressionLz77, 24, kLayerCount});
  AddLayerBankOf(w, layers, kCompressionLz77);
  Write(c.path, w.bytes());
  c.zlibStreams = Locate(w.bytes(), streams, decoded);
  c.lineBytes = kLayerSide * 3;
  c.deliveredBytes = uint64_t(c.lineBytes) * kLayerSide * kLayerCount;
  return c;
}

using bench::LinkedModule;
using bench::ResetResidentPeak;
using bench::StatusBytes;

bench::FileRead ReadOf(const Case& c) {
  return {c.path, c.lineBytes, c.height, c.layers};
}

// The Windows build's reader under Wine (k32psp_file_read.exe beside its
// K32PSP.fio), which reads one file per request.
class WineReader {
 public:
  bool Start(const std::string& win32) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0) return false;
    if (::pipe(fromChild) != 0) {
      ::close(toChild[0]);
      ::close(toChild[1]);
      return false;
    }
    const std::string exe = win32 + "/k32psp_file_read.exe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
      ::execlp("wine", "wine", exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (pid_ < 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      return false;
    }
    to_ = ::fdopen(toChild[1], "w");
    from_ = ::fdopen(fromChild[0], "r");
    return to_ && from_;
  }

  // One read of the file; false when the reader does not answer.
  bool Read(const Case& c, double* seconds, int32_t* result) {
    if (!to_ || !from_) return false;
    std::fprintf(to_, "%u %d %s %s\n", c.lineBytes, c.height, c.layers ? "layers" : "image",
                 c.path.c_str());
    std::fflush(to_);
    int r = 0;
    if (std::fscanf(from_, "%lf %d", seconds, &r) != 2) return false;
    *result = r;
    return true;
  }

  ~WineReader() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// The host's canvas as the bound fills it: delivered bytes copied in
// order, line by line, wrapping at the last row as the layers do.
class CanvasCopy {
 public:
  CanvasCopy(Bytes& canvas, uint32_t lineBytes) : canvas_(canvas), lineBytes_(lineBytes) {}
  void Put(const uint8_t* from, size_t n) {
    while (n) {
      const size_t take = std::min<size_t>(n, lineBytes_ - inLine_);
      std::memcpy(canvas_.data() + at_ + inLine_, from, take);
      from += take;
      n -= take;
      inLine_ += take;
      if (inLine_ == lineBytes_) {
        inLine_ = 0;
        at_ += lineBytes_;
        if (at_ + lineBytes_ > canvas_.size()) at_ = 0;
      }
    }
  }

 private:
  Bytes& canvas_;
  const uint32_t lineBytes_;
  size_t at_ = 0, inLine_ = 0;
};

// The bound's reads of the file: pieces into one reused buffer, handed on
// as they come.
constexpr size_t kPieceBytes = 128 * 1024;

class PieceReader {
 public:
  explicit PieceReader(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY)), piece_(new uint8_t[kPieceBytes]) {}
  ~PieceReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t Size() const { return uint64_t(::lseek(fd_, 0, SEEK_END)); }
  // Reads up to `end` through the piece buffer, each piece given to `use`.
  template <typename Use>
  void ReadTo(uint64_t end, Use use) {
    ::lseek(fd_, off_t(at_), SEEK_SET);
    while (at_ < end) {
      const ssize_t n = ::read(fd_, piece_.get(), size_t(std::min<uint64_t>(kPieceBytes, end - at_)));
      if (n <= 0) return;
      use(piece_.get(), size_t(n));
      at_ += uint64_t(n);
    }
  }
  // Reads `length` bytes at `offset` into `to`, wherever the reader is.
  void ReadAt(uint8_t* to, uint32_t length, uint64_t offset) {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, to + done, length - done, off_t(offset + done));
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  // Reads the next `length` bytes whole into `to`.
  void ReadWhole(uint8_t* to, uint32_t length) {
    ::lseek(fd_, off_t(at_), SEEK_SET);
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::read(fd_, to + done, length - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    at_ += done;
  }

 private:
  int fd_;
  std::unique_ptr<uint8_t[]> piece_;
  uint64_t at_ = 0;
};

void Skip(const uint8_t*, size_t) {}

// Decodes one JPEG stream as the module's decoder is set up (RGB or grey
// out, chroma replicated), one row at a time into one reused line buffer,
// each row copied into the canvas.
bool DecodeJpegRows(const uint8_t* data, uint32_t length, CanvasCopy* out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, length);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  const size_t stride = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  std::unique_ptr<uint8_t[]> line(new uint8_t[stride]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = line.get();
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    out->Put(line.get(), stride);
  }
  const bool whole = cinfo.output_scanline == cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return whole;
}

// A layer's planes as the bound holds them: one or three, of 8 or 16-bit
// samples, each row rowBytes long.
struct Shape {
  size_t planes;
  uint32_t rowBytes;
  bool wide;
};

Shape ShapeOf(const Case& c) { return {c.planesPerLayer, c.planeRowBytes, c.wide}; }

// One delivered line from the rows of a layer's planes: 16-bit samples
// narrowed in place, three planes interleaved into `line`, one plane's row
// copied into `line`. A reader through the contract hands every line over
// in a buffer block of its own (a host may take its size with GlobalSize),
// so a row is never delivered where it lies in a plane or a band.
const uint8_t* AssembleLine(const Shape& shape, uint32_t width, uint8_t* const* rows,
                            uint8_t* line) {
  if (shape.wide)
    for (size_t k = 0; k < shape.planes; ++k) kernels::NarrowSamples16(rows[k], rows[k], width);
  if (shape.planes == 3) {
    kernels::InterleaveRgb(line, rows[0], rows[1], rows[2], width);
    return line;
  }
  std::memcpy(line, rows[0], shape.wide ? width : shape.rowBytes);
  return line;
}

// Every line of one layer whose planes are held whole.
void DeliverPlanes(const Case& c, const Shape& shape, uint8_t* const* planes, uint8_t* line,
                   CanvasCopy* out) {
  uint8_t* rows[3] = {};
  for (int32_t y = 0; y < c.height; ++y) {
    for (size_t k = 0; k < shape.planes; ++k) rows[k] = planes[k] + size_t(y) * shape.rowBytes;
    out->Put(AssembleLine(shape, uint32_t(c.width), rows, line), c.lineBytes);
  }
}

// One plane's RLE stored data decoded in order, a band of rows at a time,
// with the fastest decoder at hand (the module's kernel, 2.7 x a plain loop
// of one memset or memcpy per packet): the stored data is read a piece at a
// time into one buffer (a packet cut by a piece's end moves to the front and
// the next piece completes it), the packets decoded into one reused band
// buffer; the bytes the last packet of a band writes past it start the next.
class RleBand {
 public:
  RleBand(const Stream& s, uint32_t planeBytes, uint32_t bandBytes)
      : next_(s.offset), unread_(s.length), room_(planeBytes),
        band_(new uint8_t[bandBytes + kRleOverrun]) {}
  // The plane's next `count` bytes (zero past the packets).
  uint8_t* Next(PieceReader& file, uint32_t count) {
    std::memmove(band_.get(), band_.get() + given_, held_ - given_);
    held_ -= given_;
    given_ = count;
    while (held_ < count && room_ > 0) {
      const bool last = unread_ == 0;
      if (inHeld_ || last) {
        const RleProgress done = DecodeRleUntil(uint32_t(inHeld_), piece_ + inAt_, room_,
                                                band_.get() + held_, last, count - held_);
        inAt_ += done.consumed;
        inHeld_ -= done.consumed;
        held_ += done.written;
        room_ -= done.written;
        if (held_ >= count || last) break;
      }
      std::memmove(piece_, piece_ + inAt_, inHeld_);
      inAt_ = 0;
      const uint32_t n = uint32_t(std::min<uint64_t>(unread_, sizeof piece_ - inHeld_));
      file.ReadAt(piece_ + inHeld_, n, next_);
      next_ += n;
      unread_ -= n;
      inHeld_ += n;
    }
    if (held_ < count) {
      std::memset(band_.get() + held_, 0, count - held_);
      held_ = count;
    }
    return band_.get();
  }

 private:
  uint64_t next_;
  uint32_t unread_, room_;
  std::unique_ptr<uint8_t[]> band_;
  uint32_t held_ = 0, given_ = 0;
  size_t inAt_ = 0, inHeld_ = 0;
  uint8_t piece_[kPieceBytes];
};

// The least a reader does with the file: see the comment at the top.
void Bound(const Case& c, Bytes& canvas) {
  PieceReader file(c.path);
  const uint64_t fileSize = file.Size();
  CanvasCopy out(canvas, c.lineBytes);
  std::unique_ptr<uint8_t[]> line(new uint8_t[c.lineBytes]);
  const size_t planeBytes = size_t(c.planeRowBytes) * size_t(c.height);
  if (c.jpeg.length) {
    file.ReadTo(c.jpeg.offset, Skip);
    std::unique_ptr<uint8_t[]> stream(new uint8_t[c.jpeg.length]);
    file.ReadWhole(stream.get(), c.jpeg.length);
    if (!DecodeJpegRows(stream.get(), c.jpeg.length, &out))
      std::fprintf(stderr, "JPEG decode failed\n");
    file.ReadTo(fileSize, Skip);
  } else if (!c.zlibStreams.empty()) {
    // One buffer for the stored stream, and one layer's planes, both reused.
    uint32_t longest = 0;
    for (const Stream& s : c.zlibStreams) longest = std::max(longest, s.length);
    std::unique_ptr<uint8_t[]> stream(new uint8_t[longest]);
    std::vector<std::unique_ptr<uint8_t[]>> planes;
    uint8_t* planeData[3] = {};
    for (size_t k = 0; k < c.planesPerLayer; ++k) {
      planes.emplace_back(new uint8_t[c.zlibStreams[k].decoded]);
      planeData[k] = planes.back().get();
      // Large pages, as the module asks for its planes.
      AdviseLargePages(planeData[k], c.zlibStreams[k].decoded);
    }
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (size_t i = 0; i < c.zlibStreams.size(); ++i) {
      const Stream& s = c.zlibStreams[i];
      file.ReadTo(s.offset, Skip);
      file.ReadWhole(stream.get(), s.length);
      size_t produced = 0;
      libdeflate_zlib_decompress(d, stream.get(), s.length, planeData[i % c.planesPerLayer],
                                 s.decoded, &produced);
      if (produced != s.decoded) std::fprintf(stderr, "inflate gave %zu bytes\n", produced);
      // A layer's lines once its planes are there.
      if (i % c.planesPerLayer == c.planesPerLayer - 1)
        DeliverPlanes(c, ShapeOf(c), planeData, line.get(), &out);
    }
    libdeflate_free_decompressor(d);
    file.ReadTo(fileSize, Skip);
  } else if (!c.rleStreams.empty()) {
    // The three streams decoded side by side a band of rows at a time into
    // reused buffers (16-bit samples narrowed in them), each band's lines
    // delivered before the next is decoded.
    file.ReadTo(c.rleStreams[0].offset, Skip);
    const int32_t band = int32_t(std::max<size_t>(1, kPieceBytes / c.planeRowBytes));
    std::vector<std::unique_ptr<RleBand>> planes;
    for (size_t k = 0; k < c.planesPerLayer; ++k)
      planes.push_back(std::make_unique<RleBand>(c.rleStreams[k], uint32_t(planeBytes),
                                                 uint32_t(band) * c.planeRowBytes));
    uint8_t* bands[3] = {};
    uint8_t* rows[3] = {};
    for (int32_t y0 = 0; y0 < c.height; y0 += band) {
      const int32_t n = std::min(band, c.height - y0);
      for (size_t k = 0; k < c.planesPerLayer; ++k)
        bands[k] = planes[k]->Next(file, uint32_t(n) * c.planeRowBytes);
      for (int32_t y = 0; y < n; ++y) {
        for (size_t k = 0; k < c.planesPerLayer; ++k)
          rows[k] = bands[k] + size_t(y) * c.planeRowBytes;
        out.Put(AssembleLine(ShapeOf(c), uint32_t(c.width), rows, line.get()), c.lineBytes);
      }
    }
  } else {
    // Stored planes: bands of rows of each plane read into reused buffers,
    // each band's lines delivered before the next is read.
    file.ReadTo(c.storedPlanes[0].offset, Skip);
    const int32_t band = int32_t(std::max<size_t>(1, kPieceBytes / c.planeRowBytes));
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    for (size_t k = 0; k < c.planesPerLayer; ++k)
      buffers.emplace_back(new uint8_t[size_t(band) * c.planeRowBytes]);
    uint8_t* rows[3] = {};
    for (int32_t y0 = 0; y0 < c.height; y0 += band) {
      const int32_t n = std::min(band, c.height - y0);
      for (size_t k = 0; k < c.planesPerLayer; ++k)
        file.ReadAt(buffers[k].get(), uint32_t(n) * c.planeRowBytes,
                    c.storedPlanes[k].offset + uint64_t(y0) * c.planeRowBytes);
      for (int32_t y = 0; y < n; ++y) {
        for (size_t k = 0; k < c.planesPerLayer; ++k)
          rows[k] = buffers[k].get() + size_t(y) * c.planeRowBytes;
        out.Put(AssembleLine(ShapeOf(c), uint32_t(c.width), rows, line.get()), c.lineBytes);
      }
    }
  }
}

// `repeats` of the bound, the module and, with a Wine reader, the Windows
// build, taking turns so that all three meet the same load.
Result Measure(const Case& c, int repeats, WineReader* wine) {
  Result r;
  const fiohost::FioModule module = LinkedModule();
  const bench::FileRead read = ReadOf(c);
  std::vector<uint8_t> canvas = bench::MakeCanvas(read);
  const double pixels = double(c.width) * c.height;
  Bytes boundLines;
  for (int i = 0; i < repeats; ++i) {
    double t0 = Now();
    Bound(c, canvas);
    const double bound = Now() - t0;
    r.bound.seconds.push_back(bound);
    if (i == 0) {
      boundLines = canvas;
      std::fill(canvas.begin(), canvas.end(), uint8_t(1));
    }

    const uint64_t rss = StatusBytes("VmRSS:");
    ResetResidentPeak();
    WinStubResetPeakLiveBytes();
    const uint64_t live = WinStubLiveBytes();
    t0 = Now();
    r.readResult = bench::ReadWholeFile(module, read, &canvas);
    const double seconds = Now() - t0;
    r.module.seconds.push_back(seconds);
    // The bound delivers the module's lines: a bound that differs has
    // skipped work.
    if (i == 0 && r.readResult == 1 && boundLines != canvas)
      std::fprintf(stderr, "%s: the bound's lines differ from the module's\n", c.name.c_str());
    boundLines = Bytes();
    r.lowRatio = std::min(r.lowRatio, seconds / bound);
    r.highRatio = std::max(r.highRatio, seconds / bound);
    r.peakLive = std::max(r.peakLive, double(WinStubPeakLiveBytes() - live) / pixels);
    const uint64_t hwm = StatusBytes("VmHWM:");
    r.peakProcess = std::max(r.peakProcess, double(hwm > rss ? hwm - rss : 0) / pixels);
    double wineSeconds = 0;
    if (wine && wine->Read(c, &wineSeconds, &r.wineResult)) r.wine.seconds.push_back(wineSeconds);
  }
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
  double encoderAlone = 0;
  const char* source = "";
};

// The fastest of the encoder's settings, alone on the raster, whose PNG is no
// larger than libpng's defaults make it (the smallest's time when none is):
// the encoding a convert at the speed of compression would spend.
double FastestEncoderAlone(const fiohost::Raster& raster, size_t defaultBytes) {
  const fiohost::PngChoice settings[] = {fiohost::kPngFast, {6, 1, 0x20}, {7, 1, 0x20},
                                         {6, 1, 0xF8}, fiohost::kPngCompact,
                                         fiohost::kPngSmallest};
  double fastest = 1e30, smallestTime = 0;
  size_t smallest = SIZE_MAX;
  for (const fiohost::PngChoice& c : settings) {
    std::vector<uint8_t> png;
    double best = 1e30;
    for (int k = 0; k < 2; ++k) {
      const double t0 = Now();
      fiohost::EncodePng(raster, &png, c);
      best = std::min(best, Now() - t0);
    }
    if (png.size() <= defaultBytes) fastest = std::min(fastest, best);
    if (png.size() < smallest) {
      smallest = png.size();
      smallestTime = best;
    }
  }
  return fastest < 1e30 ? fastest : smallestTime;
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
    double aside = 0;  // the reference encodings, not convert's time
    {
      fiohost::ConvertedPicture p = fiohost::MakePicture(module, c.path, false, fiohost::PictureSource::kAuto, &t);
      r.source = p.outcome.flattened ? "flattened" : "composite";
      if (p.picture.width == 0 || !fiohost::EncodePicture(p.picture, &png, false, &t))
        std::fprintf(stderr, "%s: no picture\n", c.name.c_str());
      // The peak of convert's own work, before the reference encodings.
      const uint64_t hwm = StatusBytes("VmHWM:");
      r.peakProcess = std::max(r.peakProcess, double(hwm > rss ? hwm - rss : 0) / pixels);
      if (i == 0) {
        const double e0 = Now();
        const fiohost::Raster raster =
            fiohost::RgbaRaster(p.picture.width, p.picture.height, p.picture.pixels);
        std::vector<uint8_t> reference;
        ::bench::LibpngDefaultsPng(raster, &reference);
        r.defaultEncode = Now() - e0;
        r.defaultPngBytes = reference.size();
        r.encoderAlone = FastestEncoderAlone(raster, reference.size());
        aside = Now() - e0;
      }
    }
    const double total = Now() - t0 - aside;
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

// Milliseconds of a time, to a tenth (to a hundredth below 10 ms).
std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 0.01 ? "%.2f" : "%.1f", seconds * 1e3);
  return text;
}

// The one-minute load average, as the machine's other work during the run.
double Load() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

void WriteSvg(const std::string& path, const std::vector<Case>& cases,
              const std::vector<Result>& results, const std::string& machine) {
  // Bars of each file: the module on Linux, under Wine when measured, the bound.
  // Medians of the repeats; a figure not measured is 0.
  struct Bar {
    const char* colour;
    const char* label;
    Samples Result::*samples;
  };
  auto median = [](const Result& r, Samples Result::*samples) {
    return (r.*samples).seconds.empty() ? 0.0 : (r.*samples).Median();
  };
  std::vector<Bar> bars = {{"#3572b0", "module", &Result::module}};
  const bool wine = std::any_of(results.begin(), results.end(),
                                [](const Result& r) { return !r.wine.seconds.empty(); });
  if (wine) bars.push_back({"#e08a1e", "module under Wine", &Result::wine});
  bars.push_back({"#bbbbbb", "bound (same bytes, same run)", &Result::bound});
  double top = 1;
  for (size_t i = 0; i < cases.size(); ++i)
    for (const Bar& bar : bars)
      if (median(results[i], bar.samples) > 0)
        top = std::max(top, cases[i].deliveredBytes / median(results[i], bar.samples) / 1e6);
  const int barH = 18, rowH = int(bars.size()) * barH + 10, left = 230, width = 560;
  const int height = int(cases.size()) * rowH + 90;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' "
               "font-family='sans-serif' font-size='13'>\n<rect width='100%%' height='100%%' "
               "fill='white'/>\n",
               left + width + 90, height);
  std::fprintf(f, "<text x='10' y='22' font-size='15'>Whole-file read, MB/s of delivered lines, "
                  "median (4096 x 4096; layers 10 x 2048 x 2048)</text>\n");
  std::fprintf(f, "<text x='10' y='40' fill='#555'>%s</text>\n", machine.c_str());
  for (size_t i = 0; i < cases.size(); ++i) {
    const int y = 60 + int(i) * rowH;
    std::fprintf(f, "<text x='10' y='%d'>%s</text>\n", y + rowH / 2 + 4, cases[i].name.c_str());
    for (size_t k = 0; k < bars.size(); ++k) {
      const double seconds = median(results[i], bars[k].samples);
      if (seconds <= 0) continue;
      const double mbs = cases[i].deliveredBytes / seconds / 1e6;
      const int by = y + 2 + int(k) * barH;
      std::fprintf(f, "<rect x='%d' y='%d' width='%.1f' height='16' fill='%s'/>\n", left, by,
                   width * mbs / top, bars[k].colour);
      std::fprintf(f, "<text x='%.1f' y='%d'>%.0f</text>\n", left + width * mbs / top + 4,
                   by + 13, mbs);
    }
  }
  int lx = left;
  const int ly = height - 18;
  for (const Bar& bar : bars) {
    std::fprintf(f, "<rect x='%d' y='%d' width='14' height='12' fill='%s'/><text x='%d' y='%d'>"
                    "%s</text>\n", lx, ly - 10, bar.colour, lx + 18, ly, bar.label);
    lx += 18 + 8 * int(std::strlen(bar.label)) + 20;
  }
  std::fprintf(f, "</svg>\n");
  std::fclose(f);
}

}  // namespace
}  // namespace k32psp

int main(int argc, char** argv) {
  using namespace k32psp;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string win32;
  // --only NAME (repeatable): the cases whose names contain NAME, and no
  // convert; for measuring a few paths on a busy machine.
  std::vector<std::string> only;
  // --keep: the generated files stay in OUTDIR (to compare traces of them).
  bool keep = false;
  // --convert: the convert stages of the --only cases too.
  bool convert = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--keep" || args[i] == "--convert") {
      (args[i] == "--keep" ? keep : convert) = true;
      args.erase(args.begin() + ptrdiff_t(i));
    } else if ((args[i] == "--wine" || args[i] == "--only") && i + 1 < args.size()) {
      (args[i] == "--wine" ? win32 : only.emplace_back()) = args[i + 1];
      args.erase(args.begin() + ptrdiff_t(i), args.begin() + ptrdiff_t(i) + 2);
    } else {
      ++i;
    }
  }
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr,
                 "usage: k32psp_file_bench OUTDIR [REPEATS] [--wine WIN32_DIR] [--only NAME]... "
                 "[--convert] [--keep]\n");
    return 2;
  }
  const std::string dir = args[0];
  const int repeats = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 5;
  std::fprintf(stderr, "generating the files in %s ...\n", dir.c_str());
  std::vector<Case> cases;
  // Each case is generated only when it is measured.
  const auto add = [&](const std::string& name, const std::function<Case()>& make) {
    const bool wanted = only.empty() || std::any_of(only.begin(), only.end(), [&](const auto& n) {
                          return name.find(n) != std::string::npos;
                        });
    if (wanted) cases.push_back(make());
  };
  add("24-bit raw", [&] { return LayerFile(dir, "24-bit raw", 24, kCompressionNone); });
  add("24-bit RLE", [&] { return LayerFile(dir, "24-bit RLE", 24, kCompressionRle); });
  add("24-bit LZ77", [&] { return LayerFile(dir, "24-bit LZ77", 24, kCompressionLz77); });
  add("48-bit raw", [&] { return LayerFile(dir, "48-bit raw", 48, kCompressionNone); });
  add("48-bit RLE", [&] { return LayerFile(dir, "48-bit RLE", 48, kCompressionRle); });
  add("48-bit LZ77", [&] { return LayerFile(dir, "48-bit LZ77", 48, kCompressionLz77); });
  add("8-bit paletted LZ77",
      [&] { return LayerFile(dir, "8-bit paletted LZ77", 8, kCompressionLz77); });
  add("1-bit raw", [&] { return LayerFile(dir, "1-bit raw", 1, kCompressionNone); });
  add("JPEG image composite", [&] { return CompositeFile(dir, "JPEG image composite", true); });
  add("channel image composite",
      [&] { return CompositeFile(dir, "channel image composite", false); });
  add("10 layers LZ77 (action)", [&] { return TenLayers(dir); });

  const bool wine = !win32.empty();
  WineReader reader;
  if (wine && !reader.Start(win32)) {
    std::fprintf(stderr, "cannot run wine %s/k32psp_file_read.exe\n", win32.c_str());
    return 1;
  }
  const double loadBefore = Load();
  std::vector<Result> results;
  for (const Case& c : cases) {
    std::fprintf(stderr, "%s ...\n", c.name.c_str());
    results.push_back(Measure(c, repeats, wine ? &reader : nullptr));
    if (wine && results.back().wine.seconds.empty())
      std::fprintf(stderr, "the Windows build did not answer under Wine (%s)\n", win32.c_str());
  }
  std::vector<ConvertResult> converts;
  for (const Case& c : cases) {
    if (!only.empty() && !convert) break;
    std::fprintf(stderr, "convert %s ...\n", c.name.c_str());
    converts.push_back(MeasureConvert(c, std::min(repeats, 3)));
  }

  const std::string machine = Machine();
  char loadText[64];
  std::snprintf(loadText, sizeof loadText, "load %.1f to %.1f", std::min(loadBefore, Load()),
                std::max(loadBefore, Load()));
  std::string table = "Figures of " + machine + ", " + loadText + " (Release i386" +
                      (wine ? "; Windows build under Wine" : "") + ", " +
                      std::to_string(repeats) +
                      " repeats, best / median; noise: the lowest and highest of the repeats' "
                      "module / bound):\n\n";
  table += "| file | module ms | bound ms | ratio of medians | noise | ";
  if (wine) table += "Wine ms | Wine / Linux | ";
  table += "module MB/s | peak live / WxH | process peak / WxH |\n|---|---:|---:|---:|---:|";
  if (wine) table += "---:|---:|";
  table += "---:|---:|---:|\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    char wineColumns[64] = "";
    if (wine && !r.wine.seconds.empty())
      std::snprintf(wineColumns, sizeof wineColumns, " %s / %s%s | %.2f |",
                    Ms(r.wine.Best()).c_str(), Ms(r.wine.Median()).c_str(),
                    r.wineResult == 1 ? "" : " (read failed)",
                    r.wine.Median() / r.module.Median());
    else if (wine)
      std::snprintf(wineColumns, sizeof wineColumns, " - | - |");
    char row[512];
    std::snprintf(row, sizeof row,
                  "| %s%s | %s / %s | %s / %s | %.2f | %.2f to %.2f |%s %.0f | %.2f | "
                  "%.2f |\n",
                  c.name.c_str(), r.readResult == 1 ? "" : " (read failed)",
                  Ms(r.module.Best()).c_str(), Ms(r.module.Median()).c_str(),
                  Ms(r.bound.Best()).c_str(), Ms(r.bound.Median()).c_str(), r.module.Median() / r.bound.Median(), r.lowRatio,
                  r.highRatio, wineColumns, c.deliveredBytes / r.module.Median() / 1e6,
                  r.peakLive, r.peakProcess);
    table += row;
  }
  table +=
      "\nConvert, as `fiohost convert` makes the picture and its PNG (best of " +
      std::to_string(std::min(repeats, 3)) +
      "; bound: the module's read above plus the fastest of the encoder's settings alone on the "
      "same picture among those no larger than libpng's defaults; PNG sizes against libpng's "
      "own defaults, level 6 and every filter on one core, whose encoding time is the last "
      "column):\n\n"
      "| file | picture | read ms | flatten ms | encode ms | total ms | bound ms | ratio | "
      "process peak / WxH | PNG MB | / libpng defaults | defaults encode ms |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t i = 0; i < converts.size(); ++i) {
    const ConvertResult& v = converts[i];
    const double bound = results[i].module.Best() + v.encoderAlone;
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
  if (!keep)
    for (const Case& c : cases) std::remove(c.path.c_str());
  return 0;
}
