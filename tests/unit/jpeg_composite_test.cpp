// JPEG composites: decoding through the JPEG library, the three colour
// planes, the single plane, and the inputs that deliver nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "composite/jpeg_composite.h"
#include "container/psp_format.h"
#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/pipeline_helpers.h"
#include "tests/support/psp_writer.h"
#include "tests/support/recording_host.h"
#include "tests/support/resource_cases.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ByteWriter;
using test::JpegImage;
using test::OpenFixture;
using test::RecordingHost;

// The JPEG info chunk and the JPEG data, as they follow the block header.
Bytes JpegBlockData(const Bytes& jpeg, uint32_t uncompressedLength, uint16_t bitmapType,
                    uint32_t chunkLength = kJpegInfoSize, int64_t compressedLength = -1) {
  // The fields written here take 4 + 4 + 4 + 2 = 14 bytes, little of which is checked: the lengths
  // and the bitmap type go in as given, so a test can declare values that disagree with the
  // stream.
  ByteWriter w;
  w.U32(chunkLength);
  // Any negative value stands for the real size of the stream. Zero cannot play that part, because
  // a declared length of 0 is itself a case under test, and the 64-bit parameter leaves the whole
  // uint32_t range free for declared lengths.
  w.U32(compressedLength < 0 ? uint32_t(jpeg.size()) : uint32_t(compressedLength));
  w.U32(uncompressedLength);
  w.U16(bitmapType);
  // The filler sits between the fields and the stream, so a reader that ignored the chunk length
  // would start decoding at 0xEE bytes instead of the JPEG.
  if (chunkLength > kJpegInfoSize) w.Fill(chunkLength - kJpegInfoSize, 0xEE);
  w.Bytes(jpeg);
  return w.bytes();
}

// Runs one composite read per call of Read and keeps what it leaves behind: the lines in host, the
// final record and the stop reason. GoogleTest builds a new fixture for each test, but within one
// test data and host carry over from one Read to the next, so loops clear the host between cases.
class JpegComposite : public ::k32psp::test::LeakCheckedTest {
 protected:
  // Reads the block data in mode with a composite of width x height at
  // bitDepth, delivered on a canvas of the same size.
  int32_t Read(const Bytes& blockData, int32_t width, int32_t height, uint16_t bitDepth,
               ReadMode mode = ModeThumbnail) {
    OpenFixture file(blockData);
    // Only the width and height of the chosen image info are overwritten, so a test may set its
    // other fields, such as imageType, before calling Read.
    FioImageInfo& target = mode == ModeThumbnail ? data.thumbnail : data.image;
    target.width = width;
    target.height = height;
    LayerRecord record{};
    record.producerVersion = kProducerVersion4;
    record.width = width;
    record.height = height;
    record.imageRect = Rect{0, 0, width, height};
    record.bitDepth = bitDepth;
    host.lineBitDepth = bitDepth;
    FioReadRequest request = host.Request(mode);
    int32_t result = ReadJpegComposite(file.handle(), &data, &record, mode, &request).result();
    // The request is local to this call, so its stop reason is copied out for the tests that tell
    // one failure from another.
    lastStop = request.stopReason;
    // Every plane was released and its slot cleared.
    EXPECT_EQ(record.planes[kSlotRed].data(), nullptr);
    EXPECT_EQ(record.planes[kSlotIndex].data(), nullptr);
    // Moved only after the plane checks above, which must see the record as the read left it.
    lastRecord = std::move(record);
    return result;
  }

  FioFileData data{};
  RecordingHost host;
  LayerRecord lastRecord{};
  StopReason lastStop = StopReason::kNone;
};

