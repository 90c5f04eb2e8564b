// Which picture `convert` writes: the image composite (the editor's own
// rendering, which holds every kind of layer) or the host's flattening of
// the layers, and why, in words for the summary line.
#pragma once

#include <string>

#include "host/flatten.h"
#include "host/read_session.h"

namespace fiohost {

enum class PictureSource { kAuto, kComposite, kFlatten };

struct PictureChoice {
  bool flatten = false;
  size_t layers = 0;   // layers the flattening paints
  std::string reason;  // "flattened 3 layers; the composite is JPEG"
};

// Whether the image read delivered the image composite.
bool HasComposite(const ReadSession& image);

// Why the layers cannot give the whole picture ("layer 4 is a visible
// vector layer"); "" when they can: every visible layer is raster (or a
// floating selection) in a blend mode the host reproduces and without
// blend ranges that limit it, every visible group in such a mode, and the
// layer read complete.
std::string LayersShortOfPicture(const ReadSession& layers);

// Whether the layer properties alone (read before the layers) already keep
// the layers from giving the whole picture: then LayersShortOfPicture of the
// layer read is never "".
bool PropertiesRuleOutFlattening(const ReadSession& layers);

// What the choice decides before the composite is read: flatten, write the
// composite, or write the lossless composite unless it lacks a transparency
// the flattening has (which only reading both tells).
enum class PicturePlan { kFlatten, kComposite, kLosslessComposite };

struct PictureDecision {
  PicturePlan plan = PicturePlan::kComposite;
  // kFlatten: why ("the composite is JPEG"); kComposite: the whole reason
  // for the summary ("the JPEG composite; layer 4 is a visible vector layer").
  std::string why;
};

// The choice from the record and the layer read (its properties). composite:
// the file stores an image composite. A forced composite needs no layers.
PictureDecision DecidePicture(bool composite, const ReadSession& layers, PictureSource source);

// Whether DecidePicture may come to flatten, from the record and the layer
// properties alone (before the layers are read): forced, no composite, or a
// JPEG composite of layers whose properties allow it. A lossless composite
// is flattened only when it lacks a transparency: that is known later.
bool MayFlatten(bool composite, const ReadSession& layers, PictureSource source);

// The summary's reason for a flattening of `layers` layers.
std::string FlattenedReason(size_t layers, const std::string& why);

// Whether any pixel of the picture is not opaque.
bool HasTransparency(const RgbaImage& picture);

// Auto: the flattening when the layers give the whole picture and the
// composite is JPEG, or lacks a transparency the flattening has, or is
// missing; else the composite. Forced sources are taken when they exist.
// `flattened` receives the flattening when it was made for the choice
// (when flattening is chosen it always is). For a captured image read.
PictureChoice ChoosePicture(const ReadSession& image, const ReadSession& layers,
                            PictureSource source, RgbaImage* flattened);

}  // namespace fiohost
