// Rasters as PNG, with the Windows Imaging Component's PNG encoder (Windows
// build). Every raster is written as 24-bit BGR, or 32-bit BGRA when it has
// alpha: the two formats every PNG encoder of the component accepts; the
// pixels are those of the raster.
#ifdef _WIN32
#include <windows.h>
#include <wincodec.h>

#include "host/png_output.h"

namespace fiohost {

namespace {

// Releases one COM pointer when its scope ends, so every early return in Encode cleans up what
// exists so far; a pointer never filled in stays null and is skipped. It must not be copied: both
// copies would release the same reference.
template <typename T>
struct Releaser {
  T* p = nullptr;
  ~Releaser() {
    if (p) p->Release();
  }
};

// The raster's pixels as BGR or BGRA rows.
std::vector<uint8_t> ToBgr(const Raster& r, bool alpha, UINT* stride) {
  // Rows are packed without padding, so a width of 5 gives a stride of 15 as BGR and 20 as BGRA.
  const UINT channels = alpha ? 4 : 3;
  *stride = UINT(r.width) * channels;
  std::vector<uint8_t> out(size_t(*stride) * size_t(r.height), 0);
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = r.Row(y);
    const size_t rowSize = r.RowBytes();
    uint8_t* px = &out[size_t(y) * *stride];
    for (int32_t x = 0; x < r.width; ++x, px += channels) {
      uint8_t red = 0, green = 0, blue = 0, a = 255;
      // Reads past the row's samples give 0. The limit is RowBytes, not the stride, so padding
      // between rows is never taken for a sample.
      auto at = [&](size_t i) { return i < rowSize ? row[i] : uint8_t(0); };
      switch (r.kind) {
        case Raster::kGrey:
          // At depth 1 the leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by
          // 5, and a set bit becomes 255.
          red = green = blue =
              r.depth == 1 ? ((at(size_t(x) / 8) >> (7 - x % 8)) & 1 ? 255 : 0) : at(size_t(x));
          break;
        case Raster::kGreyAlpha:
          red = green = blue = at(size_t(x) * 2);
          a = at(size_t(x) * 2 + 1);
          break;
        case Raster::kRgb:
          red = at(size_t(x) * 3), green = at(size_t(x) * 3 + 1), blue = at(size_t(x) * 3 + 2);
          break;
        case Raster::kRgba:
          red = at(size_t(x) * 4), green = at(size_t(x) * 4 + 1), blue = at(size_t(x) * 4 + 2);
          a = at(size_t(x) * 4 + 3);
          break;
        case Raster::kPalette: {
          size_t index = r.depth == 1 ? (at(size_t(x) / 8) >> (7 - x % 8)) & 1 : at(size_t(x));
          // An index without a palette entry leaves the pixel black.
          if (index < r.palette.size()) {
            red = r.palette[index].peRed;
            green = r.palette[index].peGreen;
            blue = r.palette[index].peBlue;
          }
          break;
        }
      }
      px[0] = blue;
      px[1] = green;
      px[2] = red;
      if (alpha) px[3] = a;
    }
  }
  return out;
}

bool Encode(IWICImagingFactory* factory, const Raster& r, std::vector<uint8_t>* png) {
  const bool alpha = r.kind == Raster::kGreyAlpha || r.kind == Raster::kRgba;
  UINT stride = 0;
  std::vector<uint8_t> pixels = ToBgr(r, alpha, &stride);
  Releaser<IStream> stream;
  // TRUE ties the memory block to the stream: it goes with the stream's last release, so the bytes
  // are copied out below and the handle is not freed here.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p))) return false;
  Releaser<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p)) ||
      FAILED(encoder.p->Initialize(stream.p, WICBitmapEncoderNoCache)))
    return false;
  Releaser<IWICBitmapFrameEncode> frame;
  Releaser<IPropertyBag2> options;
  if (FAILED(encoder.p->CreateNewFrame(&frame.p, &options.p)) ||
      FAILED(frame.p->Initialize(options.p)) ||
      FAILED(frame.p->SetSize(UINT(r.width), UINT(r.height))))
    return false;
  WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  const WICPixelFormatGUID wanted = format;
  // SetPixelFormat writes back the format the encoder will really take. Any other than the one
  // asked for would misread the rows from ToBgr, so it counts as a failure.
  if (FAILED(frame.p->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted)) return false;
  // The frame is committed before the encoder, and both before the stream is read: only then is
  // the PNG complete.
  if (FAILED(frame.p->WritePixels(UINT(r.height), stride, UINT(pixels.size()), pixels.data())) ||
      FAILED(frame.p->Commit()) || FAILED(encoder.p->Commit()))
    return false;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.p, &memory))) return false;
  // The memory block can be larger than what was written to it, so the length comes from the
  // stream.
  STATSTG stat{};
  if (FAILED(stream.p->Stat(&stat, STATFLAG_NONAME))) return false;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (!bytes) return false;
  png->assign(bytes, bytes + size_t(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return true;
}

}  // namespace

// The component chooses its own compression: the choice is libpng's.
bool EncodePng(const Raster& r, std::vector<uint8_t>* png, const PngChoice&) {
  if (r.width <= 0 || r.height <= 0 || r.stride < r.RowBytes() ||
      (!r.borrowed && r.bytes.size() < r.stride * size_t(r.height)))
    return false;
  png->clear();
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  bool ok = false;
  {
    // The inner scope releases the factory before CoUninitialize runs.
    Releaser<IWICImagingFactory> factory;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory.p))))
      ok = Encode(factory.p, r, png);
  }
  // Only a successful CoInitializeEx is balanced. It fails when the thread already has another
  // threading model; COM is usable then, and the encoding goes ahead without it.
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

}  // namespace fiohost
#endif  // _WIN32
