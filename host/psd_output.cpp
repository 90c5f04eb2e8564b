#include "host/psd_output.h"

#include "host/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fiohost {

// The sRGB profile's bytes (generated from Debian's colord-data).
extern const unsigned char kSrgbProfile[];
extern const size_t kSrgbProfileSize;

namespace {

// The file's vocabulary.
constexpr uint16_t kVersion = 1;
constexpr uint16_t kColourModeRgb = 3;
constexpr uint16_t kResolutionInfo = 1005;
constexpr uint16_t kIccProfile = 1039;
constexpr uint16_t kUnitPixelsPerInch = 1;
constexpr uint16_t kUnitInches = 1;
constexpr uint16_t kRaw = 0;
constexpr uint16_t kPackBits = 1;
constexpr int16_t kChannelAlpha = -1;
constexpr int16_t kChannelUserMask = -2;
constexpr uint8_t kFlagTransparencyProtected = 1 << 0;
constexpr uint8_t kFlagHidden = 1 << 1;
constexpr uint8_t kMaskRelativeToLayer = 1 << 0;  // a linked mask moves with its layer
constexpr uint8_t kMaskDisabled = 1 << 1;
constexpr uint8_t kMaskInvertOnBlend = 1 << 2;
constexpr uint32_t kMaskDataSize = 20;
constexpr uint32_t kSectionLayer = 0;
constexpr uint32_t kSectionOpenGroup = 1;
constexpr uint32_t kSectionGroupEnd = 3;
constexpr size_t kMaxRowBytes = 0xFFFF;  // a row's packed length is 16 bits
constexpr size_t kMaxLayerRecords = 0x7FFF;
constexpr size_t kCopyChunk = size_t(1) << 20;
const char kGroupEndName[] = "</Layer group>";
const char kCannotWrite[] = "the file cannot be written";

// Big-endian fields appended to a byte vector.
struct Bytes {
  std::vector<uint8_t> v;
  void U8(uint8_t x) { v.push_back(x); }
  void U16(uint16_t x) {
    U8(uint8_t(x >> 8));
    U8(uint8_t(x));
  }
  void U32(uint32_t x) {
    U16(uint16_t(x >> 16));
    U16(uint16_t(x));
  }
  void I32(int32_t x) { U32(uint32_t(x)); }
  void Key(const char* k) { v.insert(v.end(), k, k + 4); }
  void Key(const std::array<char, 4>& k) { v.insert(v.end(), k.begin(), k.end()); }
  void Zeros(size_t n) { v.insert(v.end(), n, 0); }
  void Append(const Bytes& b) { v.insert(v.end(), b.v.begin(), b.v.end()); }
};

// The code points of UTF-8 text; a byte that does not start a whole,
// shortest, valid sequence becomes U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  static const uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    const size_t len =
        c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool ok = len != 0 && len <= n - i;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (p[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    ok = ok && cp >= kShortest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    out.push_back(ok ? cp : 0xFFFD);
    i += ok ? len : 1;
  }
  return out;
}

// The Pascal name of the record: printable ASCII kept, anything else '?',
// at most 255 bytes, padded with its length byte to a multiple of 4.
void PascalName(Bytes& b, const std::vector<uint32_t>& cps) {
  std::string s;
  for (uint32_t cp : cps) {
    if (s.size() == 255) break;
    s.push_back(cp >= 0x20 && cp < 0x7F ? char(cp) : '?');
  }
  b.U8(uint8_t(s.size()));
  b.v.insert(b.v.end(), s.begin(), s.end());
  b.Zeros((4 - (1 + s.size()) % 4) % 4);
}

// The whole name as the 'luni' block: the count of UTF-16 units, the units.
void UnicodeName(Bytes& b, const std::vector<uint32_t>& cps) {
  Bytes units;
  uint32_t count = 0;
  for (uint32_t cp : cps) {
    if (cp >= 0x10000) {
      units.U16(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
      units.U16(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      count += 2;
    } else {
      units.U16(uint16_t(cp));
      ++count;
    }
  }
  b.Key("8BIM");
  b.Key("luni");
  b.U32(uint32_t(4 + units.v.size()));
  b.U32(count);
  b.Append(units);
}

// A rectangle as PSD stores it: top, left, bottom, right.
void Rectangle(Bytes& b, const LayeredRect& r) {
  b.I32(r.top);
  b.I32(r.left);
  b.I32(int32_t(int64_t(r.top) + r.height));
  b.I32(int32_t(int64_t(r.left) + r.width));
}

bool Empty(const LayeredRect& r) { return r.width <= 0 || r.height <= 0; }

// Appends a sample big-endian: 1 byte at 8 bits, 2 at 16.
inline void PutSample(uint8_t*& out, uint16_t v, int depth) {
  if (depth == 16) *out++ = uint8_t(v >> 8);
  *out++ = uint8_t(v);
}

// Row y of sample c (0 red to 3 alpha) of an image as bytes at depth bits;
// pixels beyond the image are 0.
void ImageRow(const RgbaImage& im, int32_t y, int c, int depth, size_t width, uint8_t* out) {
  const size_t have = y < im.height ? std::min(width, size_t(im.width)) : 0;
  const size_t base = have ? size_t(y) * size_t(im.width) * 4 + size_t(c) : 0;
  if (!im.wide.empty()) {
    for (size_t x = 0; x < have; ++x) {
      const uint16_t v = im.wide[base + 4 * x];
      PutSample(out, depth == 16 ? v : uint16_t((uint32_t(v) * 255 + 32767) / 65535), depth);
    }
  } else if (!im.pixels.empty()) {
    for (size_t x = 0; x < have; ++x) {
      const uint8_t v = im.pixels[base + 4 * x];
      PutSample(out, depth == 16 ? uint16_t(v * 257) : v, depth);
    }
  } else {
    std::memset(out, 0, have * size_t(depth / 8));
    out += have * size_t(depth / 8);
  }
  std::memset(out, 0, (width - have) * size_t(depth / 8));
}

// One channel PackBits-compressed: the compression, the rows' lengths, the
// rows; row(y, bytes) gives row y's bytes. "" or why not.
template <typename RowFn>
std::string PackedChannel(int32_t height, size_t rowBytes, RowFn row, Bytes* out) {
  // At most a header byte per 128 bytes more than the rows (reserved up to
  // 64 MiB; beyond that the buffer grows as it must).
  const uint64_t most = 2 + uint64_t(height) * (2 + rowBytes + rowBytes / 128 + 1);
  out->v.reserve(out->v.size() + size_t(std::min<uint64_t>(most, uint64_t(1) << 26)));
  out->U16(kPackBits);
  const size_t lengthsAt = out->v.size();
  out->Zeros(size_t(height) * 2);
  std::vector<uint8_t> raw(rowBytes);
  for (int32_t y = 0; y < height; ++y) {
    row(y, raw.data());
    const size_t before = out->v.size();
    AppendPackBits(raw.data(), raw.size(), &out->v);
    const size_t len = out->v.size() - before;
    if (len > kMaxRowBytes) return "a row is too long for PSD";
    out->v[lengthsAt + 2 * size_t(y)] = uint8_t(len >> 8);
    out->v[lengthsAt + 2 * size_t(y) + 1] = uint8_t(len);
  }
  return "";
}

bool WriteAll(std::FILE* f, const uint8_t* b, size_t n) { return std::fwrite(b, 1, n, f) == n; }

// Runs make(i, &(*out)[i]) for i below n side by side, one thread a channel
// (in this thread where one cannot be started); "" or the first why. A
// channel that finds no memory says so (nothing is thrown out of a thread).
std::string SideBySide(size_t n, const std::function<std::string(size_t, Bytes*)>& make,
                       std::vector<Bytes>* out) {
  out->assign(n, Bytes());
  std::vector<std::string> why(n);
  auto run = [&](size_t i) {
    try {
      why[i] = make(i, &(*out)[i]);
    } catch (const std::exception&) {
      (*out)[i].v = std::vector<uint8_t>();
      why[i] = "not enough memory for a layer's channels";
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < n; ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (const std::system_error&) {
      run(i);
    }
  }
  if (n > 0) run(0);
  for (std::thread& t : threads) t.join();
  for (const std::string& w : why)
    if (!w.empty()) return w;
  return "";
}

}  // namespace

void AppendPackBits(const uint8_t* bytes, size_t n, std::vector<uint8_t>* out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && bytes[i + run] == bytes[i]) ++run;
    if (run >= 2) {
      out->push_back(uint8_t(257 - run));
      out->push_back(bytes[i]);
      i += run;
      continue;
    }
    // A literal run up to the next repeat of 3 or more, or 128 bytes.
    size_t lit = 1;
    while (i + lit < n && lit < 128) {
      const size_t j = i + lit;
      if (j + 2 < n && bytes[j] == bytes[j + 1] && bytes[j] == bytes[j + 2]) break;
      ++lit;
    }
    out->push_back(uint8_t(lit - 1));
    out->insert(out->end(), bytes + i, bytes + i + lit);
    i += lit;
  }
}

std::array<char, 4> PsdBlendKey(uint8_t mode, bool* mapped) {
  // Indexed by FIO_BLEND_* (0 normal to 16 exclusion).
  static const char kKeys[][5] = {"norm", "dark", "lite", "hue ", "sat ", "colr",
                                  "lum ", "mul ", "scrn", "diss", "over", "hLit",
                                  "sLit", "diff", "div ", "idiv", "smud"};
  const bool known = mode < sizeof kKeys / sizeof kKeys[0];
  if (mapped) *mapped = known;
  const char* k = known ? kKeys[mode] : kKeys[0];
  return {k[0], k[1], k[2], k[3]};
}

std::vector<uint8_t> PsdUnmappedModes(const LayeredDocument& doc) {
  std::vector<uint8_t> modes;
  for (const LayeredNode& n : doc.nodes) {
    bool mapped = true;
    PsdBlendKey(n.blendMode, &mapped);
    if (!mapped && std::find(modes.begin(), modes.end(), n.blendMode) == modes.end())
      modes.push_back(n.blendMode);
  }
  return modes;
}

namespace {

// "" when a rectangle of that size fits a PSD file, else why not.
std::string SideRefusal(const LayeredRect& r, const std::string& what) {
  if (r.width <= kPsdMaxSide && r.height <= kPsdMaxSide) return "";
  return what + " is " + std::to_string(r.width) + " x " + std::to_string(r.height) +
         " pixels; PSD holds at most " + std::to_string(kPsdMaxSide) + " on a side";
}

// The same for a layer with pixels and its mask.
std::string LayerRefusal(const LayeredNode& n) {
  std::string why = SideRefusal(n.rect, "layer " + std::to_string(n.layerIndex));
  if (why.empty() && n.mask.present)
    why = SideRefusal(n.mask.rect, "the mask of layer " + std::to_string(n.layerIndex));
  return why;
}

bool Drawn(const LayeredNode& n) {
  return n.kind == LayeredKind::kRaster || n.kind == LayeredKind::kFloatingSelection;
}

}  // namespace

std::string PsdRefusal(const LayeredDocument& doc) {
  if (doc.width <= 0 || doc.height <= 0) return "the canvas is empty";
  std::string why = SideRefusal({0, 0, doc.width, doc.height}, "the canvas");
  if (!why.empty()) return why;
  size_t records = 0;
  for (const LayeredNode& n : doc.nodes) {
    records += n.kind == LayeredKind::kGroup ? 2 : 1;
    // Groups and placeholders are written without a rectangle.
    why = Drawn(n) ? LayerRefusal(n) : "";
    if (!why.empty()) return why;
  }
  if (records > kMaxLayerRecords)
    return std::to_string(records) + " layer records (groups count twice); PSD holds at most " +
           std::to_string(kMaxLayerRecords);
  return "";
}

std::FILE* OpenScratchFile() {
#ifdef _WIN32
  // In the user's temporary folder, deleted when closed.
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"psd", 0, name) == 0) return nullptr;
  const int fd = _wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
  if (fd < 0) {
    DeleteFileW(name);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (!f) _close(fd);
  return f;
#else
  return std::tmpfile();
#endif
}