TEST_F(JpegComposite, ColourThumbnailBecomesThreePlanesOfRedGreenBlue) {
  // A row is 150 x 3 = 450 bytes, which is not a multiple of 4, so rows padded to 452 bytes would
  // fail the size, content and stride checks below.
  const Bytes jpeg = test::EncodeJpeg(test::GradientImage(150, 113, 3), false);
  const JpegImage expected = test::DecodeJpegReference(jpeg);
  host.AnswerLine(112, 9);  // the result is that of the last line callback

  EXPECT_EQ(Read(JpegBlockData(jpeg, 150 * 113 * 3, kBitmapThumbnail), 150, 113, 24), 9);
  // An ASSERT, because the loop indexes host.lines by row and must not run past a shorter list.
  ASSERT_EQ(host.lines.size(), 113u);
  for (int32_t y = 0; y < 113; ++y) {
    const test::LineCall& line = host.lines[y];
    ASSERT_EQ(line.row, y);
    ASSERT_EQ(line.width, 150);
    ASSERT_EQ(line.planeKind, kPlaneImage);
    ASSERT_EQ(line.bytes.size(), 450u);
    ASSERT_TRUE(std::equal(line.bytes.begin(), line.bytes.end(),
                           expected.pixels.begin() + size_t(y) * 450))
        << "row " << y;
  }
  // With 113 rows the first and the last are different rows, so each carries just one of the two
  // edge flags.
  EXPECT_EQ(host.lines.front().flags, kRowFlagAny | kRowFlagFirst);
  EXPECT_EQ(host.lines.back().flags, kRowFlagAny | kRowFlagLast);
  EXPECT_EQ(lastRecord.channelType, kChannelBlue);
  EXPECT_EQ(lastRecord.planeCount, kColourPlanes);
  EXPECT_EQ(lastRecord.stride, 450u);
  EXPECT_EQ(data.maskCount, 0u);
}

TEST_F(JpegComposite, GreyCompositeUsesTheDecoderBufferAsItsPlane) {
  // Progressive, with 6 bytes more in the info chunk that are stepped over.
  const Bytes jpeg = test::EncodeJpeg(test::GradientImage(37, 21, 1), true);
  const JpegImage expected = test::DecodeJpegReference(jpeg);
  // Set on data.image, since ModeImage makes Read use that image info and not the thumbnail's.
  data.image.imageType = kImageTypeGrey;

  // The uncompressed length is 37 x 21 = 777 bytes, one byte per pixel. The result is 1 here
  // because no line callback was given another answer.
  EXPECT_EQ(Read(JpegBlockData(jpeg, 37 * 21, kBitmapComposite, kJpegInfoSize + 6), 37, 21, 8,
                 ModeImage),
            1);
  ASSERT_EQ(host.lines.size(), 21u);
  for (int32_t y = 0; y < 21; ++y)
    ASSERT_TRUE(std::equal(host.lines[y].bytes.begin(), host.lines[y].bytes.end(),
                           expected.pixels.begin() + size_t(y) * 37))
        << "row " << y;
  // The odd width shows that rows stay packed: padding to 4 bytes would make this 40.
  EXPECT_EQ(lastRecord.stride, 37u);
  EXPECT_EQ(lastRecord.channelType, kChannelComposite);
  EXPECT_EQ(lastRecord.planeCount, kSinglePlane);
  EXPECT_EQ(lastRecord.greyscale, 1u);
  EXPECT_EQ(lastRecord.layerType, kLayerRaster);
}

TEST_F(JpegComposite, SinglePlaneTakesItsKindFromTheBitmapType) {
  const Bytes jpeg = test::EncodeJpeg(test::GradientImage(8, 8, 1), false);
  // Same depth and layout as a grey composite, 8 x 8 = 64 bytes; the bitmap type alone makes the
  // plane a mask, which is then counted in data.maskCount.
  EXPECT_EQ(Read(JpegBlockData(jpeg, 64, kBitmapTransparencyMask), 8, 8, 8), 1);
  ASSERT_EQ(host.lines.size(), 8u);
  EXPECT_EQ(host.lines[0].planeKind, kPlaneTransparencyMask);
  EXPECT_EQ(data.maskCount, 1u);
}

TEST_F(JpegComposite, CompressedLengthPastTheFileGivesTheDecoderWhatTheFileHolds) {
  const Bytes jpeg = test::EncodeJpeg(test::GradientImage(16, 16, 3), false);
  // The declared length runs 500 bytes past the end of the block, but the stream itself is
  // complete, so the read succeeds.
  const Bytes block =
      JpegBlockData(jpeg, 16 * 16 * 3, kBitmapThumbnail, kJpegInfoSize, int64_t(jpeg.size()) + 500);
  EXPECT_EQ(Read(block, 16, 16, 24), 1);
  EXPECT_EQ(host.lines.size(), 16u);
}

TEST_F(JpegComposite, StreamCutByTheEndOfTheFileDeliversItsRowsAndFails) {
  // A complete stream declared longer than the file is whole; one that the
  // file cuts before its end marker is not, though the decoder fills its rows.
  const Bytes jpeg = test::EncodeJpeg(test::GradientImage(320, 240, 3), false);
  Bytes block = JpegBlockData(jpeg, 320 * 240 * 3, kBitmapThumbnail);
  // The last quarter of the stream goes, end marker included, while the info chunk still declares
  // the full length.
  block.resize(block.size() - jpeg.size() / 4);
  // A result of 0 does not mean that no line was delivered: all 240 rows reach the host before the
  // read reports the short stream.
  EXPECT_EQ(Read(block, 320, 240, 24), 0);
  EXPECT_EQ(lastStop, StopReason::kShortRead);
  EXPECT_EQ(host.lines.size(), 240u);
}

