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

// Every 16-bit value, little-endian, narrows to (v * 255 + 32767) / 65535 in
// every variant, both into another buffer and in place; and the variants
// agree with the plain loop at every length and alignment.
TEST(PixelKernels, NarrowingGivesTheNearest8BitValueForEvery16BitValue) {
  constexpr uint32_t kValues = 65536;
  Bytes wide(size_t(kValues) * 2);
  Bytes expected(kValues);
  for (uint32_t v = 0; v < kValues; ++v) {
    wide[2 * v] = uint8_t(v);
    wide[2 * v + 1] = uint8_t(v >> 8);
    expected[v] = uint8_t((v * 255 + 32767) / 65535);
  }
  const auto variants = kernels::NarrowSamples16Variants();
  ASSERT_STREQ(variants[0].name, "plain");
  for (const auto& v : variants) {
    if (!v.supported) continue;
    SCOPED_TRACE(v.name);
    Bytes out(kValues);
    v.fn(out.data(), wide.data(), kValues);
    ASSERT_EQ(out, expected);
    Bytes inPlace = wide;
    v.fn(inPlace.data(), inPlace.data(), kValues);
    ASSERT_EQ(Bytes(inPlace.begin(), inPlace.begin() + kValues), expected);
    // The bytes past the narrowed samples are left as they were.
    ASSERT_EQ(Bytes(inPlace.begin() + kValues, inPlace.end()),
              Bytes(wide.begin() + kValues, wide.end()));
    for (uint32_t n : kWidths) {
      const Bytes src = RandomBytes(size_t(n) * 2, n + 21);
      Bytes plain(n);
      variants[0].fn(plain.data(), src.data(), n);
      for (uint32_t shift = 0; shift < kShifts; ++shift) {
        SCOPED_TRACE(testing::Message() << "samples " << n << ", shift " << shift);
        const uint32_t so = (shift + 7) % kShifts;
        Span in(src, shift), narrowed(Bytes(n), so);
        v.fn(narrowed.data(so), in.data(shift), n);
        ASSERT_EQ(narrowed.content(so), plain);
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
  EXPECT_EQ(kernels::NarrowSamples16Variants().size(), 2u);
  for (const auto& v : kernels::NarrowSamples16Variants()) EXPECT_TRUE(v.supported) << v.name;
}

}  // namespace
}  // namespace k32psp
