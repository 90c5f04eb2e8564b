// Channel blocks of both versions, the RLE decoder and the zlib stand-in.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "container/psp_format.h"
#include "layers/channels.h"
#include "layers/rle_stream.h"
#include "platform/k32zlib/k32zlib.h"
#include "platform/winstub/winstub.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/pipeline_helpers.h"
#include "tests/support/psp_writer.h"
#include "tests/support/recording_host.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ByteWriter;
using test::LayerCall;
using test::LineCall;
using test::OpenFixture;
using test::RecordingHost;

class PipelineChannels : public ::k32psp::test::LeakCheckedTest {};

// zlib streams made with zlib's compress(): 10 20 30 40 50 60, and 1000 x 'A'.
const Bytes kZlibSix = {0x78, 0x9c, 0xe3, 0x12, 0x91, 0xd3, 0x30, 0xb2, 0x01, 0x00, 0x02, 0x36, 0x00, 0xd3};
const Bytes kZlibThousandA = {0x78, 0x9c, 0x73, 0x74, 0x1c, 0x05, 0xa3, 0x60, 0x14, 0x0c,
                              0x77, 0x00, 0x00, 0x89, 0x0c, 0xfd, 0xe9};
const Bytes kSix = {10, 20, 30, 40, 50, 60};
// The RLE example: a run of three 0x41, then a literal of 0x42 0x43.
// Control bytes of this value and above start a run.
constexpr uint32_t kRleRunFlagForTest = 128;

const Bytes kRleExample = {0x83, 0x41, 0x02, 0x42, 0x43};

// Runs DecodeRle over exact-size heap buffers, so that any access past
// either one is caught.
Bytes Rle(const Bytes& packed, uint32_t unpackedLength) {
  Bytes in(packed);
  Bytes out(unpackedLength);
  DecodeRle(uint32_t(in.size()), in.empty() ? nullptr : in.data(), unpackedLength,
            out.empty() ? nullptr : out.data());
  return out;
}

TEST_F(PipelineChannels, RleRunsLiteralsAndTheirBounds) {
  struct Case {
    const char* what;
    Bytes packed;
    uint32_t unpackedLength;
    Bytes expected;
  } cases[] = {
      {"example", kRleExample, 5, {0x41, 0x41, 0x41, 0x42, 0x43}},
      {"empty run and empty literal write nothing", {0x80, 0x55, 0x00, 0x81, 0x66}, 3, {0x66, 0, 0}},
      {"longest run and literal", {0xFF, 0x07, 0x01, 0x08}, 128, [] {
         Bytes b(127, 0x07);
         b.push_back(0x08);
         return b;
       }()},
      {"no packed data", {}, 4, {0, 0, 0, 0}},
      {"short data leaves zeros", {0x82, 0x09}, 4, {0x09, 0x09, 0, 0}},
      {"run cut at the output's end", {0x85, 0x41}, 3, {0x41, 0x41, 0x41}},
      {"literal cut at the output's end", {0x04, 1, 2, 3, 4}, 2, {1, 2}},
      {"literal cut at the packed data's end", {0x05, 1, 2}, 5, {1, 2, 0, 0, 0}},
      {"run without its value byte", {0x01, 0x09, 0x83}, 3, {0x09, 0, 0}},
      {"no output", kRleExample, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rle(c.packed, c.unpackedLength), c.expected);
  }
}

// Appends one RLE packet of random bytes: a run or a literal of up to 127
// bytes one time in `longOneIn`, else of fewer than `shortBelow`. Returns
// the packet's decoded length.
uint32_t AppendRandomRlePacket(std::mt19937& rng, uint32_t longOneIn, uint32_t shortBelow,
                               Bytes* packed) {
  const uint32_t count = rng() % longOneIn == 0 ? rng() % 128 : rng() % shortBelow;
  if (rng() % 2) {
    packed->push_back(uint8_t(kRleRunFlagForTest + count));
    packed->push_back(uint8_t(rng()));
  } else {
    packed->push_back(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i) packed->push_back(uint8_t(rng()));
  }
  return count;
}

