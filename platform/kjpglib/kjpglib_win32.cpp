// kJpgDecompress on Windows, with the Windows Imaging Component.
#ifdef _WIN32
#ifndef KJPGLIB_BUILD
#define KJPGLIB_BUILD
#endif
#include "platform/kjpglib/kJpgLib.h"

#include <windows.h>
#include <wincodec.h>

#include <cstring>

#include "platform/kjpglib/jpeg_scans.h"

namespace {

using k32psp::JpegSource;
using k32psp::JpegTarget;

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// COM for the length of one call, on whatever apartment the thread has.
struct ComScope {
  bool owned;
  ComScope() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    owned = SUCCEEDED(hr);  // S_FALSE too: it must be balanced
  }
  ~ComScope() {
    if (owned) CoUninitialize();
  }
};

struct Decoded {
  UINT width = 0, height = 0, components = 0, rows = 0;
};

// Decodes whole rows into the buffer while they fit. Returns the stride,
// or 0 on failure.
uint32_t Decode(const JpegSource* source, JpegTarget* target, Decoded* out) {
  ComRef<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
    return 0;
  ComRef<IWICStream> stream;
  if (FAILED(factory->CreateStream(&stream))) return 0;
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(source->data),
                                          source->compressedLength)))
    return 0;
  // Only the JPEG decoder: other formats are not JPEG composites.
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, &decoder))) return 0;
  if (FAILED(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand))) return 0;
  ComRef<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, &frame))) return 0;

  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return 0;
  WICPixelFormatGUID stored;
  if (FAILED(frame->GetPixelFormat(&stored))) return 0;
  const bool grey = IsEqualGUID(stored, GUID_WICPixelFormat8bppGray);
  // A picture larger than the pixel buffer is not decoded at all: the
  // decoder's work follows the picture's size, not the rows kept.
  const uint64_t pictureBytes =
      uint64_t(width) * height * (grey ? k32psp::kJpegGreyComponents : k32psp::kJpegColourComponents);
  if (pictureBytes > target->pixelLength) return 0;
  // Red, green, blue in that order: 24bppRGB, not the native 24bppBGR.
  const WICPixelFormatGUID& wanted = grey ? GUID_WICPixelFormat8bppGray
                                          : GUID_WICPixelFormat24bppRGB;
  const UINT components = grey ? k32psp::kJpegGreyComponents : k32psp::kJpegColourComponents;

  ComRef<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter))) return 0;
  if (FAILED(converter->Initialize(frame.p, wanted, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return 0;

  const uint64_t stride = uint64_t(width) * components;
  if (stride > UINT32_MAX) return 0;
  const uint64_t fit = target->pixelLength / stride;
  const UINT rows = fit < height ? UINT(fit) : height;
  if (rows > 0) {
    WICRect rect = {0, 0, INT(width), INT(rows)};
    if (FAILED(converter->CopyPixels(&rect, UINT(stride), UINT(stride * rows), target->pixels)))
      return 0;
  }
  out->width = width;
  out->height = height;
  out->components = components;
  out->rows = rows;
  return uint32_t(stride);
}

}  // namespace

extern "C" int32_t FIOCALL kJpgDecompress(const JpegSource* source, uint32_t,
                                          JpegTarget* target) {
  // The decoder has no limit of its own on the number of scans.
  if (!k32psp::kjpg::AcceptCall(source, target)) return 0;

  ComScope com;
  Decoded decoded;
  const uint32_t stride = Decode(source, target, &decoded);
  if (stride == 0) return 0;
  target->stride = stride;
  target->head.width = decoded.width;
  target->head.height = decoded.height;
  target->head.components = decoded.components;
  target->head.rowsWritten = decoded.rows;
  return decoded.rows == decoded.height ? 1 : 0;
}
#endif
