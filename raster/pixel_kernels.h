// Pixel loops of scanline assembly as pure functions on pointers and
// lengths, each in a plain variant and, where the processor has them, in
// SSE2 or SSSE3 variants chosen at run time. Every variant of a kernel
// writes the same bytes; the plain one runs on any processor.
#pragma once

#include <cstdint>
#include <span>

namespace k32psp::kernels {

// count pixels of three planes as red, green, blue triples (3 x count bytes).
using InterleaveRgbFn = void (*)(uint8_t* dst, const uint8_t* red, const uint8_t* green,
                                 const uint8_t* blue, uint32_t count);
// count bytes of a 4-bit plane as 2 x count pixels, one byte each, high
// nibble first.
using UnpackNibblesFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t count);

// count little-endian 16-bit samples of src as 8-bit samples, each the
// nearest 8-bit value ((v * 255 + 32767) / 65535). dst may be src: the
// narrowing then runs in place.
using NarrowSamples16Fn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t count);

// The best variant this processor runs.
void InterleaveRgb(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                   uint32_t count);
void UnpackNibbles(uint8_t* dst, const uint8_t* src, uint32_t count);
void NarrowSamples16(uint8_t* dst, const uint8_t* src, uint32_t count);

// Every variant of a kernel, the plain one first, with whether this
// processor runs it.
template <typename Fn>
struct Variant {
  const char* name;
  Fn fn;
  bool supported;
};
std::span<const Variant<InterleaveRgbFn>> InterleaveRgbVariants();
std::span<const Variant<UnpackNibblesFn>> UnpackNibblesVariants();
std::span<const Variant<NarrowSamples16Fn>> NarrowSamples16Variants();

}  // namespace k32psp::kernels
