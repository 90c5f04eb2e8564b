// The host's IDAT writer: bands of rows compressed side by side must make one
// valid zlib stream that libpng reads back as the rows, the same bytes for
// any number of threads, with every filter choice.
#include "host/png_deflate.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void PutChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
  const uint32_t n = uint32_t(data.size());
  const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  png->insert(png->end(), length, length + 4);
  const size_t from = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  const uLong crc = crc32(0, png->data() + from, uInt(png->size() - from));
  const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  png->insert(png->end(), c, c + 4);
}

// A PNG of 8-bit samples (colour type 0 grey or 6 RGBA) around the IDAT
// chunks the writer makes; empty when it fails.
std::vector<uint8_t> PngOf(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h,
                           int channels, const fiohost::IdatSettings& s, unsigned threads) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                               uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                               8, uint8_t(channels == 4 ? 6 : 0), 0, 0, 0};
  PutChunk(&png, "IHDR", ihdr);
  const size_t rowBytes = size_t(w) * size_t(channels);
  const fiohost::FilterRows rows = {pixels.data(), rowBytes, rowBytes, size_t(channels),
                                    int32_t(h)};
  if (!fiohost::AppendIdat(rows, s, &png, threads)) return {};
  PutChunk(&png, "IEND", {});
  return png;
}

std::vector<uint8_t> ReadBack(const std::vector<uint8_t>& png, int channels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_GRAY;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}

// Gradients, a flat area and noise: every filter wins somewhere.
std::vector<uint8_t> Picture(uint32_t w, uint32_t h, int channels) {
  std::vector<uint8_t> p(size_t(w) * h * size_t(channels));
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        uint8_t v = y < h / 3 ? uint8_t(x * (c + 1) + y) : y < h / 2 ? uint8_t(90) : uint8_t(noise >> 24);
        p[(size_t(y) * w + x) * size_t(channels) + size_t(c)] = v;
      }
  return p;
}

TEST(PngDeflate, BandsJoinIntoOneStreamThatLibpngReads) {
  struct Case {
    const char* name;
    uint32_t width, height;
    int channels;
    fiohost::IdatSettings settings;
  };
  // 1200 bytes a row: 873 rows a band, so 2000 rows are three bands.
  const Case cases[] = {
      {"RGBA, level 1 run-length, PAETH", 300, 2000, 4, {1, Z_RLE, 0x80}},
      {"RGBA, level 7 filtered, every filter", 300, 2000, 4, {7, Z_FILTERED, 0xF8}},
      {"RGBA, level 6, SUB", 300, 2000, 4, {6, Z_DEFAULT_STRATEGY, 0x10}},
      {"RGBA, level 6, AVERAGE", 300, 2000, 4, {6, Z_DEFAULT_STRATEGY, 0x40}},
      {"RGBA, level 3, UP", 300, 2000, 4, {3, Z_DEFAULT_STRATEGY, 0x20}},
      {"grey, level 9, every filter", 1200, 2000, 1, {9, Z_FILTERED, 0xF8}},
      {"grey, one band of one row, NONE", 7, 1, 1, {6, Z_DEFAULT_STRATEGY, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels = Picture(c.width, c.height, c.channels);
    const std::vector<uint8_t> one = PngOf(pixels, c.width, c.height, c.channels, c.settings, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(ReadBack(one, c.channels), pixels);
    // The bands do not depend on the threads that compress them.
    EXPECT_EQ(PngOf(pixels, c.width, c.height, c.channels, c.settings, 3), one);
    EXPECT_EQ(PngOf(pixels, c.width, c.height, c.channels, c.settings, 0), one);
  }
}

// The threads kept from one picture to the next: pictures in a row reuse
// them, and pictures encoded at once by several threads of the host (one
// gets the kept threads, the others threads of their own) each get the
// stream of one thread.
TEST(PngDeflate, PicturesAtOnceGetTheStreamOfOneThread) {
  const fiohost::IdatSettings s = {6, Z_DEFAULT_STRATEGY, 0xF8};
  const std::vector<uint8_t> pixels = Picture(300, 2000, 4);
  const std::vector<uint8_t> one = PngOf(pixels, 300, 2000, 4, s, 1);
  ASSERT_FALSE(one.empty());
  std::vector<std::vector<uint8_t>> got(4);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < got.size(); ++i)
    callers.emplace_back([&, i] {
      for (int repeat = 0; repeat < 3; ++repeat) {
        got[i] = PngOf(pixels, 300, 2000, 4, s, 2 + unsigned(i));
        if (got[i] != one) return;
      }
    });
  for (std::thread& t : callers) t.join();
  for (const std::vector<uint8_t>& png : got) EXPECT_EQ(png, one);
}

TEST(PngDeflate, RefusesRowsItCannotWrite) {
  std::vector<uint8_t> png;
  const uint8_t row[4] = {};
  EXPECT_FALSE(fiohost::AppendIdat({nullptr, 4, 4, 4, 1}, {6, 0, 0x08}, &png));
  EXPECT_FALSE(fiohost::AppendIdat({row, 4, 4, 4, 0}, {6, 0, 0x08}, &png));
  EXPECT_FALSE(fiohost::AppendIdat({row, 4, 4, 4, 1}, {42, 0, 0x08}, &png));  // no such level
  EXPECT_TRUE(png.empty());
}

}  // namespace
