// The block ids the fixture writers and the sweeps use, written down once
// from the format description (never taken from the module's own headers,
// so that a wrong id in the module cannot hide in the fixtures).
#pragma once

#include <cstdint>

namespace k32psp::test {

inline constexpr uint16_t kIdImageAttributes = 0;
inline constexpr uint16_t kIdCreator = 1;
inline constexpr uint16_t kIdPalette = 2;
inline constexpr uint16_t kIdLayerBank = 3;
inline constexpr uint16_t kIdLayer = 4;
inline constexpr uint16_t kIdChannel = 5;
inline constexpr uint16_t kIdSelection = 6;
inline constexpr uint16_t kIdThumbnailOrComposite = 9;
inline constexpr uint16_t kIdTube = 11;
inline constexpr uint16_t kIdAdjustment = 12;
inline constexpr uint16_t kIdVector = 13;
inline constexpr uint16_t kIdShape = 14;
inline constexpr uint16_t kIdPaintStyle = 15;
inline constexpr uint16_t kIdCompositeBank = 16;
inline constexpr uint16_t kIdCompositeAttributes = 17;
inline constexpr uint16_t kIdJpegComposite = 18;
inline constexpr uint16_t kIdPathExtra = 19;
inline constexpr uint16_t kIdGroupExtension = 25;

}  // namespace k32psp::test
