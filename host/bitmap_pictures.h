// The pictures that delivered bitmaps make: their line formats, palettes
// and the bitmap of a kind.
#pragma once

#include <cstdint>
#include <vector>

#include "host/png_output.h"
#include "host/read_session.h"
#include "include/k32psp_fio.h"
#include "include/k32psp_win32.h"

namespace fiohost {

// Line format of a canvas bitmap with plane kind 7, from the delivered
// target of the file data record and its palette.
LineFormat CanvasFormat(const FioImageInfo& target,
                        const std::vector<PALETTEENTRY>& palette);

// Line format of a layer bitmap, from its line descriptor and the layer's type.
LineFormat LayerFormat(const Bitmap& b, uint32_t imageType, bool hasPalette);

// The picture of a layer's bitmap b, with the palette it needs.
Picture LayerPicture(const ReadSession& s, const LayerCapture& l, const Bitmap& b);

// The first bitmap of the kind, of the given size (any size when width is 0).
const Bitmap* FindBitmap(const std::vector<Bitmap>& bitmaps, uint32_t planeKind,
                         int32_t width = 0, int32_t height = 0);

}  // namespace fiohost
