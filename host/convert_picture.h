// The picture `convert` writes, made in stages (read, flatten, encode) that
// the benchmark times one by one.
#pragma once

#include <cstdint>
#include <string>

#include "host/flatten.h"
#include "host/module_loader.h"
#include "host/picture_choice.h"
#include "host/png_output.h"
#include "host/read_session.h"
#include "include/k32psp_fio.h"

namespace fiohost {

// Seconds spent in each stage. Reading a composite includes copying its
// lines into the picture; flattening is the layers' compositing alone.
struct PictureStages {
  double read = 0;
  double flatten = 0;
  double encode = 0;
};

struct ConvertedPicture {
  bool fileOpened = false;    // the input could be opened
  bool recordGiven = false;   // the module gave a file data record
  bool flattened = false;     // the layers flattened, else the image composite
  std::string reason;         // which picture and why, for the summary
  RgbaImage picture;          // width 0 when nothing could be made
  std::string shortfall;      // what is missing; "" when the picture is whole
  int32_t compositeRows = -1;  // rows of the image composite delivered, when it was read
  std::string failure;        // why there is no picture
  ReadSession layers;         // the layer read, when one was made
  uint32_t pixelsPerMetre = 0;  // the file's resolution (PixelsPerMetre), for its PNG files
};

// Reads the file and makes its picture, from the source the choice of
// picture_choice.h gives. keepLayers: the layer read is made (and kept in the
// result) even when the composite is the picture. sixteenBits: a file of 16
// bits per channel gives a picture of 16 bits (RgbaImage::wide).
ConvertedPicture MakePicture(FioModule& module, const std::string& path, bool keepLayers,
                             PictureSource source = PictureSource::kAuto,
                             PictureStages* stages = nullptr, bool sixteenBits = false);

// The picture as PNG bytes (16 bits for a picture of 16, with the picture's
// resolution), its rows handed to the encoder where they lie:
// the fast settings that suit the picture (chosen from a sample of its rows),
// or the smallest.
bool EncodePicture(const RgbaImage& picture, std::vector<uint8_t>* png, bool smallest,
                   PictureStages* stages = nullptr);

// Seconds on a steady clock.
double Seconds();

}  // namespace fiohost
