// Small files built by hand to make the module work or allocate far beyond
// what they hold: shared by the resource test, which asserts what each
// read gives and what it costs, and the resource benchmark, which times
// them and writes them out for the Windows build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/psp_blocks.h"

namespace k32psp::test {

// Version 5 files of `layers` raster layers of 1 x 1 whose bitmap info
// chunks all claim the bytes up to one run of `channels` channel blocks
// (without data) after the last layer: read from where each chunk points,
// every layer would deliver the whole run.
std::vector<uint8_t> LayersSharingOneChannelRun(uint16_t layers, uint16_t channels);

// A version 5 file of about `fileBytes` bytes of raster layers of 1 x 1,
// each of whose raw channels declares the rest of the file as its data
// (and so every later layer), while its layer block ends where that data
// would start.
std::vector<uint8_t> LayersNestedInRawChannels(size_t fileBytes);

// A version 5 file of the canvas and one composite bank holding c.
std::vector<uint8_t> CompositeFile(const ImageAttributes& canvas, const Composite& c);
// An image composite of width x height at 24 bits stored as the JPEG data.
Composite JpegComposite(int32_t width, int32_t height, std::vector<uint8_t> jpeg);
// A version 5 file whose canvas and only (image) composite are width x
// height at 24 bits, stored as the given JPEG data.
std::vector<uint8_t> JpegCompositeFile(int32_t width, int32_t height, std::vector<uint8_t> jpeg);

// The stream with its first frame header saying width x height.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height);

// A grey progressive stream of 64 scans whose frame says side x side.
std::vector<uint8_t> ManyScansJpeg(uint16_t side);

// A version 5 file with one raster layer and no composite (so no
// thumbnail).
std::vector<uint8_t> OneLayerWithoutThumbnail();

}  // namespace k32psp::test