bool PsdWriter::Fail(const std::string& why) {
  if (why_.empty()) why_ = why;
  return false;
}

bool PsdWriter::Spool(const std::vector<uint8_t>& bytes) {
  if (!WriteAll(spool_, bytes.data(), bytes.size())) return Fail("the scratch file cannot be written");
  spooled_ += bytes.size();
  return true;
}

// A record without pixels: each of its channels empty.
bool PsdWriter::EmptyChannels(Record* r) {
  Bytes b;
  for (int16_t id : {kChannelAlpha, int16_t(0), int16_t(1), int16_t(2)}) {
    r->channels.push_back({id, 2});
    b.U16(kRaw);
  }
  if (!Spool(b.v)) return false;
  records_.push_back(*r);
  return true;
}

bool PsdWriter::CloseGroupsUntil(int32_t parent) {
  while (!openGroups_.empty() && int32_t(openGroups_.back()) != parent) {
    Record r = groupRecords_.back();
    openGroups_.pop_back();
    groupRecords_.pop_back();
    if (!EmptyChannels(&r)) return false;
  }
  return true;
}

bool PsdWriter::Begin(const LayeredDocument& doc) {
  const std::string why = PsdRefusal(doc);
  if (!why.empty()) return Fail(why);
  if (!out_) return Fail(kCannotWrite);
  if (!spool_) return Fail("no scratch file can be made for the layers");
  depth_ = doc.wide ? 16 : 8;
  return true;
}

