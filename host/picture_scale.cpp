#include "host/picture_scale.h"

#include <algorithm>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace fiohost {

PictureSize FittedSize(int32_t width, int32_t height, int32_t longest) {
  if (width <= 0 || height <= 0 || longest <= 0) return {};
  const int32_t side = std::max(width, height);
  if (side <= longest) return {width, height};
  // The shorter side rounded to the nearest pixel, in 64 bits.
  auto scaled = [&](int32_t v) {
    return std::max<int32_t>(1, int32_t((int64_t(v) * longest + side / 2) / side));
  };
  return {scaled(width), scaled(height)};
}

RgbaImage ScaleToFit(const RgbaImage& picture, int32_t longest) {
  const PictureSize size = FittedSize(picture.width, picture.height, longest);
  if (size.width == picture.width && size.height == picture.height) return picture;
  RgbaImage out;
  if (size.width == 0) return out;
  out.width = size.width;
  out.height = size.height;
  out.pixels.assign(size_t(size.width) * size_t(size.height) * 4, 0);
  // Channel 3 is alpha: the library premultiplies the colours by it.
  if (!stbir_resize_uint8_generic(picture.pixels.data(), picture.width, picture.height,
                                  picture.width * 4, out.pixels.data(), out.width, out.height,
                                  out.width * 4, 4, 3, 0, STBIR_EDGE_CLAMP,
                                  STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, nullptr))
    return RgbaImage();
  return out;
}

}  // namespace fiohost
