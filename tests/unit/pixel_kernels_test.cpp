// Every variant of each pixel kernel against the plain loop, on rows of
// many widths (odd ones, shorter than a vector, just around its multiples)
// and at every alignment of their spans. Each output is an exact-size heap
// buffer placed at the end of its allocation, so a write past it is caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "raster/pixel_kernels.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidths[] = {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 48, 49, 100, 255, 4097};
constexpr uint32_t kShifts = 16;  // every offset of a span within a vector

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = uint8_t(rng());
  return b;
}

// A span of n bytes starting `shift` bytes into its buffer, ending at the buffer's end.
struct Span {
  Span(const Bytes& content, uint32_t shift) : buffer(shift, 0xEE) {
    buffer.insert(buffer.end(), content.begin(), content.end());
  }
  uint8_t* data(uint32_t shift) { return buffer.data() + shift; }
  Bytes content(uint32_t shift) const { return Bytes(buffer.begin() + shift, buffer.end()); }
  Bytes buffer;
};

TEST(PixelKernels, InterleaveVariantsMatchThePlainLoop) {
  const auto variants = kernels::InterleaveRgbVariants();
  ASSERT_STREQ(variants[0].name, "plain");
  for (uint32_t w : kWidths) {
    const Bytes r = RandomBytes(w, w + 1), g = RandomBytes(w, w + 2), b = RandomBytes(w, w + 3);
    Bytes expected(size_t(w) * 3);
    variants[0].fn(expected.data(), r.data(), g.data(), b.data(), w);
    for (uint32_t i = 0; i < w; ++i) {
      ASSERT_EQ(expected[3 * i], r[i]);
      ASSERT_EQ(expected[3 * i + 2], b[i]);
    }
    for (const auto& v : variants) {
      if (!v.supported) continue;
      for (uint32_t shift = 0; shift < kShifts; ++shift) {
        SCOPED_TRACE(testing::Message() << v.name << ", width " << w << ", shift " << shift);
        Span sr(r, shift), sg(g, (shift + 5) % kShifts), sb(b, (shift + 11) % kShifts);
        Span out(Bytes(size_t(w) * 3, 0), (shift + 3) % kShifts);
        v.fn(out.data((shift + 3) % kShifts), sr.data(shift), sg.data((shift + 5) % kShifts),
             sb.data((shift + 11) % kShifts), w);
        ASSERT_EQ(out.content((shift + 3) % kShifts), expected);
      }
    }
  }
}

TEST(PixelKernels, NibbleVariantsMatchThePlainLoop) {
  const auto variants = kernels::UnpackNibblesVariants();
  ASSERT_STREQ(variants[0].name, "plain");
  for (uint32_t n : kWidths) {
    const Bytes src = RandomBytes(n, n + 9);
    Bytes expected(size_t(n) * 2);
    variants[0].fn(expected.data(), src.data(), n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(expected[2 * i], src[i] >> 4);
      ASSERT_EQ(expected[2 * i + 1], src[i] & 0x0F);
    }
    for (const auto& v : variants) {
      if (!v.supported) continue;
      for (uint32_t shift = 0; shift < kShifts; ++shift) {
        SCOPED_TRACE(testing::Message() << v.name << ", bytes " << n << ", shift " << shift);
        const uint32_t so = (shift + 13) % kShifts;
        Span in(src, shift), out(Bytes(size_t(n) * 2), so);
        v.fn(out.data(so), in.data(shift), n);
        ASSERT_EQ(out.content(so), expected);
      }
    }
  }
}

// The vector variants exist on this processor (every x86 processor of the
// last fifteen years has them); without this the tests above could pass
// with the plain loop alone.
TEST(PixelKernels, VectorVariantsRunHere) {
  EXPECT_EQ(kernels::InterleaveRgbVariants().size(), 2u);
  for (const auto& v : kernels::InterleaveRgbVariants()) EXPECT_TRUE(v.supported) << v.name;
  for (const auto& v : kernels::UnpackNibblesVariants()) EXPECT_TRUE(v.supported) << v.name;
}

}  // namespace
}  // namespace k32psp