bool PsdWriter::Layer(const LayeredDocument& doc, size_t node, const LayeredPixels& pixels) {
  if (node >= doc.nodes.size()) return Fail("a layer outside the document");
  const LayeredNode& n = doc.nodes[node];
  // The groups this layer is not in end below it.
  if (!CloseGroupsUntil(n.parent)) return false;
  Record r;
  r.name = n.name;
  r.blendKey = PsdBlendKey(n.blendMode);
  r.opacity = n.opacity;
  r.visible = n.visible;
  r.transparencyProtected = n.transparencyProtected;
  if (n.kind == LayeredKind::kGroup) {
    // Its record comes above what it holds, its bounding divider below.
    r.section = kSectionOpenGroup;
    openGroups_.push_back(node);
    groupRecords_.push_back(r);
    Record end;
    end.name = kGroupEndName;
    end.section = kSectionGroupEnd;
    return EmptyChannels(&end);
  }
  const bool raster = n.hasPixels && !Empty(n.rect);
  if (!raster) return EmptyChannels(&r);
  const std::string refusal = LayerRefusal(n);
  if (!refusal.empty()) return Fail(refusal);

  r.rect = n.rect;
  const size_t sample = size_t(depth_ / 8);
  const size_t w = size_t(r.rect.width);
  std::vector<int16_t> ids = {kChannelAlpha, 0, 1, 2};
  if (n.mask.present) {
    r.mask = n.mask;
    ids.push_back(kChannelUserMask);
  }
  // Each channel compressed on its own, then spooled in order.
  auto channel = [&](size_t i, Bytes* b) -> std::string {
    if (ids[i] != kChannelUserMask) {
      const int c = ids[i] == kChannelAlpha ? 3 : ids[i];
      return PackedChannel(r.rect.height, w * sample, [&](int32_t y, uint8_t* out) {
        ImageRow(pixels.image, y, c, depth_, w, out);
      }, b);
    }
    const LayeredRect& m = n.mask.rect;
    if (Empty(m)) {
      b->U16(kRaw);
      return "";
    }
    const size_t mw = size_t(m.width);
    return PackedChannel(m.height, mw * sample, [&](int32_t y, uint8_t* out) {
      for (size_t x = 0; x < mw; ++x) {
        const bool in = y < pixels.maskHeight && x < size_t(pixels.maskWidth);
        const size_t at = in ? size_t(y) * size_t(pixels.maskWidth) + x : 0;
        uint16_t v = 0;
        if (in && depth_ == 16 && at < pixels.wideMask.size()) v = pixels.wideMask[at];
        if (in && depth_ == 8 && at < pixels.mask.size()) v = pixels.mask[at];
        PutSample(out, v, depth_);
      }
    }, b);
  };
  std::vector<Bytes> packed;
  const std::string why = SideBySide(ids.size(), channel, &packed);
  if (!why.empty()) return Fail(why);
  for (size_t i = 0; i < ids.size(); ++i) {
    r.channels.push_back({ids[i], packed[i].v.size()});
    if (!Spool(packed[i].v)) return false;
  }
  records_.push_back(r);
  return true;
}

