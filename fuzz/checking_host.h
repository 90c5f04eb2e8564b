// A host that drives the module over one file the way an image editor
// does, and checks everything the module hands it:
//
//   kFioGetFileData, kFioFileRead (full image, thumbnail), kFioAction 26,
//   27 (properties) and 29 (vector shapes),
//   then the host's release of the record, its palettes and attachments.
//
// Every callback argument is checked against what the record and the
// descriptors declare (line lengths against the buffer's real size, row
// order, descriptor fields, the event protocol), every entry point must
// leave its working blocks freed and the record unlocked, and after the
// release no block or palette may be alive. The work of every entry point
// is checked too (WorkBound below). The first broken rule is kept in
// `fault`; the fuzzer traps on it, the sweeps report it.
//
// The fuzzer, the sweep tests and the resource benchmark share this host;
// its checks are in checking_host.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/read_request.h"
#include "abi/winapi.h"
#include "tests/support/psp_vocabulary.h"

namespace k32psp::robust {

inline constexpr uint32_t kHeaderBytes = test::kFileHeaderBytes;

class DeliveryObserver;

struct HostOptions {
  bool readImage = true;
  bool readThumbnail = true;
  bool readLayers = true;
  int32_t layerSelector = kSelectAllLayers;
  // The stopAt-th callback of the whole drive (from 1, line and layer
  // callbacks counted together) answers stopResult; 0 never stops.
  uint32_t stopAt = 0;
  int32_t stopResult = 0;
  // After this many line bytes the host answers 0 to every callback (a host
  // that gives up on a huge image); 0 means no limit.
  uint64_t byteBudget = 0;
  // After this many callbacks the host answers 0 as well; 0 means no limit.
  uint32_t callBudget = 0;
  // A host does not ask for an image it cannot hold: reads whose declared
  // width x height x 3 exceeds this are not made, and a layer whose
  // rectangle exceeds it is refused at LayerBegin; 0 means no limit.
  uint64_t maxImageBytes = 0;
  // Every line is answered 0, so that each bitmap stops at its first line:
  // the host that makes the module's own work, not the host's, show.
  bool stopEveryBitmap = false;
  // Each entry point's work must stay within WorkBound.
  bool checkWork = true;
  // Told of every delivery the host accepts as well formed; none by default.
  DeliveryObserver* observer = nullptr;
  // Asks for 16-bit samples (action 28) once it has the record: the answer
  // must be 1 exactly for files of 16 bits per channel, whose lines of 8
  // and 24 bits the host then reads at 2 bytes a sample.
  bool askWide = false;
};

// One callback of a read as the host saw it, valid during the call.
// Line callback: row, width, plane kind and the line's bytes as the host
// reads them. LayerBegin: the layer's index and rectangle. LayerLine: row,
// width, plane kind and bytesPerLine bytes. LayerEnd: the event alone.
struct DeliveryView {
  static constexpr uint32_t kCanvasLine = 0xFFFFFFFFu;
  uint32_t event = kCanvasLine;
  int32_t row = 0, width = 0;
  uint32_t planeKind = 0;
  int32_t layerIndex = 0, left = 0, top = 0, height = 0;  // LayerBegin
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
};

class DeliveryObserver {
 public:
  virtual ~DeliveryObserver() = default;
  // A read of the given mode begins; `declared` is the record's image or
  // thumbnail (zero for the layer read).
  virtual void BeginRead(ReadMode mode, const FioImageInfo& declared) = 0;
  virtual void Delivered(const DeliveryView& d) = 0;
};

struct ReadResult {
  bool made = false;
  int32_t result = 0;
  uint32_t calls = 0;         // callbacks made during this read
  int32_t lastAnswer = 0;     // what the host answered last in this read
  bool lastCallStopped = false;  // the last callback of the read was the stop
};

struct DriveResult {
  bool gotRecord = false;
  uint32_t fileDataError = 0;  // error code reported when refused
  ReadResult image, thumbnail, layers;
  uint32_t callbacks = 0;
  int32_t shapes = -1;       // kFioAction 29's result (-1: not asked)
  uint32_t shapeEvents = 0;  // and its events
  std::string fault;  // the first broken rule; empty when none
};

class CheckingHost {
 public:
  explicit CheckingHost(const HostOptions& options) : opt_(options) {}

  // Drives the module over the file at path (fileSize bytes, its first 36
  // bytes in head36) and checks every step; each drive starts afresh.
  DriveResult Drive(const std::string& path, uint64_t fileSize, const uint8_t* head36);

 private:
  HostOptions opt_;
};

}  // namespace k32psp::robust
