// The picture `convert` writes, made in stages (read, flatten, encode) that
// the benchmark times one by one.
#pragma once

#include <string>

#include "abi/fio_records.h"
#include "host/flatten.h"
#include "host/module_loader.h"
#include "host/png_output.h"
#include "host/read_session.h"

namespace fiohost {

// Where the picture comes from: the image composite the file stores, or the
// layers flattened by the host.
enum class PictureSource { kComposite, kLayers };

// The image composite when the file has one (version 4 and later), else the
// layers.
PictureSource ChooseSource(const k32psp::FioFileData& data);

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
  PictureSource source = PictureSource::kComposite;
  RgbaImage picture;          // width 0 when nothing could be made
  std::string shortfall;      // what is missing; "" when the picture is whole
  std::string failure;        // why there is no picture
  ReadSession layers;         // the layer read, when one was made
};

// Reads the file and makes its picture. keepLayers: the layer read is made
// (and kept in the result) even when the composite is the picture.
ConvertedPicture MakePicture(FioModule& module, const std::string& path, bool keepLayers,
                             PictureStages* stages = nullptr);

// The picture as PNG bytes, its rows handed to the encoder where they lie:
// the fast settings that suit the picture (chosen from a sample of its rows),
// or the smallest.
bool EncodePicture(const RgbaImage& picture, std::vector<uint8_t>* png, bool smallest,
                   PictureStages* stages = nullptr);

// Seconds on a steady clock.
double Seconds();

}  // namespace fiohost
