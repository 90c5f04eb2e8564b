// Vector layers drawn at 16 bits for the pictures of a 16-bit read: a shape
// alone gives the 8-bit drawing's samples times 257 exactly; shapes over one
// another keep their composite at 16 bits, within one 8-bit step of the
// 8-bit drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/vector_draw.h"

namespace {

using fiohost::Rgba8;
using fiohost::VectorCanvas;

// Straight-alpha "over" in floating point, samples 0 to 1.
std::vector<double> Over(const std::vector<double>& d, Rgba8 colour, double coverage) {
  const double sa = colour.a / 255.0 * coverage, da = d[3];
  const double oa = sa + da * (1 - sa);
  const double src[3] = {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0};
  std::vector<double> out(4, 0);
  for (int c = 0; c < 3; ++c) out[c] = oa > 0 ? (src[c] * sa + d[c] * da * (1 - sa)) / oa : 0;
  out[3] = oa;
  return out;
}

TEST(VectorCanvasDepth, SixteenBitsKeepEveryCompositeAtSixteenBits) {
  const Rgba8 red{255, 0, 0, 255}, blue{0, 40, 255, 255};
  VectorCanvas narrow(4, 1), wide(4, 1, nullptr, true);
  for (VectorCanvas* c : {&narrow, &wide}) {
    c->PaintSpan(0, 0, 2, 128, red);   // pixels 0 and 1: red alone
    c->PaintSpan(0, 1, 2, 100, blue);  // pixels 1 and 2: blue over red, blue alone
  }
  const fiohost::RgbaImage n = narrow.Take(), w = wide.Take();
  ASSERT_EQ(n.pixels.size(), 16u);
  ASSERT_TRUE(n.wide.empty());
  ASSERT_EQ(w.wide.size(), 16u);
  ASSERT_TRUE(w.pixels.empty());
  // One shape: the 8-bit samples times 257.
  for (const int pixel : {0, 2, 3})
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(w.wide[pixel * 4 + c], n.pixels[pixel * 4 + c] * 257) << pixel << " " << c;
  // Blue over red: the exact composite to half a 16-bit step, and within one
  // 8-bit step of the 8-bit drawing.
  const std::vector<double> exact = Over(Over({0, 0, 0, 0}, red, 128 / 255.0), blue, 100 / 255.0);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(w.wide[4 + c], exact[c] * 65535, 1.0) << c;
    EXPECT_NEAR(std::lround(w.wide[4 + c] * 255 / 65535.0), n.pixels[4 + c], 1) << c;
  }
  EXPECT_NE(w.wide[4 + 3] % 257, 0);  // between the 8-bit steps
}

}  // namespace