bool PsdWriter::Finish(const LayeredDocument& doc, const RgbaImage& merged) {
  if (!CloseGroupsUntil(-1)) return false;
  const uint64_t layerData = spooled_;

  // The merged image, to the scratch file after the layers' channels: all
  // channels' row lengths come first in the file, so they are kept apart.
  const size_t sample = size_t(depth_ / 8);
  const size_t w = size_t(doc.width);
  const uint16_t opaque = depth_ == 16 ? 0xFFFF : 0xFF;
  bool alpha = false;
  std::vector<uint8_t> row(w * sample);
  for (int32_t y = 0; y < doc.height && !alpha; ++y) {
    ImageRow(merged, y, 3, depth_, w, row.data());
    for (size_t x = 0; x < w && !alpha; ++x)
      alpha = (depth_ == 16 ? uint16_t(row[2 * x] << 8 | row[2 * x + 1]) : row[x]) != opaque;
  }
  const int channels = alpha ? 4 : 3;
  std::vector<Bytes> packed;
  const std::string why = SideBySide(size_t(channels), [&](size_t c, Bytes* b) {
    return PackedChannel(doc.height, w * sample, [&](int32_t y, uint8_t* out) {
      ImageRow(merged, y, int(c), depth_, w, out);
    }, b);
  }, &packed);
  if (!why.empty()) return Fail(why);
  // Each channel as PackedChannel makes it: its compression, its row
  // lengths, its rows; the lengths go to one table, the rows to the scratch file.
  Bytes lengths;
  const size_t table = 2 + 2 * size_t(doc.height);
  for (Bytes& b : packed) {
    lengths.v.insert(lengths.v.end(), b.v.begin() + 2, b.v.begin() + ptrdiff_t(table));
    b.v.erase(b.v.begin(), b.v.begin() + ptrdiff_t(table));
    if (!Spool(b.v)) return false;
    b.v = std::vector<uint8_t>();
  }

  // The header and the image resources.
  Bytes b;
  b.Key("8BPS");
  b.U16(kVersion);
  b.Zeros(6);
  b.U16(uint16_t(channels));
  b.U32(uint32_t(doc.height));
  b.U32(uint32_t(doc.width));
  b.U16(uint16_t(depth_));
  b.U16(kColourModeRgb);
  b.U32(0);  // no colour mode data
  // Image resources: the resolution; the sRGB profile in 16-bit documents
  // (which readers may otherwise take as linear light).
  Bytes resources;
  auto resource = [&](uint16_t id, const uint8_t* data, size_t n) {
    resources.Key("8BIM");
    resources.U16(id);
    resources.U16(0);  // an empty name, padded
    resources.U32(uint32_t(n));
    resources.v.insert(resources.v.end(), data, data + n);
    if (n % 2) resources.U8(0);
  };
  if (doc.pixelsPerMetre != 0) {
    // Pixels per inch, 16.16 fixed point, the same across and down.
    const uint32_t fixed = uint32_t(double(doc.pixelsPerMetre) * 0.0254 * 65536.0 + 0.5);
    Bytes info;
    for (int axis = 0; axis < 2; ++axis) {
      info.U32(fixed);
      info.U16(kUnitPixelsPerInch);
      info.U16(kUnitInches);
    }
    resource(kResolutionInfo, info.v.data(), info.v.size());
  }
  if (depth_ == 16) resource(kIccProfile, kSrgbProfile, kSrgbProfileSize);
  b.U32(uint32_t(resources.v.size()));
  b.Append(resources);

  // The layer records.
  Bytes records;
  // With the merged image's alpha, a negative count says its extra channel
  // is the merged image's transparency.
  const int16_t count = int16_t(records_.size());
  records.U16(uint16_t(alpha ? -count : count));
  for (const Record& r : records_) {
    Rectangle(records, r.rect);
    records.U16(uint16_t(r.channels.size()));
    for (const auto& [id, length] : r.channels) {
      records.U16(uint16_t(id));
      records.U32(uint32_t(length));
    }
    records.Key("8BIM");
    records.Key(r.blendKey);
    records.U8(r.opacity);
    records.U8(0);  // clipping: base
    records.U8(uint8_t((r.transparencyProtected ? kFlagTransparencyProtected : 0) |
                       (r.visible ? 0 : kFlagHidden)));
    records.U8(0);  // filler
    Bytes extra;
    if (r.mask.present) {
      extra.U32(kMaskDataSize);
      Rectangle(extra, r.mask.rect);
      extra.U8(r.mask.background);
      extra.U8(uint8_t((r.mask.linked ? kMaskRelativeToLayer : 0) |
                       (r.mask.disabled ? kMaskDisabled : 0) |
                       (r.mask.invertOnBlend ? kMaskInvertOnBlend : 0)));
      extra.Zeros(2);
    } else {
      extra.U32(0);
    }
    extra.U32(0);  // no blending ranges
    const std::vector<uint32_t> cps = CodePoints(r.name);
    PascalName(extra, cps);
    if (r.section != kSectionLayer) {
      extra.Key("8BIM");
      extra.Key("lsct");
      if (r.section == kSectionGroupEnd) {
        extra.U32(4);
        extra.U32(r.section);
      } else {
        extra.U32(12);
        extra.U32(r.section);
        extra.Key("8BIM");
        extra.Key(r.blendKey);
      }
    }
    UnicodeName(extra, cps);
    records.U32(uint32_t(extra.v.size()));
    records.Append(extra);
  }
  // The layer info, padded to a multiple of 4, then an empty global mask.
  const uint64_t info = records.v.size() + layerData;
  const size_t pad = size_t((4 - info % 4) % 4);
  const uint64_t section = 4 + info + pad + 4;
  if (section + 4 > 0xFFFFFFFFu) return Fail("the layers are larger than a PSD file holds");
  b.U32(uint32_t(section));
  b.U32(uint32_t(info + pad));
  b.Append(records);
  if (!WriteAll(out_, b.v.data(), b.v.size())) return Fail(kCannotWrite);

  // The layers' channels from the scratch file, then the merged image.
  if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0)
    return Fail("the scratch file cannot be read");
  std::vector<uint8_t> chunk(kCopyChunk);
  auto copy = [&](uint64_t n) {
    while (n > 0) {
      const size_t take = size_t(std::min<uint64_t>(n, chunk.size()));
      if (std::fread(chunk.data(), 1, take, spool_) != take)
        return Fail("the scratch file cannot be read");
      if (!WriteAll(out_, chunk.data(), take)) return Fail(kCannotWrite);
      n -= take;
    }
    return true;
  };
  if (!copy(layerData)) return false;
  Bytes tail;
  tail.Zeros(pad);
  tail.U32(0);  // no global layer mask
  tail.U16(kPackBits);
  tail.Append(lengths);
  if (!WriteAll(out_, tail.v.data(), tail.v.size())) return Fail(kCannotWrite);
  if (!copy(spooled_ - layerData)) return false;
  if (std::fflush(out_) != 0) return Fail(kCannotWrite);
  return true;
}

