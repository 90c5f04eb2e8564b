// The picture `convert` writes, made in stages (read, flatten, encode) that
// the benchmark times one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/flatten.h"
#include "host/module_loader.h"
#include "host/picture_choice.h"
#include "host/png_output.h"
#include "host/read_session.h"
#include "host/vector_draw.h"
#include "include/k32psp_fio.h"

namespace fiohost {

// Seconds spent in each stage. Reading a composite includes copying its
// lines into the picture; flattening is the layers' compositing alone.
struct PictureStages {
  double read = 0;
  double flatten = 0;
  double encode = 0;
};

// Whether the source written holds its whole picture.
enum class PictureStatus { kComplete, kPartial, kFailed };

// What one conversion gave, as the summary line and a report print it.
struct PictureOutcome {
  PictureStatus status = PictureStatus::kFailed;
  bool flattened = false;  // the source: the layers flattened, else the image composite
  std::string why;         // which source and why ("flattened 3 layers; the composite is JPEG")
  // What the source lacks ("composite: rows 48-479 of 480 missing (result 0)")
  // or, failed, why there is no picture; "" when complete.
  std::string missing;
  // The composite's rows: delivered and declared (0 when it was not read).
  int32_t compositeRows = 0, compositeRowsDelivered = 0;
  // The layers: announced and declared (0 when they were not read).
  int32_t layers = 0, layersDelivered = 0;
};

// The outcome in words: the why, then what is missing ("partial: ...").
std::string OutcomeText(const PictureOutcome& o);

struct ConvertedPicture {
  bool fileOpened = false;    // the input could be opened
  bool recordGiven = false;   // the module gave a file data record
  PictureOutcome outcome;
  RgbaImage picture;          // width 0 when nothing could be made; partial when the outcome is
  ReadSession layers;         // the layer read, when one was made
  // The file's vector shapes, read before the layers when it has vector
  // layers (layers.vectorLayers points here); null otherwise.
  std::unique_ptr<VectorLayerUse> vectors;
  uint32_t pixelsPerMetre = 0;  // the file's resolution (PixelsPerMetre), for its PNG files
};

// Reads the file and makes its picture, from the source the choice of
// picture_choice.h gives, and says whether that source delivered its whole
// picture (a cut source gives way to a whole one). keepLayers: the layer
// read is made (and kept in the result) even when the composite is the
// picture; then a cut layer read makes the outcome partial. sixteenBits: a
// file of 16 bits per channel gives a picture of 16 bits (RgbaImage::wide).
// tap: takes every layer of the first layer read too, as it comes (a writer
// of a layered format on the same read); with keepLayers, once the read ends.
// With a tap, as with keepLayers, a cut layer read makes the outcome partial.
ConvertedPicture MakePicture(FioModule& module, const std::string& path, bool keepLayers,
                             PictureSource source = PictureSource::kAuto,
                             PictureStages* stages = nullptr, bool sixteenBits = false,
                             LayerSink* tap = nullptr);

// The picture as PNG bytes (16 bits for a picture of 16, with the picture's
// resolution), its rows handed to the encoder where they lie:
// the fast settings that suit the picture (chosen from a sample of its rows),
// or the smallest; compressed by up to `threads` threads (0: one a core).
bool EncodePicture(const RgbaImage& picture, std::vector<uint8_t>* png, bool smallest,
                   PictureStages* stages = nullptr, unsigned threads = 0);

// Seconds on a steady clock.
double Seconds();

}  // namespace fiohost
