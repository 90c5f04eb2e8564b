// A host that records every line and layer callback: all arguments, and a
// copy of each line buffer and of each descriptor, made during the call
// (when the module's buffers are valid). Tests choose each call's result.
//
//   RecordingHost host;
//   host.lineBitDepth = 24;                  // how long a canvas line is
//   FioReadRequest request = host.Request(ModeImage);
//   DeliverBitmap(&record, &request, &data);
//   host.lines[0].bytes ...                  // the first line's bytes
//
// The line callback finds its host through the params argument, the layer
// callback through the context argument, so several hosts may live at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/read_request.h"

namespace k32psp::test {

struct LineCall {
  void* params;
  uint32_t zero;
  int32_t row;
  int32_t width;
  uint32_t one;
  void** buffers;
  uint32_t flags;
  int32_t minusOne;
  uint32_t planeKind;
  std::vector<uint8_t> bytes;  // the line, as long as lineBitDepth says
};

struct LayerCall {
  uint32_t event;
  void* data;
  uint32_t context;
  uint32_t zero;
  // LayerBegin: the descriptor, its extra record and the name as they were
  // during the call.
  FioLayerDesc desc;
  bool hasExtra;
  FioLayerExtra extra;
  bool hasName;
  std::string name;
  // LayerLine: the line descriptor and bytesPerLine bytes of its buffer.
  FioLineDesc line;
  void* buffer;  // the buffer's address, to check that one buffer serves every line
  std::vector<uint8_t> bytes;
};

class RecordingHost {
 public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // The host's read parameters; their address reaches every line callback.
  FioReadParams params{};
  // Bit depth of the canvas image lines, which fixes how many bytes are
  // copied (mask lines are copied at 8 bits).
  uint16_t lineBitDepth = 8;
  // Bytes of a sample of canvas lines of 8 and 24 bits: 2 after asking for
  // 16-bit samples.
  uint16_t sampleBytes = 1;
  // Results: called with the call just recorded and its index among all
  // calls of that callback; without one every call answers 1.
  std::function<int32_t(const LineCall&, size_t)> onLine;
  std::function<int32_t(const LayerCall&, size_t)> onLayer;
  // Shorthands: answer `result` at the n-th line (or layer event) from 0.
  void AnswerLine(size_t n, int32_t result);
  void AnswerLayerEvent(size_t n, int32_t result);

  std::vector<LineCall> lines;
  std::vector<LayerCall> layerEvents;

  // A request in mode with this host's callbacks, params and context.
  FioReadRequest Request(ReadMode mode, int32_t layerSelector = kSelectAllLayers);
  uint32_t context() const;

  // Layer events of one kind, in order.
  std::vector<const LayerCall*> Events(uint32_t event) const;
  // Canvas rows delivered for a plane kind, in order.
  std::vector<int32_t> Rows(uint32_t planeKind) const;
  // The layer events as a short text: B<index> for LayerBegin, L for each
  // line, "E " for LayerEnd ("B1LLE B2E ").
  std::string LayerEventText() const;

  void Clear();

  static int32_t FIOCALL LineCallback(void* params, uint32_t zero, int32_t row, int32_t width,
                                      uint32_t one, void** buffers, uint32_t flags,
                                      int32_t minusOne, uint32_t planeKind);
  static int32_t FIOCALL LayerCallback(uint32_t event, void* data, uint32_t context,
                                       uint32_t zero);
};

}  // namespace k32psp::test
