// What a read delivered, in words, and the helpers that name what it holds.
#pragma once

#include <string>

#include "abi/fio_records.h"
#include "host/png_output.h"
#include "host/read_session.h"

namespace fiohost {

// "" when the image or thumbnail read delivered every row of its image
// bitmap; otherwise what is missing ("image: 12 of 40 rows delivered (result 0)").
std::string CanvasShortfall(const ReadSession& s);
// The same for a read whose lines went to a sink: whether an image bitmap
// came, and how many of its lines.
std::string CanvasShortfall(const ReadSession& s, bool image, int32_t rows);

// "" when the layer read ended with 1 and announced every layer; otherwise
// what is missing ("layers: 5 of 7 delivered; layer 6 is a group layer").
std::string LayersShortfall(const ReadSession& s);

// A layer type in words: raster, vector, adjustment, group...
std::string LayerTypeName(const LayerCapture& layer);

// Why the module refused a file, from its last error ("not a PSP file").
std::string RefusalText(const std::string& path);

// Line format of a canvas bitmap with plane kind 7, from the delivered
// target of the file data record and its palette.
LineFormat CanvasFormat(const k32psp::FioImageInfo& target,
                        const std::vector<PALETTEENTRY>& palette);

// Line format of a layer bitmap, from its line descriptor and the layer's type.
LineFormat LayerFormat(const Bitmap& b, uint32_t imageType, bool hasPalette);

// The picture of a layer's bitmap b, with the palette it needs.
Picture LayerPicture(const ReadSession& s, const LayerCapture& l, const Bitmap& b);

// The first bitmap of the kind, of the given size (any size when width is 0).
const Bitmap* FindBitmap(const std::vector<Bitmap>& bitmaps, uint32_t planeKind,
                         int32_t width = 0, int32_t height = 0);

// The record's compression code in words ("RLE"), an image type with its
// bits per pixel ("24-bit RGB"), a resolution value in dots per inch ("72").
std::string CompressionName(uint32_t code);
std::string ImageTypeName(uint32_t imageType, uint32_t bits);
// The image's depth as the file stores it and as it is delivered: the image
// type's name, or for a file of 16 bits per channel "48-bit (16 bits per
// channel, delivered as 24-bit)".
std::string ImageDepthName(const k32psp::FioFileData& d);
std::string DpiText(int32_t value);

}  // namespace fiohost
