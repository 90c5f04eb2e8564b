// The vector variants are compiled for their instruction set alone (a
// target attribute), never for the whole module, and are called only after
// the processor reports that set: the module still runs on a processor
// without it.
#include "raster/pixel_kernels.h"

#include <array>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define K32PSP_X86_KERNELS 1
#endif

namespace k32psp::kernels {

namespace {

constexpr uint32_t kColourBytes = 3;
constexpr uint8_t kLowNibble = 0x0F;

void InterleaveRgbPlain(uint8_t* dst, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                        uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, dst += kColourBytes) {
    dst[0] = r[i];
    dst[1] = g[i];
    dst[2] = b[i];
  }
}

void UnpackNibblesPlain(uint8_t* dst, const uint8_t* src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, dst += 2) {
    dst[0] = src[i] >> 4;
    dst[1] = src[i] & kLowNibble;
  }
}

// (v * 255 + 32767) / 65535 is (v * 65281 / 65536 + 128) / 256 for every
// 16-bit v; the second form needs only 16-bit lanes.
constexpr uint32_t kNarrowFactor = 65281;
constexpr uint32_t kNarrowHalf = 128;

inline uint8_t Narrow16(uint32_t v) {
  return uint8_t((((v * kNarrowFactor) >> 16) + kNarrowHalf) >> 8);
}

void NarrowSamples16Plain(uint8_t* dst, const uint8_t* src, uint32_t count) {
  // Reads sample i (bytes 2i and 2i + 1) before writing byte i, so that
  // the loop may run in place.
  for (uint32_t i = 0; i < count; ++i) dst[i] = Narrow16(src[2 * i] | uint32_t(src[2 * i + 1]) << 8);
}

#ifdef K32PSP_X86_KERNELS

constexpr uint32_t kLanes = 16;
constexpr uint8_t kZeroLane = 0x80;  // a shuffle index that yields 0

using Mask = std::array<uint8_t, kLanes>;

// Shuffle of plane `channel` into output chunk `chunk` (16 of the 48 bytes
// that 16 pixels make): lane j takes the plane byte of its pixel when its
// channel is `channel`.
constexpr Mask InterleaveMask(uint32_t chunk, uint32_t channel) {
  Mask m{};
  for (uint32_t j = 0; j < kLanes; ++j) {
    const uint32_t k = chunk * kLanes + j;
    m[j] = k % kColourBytes == channel ? uint8_t(k / kColourBytes) : kZeroLane;
  }
  return m;
}

template <uint32_t A, uint32_t B>
constexpr std::array<Mask, 9> MaskTable(Mask (*make)(uint32_t, uint32_t)) {
  std::array<Mask, 9> t{};
  for (uint32_t a = 0; a < A; ++a)
    for (uint32_t b = 0; b < B; ++b) t[a * B + b] = make(a, b);
  return t;
}

constexpr std::array<Mask, 9> kInterleaveMasks = MaskTable<3, 3>(InterleaveMask);

__attribute__((target("sse2"))) inline __m128i LoadMask(const Mask& m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

__attribute__((target("ssse3"))) void InterleaveRgbSsse3(uint8_t* dst, const uint8_t* r,
                                                         const uint8_t* g, const uint8_t* b,
                                                         uint32_t count) {
  __m128i masks[9];
  for (uint32_t i = 0; i < 9; ++i) masks[i] = LoadMask(kInterleaveMasks[i]);
  uint32_t i = 0;
  for (; i + kLanes <= count; i += kLanes, dst += kLanes * kColourBytes) {
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    for (uint32_t c = 0; c < kColourBytes; ++c) {
      const __m128i out = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(vr, masks[c * 3]), _mm_shuffle_epi8(vg, masks[c * 3 + 1])),
          _mm_shuffle_epi8(vb, masks[c * 3 + 2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c * kLanes), out);
    }
  }
  InterleaveRgbPlain(dst, r + i, g + i, b + i, count - i);
}

