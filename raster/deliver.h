// Scanline assembly: a bitmap, seen through its view, becomes host lines.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/psp_format.h"
#include "raster/bitmap_view.h"

namespace k32psp {

// Fill bytes of canvas pixels outside the bitmap's rectangle.
inline constexpr uint8_t kFillImage = 0xFF;  // plane kind 7
inline constexpr uint8_t kFillMask = 0x00;   // every mask kind

// Whether the reads of the record deliver 16-bit samples: the host asked
// for them (FIO_ACTION_SAMPLE_DEPTH) and the file has 16 bits per channel.
inline bool DeliversWideSamples(const FioFileData* data) {
  return data && data->sampleDepth == kSampleDepth16 && data->pspBitDepth == kPspDepth48;
}

// Delivers the bitmap of the view through the request's callbacks; nothing
// of the bitmap is changed or freed.
//
// ModeImage / ModeThumbnail: one canvas line per row of the delivered image
// (data->image or data->thumbnail), the bitmap placed at its rectangle and
// every other pixel filled, through lineCallback with the row flags.
// ModeLayers: one LayerLine event per row of the bitmap, with a FioLineDesc.
// One line buffer serves every line and is freed on every path.
//
// Result: the last callback's answer (delivery stops at the first answer
// below 1); success when there is no row to deliver; a stop when nothing can
// be delivered or delivery is broken off:
//   - no request, a mode other than the three delivering ones, or no
//     callback for the mode;
//   - a canvas bit depth other than 1, 4, 8 or 24;
//   - bit depth and plane count that disagree (three planes need 24 bits,
//     24 bits need three planes): the lines would describe planes the
//     bitmap does not have;
//   - a negative delivered width (canvas) or bitmap width (layer lines), a
//     line longer than can be allocated, or a row stride that did not fit
//     32 bits;
//   - a line buffer that cannot be allocated;
//   - a 1-bit bitmap that does not cover the delivered image: at the first
//     row holding an uncovered pixel, before its callback.
// Planes shorter than the rectangle needs, and empty plane slots, read as
// zero bytes. A view of 2-byte samples gives lines of 2-byte samples; in a
// read that delivers them (DeliversWideSamples), canvas lines of 8 and 24
// bits from a view of 1-byte samples are widened (v * 257), so that every
// such line of the read has the same layout.
Status DeliverBitmap(const BitmapView& view, FioReadRequest* request, const FioFileData* data);

// The rows of a bitmap brought in band by band, for a bitmap whose planes
// are not held whole. Load sets *band to a view of the same geometry whose
// planes hold the rows [*first, *first + *count) from their start, the band
// holding `row` (*count at least 1); what a plane lacks of them reads as
// zero, as past the end of a whole plane. The rows are asked for in
// increasing order. A failed Load ends the delivery with its stop.
class RowBands {
 public:
  virtual Status Load(uint32_t row, BitmapView* band, uint32_t* first, uint32_t* count) = 0;

 protected:
  ~RowBands() = default;
};

// DeliverBitmap with the rows of the view's bitmap read from `bands` (its
// planes are not read); the view gives the geometry.
Status DeliverBitmap(const BitmapView& view, RowBands* bands, FioReadRequest* request,
                     const FioFileData* data);

// Builds row `row` of the bitmap as a layer line of lineLength bytes: red,
// green, blue pixels (of view.sampleBytes each) (planeCount 3; from three planes, or copied from an
// interleaved row), the nibbles of a 4-bit plane one per byte, or a copy of
// stride bytes of the plane. Writes at most lineLength bytes and zeroes what
// the row leaves of them. kBadGeometry when planeCount is neither 1 nor 3 (the
// line is then left as it was).
Status ExtractBitmapRow(const BitmapView& view, uint8_t* line, uint32_t lineLength, int32_t row);

// Length in bytes of a canvas line of width pixels at bitDepth; 0 for an
// unknown depth or a negative width (as a 64-bit value: it can exceed 32 bits).
uint64_t CanvasLineLength(uint16_t bitDepth, int32_t width);

}  // namespace k32psp