namespace {

// A new file beside path for writing ("" and null when none can be made),
// under the temporary name every output has (.NAME.XXXXXXXX.part): one a
// killed run leaves is removed by a later run, as output_file.h says.
std::FILE* CreateBeside(const std::string& path, std::string* name) {
  ExclusiveFile made = CreateTemporaryBeside(path);
  *name = made.path;
  return made.file.release();
}

// Gives the file from its new name, replacing what is there.
bool ReplaceWith(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

PsdFileWriter::~PsdFileWriter() { Discard(); }

void PsdFileWriter::Discard() {
  out_.reset();
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

bool PsdFileWriter::Fail(const std::string& why) {
  if (why_.empty()) why_ = why;
  Discard();
  return false;
}

bool PsdFileWriter::Begin(const LayeredDocument& doc) {
  const std::string refusal = PsdRefusal(doc);
  if (!refusal.empty()) return Fail(refusal);
  out_.reset(CreateBeside(path_, &temp_));
  if (!out_) return Fail(std::string("cannot create a file beside it: ") + std::strerror(errno));
  spool_.reset(OpenScratchFile());
  writer_ = PsdWriter(out_.get(), spool_.get());
  return writer_.Begin(doc) || Fail("");
}

bool PsdFileWriter::Layer(const LayeredDocument& doc, size_t node, const LayeredPixels& pixels) {
  return (out_ && writer_.Layer(doc, node, pixels)) || Fail("");
}

bool PsdFileWriter::Finish(const LayeredDocument& doc, const RgbaImage& merged) {
  if (!out_ || !writer_.Finish(doc, merged)) return Fail("");
  spool_.reset();
  if (!CloseWritten(out_)) return Fail(kCannotWrite);
  if (!ReplaceWith(temp_, path_)) return Fail(std::string("cannot replace it: ") + std::strerror(errno));
  temp_.clear();
  return true;
}

}  // namespace fiohost
