// Reads a PNG file with libpng as it is stored, for the checks of depth and
// resolution: prints one line "WIDTH HEIGHT BITDEPTH COLOURTYPE PHYS" (PHYS:
// "X,Y,UNIT" from the pHYs chunk, or "none") and, with --rows, the rows as
// libpng gives them without transformations (16-bit samples big-endian).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool rows = argc == 3 && std::strcmp(argv[2], "--rows") == 0;
  if (argc != 2 && !rows) {
    std::fprintf(stderr, "usage: png_probe FILE.png [--rows]\n");
    return 2;
  }
  File file{std::fopen(argv[1], "rb")};
  if (!file.f) {
    std::fprintf(stderr, "png_probe: cannot open %s\n", argv[1]);
    return 1;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> pointers;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fprintf(stderr, "png_probe: %s: not a readable PNG\n", argv[1]);
    return 1;
  }
  png_init_io(png, file.f);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colourType = png_get_color_type(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit))
    std::printf("%u %u %d %d %u,%u,%d\n", width, height, depth, colourType, x, y, unit);
  else
    std::printf("%u %u %d %d none\n", width, height, depth, colourType);
  if (rows) {
    const size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * height);
    for (png_uint_32 r = 0; r < height; ++r) pointers.push_back(pixels.data() + r * rowBytes);
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    std::fflush(stdout);
    std::fwrite(pixels.data(), 1, pixels.size(), stdout);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}
