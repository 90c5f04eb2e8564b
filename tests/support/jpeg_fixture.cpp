// JPEG streams made with libjpeg-turbo.
#include "tests/support/jpeg_fixture.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace k32psp::test {

JpegImage GradientImage(uint32_t width, uint32_t height, uint32_t components) {
  JpegImage image;
  image.width = width;
  image.height = height;
  image.components = components;
  image.pixels.resize(size_t(width) * height * components);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * components];
      // Squares of 16 x 16 pixels, bright where the sum of the square's column and row divides by
      // 4. Along the top row x = 0 to 15 is bright, then x = 64 to 79, so a picture of up to 16 x
      // 16 has no edge.
      const bool block = (x / 16 + y / 16) % 4 == 0;
      // Runs from 0 to 255 across the width: at width 5, x = 2 gives 510 / 4 = 127. A single
      // column would divide by zero, hence the test.
      const uint8_t r = uint8_t(width > 1 ? x * 255 / (width - 1) : 0);
      const uint8_t g = uint8_t(height > 1 ? y * 255 / (height - 1) : 0);
      const uint8_t b = block ? 220 : 40;
      if (components == 1) {
        p[0] = uint8_t((r + g + b) / 3);
      } else {
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
    }
  }
  return image;
}

namespace {

// Compresses the image; `configure` sets what differs from the library's
// defaults (it runs after jpeg_set_defaults, before compression starts).
template <typename Configure>
std::vector<uint8_t> Compress(const JpegImage& image, Configure configure) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);  // test data only: a failure may end the test
  jpeg_create_compress(&cinfo);
  // A null buffer makes the library allocate one with malloc and replace it as the data grows. The
  // pointer and size are final only after jpeg_finish_compress, so the copy waits for that, and
  // std::free releases the buffer.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = int(image.components);
  cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set already, since it picks the stored colour space from it.
  jpeg_set_defaults(&cinfo);
  configure(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(image.width) * image.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&image.pixels[cinfo.next_scanline * stride]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const JpegImage& image, bool progressive, int quality) {
  return Compress(image, [&](jpeg_compress_struct& cinfo) {
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Builds its scan script from the components that jpeg_set_defaults has set up.
    if (progressive) jpeg_simple_progression(&cinfo);
  });
}

std::vector<uint8_t> EncodeJpegManyScans(const JpegImage& grey, int levels) {
  std::vector<jpeg_scan_info> scans;
  scans.push_back(jpeg_scan_info{1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    // With levels = 2, coefficient k gets a first scan down to bit 2, then refinements 2 to 1 and
    // 1 to 0. That makes 1 + 63 x 3 = 190 scans. Each scan names component 0 alone, so the image
    // must be grey.
    scans.push_back(jpeg_scan_info{1, {0}, k, k, 0, levels});
    for (int al = levels; al > 0; --al) scans.push_back(jpeg_scan_info{1, {0}, k, k, al, al - 1});
  }
  return Compress(grey, [&](jpeg_compress_struct& cinfo) {
    // The library keeps this pointer without copying the list, so scans has to live until Compress
    // returns.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = int(scans.size());
  });
}

JpegImage DecodeJpegReference(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header fills in default settings, so changes to them belong between it and
  // jpeg_start_decompress.
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.do_fancy_upsampling = FALSE;  // as the JPEG library decodes
  jpeg_start_decompress(&cinfo);
  JpegImage image;
  // The output sizes are settled by jpeg_start_decompress, so the pixel buffer cannot be sized
  // earlier.
  image.width = cinfo.output_width;
  image.height = cinfo.output_height;
  image.components = uint32_t(cinfo.output_components);
  const size_t stride = size_t(image.width) * image.components;
  image.pixels.resize(stride * image.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &image.pixels[cinfo.output_scanline * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

}  // namespace k32psp::test
