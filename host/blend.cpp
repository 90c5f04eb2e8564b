#include "host/blend.h"

#include <type_traits>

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

// The modes at samples of 0 to M (255 for 8 bits, 65535 for 16), in 64-bit
// arithmetic: the same formulas at either depth.
template <int64_t M>
struct Modes {
  static int64_t Clamp(int64_t v) { return v < 0 ? 0 : v > M ? M : v; }

  static int64_t Multiply(int64_t b, int64_t s) { return DivRound(b * s, M); }
  static int64_t Screen(int64_t b, int64_t s) { return b + s - Multiply(b, s); }

  // Hard light with the roles as given: s decides, b is worked on. Values of
  // 2s up to 2M (overlay passes 2b).
  static int64_t HardLight(int64_t b, int64_t s2) {
    return s2 <= M ? Multiply(b, s2) : Screen(b, s2 - M);
  }

  static int64_t SoftLight(int64_t b, int64_t s) {
    if (2 * s <= M)  // b - (1 - 2s) b (1 - b)
      return Clamp(b - DivRound((M - 2 * s) * b * (M - b), M * M));
    // D(b) - b: 4b <= 1 gives ((16b - 12) b + 4) b, else sqrt(b).
    int64_t d;
    if (4 * b <= M)
      d = DivRound(((16 * b - 12 * M) * b + 4 * M * M) * b, M * M);
    else
      d = RoundedSqrt(b * M);
    return Clamp(b + DivRound((2 * s - M) * (d - b), M));
  }

  static int64_t Dodge(int64_t b, int64_t s) {
    if (b == 0) return 0;
    if (s == M) return M;
    return Clamp(DivRound(b * M, M - s));
  }

  static int64_t Burn(int64_t b, int64_t s) {
    if (b == M) return M;
    if (s == 0) return 0;
    return M - Clamp(DivRound((M - b) * M, s));
  }

  static int64_t Separable(uint8_t mode, int64_t b, int64_t s) {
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

  // The integer square root, rounded: floor(sqrt(v) + 0.5).
  static int64_t RoundedSqrt(int64_t v) {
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
    return (r + 1) / 2;
  }

  // The non-separable modes on colours of three values, with luminance
  // 0.3 red + 0.59 green + 0.11 blue.
  struct Colour {
    int64_t c[3];
  };

  static int64_t Lum(const Colour& x) {
    return DivRound(30 * x.c[0] + 59 * x.c[1] + 11 * x.c[2], 100);
  }
  static int64_t Min3(const Colour& x) {
    int64_t m = x.c[0] < x.c[1] ? x.c[0] : x.c[1];
    return m < x.c[2] ? m : x.c[2];
  }
  static int64_t Max3(const Colour& x) {
    int64_t m = x.c[0] > x.c[1] ? x.c[0] : x.c[1];
    return m > x.c[2] ? m : x.c[2];
  }

  static Colour ClipColour(Colour x) {
    const int64_t l = Lum(x), n = Min3(x), m = Max3(x);
    for (int64_t& v : x.c) {
      if (n < 0 && l > n) v = l + DivRound((v - l) * l, l - n);
      if (m > M && m > l) v = l + DivRound((v - l) * (M - l), m - l);
    }
    return x;
  }

  static Colour SetLum(Colour x, int64_t l) {
    const int64_t d = l - Lum(x);
    for (int64_t& v : x.c) v += d;
    return ClipColour(x);
  }

  static Colour SetSat(Colour x, int64_t sat) {
    const int64_t n = Min3(x), m = Max3(x);
    Colour out;
    for (int i = 0; i < 3; ++i) out.c[i] = m > n ? DivRound((x.c[i] - n) * sat, m - n) : 0;
    return out;
  }

  template <class T>
  static void Blend(uint8_t mode, const T* b, const T* s, T* out) {
    if (mode >= kHue && mode <= kLuminosity) {
      const Colour cb{{b[0], b[1], b[2]}}, cs{{s[0], s[1], s[2]}};
      Colour r;
      switch (mode) {
        case kHue: r = SetLum(SetSat(cs, Max3(cb) - Min3(cb)), Lum(cb)); break;
        case kSaturation: r = SetLum(SetSat(cb, Max3(cs) - Min3(cs)), Lum(cb)); break;
        case kColour: r = SetLum(cs, Lum(cb)); break;
        default: r = SetLum(cb, Lum(cs)); break;
      }
      for (int i = 0; i < 3; ++i) out[i] = T(Clamp(r.c[i]));
      return;
    }
    for (int i = 0; i < 3; ++i) out[i] = T(Clamp(Separable(mode, b[i], s[i])));
  }

  // 8-bit weights fit 32 bits (the faster division in a 32-bit process).
  using Weight = std::conditional_t<(M <= 255), uint32_t, uint64_t>;

  // Weights in units of 1/M^2: the source alone, the blend where both are,
  // the backdrop alone.
  template <class T>
  static void Composite(uint8_t mode, T* dst, const T* s, Weight alpha) {
    if (alpha == 0) return;
    const Weight ab = dst[3];
    if (alpha == M && (ab == 0 || mode == kNormal || !BlendModeReproduced(mode))) {
      dst[0] = s[0];
      dst[1] = s[1];
      dst[2] = s[2];
      dst[3] = T(M);
      return;
    }
    T mixed[3] = {s[0], s[1], s[2]};
    if (ab != 0 && mode != kNormal && BlendModeReproduced(mode)) Blend(mode, dst, s, mixed);
    const Weight wSource = alpha * (Weight(M) - ab), wBoth = alpha * ab,
                 wBackdrop = (Weight(M) - alpha) * ab;
    const Weight total = wSource + wBoth + wBackdrop;
    for (int i = 0; i < 3; ++i)
      dst[i] = T((wSource * s[i] + wBoth * mixed[i] + wBackdrop * dst[i] + total / 2) / total);
    dst[3] = T((total + Weight(M) / 2) / Weight(M));
  }
};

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
  Modes<255>::Blend(mode, b, s, out);
}

void CompositePixel(uint8_t mode, uint8_t* dst, const uint8_t* s, uint32_t alpha) {
  Modes<255>::Composite(mode, dst, s, alpha);
}

void BlendColour(uint8_t mode, const uint16_t* b, const uint16_t* s, uint16_t* out) {
  Modes<65535>::Blend(mode, b, s, out);
}

void CompositePixel(uint8_t mode, uint16_t* dst, const uint16_t* s, uint32_t alpha) {
  Modes<65535>::Composite(mode, dst, s, alpha);
}

}  // namespace fiohost
