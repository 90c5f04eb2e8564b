#include "host/blend.h"

namespace fiohost {

namespace {

enum : uint8_t {
  kNormal = 0,
  kDarken = 1,
  kLighten = 2,
  kHue = 3,
  kSaturation = 4,
  kColour = 5,
  kLuminosity = 6,
  kMultiply = 7,
  kScreen = 8,
  kDissolve = 9,
  kOverlay = 10,
  kHardLight = 11,
  kSoftLight = 12,
  kDifference = 13,
  kDodge = 14,
  kBurn = 15,
  kExclusion = 16,
};

// n / d rounded to the nearest integer, halves away from zero (d > 0).
int64_t DivRound(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

int32_t Clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : int32_t(v); }

int32_t Multiply(int32_t b, int32_t s) { return int32_t(DivRound(b * s, 255)); }
int32_t Screen(int32_t b, int32_t s) { return b + s - Multiply(b, s); }

// Hard light with the roles as given: s decides, b is worked on. Values of
// 2s up to 510 (overlay passes 2b).
int32_t HardLight(int32_t b, int32_t s2) {
  return s2 <= 255 ? Multiply(b, s2) : Screen(b, s2 - 255);
}

// The integer square root, rounded: floor(sqrt(v) + 0.5).
int32_t RoundedSqrt(int64_t v) {
  int64_t r = 0, bit = int64_t(1) << 40;
  int64_t x = 4 * v;  // sqrt(4v) = 2 sqrt(v); halve with rounding below
  while (bit > x) bit >>= 2;
  while (bit) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return int32_t((r + 1) / 2);
}

int32_t SoftLight(int32_t b, int32_t s) {
  if (2 * s <= 255)  // b - (1 - 2s) b (1 - b)
    return Clamp255(b - DivRound(int64_t(255 - 2 * s) * b * (255 - b), 255 * 255));
  // D(b) - b: 4b <= 1 gives ((16b - 12) b + 4) b, else sqrt(b).
  int64_t d;
  if (4 * b <= 255)
    d = DivRound((int64_t(16 * b - 12 * 255) * b + 4 * 255 * 255) * b, 255 * 255);
  else
    d = RoundedSqrt(int64_t(b) * 255);
  return Clamp255(b + DivRound(int64_t(2 * s - 255) * (d - b), 255));
}

int32_t Dodge(int32_t b, int32_t s) {
  if (b == 0) return 0;
  if (s == 255) return 255;
  return Clamp255(DivRound(int64_t(b) * 255, 255 - s));
}

int32_t Burn(int32_t b, int32_t s) {
  if (b == 255) return 255;
  if (s == 0) return 0;
  return 255 - Clamp255(DivRound(int64_t(255 - b) * 255, s));
}

int32_t Separable(uint8_t mode, int32_t b, int32_t s) {
  switch (mode) {
    case kDarken: return b < s ? b : s;
    case kLighten: return b > s ? b : s;
    case kMultiply: return Multiply(b, s);
    case kScreen: return Screen(b, s);
    case kOverlay: return HardLight(s, 2 * b);
    case kHardLight: return HardLight(b, 2 * s);
    case kSoftLight: return SoftLight(b, s);
    case kDifference: return b > s ? b - s : s - b;
    case kDodge: return Dodge(b, s);
    case kBurn: return Burn(b, s);
    case kExclusion: return b + s - 2 * Multiply(b, s);
    default: return s;
  }
}

// The non-separable modes on colours of three values, with luminance
// 0.3 red + 0.59 green + 0.11 blue.
struct Colour {
  int32_t c[3];
};

int32_t Lum(const Colour& x) { return int32_t(DivRound(30 * x.c[0] + 59 * x.c[1] + 11 * x.c[2], 100)); }
int32_t Min3(const Colour& x) {
  int32_t m = x.c[0] < x.c[1] ? x.c[0] : x.c[1];
  return m < x.c[2] ? m : x.c[2];
}
int32_t Max3(const Colour& x) {
  int32_t m = x.c[0] > x.c[1] ? x.c[0] : x.c[1];
  return m > x.c[2] ? m : x.c[2];
}

Colour ClipColour(Colour x) {
  const int32_t l = Lum(x), n = Min3(x), m = Max3(x);
  for (int32_t& v : x.c) {
    if (n < 0 && l > n) v = l + int32_t(DivRound(int64_t(v - l) * l, l - n));
    if (m > 255 && m > l) v = l + int32_t(DivRound(int64_t(v - l) * (255 - l), m - l));
  }
  return x;
}

Colour SetLum(Colour x, int32_t l) {
  const int32_t d = l - Lum(x);
  for (int32_t& v : x.c) v += d;
  return ClipColour(x);
}

Colour SetSat(Colour x, int32_t sat) {
  const int32_t n = Min3(x), m = Max3(x);
  Colour out;
  for (int i = 0; i < 3; ++i)
    out.c[i] = m > n ? int32_t(DivRound(int64_t(x.c[i] - n) * sat, m - n)) : 0;
  return out;
}

}  // namespace

bool BlendModeReproduced(uint8_t mode) { return mode <= kExclusion && mode != kDissolve; }

std::string BlendModeName(uint8_t mode) {
  static const char* const kNames[] = {
      "normal",     "darken",     "lighten",  "hue",    "saturation", "colour",
      "luminosity", "multiply",   "screen",   "dissolve", "overlay",  "hard light",
      "soft light", "difference", "dodge",    "burn",   "exclusion"};
  if (mode < sizeof kNames / sizeof kNames[0]) return kNames[mode];
  return "mode " + std::to_string(mode);
}

void BlendColour(uint8_t mode, const uint8_t* b, const uint8_t* s, uint8_t* out) {
  if (mode >= kHue && mode <= kLuminosity) {
    const Colour cb{{b[0], b[1], b[2]}}, cs{{s[0], s[1], s[2]}};
    Colour r;
    switch (mode) {
      case kHue: r = SetLum(SetSat(cs, Max3(cb) - Min3(cb)), Lum(cb)); break;
      case kSaturation: r = SetLum(SetSat(cb, Max3(cs) - Min3(cs)), Lum(cb)); break;
      case kColour: r = SetLum(cs, Lum(cb)); break;
      default: r = SetLum(cb, Lum(cs)); break;
    }
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(Clamp255(r.c[i]));
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = uint8_t(Clamp255(Separable(mode, b[i], s[i])));
}

void CompositePixel(uint8_t mode, uint8_t* dst, const uint8_t* s, uint32_t alpha) {
  if (alpha == 0) return;
  const uint32_t ab = dst[3];
  if (alpha == 255 && (ab == 0 || mode == kNormal || !BlendModeReproduced(mode))) {
    dst[0] = s[0];
    dst[1] = s[1];
    dst[2] = s[2];
    dst[3] = 255;
    return;
  }
  uint8_t mixed[3] = {s[0], s[1], s[2]};
  if (ab != 0 && mode != kNormal && BlendModeReproduced(mode)) BlendColour(mode, dst, s, mixed);
  // Weights in units of 1/65025: the source alone, the blend where both
  // are, the backdrop alone.
  const uint32_t wSource = alpha * (255 - ab), wBoth = alpha * ab, wBackdrop = (255 - alpha) * ab;
  const uint32_t total = wSource + wBoth + wBackdrop;
  for (int i = 0; i < 3; ++i)
    dst[i] = uint8_t((wSource * s[i] + wBoth * mixed[i] + wBackdrop * dst[i] + total / 2) / total);
  dst[3] = uint8_t((total + 127) / 255);
}

}  // namespace fiohost