// Random packets, mostly short runs and literals with some of every length,
// decoded by the wide path and by the bounded loop alone into outputs of
// every size around the decoded length (zero-filled, as the channel
// reader gives them), from packed data cut anywhere.
TEST_F(PipelineChannels, RleWidePathMatchesTheBoundedLoop) {
  std::mt19937 rng(13);
  for (int round = 0; round < 300; ++round) {
    Bytes packed;
    const int packets = 1 + int(rng() % 200);
    for (int p = 0; p < packets; ++p) {
      AppendRandomRlePacket(rng, 4, 12, &packed);
    }
    const uint32_t cut = rng() % 3 == 0 ? uint32_t(rng() % (packed.size() + 1)) : uint32_t(packed.size());
    packed.resize(cut);
    const uint32_t full = RleOutputBound(uint32_t(packed.size()));
    const uint32_t lengths[] = {full, uint32_t(rng() % (full + 1)), uint32_t(rng() % 300)};
    for (uint32_t length : lengths) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", output " << length);
      Bytes expected(length, 0);
      Bytes in(packed);
      DecodeRleBounded(uint32_t(in.size()), in.empty() ? nullptr : in.data(), length,
                       expected.empty() ? nullptr : expected.data());
      Bytes actual(length, 0);
      DecodeRle(uint32_t(in.size()), in.empty() ? nullptr : in.data(), length,
                actual.empty() ? nullptr : actual.data());
      ASSERT_EQ(actual, expected);
    }
  }
}

// A damaged stream gives exactly what zlib's inflate alone writes into a
// zero-filled output, whichever inflater the stand-in uses first.
TEST_F(PipelineChannels, KzDecompressMatchesZlibOnDamagedStreams) {
  std::mt19937 rng(5);
  Bytes plain(20000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i % 251 < 120 ? i / 97 : rng() % 7);
  uLongf packedLength = compressBound(uLong(plain.size()));
  Bytes stream(packedLength);
  ASSERT_EQ(compress(stream.data(), &packedLength, plain.data(), uLong(plain.size())), Z_OK);
  stream.resize(packedLength);

  auto zlibAlone = [](const Bytes& packed, uint32_t capacity, Bytes* out) {
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = uInt(packed.size());
    out->assign(capacity, 0);
    zs.next_out = out->data();
    zs.avail_out = capacity;
    const int rc = inflate(&zs, Z_FINISH);
    const uint32_t written = capacity - zs.avail_out;
    inflateEnd(&zs);
    return std::pair<int32_t, uint32_t>(rc == Z_STREAM_END ? 1 : 0, written);
  };

  for (int round = 0; round < 200; ++round) {
    Bytes damaged(stream);
    uint32_t capacity = uint32_t(plain.size());
    switch (round % 5) {
      case 0:  // truncated
        damaged.resize(1 + rng() % (damaged.size() - 1));
        break;
      case 1:  // a flipped bit in the data
        damaged[2 + rng() % (damaged.size() - 2)] ^= uint8_t(1u << (rng() % 8));
        break;
      case 2:  // a wrong checksum
        damaged.back() ^= 0x40;
        break;
      case 3:  // an output too small
        capacity = uint32_t(rng() % plain.size());
        break;
      default:  // intact, with trailing bytes
        damaged.insert(damaged.end(), 1 + rng() % 16, uint8_t(rng()));
        break;
    }
    if (capacity == 0) capacity = 1;
    SCOPED_TRACE(testing::Message() << "round " << round);
    Bytes expected;
    const auto [expectedResult, expectedLength] = zlibAlone(damaged, capacity, &expected);
    Bytes actual(capacity, 0);
    uint32_t length = capacity;
    EXPECT_EQ(kzDecompress(uint32_t(damaged.size()), damaged.data(), &length, actual.data()),
              expectedResult);
    EXPECT_EQ(length, expectedLength);
    ASSERT_EQ(actual, expected);
  }
}