TEST_F(JpegComposite, DeliversNothingWhenTheRowsDoNotCoverTheComposite) {
  // Both pictures are 20 x 10, so a colour row holds 60 bytes and a grey row 20. A composite 21
  // wide at 24 bits needs 63 bytes a row, more than the JPEG supplies.
  const Bytes colour = test::EncodeJpeg(test::GradientImage(20, 10, 3), false);
  const Bytes grey = test::EncodeJpeg(test::GradientImage(20, 10, 1), false);
  struct Case {
    const char* what;
    // The cut chunk is written out by hand: a chunk length of 14, then only two of the four bytes
    // of the compressed length.
    Bytes block;
    // The largest case is 0x1000000 x 0x100 pixels of 3 bytes, or 3 x 2^32 bytes, a size that
    // would wrap to exactly 0 in 32-bit arithmetic.
    int32_t width, height;
    uint16_t bitDepth;
  } cases[] = {
      {"rows of the JPEG narrower than the declared width",
       JpegBlockData(colour, 21 * 10 * 3, kBitmapThumbnail), 21, 10, 24},
      {"grey rows narrower than the declared width",
       JpegBlockData(grey, 30 * 10, kBitmapThumbnail), 30, 10, 8},
      {"rows of 16 million pixels at 24 bits, beyond 32 bits",
       JpegBlockData(colour, 600, kBitmapThumbnail), 0x1000000, 0x100, 24},
      {"data that is not a JPEG", JpegBlockData(Bytes(300, 0x5A), 600, kBitmapThumbnail), 20, 10,
       24},
      {"compressed length 0", JpegBlockData(colour, 600, kBitmapThumbnail, kJpegInfoSize, 0), 20,
       10, 24},
      {"negative width", JpegBlockData(colour, 600, kBitmapThumbnail), -20, 10, 24},
      {"width 0 over many rows", JpegBlockData(colour, 600, kBitmapThumbnail), 0, 60000, 24},
      {"height 0", JpegBlockData(colour, 600, kBitmapThumbnail), 20, 0, 24},
      {"a JPEG taller than the composite", JpegBlockData(colour, 20 * 9 * 3, kBitmapThumbnail),
       20, 9, 24},
      {"info chunk cut short", Bytes{14, 0, 0, 0, 9, 9}, 20, 10, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    EXPECT_EQ(Read(c.block, c.width, c.height, c.bitDepth), 0);
    EXPECT_TRUE(host.lines.empty());
    // Checked inside the loop, so that a leak is reported under the case that caused it.
    EXPECT_EQ(WinStubLiveBlocks(), liveBlocks_);
  }
}

TEST_F(JpegComposite, StreamIsLookedAtBeforeThePixelBufferIsAllocated) {
  // A composite of 16384 x 16384 at 24 bits would take a pixel buffer of
  // 768 MB: a stream that is not a JPEG of that composite, or that asks for
  // more decoding than the budget, costs none.
  const Bytes small = test::EncodeJpeg(test::GradientImage(16, 16, 3), false);
  const Bytes grey = test::EncodeJpeg(test::GradientImage(20, 10, 1), false);
  struct Case {
    const char* what;
    const Bytes jpeg;
    int32_t width, height;
    uint16_t bitDepth;
    // The last case passes as a matching frame but not as work: 64 scans x 8192 x 8192 pixels is
    // 2^32, four times the decoding budget of 2^30, hence kTooLarge and not kDecodeFailed.
    StopReason why;
  } cases[] = {
      {"data that is not a JPEG", Bytes(400, 0x5A), 16384, 16384, 24, StopReason::kDecodeFailed},
      {"a frame of 16 x 16", small, 16384, 16384, 24, StopReason::kDecodeFailed},
      {"a grey frame for a colour composite", grey, 20, 10, 24, StopReason::kDecodeFailed},
      {"a colour frame for a grey composite", test::EncodeJpeg(test::GradientImage(20, 10, 3), false),
       20, 10, 8, StopReason::kDecodeFailed},
      {"64 scans of 8192 x 8192", test::ManyScansJpeg(8192), 8192, 8192, 8, StopReason::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    // With 0 declared, the size of the pixel buffer can come only from the composite's width,
    // height and depth.
    const Bytes block = JpegBlockData(c.jpeg, 0, kBitmapThumbnail);
    // The peak is reset once the block is built, so neither that nor an earlier case counts
    // towards this read.
    WinStubResetPeakLiveBytes();
    const uint64_t before = WinStubLiveBytes();
    EXPECT_EQ(Read(block, c.width, c.height, c.bitDepth), 0);
    EXPECT_EQ(lastStop, c.why);
    EXPECT_TRUE(host.lines.empty());
    // The allowance covers one copy of the stream and 4096 bytes besides. The pixel buffer of the
    // 8192 x 8192 grey case alone would take 67108864 bytes.
    EXPECT_LE(WinStubPeakLiveBytes(), before + block.size() + 4096);
  }
}

TEST_F(JpegComposite, ShortDeclaredLengthIsWidenedToTheCompositeRows) {
  // Real files declare an uncompressed length of 0.
  const Bytes colour = test::EncodeJpeg(test::GradientImage(20, 10, 3), false);
  const Bytes grey = test::EncodeJpeg(test::GradientImage(20, 10, 1), false);
  const JpegImage colourRows = test::DecodeJpegReference(colour);
  const JpegImage greyRows = test::DecodeJpegReference(grey);
  struct Case {
    const char* what;
    const Bytes* jpeg;
    // The composite needs 600 bytes in colour and 200 in grey; the cases declare 0, 599 and 540,
    // or 0 and 199, and each must still deliver all ten rows.
    uint32_t uncompressedLength;
    uint16_t bitDepth;
    const JpegImage* expected;
  } cases[] = {
      {"colour, 0 declared", &colour, 0, 24, &colourRows},
      {"colour, one byte short", &colour, 20 * 10 * 3 - 1, 24, &colourRows},
      {"colour, 9 rows declared", &colour, 20 * 9 * 3, 24, &colourRows},
      {"grey, 0 declared", &grey, 0, 8, &greyRows},
      {"grey, one byte short", &grey, 20 * 10 - 1, 8, &greyRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    EXPECT_EQ(Read(JpegBlockData(*c.jpeg, c.uncompressedLength, kBitmapThumbnail), 20, 10,
                   c.bitDepth),
              1);
    ASSERT_EQ(host.lines.size(), 10u);
    const size_t rowBytes = c.bitDepth == 24 ? 60 : 20;
    for (size_t y = 0; y < 10; ++y)
      ASSERT_TRUE(std::equal(host.lines[y].bytes.begin(), host.lines[y].bytes.end(),
                             c.expected->pixels.begin() + y * rowBytes))
          << "row " << y;
  }
}

TEST_F(JpegComposite, EveryFailingAllocationDeliversNothingAndLosesNothing) {
  // Source, pixel buffer, the line buffer: the lines are built from the
  // decoder's rows at both depths.
  const Bytes colour = JpegBlockData(test::EncodeJpeg(test::GradientImage(12, 12, 3), false),
                                     12 * 12 * 3, kBitmapThumbnail);
  const Bytes grey = JpegBlockData(test::EncodeJpeg(test::GradientImage(12, 12, 1), false),
                                   12 * 12, kBitmapThumbnail);
  // Each failure, in whatever order the path allocates, ends the read with
  // 0, no line and nothing left; the count of failing runs is the count of
  // allocations.
  struct Case {
    const Bytes* block;
    uint16_t bitDepth;
  } cases[] = {{&colour, 24}, {&grey, 8}};
  for (const Case& c : cases) {
    uint32_t failures = 0;
    // The loop has no upper bound: it ends at the first n beyond the number of allocations the
    // read makes, when nothing fails and the read succeeds.
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "depth " << c.bitDepth << ", allocation " << n);
      host.Clear();
      // Starts the allocation count afresh, so that n counts from the start of this run.
      WinStubResetControls();
      WinStubFailAllocationAt(n);
      const int32_t result = Read(*c.block, 12, 12, c.bitDepth);
      // Reaching the nth call means that the failure took place. This is read before the controls
      // are touched again.
      const bool failed = WinStubAllocationCalls() >= n;
      WinStubFailAllocationAt(0);
      EXPECT_EQ(WinStubLiveBlocks(), liveBlocks_);
      if (!failed) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(host.lines.size(), 12u);
        break;
      }
      ++failures;
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(host.lines.empty());
    }
    // Runs 1, 2 and 3 each lose one allocation and run 4 succeeds. A change that adds or removes
    // an allocation on this path must change this number too.
    EXPECT_EQ(failures, 3u) << "depth " << c.bitDepth;
  }
}

}  // namespace
}  // namespace k32psp
