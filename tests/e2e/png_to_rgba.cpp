// Decodes a PNG file (any colour type and depth) to 8-bit RGBA with libpng,
// for the checks that compare many pixels: prints "WIDTH HEIGHT\n" and then
// the rows, 4 bytes per pixel, on standard output.
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_to_rgba FILE.png\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  // 16-bit samples as they stand (libpng would take them as linear light
  // without a gAMA chunk, which the host's files do not carry).
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  std::printf("%u %u\n", image.width, image.height);
  std::fwrite(pixels.data(), 1, pixels.size(), stdout);
  return 0;
}
