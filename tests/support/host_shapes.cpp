#include "tests/support/host_shapes.h"

#include "host/document.h"
#include "plugin/exports.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

fiohost::FioModule InProcessModule() {
  fiohost::FioModule m;
  m.getFileData = &kFioGetFileData;
  m.fileRead = &kFioFileRead;
  m.action = &kFioAction;
  return m;
}

std::vector<uint8_t> FileOfLayers(const std::vector<LayerPlan>& layers, int32_t width,
                                  int32_t height) {
  return FileOfLayerBank(8, width, height, layers, 24, kCompressionNone);
}

fiohost::VectorShapes HostShapesOf(const std::vector<LayerPlan>& layers, int32_t width,
                                   int32_t height) {
  TempFile file(FileOfLayers(layers, width, height));
  fiohost::FioModule module = InProcessModule();
  fiohost::Document doc(module, file.path());
  return fiohost::ReadVectorShapes(module, doc);
}

}  // namespace k32psp::test