TEST_F(PipelineChannels, KzDecompressNeverWritesPastTheOutput) {
  // Whole stream, a too-small output, and every truncation of the stream.
  Bytes whole(1000);
  uint32_t length = uint32_t(whole.size());
  kzDecompress(uint32_t(kZlibThousandA.size()), kZlibThousandA.data(), &length, whole.data());
  EXPECT_EQ(whole, Bytes(1000, 'A'));

  Bytes small(10);
  length = uint32_t(small.size());
  kzDecompress(uint32_t(kZlibThousandA.size()), kZlibThousandA.data(), &length, small.data());
  EXPECT_EQ(small, Bytes(10, 'A'));

  for (size_t cut = 0; cut < kZlibThousandA.size(); ++cut) {
    Bytes packed(kZlibThousandA.begin(), kZlibThousandA.begin() + cut);
    Bytes out(999);
    length = uint32_t(out.size());
    kzDecompress(uint32_t(cut), packed.empty() ? nullptr : packed.data(), &length, out.data());
  }
  Bytes garbage(64, 0x5A);
  Bytes out(16);
  length = uint32_t(out.size());
  kzDecompress(uint32_t(garbage.size()), garbage.data(), &length, out.data());
}

// A channel block's content after its header.
Bytes ChannelV3(uint32_t packed, uint32_t unpacked, uint16_t bitmapType, uint16_t channelType,
                const Bytes& data) {
  ByteWriter w;
  w.U32(packed).U32(unpacked).U16(bitmapType).U16(channelType).Bytes(data);
  return w.bytes();
}
Bytes ChannelV4(uint32_t chunkLength, uint32_t packed, uint32_t unpacked, uint16_t bitmapType,
                uint16_t channelType, const Bytes& data) {
  ByteWriter w;
  w.U32(chunkLength).U32(packed).U32(unpacked).U16(bitmapType).U16(channelType).Bytes(data);
  return w.bytes();
}

const Bytes kTrailer = {0xEE, 0xEE, 0xEE, 0xEE};

Bytes WithTrailer(Bytes b) {
  b.insert(b.end(), kTrailer.begin(), kTrailer.end());
  return b;
}

// The bytes a stored plane gives (raw samples, or RLE data decoded in one
// band), read from the file where the reader left them; the file position
// is kept.
Bytes StoredBytes(HFILE file, const StoredPlane& stored) {
  const LONG resume = _llseek(file, 0, FILE_CURRENT);
  Bytes bytes(stored.decoded);
  if (stored.rle) {
    RleStream rle(stored.position, stored.length, stored.decoded);
    uint8_t* decoded = nullptr;
    EXPECT_TRUE(rle.Prepare(stored.decoded).ok());
    EXPECT_TRUE(rle.Bytes(file, 0, stored.decoded, &decoded).ok());
    if (decoded) std::memcpy(bytes.data(), decoded, stored.decoded);
  } else {
    _llseek(file, LONG(stored.position), FILE_BEGIN);
    EXPECT_EQ(_lread(file, bytes.data(), stored.length), stored.length);
  }
  _llseek(file, resume, FILE_BEGIN);
  return bytes;
}

// The plane of a slot: decoded, or stored in the file (read into *held).
const uint8_t* Slot(const LayerRecord& r, uint32_t channelType, uint32_t* length,
                    HFILE file = HFILE_ERROR, Bytes* held = nullptr) {
  // Channel types 0 to 3 are the slots of the same numbers.
  if (channelType < kPlaneSlots && r.stored[channelType].length && held) {
    *held = StoredBytes(file, r.stored[channelType]);
    *length = uint32_t(held->size());
    return held->data();
  }
  if (channelType < kPlaneSlots) {
    *length = r.planes[channelType].length();
    return r.planes[channelType].data();
  }
  *length = 0;
  return nullptr;
}

bool NoPlanes(const LayerRecord& r) {
  for (const WorkBuffer& plane : r.planes)
    if (plane) return false;
  for (const StoredPlane& stored : r.stored)
    if (stored.length) return false;
  return true;
}

