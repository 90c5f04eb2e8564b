#include "composite/whole_bitmap.h"

#include "container/readers.h"

namespace k32psp {

void RecordThumbnail(FioFileData* data, const WholeBitmap& bitmap) {
  data->thumbnail.present = 1;
  data->thumbnail.width = bitmap.width;
  data->thumbnail.height = bitmap.height;
  BitDepthMapping mapped = MapBitDepth(bitmap.bitDepth);
  data->thumbnail.imageType = mapped.imageType;
  data->thumbnail.bitsPerPixel = mapped.bitsPerPixel;
  data->thumbnail.xResolution = data->image.xResolution;
  data->thumbnail.yResolution = data->image.yResolution;
}

void SetWholeBitmap(LayerRecord* record, const WholeBitmap& bitmap, const FioFileData* data) {
  record->left = 0;
  record->top = 0;
  record->width = bitmap.width;
  record->height = bitmap.height;
  record->imageRect = Rect{0, 0, bitmap.width, bitmap.height};
  SetBitmapDepth(record, bitmap.bitDepth, data);
  record->compression = bitmap.compression;
}

}  // namespace k32psp
