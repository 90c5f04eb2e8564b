/*
 * Assembles small version 5 files as byte vectors, many of them built so that a read does far more
 * than their size suggests. The two layer builders start from Head, append copies of one layer
 * block and write over length fields, since these depend on where later bytes land. They call
 * EndBank last, because it measures the bank up to the end of the file.
 */
#include "tests/support/resource_cases.h"

#include <stdexcept>
#include <utility>

#include "tests/support/psp_vocabulary.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/layer_blocks.h"

namespace k32psp::test {

namespace {

constexpr uint16_t kMajor = 5;

// One layer block of the version 5 form.
std::vector<uint8_t> LayerBlock(const LayerPlan& layer) {
  PspWriter w(PspWriter::NoHeader{}, kMajor);
  AddLayerBlock(w, layer, kCompressionNone);
  return w.bytes();
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// The file head (header, attributes of a 1 x 1 canvas of `layers` layers at
// bitDepth) and the layer bank's header, whose length is patched at the end.
std::vector<uint8_t> Head(uint16_t layers, uint16_t bitDepth) {
  PspWriter w(kMajor);
  ImageAttributes a;
  a.bitDepth = bitDepth;
  a.layerCount = layers;
  AddImageAttributes(w, a);
  // Must stay the last write: callers take the size of the returned bytes as the start of the
  // bank's data.
  w.BlockHeader(kIdLayerBank, 0);
  return w.bytes();
}

void EndBank(std::vector<uint8_t>& file, size_t bankDataAt) {
  PatchU32(file, bankDataAt - kBlockHeaderV4 + kDataLengthAt, uint32_t(file.size() - bankDataAt));
}

}  // namespace

std::vector<uint8_t> LayersSharingOneChannelRun(uint16_t layers, uint16_t channels) {
  LayerPlan layer = RasterLayer("s", {0, 0, 1, 1}, 8, 1);
  layer.channels.clear();
  const std::vector<uint8_t> block = LayerBlock(layer);
  std::vector<uint8_t> file = Head(layers, 8);
  const size_t bankAt = file.size();
  const size_t runAt = bankAt + size_t(layers) * block.size();
  for (uint16_t k = 0; k < layers; ++k) {
    std::vector<uint8_t> b = block;
    const size_t end = file.size() + b.size();
    // The length counts from this copy's bitmap info, kBitmapInfoBytes before end, up to runAt.
    // With 3 layers of B bytes the first gets kBitmapInfoBytes + 2B, the second kBitmapInfoBytes +
    // B and the last kBitmapInfoBytes alone.
    PatchU32(b, b.size() - kBitmapInfoBytes, uint32_t(kBitmapInfoBytes + runAt - end));
    PatchU16(b, b.size() - kChannelCountBack, channels);
    Append(file, b);
  }
  PspWriter run(PspWriter::NoHeader{}, kMajor);
  for (uint16_t k = 0; k < channels; ++k) {
    run.BlockHeader(kIdChannel, 16);
    // 4 + 4 + 4 + 2 + 2 bytes make up the 16 that the block header declares.
    run.U32(16).U32(0).U32(0).U16(0).U16(0);
  }
  Append(file, run.bytes());
  EndBank(file, bankAt);
  return file;
}

std::vector<uint8_t> LayersNestedInRawChannels(size_t fileBytes) {
  // The layer block without its one data byte, which the next layer's
  // header takes the place of.
  std::vector<uint8_t> block = LayerBlock(RasterLayer("n", {0, 0, 1, 1}, 8, 1));
  block.pop_back();
  PatchU32(block, kDataLengthAt, uint32_t(block.size() - kBlockHeaderV4));
  const size_t packedAt = block.size() - kChannelHeadBytes + kPackedLengthAt;
  const size_t layers = fileBytes / block.size();
  // Head takes the layer count as 16 bits, and a size below one block gives no layer at all.
  if (layers == 0 || layers > 65535) throw std::invalid_argument("file size for nested layers");
  std::vector<uint8_t> file = Head(uint16_t(layers), 8);
  const size_t bankAt = file.size();
  std::vector<size_t> packed;
  for (size_t k = 0; k < layers; ++k) {
    packed.push_back(file.size() + packedAt);
    Append(file, block);
  }
  file.push_back(0x42);  // the last layer's data byte
  // Runs after the last byte is added, as it needs the final size. Data starts 12 bytes after the
  // start of the length field, so the last layer declares 1 byte and the one before it 1 +
  // block.size().
  for (size_t at : packed) PatchU32(file, at, uint32_t(file.size() - (at + 12)));
  EndBank(file, bankAt);
  return file;
}

std::vector<uint8_t> CompositeFile(const ImageAttributes& canvas, const Composite& c) {
  PspWriter w(kMajor);
  AddImageAttributes(w, canvas);
  AddCompositeBank(w, {c});
  return w.bytes();
}

Composite JpegComposite(int32_t width, int32_t height, std::vector<uint8_t> jpeg) {
  Composite c;
  c.width = width;
  c.height = height;
  c.type = kCompositeImage;
  c.jpeg = true;
  c.jpegData = std::move(jpeg);
  return c;
}

// Neither this nor JpegComposite sets a bit depth, so both rely on the defaults of their structs.
std::vector<uint8_t> JpegCompositeFile(int32_t width, int32_t height, std::vector<uint8_t> jpeg) {
  ImageAttributes canvas;
  canvas.width = width;
  canvas.height = height;
  return CompositeFile(canvas, JpegComposite(width, height, std::move(jpeg)));
}

std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t at = 0; at + 9 < jpeg.size(); ++at) {
    // Matches a baseline (C0) or progressive (C2) frame marker. Marker, segment length and
    // precision take 5 bytes, then come height and width, high byte first: 300 x 200 is stored as
    // 00 C8 01 2C. The loop bound keeps at + 8 inside the stream.
    if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
      jpeg[at + 5] = uint8_t(height >> 8);
      jpeg[at + 6] = uint8_t(height);
      jpeg[at + 7] = uint8_t(width >> 8);
      jpeg[at + 8] = uint8_t(width);
      return jpeg;
    }
  }
  throw std::invalid_argument("no frame header");
}

std::vector<uint8_t> ManyScansJpeg(uint16_t side) {
  return WithFrameSize(EncodeJpegManyScans(GradientImage(16, 16, 1), 0), side, side);
}

std::vector<uint8_t> OneLayerWithoutThumbnail() {
  PspWriter w(kMajor);
  ImageAttributes a;
  a.width = 4;
  a.height = 2;
  a.bitDepth = 8;
  a.layerCount = 1;
  AddImageAttributes(w, a);
  AddLayerBankOf(w, {RasterLayer("only", {0, 0, 4, 2}, 8, 3)});
  return w.bytes();
}

}  // namespace k32psp::test