TEST_F(PipelineChannels, ChannelBlocksDecodeIntoTheSlotOfTheirChannelType) {
  struct Case {
    const char* what;
    bool v4;
    uint16_t compression;
    Bytes block;
    uint32_t channelType;
    Bytes plane;       // expected content; empty: no plane attached
    uint32_t consumed;  // bytes the reader moved over
  } cases[] = {
      {"v3 raw", false, kPspCompressionNone, ChannelV3(6, 6, 0, 1, kSix), 1, kSix, 18},
      {"v4 raw, chunk length 20 still 16 bytes", true, kPspCompressionNone,
       ChannelV4(20, 6, 6, 0, 2, kSix), 2, kSix, 22},
      {"v3 rle", false, kPspCompressionRle, ChannelV3(5, 5, 1, 0, kRleExample), 0,
       {0x41, 0x41, 0x41, 0x42, 0x43}, 17},
      {"v4 rle", true, kPspCompressionRle, ChannelV4(16, 5, 5, 0, 3, kRleExample), 3,
       {0x41, 0x41, 0x41, 0x42, 0x43}, 21},
      {"v3 lz77", false, kPspCompressionLz77, ChannelV3(14, 6, 0, 3, kZlibSix), 3, kSix, 26},
      {"v4 lz77", true, kPspCompressionLz77, ChannelV4(16, 14, 6, 0, 0, kZlibSix), 0, kSix, 30},
      {"lz77 longer than unpackedLength is cut", true, kPspCompressionLz77,
       ChannelV4(16, 14, 4, 0, 0, kZlibSix), 0, {10, 20, 30, 40}, 30},
      {"v3 packed 0", false, kPspCompressionRle, ChannelV3(0, 50, 0, 0, {}), 0, {}, 12},
      {"v4 packed 0", true, kPspCompressionLz77, ChannelV4(16, 0, 50, 0, 0, {}), 0, {}, 16},
      {"v4 packed 0 jpeg", true, kPspCompressionJpeg, ChannelV4(16, 0, 50, 0, 0, {}), 0, {}, 16},
      {"v3 jpeg stays in place", false, kPspCompressionJpeg, ChannelV3(6, 6, 0, 0, kSix), 0, {}, 12},
      {"v4 jpeg skipped", true, kPspCompressionJpeg, ChannelV4(16, 6, 6, 0, 0, kSix), 0, {}, 22},
      {"unknown compression reads nothing", true, 7, ChannelV4(16, 6, 6, 0, 0, kSix), 0, {}, 16},
      {"channel type 5 read and dropped", false, kPspCompressionRle,
       ChannelV3(5, 5, 0, 5, kRleExample), 5, {}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFixture file(WithTrailer(c.block));
    LayerRecord r{};
    r.compression = c.compression;
    const Status result = c.v4 ? ReadChannelBlockV4(file.handle(), &r)
                               : ReadChannelBlockV3(file.handle(), &r);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(file.Position(), c.consumed);
    EXPECT_EQ(r.channelType, c.channelType);
    uint32_t length = 0;
    Bytes held;
    const uint8_t* plane = Slot(r, c.channelType, &length, file.handle(), &held);
    if (c.plane.empty()) {
      EXPECT_TRUE(NoPlanes(r));
    } else {
      ASSERT_NE(plane, nullptr);
      EXPECT_EQ(Bytes(plane, plane + length), c.plane);
    }
    FreePlanes(&r);
  }
}

// RLE data of several pieces of the reader's buffer, whose packets lie
// across the pieces' ends and the bands' ends: the plane, whole or in bands
// of any size (bands passed over, a band asked for again), is DecodeRle of
// the whole data, whether the data ends on a cut literal, the output fills
// up before the data ends (the rest is passed over), or neither.
TEST_F(PipelineChannels, RleChannelReadInPiecesDecodesAsAWhole) {
  std::mt19937 rng(7);
  Bytes packed;
  uint32_t decoded = 0;
  while (packed.size() < 400 * 1024) {
    const uint32_t count = AppendRandomRlePacket(rng, 8, 20, &packed);
    decoded += count;
  }
  Bytes cutLiteral(packed);
  cutLiteral.push_back(100);
  cutLiteral.push_back(1);
  struct Case {
    const char* what;
    const Bytes* data;
    uint32_t unpacked;
  } cases[] = {
      {"whole data", &packed, decoded},
      {"cut literal at the end", &cutLiteral, decoded + 100},
      {"output full after the first pieces", &packed, decoded / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes expected = Rle(*c.data, c.unpacked);
    OpenFixture file(WithTrailer(ChannelV3(uint32_t(c.data->size()), c.unpacked, 0, 0, *c.data)));
    LayerRecord r{};
    r.compression = kPspCompressionRle;
    ASSERT_TRUE(ReadChannelBlockV3(file.handle(), &r).ok());
    EXPECT_EQ(file.Position(), 12 + c.data->size());
    uint32_t length = 0;
    Bytes held;
    const uint8_t* plane = Slot(r, 0, &length, file.handle(), &held);
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(Bytes(plane, plane + length) == expected);
    const StoredPlane& stored = r.stored[kSlotIndex];
    for (uint32_t band : {1u, 127u, 4096u, 100000u}) {
      SCOPED_TRACE(band);
      RleStream rle(stored.position, stored.length, stored.decoded);
      ASSERT_TRUE(rle.Prepare(band).ok());
      Bytes banded;
      uint8_t* bytes = nullptr;
      for (uint32_t at = 0; at < stored.decoded; at += band) {
        const uint32_t n = std::min(band, stored.decoded - at);
        ASSERT_TRUE(rle.Bytes(file.handle(), at, n, &bytes).ok());
        banded.insert(banded.end(), bytes, bytes + n);
        std::memset(bytes, 0xAB, n);  // the caller may overwrite what it was given
      }
      EXPECT_TRUE(banded == expected);
      // A band far ahead, then one before it.
      const uint32_t n = std::min(band, stored.decoded / 2);
      for (uint32_t at : {stored.decoded - n, stored.decoded / 3}) {
        ASSERT_TRUE(rle.Bytes(file.handle(), at, n, &bytes).ok());
        EXPECT_TRUE(Bytes(bytes, bytes + n) == Bytes(expected.begin() + at, expected.begin() + at + n));
      }
    }
    FreePlanes(&r);
  }
}

// 16-bit samples stored in each compression, over several pieces of the
// readers' buffer (and an odd last byte, half a sample): the plane's first
// half holds each sample v as (v * 255 + 32767) / 65535, and the reader ends
// at the end of the stored data.
TEST_F(PipelineChannels, SixteenBitChannelsAreNarrowedAtEveryCompression) {
  std::mt19937 rng(11);
  Bytes wide(300 * 1024 + 3);
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = (i / 2) % 7 == 0 ? 0xFF : uint8_t(rng());  // runs for RLE, detail for the rest
  const uint32_t samples = uint32_t(wide.size() / 2);
  Bytes expected(samples);
  for (uint32_t i = 0; i < samples; ++i)
    expected[i] = uint8_t(((wide[2 * i] | uint32_t(wide[2 * i + 1]) << 8) * 255 + 32767) / 65535);
  for (uint16_t compression : {kPspCompressionNone, kPspCompressionRle, kPspCompressionLz77}) {
    SCOPED_TRACE(compression);
    const Bytes stored = test::EncodeChannel(wide, compression);
    OpenFixture file(WithTrailer(ChannelV3(uint32_t(stored.size()), uint32_t(wide.size()), 0, 2, stored)));
    LayerRecord r{};
    r.compression = compression;
    r.wideSamples = true;
    ASSERT_TRUE(ReadChannelBlockV3(file.handle(), &r).ok());
    EXPECT_EQ(file.Position(), 12 + stored.size());
    if (compression != kPspCompressionLz77) {
      // Raw and RLE data stay in the file; their bands are narrowed as they
      // are delivered (StoredPlanesDeliveredInBandsAsFromWholePlanes).
      EXPECT_EQ(r.stored[kSlotGreen].position, 12u);
      EXPECT_EQ(r.stored[kSlotGreen].length, stored.size());
      EXPECT_EQ(r.stored[kSlotGreen].decoded, wide.size());
      FreePlanes(&r);
      continue;
    }
    uint32_t length = 0;
    const uint8_t* plane = Slot(r, 2, &length);
    ASSERT_NE(plane, nullptr);
    ASSERT_GE(length / 2, samples);
    EXPECT_TRUE(Bytes(plane, plane + samples) == expected);
    EXPECT_EQ(ViewOf(r).planes[kSlotGreen].length, samples);
    FreePlanes(&r);
  }
}

// A plane may be the buffer of a plane delivered before it, of the same
// length: what the stored data does not fill still reads as zero, and a
// spare of another length is freed, not used.
TEST_F(PipelineChannels, ReusedPlaneBuffersHoldOnlyTheNewChannel) {
  struct Case {
    const char* what;
    uint16_t compression;
    Bytes block;
    uint32_t spareLength;
    Bytes plane;
  } cases[] = {
      {"rle", kPspCompressionRle, ChannelV3(5, 8, 0, 0, kRleExample), 8,
       {0x41, 0x41, 0x41, 0x42, 0x43, 0, 0, 0}},
      {"lz77", kPspCompressionLz77, ChannelV3(14, 8, 0, 0, kZlibSix), 8,
       {10, 20, 30, 40, 50, 60, 0, 0}},
      {"raw", kPspCompressionNone, ChannelV3(6, 6, 0, 0, kSix), 6, kSix},
      {"rle, spare of another length", kPspCompressionRle, ChannelV3(5, 5, 0, 0, kRleExample),
       8, {0x41, 0x41, 0x41, 0x42, 0x43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerRecord r{};
    r.compression = c.compression;
    for (WorkBuffer& spare : r.spares) {
      spare = WorkBuffer(c.spareLength);
      std::memset(spare.data(), 0xAA, c.spareLength);
    }
    OpenFixture file(WithTrailer(c.block));
    ASSERT_TRUE(ReadChannelBlockV3(file.handle(), &r).ok());
    uint32_t length = 0;
    Bytes held;
    const uint8_t* plane = Slot(r, 0, &length, file.handle(), &held);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(Bytes(plane, plane + length), c.plane);
    FreePlanes(&r);
  }
}

TEST_F(PipelineChannels, ChannelInformationFieldsAreLittleEndian) {
  OpenFixture file(ChannelV4(16, 0, 0x01020304, 0x0102, 0x0003, {}));
  LayerRecord r{};
  ASSERT_TRUE(ReadChannelBlockV4(file.handle(), &r).ok());
  EXPECT_EQ(r.packedLength, 0u);
  EXPECT_EQ(r.unpackedLength, 0x01020304u);
  EXPECT_EQ(r.bitmapType, 0x0102);
  EXPECT_EQ(r.channelType, 3u);
}

TEST_F(PipelineChannels, ShortReadsAndFailedAllocationsAttachNothingAndLoseNothing) {
  struct Case {
    const char* what;
    bool v4;
    uint16_t compression;
    Bytes block;
    size_t cutAt;      // file length; block.size() for the whole block
    uint32_t failAt;   // allocation that fails; 0 none
  };
  const Bytes rle3 = ChannelV3(5, 5, 0, 0, kRleExample);
  const Bytes lz4 = ChannelV4(16, 14, 6, 0, 1, kZlibSix);
  const Bytes raw4 = ChannelV4(16, 6, 6, 0, 2, kSix);
  const Case cases[] = {
      {"v3 info cut", false, kPspCompressionRle, rle3, 11, 0},
      {"v4 info cut", true, kPspCompressionLz77, lz4, 15, 0},
      {"rle data cut", false, kPspCompressionRle, rle3, rle3.size() - 1, 0},
      {"lz77 data cut", true, kPspCompressionLz77, lz4, lz4.size() - 1, 0},
      {"raw data cut", true, kPspCompressionNone, raw4, raw4.size() - 1, 0},
      {"lz77 stored buffer", true, kPspCompressionLz77, lz4, lz4.size(), 1},
      {"lz77 output buffer", true, kPspCompressionLz77, lz4, lz4.size(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFixture file(Bytes(c.block.begin(), c.block.begin() + c.cutAt));
    LayerRecord r{};
    r.compression = c.compression;
    WinStubFailAllocationAt(c.failAt);
    const Status result = c.v4 ? ReadChannelBlockV4(file.handle(), &r)
                               : ReadChannelBlockV3(file.handle(), &r);
    WinStubFailAllocationAt(0);
    EXPECT_EQ(result.reason(), c.failAt ? StopReason::kNoMemory : StopReason::kShortRead);
    EXPECT_TRUE(NoPlanes(r));
  }
}

TEST_F(PipelineChannels, DecodedPlaneIsNoLongerThanTheStoredDataCanFill) {
  // A 2-byte run claiming nearly 4 GiB of output, and a zlib stream claiming
  // as much: both are read as a plane that holds all they can produce.
  struct Case {
    uint16_t compression;
    Bytes stored;
    uint32_t planeLength;
    Bytes head;
  } cases[] = {
      {kPspCompressionRle, {0xFF, 0x33}, 127, Bytes(127, 0x33)},
      {kPspCompressionLz77, kZlibSix, uint32_t(kZlibSix.size() * 1032), kSix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    OpenFixture file(ChannelV3(uint32_t(c.stored.size()), 0xFFFFFFF0u, 0, 0, c.stored));
    LayerRecord r{};
    r.compression = c.compression;
    ASSERT_TRUE(ReadChannelBlockV3(file.handle(), &r).ok());
    EXPECT_EQ(r.unpackedLength, 0xFFFFFFF0u);
    uint32_t length = 0;
    Bytes held;
    const uint8_t* plane = Slot(r, kSlotIndex, &length, file.handle(), &held);
    ASSERT_EQ(length, c.planeLength);
    EXPECT_EQ(Bytes(plane, plane + c.head.size()), c.head);
    EXPECT_EQ(plane[c.planeLength - 1], c.planeLength == c.head.size() ? c.head.back() : 0);
    FreePlanes(&r);
  }
}

TEST_F(PipelineChannels, SecondChannelOfAKindReplacesTheFirst) {
  Bytes two = ChannelV3(6, 6, 0, 1, kSix);
  Bytes second = ChannelV3(2, 2, 0, 1, {7, 8});
  two.insert(two.end(), second.begin(), second.end());
  OpenFixture file(two);
  LayerRecord r{};
  ASSERT_TRUE(ReadChannelBlockV3(file.handle(), &r).ok());
  ASSERT_TRUE(ReadChannelBlockV3(file.handle(), &r).ok());
  EXPECT_EQ(StoredBytes(file.handle(), r.stored[kSlotRed]), Bytes({7, 8}));
  FreePlanes(&r);
}

// Raw and RLE planes left in the file are delivered in bands of rows through
// one buffer per plane (RLE: its stream's), line for line as from the same
// planes held whole: over several bands, with planes shorter than the
// rectangle (even by half a sample), 16-bit samples narrowed or kept, as
// canvas and as layer lines. The file is left where it was, and a band
// buffer that cannot be made ends the delivery.
TEST_F(PipelineChannels, StoredPlanesDeliveredInBandsAsFromWholePlanes) {
  struct Case {
    const char* what;
    uint16_t depth;
    uint16_t planeCount;
    bool wide, keepWide;
    int32_t width, height;
    uint32_t cut;  // bytes the last plane lacks of its rectangle
    ReadMode mode;
  } cases[] = {
      {"8-bit", 8, 1, false, false, 700, 500, 0, ModeImage},
      {"8-bit layer lines, plane cut", 8, 1, false, false, 700, 500, 1000, ModeLayers},
      {"1-bit", 1, 1, false, false, 3000, 400, 0, ModeImage},
      {"4-bit layer lines", 4, 1, false, false, 1001, 300, 0, ModeLayers},
      {"24-bit", 24, 3, false, false, 700, 500, 0, ModeImage},
      {"24-bit layer lines, blue cut", 24, 3, false, false, 700, 500, 5000, ModeLayers},
      {"48-bit narrowed, half a sample cut", 24, 3, true, false, 500, 400, 1, ModeImage},
      {"48-bit kept", 24, 3, true, true, 500, 400, 0, ModeImage},
      {"48-bit kept layer lines", 24, 3, true, true, 500, 400, 0, ModeLayers},
  };
  std::mt19937 rng(5);
  for (const bool rle : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(rle ? "rle" : "raw");
    // 1-bit lines need the bitmap to cover the canvas.
    const Rect rect = c.depth == 1 ? Rect{0, 0, c.width, c.height} : Rect{2, 1, c.width, c.height};
    LayerRecord whole = test::BitmapRecord(rect, c.depth, c.planeCount, kPlaneImage);
    LayerRecord banded = test::BitmapRecord(rect, c.depth, c.planeCount, kPlaneImage);
    for (LayerRecord* r : {&whole, &banded}) {
      r->wideSamples = c.wide;
      r->keepWide = c.keepWide;
      if (c.keepWide) r->stride *= 2;
    }
    const uint32_t rowBytes =
        c.planeCount == 3 ? uint32_t(c.width) * (c.wide ? 2 : 1) : whole.stride;
    const std::vector<uint32_t> channels =
        c.planeCount == 3 ? std::vector<uint32_t>{kChannelRed, kChannelGreen, kChannelBlue}
                          : std::vector<uint32_t>{kChannelComposite};
    Bytes file(10, 0xEE);
    for (size_t k = 0; k < channels.size(); ++k) {
      Bytes plane(rowBytes * uint32_t(c.height) - (k + 1 == channels.size() ? c.cut : 0));
      // Runs among the noise, for RLE.
      for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = (i / 50) % 3 == 0 ? uint8_t(i / 150) : uint8_t(rng());
      const Bytes stored = rle ? test::EncodeChannel(plane, kPspCompressionRle) : plane;
      AttachStoredPlane(&banded, channels[k],
                        StoredPlane{uint32_t(file.size()), uint32_t(stored.size()),
                                    uint32_t(plane.size()), rle});
      test::SetPlane(&whole, channels[k], plane);
      NarrowPlane(whole, &whole.planes[channels[k]]);
      file.insert(file.end(), stored.begin(), stored.end());
    }
    OpenFixture fixture(file);
    FioFileData data{};
    data.image.width = rect.left + c.width + 3;
    data.image.height = rect.top + c.height + 2;
    if (c.depth == 1) data.image.width = c.width, data.image.height = c.height;
    data.image.bitsPerPixel = c.depth;
    data.pspBitDepth = c.wide ? kPspDepth48 : c.depth;
    data.sampleDepth = c.keepWide ? kSampleDepth16 : 0;

    std::vector<Bytes> lines[2];
    for (int pass = 0; pass < 2; ++pass) {
      RecordingHost host;
      host.lineBitDepth = c.depth;
      host.sampleBytes = c.keepWide ? 2 : 1;
      FioReadRequest request = host.Request(c.mode);
      _llseek(fixture.handle(), 3, FILE_BEGIN);
      Status planesRead;
      const Status result = pass == 0 ? DeliverBitmap(&whole, &request, &data)
                                      : DeliverBitmap(fixture.handle(), &banded, &request, &data,
                                                      &planesRead);
      EXPECT_TRUE(planesRead.ok());
      EXPECT_EQ(result.result(), 1);
      EXPECT_EQ(fixture.Position(), 3u);
      for (const LineCall& call : host.lines) lines[pass].push_back(call.bytes);
      for (const LayerCall& call : host.layerEvents) lines[pass].push_back(call.bytes);
    }
    EXPECT_EQ(lines[0].size(), size_t(c.mode == ModeImage ? data.image.height : c.height));
    EXPECT_TRUE(lines[0] == lines[1]);

    // The band buffers are made before the line buffer: the last one
    // failing delivers nothing.
    RecordingHost host;
    host.lineBitDepth = c.depth;
    FioReadRequest request = host.Request(c.mode);
    WinStubFailAllocationAt(uint32_t(channels.size()) * (rle ? 2 : 1));
    Status planesRead;
    const Status failed = DeliverBitmap(fixture.handle(), &banded, &request, &data, &planesRead);
    WinStubFailAllocationAt(0);
    EXPECT_EQ(failed.reason(), StopReason::kNoMemory);
    EXPECT_EQ(planesRead.reason(), StopReason::kNoMemory);
    EXPECT_TRUE(host.lines.empty() && host.layerEvents.empty());
    FreePlanes(&whole);
    FreePlanes(&banded);
  }
}

}  // namespace
}  // namespace k32psp
