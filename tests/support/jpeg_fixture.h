// JPEG streams made with libjpeg-turbo, for tests and the JPEG composite
// samples.
#pragma once

#include <cstdint>
#include <vector>

namespace k32psp::test {

struct JpegImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t components = 3;     // 1 grey, 3 red-green-blue
  std::vector<uint8_t> pixels;  // rows packed, width x components bytes each
};

// A test picture: smooth gradients with a few hard edges, so that lossy
// coding leaves something to compare and a wrong channel order shows.
JpegImage GradientImage(uint32_t width, uint32_t height, uint32_t components);

// Encodes the image; baseline or progressive.
std::vector<uint8_t> EncodeJpeg(const JpegImage& image, bool progressive, int quality = 90);

// A grey progressive stream of 1 + 63 x (levels + 1) scans: one DC scan,
// then each AC coefficient alone, first at `levels` bits of lowered
// precision and refined one bit per scan.
std::vector<uint8_t> EncodeJpegManyScans(const JpegImage& grey, int levels);

// Decodes with libjpeg-turbo directly, with the JPEG library's settings
// (grey stays grey, colour comes out red-green-blue, chroma replicated):
// the reference that the library's output must equal.
JpegImage DecodeJpegReference(const std::vector<uint8_t>& jpeg);

}  // namespace k32psp::test
