#include "bench/host_read.h"

#include <chrono>
#include <cstring>

#include "abi/fio_records.h"
#include "host/host_records.h"
#include "layers/layer_record.h"

namespace k32psp::bench {

namespace {

struct Canvas {
  uint8_t* pixels = nullptr;
  uint32_t lineBytes = 0;
  int32_t rows = 0;
};
Canvas gCanvas;

int32_t FIOCALL CopyLine(void*, uint32_t, int32_t row, int32_t, uint32_t, void** buffers, uint32_t,
                         int32_t, uint32_t planeKind) {
  if (planeKind == kPlaneImage && row >= 0 && row < gCanvas.rows)
    std::memcpy(gCanvas.pixels + size_t(row) * gCanvas.lineBytes, buffers[0], gCanvas.lineBytes);
  return 1;
}

int32_t FIOCALL CopyLayerLine(uint32_t event, void* data, uint32_t, uint32_t) {
  if (event != LayerLine) return 1;
  const auto* d = static_cast<const FioLineDesc*>(data);
  if (d->planeKind == kPlaneImage && d->row >= 0 && d->row < gCanvas.rows &&
      d->bytesPerLine <= gCanvas.lineBytes)
    std::memcpy(gCanvas.pixels + size_t(d->row) * gCanvas.lineBytes, d->buffers[0],
                d->bytesPerLine);
  return 1;
}

}  // namespace

std::vector<uint8_t> MakeCanvas(const FileRead& read) {
  return std::vector<uint8_t>(size_t(read.lineBytes) * size_t(read.rows), 1);
}

int32_t ReadWholeFile(const fiohost::FioModule& module, const FileRead& read,
                      std::vector<uint8_t>* canvas) {
  gCanvas = {canvas->data(), read.lineBytes, read.rows};
  HFILE file = _lopen(read.path.c_str(), OF_READ);
  if (file == HFILE_ERROR) return -2;
  HGLOBAL record = module.getFileData(file, read.path.c_str(), 0, 0);
  int32_t result = -3;
  if (record && record != reinterpret_cast<HGLOBAL>(intptr_t(-1))) {
    if (read.layers) {
      result = module.action(record, kActionReadLayers, &CopyLayerLine, 0,
                             -1);
    } else {
      FioReadParams params{};
      params.fullImage = 1;
      result = module.fileRead(file, 0, record, &params, &CopyLine, 0);
    }
    fiohost::ReleaseFileData(record);
  }
  _lclose(file);
  gCanvas = {};
  return result;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace k32psp::bench