__attribute__((target("sse2"))) void UnpackNibblesSse2(uint8_t* dst, const uint8_t* src,
                                                       uint32_t count) {
  const __m128i low = _mm_set1_epi8(char(kLowNibble));
  uint32_t i = 0;
  for (; i + kLanes <= count; i += kLanes, dst += 2 * kLanes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    const __m128i lo = _mm_and_si128(v, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kLanes), _mm_unpackhi_epi8(hi, lo));
  }
  UnpackNibblesPlain(dst, src + i, count - i);
}

__attribute__((target("sse2"))) void NarrowSamples16Sse2(uint8_t* dst, const uint8_t* src,
                                                         uint32_t count) {
  const __m128i factor = _mm_set1_epi16(short(kNarrowFactor));
  const __m128i half = _mm_set1_epi16(short(kNarrowHalf));
  uint32_t i = 0;
  // Both loads of a chunk come before its store, which lies at or before
  // them: in place, no byte is written before it is read.
  for (; i + kLanes <= count; i += kLanes) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + kLanes));
    const __m128i na = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, factor), half), 8);
    const __m128i nb = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(b, factor), half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(na, nb));
  }
  NarrowSamples16Plain(dst + i, src + 2 * i, count - i);
}

bool HasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}
bool HasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

#endif  // K32PSP_X86_KERNELS

// The variants, plain first; the last supported one is the best.
const Variant<InterleaveRgbFn>* InterleaveTable(uint32_t* n) {
  static const Variant<InterleaveRgbFn> table[] = {
      {"plain", InterleaveRgbPlain, true},
#ifdef K32PSP_X86_KERNELS
      {"ssse3", InterleaveRgbSsse3, HasSsse3()},
#endif
  };
  *n = sizeof table / sizeof table[0];
  return table;
}
const Variant<UnpackNibblesFn>* NibblesTable(uint32_t* n) {
  static const Variant<UnpackNibblesFn> table[] = {
      {"plain", UnpackNibblesPlain, true},
#ifdef K32PSP_X86_KERNELS
      {"sse2", UnpackNibblesSse2, HasSse2()},
#endif
  };
  *n = sizeof table / sizeof table[0];
  return table;
}

const Variant<NarrowSamples16Fn>* NarrowTable(uint32_t* n) {
  static const Variant<NarrowSamples16Fn> table[] = {
      {"plain", NarrowSamples16Plain, true},
#ifdef K32PSP_X86_KERNELS
      {"sse2", NarrowSamples16Sse2, HasSse2()},
#endif
  };
  *n = sizeof table / sizeof table[0];
  return table;
}

template <typename Fn>
Fn Best(const Variant<Fn>* table, uint32_t n) {
  Fn best = table[0].fn;
  for (uint32_t i = 1; i < n; ++i)
    if (table[i].supported) best = table[i].fn;
  return best;
}

template <typename Fn>
Fn BestOf(const Variant<Fn>* (*table)(uint32_t*)) {
  uint32_t n = 0;
  const Variant<Fn>* t = table(&n);
  return Best(t, n);
}

}  // namespace

void InterleaveRgb(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                   uint32_t count) {
  static const InterleaveRgbFn best = BestOf(InterleaveTable);
  best(dst, red, green, blue, count);
}

void UnpackNibbles(uint8_t* dst, const uint8_t* src, uint32_t count) {
  static const UnpackNibblesFn best = BestOf(NibblesTable);
  best(dst, src, count);
}

void NarrowSamples16(uint8_t* dst, const uint8_t* src, uint32_t count) {
  static const NarrowSamples16Fn best = BestOf(NarrowTable);
  best(dst, src, count);
}

std::span<const Variant<InterleaveRgbFn>> InterleaveRgbVariants() {
  uint32_t n = 0;
  const auto* t = InterleaveTable(&n);
  return {t, n};
}
std::span<const Variant<UnpackNibblesFn>> UnpackNibblesVariants() {
  uint32_t n = 0;
  const auto* t = NibblesTable(&n);
  return {t, n};
}

std::span<const Variant<NarrowSamples16Fn>> NarrowSamples16Variants() {
  uint32_t n = 0;
  const auto* t = NarrowTable(&n);
  return {t, n};
}

}  // namespace k32psp::kernels
