// Blend modes and "over" compositing in integer arithmetic on 8-bit (and
// 16-bit) straight (not premultiplied) RGBA pixels: separable modes channel by
// channel, hue, saturation, colour and luminosity on the whole colour, the
// blended colour mixed in where the backdrop is opaque.
#pragma once

#include <cstdint>
#include <string>

namespace fiohost {

// Whether the host reproduces the stored blend mode (dissolve and the
// modes of later versions it does not).
bool BlendModeReproduced(uint8_t mode);

// The mode's name in words ("multiply"; "mode 19" for others).
std::string BlendModeName(uint8_t mode);

// The blended colour of source s over backdrop b, both opaque.
void BlendColour(uint8_t mode, const uint8_t* b, const uint8_t* s, uint8_t* out);

// Composites the source colour s with coverage alpha (0 to 255) onto the
// straight RGBA pixel dst with the blend mode; a mode the host does not
// reproduce blends as normal.
void CompositePixel(uint8_t mode, uint8_t* dst, const uint8_t* s, uint32_t alpha);

// The same at 16 bits a sample: alpha 0 to 65535.
void BlendColour(uint8_t mode, const uint16_t* b, const uint16_t* s, uint16_t* out);
void CompositePixel(uint8_t mode, uint16_t* dst, const uint16_t* s, uint32_t alpha);

}  // namespace fiohost
