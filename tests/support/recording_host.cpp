#include "tests/support/recording_host.h"

#include <algorithm>
#include <cstring>

#include "raster/deliver.h"

namespace k32psp::test {

namespace {

std::vector<RecordingHost*>& LiveHosts() {
  static std::vector<RecordingHost*> hosts;
  return hosts;
}

RecordingHost* HostByParams(void* params) {
  for (RecordingHost* h : LiveHosts())
    if (&h->params == params) return h;
  return LiveHosts().empty() ? nullptr : LiveHosts().back();
}

RecordingHost* HostByContext(uint32_t context) {
  for (RecordingHost* h : LiveHosts())
    if (h->context() == context) return h;
  return LiveHosts().empty() ? nullptr : LiveHosts().back();
}

}  // namespace

RecordingHost::RecordingHost() { LiveHosts().push_back(this); }

RecordingHost::~RecordingHost() {
  auto& hosts = LiveHosts();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

uint32_t RecordingHost::context() const { return uint32_t(reinterpret_cast<uintptr_t>(this)); }

FioReadRequest RecordingHost::Request(ReadMode mode, int32_t layerSelector) {
  FioReadRequest request{};
  request.mode = mode;
  if (mode == ModeLayers) {
    request.layerCallback = &RecordingHost::LayerCallback;
    request.context = context();
    request.layerSelector = layerSelector;
  } else {
    request.params = &params;
    request.lineCallback = &RecordingHost::LineCallback;
  }
  return request;
}

void RecordingHost::AnswerLine(size_t n, int32_t result) {
  onLine = [n, result](const LineCall&, size_t i) { return i == n ? result : 1; };
}

void RecordingHost::AnswerLayerEvent(size_t n, int32_t result) {
  onLayer = [n, result](const LayerCall&, size_t i) { return i == n ? result : 1; };
}

std::vector<const LayerCall*> RecordingHost::Events(uint32_t event) const {
  std::vector<const LayerCall*> found;
  for (const LayerCall& call : layerEvents)
    if (call.event == event) found.push_back(&call);
  return found;
}

std::string RecordingHost::LayerEventText() const {
  std::string s;
  for (const LayerCall& c : layerEvents) {
    if (c.event == LayerBegin) {
      s += 'B';
      s += std::to_string(c.desc.layerIndex);
    }
    if (c.event == LayerLine) s += "L";
    if (c.event == LayerEnd) s += "E ";
  }
  return s;
}

std::vector<int32_t> RecordingHost::Rows(uint32_t planeKind) const {
  std::vector<int32_t> rows;
  for (const LineCall& call : lines)
    if (call.planeKind == planeKind) rows.push_back(call.row);
  return rows;
}

void RecordingHost::Clear() {
  lines.clear();
  layerEvents.clear();
}

int32_t FIOCALL RecordingHost::LineCallback(void* params, uint32_t zero, int32_t row,
                                            int32_t width, uint32_t one, void** buffers,
                                            uint32_t flags, int32_t minusOne,
                                            uint32_t planeKind) {
  RecordingHost* host = HostByParams(params);
  if (!host) return 0;
  LineCall call{params, zero, row, width, one, buffers, flags, minusOne, planeKind, {}};
  if (buffers && buffers[0]) {
    // Mask lines are read at 8 bits, as a host reads them.
    const uint16_t bits = planeKind == kPlaneImage ? host->lineBitDepth : uint16_t(8);
    const uint64_t length =
        CanvasLineLength(bits, width) * (bits == 8 || bits == 24 ? host->sampleBytes : 1);
    const uint8_t* line = static_cast<const uint8_t*>(buffers[0]);
    call.bytes.assign(line, line + length);
  }
  host->lines.push_back(std::move(call));
  const size_t index = host->lines.size() - 1;
  return host->onLine ? host->onLine(host->lines.back(), index) : 1;
}

int32_t FIOCALL RecordingHost::LayerCallback(uint32_t event, void* data, uint32_t context,
                                             uint32_t zero) {
  RecordingHost* host = HostByContext(context);
  if (!host) return 0;
  LayerCall call{};
  call.event = event;
  call.data = data;
  call.context = context;
  call.zero = zero;
  if (event == LayerBegin && data) {
    std::memcpy(&call.desc, data, sizeof call.desc);
    if (call.desc.extra) {
      call.hasExtra = true;
      std::memcpy(&call.extra, call.desc.extra, sizeof call.extra);
      if (call.extra.name) {
        call.hasName = true;
        call.name = call.extra.name;
      }
    }
  } else if (event == LayerLine && data) {
    std::memcpy(&call.line, data, sizeof call.line);
    if (call.line.buffers && call.line.buffers[0]) {
      call.buffer = call.line.buffers[0];
      const uint8_t* line = static_cast<const uint8_t*>(call.buffer);
      call.bytes.assign(line, line + call.line.bytesPerLine);
    }
  }
  host->layerEvents.push_back(std::move(call));
  const size_t index = host->layerEvents.size() - 1;
  return host->onLayer ? host->onLayer(host->layerEvents.back(), index) : 1;
}

}  // namespace k32psp::test
